/*
 * Checks that SessionLock reports a lock of the desktop session from D-Bus signals, and that such
 * a lock signs the main window out. A second connection to the private session bus plays the
 * services. It hosts a fake logind manager while a test registers one, and it sends Lock, Unlock
 * and ActiveChanged signals plus a sentinel signal whose return shows the earlier signals were
 * handled. A message handler collects the pevra.sessionlock log lines so the quiet behaviour
 * without services can be counted. The last test signs in through a real window and expects the
 * screen saver signal to wipe the keys and the password.
 */
#include "PrivateSessionBus.h"
#include "TestHome.h"
#include "WalletFixture.h"
#include "app/MainWindow.h"
#include "app/PevraApp.h"
#include "desktop/SessionLock.h"
#include "signin/LoginView.h"
#include "signin/SignInScreen.h"
#include "wallet/WalletDataStore.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace pevra;
using namespace pevra::test;

PEVRA_TEST_PRIVATE_SESSION_BUS

namespace {

// The only session path the fake manager ever hands out; Lock and Unlock on any other path must be
// ignored.
const QString ourSession = QStringLiteral("/org/freedesktop/login1/session/_33");

// Stands in for logind on the private test bus: the manager answers which session is ours.
class FakeLogind final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    // When false, GetSessionByPID fails, as logind does for a process outside any session.
    bool knowsOurPid = true;
    // Names of the calls received, in order; a test compares the last one.
    QStringList calls;

public slots:
    QDBusObjectPath GetSessionByPID(uint pid)
    {
        calls << QStringLiteral("GetSessionByPID");
        // Only the test process's own PID is known. After sendErrorReply the caller gets the
        // error, and the path returned below is discarded.
        if (!knowsOurPid || pid != uint(QCoreApplication::applicationPid()))
            sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"), QStringLiteral("no session"));
        return QDBusObjectPath(ourSession);
    }
    QDBusObjectPath GetSession(const QString& id)
    {
        calls << QStringLiteral("GetSession ") + id;
        return QDBusObjectPath(ourSession);
    }
};

// Messages of the session-lock category, to count what a missing service makes us say.
QStringList g_sessionLockMessages;
QtMessageHandler g_previousHandler = nullptr;

void countingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // A message can come without a category, hence the null check before comparing.
    if (context.category && QByteArrayView(context.category) == "pevra.sessionlock")
        g_sessionLockMessages << message;
    // Every message still reaches the handler installed before, so output stays as usual.
    g_previousHandler(type, context, message);
}

} // namespace

class SessionLockTest : public QObject
{
    Q_OBJECT

public slots:
    // Slot for the sentinel signal: waitForDelivery clears the flag and waits for this to set it.
    void sentinel() { m_sentinel = true; }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void logindLockOfOurSessionLocks_data();
    void logindLockOfOurSessionLocks();
    void screenSaverActivationLocks_data();
    void screenSaverActivationLocks();
    void withoutServicesNothingHappens();
    void lockSignsTheWindowOut();

private:
    void send(const QString& path, const QString& interface, const QString& name, const QVariantList& args = {});
    bool waitForDelivery();

    // Starts unconnected; initTestCase replaces it with its own connection named fake-services.
    QDBusConnection m_fakeBus{QString()};
    FakeLogind m_logind;
    bool m_sentinel = false;
};

void SessionLockTest::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    // Installed for the whole run and restored in cleanupTestCase.
    g_previousHandler = qInstallMessageHandler(countingHandler);
    // The fake services have a connection of their own, as a real service would.
    m_fakeBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-services"));
    QVERIFY(m_fakeBus.isConnected());
    // Any sender is accepted, so the sentinel sent over m_fakeBus arrives here.
    QDBusConnection::sessionBus().connect(QString(), QStringLiteral("/test"), QStringLiteral("org.pevra.Test"),
                                          QStringLiteral("Sentinel"), this, SLOT(sentinel()));
}

void SessionLockTest::cleanupTestCase()
{
    m_fakeBus.unregisterService(QStringLiteral("org.freedesktop.login1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-services"));
    qInstallMessageHandler(g_previousHandler);
}

