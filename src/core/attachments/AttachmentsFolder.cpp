#include "attachments/AttachmentsFolder.h"

#include "platform/Error.h"
#include "platform/StandardFolders.h"
#include "platform/SystemLog.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <filesystem>

namespace pevra {

namespace {

const QString folderName = QStringLiteral("PevraAttachments");

void printLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

void ensureFolderExists(const QString& path)
{
    if (QFileInfo::exists(path))
        return;
    std::error_code error;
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

    // readdir straight, without sorting or a stat per entry: a folder of 100,000 entries lists in the time
    // the file system needs to read it.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(QFile::encodeName(folder).constData()), &::closedir);
    if (!dir) {
        printLine(QStringLiteral("无法加载目录下的文件：") + QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    const QString prefix = folder + u'/';
    QStringList entries;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] != '.') // hidden entries, "." and ".." among them
            entries << prefix + QFile::decodeName(entry->d_name);
    }
    if (errno != 0) {
        printLine(QStringLiteral("无法加载目录下的文件：") + QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    return entries;
}

} // namespace pevra
