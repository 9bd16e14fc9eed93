/*
 * Registers this object's handle slot for the file, https and http schemes, so URLs opened through
 * QDesktopServices reach it, and unregisters those schemes on destruction.
 */
#include "UrlCatcher.h"

#include <QDesktopServices>

namespace pevra::test {

UrlCatcher::UrlCatcher()
{
    for (const char* scheme : {"file", "https", "http"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "handle");
}

UrlCatcher::~UrlCatcher()
{
    for (const char* scheme : {"file", "https", "http"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

} // namespace pevra::test
