// Prints what looking at a file through the sandboxed helper costs against decoding the same bytes in this
// process: the time from Space to the first painted frame, and the memory the open preview adds.
//
// Usage: pevra-bench-preview [--runs N] [--files DIR]   (N default 7, after one warm-up run each; DIR keeps the
// files, for running the helper on them alone)
// Runs on the offscreen platform (set when QT_QPA_PLATFORM is not). The files are made in a temporary folder:
// a 4000 × 3000 photo-like JPEG, a 50-page PDF and 1 MiB of text, plus the JPEG sealed as an attachment.
//
// Sandbox: PreviewWindow::showFile on a window already shown at 900 × 700, to the end of its view's paintEvent
// for the first frame that shows the content: the image once the window is in its image state, or the first
// page once its pixels have arrived from the helper at the width it keeps (a first rendering at another width,
// when there is one, is reported beside it). The flush to the offscreen screen that follows is not
// counted. In-process: the same view classes on their own, shown at the size the window gave them, fed from this
// thread: the file read, then for the JPEG QImageReader + conversion to ARGB32_Premultiplied, for the PDF
// QPdfDocument loading from a QBuffer + page 1 rendered at the width the helper was asked for, for the text
// the helper's own decoder code (Decoders.cpp, linked in) laying out the whole text and drawing page 1; then the
// same first paint. Memory: VmRSS (/proc/self/status) and Pss (/proc/self/smaps_rollup) of this process once the
// first frame is painted and the events it set off have run, minus the same just before showFile, in runs of
// their own. The sealed JPEG shows the in-memory decryption's cost apart.
#include "AttachmentFixture.h"
#include "TestHome.h"
#include "attachments/AttachmentsFolder.h"
#include "attachments/KeyEnvelope.h"
#include "attachments/PreviewContent.h"
#include "decoder/Decoders.h"
#include "decoder/PreviewProtocol.h"
#include "preview/PreviewHelper.h"
#include "preview/PreviewViews.h"
#include "preview/PreviewWindow.h"
#include "wallet/SecretBytes.h"

#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <malloc.h>
#include <sodium.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using namespace pevra;
using namespace Qt::StringLiterals;

namespace {

constexpr QSize windowSize(900, 700);
constexpr int timeoutMs = 60000;
constexpr int memoryRuns = 3;

[[noreturn]] void fail(const QByteArray& what)
{
    std::fprintf(stderr, "pevra-bench-preview: %s\n", what.constData());
    std::exit(1);
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

qint64 fieldKiB(const QString& path, const char* field)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

struct Memory
{
    qint64 rssKiB = 0;
    qint64 pssKiB = 0;
};

Memory memoryNow()
{
    return {fieldKiB(u"/proc/self/status"_s, "VmRSS:"), fieldKiB(u"/proc/self/smaps_rollup"_s, "Pss:")};
}

// In the memory runs, free heap goes back to the system before the "before" reading, so that what the preview
// holds shows as growth instead of filling what an earlier run left free. Not in the timed runs: the pages given
// back would be faulted in again inside the measurement.
bool trimBeforeReading = false;

Memory memoryBefore()
{
    if (trimBeforeReading)
        ::malloc_trim(0);
    return memoryNow();
}

QByteArray mib(double kib)
{
    return QByteArray::number(kib / 1024, 'f', 1) + " MiB";
}

// Notes when each paint of the view ends, once armed: the view is painted from here, inside the frame being
// painted, so that the time noted includes its whole paintEvent.
class PaintLog final : public QObject
{
public:
    PaintLog(QWidget* viewport, const QElapsedTimer& clock)
        : m_viewport(viewport)
        , m_clock(clock)
    {
        viewport->installEventFilter(this);
    }

    void arm() { m_armed = true; }
    bool done() const { return !m_ends.isEmpty(); }
    double ms() const { return m_ends.first(); }
    // The end of the first paint that began after `ms`.
    double firstAfter(double ms) const
    {
        const auto found = std::find_if(m_ends.cbegin(), m_ends.cend(), [ms](double end) { return end > ms; });
        if (found == m_ends.cend())
            fail("no paint after the content arrived");
        return *found;
    }
    std::function<void()> onDone;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_viewport || event->type() != QEvent::Paint || !m_armed || m_inside)
            return false;
        m_inside = true;
        QCoreApplication::sendEvent(watched, event);
        m_inside = false;
        m_ends.append(double(m_clock.nsecsElapsed()) / 1e6);
        if (onDone && m_ends.size() == 1)
            onDone();
        return true;
    }

private:
    QWidget* m_viewport;
    const QElapsedTimer& m_clock;
    bool m_armed = false;
    bool m_inside = false;
    QList<double> m_ends;
};

