#include "platform/Trash.h"

#include "platform/FileSystem.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pevra {

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

TrashResult notTrashed(TrashResult::Outcome outcome, const QString& reason)
{
    return {outcome, QString(), reason};
}

// A folder of ours for the trash: created owner-only when missing; an existing link is not accepted.
bool ensureOwnFolder(const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        *error = systemError(errno);
        return false;
    }
    struct stat info
    {
    };
    if (::lstat(native.constData(), &info) != 0) {
        *error = systemError(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = systemError(ENOTDIR);
        return false;
    }
    return true;
}

// XDG_DATA_HOME/Trash with its files and info folders. Qt's own lookup writes into the working directory
// when it finds no trash folder, so the home trash is always made ready before Qt is asked.
bool ensureHomeTrash(const QString& trash, QString* error)
{
    const QString dataHome = QFileInfo(trash).path();
    if (!QDir().mkpath(dataHome)) {
        *error = systemError(EACCES);
        return false;
    }
    return ensureOwnFolder(trash, error) && ensureOwnFolder(trash + QStringLiteral("/files"), error) &&
           ensureOwnFolder(trash + QStringLiteral("/info"), error);
}

QByteArray trashInfo(const QString& pathForInfo)
{
    return "[Trash Info]\nPath=" + QUrl::toPercentEncoding(pathForInfo, "/") +
           "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + "\n";
}

// Qt 6.4 writes the original path into the .trashinfo as it is, where the trash wants it percent-encoded: a name
// with "%" or a line break would be restored wrongly or not at all. Written again, whole, in its place.
void rewriteTrashInfo(const QString& pathInTrash, const QString& originalPath, const QString& homeTrash)
{
    const QFileInfo trashed(pathInTrash);
    const QString trash = QFileInfo(trashed.path()).path();
    QString pathForInfo = originalPath;
    if (trash != homeTrash) {
        // $topdir/.Trash-$uid or $topdir/.Trash/$uid: the path is relative to $topdir there.
        QString topDir = QFileInfo(trash).path();
        if (QFileInfo(topDir).fileName() == QStringLiteral(".Trash"))
            topDir = QFileInfo(topDir).path();
        if (topDir != QStringLiteral("/") && originalPath.startsWith(topDir + u'/'))
            pathForInfo = originalPath.mid(topDir.size() + 1);
    }
    QSaveFile info(trash + QStringLiteral("/info/") + trashed.fileName() + QStringLiteral(".trashinfo"));
    if (info.open(QIODevice::WriteOnly))
        info.write(trashInfo(pathForInfo));
    info.commit();
}

// Qt resolves a link before it picks the trash (its target's file system, and a dangling link fails), so a link
// goes into the home trash by the same rules but by our hand: info file first, exclusively, then the move,
// which never replaces anything.
TrashResult trashLink(const QString& path, const QString& trash)
{
    const QString name = QFileInfo(path).fileName();
    const QByteArray info = trashInfo(path);
    for (int counter = 0; counter < 10000; ++counter) {
        const QString unique = counter == 0 ? name : name + QStringLiteral("-%1").arg(counter, 4, 10, QLatin1Char('0'));
        const QString infoPath = trash + QStringLiteral("/info/") + unique + QStringLiteral(".trashinfo");
        const QByteArray nativeInfo = QFile::encodeName(infoPath);
        const int fd = ::open(nativeInfo.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return notTrashed(TrashResult::failed, systemError(errno));
        }
        const bool written = ::write(fd, info.constData(), size_t(info.size())) == info.size();
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlink(nativeInfo.constData());
            return notTrashed(TrashResult::failed, systemError(writeError));
        }
        const QString target = trash + QStringLiteral("/files/") + unique;
        QString reason;
        const RenameResult moved = renameNoReplace(path, target, &reason);
        if (moved == RenameResult::renamed)
            return {TrashResult::trashed, target, QString()};
        ::unlink(nativeInfo.constData());
        if (moved == RenameResult::targetExists)
            continue;
        return notTrashed(TrashResult::failed, reason);
    }
    return notTrashed(TrashResult::failed, systemError(EEXIST));
}

} // namespace

TrashResult moveToTrash(const QString& path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat entry
    {
    };
    if (::lstat(QFile::encodeName(absolute).constData(), &entry) != 0)
        return notTrashed(TrashResult::failed, systemError(errno));

    const QString trash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    QString reason;
    if (!ensureHomeTrash(trash, &reason))
        return notTrashed(TrashResult::noTrash, reason);
    struct stat trashInfo
    {
    };
    const bool homeFileSystem =
        ::stat(QFile::encodeName(trash).constData(), &trashInfo) == 0 && trashInfo.st_dev == entry.st_dev;

    if (S_ISLNK(entry.st_mode)) {
        // A link elsewhere is not worth a trash folder on its file system: removing it loses nothing but itself.
        if (!homeFileSystem)
            return notTrashed(TrashResult::noTrash, systemError(EXDEV));
        return trashLink(absolute, trash);
    }

    QFile file(absolute);
    if (file.moveToTrash()) {
        rewriteTrashInfo(file.fileName(), absolute, trash);
        return {TrashResult::trashed, file.fileName(), QString()};
    }
    // Qt tries the trash folder of the entry's own file system first, then the home trash, which a move across
    // file systems cannot reach.
    reason = file.errorString();
    if (!homeFileSystem && reason == systemError(EXDEV))
        return notTrashed(TrashResult::noTrash, reason);
    return notTrashed(TrashResult::failed, reason);
}

bool deletePermanently(const QString& path, QString* error)
{
    return removeItem(path, error);
}

} // namespace pevra
