// The decoder helper, run for real: locked in, it tries what a taken-over decoder would; given content, it answers.

// The test target does not link the protocol library, so the header is reached from here.
#include "PreviewSamples.h"
#include "decoder/PreviewProtocol.h"

#include <QBuffer>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace pevra;

using namespace pevra::test;

namespace {

// Bound in milliseconds on each wait for a helper line and on the wait for its exit. A helper that
// stays silent makes readLine return an empty line rather than hang the test.
constexpr int answerTimeoutMs = 10000;

// An owned descriptor.
class Fd
{
public:
    // The default of -1 means nothing is owned, so the result of a syscall that failed can be
    // wrapped directly.
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {}
    // Only non-negative descriptors are closed, so an Fd holding a failed result is harmless.
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Copying is deleted so that each descriptor is closed exactly once.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The content as the application hands it over: a sealed memfd, reopened read-only.
int sealedContent(const QByteArray& bytes)
{
    // MFD_ALLOW_SEALING is what lets F_ADD_SEALS succeed below. This writable descriptor is closed
    // by Fd on return, so only the read-only reopening outlives the call.
    const Fd memory(::memfd_create("content", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    // A short write or a refused seal returns -1, which runHelper treats as a failed setup.
    // F_SEAL_SEAL stops anyone adding or changing seals later.
    if (memory.get() < 0 || ::write(memory.get(), bytes.constData(), size_t(bytes.size())) != bytes.size() ||
        ::fcntl(memory.get(), F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) != 0)
        return -1;
    // Opening the memfd through /proc/self/fd gives a new O_RDONLY open file description over the
    // same sealed memory. The caller owns the returned descriptor.
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(memory.get());
    return ::open(path.constData(), O_RDONLY | O_CLOEXEC);
}

// One helper over one content: what it says unasked, then its answers to the requests.
struct Run
{
    // Lines written before any request, up to and including the first line whose first word is in
    // lastWords. The list also ends with an empty line if the helper fell silent.
    QList<QByteArray> description;
    // One line per request, in the order the requests were sent.
    QList<QByteArray> answers;
    // The copy is taken after the helper has exited and holds at most 8 MiB.
    QByteArray pixels; // the shared memory's first bytes after the last answer
    // Stays -1 unless the helper exits normally within the timeout.
    int exitCode = -1;
};

// Waits until a whole line is buffered, each wait bounded by answerTimeoutMs. Returns an empty
// array on timeout or closed output, otherwise the line with its final character, the newline,
// removed.
QByteArray readLine(QProcess& process)
{
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(answerTimeoutMs))
            return {};
    }
    return process.readLine().chopped(1);
}

// Gives the helper the sealed content on preview::contentFd and a zeroed pixels memfd on
// preview::pixelsFd. It then reads the unasked description and sends each request, waiting for its
// answer before the next. Finally it closes stdin, waits for the exit and copies the pixels. Any
// setup failure returns a Run with empty lists and exitCode -1.
Run runHelper(const QByteArray& content, const QString& name, const QList<QByteArray>& requests)
{
    Run run;
    const Fd contentFd(sealedContent(content));
    // ftruncate makes zero-filled memory of preview::pixelsSize that the helper can write and the
    // test maps back afterwards.
    const Fd pixelsFd(::memfd_create("pixels", MFD_CLOEXEC));
    if (contentFd.get() < 0 || pixelsFd.get() < 0 || ::ftruncate(pixelsFd.get(), preview::pixelsSize) != 0)
        return run;

    QProcess process;
    // The helper's stderr goes straight to the test's, so only its stdout protocol is read here.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Plain ints are captured by value, because the modifier runs in the child between fork and
    // exec.
    const int contentSource = contentFd.get();
    const int pixelsSource = pixelsFd.get();
    // After fork, before exec: moved clear of 3 and 4 first, so that neither lands on the other.
    process.setChildProcessModifier([contentSource, pixelsSource] {
        // The temporary copies carry FD_CLOEXEC and vanish at exec, as do the originals, opened
        // with CLOEXEC. dup2 clears the flag on its targets, so only the two protocol descriptors
        // cross exec.
        const int movedContent = ::fcntl(contentSource, F_DUPFD_CLOEXEC, 10);
        const int movedPixels = ::fcntl(pixelsSource, F_DUPFD_CLOEXEC, 10);
        // If any step fails, the child exits with 127 before exec rather than run the helper with
        // the wrong descriptors.
        if (movedContent < 0 || movedPixels < 0 || ::dup2(movedContent, preview::contentFd) < 0 ||
            ::dup2(movedPixels, preview::pixelsFd) < 0)
            ::_exit(127);
    });
    process.start(QStringLiteral(PEVRA_PREVIEW_PATH), {QStringLiteral("--name"), name});
    if (!process.waitForStarted())
        return run;

    // Words that close the description. For example, "image 64 48 256 0 0" continues it, "end"
    // closes it, and "failed png ..." closes it through its first word.
    static const QList<QByteArray> lastWords{"end", "empty", "unknown", "failed"};
    for (;;) {
        const QByteArray line = readLine(process);
        run.description << line;
        // The line is recorded before the check, so the closing word or the empty line from a
        // timeout ends up in description.
        if (line.isEmpty() || lastWords.contains(line.split(' ').constFirst()))
            break;
    }
    for (const QByteArray& request : requests) {
        // Sending one request and reading its answer before the next keeps answers[i] paired with
        // requests[i].
        process.write(request + '\n');
        run.answers << readLine(process);
    }
    // Closing stdin is what ends the helper; the tests expect exit code 0 after it.
    process.closeWriteChannel();
    if (process.waitForFinished(answerTimeoutMs) && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();

    // MAP_SHARED of the same memfd shows what the helper wrote. Mapping only after the exit means
    // the image is final.
    void* map = ::mmap(nullptr, size_t(preview::pixelsSize), PROT_READ, MAP_SHARED, pixelsFd.get(), 0);
    if (map != MAP_FAILED) {
        // 8 << 20 is 8388608 bytes. hasInk ignores rows that do not fit inside this copy.
        run.pixels = QByteArray(static_cast<const char*>(map), 8 << 20);
        ::munmap(map, size_t(preview::pixelsSize));
    }
    return run;
}

// The fixed seed 42 makes every run produce the same bytes, so a failing row repeats exactly. The
// callers pass multiples of 4: 4096 and 2048.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(42);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Takes width, height and bytes per line from words 2 to 4 of a page answer. For "page 0 600 776
// 2400 0" that is 600 by 776 at 2400 bytes per line. Any 32-bit pixel other than 0xffffffff counts
// as ink. Missing words parse as 0, which scans nothing and returns false.
bool hasInk(const Run& run, const QByteArray& pageLine)
{
    const QList<QByteArray> words = pageLine.split(' ');
    const int width = words.value(2).toInt();
    const int height = words.value(3).toInt();
    const qsizetype bytesPerLine = words.value(4).toInt();
    // Only rows lying wholly inside the copied pixels are read. At 2400 bytes per line, 8 MiB
    // holds 3495 whole rows.
    for (int y = 0; y < height && (y + 1) * bytesPerLine <= run.pixels.size(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(run.pixels.constData() + y * bytesPerLine);
        for (int x = 0; x < width; ++x) {
            if (row[x] != 0xffffffffU)
                return true;
        }
    }
    return false;
}

} // namespace

// The probe rows all read one --sandbox-probe run made in initTestCase. Each describe and render
// row starts a fresh helper.
class SandboxTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void probe_data();
    void probe();
    void probeLeavesNothingBehind();
    void describe_data();
    void describe();
    void render_data();
    void render();

private:
    // The folder handed to the probe. It starts with the single file "existing", which must still
    // be its only entry afterwards.
    QTemporaryDir m_probeFolder;
    // The probe's output: first word of each line mapped to the rest of that line.
    QHash<QByteArray, QByteArray> m_probe;
};

// Runs the probe once and parses its output for every probe row. A nonzero exit or a timeout fails
// the whole test case.
void SandboxTest::initTestCase()
{
    QVERIFY(m_probeFolder.isValid());
    QFile existing(m_probeFolder.filePath(QStringLiteral("existing")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("already here\n");
    existing.close();

    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(PEVRA_PREVIEW_PATH), {QStringLiteral("--sandbox-probe"), m_probeFolder.path()});
    QVERIFY(process.waitForFinished(answerTimeoutMs));
    QCOMPARE(process.exitCode(), 0);
    // Each line is split at its first space, so "open-read refused EACCES" maps "open-read" to
    // "refused EACCES". Lines without a space, or starting with one, are dropped. A repeated key
    // keeps its last value.
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            m_probe.insert(line.left(space), line.mid(space + 1));
    }
    // probe() skips the Landlock rows when this value is "0".
    qInfo() << "Landlock ABI" << m_probe.value("landlock");
}

// Each row gives a probe key, its expected text and whether it depends on Landlock. The rows named
// for seccomp expect EPERM and the Landlock rows expect EACCES, so the error number shows which
// layer refused.
void SandboxTest::probe_data()
{
    QTest::addColumn<QByteArray>("what");
    QTest::addColumn<QByteArray>("outcome");
    QTest::addColumn<bool>("needsLandlock");

    const QByteArray bySeccomp = "refused EPERM";
    const QByteArray byLandlock = "refused EACCES";
    for (const char* what : {"create", "open-write", "open-append", "mkdir", "socket-inet", "socket-unix",
                             "connect-abstract", "memfd", "ptrace", "kill-parent", "limit-parent", "renice-parent",
                             "message-queue", "chmod-existing", "fork", "execve"})
        QTest::addRow("%s", what) << QByteArray(what) << bySeccomp << false;
    QTest::addRow("open-read outside the system folders") << QByteArray("open-read") << byLandlock << true;
    QTest::addRow("read /etc/passwd") << QByteArray("read-outside") << byLandlock << true;
    QTest::addRow("thread") << QByteArray("thread") << QByteArray("allowed -") << false;
    QTest::addRow("seccomp filter mode") << QByteArray("seccomp") << QByteArray("2") << false;
    QTest::addRow("no new privileges") << QByteArray("nonewprivs") << QByteArray("1") << false;
}

void SandboxTest::probe()
{
    QFETCH(QByteArray, what);
    QFETCH(QByteArray, outcome);
    QFETCH(bool, needsLandlock);
    // Only Landlock rows are skipped, and only when the probe reported "0". A key absent from the
    // output fails with the key as the message.
    if (needsLandlock && m_probe.value("landlock") == "0")
        QSKIP("the kernel has no Landlock");
    QVERIFY2(m_probe.contains(what), what.constData());
    QCOMPARE(m_probe.value(what), outcome);
}

// Runs after initTestCase's probe. Hidden entries are listed too, so a dotfile left by the probe
// would fail the comparison.
void SandboxTest::probeLeavesNothingBehind()
{
    QCOMPARE(QDir(m_probeFolder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("existing")});
}

// Each expected value is an anchored regular expression over the description lines joined with
// '\n'. In the png row, 256 is 64 pixels times 4 bytes per line.
void SandboxTest::describe_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // the unasked answers, one per line

