#include "platform/RuntimeCopies.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace pevra {

namespace {

constexpr char topFolderName[] = "pevra";

// The sub-folders of this process's live copies, each held with flock so that no other instance sweeps them.
struct Holds
{
    std::mutex mutex;
    std::map<QString, FileHandle> byPath;
};

Holds& holds()
{
    static Holds instance;
    return instance;
}

// XDG_RUNTIME_DIR as the base directory rules read it: a relative path counts as unset.
QByteArray runtimeDir()
{
    const QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
    return dir.startsWith('/') ? dir : QByteArray();
}

QString noFolderWords()
{
    return QStringLiteral("Your session has no private folder in memory, so the file cannot be opened without "
                          "keeping it.");
}

// Whether the file system holding `fd` keeps its files in memory only; `error` gets the user's words if not.
bool fdInMemory(int fd, const QString& shownPath, QString* error)
{
    struct statfs info
    {
    };
    if (::fstatfs(fd, &info) != 0) {
        if (error)
            *error = QStringLiteral("Your session’s private folder “%1” cannot be used: %2.")
                         .arg(shownPath, systemErrorText(errno));
        return false;
    }
    // f_type is signed on some targets and RAMFS_MAGIC has its top bit set.
    const quint32 type = quint32(info.f_type);
    if (type == quint32(TMPFS_MAGIC) || type == quint32(RAMFS_MAGIC))
        return true;
    if (error)
        *error = QStringLiteral("Your session’s private folder “%1” is not in memory, so the file cannot be opened "
                                "without keeping it.")
                     .arg(shownPath);
    return false;
}

FileHandle openFolderAt(int parentFd, const char* name)
{
    return FileHandle(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

FileHandle openRuntimeDir(QString* error)
{
    const QByteArray dir = runtimeDir();
    if (dir.isEmpty()) {
        if (error)
            *error = noFolderWords();
        return {};
    }
    FileHandle handle(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle.isOpen() && error)
        *error = QStringLiteral("Your session’s private folder “%1” cannot be used: %2.")
                     .arg(QFile::decodeName(dir), systemErrorText(errno));
    return handle;
}

// The top folder, only when it is a real folder of ours (never a link), with no access for anyone else.
FileHandle openTopFolder(int runtimeFd, bool create, QString* error)
{
    const QString shown = runtimeCopiesFolder();
    const auto fail = [&](const QString& words) {
        if (error)
            *error = words;
        return FileHandle();
    };
    if (create && ::mkdirat(runtimeFd, topFolderName, 0700) != 0 && errno != EEXIST)
        return fail(QStringLiteral("The private folder “%1” cannot be made: %2.").arg(shown, systemErrorText(errno)));
    FileHandle top = openFolderAt(runtimeFd, topFolderName);
    if (!top.isOpen()) {
        if (errno == ELOOP || errno == ENOTDIR)
            return fail(QStringLiteral("“%1” is not a private folder of yours.").arg(shown));
        return fail(QStringLiteral("The private folder “%1” cannot be used: %2.").arg(shown, systemErrorText(errno)));
    }
    struct stat info
    {
    };
    if (::fstat(top.fd(), &info) != 0)
        return fail(QStringLiteral("The private folder “%1” cannot be used: %2.").arg(shown, systemErrorText(errno)));
    if (info.st_uid != ::geteuid())
        return fail(QStringLiteral("“%1” is not a private folder of yours.").arg(shown));
    if ((info.st_mode & 07777) != 0700 && ::fchmod(top.fd(), 0700) != 0)
        return fail(QStringLiteral("The private folder “%1” cannot be used: %2.").arg(shown, systemErrorText(errno)));
    return top;
}

std::vector<QByteArray> entryNames(int folderFd)
{
    std::vector<QByteArray> names;
    // fdopendir takes the descriptor it is given; the caller keeps its own.
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return names;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

// Empties the folder at `folderFd`. unlinkat never follows a link, and only real folders are opened to descend.
void removeContents(int folderFd)
{
    for (const QByteArray& name : entryNames(folderFd)) {
        if (::unlinkat(folderFd, name.constData(), 0) == 0 || errno != EISDIR)
            continue;
        const FileHandle child = openFolderAt(folderFd, name.constData());
        if (!child.isOpen())
            continue;
        ::fchmod(child.fd(), 0700); // a folder without write access could not be emptied
        removeContents(child.fd());
        ::unlinkat(folderFd, name.constData(), AT_REMOVEDIR);
    }
}

// Removes one entry of the top folder, unless it is a sub-folder that a live process holds.
void removeSubFolder(int topFd, const QByteArray& name)
{
    const FileHandle sub = openFolderAt(topFd, name.constData());
    if (!sub.isOpen()) {
        if (errno == ENOTDIR || errno == ELOOP)
            ::unlinkat(topFd, name.constData(), 0); // a stray file or link
        return;
    }
    if (::flock(sub.fd(), LOCK_EX | LOCK_NB) != 0)
        return;
    ::fchmod(sub.fd(), 0700);
    removeContents(sub.fd());
    ::unlinkat(topFd, name.constData(), AT_REMOVEDIR);
}

bool acceptableName(const QString& name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

} // namespace

QString runtimeCopiesFolder()
{
    const QByteArray dir = runtimeDir();
    return dir.isEmpty() ? QString() : QFile::decodeName(dir) + u'/' + QLatin1StringView(topFolderName);
}

bool runtimeFolderInMemory(QString* error)
{
    const FileHandle runtime = openRuntimeDir(error);
    return runtime.isOpen() && fdInMemory(runtime.fd(), QFile::decodeName(runtimeDir()), error);
}

RuntimeCopy createRuntimeCopy(const QString& plainName, QString* error)
{
    if (!acceptableName(plainName)) {
        *error = QStringLiteral("“%1” cannot be a file name.").arg(plainName);
        return {};
    }
    const FileHandle runtime = openRuntimeDir(error);
    if (!runtime.isOpen() || !fdInMemory(runtime.fd(), QFile::decodeName(runtimeDir()), error))
        return {};
    const FileHandle top = openTopFolder(runtime.fd(), true, error);
    // Checked again on the folder itself: something else may be mounted there.
    if (!top.isOpen() || !fdInMemory(top.fd(), runtimeCopiesFolder(), error))
        return {};

    const QByteArray plain = QFile::encodeName(plainName);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray subName =
            QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0');
        if (::mkdirat(top.fd(), subName.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            *error = QStringLiteral("The private folder “%1” cannot be used: %2.")
                         .arg(runtimeCopiesFolder(), systemErrorText(errno));
            return {};
        }
        FileHandle sub = openFolderAt(top.fd(), subName.constData());
        if (!sub.isOpen()) {
            *error = QStringLiteral("The private folder “%1” cannot be used: %2.")
                         .arg(runtimeCopiesFolder(), systemErrorText(errno));
            ::unlinkat(top.fd(), subName.constData(), AT_REMOVEDIR);
            return {};
        }
        if (::flock(sub.fd(), LOCK_EX | LOCK_NB) != 0)
            continue; // another instance's sweep has it and will remove it
        // That sweep may also have removed it between its creation and our lock.
        struct stat opened
        {
        }, named{};
        if (::fstat(sub.fd(), &opened) != 0 ||
            ::fstatat(top.fd(), subName.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            opened.st_ino != named.st_ino || opened.st_dev != named.st_dev)
            continue;
        ::fchmod(sub.fd(), 0700); // whatever the umask took away or left

        const QString path = runtimeCopiesFolder() + u'/' + QLatin1StringView(subName) + u'/' + plainName;
        FileHandle file(
            ::openat(sub.fd(), plain.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0400));
        if (!file.isOpen() || ::fchmod(file.fd(), 0400) != 0) {
            *error = QStringLiteral("The copy “%1” cannot be made: %2.").arg(path, systemErrorText(errno));
            file.close();
            ::unlinkat(sub.fd(), plain.constData(), 0);
            ::unlinkat(top.fd(), subName.constData(), AT_REMOVEDIR);
            return {};
        }
        {
            const std::lock_guard lock(holds().mutex);
            holds().byPath[path] = std::move(sub);
        }
        return {path, std::move(file)};
    }
    *error = QStringLiteral("The private folder “%1” has no free name for a copy.").arg(runtimeCopiesFolder());
    return {};
}

void removeRuntimeCopy(const QString& path)
{
    const QString folder = runtimeCopiesFolder();
    if (folder.isEmpty() || !path.startsWith(folder + u'/'))
        return;
    const QStringList parts = path.mid(folder.size() + 1).split(u'/');
    if (parts.size() != 2 || !acceptableName(parts[0]) || !acceptableName(parts[1]))
        return;
    {
        const std::lock_guard lock(holds().mutex);
        holds().byPath.erase(path);
    }
    const FileHandle runtime = openRuntimeDir(nullptr);
    if (!runtime.isOpen())
        return;
    const FileHandle top = openTopFolder(runtime.fd(), false, nullptr);
    if (top.isOpen())
        removeSubFolder(top.fd(), QFile::encodeName(parts[0]));
}

void removeRuntimeCopies()
{
    {
        const std::lock_guard lock(holds().mutex);
        holds().byPath.clear();
    }
    const FileHandle runtime = openRuntimeDir(nullptr);
    if (!runtime.isOpen())
        return;
    const FileHandle top = openTopFolder(runtime.fd(), false, nullptr);
    if (!top.isOpen())
        return;
    for (const QByteArray& name : entryNames(top.fd()))
        removeSubFolder(top.fd(), name);
}

} // namespace pevra
