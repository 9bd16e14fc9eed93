// The preview as the user gets it: the real helper decoding real files, hostile ones included, the helper's life
// bound to the window's, nothing written anywhere, and the copies that "Open" makes gone when the session ends.
#include "AttachmentFixture.h"
#include "MemoryScan.h"
#include "PreviewSamples.h"
#include "PrivateSessionBus.h"
#include "TestHome.h"
#include "WalletFixture.h"
#include "app/MainWindow.h"
#include "app/PevraApp.h"
#include "attachments/AttachmentsFolder.h"
#include "attachments/KeyEnvelope.h"
#include "browser/AttachmentActions.h"
#include "browser/AttachmentListModel.h"
#include "browser/MailAttachmentView.h"
#include "browser/MainView.h"
#include "preview/PreviewHelper.h"
#include "preview/PreviewViews.h"
#include "preview/PreviewWindow.h"
#include "signin/LoginView.h"
#include "signin/SignInScreen.h"
#include "wallet/KeyDerivation.h"

#include <QAction>
#include <QBuffer>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <linux/magic.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace pevra;
using namespace pevra::test;

PEVRA_TEST_PRIVATE_SESSION_BUS

Q_DECLARE_METATYPE(pevra::PreviewWindow::State)

namespace {

using State = PreviewWindow::State;

// The card reason expected in hostile() whenever the helper fails on a file.
const QString couldNotShow = QStringLiteral("This file could not be shown");

// A fixed gradient gives pixel comparisons a known expected image. qRgb keeps only the low byte of
// each channel, so for large sizes such as 2000 the values wrap instead of saturating.
QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 5, (x + y) % 256));
    return image;
}

// Little-endian UTF-16 preceded by the FF FE byte order mark, so the encoding can be told from the
// first two bytes.
QByteArray utf16WithBom(const QString& text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return QByteArray("\xff\xfe", 2) + QByteArray(encoder.encode(text));
}

// 4096 pseudo-random bytes, the same on every run because the generator is seeded with 3.
// fillRange writes 4096 / 4 = 1024 32-bit words.
QByteArray binary()
{
    QByteArray bytes(4096, Qt::Uninitialized);
    QRandomGenerator random(3);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    bytes[0] = '\0'; // no text, whatever else the noise looks like
    return bytes;
}

// Compares the file system type reported by statfs with the tmpfs magic number. Both sides are
// cast to the same unsigned 32-bit type, so the sign and width of f_type do not matter.
bool onTmpfs(const QString& path)
{
    struct statfs info
    {
    };
    return ::statfs(QFile::encodeName(path).constData(), &info) == 0 && quint32(info.f_type) == quint32(TMPFS_MAGIC);
}

