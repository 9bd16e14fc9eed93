/*
 * Passes a URL to the desktop's default handler through QDesktopServices.
 */
#include "platform/Workspace.h"

#include <QDesktopServices>

namespace pevra {

bool openURL(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace pevra
