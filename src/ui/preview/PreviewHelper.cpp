#include "preview/PreviewHelper.h"

#include "decoder/PreviewProtocol.h"
#include "platform/SharedMemory.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pevra {

namespace {

QString& programPathSetting()
{
    static QString path;
    return path;
}

// Killed helpers wait here until their end is collected. One still dying when the application goes is
// waited for then (it has had SIGKILL) and deleted, not left as a zombie with its object leaked.
class Reaper : public QObject
{
public:
    using QObject::QObject;
    ~Reaper() override
    {
        for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly))
            process->waitForFinished(1000);
    }
};

QObject* reaper()
{
    static QPointer<Reaper> instance;
    if (!instance && QCoreApplication::instance())
        instance = new Reaper(QCoreApplication::instance());
    return instance;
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
    // A spare of another program is no spare of this one.
    dropSpare();
}

PreviewHelper::Launch PreviewHelper::launch(int contentFd, const QStringList& arguments, QString* error)
{
    Launch launched;
    launched.pixels = sharedMemory(preview::pixelsSize, error);
    if (!launched.pixels.isOpen())
        return {};
    launched.map = std::make_shared<MappedMemory>(launched.pixels.fd(), preview::pixelsSize, error);
    if (!launched.map->isValid())
        return {};
    int handover = -1;
    if (contentFd < 0) {
        // A waiting helper gets its content later, over a socket pair made here: it may make none itself.
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            *error = systemErrorText(errno);
            return {};
        }
        launched.handover = FileHandle(pair[0]);
        handover = pair[1];
    }
    const FileHandle childEnd(handover);
    const int pixelsFd = launched.pixels.fd();
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // In the child, between fork and exec: only async-signal-safe calls. Each descriptor is first moved clear
    // of the numbers they go to, so that none overwrites another; dup2 leaves the copies open across exec.
    process->setChildProcessModifier([contentFd, pixelsFd, handover] {
        const int sources[3] = {contentFd, pixelsFd, handover};
        const int targets[3] = {preview::contentFd, preview::pixelsFd, preview::handoverFd};
        int moved[3] = {-1, -1, -1};
        for (int i = 0; i < 3; ++i)
            if (sources[i] >= 0 && (moved[i] = ::fcntl(sources[i], F_DUPFD_CLOEXEC, 10)) < 0)
                ::_exit(127);
        for (int i = 0; i < 3; ++i)
            if (moved[i] >= 0 && ::dup2(moved[i], targets[i]) < 0)
                ::_exit(127);
        // Whatever a library left open without close-on-exec stays with us: the helper gets its own only.
        ::syscall(SYS_close_range, preview::handoverFd + 1, ~0U, CLOSE_RANGE_CLOEXEC);
        for (int i = 0; i < 3; ++i)
            if (moved[i] < 0)
                ::fcntl(targets[i], F_SETFD, FD_CLOEXEC);
    });
    process->start(programPath(), arguments, QIODevice::ReadWrite | QIODevice::Unbuffered);
    // The child has its copies now; ours of its socket end goes with `childEnd`.
    launched.process = process;
    return launched;
}

void PreviewHelper::start(FileHandle content, const QString& plainName)
{
    stop();
    m_active = true;
    m_ended = false;
    QString error;
    Launch launched;
    if (Launch& spare = spareHelper(); spare.process && spare.process->state() != QProcess::NotRunning) {
        // The helper started ahead has locked itself in and warmed up: it only needs the content.
        launched = std::exchange(spare, {});
        launched.process->disconnect();
        if (!sendDescriptor(launched.handover.fd(), content.fd(), &error)) {
            killProcess(launched.process);
            launched = {};
        } else {
            launched.process->write("content " + plainName.toUtf8().toPercentEncoding() + '\n');
            // Out now rather than when the event loop next looks: the helper is waiting for it.
            launched.process->waitForBytesWritten(0);
            launched.handover = {};
        }
    }
    if (!launched.process) {
        QStringList arguments;
        if (!plainName.isEmpty())
            arguments << QStringLiteral("--name") << plainName;
        launched = launch(content.fd(), arguments, &error);
    }
    if (!launched.process) {
        QTimer::singleShot(0, this, [this, error] { fail(QStringLiteral("the helper did not start: ") + error); });
        return;
    }
    m_process = launched.process;
    m_process->setParent(this);
    m_pixels = std::move(launched.pixels);
    m_pixelMap = std::move(launched.map);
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
    m_watchdog->start();
    // The next file's helper starts now, while the user looks at this one; not if this one is gone by then.
    QTimer::singleShot(0, this, [] { prepareSpare(); });
}