// The permission bits of the entry itself, including setuid, setgid and sticky (mask 07777), or -1
// when lstat fails. A file readable only by its owner gives 0400.
int modeOf(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A live process has a folder under /proc, so a missing /proc/<pid> means the process has ended.
bool processGone(qint64 pid)
{
    return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

// Empty when the process is gone or its status cannot be read.
QByteArray processStatus(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    return status.open(QIODevice::ReadOnly) ? status.readAll() : QByteArray();
}

// Every entry below `root` with its kind, size, mode and modification time: folders too, whose time moves when
// anything is made or removed in them, even for a moment.
QStringList treeOf(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // Each entry becomes its path relative to root, its octal mode, its size and its modification
    // time to the nanosecond. An entry removed between listing and lstat is written as gone, so
    // the comparison still fails.
    const auto describe = [&root](const QString& path) {
        struct stat info
        {
        };
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return QString(path + QStringLiteral(" gone"));
        return QStringLiteral("%1 %2 %3 %4.%5")
            .arg(path.mid(root.size()))
            .arg(info.st_mode, 0, 8)
            .arg(info.st_size)
            .arg(info.st_mtim.tv_sec)
            .arg(info.st_mtim.tv_nsec);
    };
    // Root is listed itself so that a change directly inside it, which moves its time, shows up.
    entries << describe(root);
    while (it.hasNext())
        entries << describe(it.next());
    // Sorted, so the iterator's order does not affect the comparison.
    entries.sort();
    return entries;
}

// One line from a child, or what it said instead.
QByteArray lineFrom(QProcess& child, int timeoutMs = 30000)
{
    // Waits until a whole line is buffered. A timeout returns the word timeout, which equals no
    // expected line, so comparisons fail with a readable message. The newline and surrounding
    // spaces are trimmed.
    while (!child.canReadLine())
        if (!child.waitForReadyRead(timeoutMs))
            return "timeout";
    return child.readLine().trimmed();
}

// The longest the GUI thread went without running a 20 ms timer, while it lives.
class GapMeter
{
public:
    // Each timeout records the time since the previous one. The clock starts after the timer, so
    // the first interval is measured from construction.
    GapMeter()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_timer.start(20);
        m_clock.start();
    }
    // Also counts the wait since the last timeout, so a stall still in progress is seen.
    qint64 longest() const { return std::max(m_longest, m_clock.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

} // namespace

class PreviewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void kinds_data();
    void kinds();
    void hostile_data();
    void hostile();
    void nothingIsWrittenWhileShowing();
    void helperLivesWithThePreview_data();
    void helperLivesWithThePreview();
    void openedCopyGoesWithTheSession_data();
    void openedCopyGoesWithTheSession();
    void previewedTextLeavesMemoryOnSignOut();

private:
    QString put(const QString& name, const QByteArray& content, bool sealed);
    PreviewWindow* openPreview(const QString& path);
    void signIn(MainWindow* window, const WalletRecipe& recipe);

    // Set only when /dev/shm is tmpfs; openedCopyGoesWithTheSession skips without it.
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<TestHome> m_home;
    QString m_folder;
    QByteArray m_walletPublic;
    // The secret whose public half is m_walletPublic; each PreviewWindow gets it to open sealed
    // attachments.
    std::shared_ptr<const SecretBytes> m_key;
    // Incremented before each sealed put, so every sealed attachment gets a distinct number.
    quint64 m_nextId = 1712345678;
};

void PreviewTest::initTestCase()
{
    ensureSodium();
    qRegisterMetaType<State>();
    // A private folder in memory, as a desktop session has one.
    if (onTmpfs(QStringLiteral("/dev/shm"))) {
        m_runtime = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/pevra-preview-test-XXXXXX"));
        QVERIFY(m_runtime->isValid());
        // Set before any window or helper exists, so everything the tests start sees this runtime
        // folder.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
    }
    PreviewHelper::setProgramPath(QStringLiteral(PEVRA_PREVIEW_PATH));
    // A random secret per run: its public half seals attachments and a copy of it opens them.
    QByteArray secret(32, Qt::Uninitialized);
    randombytes_buf(secret.data(), size_t(secret.size()));
    m_walletPublic = curvePublicKey(secret);
    m_key = std::make_shared<const SecretBytes>(SecretBytes::copyOf(secret));
}

void PreviewTest::cleanupTestCase()
{
    qunsetenv("XDG_RUNTIME_DIR");
}

void PreviewTest::init()
{
    // A fresh home and attachments folder for every test, so files from one test never reach the
    // next.
    m_home = std::make_unique<TestHome>();
    m_folder = ensureAttachmentsFolder();
}

void PreviewTest::cleanup()
{
    // Preview windows are made without a parent here and are deleted at this point, so none
    // outlives its test. The program path is reset because hostile() may point it at a script.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<PreviewWindow*>(widget))
            delete widget;
    PreviewHelper::setProgramPath(QStringLiteral(PEVRA_PREVIEW_PATH));
    m_home.reset();
}

QString PreviewTest::put(const QString& name, const QByteArray& content, bool sealed)
{
    // Sealed content goes through sealAttachment with the wallet's public key and a fresh number.
    // Plain content is written as is, and a failed write ends the whole run because no test could
    // use the file.
    if (sealed)
        return sealAttachment(m_folder, name, content, m_walletPublic, envelopeNonce(), ++m_nextId).path;
    const QString path = m_folder + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

PreviewWindow* PreviewTest::openPreview(const QString& path)
{
    auto* window = new PreviewWindow;
    window->resize(800, 600);
    window->showFile(path, m_key);
    window->show();
    return window;
}

void PreviewTest::signIn(MainWindow* window, const WalletRecipe& recipe)
{
    LoginView* login = window->loginView();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The address on the login view matching the recipe shows that the wallet file has loaded
    // before the password is typed.
    QTRY_COMPARE(login->pevraAddress(), recipe.pevraAddress);
    QTest::keyClicks(login->signInScreen()->passwordField(), recipe.password);
    QTest::mouseClick(login->signInScreen()->signInButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window->isSignedIn(), 10000);
}

void PreviewTest::kinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("sealed");
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<int>("frames");       // of an image; more than one is an animation
    QTest::addColumn<int>("pages");        // of a document
    QTest::addColumn<QString>("encoding"); // of a text, as the helper read it

    const QByteArray picture = png(pattern(64, 48));
    const QString text = QStringLiteral("Grüße aus Köln — 東京 ✓\nzweite Zeile\n");
    // Each kind appears plain and sealed, so the same result must come from a file and from its
    // decrypted attachment.
    QTest::newRow("PNG") << QStringLiteral("picture.png") << picture << false << State::image << QString()
                         << QSize(64, 48) << 1 << 0 << QString();
    QTest::newRow("PNG, sealed") << QStringLiteral("picture.png") << picture << true << State::image << QString()
                                 << QSize(64, 48) << 1 << 0 << QString();
    QTest::newRow("animated GIF") << QStringLiteral("moving.gif") << twoFrameGif() << false << State::image << QString()
                                  << QSize(4, 4) << 2 << 0 << QString();
    QTest::newRow("animated GIF, sealed") << QStringLiteral("moving.gif") << twoFrameGif() << true << State::image
                                          << QString() << QSize(4, 4) << 2 << 0 << QString();
    QTest::newRow("PDF, 3 pages") << QStringLiteral("report.pdf") << pdf(3) << false << State::document << QString()
                                  << QSize() << 0 << 3 << QString();
    QTest::newRow("PDF, 3 pages, sealed") << QStringLiteral("report.pdf") << pdf(3) << true << State::document
                                          << QString() << QSize() << 0 << 3 << QString();
    QTest::newRow("UTF-8 text") << QStringLiteral("notes.txt") << text.toUtf8() << false << State::document << QString()
                                << QSize() << 0 << 1 << QStringLiteral("UTF-8");
    QTest::newRow("UTF-8 text, sealed") << QStringLiteral("notes.txt") << text.toUtf8() << true << State::document
                                        << QString() << QSize() << 0 << 1 << QStringLiteral("UTF-8");
    QTest::newRow("UTF-16 text with BOM")
        << QStringLiteral("notes.txt") << utf16WithBom(text) << false << State::document << QString() << QSize() << 0
        << 1 << QStringLiteral("UTF-16LE");
    // Latin-1 bytes that are not valid UTF-8; the helper is expected to report them as
    // windows-1252.
    QTest::newRow("Latin-1 text") << QStringLiteral("notes.txt")
                                  << QStringLiteral("Café crème, façade naïve\n").toLatin1() << false << State::document
                                  << QString() << QSize() << 0 << 1 << QStringLiteral("windows-1252");
    // An empty file, sealed or not, ends on the card with its own reason, not the failure text.
    QTest::newRow("empty file") << QStringLiteral("empty.txt") << QByteArray() << false << State::card
                                << QStringLiteral("This file is empty.") << QSize() << 0 << 0 << QString();
    QTest::newRow("empty attachment") << QStringLiteral("empty.txt") << QByteArray() << true << State::card
                                      << QStringLiteral("This file is empty.") << QSize() << 0 << 0 << QString();
    // Nothing the helper shows: the card says what the file is, with no reason given.
    QTest::newRow("unknown binary") << QStringLiteral("blob.bin") << binary() << false << State::card << QString()
                                    << QSize() << 0 << 0 << QString();
    QTest::newRow("unknown binary, sealed")
        << QStringLiteral("blob.bin") << binary() << true << State::card << QString() << QSize() << 0 << 0 << QString();
}

void PreviewTest::kinds()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, sealed);
    QFETCH(State, state);
    QFETCH(QString, reason);
    QFETCH(QSize, imageSize);
    QFETCH(int, frames);
    QFETCH(int, pages);
    QFETCH(QString, encoding);

    const QString path = put(name, content, sealed);
    auto* window = new PreviewWindow;
    window->resize(800, 600);
    QString readAs;
    // The encoding name arrives only as documentReady's last argument, so readAs stays empty for
    // images and cards.
    connect(
        window->helper(), &PreviewHelper::documentReady, this,
        [&readAs](PreviewHelper::DocumentKind, const QList<QSizeF>&, bool, const QString& heard) { readAs = heard; });
    window->showFile(path, m_key);
    window->show();
    QTRY_VERIFY_WITH_TIMEOUT(window->state() != State::loading, 10000);
    QCOMPARE(window->state(), state);
    QCOMPARE(window->cardReason(), reason);

    if (state == State::image) {
        auto* view = window->findChild<PreviewImageView*>(QStringLiteral("previewImage"));
        QVERIFY(view);
        QCOMPARE(view->imageSize(), imageSize);
        QCOMPARE(view->frameCount(), frames);
        QCOMPARE(view->accessibleDescription().contains(QStringLiteral("animated")), frames > 1);
        // Only a still image is compared pixel by pixel. The viewport grab is cropped to a centred
        // rectangle of the image's size: a viewport W wide and an image 64 wide put the origin at
        // x = (W − 64) / 2.
        if (frames == 1) {
            // Shown at its own size in the middle of the view: exactly the pixels that were sealed.
            const QImage expected = QImage::fromData(content).convertToFormat(QImage::Format_RGB32);
            const QImage shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QPoint origin((shown.width() - expected.width()) / 2, (shown.height() - expected.height()) / 2);
            QCOMPARE(shown.copy(QRect(origin, expected.size())), expected);
        }
    }
    if (state == State::document) {
        QCOMPARE(window->pageCount(), pages);
        QCOMPARE(window->currentPage(), 0);
        auto* pageLine = window->findChild<QLabel*>(QStringLiteral("previewPageLine"));
        QVERIFY(pageLine);
        QCOMPARE(pageLine->text(), QStringLiteral("Page 1 of %1").arg(pages));
        QVERIFY(pageLine->isVisible());
        if (!encoding.isEmpty())
            QCOMPARE(readAs, encoding);
    }
    // No notice shows for any of these kinds; only an over-long text raises it in hostile().
    QVERIFY(!window->findChild<QLabel*>(QStringLiteral("previewNotice"))->isVisible());
}

