/*
 * Runs the built pevra executable at PEVRA_PATH as a child process in environments stripped of any
 * display, and checks its exit codes and output. Informational options answer with exit code 0 and
 * an empty stderr, an unknown option exits with 2, and a start that cannot reach a working display
 * exits with 1 and a one-line refusal. Two more tests show that the offscreen platform is enough
 * for it to keep running, and that a second start hands over to a running instance through
 * SingleInstance and exits with 0. environment() builds each child's environment, pointing HOME
 * and the XDG folders into one temporary directory shared by every test in the class.
 */
#include "PrivateSessionBus.h"
#include "platform/SingleInstance.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Its own session bus: one Pevra per session, and the tests here start several.
PEVRA_TEST_PRIVATE_SESSION_BUS

// The program as a shell starts it: options answered without a display, and a plain refusal without one.
class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    // Fails at once if the temporary home could not be created, since every child's environment
    // points into it.
    void initTestCase() { QVERIFY(m_home.isValid()); }
    void answersAndRefuses_data();
    void answersAndRefuses();
    void startsOnTheOffscreenPlatform();
    void secondStartHandsOver();

private:
    QProcessEnvironment environment(const QStringList& settings) const;
    // Created with the test object, so all tests share one home; QTemporaryDir removes it when
    // destroyed.
    QTemporaryDir m_home;
};

// A session without any display; `settings` (NAME=value) are added on top.
QProcessEnvironment CommandLineTest::environment(const QStringList& settings) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed so that the child inherits no display or platform choice from the shell that runs
    // the tests.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_SOCKET"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/config"));
    for (const QString& setting : settings)
        env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    return env;
}

void CommandLineTest::answersAndRefuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // expected on stdout (a part of it)
    QTest::addColumn<QString>("err"); // expected on stderr (a part of it); empty: nothing at all

    // PEVRA_VERSION is joined to the surrounding literals by the preprocessor, giving for example
    // "pevra 1.0\n".
    const QString version = QStringLiteral("pevra " PEVRA_VERSION "\n");
    const QString refusal = QStringLiteral("needs a graphical session");
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << QStringList{} << 0
                            << QStringLiteral("Usage: pevra [options]") << QString();
    // The help text for -h must list the --version option.
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << QStringList{} << 0 << QStringLiteral("--version")
                        << QString();
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << QStringList{} << 0 << version
                               << QString();
    // A display set but never contacted: -v still answers with the version.
    QTest::newRow("-v with a display set")
        << QStringList{QStringLiteral("-v")} << QStringList{QStringLiteral("DISPLAY=:93")} << 0 << version << QString();
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate")} << QStringList{} << 2 << QString()
                                    << QStringLiteral("Unknown option 'frobnicate'");
    // The last four rows, with no display, a display that does not answer, or xcb forced through
    // the environment or through -platform, all exit with 1 and print the same refusal.
    QTest::newRow("no display") << QStringList{} << QStringList{} << 1 << QString() << refusal;
    QTest::newRow("display that does not answer")
        << QStringList{} << QStringList{QStringLiteral("DISPLAY=:93")} << 1 << QString() << refusal;
    QTest::newRow("platform plugin that cannot start")
        << QStringList{} << QStringList{QStringLiteral("QT_QPA_PLATFORM=xcb")} << 1 << QString() << refusal;
    QTest::newRow("platform given on the command line")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("xcb")} << QStringList{} << 1 << QString()
        << refusal;
}

void CommandLineTest::answersAndRefuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, settings);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QProcess pevra;
    pevra.setProcessEnvironment(environment(settings));
    pevra.start(QStringLiteral(PEVRA_PATH), arguments);
    QVERIFY(pevra.waitForFinished(30000));
    const QString stdOut = QString::fromUtf8(pevra.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(pevra.readAllStandardError());
    // NormalExit rules out the child being ended by a signal.
    QCOMPARE(pevra.exitStatus(), QProcess::NormalExit); // no abort, no core dump
    QCOMPARE(pevra.exitCode(), exitCode);
    // contains() of an empty string is always true, so rows with no stdout expectation accept any
    // output.
    QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
    if (err.isEmpty()) {
        QVERIFY2(stdErr.isEmpty(), qPrintable(stdErr));
    } else {
        QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
        // The refusal must be a single line: once trimmed, the text holds no newline.
        if (exitCode == 1)
            QCOMPARE(stdErr.trimmed().count(u'\n'), 0); // one line
    }
}

void CommandLineTest::startsOnTheOffscreenPlatform()
{
    QProcess pevra;
    pevra.setProcessEnvironment(environment({QStringLiteral("QT_QPA_PLATFORM=offscreen")}));
    pevra.start(QStringLiteral(PEVRA_PATH), QStringList{});
    QVERIFY(pevra.waitForStarted());
    // waitForFinished returning false after 1.5 seconds means the child is still running; if it
    // ended, its stderr becomes the failure message.
    QVERIFY2(!pevra.waitForFinished(1500), pevra.readAllStandardError().constData()); // still running: a window
    // On Unix, terminate() sends SIGTERM, and the child is then given 10 seconds to exit.
    pevra.terminate();
    QVERIFY(pevra.waitForFinished(10000));
}

void CommandLineTest::secondStartHandsOver()
{
    // This process plays the Pevra that runs; the program started now is the second start.
    pevra::SingleInstance running;
    // The test process takes the first role, so the child it starts next meets a running instance.
    QCOMPARE(running.claim(), pevra::SingleInstance::Role::first);
    QSignalSpy asked(&running, &pevra::SingleInstance::activationRequested);
    QProcess second;
    second.setProcessEnvironment(environment({QStringLiteral("QT_QPA_PLATFORM=offscreen")}));
    second.start(QStringLiteral(PEVRA_PATH), QStringList{});
    QVERIFY(second.waitForStarted());
    // Waited for with the event loop turning: this process has to answer it.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 15000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // Exactly one activation request reached this process from the second start.
    QCOMPARE(asked.size(), 1);
}

// Only a QCoreApplication: the test process itself needs no display, only its children do.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
