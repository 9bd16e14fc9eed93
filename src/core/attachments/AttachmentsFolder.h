#pragma once

#include "attachments/FolderListing.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pevra {

/// Inter-process: a file has arrived in the attachments folder. User info: "path".
inline const QString fileMovedNotification = QStringLiteral("FileMovedNotification");
/// In-process: the folder's content changed in this process.
inline const QString refreshFileListNotification = QStringLiteral("RefreshFileList");

/// Documents/PevraAttachments, creating the folder (and logging that) when nothing stands there; an entry of
/// another kind is left as it is. Throws FileError when the Documents folder is unknown or the folder cannot
/// be created. attachmentsFolderPath() is the same path without creating anything.
QString ensureAttachmentsFolder();

/// Creates the folder with its missing parents unless an entry of any kind already stands at `path`.
void ensureFolderExists(const QString& path);

/// Creates the folder at `path` for the user to put files in: its missing parents as ensureFolderExists() does, the
/// folder itself owner-only (0700), durably, logged as ensureFolderExists() logs. True when it stands there now;
/// false with `error` in words otherwise.
bool createPrivateFolder(const QString& path, QString* error);

/// The folder's visible direct children in the order the file system lists them; never creates the folder.
/// Failures print one line to standard output and give an empty list.
QStringList listAttachmentFiles();

/// Where the folder stands, existing or not; creates nothing (ensureAttachmentsFolder() does). When the
/// Documents folder is unknown, prints "无法获取 Documents 目录" and returns a null string.
QString attachmentsFolderPath();

/// listFolderEntries() of `folder` (scratch sweep included). When listing fails, prints
/// "无法加载目录下的文件：" and the reason, and returns nothing with `reason` (if given) set. Runs on any thread.
/// A listing stopped through `cancelled` returns nothing and prints nothing.
std::optional<std::vector<FolderEntry>> listAttachmentEntries(const QString& folder, QString* reason = nullptr,
                                                              const std::atomic<bool>* cancelled = nullptr);

} // namespace pevra