void PreviewTest::hostile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("size");     // grown to this with a hole, when larger than the content
    QTest::addColumn<QString>("trouble"); // what happens to the helper meanwhile
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("notice");
    QTest::addColumn<QString>("failure"); // what the helper's end is logged as, where the test caused it

    const QByteArray picture = png(pattern(64, 48));
    // A PNG whose header claims 100000×100000 pixels must end on the card with the failure text.
    QTest::newRow("PNG claiming 100000×100000 pixels")
        << QStringLiteral("bomb.png") << pngClaimingHugeSize() << qint64(0) << QString() << State::card << couldNotShow
        << false << QString();
    QTest::newRow("truncated PNG") << QStringLiteral("cut.png") << png(noise(300, 300)).first(20000) << qint64(0)
                                   << QString() << State::card << couldNotShow << false << QString();
    QTest::newRow("garbage after a PDF header")
        << QStringLiteral("broken.pdf") << QByteArray("%PDF-1.7\n" + binary().toBase64()) << qint64(0) << QString()
        << State::card << couldNotShow << false << QString();
    // One line of 200 MiB: the first MiB is shown, and the window says so.
    QTest::newRow("200 MiB in one line") << QStringLiteral("line.txt") << QByteArray(4 << 20, 'a')
                                         << (qint64(200) << 20) << QString() << State::document << QString() << true
                                         << QString();
    // The trouble column drives hostile(): kill at start, kill at render or hang. The failure
    // column holds the text failed() must carry.
    QTest::newRow("helper killed while starting")
        << QStringLiteral("large.png") << png(pattern(2000, 2000)) << qint64(0) << QStringLiteral("kill at start")
        << State::card << couldNotShow << false << QStringLiteral("the helper died");
    QTest::newRow("helper killed while rendering a page")
        << QStringLiteral("report.pdf") << pdf(3) << qint64(0) << QStringLiteral("kill at render") << State::card
        << couldNotShow << false << QStringLiteral("the helper died");
    QTest::newRow("helper that hangs") << QStringLiteral("picture.png") << picture << qint64(0)
                                       << QStringLiteral("hang") << State::card << couldNotShow << false
                                       << QStringLiteral("the helper stopped answering");
}

