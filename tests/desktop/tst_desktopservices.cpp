#include "UrlCatcher.h"
#include "desktop/DesktopServices.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

using namespace pevra;
using namespace pevra::test;

// Stands in for a file manager on the session bus and remembers what it was asked to show.
class FakeFileManager final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // URIs from every call, in arrival order.
    QStringList shown;

public slots:
    // Exported as the bus method; the second argument is ignored.
    void ShowItems(const QStringList& uris, const QString&) { shown << uris; }
};

// Opening and revealing report whether the desktop took the file, and in plain words naming it when not.
// The offscreen platform has no desktop services of its own: without a URL handler nothing opens.
class DesktopServicesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void openReportsTheOutcome_data();
    void openReportsTheOutcome();
    void revealReportsTheOutcome_data();
    void revealReportsTheOutcome();
    void revealLabelFitsLinux();

private:
    QTemporaryDir m_dir;
    QString m_file;
};

// Creates an empty report.pdf in the temporary folder. Only its name appears in the expected
// messages.
void DesktopServicesTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_file = m_dir.filePath(QStringLiteral("report.pdf"));
    QFile file(m_file);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void DesktopServicesTest::openReportsTheOutcome_data()
{
    QTest::addColumn<bool>("handler");
    QTest::newRow("an application takes it") << true;
    QTest::newRow("no application for it") << false;
}

void DesktopServicesTest::openReportsTheOutcome()
{
    QFETCH(bool, handler);
    // The catcher exists only in the handler row and is destroyed when the row ends.
    std::unique_ptr<UrlCatcher> catcher(handler ? new UrlCatcher : nullptr);
    const DesktopResult result = openFile(m_file);
    QCOMPARE(bool(result), handler);
    if (handler) {
        QVERIFY(result.reason.isEmpty());
        QCOMPARE(catcher->urls, QList<QUrl>{QUrl::fromLocalFile(m_file)});
    } else {
        // The message names the file by its base name, inside curly quotes.
        QCOMPARE(result.reason, QStringLiteral("No application is set up to open “report.pdf”."));
    }
}

void DesktopServicesTest::revealReportsTheOutcome_data()
{
    QTest::addColumn<bool>("fileManager"); // one answers on the session bus
    QTest::addColumn<bool>("handler");     // something opens folders
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("folderOpened");
    // Columns: a file manager on the bus, a URL handler, the expected outcome, and whether the
    // folder was opened.
    QTest::newRow("file manager shows it") << true << true << true << false;
    QTest::newRow("no file manager, folder opened instead") << false << true << true << true;
    QTest::newRow("neither") << false << false << false << false;
}

void DesktopServicesTest::revealReportsTheOutcome()
{
    QFETCH(bool, fileManager);
    QFETCH(bool, handler);
    QFETCH(bool, ok);
    QFETCH(bool, folderOpened);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        QSKIP("needs a session bus (run under dbus-run-session)");
    FakeFileManager manager;
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    const QString path = QStringLiteral("/org/freedesktop/FileManager1");
    if (fileManager) {
        // Registration happens only in the file-manager row; the other rows leave the name free.
        QVERIFY(bus.registerObject(path, &manager, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(service));
    }
    // The guard runs on every exit, including a failed QVERIFY, so no registration leaks into the
    // next row.
    auto unregister = qScopeGuard([&] {
        bus.unregisterService(service);
        bus.unregisterObject(path);
    });
    std::unique_ptr<UrlCatcher> catcher(handler ? new UrlCatcher : nullptr);

    std::optional<DesktopResult> outcome;
    revealInFileManager(m_file, [&](const DesktopResult& result) { outcome = result; });
    // The callback must not run inside revealInFileManager itself.
    QVERIFY(!outcome); // never answered before the caller gets on
    // Events are processed while waiting up to 10 s for the callback.
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
    QCOMPARE(bool(*outcome), ok);
    if (!ok)
        QCOMPARE(outcome->reason, QStringLiteral("No file manager could show “report.pdf”."));
    if (fileManager)
        QCOMPARE(manager.shown, QStringList{QUrl::fromLocalFile(m_file).toString()});
    if (catcher)
        QCOMPARE(catcher->urls, folderOpened ? QList<QUrl>{QUrl::fromLocalFile(m_dir.path())} : QList<QUrl>{});
}

void DesktopServicesTest::revealLabelFitsLinux()
{
    // Checks both forms of the label, the raw one and the text form, against the same words.
    QCOMPARE(QString::fromUtf8(revealInFileManagerLabel()), QStringLiteral("Show in Folder"));
    QCOMPARE(revealInFileManagerText(), QStringLiteral("Show in Folder"));
}

QTEST_MAIN(DesktopServicesTest)
#include "tst_desktopservices.moc"
