/*
 * Exercises FileRow, the per-file actions of the list, against a real attachments folder under a
 * throwaway home. init gives each test a fresh TestHome, an empty FileRowState and a store with no
 * wallet data. row() builds a FileRow from a name joined onto the folder and hands it the
 * fixture's store, state and host widget. So an alert raised by a row can be read back from
 * m_state after the row is gone. Posts of the refresh notification on the default
 * NotificationCenter are counted in m_refreshes, and LogCapture collects log lines, so each test
 * can check side effects besides the file system.
 */
#include "AttachmentFixture.h"
#include "LogCapture.h"
#include "TestHome.h"
#include "UrlCatcher.h"
#include "browser/FileRow.h"
#include "attachments/AttachmentsFolder.h"
#include "platform/NotificationCenter.h"
#include "wallet/WalletDataStore.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

using namespace pevra;
using namespace pevra::test;

class FileRowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void choosesIconAndActions_data();
    void choosesIconAndActions();
    void doubleClickDecryptsOrOpens_data();
    void doubleClickDecryptsOrOpens();
    void deletesWithoutFollowingLinks_data();
    void deletesWithoutFollowingLinks();
    void failedDeleteOnlyLogs();
    void revealsExistingFilesOnly();

private:
    // The path is joined by hand, so a name may hold subfolders. The row gets the fixture's store,
    // state and host, which outlive it.
    FileRow row(const QString& name) { return FileRow(m_folder + u'/' + name, false, m_store, m_state, &m_host); }
    // Makes any missing parent folders, then writes content to the file. If the file cannot be
    // opened, the whole run stops.
    QString write(const QString& relative, const QByteArray& content = "x");

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<LogCapture> m_log;
    WalletDataStore m_store;
    FileRowState m_state;
    QWidget m_host;
    QString m_folder;
    // Number of refreshFileListNotification posts seen since the last init.
    int m_refreshes = 0;
};

void FileRowTest::initTestCase()
{
    m_log = std::make_unique<LogCapture>();
    // Connected once for the whole run and reset in init, because the default centre outlives
    // every test.
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this, [this](const QString& name) {
        if (name == refreshFileListNotification)
            ++m_refreshes;
    });
}

void FileRowTest::init()
{
    m_home = std::make_unique<TestHome>();
    // Read after the new TestHome is made, so each test uses the folder path for its own home.
    m_folder = attachmentsFolderURL();
    m_log->clear();
    m_refreshes = 0;
    // Clears showAlert, alertMessage and the alert pointer. Any alert a row opened was already
    // deleted in cleanup.
    m_state = {};
    // No wallet data, so the wallet counts as locked unless a test sets a key.
    m_store.setWalletData(std::nullopt);
}

void FileRowTest::cleanup()
{
    // The test deletes the alert a row left behind, before init overwrites the pointer.
    if (m_state.alert)
        delete m_state.alert;
    m_home.reset();
}

QString FileRowTest::write(const QString& relative, const QByteArray& content)
{
    const QString path = m_folder + u'/' + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write");
    file.write(content);
    return path;
}

void FileRowTest::choosesIconAndActions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    // Columns are the file name, the icon name expected for it, and the second of the three menu
    // titles.
    QTest::addColumn<QString>("second"); // the middle menu item

    // Menu titles are expected in this order: Show In Finder, then Decrypt for encrypted names or
    // Open for others, then Delete.
    QTest::newRow("encrypted") << QStringLiteral("report.pdf.1712345678_pevra") << QStringLiteral("logo")
                               << QStringLiteral("Decrypt");
    QTest::newRow("encrypted, upper case")
        << QStringLiteral("x.17_PEVRA") << QStringLiteral("logo") << QStringLiteral("Decrypt");
    QTest::newRow("pdf, upper case") << QStringLiteral("scan.PDF") << QStringLiteral("doc-richtext")
                                     << QStringLiteral("Open");
    QTest::newRow("photo") << QStringLiteral("photo.JPG") << QStringLiteral("photo") << QStringLiteral("Open");
    QTest::newRow("jpeg") << QStringLiteral("a.jpeg") << QStringLiteral("photo") << QStringLiteral("Open");
    QTest::newRow("png") << QStringLiteral("b.png") << QStringLiteral("photo") << QStringLiteral("Open");
    QTest::newRow("two extensions") << QStringLiteral("archive.tar.gz") << QStringLiteral("doc")
                                    << QStringLiteral("Open");
    QTest::newRow("no extension") << QStringLiteral("README") << QStringLiteral("doc") << QStringLiteral("Open");
    QTest::newRow("_pevra not in the extension")
        << QStringLiteral("x_pevra.txt") << QStringLiteral("doc") << QStringLiteral("Open");
}