void PreviewTest::hostile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);
    QFETCH(QString, trouble);
    QFETCH(State, state);
    QFETCH(QString, reason);
    QFETCH(bool, notice);
    QFETCH(QString, failure);

    const QString path = put(name, content, false);
    // QFile::resize extends the file with a hole, so the 200 MiB are never written.
    if (size > content.size())
        QVERIFY(QFile::resize(path, size));
    QTemporaryDir scripts;
    // A script in the helper's place that only sleeps. It never answers, so the window must give
    // up on its own.
    if (trouble == u"hang") {
        // Starts and never says a word.
        const QString script = scripts.filePath(QStringLiteral("pevra-preview"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexec sleep 60\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        PreviewHelper::setProgramPath(script);
    }

    auto* window = new PreviewWindow;
    window->resize(800, 600);
    QStringList failures;
    connect(window->helper(), &PreviewHelper::failed, this, [&failures](const QString& why) { failures << why; });
    qint64 pid = 0;
    QTimer watcher; // every pass of the event loop: the helper is caught as it starts
    connect(&watcher, &QTimer::timeout, this, [&] {
        // The first pass that sees a nonzero processId records it once. For kill at start, the
        // helper is killed in that same pass.
        if (pid == 0 && (pid = window->helper()->processId()) != 0 && trouble == u"kill at start")
            ::kill(pid_t(pid), SIGKILL);
    });
    watcher.start(0);
    connect(window, &PreviewWindow::stateChanged, this, [&] {
        // The first page was asked for just before the document was shown: the helper is at work on it.
        if (trouble == u"kill at render" && window->state() == State::document && pid > 0)
            ::kill(pid_t(std::exchange(pid, -1)), SIGKILL);
    });

    // The gap meter runs from before showFile until the end of the checks, covering the helper's
    // whole trouble.
    GapMeter gaps;
    QElapsedTimer clock;
    clock.start();
    window->showFile(path, m_key);
    window->show();
    QTRY_COMPARE_WITH_TIMEOUT(window->state(), state, 8000);
    // It stays so a moment later: no late answer, no page that fails.
    QTest::qWait(300);
    QCOMPARE(window->state(), state);
    QCOMPARE(window->cardReason(), reason);
    QCOMPARE(window->findChild<QLabel*>(QStringLiteral("previewNotice"))->isVisible(), notice);
    // Exactly one failed() for a card and none for the long line, so a failure is never reported
    // twice.
    QCOMPARE(failures.size(), state == State::card ? 1 : 0);
    if (!failure.isEmpty())
        QCOMPARE(failures.first(), failure);
    // The 300 ms deliberate wait is subtracted from the time logged.
    qInfo().noquote() << "ended after" << clock.elapsed() - 300 << "ms; the GUI thread waited at most" << gaps.longest()
                      << "ms";
    // Whatever the helper does, no single stall of the GUI thread may reach one second.
    QVERIFY2(gaps.longest() < 1000,
             qPrintable(QStringLiteral("the GUI thread stood still for %1 ms").arg(gaps.longest())));
    if (state == State::card) {
        // A failed helper is gone, not left running.
        const qint64 seen = window->helper()->processId();
        // After a failure, the helper reports no process id.
        QCOMPARE(seen, qint64(0));
        if (pid > 0)
            QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 1000);
    }
}

