#pragma once

#include <QString>
#include <QStringList>

namespace pevra {

/// Inter-process: a file has arrived in the attachments folder. User info: "path".
inline const QString fileMovedNotification = QStringLiteral("FileMovedNotification");
/// In-process: the folder's content changed in this process.
inline const QString refreshFileListNotification = QStringLiteral("RefreshFileList");

/// Documents/PevraAttachments, created (and its creation logged) when nothing stands there.
/// Throws FileError when the Documents folder is unknown or the folder cannot be created.
QString attachmentsFolderURL();

/// Creates the folder with its missing parents unless an entry of any kind already stands at `path`.
void ensureFolderExists(const QString& path);

/// The folder's visible direct children in the order the file system lists them; never creates the folder.
/// Failures print one line to standard output and give an empty list.
QStringList listAttachmentFiles();

} // namespace pevra
