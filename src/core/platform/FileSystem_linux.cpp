#include "platform/FileSystem.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace pevra {

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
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
    if (code && error)
        *error = QString::fromLocal8Bit(code.message());
    return !code;
}

bool syncToDisk(QFileDevice& file, QString* error)
{
    if (!file.flush() || ::fsync(file.handle()) != 0) {
        if (error)
            *error = file.error() != QFileDevice::NoError ? file.errorString() : systemError(errno);
        return false;
    }
    return true;
}

} // namespace pevra