void PreviewTest::nothingIsWrittenWhileShowing()
{
    const QString text = put(QStringLiteral("notes.txt"), "a few words that stay in memory\n", true);
    const QString picture = put(QStringLiteral("picture.png"), png(pattern(64, 48)), true);
    QTest::qWait(20); // a time stamp of the folder's last change would show a change within the same tick
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The trees are taken after the files are put, so only what showing them does is compared.
    const QStringList homeBefore = treeOf(m_home->path());
    const QStringList runtimeBefore = runtime.isEmpty() ? QStringList() : treeOf(runtime);

    for (const QString& path : {text, picture}) {
        QPointer<PreviewWindow> window = openPreview(path);
        QTRY_VERIFY_WITH_TIMEOUT(window->state() == State::document || window->state() == State::image, 10000);
        QTest::qWait(300); // the first page too
        // The pid is read before closing, because the window and its helper are gone afterwards.
        const qint64 pid = window->helper()->processId();
        window->close();
        // The QPointer turns null once the window is deleted; the test expects closing to delete
        // it.
        QTRY_VERIFY(!window);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 1000);
    }
    // A file made even briefly would change its folder's time, and so that folder's line.
    QCOMPARE(treeOf(m_home->path()), homeBefore);
    if (!runtime.isEmpty())
        QCOMPARE(treeOf(runtime), runtimeBefore);
}