void waitUntil(PaintLog& paint)
{
    if (paint.done())
        return;
    QEventLoop loop;
    paint.onDone = [&loop] { loop.quit(); };
    QTimer::singleShot(timeoutMs, &loop, [] { fail("no frame was painted in time"); });
    loop.exec();
    paint.onDone = nullptr;
}

// Lets what the first frame set off run (a document's next page, deferred deletes) before memory is read.
void settle(int ms = 150)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void showAndExpose(QWidget* widget)
{
    widget->show();
    if (!QTest::qWaitForWindowExposed(widget))
        fail("a window was never exposed");
    settle(50);
}

// --- The files ---

QByteArray makeJpeg()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(12345);
    // A sky-to-ground gradient with soft blobs and sensor-like noise: it does not compress to nothing.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double v = double(y) / image.height();
        for (int x = 0; x < image.width(); ++x) {
            const double u = double(x) / image.width();
            const double wave = 0.5 + 0.5 * std::sin(u * 9.0 + v * 5.0) * std::cos(v * 7.0 - u * 3.0);
            const quint32 noise = random.generate();
            const int n1 = int(noise & 31) - 16;
            const int n2 = int((noise >> 5) & 31) - 16;
            const int n3 = int((noise >> 10) & 31) - 16;
            const int r = int(60 + 150 * (1 - v) * wave + 40 * u) + n1;
            const int g = int(90 + 120 * v + 30 * wave) + n2;
            const int b = int(200 - 150 * v + 40 * wave * u) + n3;
            line[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 40; ++i) {
        const QColor color = QColor::fromHsv(int(random.bounded(360)), 120 + int(random.bounded(120)),
                                             80 + int(random.bounded(170)), 110);
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(random.bounded(4000.0), random.bounded(3000.0)), 50 + random.bounded(450.0),
                            50 + random.bounded(350.0));
    }
    painter.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    if (!writer.write(image))
        fail("cannot write the JPEG: " + writer.errorString().toUtf8());
    return buffer.data();
}

const QStringList& words()
{
    static const QStringList list = {
        u"attachment"_s, u"preview"_s, u"window"_s,  u"letter"_s,  u"sandbox"_s, u"decoder"_s, u"page"_s,
        u"the"_s,        u"of"_s,      u"and"_s,     u"a"_s,       u"to"_s,      u"in"_s,      u"is"_s,
        u"morning"_s,    u"invoice"_s, u"meeting"_s, u"report"_s,  u"quarter"_s, u"figures"_s, u"table"_s,
        u"summary"_s,    u"pixels"_s,  u"memory"_s,  u"process"_s, u"render"_s,  u"font"_s,    u"width"_s};
    return list;
}

QString sentence(QRandomGenerator& random, int minChars)
{
    QString line;
    while (line.size() < minChars) {
        if (!line.isEmpty())
            line += u' ';
        line += words()[int(random.bounded(int(words().size())))];
    }
    return line;
}

