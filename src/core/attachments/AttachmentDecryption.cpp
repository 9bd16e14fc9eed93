#include "attachments/AttachmentDecryption.h"

#include "attachments/AttachmentsFolder.h"
#include "attachments/Secretbox.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/FileSystem.h"
#include "wallet/WalletDataStore.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>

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

// The plain file's name: the attachment's name without its "<id>_pevra" extension.
QString outputCandidate(const QString& fileURL)
{
    const PathParts parts = splitPath(fileURL);
    if (parts.extension.endsWith(QStringLiteral("_pevra")))
        return parts.folder + u'/' + parts.base;
    return fileURL;
}

// A hidden scratch file beside the output, created exclusively and readable by the owner only.
std::unique_ptr<QFile> createScratchFile(const QString& folder)
{
    QString lastError;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral("/.pevra-%1.partial")
                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        auto file = std::make_unique<QFile>(folder + name);
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return file;
        lastError = file->errorString();
        if (entryExists(file->fileName()))
            continue; // name clash; try another
        break;
    }
    throw FileError(folder, lastError);
}

// Opens the attachment into the scratch file, then moves it to the first free name at or after `candidate`.
QString writePlainFile(QFile& attachment, const QString& candidate, const AttachmentKey& key)
{
    const PathParts parts = splitPath(candidate);
    std::unique_ptr<QFile> scratch = createScratchFile(parts.folder);
    const QString scratchPath = scratch->fileName();
    try {
        openSecretboxStream(attachment, attachment.size(), *scratch, key.contentKey, key.contentNonce.view());
        QString error;
        if (!syncToDisk(*scratch, &error))
            throw FileError(scratchPath, error);
        scratch->close();
        if (scratch->error() != QFileDevice::NoError)
            throw FileError(scratchPath, scratch->errorString());
        return moveToFreeName(scratchPath, candidate);
    } catch (...) {
        scratch->close();
        QFile::remove(scratchPath);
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
        const QString output = uniqueFileURL(candidate);
        if (beforeMove)
            beforeMove(output);
        switch (renameNoReplace(scratchPath, output, &error)) {
        case RenameResult::renamed:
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
    const QString keyURL = attachmentsFolderURL() + QStringLiteral("/.") + fileId;
    if (!QFileInfo::exists(keyURL))
        throw FileRowError::fileNotFound(keyURL);
    const QString prefix = QStringLiteral("Read file Content Error：");
    QFile file(keyURL);
    if (!file.open(QIODevice::ReadOnly))
        throw FileRowError::readingFileFailed(prefix + file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileRowError::readingFileFailed(prefix + file.errorString());
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FileRowError::readingFileFailed(
            prefix + QStringLiteral("The file “%1” is not valid UTF-8 text.").arg(QFileInfo(keyURL).fileName()));
    return text;
}

QString uniqueFileURL(const QString& path)
{
    const PathParts parts = splitPath(path);
    QString result = path;
    for (quint64 n = 1; entryExists(result); ++n)
        result = joinPath(parts.folder, parts.base + u'(' + QString::number(n) + u')', parts.extension);
    return result;
}

DecryptFileResult decryptFile(const QString& fileURL, const WalletDataStore& store, const QString& nonceHex)
{
    const std::optional<WalletData> wallet = store.walletData();
    if (!wallet || !wallet->curvePriKey)
        return {QStringLiteral("Decrypt wallet please"), {}, {}};

    try {
        // \d as the platform's regular expressions read it: any Unicode decimal digit.
        static const QRegularExpression fileIdPattern(QStringLiteral("(\\d+)_pevra"),
                                                      QRegularExpression::UseUnicodePropertiesOption);
        const QString name = QFileInfo(fileURL).fileName();
        const QRegularExpressionMatch match = fileIdPattern.match(name);
        if (!match.hasMatch() || match.capturedStart(1) < 0)
            return {QStringLiteral("This is not a Pevra file"), {}, {}};
        const QString fileId = match.captured(1);

        const QString keyText = readKeyText(fileId);
        const AttachmentKey key = parseKey(keyText, *wallet->curvePriKey, nonceHex);

        QFile attachment(fileURL);
        if (!attachment.open(QIODevice::ReadOnly))
            throw FileError(fileURL, attachment.errorString());
        const QString candidate = outputCandidate(fileURL);
        const QString written = writePlainFile(attachment, candidate, key);

        DistributedNotificationCenter::defaultCenter().post(fileMovedNotification,
                                                            {{QStringLiteral("path"), candidate}});
        return {QString(), written, candidate};
    } catch (const Error& error) {
        return {QStringLiteral("Decrypt Error：") + error.description(), {}, {}};
    } catch (const std::exception& error) {
        return {QStringLiteral("Decrypt Error：") + QString::fromUtf8(error.what()), {}, {}};
    }
}

} // namespace pevra
