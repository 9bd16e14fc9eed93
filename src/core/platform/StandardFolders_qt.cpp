#include "platform/StandardFolders.h"

#include "platform/Error.h"

#include <QStandardPaths>

namespace pevra {

namespace {

QString standardFolder(QStandardPaths::StandardLocation location, const QString& what)
{
    // writableLocation never creates the folder, which matters: we only read what the extension left.
    const QString folder = QStandardPaths::writableLocation(location);
    if (folder.isEmpty())
        throw FileError(what, QStringLiteral("the system names no such folder for this user"));
    return folder;
}

} // namespace

QString applicationSupportFolder()
{
    // XDG_DATA_HOME (~/.local/share) on Linux, ~/Library/Application Support on macOS.
    return standardFolder(QStandardPaths::GenericDataLocation, QStringLiteral("application-support folder"));
}

QString documentsFolder()
{
    return standardFolder(QStandardPaths::DocumentsLocation, QStringLiteral("Documents folder"));
}

} // namespace pevra
