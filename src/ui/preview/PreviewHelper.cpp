#include "preview/PreviewHelper.h"

#include "decoder/PreviewProtocol.h"
#include "platform/SharedMemory.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace pevra {

namespace {

QString& programPathSetting()
{
    static QString path;
    return path;
}

int toInt(const QByteArray& word, bool* ok)
{
    bool good = false;
    const int value = word.toInt(&good);
    *ok = *ok && good;
    return value;
}

} // namespace

PreviewHelper::PreviewHelper(QObject* parent)
    : QObject(parent)
    , m_watchdog(new QTimer(this))
{
    m_watchdog->setSingleShot(true);
    m_watchdog->setInterval(answerTimeoutMs);
    connect(m_watchdog, &QTimer::timeout, this, [this] { fail(QStringLiteral("the helper stopped answering")); });
}

PreviewHelper::~PreviewHelper()
{
    stop();
}

QString PreviewHelper::programPath()
{
    if (!programPathSetting().isEmpty())
        return programPathSetting();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/pevra-preview");
}

void PreviewHelper::setProgramPath(const QString& path)
{
    programPathSetting() = path;
}

void PreviewHelper::start(FileHandle content, const QString& plainName)
{
    stop();
    m_active = true;
    m_ended = false;
    QString error;
    m_pixels = sharedMemory(preview::pixelsSize, &error);
    if (m_pixels.isOpen())
        m_pixelMap = std::make_shared<MappedMemory>(m_pixels.fd(), preview::pixelsSize, &error);
    if (!m_pixels.isOpen() || !m_pixelMap->isValid()) {
        QTimer::singleShot(0, this, [this, error] { fail(QStringLiteral("no shared memory: ") + error); });
        return;
    }
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const int contentFd = content.fd();
    const int pixelsFd = m_pixels.fd();
    // In the child, between fork and exec: only async-signal-safe calls. Both are first moved clear of the
    // numbers they go to, so that neither overwrites the other; dup2 leaves the copies open across exec.
    m_process->setChildProcessModifier([contentFd, pixelsFd] {
        const int movedContent = ::fcntl(contentFd, F_DUPFD_CLOEXEC, 10);
        const int movedPixels = ::fcntl(pixelsFd, F_DUPFD_CLOEXEC, 10);
        if (movedContent < 0 || movedPixels < 0 || ::dup2(movedContent, preview::contentFd) < 0 ||
            ::dup2(movedPixels, preview::pixelsFd) < 0)
            ::_exit(127);
    });
    connect(m_process, &QProcess::readyReadStandardOutput, this, &PreviewHelper::readAnswers);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError processError) {
        if (processError == QProcess::FailedToStart)
            fail(QStringLiteral("the helper did not start: ") + m_process->errorString());
    });
    connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        readAnswers();
        if (!m_ended || m_awaitingPage || m_collectingPages)
            fail(status == QProcess::CrashExit ? QStringLiteral("the helper died")
                                               : QStringLiteral("the helper ended with status %1").arg(code));
    });
    QStringList arguments;
    if (!plainName.isEmpty())
        arguments << QStringLiteral("--name") << plainName;
    m_watchdog->start();
    m_process->start(programPath(), arguments, QIODevice::ReadWrite | QIODevice::Unbuffered);
    // The child has its copy now; ours goes with `content`.
}

void PreviewHelper::stop()
{
    m_active = false;
    m_watchdog->stop();
    m_awaitingPage = false;
    m_collectingPages = false;
    m_nextIndex = -1;
    m_pending.clear();
    if (m_process) {
        QProcess* process = std::exchange(m_process, nullptr);
        process->disconnect(this);
        // SIGKILL now; the object goes later, since this may run inside one of its own signals.
        if (process->state() != QProcess::NotRunning)
            process->kill();
        process->deleteLater();
    }
    m_frames.clear();
    m_pageSizes.clear();
    m_pixelMap.reset();
    m_pixels = {};
}

bool PreviewHelper::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 PreviewHelper::processId() const
{
    return m_process ? m_process->processId() : 0;
}

void PreviewHelper::requestPage(int index, int widthPx)
{
    if (!m_process || !m_ended)
        return;
    m_nextIndex = index;
    m_nextWidth = widthPx;
    if (!m_awaitingPage)
        sendNextRequest();
}

void PreviewHelper::sendNextRequest()
{
    if (m_nextIndex < 0 || !m_process)
        return;
    const QByteArray line = "render " + QByteArray::number(m_nextIndex) + ' ' + QByteArray::number(m_nextWidth) + '\n';
    m_nextIndex = -1;
    m_awaitingPage = true;
    m_watchdog->start();
    m_process->write(line);
}