void PreviewTest::helperLivesWithThePreview_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("Escape in the preview") << QStringLiteral("Escape");
    QTest::newRow("Space in the preview") << QStringLiteral("Space");
    QTest::newRow("sign-out") << QStringLiteral("sign-out");
}

void PreviewTest::helperLivesWithThePreview()
{
    QFETCH(QString, end);
    const WalletRecipe recipe;
    m_home->writeWalletFile(walletFileContent(recipe));
    // The private key the wallet derives from the recipe's seed; its public half seals the
    // attachment so the signed-in session can open it.
    const SecretBytes curve = deriveCurvePrivateKey(SecretBytes::copyOf(recipe.seed));
    const QString path = sealAttachment(m_folder, QStringLiteral("notes.txt"), "some words\n",
                                        curvePublicKey(curve.view().toByteArray()), envelopeNonce(), 1712345678)
                             .path;

    // Owned here so both are torn down inside the test. WA_DeleteOnClose is switched off so the
    // unique_ptr stays the only owner.
    auto app = std::make_unique<PevraApp>(*qApp);
    std::unique_ptr<MainWindow> window(app->createWindow());
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    signIn(window.get(), recipe);
    // signIn's QVERIFY returns only from signIn, so its failure is checked here.
    if (QTest::currentTestFailed())
        return;
    MailAttachmentView* list = window->mainView()->attachmentList();
    QTRY_COMPARE(list->filePaths(), QStringList{path});
    list->listView()->selectionModel()->setCurrentIndex(list->model()->indexOfFilePath(path),
                                                        QItemSelectionModel::ClearAndSelect);
    list->actions()->previewAction()->trigger();
    QPointer<PreviewWindow> preview = window->preview();
    QVERIFY(preview);
    QTRY_COMPARE_WITH_TIMEOUT(preview->state(), State::document, 10000);
    const qint64 pid = preview->helper()->processId();
    QVERIFY(pid > 0);
    // The helper's /proc status must show seccomp filter mode (2) and no_new_privs set.
    const QByteArray status = processStatus(pid);
    QVERIFY2(status.contains("\nSeccomp:\t2\n"), status.constData());
    QVERIFY2(status.contains("\nNoNewPrivs:\t1\n"), status.constData());

    if (end == u"sign-out") {
        window->signOut();
        // After sign-out the preview must be gone at once, with no pass of the event loop. The key
        // presses are instead awaited with QTRY.
        QVERIFY(!preview);
        QVERIFY(!window->preview());
    } else {
        QVERIFY(QTest::qWaitForWindowActive(preview));
        QTest::keyClick(preview, end == u"Escape" ? Qt::Key_Escape : Qt::Key_Space);
        QTRY_VERIFY(!preview);
        QVERIFY(!window->preview());
    }
    // In every case the helper process itself ends within a second.
    QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 1000);
    window.reset();
    app.reset();
}