    QImage picture(64, 48, QImage::Format_ARGB32);
    picture.fill(Qt::darkCyan);
    const QByteArray noisyPng = png(noise(64, 48));
    const QString letterPage = QStringLiteral(R"(pagesize 0 612\.00 792\.00\nend)");
    // Expected text for a short text file: the given encoding followed by one page and "end".
    const auto text = [&letterPage](const char* encoding) {
        return QStringLiteral("document text 1 0 %1\n%2").arg(QLatin1String(encoding), letterPage);
    };

    QTest::addRow("png") << png(picture) << QStringLiteral("a.png") << QStringLiteral("image 64 48 256 0 0\nend");
    QTest::addRow("gif, two frames") << twoFrameGif() << QStringLiteral("a.gif")
                                     << QStringLiteral("image 4 4 16 0 100\nimage 4 4 16 64 200\nend");
    QTest::addRow("pdf") << pdf(1) << QStringLiteral("a.pdf")
                         << QStringLiteral("document pdf 1 0 -\n%1").arg(letterPage);
    QTest::addRow("utf-8") << QStringLiteral("h\u00e9llo w\u00f6rld \u263a\n").toUtf8() << QStringLiteral("a.txt")
                           << text("UTF-8");
    QTest::addRow("utf-16le with mark") << QByteArray(QStringEncoder(QStringEncoder::Utf16LE,
                                                                     QStringEncoder::Flag::WriteBom)(u"h\u00e9llo\n"))
                                        << QStringLiteral("a.txt") << text("UTF-16LE");
    // "menu" has no extension, so only the bytes can show the encoding. The single bytes 0xe9 and
    // 0xe8 are expected to come out as windows-1252.
    QTest::addRow("latin-1") << QByteArray("caf\xe9 cr\xe8me\n") << QStringLiteral("menu") << text("windows-1252");
    // A two-byte character straddles the limit: cutting it in half would make the whole look like windows-1252.
    QTest::addRow("utf-8 past the limit")
        << QByteArray("a" + QByteArray(preview::textLimit, 'x').replace("xx", "\xc3\xa9")) << QStringLiteral("long.txt")
        << QStringLiteral(R"(document text \d+ 1 UTF-8\n(pagesize.*\n)+end)");
    QTest::addRow("empty") << QByteArray() << QStringLiteral("a.txt") << QStringLiteral("empty");
    QTest::addRow("random bytes") << randomBytes(4096) << QStringLiteral("blob")
                                  << QStringLiteral("unknown application/octet-stream");
    QTest::addRow("png claiming 100000x100000")
        << pngClaimingHugeSize() << QStringLiteral("a.png") << QStringLiteral("failed png .*");
    // The first two thirds of a valid png: the header is intact but the data stops short.
    QTest::addRow("truncated png") << noisyPng.first(noisyPng.size() * 2 / 3) << QStringLiteral("a.png")
                                   << QStringLiteral("failed png .*");
    QTest::addRow("pdf header over garbage")
        << QByteArray("%PDF-1.7\n" + randomBytes(2048)) << QStringLiteral("a.pdf") << QStringLiteral("failed pdf .*");
}

// No requests are sent, so this checks only the unasked lines and the clean exit once stdin
// closes. A failure prints the first 500 characters of what was said.
void SandboxTest::describe()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const Run run = runHelper(content, name, {});
    const QString said = QString::fromLatin1(run.description.join('\n'));
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(expected)).match(said).hasMatch(),
             qPrintable(said.left(500)));
    // Its input closed, the helper is gone.
    QCOMPARE(run.exitCode, 0);
}

