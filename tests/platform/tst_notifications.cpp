/*
 * Checks the in-process notification centre and the D-Bus NotificationBus by hooking a collector
 * to their posted signal, posting, and waiting for delivery. Bus tests run on a private session
 * bus; a second named connection and a dbus-send child process play the part of other processes.
 * The same binary is also its own child: with PEVRA_TEST_NO_BUS_CHILD set, main runs noBusChild on
 * an unreachable bus address instead of the suite, and the parent reads the verdict from its exit
 * code and stderr.
 */
#include "PrivateSessionBus.h"
#include "platform/NotificationBus.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

using namespace pevra;

namespace {

// One delivery, copied out of the signal so tests can compare it after the slot returns.
struct Received
{
    QString name;
    UserInfo userInfo;
};

// Collects what a centre or a bus delivers.
template<typename Center> QList<Received>* observe(Center& center, QObject* context)
{
    // The list lives on the heap and is deleted when context is destroyed; the collecting
    // connection also uses context as receiver, so both end together and the lambda never appends
    // to a freed list.
    auto* received = new QList<Received>;
    QObject::connect(&center, &Center::posted, context, [received](const QString& name, const UserInfo& info) {
        received->append({name, info});
    });
    QObject::connect(context, &QObject::destroyed, [received] { delete received; });
    return received;
}

} // namespace

class NotificationsTest : public QObject
{
    Q_OBJECT

private slots:
    void inProcessCenterDeliversAtOnce();
    void processHearsItsOwnPost();
    void otherConnectionsHearIt();
    void postFromAnotherProcessArrives();
    void withoutBusPostsStayInProcess();
};

// No waiting: the default centre must have delivered by the time post returns.
void NotificationsTest::inProcessCenterDeliversAtOnce()
{
    QObject context;
    QList<Received>* received = observe(NotificationCenter::defaultCenter(), &context);
    NotificationCenter::defaultCenter().post(QStringLiteral("RefreshFileList"));
    QCOMPARE(received->size(), 1);
    QCOMPARE(received->first().name, QStringLiteral("RefreshFileList"));
}

void NotificationsTest::processHearsItsOwnPost()
{
    auto& center = NotificationBus::instance();
    // Fails early with a reason when the singleton could not reach the bus, rather than timing out
    // below.
    QVERIFY2(center.isConnectedToBus(), "these tests run on a session bus of their own");
    QObject context;
    QList<Received>* received = observe(center, &context);
    // A value with a space and a %s must come back unchanged through the bus.
    center.post(QStringLiteral("FileMovedNotification"), {{QStringLiteral("path"), QStringLiteral("/tmp/a %s.pdf")}});
    // QTRY_COMPARE keeps the event loop running while it polls, since even the poster hears its
    // own post only when the bus sends it back.
    QTRY_COMPARE(received->size(), 1);
    QCOMPARE(received->first().name, QStringLiteral("FileMovedNotification"));
    QCOMPARE(received->first().userInfo, UserInfo({{QStringLiteral("path"), QStringLiteral("/tmp/a %s.pdf")}}));
}

// Each bus object listens on its own connection, as another process would: one post reaches all of them.
void NotificationsTest::otherConnectionsHearIt()
{
    // The name "second" makes a separate connection to the same private bus, not a shared one.
    QDBusConnection second = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second"));
    QVERIFY(second.isConnected());
    QObject context;
    NotificationBus other(second);
    QVERIFY(other.isConnectedToBus());
    QList<Received>* heardThere = observe(other, &context);
    QList<Received>* heardHere = observe(NotificationBus::instance(), &context);
    const UserInfo info{{QStringLiteral("path"), QStringLiteral("/tmp/b.pdf")}};
    other.post(QStringLiteral("FileMovedNotification"), info);
    // Both the posting object and the singleton on the first connection must hear the post.
    QTRY_COMPARE(heardHere->size(), 1);
    QTRY_COMPARE(heardThere->size(), 1);
    QCOMPARE(heardHere->first().userInfo, info);
    QCOMPARE(heardThere->first().userInfo, info);
}

void NotificationsTest::postFromAnotherProcessArrives()
{
    auto& center = NotificationBus::instance();
    QObject context;
    QList<Received>* received = observe(center, &context);
    const QString path = QStringLiteral("/home/me/Documents/PevraAttachments/report.pdf");
    QProcess sender;
    // A raw signal on the path and member the bus objects are expected to receive, carrying a
    // string name and a string-to-string dict; this fixes the wire format independently of
    // NotificationBus::post.
    sender.start(QStringLiteral("dbus-send"),
                 {QStringLiteral("--session"), QStringLiteral("--type=signal"),
                  QStringLiteral("/org/pevra/Notifications"), QStringLiteral("org.pevra.Notifications.Posted"),
                  QStringLiteral("string:FileMovedNotification"), QStringLiteral("dict:string:string:path,") + path});
    // A dbus-send that never finishes fails the test after 10 s instead of hanging it.
    QVERIFY(sender.waitForFinished(10000));
    QCOMPARE(sender.exitCode(), 0);
    QTRY_COMPARE(received->size(), 1);
    QCOMPARE(received->first().name, QStringLiteral("FileMovedNotification"));
    QCOMPARE(received->first().userInfo.value(QStringLiteral("path")), path);
}

// A child process of this test, started without a bus, checks the fallback and answers with its exit code.
void NotificationsTest::withoutBusPostsStayInProcess()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The address names a path that cannot exist and DISPLAY is dropped, so the child has no
    // session bus to reach.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("PEVRA_TEST_NO_BUS_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(20000));
    const QString errors = QString::fromUtf8(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(errors));
    // The child's two posts must produce exactly one warning about the missing bus.
    QCOMPARE(errors.count(QStringLiteral("No D-Bus session bus")), 1);
}

namespace {

// Exit codes: 2 if a bus was reached anyway, 3 if delivery happened during post, 4 if both posts
// did not arrive within 5 s, 0 otherwise.
int noBusChild()
{
    QElapsedTimer timer;
    // Started before instance() so the 5 s limit also covers the failed connection attempt.
    timer.start();
    auto& center = NotificationBus::instance();
    if (center.isConnectedToBus())
        return 2;
    int received = 0;
    QObject::connect(&center, &NotificationBus::posted, [&](const QString& name, const UserInfo& info) {
        if (name == u"FileMovedNotification" && info.value(QStringLiteral("path")) == u"/x")
            ++received;
    });
    center.post(QStringLiteral("FileMovedNotification"), {{QStringLiteral("path"), QStringLiteral("/x")}});
    center.post(QStringLiteral("FileMovedNotification"), {{QStringLiteral("path"), QStringLiteral("/x")}});
    if (received != 0)
        return 3; // delivery is asynchronous, as over the bus
    // qWait runs the event loop in 10 ms slices so the queued deliveries can arrive.
    while (received < 2 && timer.elapsed() < 5000)
        QTest::qWait(10);
    return received == 2 ? 0 : 4;
}

} // namespace

int main(int argc, char** argv)
{
    // Runs before the application object and before the child check, so suite and child start from
    // the same bus setup.
    pevra::test::usePrivateSessionBus(); // the child keeps the address it was given
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("PEVRA_TEST_NO_BUS_CHILD"))
        return noBusChild();
    NotificationsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_notifications.moc"