void PreviewHelper::readAnswers()
{
    if (!m_process)
        return;
    m_pending += m_process->readAllStandardOutput();
    // A helper that floods its output is not one of ours any more.
    if (m_pending.size() > (1 << 20)) {
        fail(QStringLiteral("the helper said too much"));
        return;
    }
    qsizetype newline = 0;
    while (m_process && (newline = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(newline);
        m_pending.remove(0, newline + 1);
        handle(line.split(' '));
    }
}

QImage PreviewHelper::imageAt(const QList<QByteArray>& words, int first, bool share) const
{
    bool ok = words.size() >= first + 4;
    if (!ok)
        return {};
    const int width = toInt(words[first], &ok);
    const int height = toInt(words[first + 1], &ok);
    const qint64 bytesPerLine = toInt(words[first + 2], &ok);
    const qint64 offset = words[first + 3].toLongLong(&ok);
    // The helper is not trusted with our memory: the frame must lie inside the shared block.
    if (!ok || width <= 0 || height <= 0 || bytesPerLine < qint64(width) * 4 || offset < 0 || offset % 4 != 0 ||
        offset + bytesPerLine * height > m_pixelMap->size())
        return {};
    const uchar* data = m_pixelMap->data() + offset;
    if (!share)
        return QImage(data, width, height, qsizetype(bytesPerLine), QImage::Format_ARGB32_Premultiplied).copy();
    // The image keeps the mapping alive, whoever ends up holding it.
    auto* keep = new std::shared_ptr<MappedMemory>(m_pixelMap);
    return QImage(
        data, width, height, qsizetype(bytesPerLine), QImage::Format_ARGB32_Premultiplied,
        [](void* info) { delete static_cast<std::shared_ptr<MappedMemory>*>(info); }, keep);
}

void PreviewHelper::handle(const QList<QByteArray>& words)
{
    const QByteArray& what = words.value(0);
    const auto rest = [&words] {
        QStringList parts;
        for (qsizetype i = 1; i < words.size(); ++i)
            parts << QString::fromLatin1(words[i]);
        return parts.join(u' ');
    };
    if (what == "failed") {
        fail(rest());
        return;
    }
    if (m_ended && what == "page" && m_awaitingPage) {
        bool ok = words.size() == 6;
        const int index = ok ? toInt(words[1], &ok) : 0;
        QImage image = imageAt(words, 2, false);
        if (!ok || image.isNull()) {
            fail(QStringLiteral("a page that does not fit"));
            return;
        }
        m_awaitingPage = false;
        m_watchdog->stop();
        emit pageReady(index, image);
        sendNextRequest();
        return;
    }
    if (m_ended) {
        fail(QStringLiteral("an answer nobody asked for"));
        return;
    }
    bool ok = true;
    if (what == "image" && !m_collectingPages && words.size() == 6) {
        QImage image = imageAt(words, 1, true);
        const int delay = toInt(words[5], &ok);
        if (!ok || image.isNull()) {
            fail(QStringLiteral("a frame that does not fit"));
            return;
        }
        m_frames.append({image, qBound(10, delay, 60000)});
        return;
    }
    if (what == "document" && m_frames.isEmpty() && !m_collectingPages && words.size() == 5) {
        m_documentKind = words[1] == "pdf" ? DocumentKind::pdf : DocumentKind::text;
        const int count = toInt(words[2], &ok);
        if (!ok || count < 0 || count > 100000) {
            fail(QStringLiteral("a page count out of range"));
            return;
        }
        m_truncated = words[3] == "1";
        m_encoding = words[4] == "-" ? QString() : QString::fromLatin1(words[4]);
        m_pageSizes.reserve(count);
        m_collectingPages = true;
        return;
    }
    if (what == "pagesize" && m_collectingPages && words.size() == 4) {
        const double width = words[2].toDouble(&ok);
        const double height = ok ? words[3].toDouble(&ok) : 0;
        if (!ok || !(width > 0 && width < 1e5) || !(height > 0 && height < 1e5)) {
            fail(QStringLiteral("a page size out of range"));
            return;
        }
        m_pageSizes.append(QSizeF(width, height));
        return;
    }
    if (what == "end") {
        m_ended = true;
        m_watchdog->stop();
        if (m_collectingPages) {
            m_collectingPages = false;
            if (m_pageSizes.isEmpty()) {
                fail(QStringLiteral("a document without pages"));
                return;
            }
            emit documentReady(m_documentKind, m_pageSizes, m_truncated, m_encoding);
        } else if (!m_frames.isEmpty()) {
            emit imageReady(std::exchange(m_frames, {}));
        } else {
            fail(QStringLiteral("an image without frames"));
        }
        return;
    }
    if (what == "empty" && words.size() == 1) {
        m_ended = true;
        m_watchdog->stop();
        emit emptyContent();
        return;
    }
    if (what == "unknown" && words.size() == 2) {
        m_ended = true;
        m_watchdog->stop();
        emit unsupported(QString::fromLatin1(words[1]));
        return;
    }
    fail(QStringLiteral("an answer out of turn"));
}

void PreviewHelper::fail(const QString& reason)
{
    if (!m_active)
        return;
    systemLog(QStringLiteral("preview helper: ") + reason);
    stop();
    emit failed(reason);
}

} // namespace pevra