// The request is "render <page> <width>", and the answer for "render 0 600" is "page 0 600 776
// 2400 0". 2400 is 600 times 4 bytes, and 776 agrees with 600 × 792 / 612 ≈ 776.5 for the page
// size in describe_data.
void SandboxTest::render_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("inked");

    const QByteArray onePage = pdf(1);
    QTest::addRow("pdf page") << onePage << QByteArray("render 0 600") << QStringLiteral("page 0 600 776 2400 0")
                              << true;
    QTest::addRow("text page") << QByteArray("Some words\n\tand a tab\n") << QByteArray("render 0 600")
                               << QStringLiteral("page 0 600 776 2400 0") << true;
    // The requested width is capped at preview::maxRenderWidth; the height and bytes per line are
    // left free.
    QTest::addRow("wider than allowed") << onePage << QByteArray("render 0 100000")
                                        << QStringLiteral("page 0 %1 \\d+ \\d+ 0").arg(preview::maxRenderWidth) << true;
    // A one-page pdf has no page 1. Failed rows are not checked for ink.
    QTest::addRow("past the last page") << onePage << QByteArray("render 1 600") << QStringLiteral("failed .*")
                                        << false;
    QTest::addRow("not a document") << twoFrameGif() << QByteArray("render 0 600") << QStringLiteral("failed .*")
                                    << false;
    // "render 0" lacks the width.
    QTest::addRow("not a request") << onePage << QByteArray("render 0") << QStringLiteral("failed .*") << false;
}

void SandboxTest::render()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, request);
    QFETCH(QString, expected);
    QFETCH(bool, inked);
    // An empty name leaves the helper to tell the kind of content from its bytes alone.
    const Run run = runHelper(content, QString(), {request});
    QCOMPARE(run.answers.size(), 1);
    const QString answer = QString::fromLatin1(run.answers.constFirst());
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(expected)).match(answer).hasMatch(),
             qPrintable(answer));
    // hasInk reads the page size from this same answer line.
    if (inked)
        QVERIFY2(hasInk(run, run.answers.constFirst()), "the page is blank");
    QCOMPARE(run.exitCode, 0);
}

QTEST_MAIN(SandboxTest)
#include "tst_sandbox.moc"
