#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <memory>
#include <vector>

namespace pevra {

/// One visible entry of a folder, as lstat sees it: a symbolic link is described by itself, not its target.
struct FolderEntry
{
    QString name;        // file name only
    qint64 size = 0;     // bytes; a link's own size (the length of its target's path)
    qint64 modified = 0; // ms since the epoch
    bool isFolder = false;
    bool isLink = false;
    // Read only for files that may be an attachment's plain file: the file id of the attachment a decryption
    // wrote it from (originAttribute), and whether its file system keeps no such record at all.
    QString origin = {};
    bool originUnknown = false;

    friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};

/// What changed between two listings of a folder.
struct FolderChange
{
    std::vector<FolderEntry> added;   // names not listed before
    std::vector<FolderEntry> changed; // same name, other size, time or kind
    QStringList removed;              // names gone
    bool reset = false;               // first listing, or the folder vanished: `added` is the whole content

    bool isEmpty() const { return !reset && added.empty() && changed.empty() && removed.isEmpty(); }
};

/// Hidden scratch files of the decryption: scratchFilePrefix, scratchFileIdDigits lowercase hex digits,
/// scratchFileSuffix. The writer holds flock(LOCK_EX) on the file for as long as it writes it; an unheld one is a
/// leftover that listing removes. A listing may remove the name between the writer's exclusive create and its
/// lock, so the writer, once it holds the lock, checks that the path still names its descriptor's inode and starts
/// again with a new name otherwise.
inline constexpr char scratchFilePrefix[] = ".pevra-";
inline constexpr char scratchFileSuffix[] = ".partial";
inline constexpr int scratchFileIdDigits = 16;

/// The extended attribute a decryption leaves on the plain file it writes: the attachment's file id, so that the
/// Decrypted mark follows the attachment and not a name another file may share.
inline constexpr char originAttribute[] = "user.pevra.attachment-id";

/// Records on the open file `fd` that it is the plain file of the attachment `fileId`. Best effort: false where
/// the file system keeps no extended attributes (the mark then goes by name).
bool recordOrigin(int fd, const QString& fileId);

/// Whether `name` (a file name, not a path) is one of our scratch files' names.
bool isScratchFileName(QStringView name);
/// The same test on a name as the file system gives it.
bool isScratchFileName(const char* name);
/// The scratch file name for `id`, which the writer draws at random.
QString scratchFileName(quint64 id);

/// The folder's visible entries (no dot entries), in the order the file system lists them, with sizes and times:
/// readdir + fstatat(AT_SYMLINK_NOFOLLOW). On the way it removes our leftover scratch files that nobody holds.
/// A regular file named as an attachment's plain file would be (numbered copies too) gets its origin read.
/// Runs on any thread. On failure returns nothing and sets `error` (if given) to the system's reason;
/// on success `error` is cleared. An entry that vanishes between readdir and fstatat is left out.
/// When `cancelled` becomes true it stops early and returns nothing, with `error` set to the system's
/// "operation cancelled".
std::vector<FolderEntry> listFolderEntries(const QString& folder, QString* error = nullptr,
                                           const std::atomic<bool>* cancelled = nullptr);

/// Removes the scratch file `name` in the folder `dirFd` if it is a regular file nobody holds.
/// Returns whether it was removed. Never follows a link, never waits for a lock.
bool sweepScratchFile(int dirFd, const char* name);

/// A listing kept for comparison: its entries in (name hash, name) order, sorted once, so that the next listing is
/// compared in linear time after one sort of its own. Built on any thread.
class FolderIndex
{
public:
    FolderIndex() = default;
    explicit FolderIndex(std::vector<FolderEntry> entries);

    const std::vector<FolderEntry>& entries() const { return m_entries; }
    size_t size() const { return m_entries.size(); }

private:
    friend FolderChange diffFolderEntries(const FolderIndex& before, const FolderIndex& after);
    std::vector<FolderEntry> m_entries; // in (name hash, name) order
    std::vector<quint32> m_hashes;      // the names' hashes, in the same order
};

/// What changed from `before` to `after` (never a reset; the caller decides that). Runs on any thread.
FolderChange diffFolderEntries(const FolderIndex& before, const FolderIndex& after);

} // namespace pevra

Q_DECLARE_METATYPE(std::shared_ptr<const pevra::FolderChange>)
