#include "platform/TerminationSignals.h"

#include <QSignalSpy>
#include <QtTest>

#include <csignal>

using namespace pevra;

// The process ends on SIGTERM and SIGINT through the event loop, and survives an over-large write.
class TerminationSignalsTest : public QObject
{
    Q_OBJECT

private slots:
    void requestsArriveOnTheMainThread_data();
    void requestsArriveOnTheMainThread();
    void fileSizeLimitIsAnErrorNotADeath();
};

void TerminationSignalsTest::requestsArriveOnTheMainThread_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TerminationSignalsTest::requestsArriveOnTheMainThread()
{
    QFETCH(int, number);
    TerminationSignals signals_;
    QSignalSpy requested(&signals_, &TerminationSignals::terminationRequested);
    QCOMPARE(::raise(number), 0); // would end the test process if the handler were missing
    QVERIFY(requested.wait(5000));
    QCOMPARE(requested.at(0).at(0).toInt(), number);
}

void TerminationSignalsTest::fileSizeLimitIsAnErrorNotADeath()
{
    TerminationSignals signals_;
    struct sigaction current
    {
    };
    QCOMPARE(::sigaction(SIGXFSZ, nullptr, &current), 0);
    QVERIFY(current.sa_handler == SIG_IGN);
}

QTEST_GUILESS_MAIN(TerminationSignalsTest)
#include "tst_terminationsignals.moc"
