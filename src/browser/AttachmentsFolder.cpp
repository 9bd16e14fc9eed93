/*
 * Resolves the PevraAttachments folder inside the documents folder and lists what it holds.
 * attachmentsFolderURL creates the folder when it is missing and lets failures escape as
 * exceptions. listAttachmentFiles never creates the folder: on any failure it prints a line to
 * stdout and returns an empty list.
 */
#include "browser/AttachmentsFolder.h"

#include "platform/Error.h"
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
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    // Flushed after every line so the text shows at once, even when stdout is a pipe.
    std::fflush(stdout);
}

} // namespace

void ensureFolderExists(const QString& path)
{
    // Any existing entry at the path counts, directory or not, so nothing is created or logged
    // then.
    if (QFileInfo::exists(path))
        return;
    std::error_code error;
    // Missing parent folders are created too.
    std::filesystem::create_directories(QFile::encodeName(path).toStdString(), error);
    if (error)
        throw FileError(path, QString::fromLocal8Bit(error.message()));
    systemLog(QStringLiteral("------>>> 目录创建成功：") + path);
}

QString attachmentsFolderURL()
{
    const QString documents = documentsFolder();
    const QString folder = documents + u'/' + folderName;
    ensureFolderExists(folder);
    return folder;
}

QStringList listAttachmentFiles()
{
    QString documents;
    try {
        documents = documentsFolder();
    } catch (const Error&) {
        printLine(QStringLiteral("无法获取 Documents 目录"));
        return {};
    }
    const QString folder = documents + u'/' + folderName;

    // std::filesystem reports why a listing failed and lists without sorting or stat calls.
    std::error_code error;
    std::filesystem::directory_iterator it(QFile::encodeName(folder).toStdString(), error);
    QStringList entries;
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string& path = it->path().native();
        const size_t nameStart = path.rfind('/') + 1; // npos + 1 is 0
        // Skips names that start with '.' and paths ending in '/'; the full path is kept, not just
        // the name.
        if (nameStart < path.size() && path[nameStart] != '.')
            entries << QFile::decodeName(QByteArray(path.data(), qsizetype(path.size())));
    }
    // An error, even one after some entries were read, gives an empty list rather than a partial
    // one.
    if (error) {
        printLine(QStringLiteral("无法加载目录下的文件：") + QString::fromLocal8Bit(error.message()));
        return {};
    }
    return entries;
}

} // namespace pevra
