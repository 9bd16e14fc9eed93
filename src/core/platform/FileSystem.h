#pragma once

#include <QString>

class QFileDevice;

namespace pevra {

/// Whether anything, a dangling symbolic link included, stands at `path`. Links are not followed.
bool entryExists(const QString& path);

enum class RenameResult { renamed, targetExists, failed };

/// Moves `from` to `to` only if nothing stands at `to`, atomically: never replaces an entry that another
/// process created in the meantime. On failure `error` (if given) receives the system's reason.
RenameResult renameNoReplace(const QString& from, const QString& to, QString* error = nullptr);

/// Removes the entry at `path`: a symbolic link as a link (its target untouched), a folder with its content
/// without following links inside it. Returns false with `error` set when nothing stands there or removal fails.
bool removeItem(const QString& path, QString* error = nullptr);

/// Flushes the file's data to the storage device. Returns false with `error` set on failure.
bool syncToDisk(QFileDevice& file, QString* error = nullptr);

} // namespace pevra
