#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pevra {

namespace {

QString systemError(int code)
{
    return systemErrorText(code);
}

RenameResult failWith(int code, QString* error)
{
    if (error)
        *error = systemError(code);
    return code == EEXIST ? RenameResult::targetExists : RenameResult::failed;
}

} // namespace

bool entryExists(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

RenameResult renameNoReplace(const QString& from, const QString& to, QString* error)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return RenameResult::renamed;
    const int code = errno;
    if (code != EINVAL && code != ENOSYS)
        return failWith(code, error);
    // File systems without RENAME_NOREPLACE: a hard link refuses an existing target just the same.
    if (::link(source.constData(), target.constData()) != 0)
        return failWith(errno, error);
    ::unlink(source.constData());
    return RenameResult::renamed;
}

bool removeItem(const QString& path, QString* error)
{
    // remove_all looks at links with lstat semantics: a link is unlinked, never followed.
    std::error_code code;
    const std::string native = QFile::encodeName(path).toStdString();
    if (!std::filesystem::exists(std::filesystem::symlink_status(native, code))) {
        if (error)
            *error = code ? QString::fromLocal8Bit(code.message()) : systemError(ENOENT);
        return false;
    }
    std::filesystem::remove_all(native, code);
    if (code) {
        if (error)
            *error = QString::fromLocal8Bit(code.message());
        return false;
    }
    // Gone for good only once its folder says so on the disk.
    return syncFolder(QFileInfo(path).absolutePath(), error);
}

bool syncFolder(const QString& folder, QString* error)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        failWith(errno, error);
        return false;
    }
    int result;
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    const int code = errno;
    ::close(fd);
    // A folder that cannot be synced (some network and virtual file systems) has nothing to make durable.
    if (result != 0 && code != EINVAL && code != EROFS) {
        failWith(code, error);
        return false;
    }
    return true;
}

int syncFileData(int fd)
{
    while (::fdatasync(fd) != 0) {
        if (errno == EINTR)
            continue;
        return errno == EINVAL ? 0 : errno;
    }
    return 0;
}

bool createOwnFolder(const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) == 0)
        return syncFolder(QFileInfo(path).path(), error);
    if (errno != EEXIST) {
        failWith(errno, error);
        return false;
    }
    struct stat info
    {
    };
    if (::lstat(native.constData(), &info) != 0) {
        failWith(errno, error);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        failWith(ENOTDIR, error);
        return false;
    }
    return true;
}

bool syncToDisk(QFileDevice& file, QString* error)
{
    bool synced = file.flush();
    while (synced && ::fsync(file.handle()) != 0)
        synced = errno == EINTR;
    if (!synced) {
        if (error)
            *error = file.error() != QFileDevice::NoError ? file.errorString() : systemError(errno);
        return false;
    }
    return true;
}

QString systemErrorText(int errorNumber)
{
    char buffer[256] = {};
    // The GNU strerror_r returns its text, which need not be in the buffer.
    return QString::fromLocal8Bit(::strerror_r(errorNumber, buffer, sizeof buffer));
}

FileHandle::~FileHandle()
{
    close();
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool FileHandle::close(QString* error)
{
    if (m_fd < 0)
        return true;
    // After close() the descriptor is gone whatever it returns; EINTR must not lead to a second close.
    const int result = ::close(std::exchange(m_fd, -1));
    if (result != 0 && errno != EINTR) {
        if (error)
            *error = systemError(errno);
        return false;
    }
    return true;
}

FileHandle openRegularFile(const QString& path, qint64* size, QString* error, bool* notRegular)
{
    if (notRegular)
        *notRegular = false;
    FileHandle handle(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!handle.isOpen()) {
        *error = systemError(errno);
        return {};
    }
    struct stat info
    {
    };
    if (::fstat(handle.fd(), &info) != 0) {
        *error = systemError(errno);
        return {};
    }
    if (!S_ISREG(info.st_mode)) {
        if (notRegular)
            *notRegular = true;
        *error = QStringLiteral("not a regular file");
        return {};
    }
    // Reads of a regular file never block on O_NONBLOCK anyway; clear it so that no reader sees EAGAIN.
    const int flags = ::fcntl(handle.fd(), F_GETFL);
    if (flags >= 0)
        ::fcntl(handle.fd(), F_SETFL, flags & ~O_NONBLOCK);
    if (size)
        *size = qint64(info.st_size);
    return handle;
}

ScratchFile createScratchFile(const QString& folder, const std::function<QString()>& nextName, QString* error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = folder + u'/' + nextName();
        const QByteArray native = QFile::encodeName(path);
        FileHandle handle(::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!handle.isOpen()) {
            if (errno == EEXIST)
                continue;
            *error = systemError(errno);
            return {};
        }
        if (::flock(handle.fd(), LOCK_EX | LOCK_NB) != 0) {
            ::unlink(native.constData());
            continue;
        }
        // A sweep may have taken the file between its creation and our lock; then the name is no longer ours.
        struct stat opened
        {
        }, named{};
        if (::fstat(handle.fd(), &opened) != 0) {
            *error = systemError(errno);
            ::unlink(native.constData());
            return {};
        }
        if (::lstat(native.constData(), &named) != 0) {
            const int code = errno;
            if (code == ENOENT)
                continue;
            // The name cannot be checked, and is most likely still the file made just now: not left behind.
            *error = systemError(code);
            ::unlink(native.constData());
            return {};
        }
        if (opened.st_ino != named.st_ino || opened.st_dev != named.st_dev)
            continue;
        return {std::move(handle), path};
    }
    *error = QStringLiteral("no free scratch file name");
    return {};
}

} // namespace pevra
