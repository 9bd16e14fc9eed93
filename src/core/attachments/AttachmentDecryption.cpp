#include "attachments/AttachmentDecryption.h"

#include "attachments/AttachmentsFolder.h"
#include "attachments/FolderListing.h"
#include "attachments/Secretbox.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <cerrno>
#include <unistd.h>

namespace pevra {

namespace {

struct PathParts
{
    QString folder;
    QString base;      // last component without its extension
    QString extension; // text after the last "."; a leading "." starts no extension
};

PathParts splitPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    PathParts parts{path.left(slash), path.mid(slash + 1), QString()};
    const qsizetype dot = parts.base.lastIndexOf(u'.');
    if (dot > 0) {
        parts.extension = parts.base.mid(dot + 1);
        parts.base.truncate(dot);
    }
    return parts;
}

QString joinPath(const QString& folder, const QString& base, const QString& extension)
{
    return folder + u'/' + base + (extension.isEmpty() ? QString() : u'.' + extension);
}

// The decrypted bytes go to a held scratch file first, which is moved to the first free name at or after
// `candidate` only once it authenticated and is durable.
QString writePlainFile(int attachmentFd, qint64 sealedSize, const QString& attachmentPath, const QString& fileId,
                       const QString& candidate, const AttachmentKey& key, const StreamControl& control)
{
    const PathParts parts = splitPath(candidate);
    QString error;
    ScratchFile scratch = createScratchFile(
        parts.folder, [] { return scratchFileName(QRandomGenerator::global()->generate64()); }, &error);
    if (!scratch.handle.isOpen())
        throw FileError(attachmentPath, error);
    // Before the file has a name anyone sees, so that it never shows without it.
    recordOrigin(scratch.handle.fd(), fileId);
    try {
        try {
            openSecretboxFile(attachmentFd, sealedSize, scratch.handle.fd(), key.contentKey, key.contentNonce.view(),
                              control);
        } catch (const StreamIoError& io) {
            // The user never saw the scratch file: name the attachment they asked for.
            throw FileError(attachmentPath, io.description());
        }
        // Moved while still held, so a sweep never sees it unheld under its scratch name.
        const QString written = moveToFreeName(scratch.path, candidate);
        if (!scratch.handle.close(&error)) {
            // An NFS-style late write error: the file is not whole, and must not stay under its name.
            ::unlink(QFile::encodeName(written).constData());
            throw FileError(attachmentPath, error);
        }
        return written;
    } catch (...) {
        ::unlink(QFile::encodeName(scratch.path).constData());
        throw;
    }
}

} // namespace

QString moveToFreeName(const QString& scratchPath, const QString& candidate,
                       const std::function<void(const QString&)>& beforeMove)
{
    // Another process may take the chosen name at any moment; the rename refuses to replace it.
    QString error;
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const QString output = uniqueFilePath(candidate);
        if (beforeMove)
            beforeMove(output);
        switch (renameNoReplace(scratchPath, output, &error)) {
        case RenameResult::renamed:
            // Success only once the name is on the disk too: after a power cut the file is there or was never
            // announced. A name that cannot be made durable is taken back.
            if (!syncFolder(output.left(output.lastIndexOf(u'/')), &error)) {
                ::unlink(QFile::encodeName(output).constData());
                throw FileError(output, error);
            }
            return output;
        case RenameResult::targetExists:
            continue;
        case RenameResult::failed:
            throw FileError(output, error);
        }
    }
    throw FileError(candidate, QStringLiteral("no free file name"));
}

FileRowError::FileRowError(Case kind, QString description)
    : Error(std::move(description))
    , m_case(kind)
{}

FileRowError FileRowError::invalidFileName(const QString& text)
{
    return FileRowError(Case::invalidFileName, QStringLiteral("no file id found：") + text);
}

FileRowError FileRowError::fileNotFound(const QString& path)
{
    return FileRowError(Case::fileNotFound, QStringLiteral("file not found：") + path);
}

FileRowError FileRowError::readingFileFailed(const QString& text)
{
    return FileRowError(Case::readingFileFailed, QStringLiteral("read file failed：") + text);
}

