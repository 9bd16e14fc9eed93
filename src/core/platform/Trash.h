#pragma once

#include <QString>

namespace pevra {

struct TrashResult
{
    enum Outcome {
        trashed, // moved to the Trash
        noTrash, // no trash can take it (another file system without a trash folder): only a permanent delete can
        failed,  // it could not be moved; `reason` says why
    };
    Outcome outcome = failed;
    QString pathInTrash; // where it went, when trashed
    QString reason;      // the system's reason, when not trashed
};

/// Moves the entry at `path` (file, folder or symbolic link) to the desktop's Trash: the freedesktop.org trash of
/// its file system, XDG_DATA_HOME/Trash for the home one, created when missing. A symbolic link is trashed as
/// itself, its target untouched, a dangling one too.
TrashResult moveToTrash(const QString& path);

/// Removes the entry at `path` for good: a symbolic link as a link, a folder with its content without following
/// links inside it. Returns false with `error` (if given) set when nothing stands there or removal fails.
bool deletePermanently(const QString& path, QString* error = nullptr);

/// Puts a file that moveToTrash() moved (`pathInTrash`, as it returned it) back where its info file says it came
/// from, never over anything standing there now, and removes the info file. Returns the path it is back at, or
/// an empty string with `error` (if given) set, the file then left in the Trash as it was.
QString restoreFromTrash(const QString& pathInTrash, QString* error = nullptr);

/// What the user is told when `path` could not be moved to the Trash, or removed, for the system's `reason`.
QString trashFailedMessage(const QString& path, const QString& reason);
QString deleteFailedMessage(const QString& path, const QString& reason);

} // namespace pevra
