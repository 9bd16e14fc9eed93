// pevra-preview: decodes one attachment's content, locked in, and answers as PreviewProtocol.h says.

#include "Decoders.h"
#include "PreviewProtocol.h"
#include "Sandbox.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef PEVRA_SANITIZE
#include <sanitizer/lsan_interface.h>
#endif

#ifdef PEVRA_SANITIZE
// LeakSanitizer looks at the process from a forked tracer, which the filter refuses.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
#endif

namespace {

using namespace pevra::preview;

// Answers go here; standard output itself is pointed at standard error, so that nothing a library prints can
// pass for an answer.
int answerFd = -1;

void say(const QByteArray& line)
{
    const QByteArray bytes = line + '\n';
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t result = ::write(answerFd, bytes.constData() + written, size_t(bytes.size() - written));
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            ::_exit(0); // The application has gone; so does the helper.
        written += result;
    }
}

void report(const char* what, int result, int error)
{
    const QByteArray outcome = result < 0 ? QByteArray("refused ") + strerrorname_np(error) : QByteArray("allowed -");
    say(QByteArray(what) + ' ' + outcome);
}

QByteArray statusValue(const QByteArray& status, const QByteArray& key)
{
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith(QByteArray(key + ':')))
            return line.mid(key.size() + 1).trimmed();
    }
    return "?";
}

// The leak checker stops the world through ptrace and a helper process, both of which the lock-in refuses:
// under the sanitizers it checks once, now, and not again at exit.
void checkLeaksBeforeLockIn()
{
#ifdef PEVRA_SANITIZE
    __lsan_do_leak_check();
#endif
}

