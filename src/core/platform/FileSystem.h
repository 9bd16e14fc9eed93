#pragma once

#include <QString>

#include <functional>
#include <utility>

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

/// fdatasync() of `fd`, again after an interruption and never after a real error (the kernel has dropped the
/// pages by then). Returns 0 or the error number; a descriptor that cannot be synced (a device) counts as synced.
int syncFileData(int fd);

/// Makes the folder `path` owner-only (0700) unless a folder stands there already, and syncs a new one into its
/// parent. Anything else at `path`, a link among them, fails with ENOTDIR. False with `error` in words.
bool createOwnFolder(const QString& path, QString* error);

/// Flushes the file's data to the storage device. Returns false with `error` set on failure.
bool syncToDisk(QFileDevice& file, QString* error = nullptr);

/// The system's words for an error number ("No space left on device").
QString systemErrorText(int errorNumber);

/// Makes the entries of `folder` durable: a name renamed in or removed is on the disk when this returns true
/// (fsync of the folder). False with `error` in words otherwise.
bool syncFolder(const QString& folder, QString* error = nullptr);

/// An open file descriptor, closed when it goes.
class FileHandle final
{
public:
    FileHandle() noexcept = default;
    explicit FileHandle(int fd) noexcept
        : m_fd(fd)
    {}
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int fd() const noexcept { return m_fd; }
    bool isOpen() const noexcept { return m_fd >= 0; }
    /// Closes now; returns false with `error` set when the close reports a failure (a late write error).
    bool close(QString* error = nullptr);

private:
    int m_fd = -1;
};

/// Opens `path` for reading only if it is a regular file, without ever waiting on a FIFO or a device: the
/// open does not block and the kind is checked on the open descriptor. Returns an invalid handle with
/// `error` set otherwise (and `notRegular`, if given, true when something else stands there); `size` receives
/// the file's size.
FileHandle openRegularFile(const QString& path, qint64* size, QString* error, bool* notRegular = nullptr);

struct ScratchFile
{
    FileHandle handle;
    QString path;
};

/// Creates a new file in `folder` under a name from `nextName` (asked again on a clash), readable by its owner
/// only, and holds an exclusive lock on it for as long as the handle stays open, so that a sweep of leftovers
/// never takes it. Returns an invalid handle with `error` set on failure.
ScratchFile createScratchFile(const QString& folder, const std::function<QString()>& nextName, QString* error);

} // namespace pevra