QByteArray makePdf(const QString& path)
{
    {
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(300);
        writer.setTitle(u"Bench document"_s);
        QPainter painter(&writer);
        QRandomGenerator random(777);
        const QRect page = painter.viewport();
        QFont body(u"DejaVu Serif"_s);
        body.setPointSizeF(10);
        QFont heading = body;
        heading.setPointSizeF(18);
        heading.setBold(true);
        for (int p = 0; p < 50; ++p) {
            if (p > 0)
                writer.newPage();
            painter.setFont(heading);
            painter.drawText(QRect(150, 150, page.width() - 300, 120), Qt::AlignLeft,
                             u"Chapter %1: %2"_s.arg(p + 1).arg(sentence(random, 20)));
            painter.setPen(QPen(QColor(40, 90, 160), 6));
            painter.drawLine(150, 290, page.width() - 150, 290);
            painter.setPen(Qt::black);
            painter.setFont(body);
            QString text;
            for (int para = 0; para < 6; ++para)
                text += sentence(random, 500) + u"\n\n"_s;
            painter.drawText(QRect(150, 330, page.width() - 300, 1900), Qt::TextWordWrap, text);
            // A chart: bars, a curve and a frame.
            const QRect chart(300, 2300, page.width() - 600, 900);
            painter.setPen(QPen(Qt::darkGray, 3));
            painter.drawRect(chart);
            for (int bar = 0; bar < 12; ++bar) {
                const int h = 100 + int(random.bounded(700));
                painter.fillRect(QRect(chart.left() + 40 + bar * 150, chart.bottom() - h, 100, h),
                                 QColor::fromHsv((bar * 30 + p * 7) % 360, 160, 200));
            }
            QPainterPath curve;
            curve.moveTo(chart.left(), chart.center().y());
            for (int x = 0; x <= chart.width(); x += 40)
                curve.lineTo(chart.left() + x, chart.center().y() + 300 * std::sin(x / 200.0 + p));
            painter.setPen(QPen(QColor(200, 40, 40), 5));
            painter.drawPath(curve);
            painter.setPen(Qt::black);
            painter.drawText(QRect(150, page.height() - 200, page.width() - 300, 80), Qt::AlignCenter,
                             QString::number(p + 1));
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("cannot read the PDF back");
    return file.readAll();
}

QByteArray makeText()
{
    constexpr qsizetype size = qsizetype(1) << 20;
    QRandomGenerator random(4242);
    QByteArray text;
    text.reserve(size + 200);
    while (text.size() < size) {
        text += sentence(random, 30 + int(random.bounded(60))).toUtf8();
        text += '\n';
    }
    text.truncate(size - 1);
    text += '\n';
    return text;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        fail("cannot write " + path.toUtf8());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("cannot read " + path.toUtf8());
    return file.readAll();
}

// --- The sandboxed preview ---

struct SandboxRun
{
    double paintMs = 0;
    double spawnMs = -1;       // the helper's QProcess made
    double eventLoopMs = -1;   // back in the event loop after starting it
    double firstAnswerMs = -1; // the helper's first output read
    double stateMs = -1;       // the window in its image or document state
    double pageMs = -1;        // page 1's pixels arrived at the width they stay at
    double firstPageMs = -1;   // page 1's pixels first arrived, at whatever width
    int firstPageWidth = 0;
    double firstPaintMs = -1; // the first paint with any content
    Memory before;
    Memory open;
    qint64 helperRssKiB = -1;
    QSize viewSize;
    int pageWidth = 0;
};

// Notes when the helper's process is made, and when its first answer is read.
class ProcessWatch final : public QObject
{
public:
    ProcessWatch(PreviewHelper* helper, const QElapsedTimer& clock, SandboxRun& run)
        : m_helper(helper)
        , m_clock(clock)
        , m_run(run)
    {
        helper->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_helper && event->type() == QEvent::ChildAdded && m_run.spawnMs < 0) {
            m_run.spawnMs = now();
            // The child is not a QProcess yet while its base is being made: look again from the event loop.
            QTimer::singleShot(0, this, [this] {
                m_run.eventLoopMs = now();
                if (auto* process = m_helper->findChild<QProcess*>())
                    connect(process, &QProcess::readyReadStandardOutput, this, [this] {
                        if (m_run.firstAnswerMs < 0)
                            m_run.firstAnswerMs = now();
                    });
            });
        }
        return false;
    }

private:
    double now() const { return double(m_clock.nsecsElapsed()) / 1e6; }
    PreviewHelper* m_helper;
    const QElapsedTimer& m_clock;
    SandboxRun& m_run;
};

SandboxRun sandboxRun(const QString& path, bool document, const std::shared_ptr<const SecretBytes>& key)
{
    SandboxRun run;
    auto* window = new PreviewWindow;
    window->resize(windowSize);
    showAndExpose(window);
    QAbstractScrollArea* view = document ? static_cast<QAbstractScrollArea*>(window->findChild<PreviewPageView*>())
                                         : static_cast<QAbstractScrollArea*>(window->findChild<PreviewImageView*>());
    if (!view)
        fail("the preview window has no view");
    QElapsedTimer clock;
    PaintLog paint(view->viewport(), clock);
    ProcessWatch watch(window->helper(), clock, run);
    QList<std::pair<double, int>> arrivals; // page 1: when, how wide
    QObject::connect(window, &PreviewWindow::stateChanged, &paint, [&] {
        if (window->state() == PreviewWindow::State::card)
            fail("the preview shows a card for " + path.toUtf8() + ": " + window->cardReason().toUtf8());
        if (run.stateMs < 0 &&
            window->state() == (document ? PreviewWindow::State::document : PreviewWindow::State::image)) {
            run.stateMs = double(clock.nsecsElapsed()) / 1e6;
            if (!document)
                paint.arm();
        }
    });
    QObject::connect(window->helper(), &PreviewHelper::pageReady, &paint, [&](int index, const QImage& image) {
        if (index != 0)
            return;
        arrivals.append({double(clock.nsecsElapsed()) / 1e6, image.width()});
        paint.arm();
    });

    run.before = memoryBefore();
    clock.start();
    window->showFile(path, key);
    waitUntil(paint);
    run.viewSize = view->size();
    settle();
    run.open = memoryNow();
    if (document) {
        // Page 1 as it stays: a first rendering at another width is replaced by this one.
        if (arrivals.isEmpty())
            fail("page 1 never arrived");
        run.pageWidth = arrivals.last().second;
        const auto sharp = std::find_if(arrivals.cbegin(), arrivals.cend(),
                                        [&](const auto& arrival) { return arrival.second == run.pageWidth; });
        run.firstPageMs = arrivals.first().first;
        run.firstPageWidth = arrivals.first().second;
        run.firstPaintMs = paint.firstAfter(arrivals.first().first);
        run.pageMs = sharp->first;
        run.paintMs = paint.firstAfter(sharp->first);
    } else {
        run.paintMs = paint.ms();
        run.firstPaintMs = run.paintMs;
    }
    if (const qint64 pid = window->helper()->processId())
        run.helperRssKiB = fieldKiB(u"/proc/%1/status"_s.arg(pid), "VmRSS:");
    window->close(); // deletes itself
    settle(50);
    return run;
}

// --- The same bytes decoded here ---

struct LocalRun
{
    double paintMs = 0;
    double decodedMs = 0; // content ready for the view
    Memory before;
    Memory open;
};

// Anonymous memory standing in for the shared block the helper draws into: pages are made as they are touched.
class Pixels
{
public:
    Pixels()
    {
        void* p =
            ::mmap(nullptr, size_t(preview::pixelsSize), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            fail("out of memory");
        m_data = static_cast<uchar*>(p);
    }
    ~Pixels() { ::munmap(m_data, size_t(preview::pixelsSize)); }
    Q_DISABLE_COPY_MOVE(Pixels)
    uchar* data() const { return m_data; }

private:
    uchar* m_data;
};

QImage imageFromLine(const QByteArray& line, const Pixels& pixels)
{
    const QList<QByteArray> words = line.split(' ');
    if (words.size() != 6 || words[0] != "page")
        fail("the decoder answered " + line);
    return QImage(pixels.data() + words[5].toLongLong(), words[2].toInt(), words[3].toInt(), words[4].toInt(),
                  QImage::Format_ARGB32_Premultiplied);
}

LocalRun localImageRun(const QString& path, QSize viewSize)
{
    LocalRun run;
    auto view = std::make_unique<PreviewImageView>();
    view->resize(viewSize);
    showAndExpose(view.get());
    QElapsedTimer clock;
    PaintLog paint(view->viewport(), clock);
    run.before = memoryBefore();
    clock.start();
    {
        QBuffer buffer;
        buffer.setData(readFile(path));
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAllocationLimit(preview::imageAllocationLimitMiB);
        reader.setAutoTransform(true);
        QImage image;
        if (!reader.read(&image))
            fail("QImageReader: " + reader.errorString().toUtf8());
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
        run.decodedMs = double(clock.nsecsElapsed()) / 1e6;
        paint.arm();
        view->setFrames({{image, 0}}, u"photo.jpg"_s);
    }
    waitUntil(paint);
    run.paintMs = paint.ms();
    settle();
    run.open = memoryNow();
    view->clear();
    view.reset();
    settle(50);
    return run;
}

LocalRun localPdfRun(const QString& path, QSize viewSize, int pageWidth)
{
    LocalRun run;
    PreviewHelper idle; // never started: the view's requests go nowhere
    auto view = std::make_unique<PreviewPageView>();
    view->resize(viewSize);
    showAndExpose(view.get());
    QElapsedTimer clock;
    PaintLog paint(view->viewport(), clock);
    run.before = memoryBefore();
    clock.start();
    QBuffer buffer;
    buffer.setData(readFile(path));
    buffer.open(QIODevice::ReadOnly);
    auto document = std::make_unique<QPdfDocument>();
    {
        // Loading from a device may settle at once or from the event loop, as in the helper.
        QEventLoop loop;
        const auto settled = [&] {
            return document->status() == QPdfDocument::Status::Ready ||
                   document->status() == QPdfDocument::Status::Error;
        };
        QObject::connect(document.get(), &QPdfDocument::statusChanged, &loop, [&] {
            if (settled())
                loop.quit();
        });
        document->load(&buffer);
        if (!settled())
            loop.exec();
        if (document->status() != QPdfDocument::Status::Ready)
            fail("QPdfDocument could not load the bench PDF");
    }
    QList<QSizeF> sizes;
    for (int i = 0; i < document->pageCount(); ++i)
        sizes.append(document->pagePointSize(i));
    view->setDocument(&idle, sizes);
    const QSizeF first = sizes.first();
    const QSize size(pageWidth, int(pageWidth * first.height() / first.width()));
    QPdfDocumentRenderOptions options;
    options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
    QImage page = document->render(0, size, options);
    page.convertTo(QImage::Format_ARGB32_Premultiplied);
    run.decodedMs = double(clock.nsecsElapsed()) / 1e6;
    paint.arm();
    view->pageArrived(0, page);
    waitUntil(paint);
    run.paintMs = paint.ms();
    settle();
    run.open = memoryNow();
    view->clear();
    view.reset();
    document.reset();
    settle(50);
    return run;
}

LocalRun localTextRun(const QString& path, QSize viewSize, int pageWidth)
{
    LocalRun run;
    PreviewHelper idle;
    auto view = std::make_unique<PreviewPageView>();
    view->resize(viewSize);
    showAndExpose(view.get());
    QElapsedTimer clock;
    PaintLog paint(view->viewport(), clock);
    run.before = memoryBefore();
    clock.start();
    const QByteArray content = readFile(path);
    auto pixels = std::make_unique<Pixels>();
    QList<QByteArray> said;
    auto decoder = std::make_unique<preview::Decoder>(content, u"text.txt"_s, pixels->data(), preview::pixelsSize,
                                                      [&said](const QByteArray& line) { said.append(line); });
    decoder->describe();
    QList<QSizeF> sizes;
    for (const QByteArray& line : std::as_const(said)) {
        const QList<QByteArray> words = line.split(' ');
        if (words[0] == "pagesize")
            sizes.append(QSizeF(words[2].toDouble(), words[3].toDouble()));
        else if (words[0] == "failed")
            fail("the decoder answered " + line);
    }
    view->setDocument(&idle, sizes);
    said.clear();
    decoder->answer(QByteArray("render 0 " + QByteArray::number(pageWidth)));
    const QImage page = imageFromLine(said.value(0), *pixels);
    run.decodedMs = double(clock.nsecsElapsed()) / 1e6;
    paint.arm();
    view->pageArrived(0, page);
    waitUntil(paint);
    run.paintMs = paint.ms();
    settle();
    run.open = memoryNow();
    view->clear();
    view.reset();
    decoder.reset();
    pixels.reset();
    settle(50);
    return run;
}

// --- Reporting ---

struct Subject
{
    QString name;
    QString path;
    QString what;
    bool document = false;
};

void printMemory(const char* arm, const QList<SandboxRun>* sandbox, const QList<LocalRun>* local)
{
    QList<double> rss, pss, helper;
    if (sandbox)
        for (const SandboxRun& r : *sandbox) {
            rss.append(double(r.open.rssKiB - r.before.rssKiB));
            pss.append(double(r.open.pssKiB - r.before.pssKiB));
            helper.append(double(r.helperRssKiB));
        }
    if (local)
        for (const LocalRun& r : *local) {
            rss.append(double(r.open.rssKiB - r.before.rssKiB));
            pss.append(double(r.open.pssKiB - r.before.pssKiB));
        }
    std::printf("    memory %-10s RSS +%-10s Pss +%-10s", arm, mib(median(rss)).constData(),
                mib(median(pss)).constData());
    if (sandbox)
        std::printf("   (helper process VmRSS %s)", mib(median(helper)).constData());
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Time to the first preview frame, sandboxed helper against in-process"_s);
    parser.addHelpOption();
    const QCommandLineOption runsOption(u"runs"_s, u"Measured runs per case (default 7)."_s, u"N"_s, u"7"_s);
    parser.addOption(runsOption);
    const QCommandLineOption filesOption(u"files"_s,
                                         u"Make the files in DIR and keep them (to run the helper alone)."_s, u"DIR"_s);
    parser.addOption(filesOption);
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOption).toInt());

    ensureSodium();
    PreviewHelper::setProgramPath(QStringLiteral(PEVRA_PREVIEW_PATH));
    test::TestHome home; // the attachment's key file goes into a throwaway home
    QTemporaryDir temporary;
    const QDir dir(parser.isSet(filesOption) ? parser.value(filesOption) : temporary.path());
    if (!home.isValid() || !temporary.isValid() || !QDir().mkpath(dir.path()))
        fail("no folder for the files");

    std::printf("pevra-bench-preview: making the files ...\n");
    std::fflush(stdout);
    const QByteArray jpeg = makeJpeg();
    const QString jpegPath = dir.filePath(u"photo.jpg"_s);
    writeFile(jpegPath, jpeg);
    const QString pdfPath = dir.filePath(u"document.pdf"_s);
    const QByteArray pdf = makePdf(pdfPath);
    const QString textPath = dir.filePath(u"text.txt"_s);
    const QByteArray text = makeText();
    writeFile(textPath, text);

    QByteArray secret(32, Qt::Uninitialized);
    randombytes_buf(secret.data(), size_t(secret.size()));
    const auto walletKey = std::make_shared<const SecretBytes>(SecretBytes::copyOf(secret));
    const QString sealedPath = test::sealAttachment(ensureAttachmentsFolder(), u"photo.jpg"_s, jpeg,
                                                    test::curvePublicKey(secret), envelopeNonce(), 1712345678)
                                   .path;

    std::printf("\nTime from Space (PreviewWindow::showFile on a shown %d x %d window, %s platform) to the end of\n"
                "the view's paintEvent for the first frame showing the content; in-process: the same view fed from\n"
                "this thread (file read + decode + the same first paint). Median of %d runs after one warm-up.\n"
                "Memory: this process's VmRSS and Pss (smaps_rollup) with the preview open minus before it opened\n"
                "(medians of 3 more runs, heap trimmed before). Pss counts pages shared with the helper by half, its "
                "libraries\n"
                "included, so it can fall while a helper runs. The goal: sandbox / in-process <= 1.5.\n\n",
                windowSize.width(), windowSize.height(), qPrintable(QGuiApplication::platformName()), runs);

    const QList<Subject> subjects = {
        {u"photo.jpg"_s, jpegPath, u"JPEG 4000x3000 q90, %1 MiB"_s.arg(double(jpeg.size()) / (1 << 20), 0, 'f', 1),
         false},
        {u"document.pdf"_s, pdfPath, u"PDF 50 pages, %1 MiB"_s.arg(double(pdf.size()) / (1 << 20), 0, 'f', 1), true},
        {u"text.txt"_s, textPath, u"UTF-8 text, %1 KiB"_s.arg(text.size() / 1024), true},
    };
    QList<QByteArray> ratioLines;
    for (const Subject& subject : subjects) {
        // The warm-up also says how large the window made the view and how wide the page it asked for.
        const SandboxRun warm = sandboxRun(subject.path, subject.document, nullptr);
        const QSize viewSize = warm.viewSize;
        const int pageWidth = warm.pageWidth;
        const auto localRun = [&] {
            return subject.name == u"photo.jpg"_s     ? localImageRun(subject.path, viewSize)
                   : subject.name.endsWith(u".pdf"_s) ? localPdfRun(subject.path, viewSize, pageWidth)
                                                      : localTextRun(subject.path, viewSize, pageWidth);
        };
        localRun();
        // Turn about, so that a change in the machine's load falls on both.
        QList<SandboxRun> sandbox;
        QList<LocalRun> local;
        for (int i = 0; i < runs; ++i) {
            sandbox.append(sandboxRun(subject.path, subject.document, nullptr));
            local.append(localRun());
        }
        QList<SandboxRun> sandboxMemory;
        QList<LocalRun> localMemory;
        trimBeforeReading = true;
        for (int i = 0; i < memoryRuns; ++i) {
            sandboxMemory.append(sandboxRun(subject.path, subject.document, nullptr));
            localMemory.append(localRun());
        }
        trimBeforeReading = false;
        const auto pick = [](const auto& list, auto member) {
            QList<double> values;
            for (const auto& r : list)
                values.append(r.*member);
            return median(values);
        };
        const double sandboxMs = pick(sandbox, &SandboxRun::paintMs);
        const double localMs = pick(local, &LocalRun::paintMs);
        std::printf("%s (%s), view %d x %d\n", qPrintable(subject.name), qPrintable(subject.what), viewSize.width(),
                    viewSize.height());
        std::printf("    sandbox     %8.1f ms   helper made %.1f, event loop again %.1f, first answer %.1f, "
                    "state %.1f\n",
                    sandboxMs, pick(sandbox, &SandboxRun::spawnMs), pick(sandbox, &SandboxRun::eventLoopMs),
                    pick(sandbox, &SandboxRun::firstAnswerMs), pick(sandbox, &SandboxRun::stateMs));
        if (subject.document)
            std::printf("                             page 1 first arrived %.1f (%d px wide), painted %.1f; "
                        "at %d px arrived %.1f\n",
                        pick(sandbox, &SandboxRun::firstPageMs), sandbox.last().firstPageWidth,
                        pick(sandbox, &SandboxRun::firstPaintMs), pageWidth, pick(sandbox, &SandboxRun::pageMs));
        std::printf("    in-process  %8.1f ms   decoded %.1f\n", localMs, pick(local, &LocalRun::decodedMs));
        printMemory("sandbox", &sandboxMemory, nullptr);
        printMemory("in-process", nullptr, &localMemory);
        std::fflush(stdout);
        // On a shared machine the best runs are the steadier comparison; the goal is judged on the medians.
        const auto best = [](const auto& list) {
            double least = list.first().paintMs;
            for (const auto& r : list)
                least = std::min(least, r.paintMs);
            return least;
        };
        const double ratio = sandboxMs / localMs;
        ratioLines.append(subject.name.toUtf8() + ": sandbox / in-process = " + QByteArray::number(ratio, 'f', 2) +
                          "x  (" + QByteArray::number(sandboxMs, 'f', 1) + " / " + QByteArray::number(localMs, 'f', 1) +
                          " ms; best runs " + QByteArray::number(best(sandbox), 'f', 1) + " / " +
                          QByteArray::number(best(local), 'f', 1) +
                          " ms = " + QByteArray::number(best(sandbox) / best(local), 'f', 2) + "x)" +
                          (ratio > 1.5 ? "  above the 1.5x goal" : ""));
    }

    // The same photo as an attachment: decrypted in memory into sealed memory before the helper sees it.
    QList<double> sealedPaint;
    QList<double> decryptOnly;
    for (int i = 0; i <= runs; ++i) {
        const SandboxRun run = sandboxRun(sealedPath, false, walletKey);
        QElapsedTimer clock;
        clock.start();
        const PreviewContent content =
            loadPreviewContent(sealedPath, walletKey.get(), envelopeNonce(), preview::maxContentSize);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (content.status != PreviewContent::Status::ready)
            fail("the attachment did not open: " + content.message.toUtf8());
        if (i > 0) {
            sealedPaint.append(run.paintMs);
            decryptOnly.append(ms);
        }
    }
    std::printf("\nphoto.jpg as an attachment (sealed, %s): sandbox %.1f ms to the first frame; of which the\n"
                "in-memory decryption into sealed memory (loadPreviewContent alone, on this thread) %.1f ms\n",
                mib(double(jpeg.size()) / 1024).constData(), median(sealedPaint), median(decryptOnly));

    std::printf("\n");
    for (const QByteArray& line : std::as_const(ratioLines))
        std::printf("%s\n", line.constData());
    return 0;
}
