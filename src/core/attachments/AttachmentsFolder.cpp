/*
 * Resolves, creates and lists the attachments folder under Documents. ensureAttachmentsFolder()
 * and attachmentsFolderPath() build the same path, and only the first creates the folder, through
 * ensureFolderExists(). listAttachmentFiles() builds on attachmentsFolderPath() and
 * listAttachmentEntries(), and turns either failure into an empty list. Creation logs a line only
 * when a folder was newly made, and listing failures print one line to standard output.
 */
#include "attachments/AttachmentsFolder.h"

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/StandardFolders.h"
#include "platform/SystemLog.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <filesystem>

namespace pevra {

namespace {

const QString folderName = QStringLiteral("PevraAttachments");

void printLine(const QString& line)
{
    // One write per line: listings on worker threads print too, and lines must not interleave.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

void ensureFolderExists(const QString& path)
{
    // Any entry counts as present, a plain file included, so nothing standing at the path is ever
    // replaced.
    if (QFileInfo::exists(path))
        return;
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(path).toStdString(), error);
    if (error)
        throw FileError(path, QString::fromLocal8Bit(error.message()));
    systemLog(QStringLiteral("------>>> 目录创建成功：") + path);
}

bool createPrivateFolder(const QString& path, QString* error)
{
    std::error_code code;
    std::filesystem::create_directories(QFile::encodeName(QFileInfo(path).path()).toStdString(), code);
    if (code) {
        *error = QString::fromLocal8Bit(code.message());
        return false;
    }
    // Read before createOwnFolder() runs, so the log line below marks only a folder this call
    // made.
    const bool existed = QFileInfo::exists(path);
    if (!createOwnFolder(path, error))
        return false;
    if (!existed)
        systemLog(QStringLiteral("------>>> 目录创建成功：") + path);
    return true;
}

QString ensureAttachmentsFolder()
{
    const QString documents = documentsFolder();
    const QString folder = documents + u'/' + folderName;
    ensureFolderExists(folder);
    return folder;
}

QString attachmentsFolderPath()
{
    try {
        // documentsFolder() reports an unknown Documents folder by throwing Error, which becomes a
        // null string here.
        return documentsFolder() + u'/' + folderName;
    } catch (const Error&) {
        printLine(QStringLiteral("无法获取 Documents 目录"));
        return {};
    }
}

std::optional<std::vector<FolderEntry>> listAttachmentEntries(const QString& folder, QString* reason,
                                                              const std::atomic<bool>* cancelled)
{
    QString error;
    std::vector<FolderEntry> entries = listFolderEntries(folder, &error, cancelled);
    // A null error string means the listing succeeded; any set string, even an empty one, is a
    // failure.
    if (!error.isNull()) {
        // A listing stopped through `cancelled` fails quietly, because the caller asked for it to
        // stop.
        if (!cancelled || !cancelled->load())
            printLine(QStringLiteral("无法加载目录下的文件：") + error);
        if (reason)
            *reason = error;
        return std::nullopt;
    }
    return entries;
}

QStringList listAttachmentFiles()
{
    const QString folder = attachmentsFolderPath();
    // A null path means the Documents folder was unknown, and that line has already been printed.
    if (folder.isNull())
        return {};
    const std::optional<std::vector<FolderEntry>> entries = listAttachmentEntries(folder);
    if (!entries)
        return {};
    const QString prefix = folder + u'/';
    QStringList paths;
    paths.reserve(qsizetype(entries->size()));
    for (const FolderEntry& entry : *entries)
        paths << prefix + entry.name;
    return paths;
}

} // namespace pevra