// Runs before every test function and data row, so counts and call lists start empty and the fake
// logind knows our PID again.
void SessionLockTest::init()
{
    g_sessionLockMessages.clear();
    m_logind.calls.clear();
    m_logind.knowsOurPid = true;
}

void SessionLockTest::send(const QString& path, const QString& interface, const QString& name, const QVariantList& args)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(args);
    // A failing QVERIFY here returns only from send, not from the test that called it.
    QVERIFY(m_fakeBus.send(signal));
}

// Signals from one sender arrive in order: once the sentinel is back, the earlier ones have been handled.
bool SessionLockTest::waitForDelivery()
{
    m_sentinel = false;
    send(QStringLiteral("/test"), QStringLiteral("org.pevra.Test"), QStringLiteral("Sentinel"));
    // Waits at most 5 s; false means the sentinel never came back.
    return QTest::qWaitFor([this] { return m_sentinel; }, 5000);
}

void SessionLockTest::logindLockOfOurSessionLocks_data()
{
    QTest::addColumn<bool>("knowsOurPid");
    QTest::addColumn<QString>("asked");
    // In the first row logind knows the PID, so the session comes from GetSessionByPID. In the
    // second it refuses, and the last call must be GetSession with XDG_SESSION_ID or, when that is
    // unset, "auto".
    QTest::newRow("our PID's session") << true << QStringLiteral("GetSessionByPID");
    // Started outside a session (a user service): the desktop's session, by id or "auto".
    QTest::newRow("no session for our PID")
        << false << QStringLiteral("GetSession ") + qEnvironmentVariable("XDG_SESSION_ID", QStringLiteral("auto"));
}

