#include "LogCapture.h"
#include "app/WindowPolicy.h"

#include <QApplication>
#include <QThread>
#include <QWidget>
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

private:
    QWidget* newWindow();
    std::vector<std::unique_ptr<QWidget>> m_windows;
    std::unique_ptr<LogCapture> m_log; // installed once QtTest has set up its own handler
};

QWidget* WindowPolicyTest::newWindow()
{
    m_windows.push_back(std::make_unique<QWidget>());
    QWidget* window = m_windows.back().get();
    window->resize(700, 500);
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        qWarning("window not exposed");
    return window;
}

void WindowPolicyTest::cleanup()
{
    m_windows.clear();
    m_log->clear();
}

void WindowPolicyTest::withoutWindowsOnlyLogs()
{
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
    QCOMPARE(second->size(), QSize(700, 500));
    QVERIFY(!windowDelegate(second));
}

void WindowPolicyTest::createsOneDelegate()
{
    newWindow();
    FixedSizeWindowDelegate* fromThread = nullptr;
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
    QCOMPARE(window->size(), QSize(1200, 800));
    QCOMPARE(window->minimumSize(), QSize(1200, 800));
    QVERIFY(!windowDelegate(window));
    window->resize(1300, 900); // the main window may grow
    QCOMPARE(window->size(), QSize(1300, 900));

    adjustLoginWindow(); // as after sign-out
    QCOMPARE(window->size(), QSize(400, 600));
    QCOMPARE(windowDelegate(window), &FixedSizeWindowDelegate::shared());
}

QTEST_MAIN(WindowPolicyTest)
#include "tst_windowpolicy.moc"
