#pragma once

#include "platform/Error.h"
#include "platform/FileSystem.h"

#include <QString>

namespace pevra {

// Plain copies of attachments that are opened without being kept: each lives in its own random sub-folder of
// a private folder in memory, and all of them go on lock, sign-out and quit, or at the next start after a
// killed run.

/// The session's private folder in memory could not be used; description() says why in plain words.
class RuntimeCopyError final : public Error
{
public:
    explicit RuntimeCopyError(QString description)
        : Error(std::move(description))
    {}
    std::shared_ptr<const Error> clone() const override { return std::make_shared<RuntimeCopyError>(*this); }
};

/// "$XDG_RUNTIME_DIR/pevra"; empty when XDG_RUNTIME_DIR is unset or not an absolute path. Never /tmp.
QString runtimeCopiesFolder();

/// Whether XDG_RUNTIME_DIR is set and lies on tmpfs or ramfs. Otherwise `error` (if given) receives a short
/// sentence for the user that says why copies cannot be made.
bool runtimeFolderInMemory(QString* error = nullptr);

struct RuntimeCopy
{
    QString path;      // runtimeCopiesFolder()/<random>/<plainName>
    FileHandle handle; // open for writing only; the file's mode is already 0400
};

/// Creates the file `plainName`, exclusively, in a fresh random sub-folder (0700) of runtimeCopiesFolder()
/// (0700, made if missing; refused when it is a link, not a folder, or not ours). The sub-folder is held by this
/// process until removeRuntimeCopy() or removeRuntimeCopies(), so another instance's sweep leaves it alone.
/// Refuses names that are empty, "." or "..", or hold '/' or NUL, and a folder that is not in memory. Returns an
/// invalid handle with `error` set on failure, leaving nothing behind.
RuntimeCopy createRuntimeCopy(const QString& plainName, QString* error);

/// Removes the copy at `path` (as createRuntimeCopy returned it) with its sub-folder; anything else is ignored.
void removeRuntimeCopy(const QString& path);

/// Removes every copy this process made and every sub-folder no running process holds, leaving the folder
/// itself empty of them: on lock, sign-out and quit, and at start for a killed run's leftovers. Links inside
/// are removed as links, never followed; a link standing in for the folder itself is left alone.
void removeRuntimeCopies();

} // namespace pevra
