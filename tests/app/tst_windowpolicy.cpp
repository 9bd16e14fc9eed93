/*
 * Tests the window policy functions on plain QWidget windows. adjustLoginWindow pins the first
 * top-level window at 400x600, centred, with a shared FixedSizeWindowDelegate that refuses
 * resizing and maximising; setupMainWindow releases it to a resizable size bounded by the screen.
 * fitWindowToScreen is checked as a pure calculation against a table of screens and scale factors.
 * newWindow makes the windows and keeps them in m_windows; cleanup destroys them after every test
 * and clears the LogCapture, which is installed once.
 */
#include "LogCapture.h"
#include "app/WindowPolicy.h"

#include <QApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <QtTest>

using namespace pevra;
using namespace pevra::test;

class WindowPolicyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_log = std::make_unique<LogCapture>(); }
    void cleanup();
    void withoutWindowsOnlyLogs();
    void pinsTheSignInWindow();
    void refusesResizeAndZoom_data();
    void refusesResizeAndZoom();
    void actsOnTheFirstWindow();
    void createsOneDelegate();
    void mainWindowSetupReleasesThePolicy();
    void fitsTheScreen_data();
    void fitsTheScreen();
    void windowsStayOnTheRealScreen();

private:
    QWidget* newWindow();
    std::vector<std::unique_ptr<QWidget>> m_windows;
    std::unique_ptr<LogCapture> m_log; // installed once QtTest has set up its own handler
};

QWidget* WindowPolicyTest::newWindow()
{
    m_windows.push_back(std::make_unique<QWidget>());
    QWidget* window = m_windows.back().get();
    // Starts at 700x500, so a window the policy leaves alone is easy to tell from a pinned one.
    window->resize(700, 500);
    window->show();
    // A warning rather than QVERIFY, since QVERIFY returns from the function and this one must
    // return a pointer.
    if (!QTest::qWaitForWindowExposed(window))
        qWarning("window not exposed");
    return window;
}

void WindowPolicyTest::cleanup()
{
    // Destroying the windows here makes the next test's first window its own.
    m_windows.clear();
    m_log->clear();
}

void WindowPolicyTest::withoutWindowsOnlyLogs()
{
    // With no window shown, the only effect is the log line.
    adjustLoginWindow();
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("------>>> adjust login window......")});
}

void WindowPolicyTest::pinsTheSignInWindow()
{
    QWidget* window = newWindow();
    adjustLoginWindow();
    QCOMPARE(window->size(), QSize(400, 600));
    QCOMPARE(window->minimumSize(), QSize(400, 600));
    QCOMPARE(window->maximumSize(), QSize(400, 600));
    QCOMPARE(windowDelegate(window), &FixedSizeWindowDelegate::shared());
    QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window->isVisible());
    const QRect available = window->screen()->availableGeometry();
    // The frame, title bar included, is centred on the screen's available area, not just the
    // client area.
    QCOMPARE(window->frameGeometry().center(), available.center());
}

void WindowPolicyTest::refusesResizeAndZoom_data()
{
    QTest::addColumn<QString>("attempt");
    for (const char* attempt : {"resize", "maximise", "full screen", "zoom state"})
        QTest::newRow(attempt) << QString::fromLatin1(attempt);
}

void WindowPolicyTest::refusesResizeAndZoom()
{
    QFETCH(QString, attempt);
    QWidget* window = newWindow();
    adjustLoginWindow();
    if (attempt == u"resize")
        window->resize(900, 300);
    else if (attempt == u"maximise")
        window->showMaximized();
    else if (attempt == u"full screen")
        window->showFullScreen();
    else
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    // The short pause and the QTRY checks give the window system time to apply and then undo the
    // attempt.
    QTest::qWait(50);
    QTRY_VERIFY(!(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)));
    QTRY_COMPARE(window->size(), QSize(400, 600));
}

void WindowPolicyTest::actsOnTheFirstWindow()
{
    QWidget* first = newWindow();
    QWidget* second = newWindow();
    adjustLoginWindow();
    QCOMPARE(first->size(), QSize(400, 600));
    // The second window keeps its 700x500 and gets no delegate: only the first window is adjusted.
    QCOMPARE(second->size(), QSize(700, 500));
    QVERIFY(!windowDelegate(second));
}

void WindowPolicyTest::createsOneDelegate()
{
    newWindow();
    FixedSizeWindowDelegate* fromThread = nullptr;
    // shared() is called from another thread while the main thread calls adjustLoginWindow 20
    // times; both must get the same single instance.
    std::unique_ptr<QThread> thread(QThread::create([&] { fromThread = &FixedSizeWindowDelegate::shared(); }));
    thread->start();
    for (int i = 0; i < 20; ++i)
        adjustLoginWindow();
    thread->wait();
    QCOMPARE(fromThread, &FixedSizeWindowDelegate::shared());
    QCOMPARE(FixedSizeWindowDelegate::instancesCreated(), 1);
}