void PreviewTest::openedCopyGoesWithTheSession_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("sign-out") << QStringLiteral("sign-out");
    QTest::newRow("session lock") << QStringLiteral("lock");
    QTest::newRow("quit") << QStringLiteral("quit");
    QTest::newRow("killed, then the next start") << QStringLiteral("kill");
}

void PreviewTest::openedCopyGoesWithTheSession()
{
    QFETCH(QString, end);
    if (!m_runtime)
        QSKIP("/dev/shm is not tmpfs here");
    // Opened copies are expected under <runtime>/pevra.
    const QString copies = m_runtime->path() + QStringLiteral("/pevra");
    WalletRecipe recipe;
    m_home->writeWalletFile(walletFileContent(recipe));
    const SecretBytes curve = deriveCurvePrivateKey(SecretBytes::copyOf(recipe.seed));
    // A random number makes the content unique to this run.
    QByteArray plain =
        "the report, opened without keeping " + QByteArray::number(QRandomGenerator::global()->generate64());
    plain += QByteArray(70000, 'x'); // more than one write's worth
    const QString path = sealAttachment(m_folder, QStringLiteral("report.txt"), plain,
                                        curvePublicKey(curve.view().toByteArray()), envelopeNonce(), 1712345678)
                             .path;

    // The child runs the whole application in its own process, so quitting or killing it ends the
    // application as it would end the user's. Its error output goes to the test's.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // On any early return from the test, a child still running is killed and reaped.
    const auto stop = qScopeGuard([&child] {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(10000);
        }
    });
    child.start(QStringLiteral(PEVRA_PREVIEW_CHILD), {QStringLiteral("open"), path});
    QVERIFY(child.waitForStarted());
    // The child reads the password as its first line of input.
    child.write(recipe.password.toUtf8() + '\n');
    const QByteArray said = lineFrom(child);
    QVERIFY2(said.startsWith("copy "), said.constData());
    const QUrl url = QUrl::fromEncoded(said.mid(5));
    QVERIFY(url.isLocalFile());
    const QString copy = url.toLocalFile();
    // The copy lies under the session's runtime folder, keeps the attachment's name and is
    // readable only by its owner.
    QVERIFY2(copy.startsWith(copies + u'/'), qPrintable(copy));
    QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("report.txt"));
    QCOMPARE(modeOf(copy), 0400);
    QFile file(copy);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), plain);
    file.close();

    if (end == u"sign-out") {
        child.write("sign-out\n");
        QCOMPARE(lineFrom(child), QByteArray("signed-out"));
    } else if (end == u"lock") {
        // The screen saver comes on, said by another connection as the desktop would.
        QDBusConnection desktop = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop"));
        const auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("desktop")); });
        QDBusMessage signal =
            QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                       QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"));
        // ActiveChanged with true is the screen saver coming on; the child must answer with a
        // sign-out.
        signal.setArguments({true});
        QVERIFY(desktop.send(signal));
        QCOMPARE(lineFrom(child), QByteArray("signed-out"));
    } else if (end == u"quit") {
        child.write("quit\n");
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    } else {
        // SIGKILL leaves the copy behind. Constructing and destroying a PevraApp in this process
        // must then remove it.
        QCOMPARE(::kill(pid_t(child.processId()), SIGKILL), 0);
        QVERIFY(child.waitForFinished(10000));
        QVERIFY2(QFile::exists(copy), "a killed run left nothing to sweep");
        auto app = std::make_unique<PevraApp>(*qApp);
        app.reset();
    }
    // Nothing at all may remain in the copies folder, hidden and system entries included.
    QVERIFY2(!QFileInfo::exists(copy), qPrintable(copy));
    QCOMPARE(QDir(copies).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());

    // After a sign-out or a lock the child still runs; it is asked to quit and must exit with 0.
    if (child.state() != QProcess::NotRunning) {
        child.write("quit\n");
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitCode(), 0);
    }
}