void FileRowTest::choosesIconAndActions()
{
    QFETCH(QString, name);
    QFETCH(QString, icon);
    QFETCH(QString, second);
    FileRow r = row(name);
    // fileIconName is given the row's full path. fileName must give back just the name passed to
    // row().
    QCOMPARE(FileRow::fileIconName(r.fileURL()), icon);
    QVERIFY(!r.fileIcon().isNull());
    QCOMPARE(r.fileName(), name);
    // The test owns the returned menu and frees it through the unique_ptr. A null parent is
    // passed.
    std::unique_ptr<QMenu> menu(r.contextMenu(nullptr));
    QStringList titles;
    for (QAction* action : menu->actions()) {
        titles << action->text();
        // Every action in the menu must carry an icon.
        QVERIFY(!action->icon().isNull());
    }
    QCOMPARE(titles, QStringList({QStringLiteral("Show In Finder"), second, QStringLiteral("Delete")}));
}

void FileRowTest::doubleClickDecryptsOrOpens_data()
{
    // Columns are the file name, whether the wallet holds a key, and the alert text expected.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("unlocked");
    QTest::addColumn<QString>("alert"); // empty: the file is opened

    // With no wallet data, double-clicking an encrypted name raises an alert instead of opening
    // anything.
    QTest::newRow("encrypted, wallet locked")
        << QStringLiteral("report.pdf.1_pevra") << false << QStringLiteral("Decrypt wallet please");
    // With a key set, the upper-case name gets past the locked check but still ends in a different
    // alert. Nothing is opened.
    QTest::newRow("upper-case suffix") << QStringLiteral("x.17_PEVRA") << true
                                       << QStringLiteral("This is not a Pevra file");
    QTest::newRow("plain file") << QStringLiteral("notes.txt") << true << QString();
}

void FileRowTest::doubleClickDecryptsOrOpens()
{
    QFETCH(QString, name);
    QFETCH(bool, unlocked);
    QFETCH(QString, alert);
    if (unlocked) {
        // Only rows marked unlocked give the store wallet data with a private key set.
        WalletData wallet;
        wallet.curvePriKey = std::make_shared<const SecretBytes>(SecretBytes(32));
        m_store.setWalletData(wallet);
    }
    // The file is written for every row, so a failure cannot come from a missing file.
    const QString path = write(name);
    UrlCatcher catcher;
    row(name).activate();
    if (alert.isEmpty()) {
        // A plain file is opened by its local URL, exactly once, and raises no alert.
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(path)});
        QVERIFY(!m_state.alert);
        return;
    }
    QVERIFY(catcher.urls.isEmpty());
    // A failure sets the flag, the message and the alert widget together.
    QVERIFY(m_state.showAlert);
    QCOMPARE(m_state.alertMessage, alert);
    QVERIFY(m_state.alert);
    QCOMPARE(m_state.alert->windowTitle(), QStringLiteral("Error"));
    QCOMPARE(m_state.alert->text(), alert);
    // Clicking the alert's first button dismisses it. This clears showAlert, while alertMessage
    // stays.
    m_state.alert->buttons().first()->click();
    QVERIFY(!m_state.showAlert);
    QCOMPARE(m_state.alertMessage, alert); // kept until the next failure
}

