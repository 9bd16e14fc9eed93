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

// XDG_DATA_HOME/Trash with its files and info folders. Qt's own lookup writes into the working directory
// when it finds no trash folder, so the home trash is always made ready before Qt is asked.
bool ensureHomeTrash(const QString& trash, QString* error)
{
    const QString dataHome = QFileInfo(trash).path();
    QStringList made; // the folders mkpath is about to make, deepest first
    for (QString folder = dataHome; !QFileInfo::exists(folder) && folder != QFileInfo(folder).path();
         folder = QFileInfo(folder).path())
        made.append(folder);
    if (!QDir().mkpath(dataHome)) {
        *error = systemError(EACCES);
        return false;
    }
    for (const QString& folder : std::as_const(made))
        if (!syncFolder(QFileInfo(folder).path(), error))
            return false;
    return createOwnFolder(trash, error) && createOwnFolder(trash + QStringLiteral("/files"), error) &&
           createOwnFolder(trash + QStringLiteral("/info"), error);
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

bool writeAll(int fd, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// Into the home trash by our own hand, in the order that survives a power cut: the info file written and synced
// first (exclusively, so no other trashing takes its name), then the move, which never replaces anything, then
// both folders synced. Until the move the trash holds only an info file without its file, which is removed again
// on failure; a file in the trash never lacks its info. Links go this way too: Qt would resolve them.
TrashResult trashOnHomeFileSystem(const QString& path, const QString& trash)
{
    const QString name = QFileInfo(path).fileName();
    const QByteArray info = trashInfo(path);
    const QString infoFolder = trash + QStringLiteral("/info");
    const QString filesFolder = trash + QStringLiteral("/files");
    for (int counter = 0; counter < 10000; ++counter) {
        const QString unique = counter == 0 ? name : name + QStringLiteral("-%1").arg(counter, 4, 10, QLatin1Char('0'));
        const QString infoPath = infoFolder + u'/' + unique + QStringLiteral(".trashinfo");
        const QByteArray nativeInfo = QFile::encodeName(infoPath);
        const int fd = ::open(nativeInfo.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return notTrashed(TrashResult::failed, systemError(errno));
        }
        const int writeError = writeAll(fd, info) ? syncFileData(fd) : errno;
        const bool written = writeError == 0;
        ::close(fd);
        QString reason;
        if (!written || !syncFolder(infoFolder, &reason)) {
            ::unlink(nativeInfo.constData());
            return notTrashed(TrashResult::failed, written ? reason : systemError(writeError));
        }
        const QString target = filesFolder + u'/' + unique;
        const RenameResult moved = renameNoReplace(path, target, &reason);
        if (moved != RenameResult::renamed) {
            ::unlink(nativeInfo.constData());
            if (moved == RenameResult::targetExists)
                continue;
            return notTrashed(TrashResult::failed, reason);
        }
        if (!syncFolder(filesFolder, &reason) || !syncFolder(QFileInfo(path).absolutePath(), &reason)) {
            // Not durable: back where it was, so that nothing is reported trashed that may not stay so.
            if (renameNoReplace(target, path) == RenameResult::renamed)
                ::unlink(nativeInfo.constData());
            return notTrashed(TrashResult::failed, reason);
        }
        return {TrashResult::trashed, target, QString()};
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

    if (homeFileSystem)
        return trashOnHomeFileSystem(absolute, trash);
    // A link elsewhere is not worth a trash folder on its file system: removing it loses nothing but itself.
    if (S_ISLNK(entry.st_mode))
        return notTrashed(TrashResult::noTrash, systemError(EXDEV));

    // Another file system's own trash folder, as Qt finds it; synced after the move, as far as Qt lets us.
    QFile file(absolute);
    if (file.moveToTrash()) {
        rewriteTrashInfo(file.fileName(), absolute, trash);
        const QString trashed = file.fileName();
        if (!syncFolder(QFileInfo(trashed).absolutePath(), &reason) ||
            !syncFolder(QFileInfo(absolute).absolutePath(), &reason))
            return notTrashed(TrashResult::failed, reason);
        return {TrashResult::trashed, trashed, QString()};
    }
    // Qt tries the trash folder of the entry's own file system first, then the home trash, which a move across
    // file systems cannot reach.
    reason = file.errorString();
    if (!homeFileSystem && reason == systemError(EXDEV))
        return notTrashed(TrashResult::noTrash, reason);
    return notTrashed(TrashResult::failed, reason);
}

QString restoreFromTrash(const QString& pathInTrash, QString* error)
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return QString();
    };
    const QFileInfo trashed(pathInTrash);
    const QString trash = QFileInfo(trashed.path()).path(); // …/Trash, or a top folder's own trash
    const QString infoPath = trash + QStringLiteral("/info/") + trashed.fileName() + QStringLiteral(".trashinfo");
    QFile info(infoPath);
    if (!info.open(QIODevice::ReadOnly))
        return fail(info.errorString());
    QString original;
    for (const QByteArray& line : info.read(64 * 1024).split('\n'))
        if (line.startsWith("Path="))
            original = QUrl::fromPercentEncoding(line.mid(5));
    info.close();
    if (original.isEmpty())
        return fail(systemError(EINVAL));
    if (!original.startsWith(u'/')) { // relative to the top folder of the trash's own file system
        QString topDir = QFileInfo(trash).path();
        if (QFileInfo(topDir).fileName() == QStringLiteral(".Trash"))
            topDir = QFileInfo(topDir).path();
        original = QDir(topDir).filePath(original);
    }
    original = QDir::cleanPath(original);
    QString reason;
    switch (renameNoReplace(pathInTrash, original, &reason)) {
    case RenameResult::renamed:
        break;
    case RenameResult::targetExists:
        return fail(systemError(EEXIST));
    case RenameResult::failed:
        return fail(reason);
    }
    // Back for good before the info goes: a power cut leaves at worst an info file without its file.
    if (!syncFolder(QFileInfo(original).path(), &reason) || !syncFolder(trashed.path(), &reason)) {
        renameNoReplace(original, pathInTrash);
        return fail(reason);
    }
    ::unlink(QFile::encodeName(infoPath).constData());
    syncFolder(QFileInfo(infoPath).path());
    return original;
}

bool deletePermanently(const QString& path, QString* error)
{
    return removeItem(path, error);
}

} // namespace pevra
