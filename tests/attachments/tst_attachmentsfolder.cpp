/*
 * Checks how the attachments folder is resolved, created and listed inside a throwaway TestHome.
 * ensureAttachmentsFolder creates Documents/PevraAttachments, or the same folder under the XDG
 * documents directory, and logs the creation once. listAttachmentFiles only reads: when it cannot
 * open the folder it returns nothing and prints an error line on stdout. The log capture lives for
 * the whole run and is cleared before each test; stdout is captured only around the calls whose
 * output is checked.
 */
#include "LogCapture.h"
#include "StdoutCapture.h"
#include "TestHome.h"
#include "attachments/AttachmentsFolder.h"
#include "platform/Error.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace pevra;
using namespace pevra::test;

namespace {

// QVERIFY inside a void helper returns from the helper only, so a failed open is reported but the
// calling test goes on.
void touch(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Reduces full paths to file names and sorts them, so listings compare whatever order they come
// in.
QStringList names(const QStringList& paths)
{
    QStringList result;
    for (const QString& path : paths)
        result << path.section(u'/', -1);
    result.sort();
    return result;
}

} // namespace

class AttachmentsFolderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_log = std::make_unique<LogCapture>(); }
    void init() { m_log->clear(); }

    void missingFolderListsNothingAndStaysMissing();
    void firstResolutionCreatesAndLogsOnce();
    void followsXdgUserDirs();
    void listsVisibleEntriesOnly();
    void regularFileInPlaceOfFolder();

private:
    std::unique_ptr<LogCapture> m_log; // installed once QtTest has set up its own handler
};

void AttachmentsFolderTest::missingFolderListsNothingAndStaysMissing()
{
    TestHome home;
    StdoutCapture out;
    QVERIFY(listAttachmentFiles().isEmpty());
    // Listing a folder that does not exist prints the system's error text after a fixed prefix,
    // and creates nothing.
    QCOMPARE(out.lines(), QStringList{QStringLiteral("无法加载目录下的文件：No such file or directory")});
    QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/Documents/PevraAttachments")));
    QVERIFY(m_log->lines().isEmpty());
}

void AttachmentsFolderTest::firstResolutionCreatesAndLogsOnce()
{
    TestHome home;
    const QString expected = home.path() + QStringLiteral("/Documents/PevraAttachments");
    QCOMPARE(ensureAttachmentsFolder(), expected);
    QVERIFY(QFileInfo(expected).isDir());
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("------>>> 目录创建成功：") + expected});
    // A second resolution returns the same path and logs nothing more.
    QCOMPARE(ensureAttachmentsFolder(), expected);
    QCOMPARE(m_log->lines().size(), 1);
}

void AttachmentsFolderTest::followsXdgUserDirs()
{
    TestHome home;
    QDir().mkpath(home.path() + QStringLiteral("/.config"));
    QFile dirs(home.path() + QStringLiteral("/.config/user-dirs.dirs"));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    // $HOME in user-dirs.dirs is expanded to the test home, so the folder goes under Dokumente
    // instead of Documents.
    dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    dirs.close();
    QDir().mkpath(home.path() + QStringLiteral("/Dokumente"));
    QCOMPARE(ensureAttachmentsFolder(), home.path() + QStringLiteral("/Dokumente/PevraAttachments"));
}

void AttachmentsFolderTest::listsVisibleEntriesOnly()
{
    TestHome home;
    const QString folder = ensureAttachmentsFolder();
    touch(folder + QStringLiteral("/report.pdf"));
    touch(folder + QStringLiteral("/.12345"));
    touch(folder + QStringLiteral("/报告 %s.pdf.7_pevra"));
    QDir().mkpath(folder + QStringLiteral("/sub/inner"));
    QVERIFY(QFile::link(QStringLiteral("/nonexistent"), folder + QStringLiteral("/dangling")));
    StdoutCapture out;
    const QStringList listed = listAttachmentFiles();
    // The hidden .12345 is left out, while the dangling link and the subfolder are listed; the %s
    // in a name is kept as plain text.
    QCOMPARE(names(listed), QStringList({QStringLiteral("dangling"), QStringLiteral("report.pdf"),
                                         QStringLiteral("sub"), QStringLiteral("报告 %s.pdf.7_pevra")}));
    for (const QString& path : listed)
        QVERIFY(path.startsWith(folder + u'/'));
    QVERIFY(out.lines().isEmpty());
}

void AttachmentsFolderTest::regularFileInPlaceOfFolder()
{
    TestHome home;
    QDir().mkpath(home.path() + QStringLiteral("/Documents"));
    const QString path = home.path() + QStringLiteral("/Documents/PevraAttachments");
    touch(path);
    // A regular file in the folder's place is returned as the folder, neither replaced nor logged;
    // listing it then fails with "Not a directory".
    QCOMPARE(ensureAttachmentsFolder(), path);
    QVERIFY(QFileInfo(path).isFile());
    QVERIFY(m_log->lines().isEmpty());
    StdoutCapture out;
    QVERIFY(listAttachmentFiles().isEmpty());
    QCOMPARE(out.lines(), QStringList{QStringLiteral("无法加载目录下的文件：Not a directory")});
}

QTEST_GUILESS_MAIN(AttachmentsFolderTest)
#include "tst_attachmentsfolder.moc"