void FileRowTest::deletesWithoutFollowingLinks_data()
{
    QTest::addColumn<QString>("kind");
    // Each kind builds a different entry in the folder. Next to it, a folder outside the
    // attachments folder holds keep.txt, which must survive every deletion.
    for (const char* kind : {"file", "key file stays", "folder with content", "link to a file", "link to a folder",
                             "folder holding a link"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void FileRowTest::deletesWithoutFollowingLinks()
{
    QFETCH(QString, kind);
    // outside lies in the test home but not in the attachments folder, so links made inside the
    // folder can point out to it.
    const QString outside = m_home->path() + QStringLiteral("/outside");
    QDir().mkpath(outside + QStringLiteral("/inner"));
    QFile(outside + QStringLiteral("/inner/keep.txt")).open(QIODevice::WriteOnly);
    QString name = QStringLiteral("entry");
    if (kind == u"file") {
        write(name);
    } else if (kind == u"key file stays") {
        name = QStringLiteral("a.pdf.9_pevra");
        write(name);
        // The .9 file sits beside a.pdf.9_pevra. Deleting the encrypted file must leave it in
        // place.
        write(QStringLiteral(".9"));
    } else if (kind == u"folder with content") {
        // A folder two levels deep, to check that deletion is recursive.
        write(name + QStringLiteral("/sub/file.txt"));
    } else if (kind == u"link to a file") {
        QVERIFY(QFile::link(outside + QStringLiteral("/inner/keep.txt"), m_folder + u'/' + name));
    } else if (kind == u"link to a folder") {
        QVERIFY(QFile::link(outside, m_folder + u'/' + name));
    } else {
        write(name + QStringLiteral("/own.txt"));
        // The link sits inside a folder that is itself deleted. Deleting must remove the link
        // without descending into outside.
        QVERIFY(QFile::link(outside, m_folder + u'/' + name + QStringLiteral("/link")));
    }

    row(name).deleteFile();
    // QFileInfo::exists follows links and is false for a dangling one, so isSymLink is checked
    // too, to make sure the link itself is gone.
    QVERIFY(!QFileInfo(m_folder + u'/' + name).exists() && !QFileInfo(m_folder + u'/' + name).isSymLink());
    QVERIFY2(QFile::exists(outside + QStringLiteral("/inner/keep.txt")), "a link's target was touched");
    if (kind == u"key file stays")
        QVERIFY(QFile::exists(m_folder + QStringLiteral("/.9")));
    // Exactly one refresh per deletion, whatever the kind of entry.
    QCOMPARE(m_refreshes, 1);
    // A successful delete logs nothing.
    QVERIFY(m_log->lines().isEmpty());
}

void FileRowTest::failedDeleteOnlyLogs()
{
    // The file was never written, so the delete fails.
    row(QStringLiteral("gone.txt")).deleteFile();
    QCOMPARE(m_refreshes, 0);
    // The failure produces exactly this single log line, with the system's error text at the end.
    // There is no refresh and no alert.
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("------>>> 删除失败：No such file or directory")});
    QVERIFY(!m_state.alert);
}

void FileRowTest::revealsExistingFilesOnly()
{
    UrlCatcher catcher;
    // Format specifiers and spaces in the name must come through the log line and the path
    // unchanged.
    const QString name = QStringLiteral("%s %n report.pdf");
    const QString path = write(name);
    row(name).revealInFinder();
    // Revealing logs the full path of the file first.
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("------>>> 需要打开的文件: ") + path});
    // No file manager answers on the test bus: the folder is opened instead.
    QTRY_COMPARE_WITH_TIMEOUT(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(m_folder)}, 10000);

    m_log->clear();
    catcher.urls.clear();
    // With the file gone, reveal logs a second line naming the missing path, and opens nothing.
    QFile::remove(path);
    row(name).revealInFinder();
    QCOMPARE(m_log->lines(),
             QStringList({QStringLiteral("------>>> 需要打开的文件: ") + path, QStringLiteral("文件不存在: ") + path}));
    // The short wait gives any late open time to show up before the test checks that none did.
    QTest::qWait(100);
    QVERIFY(catcher.urls.isEmpty());
}

QTEST_MAIN(FileRowTest)
#include "tst_filerow.moc"