void PreviewTest::previewedTextLeavesMemoryOnSignOut()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer maps terabytes of shadow memory; the scan runs in the normal build");
#endif
    WalletRecipe recipe;
    m_home->writeWalletFile(walletFileContent(recipe));
    const SecretBytes curve = deriveCurvePrivateKey(SecretBytes::copyOf(recipe.seed));
    // A random hex suffix makes the text unique, so it cannot be found by chance elsewhere in
    // memory.
    QByteArray random(16, Qt::Uninitialized);
    randombytes_buf(random.data(), size_t(random.size()));
    const QString text =
        QStringLiteral("The previewed words, never to be kept: ") + QString::fromLatin1(random.toHex());
    const QString path = sealAttachment(m_folder, QStringLiteral("letter.txt"), text.toUtf8() + '\n',
                                        curvePublicKey(curve.view().toByteArray()), envelopeNonce(), 1712345678)
                             .path;
    // Both the UTF-8 and the UTF-16 form of the text are searched for.
    const QList<Needle> needles = {{QStringLiteral("text (UTF-8)"), text.toUtf8()},
                                   {QStringLiteral("text (UTF-16)"), utf16(text)}};

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto stop = qScopeGuard([&child] {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(10000);
        }
    });
    child.start(QStringLiteral(PEVRA_PREVIEW_CHILD), {QStringLiteral("preview"), path});
    QVERIFY(child.waitForStarted());
    child.write(recipe.password.toUtf8() + '\n');
    QCOMPARE(lineFrom(child), QByteArray("shown"));

    qint64 scanned = 0;
    // The scan does see what the child holds: the address on its screen.
    const QStringList address =
        findNeedles(child.processId(), {{QStringLiteral("address"), utf16(recipe.pevraAddress)}}, true, &scanned);
    QVERIFY2(!address.isEmpty(), "the scan misses the address shown on the screen");
    // Only logged: the text may well be in memory while it is shown.
    const QStringList whileShown = findNeedles(child.processId(), needles, true, &scanned);
    qInfo().noquote() << "while shown:"
                      << (whileShown.isEmpty() ? QStringLiteral("not in memory")
                                               : whileShown.join(QStringLiteral("; ")));

    child.write("sign-out\n");
    QCOMPARE(lineFrom(child), QByteArray("signed-out"));
    const QStringList found = findNeedles(child.processId(), needles, true, &scanned);
    // The scanned count must exceed 1 MiB, so an empty result cannot come from reading nothing.
    QVERIFY2(scanned > 1024 * 1024, "nothing was read");
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));

    child.write("quit\n");
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitCode(), 0);
}

// QTEST_MAIN provides the full QApplication that the windows need.
QTEST_MAIN(PreviewTest)
#include "tst_preview.moc"