PreviewHelper::Launch& PreviewHelper::spareHelper()
{
    static Launch spare;
    return spare;
}

void PreviewHelper::prepareSpare()
{
    Launch& spare = spareHelper();
    if (spare.process || !QCoreApplication::instance())
        return;
    QString error;
    spare = launch(-1, {QStringLiteral("--wait")}, &error);
    if (!spare.process)
        return;
    spare.process->setParent(QCoreApplication::instance());
    QProcess* process = spare.process;
    // A spare that ends early is only dropped: the next preview starts a helper of its own.
    QObject::connect(process, &QProcess::finished, process, [process] {
        if (spareHelper().process == process)
            dropSpare();
    });
}

void PreviewHelper::dropSpare()
{
    Launch& spare = spareHelper();
    if (spare.process)
        killProcess(spare.process);
    spare = {};
}

bool PreviewHelper::sendDescriptor(int socket, int fd, QString* error)
{
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    ssize_t sent;
    do
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    if (sent == 1)
        return true;
    *error = systemErrorText(sent < 0 ? errno : EPIPE);
    return false;
}

void PreviewHelper::killProcess(QProcess* process)
{
    process->disconnect();
    // SIGKILL now; the object goes once the end is collected, never waiting here: this may run inside one of
    // its own signals, and a helper stuck in the kernel dies only when it leaves it.
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
    } else {
        process->setParent(reaper());
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
        process->kill();
    }
}

void PreviewHelper::stop()
{
    m_active = false;
    m_watchdog->stop();
    m_awaitingPage = false;
    m_collectingPages = false;
    m_nextIndex = -1;
    m_pending.clear();
    if (m_process)
        killProcess(std::exchange(m_process, nullptr));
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
    m_process->waitForBytesWritten(0);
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
    const qint64 size = m_pixelMap->size();
    if (!ok || width <= 0 || height <= 0 || bytesPerLine < qint64(width) * 4 || bytesPerLine % 4 != 0 ||
        bytesPerLine > size || offset < 0 || offset % 4 != 0 || offset > size || bytesPerLine * height > size - offset)
        return {};
    const uchar* data = m_pixelMap->data() + offset;
    if (!share)
        return QImage(data, width, height, qsizetype(bytesPerLine), QImage::Format_ARGB32_Premultiplied).copy();
    // The image keeps the mapping alive, whoever ends up holding it.
    auto* keep = new std::shared_ptr<MappedMemory>(m_pixelMap);
    QImage image(
        data, width, height, qsizetype(bytesPerLine), QImage::Format_ARGB32_Premultiplied,
        [](void* info) { delete static_cast<std::shared_ptr<MappedMemory>*>(info); }, keep);
    // An image Qt refuses never calls its clean-up.
    if (image.isNull())
        delete keep;
    return image;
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
        if (m_frames.size() >= maxFrames) {
            fail(QStringLiteral("too many frames"));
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
        m_pageCount = count;
        m_collectingPages = true;
        return;
    }
    if (what == "pagesize" && m_collectingPages && words.size() == 4) {
        // In order, and no more than were announced.
        if (words[1].toInt(&ok) != m_pageSizes.size() || !ok || m_pageSizes.size() >= m_pageCount) {
            fail(QStringLiteral("a page size out of turn"));
            return;
        }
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
            if (m_pageSizes.isEmpty() || m_pageSizes.size() != m_pageCount) {
                fail(QStringLiteral("a document without all its pages"));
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