void SessionLockTest::logindLockOfOurSessionLocks()
{
    QFETCH(bool, knowsOurPid);
    QFETCH(QString, asked);
    m_logind.knowsOurPid = knowsOurPid;
    // logind is on the bus only during this test. The scope guard removes it on every exit, a
    // failed QVERIFY included, so withoutServicesNothingHappens finds none.
    QVERIFY(m_fakeBus.registerService(QStringLiteral("org.freedesktop.login1")));
    QVERIFY(m_fakeBus.registerObject(QStringLiteral("/org/freedesktop/login1"), &m_logind,
                                     QDBusConnection::ExportAllSlots));
    const auto unregister = qScopeGuard([this] {
        m_fakeBus.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
        m_fakeBus.unregisterService(QStringLiteral("org.freedesktop.login1"));
    });

    // The private bus stands in for the system bus too.
    SessionLock lock(QDBusConnection::sessionBus(), QDBusConnection::sessionBus());
    QSignalSpy locked(&lock, &SessionLock::locked);
    QSignalSpy resolved(&lock, &SessionLock::logindSessionResolved);
    // The lookup is asynchronous; the session path arrives through logindSessionResolved.
    QVERIFY(resolved.wait(5000));
    QCOMPARE(resolved.first().first().toString(), ourSession);
    QCOMPARE(m_logind.calls.last(), asked);

    // Neither a Lock of another session nor an Unlock of ours may emit locked. The sentinel proves
    // both were handled before the count is checked.
    send(QStringLiteral("/org/freedesktop/login1/session/_99"), QStringLiteral("org.freedesktop.login1.Session"),
         QStringLiteral("Lock")); // someone else's session
    send(ourSession, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Unlock"));
    QVERIFY(waitForDelivery());
    QCOMPARE(locked.size(), 0);
    send(ourSession, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"));
    QVERIFY(locked.wait(5000));
    QCOMPARE(locked.size(), 1);
}

void SessionLockTest::screenSaverActivationLocks_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("interface");
    QTest::addColumn<bool>("active");
    QTest::newRow("freedesktop") << QStringLiteral("/org/freedesktop/ScreenSaver")
                                 << QStringLiteral("org.freedesktop.ScreenSaver") << true;
    QTest::newRow("KDE path") << QStringLiteral("/ScreenSaver") << QStringLiteral("org.freedesktop.ScreenSaver")
                              << true;
    QTest::newRow("GNOME") << QStringLiteral("/org/gnome/ScreenSaver") << QStringLiteral("org.gnome.ScreenSaver")
                           << true;
    QTest::newRow("deactivated") << QStringLiteral("/org/freedesktop/ScreenSaver")
                                 << QStringLiteral("org.freedesktop.ScreenSaver") << false;
}

void SessionLockTest::screenSaverActivationLocks()
{
    QFETCH(QString, path);
    QFETCH(QString, interface);
    QFETCH(bool, active);
    // With an unconnected system bus, only screen saver signals on the session bus can lock.
    SessionLock lock(QDBusConnection::sessionBus(), QDBusConnection(QString()));
    QSignalSpy locked(&lock, &SessionLock::locked);
    send(path, interface, QStringLiteral("ActiveChanged"), {active});
    // A deactivation emits nothing to wait for, so the sentinel marks when the signal has been
    // handled.
    if (active) {
        QVERIFY(locked.wait(5000));
    } else {
        QVERIFY(waitForDelivery());
    }
    QCOMPARE(locked.size(), active ? 1 : 0);
}

void SessionLockTest::withoutServicesNothingHappens()
{
    {
        // No logind on the bus: one answer, nothing locks, at most one line said.
        SessionLock lock(QDBusConnection::sessionBus(), QDBusConnection::sessionBus());
        QSignalSpy locked(&lock, &SessionLock::locked);
        QSignalSpy resolved(&lock, &SessionLock::logindSessionResolved);
        QVERIFY(resolved.wait(5000));
        // With no logind the resolution still arrives once, carrying an empty path.
        QCOMPARE(resolved.first().first().toString(), QString());
        // The pause gives a second emission time to show up.
        QTest::qWait(200);
        QCOMPARE(resolved.size(), 1);
        QCOMPARE(locked.size(), 0);
        QVERIFY2(g_sessionLockMessages.size() <= 1, qPrintable(g_sessionLockMessages.join(u'\n')));
    }
    {
        // No buses at all (CI): nothing is asked, nothing is said.
        g_sessionLockMessages.clear();
        // With both buses unconnected, SessionLock asks nothing, so no resolution is ever emitted.
        SessionLock lock{QDBusConnection(QString()), QDBusConnection(QString())};
        QSignalSpy resolved(&lock, &SessionLock::logindSessionResolved);
        QTest::qWait(200);
        QCOMPARE(resolved.size(), 0);
        QCOMPARE(g_sessionLockMessages.size(), 0);
    }
}

void SessionLockTest::lockSignsTheWindowOut()
{
    TestHome home;
    const WalletRecipe recipe;
    home.writeWalletFile(walletFileContent(recipe));
    auto app = std::make_unique<PevraApp>(*qApp);
    std::unique_ptr<MainWindow> window(app->createWindow());
    // The unique_ptr owns the window, so closing it must not delete it as well.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    LoginView* view = window->loginView();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Waits for the wallet to load, shown by its address, before typing the password.
    QTRY_COMPARE(view->pevraAddress(), recipe.pevraAddress);
    QTest::keyClicks(view->signInScreen()->passwordField(), recipe.password);
    QTest::mouseClick(view->signInScreen()->signInButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(view->isSignedIn(), 5000);
    // A private key in the wallet data confirms that the sign-in went through.
    QVERIFY(app->walletStore().walletData()->priKey);

    // The screen saver turns on: signed out at once, without a question.
    send(QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
         QStringLiteral("ActiveChanged"), {true});
    // The signal went over the fake services' connection, as in the other tests. The app must sign
    // out, drop both private keys and empty the password field.
    QTRY_VERIFY(!view->isSignedIn());
    QVERIFY(!app->walletStore().walletData()->priKey);
    QVERIFY(!app->walletStore().walletData()->curvePriKey);
    QCOMPARE(view->password(), QString());
    // The window is destroyed before the app that created it.
    window.reset();
    app.reset();
}

QTEST_MAIN(SessionLockTest)
#include "tst_sessionlock.moc"