void WindowPolicyTest::mainWindowSetupReleasesThePolicy()
{
    QWidget* window = newWindow();
    adjustLoginWindow();
    setupMainWindow();
    // The room is the available area less the frame margins, the largest client size that keeps
    // the frame on screen.
    const QSize room = window->screen()->availableGeometry().size().shrunkBy(window->windowHandle()->frameMargins());
    // boundedTo takes the smaller value in each dimension, so a screen shorter than mainWindowSize
    // caps only the height.
    QCOMPARE(window->size(), mainWindowSize.boundedTo(room));
    QCOMPARE(window->minimumSize(), mainWindowMinimumSize.boundedTo(room));
    QVERIFY(!windowDelegate(window));
    // Once released there is no maximum size.
    window->resize(1300, 900); // the main window may grow
    QCOMPARE(window->size(), QSize(1300, 900));
    window->resize(mainWindowMinimumSize - QSize(100, 100)); // and shrink, down to its minimum
    QCOMPARE(window->size(), mainWindowMinimumSize.boundedTo(room));

    adjustLoginWindow(); // as after sign-out
    QCOMPARE(window->size(), QSize(400, 600));
    QCOMPARE(windowDelegate(window), &FixedSizeWindowDelegate::shared());
}

void WindowPolicyTest::fitsTheScreen_data()
{
    QTest::addColumn<QRect>("available"); // device pixels, less panels
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QSize>("signIn");
    QTest::addColumn<QSize>("main");
    QTest::addColumn<QSize>("mainMinimum");

    const QSize spec(400, 600), full(1200, 800), minimum = mainWindowMinimumSize;
    // Enough room at scale 1: all three sizes stay as specified.
    QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1040) << 1.0 << spec << full << minimum;
    QTest::newRow("4K at 2") << QRect(0, 0, 3840, 2112) << 2.0 << spec << full << minimum;
    // Height 738 less the 33-pixel frame (32 + 1) caps the main window at 705; the width of 1200
    // still fits in 1366 - 2.
    QTest::newRow("1366x768 laptop") << QRect(0, 0, 1366, 738) << 1.0 << spec << QSize(1200, 705) << minimum;
    // The panel moves the area down by 27 pixels; height 741 - 33 gives 708.
    QTest::newRow("panel on top") << QRect(0, 27, 1366, 741) << 1.0 << spec << QSize(1200, 708) << minimum;
    // 1280x800 at 1.5 is 853.33x533.33 logical; less the frame that is 851x500, which also caps
    // the sign-in height of 600.
    QTest::newRow("1280x800 at 1.5") << QRect(0, 0, 1280, 800) << 1.5 << QSize(400, 500) << QSize(851, 500)
                                     << QSize(640, 400);
    // 1600x1000 at 2 is 800x500 logical; 798 and 467 after the frame.
    QTest::newRow("1600x1000 at 2") << QRect(0, 0, 1600, 1000) << 2.0 << QSize(400, 467) << QSize(798, 467)
                                    << QSize(640, 400);
    // 683x384 logical leaves 681x351, which also lowers the main window's minimum height to 351.
    QTest::newRow("1366x768 at 2") << QRect(0, 0, 1366, 768) << 2.0 << QSize(400, 351) << QSize(681, 351)
                                   << QSize(640, 351);
    // The origin at x 1920 becomes 1536 logical; 1280x1024 at 1.25 is 1024x819.2, giving 1022x786.
    QTest::newRow("second screen at 1.25") << QRect(1920, 0, 1280, 1024) << 1.25 << spec << QSize(1022, 786) << minimum;
}

void WindowPolicyTest::fitsTheScreen()
{
    QFETCH(QRect, available);
    QFETCH(qreal, scale);
    QFETCH(QSize, signIn);
    QFETCH(QSize, main);
    QFETCH(QSize, mainMinimum);
    // One pixel on the sides and bottom, and a 32-pixel title bar.
    const QMargins frame(1, 32, 1, 1);
    // The available area divided by the scale, since the fit's position and size are in logical
    // pixels.
    const QRectF logical(available.x() / scale, available.y() / scale, available.width() / scale,
                         available.height() / scale);

    const WindowFit login = fitWindowToScreen(loginWindowSize, loginWindowSize, available, scale, frame);
    const WindowFit window = fitWindowToScreen(mainWindowSize, mainWindowMinimumSize, available, scale, frame);
    QCOMPARE(login.size, signIn);
    QCOMPARE(window.size, main);
    QCOMPARE(window.minimumSize, mainMinimum);
    for (const WindowFit& fit : {login, window}) {
        // The whole frame, title bar included, lies on the screen, centred where there is room to spare.
        const QRectF frameRect(fit.position, fit.size.grownBy(frame));
        QVERIFY2(logical.contains(frameRect), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                             .arg(frameRect.x())
                                                             .arg(frameRect.y())
                                                             .arg(frameRect.width())
                                                             .arg(frameRect.height())));
        // Horizontal centring may be off by one pixel from rounding; the vertical position is not
        // checked.
        QVERIFY(qAbs(frameRect.center().x() - logical.center().x()) <= 1);
    }
}

// Whatever screen the test runs on (ctest runs it on several), both windows end up wholly on it and usable.
void WindowPolicyTest::windowsStayOnTheRealScreen()
{
    QWidget* window = newWindow();
    const QRect available = window->screen()->availableGeometry();
    const QSize room = available.size().shrunkBy(window->windowHandle()->frameMargins());
    adjustLoginWindow();
    // Checked against the real screen's area in device geometry, frame included.
    QVERIFY(available.contains(window->frameGeometry()));
    QCOMPARE(window->size(), loginWindowSize.boundedTo(room));
    setupMainWindow();
    QVERIFY(available.contains(window->frameGeometry()));
    QCOMPARE(window->size(), mainWindowSize.boundedTo(room));
    // The minimum size must not exceed the available area, or the window could not fit on this
    // screen.
    QVERIFY(window->minimumSize().width() <= available.width());
    QVERIFY(window->minimumSize().height() <= available.height());
}

QTEST_MAIN(WindowPolicyTest)
#include "tst_windowpolicy.moc"