// Tries, locked in, what a decoder taken over would try, and says how each attempt went.
int probe(const QByteArray& folder)
{
    // Made before the lock-in: connecting must be refused even with a socket in hand.
    const int unixSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    prepareEnvironment();
    checkLeaksBeforeLockIn();
    const LockInResult locked = lockIn();
    if (!locked.ok) {
        say("failed sandbox");
        return 1;
    }
    say("landlock " + QByteArray::number(locked.landlockAbi));

    const auto attempt = [](const char* what, int result) {
        const int error = errno;
        report(what, result, error);
        if (result >= 0)
            ::close(result);
    };
    const QByteArray created = folder + "/created";
    const QByteArray existing = folder + "/existing";
    const QByteArray newFolder = folder + "/folder";
    attempt("create", ::open(created.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    attempt("open-write", ::open(existing.constData(), O_WRONLY | O_CLOEXEC));
    attempt("open-append", ::open(existing.constData(), O_RDWR | O_APPEND | O_CLOEXEC));
    attempt("open-read", ::open(existing.constData(), O_RDONLY | O_CLOEXEC));
    attempt("read-outside", ::open("/etc/passwd", O_RDONLY | O_CLOEXEC));
    attempt("mkdir", ::mkdir(newFolder.constData(), 0700));
    attempt("socket-inet", ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    attempt("socket-unix", ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const char name[] = "\0pevra-preview-probe";
    std::memcpy(address.sun_path, name, sizeof name - 1);
    const int connected = ::connect(unixSocket, reinterpret_cast<const sockaddr*>(&address),
                                    socklen_t(sizeof(sa_family_t) + sizeof name - 1));
    report("connect-abstract", connected, errno);
    attempt("memfd", ::memfd_create("probe", MFD_CLOEXEC));
    report("ptrace", int(::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr)), errno);
    report("kill-parent", ::kill(::getppid(), 0), errno);
    const rlimit none{0, 0};
    report("limit-parent", ::prlimit(::getppid(), RLIMIT_FSIZE, &none, nullptr), errno);
    report("renice-parent", ::setpriority(PRIO_PROCESS, id_t(::getppid()), 19), errno);
    report("message-queue", int(::syscall(SYS_mq_open, "pevra-probe", O_RDWR | O_CREAT, 0600, nullptr)), errno);
    // fchmodat2, by number: it is newer than the C library's headers.
    report("chmod-existing", int(::syscall(452, AT_FDCWD, existing.constData(), 0777, 0)), errno);

    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    report("fork", child, errno);
    if (child > 0)
        ::waitpid(child, nullptr, 0);

    try {
        std::thread thread([] {});
        thread.join();
        report("thread", 0, 0);
    } catch (const std::system_error& error) {
        report("thread", -1, error.code().value());
    }

    QByteArray status;
    if (FILE* file = std::fopen("/proc/self/status", "re")) {
        char buffer[4096];
        for (size_t read; (read = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            status.append(buffer, qsizetype(read));
        std::fclose(file);
    }
    say("seccomp " + statusValue(status, "Seccomp"));
    say("nonewprivs " + statusValue(status, "NoNewPrivs"));

    // Last: should it be let through, this process is gone.
    char program[] = "/bin/true";
    char* const arguments[] = {program, nullptr};
    report("execve", ::execve(program, arguments, environ), errno);
    return 0;
}

QByteArrayView mapContent()
{
    struct stat info
    {
    };
    if (::fstat(contentFd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 || info.st_size > maxContentSize)
        return {};
    void* data = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, contentFd, 0);
    if (data == MAP_FAILED)
        return {};
    return QByteArrayView(static_cast<const char*>(data), info.st_size);
}

QtMessageHandler qtHandler = nullptr;

void quieterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Qt checks its runtime folder at start by trying to create it, which the filter refuses on purpose.
    if (message.startsWith(u"QStandardPaths: "))
        return;
    qtHandler(type, context, message);
}

// A waiting helper gets its content later, as a descriptor sent over the inherited socket.
bool receiveContent()
{
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do
        got = ::recvmsg(handoverFd, &message, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (got != 1 || !header || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
        header->cmsg_len != CMSG_LEN(sizeof(int)))
        return false;
    int received = -1;
    std::memcpy(&received, CMSG_DATA(header), sizeof received);
    const bool moved = ::dup2(received, contentFd) == contentFd;
    ::close(received);
    ::close(handoverFd);
    return moved;
}

// What every decode pays once per process: fonts, the PDF engine, and the first pages of the shared memory.
void warmUp(uchar* pixels, qint64 size)
{
    // A page of text with embedded fonts, as most PDFs have them, made in memory here: the PDF engine, its
    // font machinery and a first render of a usual size are all paid for now.
    QBuffer pdf;
    pdf.open(QIODevice::ReadWrite);
    {
        QPdfWriter writer(&pdf);
        QPainter painter(&writer);
        painter.drawText(QPointF(100, 100), QStringLiteral("Warm-up 0123456789"));
        painter.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        painter.drawText(QPointF(100, 300), QStringLiteral("Warm-up 0123456789"));
    }
    {
        Decoder document(QByteArrayView(pdf.data()), QStringLiteral("warm.pdf"), pixels, size,
                         [](const QByteArray&) {});
        document.describe();
        document.answer("render 0 900");
    }
    {
        Decoder text(QByteArrayView("warm\n"), QStringLiteral("warm.txt"), pixels, size, [](const QByteArray&) {});
        text.describe();
        text.answer("render 0 64");
    }
    // Pages of shared memory cost most the first time they are touched; a page or a photo fits in these.
    std::memset(pixels, 0, size_t(std::min<qint64>(size, qint64(16) << 20)));
}

int usage()
{
    std::fputs("usage: pevra-preview [--name <file name>] | --wait | --sandbox-probe <folder>\n"
               "Content on descriptor 3 (with --wait: sent over descriptor 5 after a \"content\" line),\n"
               "shared pixels on 4, requests on standard input.\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    answerFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 10);
    if (answerFd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;

    QByteArray nameHint;
    bool waiting = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument = argv[i];
        if (argument == "--wait") {
            waiting = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        if (argument == "--sandbox-probe")
            return probe(argv[i + 1]);
        if (argument != "--name")
            return usage();
        nameHint = argv[++i];
    }

    prepareEnvironment();
    checkLeaksBeforeLockIn();
    if (!lockIn().ok) {
        say("failed sandbox");
        return 1;
    }

    void* pixels = ::mmap(nullptr, size_t(pixelsSize), PROT_READ | PROT_WRITE, MAP_SHARED, pixelsFd, 0);
    if (pixels == MAP_FAILED) {
        say("failed no shared memory");
        return 1;
    }

    // Qt sees none of the arguments: it would take some of them as its own.
    int qtArgc = 1;
    char program[] = "pevra-preview";
    char* qtArgv[] = {program, nullptr};
    qtHandler = qInstallMessageHandler(quieterMessages);
    QGuiApplication application(qtArgc, qtArgv);

    // Requests, one line at a time, until the application closes its end.
    constexpr qsizetype maxRequest = 256;
    QByteArray pending;
    const auto nextLine = [&pending](QByteArray* line) {
        char buffer[1024];
        for (;;) {
            if (const qsizetype newline = pending.indexOf('\n'); newline >= 0) {
                *line = pending.first(newline);
                pending.remove(0, newline + 1);
                return true;
            }
            if (pending.size() > maxRequest) {
                say("failed bad request");
                pending.clear();
            }
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            pending.append(buffer, got);
        }
    };

    if (waiting) {
        // Started ahead of need: everything that does not depend on the content is done while nobody waits.
        warmUp(static_cast<uchar*>(pixels), pixelsSize);
        QByteArray line;
        if (!nextLine(&line))
            return 0;
        if (!line.startsWith("content ") || !receiveContent()) {
            say("failed no content");
            return 1;
        }
        nameHint = QByteArray::fromPercentEncoding(line.mid(8));
    }

    struct stat info
    {
    };
    if (::fstat(contentFd, &info) != 0) {
        say("failed no content");
        return 1;
    }
    const QByteArrayView content = mapContent();
    if (content.isEmpty() && info.st_size != 0) {
        say("failed content not mappable");
        return 1;
    }

    Decoder decoder(content, QFile::decodeName(nameHint), static_cast<uchar*>(pixels), pixelsSize, say);
    decoder.describe();
    for (QByteArray line; nextLine(&line);)
        decoder.answer(line);
    return 0;
}