QString readKeyText(const QString& fileId)
{
    const QString keyPath = ensureAttachmentsFolder() + QStringLiteral("/.") + fileId;
    if (!QFileInfo::exists(keyPath))
        throw FileRowError::fileNotFound(keyPath);
    const QString prefix = QStringLiteral("Read file Content Error：");
    const QString name = QFileInfo(keyPath).fileName();
    QString error;
    qint64 size = 0;
    const FileHandle file = openRegularFile(keyPath, &size, &error);
    if (!file.isOpen())
        throw FileRowError::readingFileFailed(prefix + QStringLiteral("“%1”: %2").arg(name, error));
    if (size > maxKeyFileSize)
        throw FileRowError::readingFileFailed(
            prefix + QStringLiteral("The key file “%1” is larger than %2 KiB.").arg(name).arg(maxKeyFileSize / 1024));
    // One byte more than allowed tells a file that grew since fstat from one that did not.
    QByteArray bytes(maxKeyFileSize + 1, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.fd(), bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileRowError::readingFileFailed(prefix +
                                                  QStringLiteral("“%1”: %2").arg(name, systemErrorText(errno)));
        if (n == 0)
            break;
        done += n;
    }
    if (done > maxKeyFileSize)
        throw FileRowError::readingFileFailed(
            prefix + QStringLiteral("The key file “%1” is larger than %2 KiB.").arg(name).arg(maxKeyFileSize / 1024));
    bytes.truncate(done);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FileRowError::readingFileFailed(prefix +
                                              QStringLiteral("The file “%1” is not valid UTF-8 text.").arg(name));
    return text;
}

QString uniqueFilePath(const QString& path)
{
    const PathParts parts = splitPath(path);
    QString result = path;
    for (quint64 n = 1; entryExists(result); ++n)
        result = joinPath(parts.folder, parts.base + u'(' + QString::number(n) + u')', parts.extension);
    return result;
}

QString decryptAttachment(const QString& filePath, const QString& fileId, const SecretBytes& curvePriKey,
                          const QString& nonceHex, const StreamControl& control)
{
    const QString keyText = readKeyText(fileId);
    const AttachmentKey key = parseKey(keyText, curvePriKey, nonceHex);
    QString error;
    qint64 size = 0;
    const FileHandle attachment = openRegularFile(filePath, &size, &error);
    if (!attachment.isOpen())
        throw FileError(filePath, error);
    return writePlainFile(attachment.fd(), size, filePath, fileId, outputCandidate(filePath), key, control);
}

QString decryptAttachmentCopy(const QString& filePath, const QString& fileId, const SecretBytes& curvePriKey,
                              const QString& nonceHex, const StreamControl& control)
{
    QString error;
    // Refused before any key is read: a copy on disk would outlive the session.
    if (!runtimeFolderInMemory(&error))
        throw RuntimeCopyError(error);
    const QString keyText = readKeyText(fileId);
    const AttachmentKey key = parseKey(keyText, curvePriKey, nonceHex);
    qint64 size = 0;
    const FileHandle attachment = openRegularFile(filePath, &size, &error);
    if (!attachment.isOpen())
        throw FileError(filePath, error);
    const QString name = filePath.mid(filePath.lastIndexOf(u'/') + 1);
    const QString plainName = plainNameOf(name);
    RuntimeCopy copy = createRuntimeCopy(plainName.isEmpty() ? name : plainName, &error);
    if (!copy.handle.isOpen())
        throw RuntimeCopyError(error);
    try {
        try {
            openSecretboxFile(attachment.fd(), size, copy.handle.fd(), key.contentKey, key.contentNonce.view(),
                              control);
        } catch (const StreamIoError& io) {
            throw FileError(filePath, io.description());
        }
        if (!copy.handle.close(&error))
            throw FileError(filePath, error);
        return copy.path;
    } catch (...) {
        removeRuntimeCopy(copy.path);
        throw;
    }
}

QString decryptErrorMessage(const QString&, const Error& error)
{
    return QStringLiteral("Decrypt Error：") + error.description();
}

} // namespace pevra
