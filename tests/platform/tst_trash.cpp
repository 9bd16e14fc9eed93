/*
 * Tests moving files, folders and symbolic links into the per-user trash under the test home's
 * data folder, restoring them from there, and deleting permanently. Each test makes a fresh
 * TestHome and creates entries with the small helpers below. It then calls moveToTrash,
 * restoreFromTrash or deletePermanently. Finally it checks the returned TrashResult against what
 * lstat, the trash's files and info folders, and the Path line of the .trashinfo show. Entries are
 * examined with lstat throughout, so a link is never taken for what it points to.
 */
#include "TestHome.h"
#include "platform/Trash.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>

using namespace pevra;
using namespace pevra::test;

namespace {

// Failures are recorded through QVERIFY and QCOMPARE, which return from this helper only; the
// calling test goes on but is marked failed.
void write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// An unreadable file yields marker bytes rather than an empty array, so a comparison with expected
// content fails visibly instead of matching an empty expectation.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// lstat examines the entry itself, so a dangling link still counts as a link and a link to a file
// is not taken for the file.
bool isLink(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// True when anything exists at the path, a dangling link included, which QFileInfo::exists would
// report as absent because it follows links.
bool stands(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// The .trashinfo of what went to `pathInTrash`, as the freedesktop.org trash has it.
QByteArray trashInfoPath(const QString& pathInTrash)
{
    // pathInTrash is <trash>/files/<name>, so two path() steps climb to <trash>. For example,
    // /h/.local/share/Trash/files/a.pdf gives /h/.local/share/Trash and the info file
    // /h/.local/share/Trash/info/a.pdf.trashinfo.
    const QString trash = QFileInfo(QFileInfo(pathInTrash).path()).path();
    const QString info =
        trash + QStringLiteral("/info/") + QFileInfo(pathInTrash).fileName() + QStringLiteral(".trashinfo");
    const QByteArray content = read(info);
    // The Path value is percent-encoded; decoding it and taking UTF-8 allows a byte-for-byte
    // comparison with the original path. A missing info file or one without a Path line yields an
    // empty array, which never equals a real path.
    for (const QByteArray& line : content.split('\n'))
        if (line.startsWith("Path="))
            return QUrl::fromPercentEncoding(line.mid(5)).toUtf8();
    return {};
}

} // namespace

class TrashTest : public QObject
{
    Q_OBJECT

private slots:
    void trashesIntoTheHomeTrash_data();
    void trashesIntoTheHomeTrash();
    void linkIsTrashedAsALink_data();
    void linkIsTrashedAsALink();
    void sameNameTwiceKeepsBoth();
    void missingEntryFails();
    void restoreNeverReplaces();
    void linkOnAnotherFileSystemHasNoTrash();
    void permanentDeleteRemovesLinksAsLinks();
};

// The names stress the info file: a literal percent sign, a line break that would split the Path
// line unless encoded, and non-ASCII characters next to text that already looks escaped.
void TrashTest::trashesIntoTheHomeTrash_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("file") << false << QStringLiteral("report %s.pdf");
    QTest::newRow("line break in the name") << false << QStringLiteral("a\nDeletionDate=b.pdf");
    QTest::newRow("folder") << true << QStringLiteral("报告 %20");
}

void TrashTest::trashesIntoTheHomeTrash()
{
    QFETCH(bool, folder);
    QFETCH(QString, name);
    TestHome home; // no XDG_DATA_HOME folder yet: the trash is made where it belongs, not in the working directory
    const QString attachments = home.path() + QStringLiteral("/Documents/PevraAttachments");
    QVERIFY(QDir().mkpath(attachments));
    const QString path = attachments + u'/' + name;
    if (folder) {
        QVERIFY(QDir().mkpath(path));
        write(path + QStringLiteral("/inner.txt"), "inner");
    } else {
        write(path, "content");
    }
    // Listed before the move so that the last check can show nothing was created in the current
    // working directory.
    const QStringList workingDirectory = QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    const TrashResult result = moveToTrash(path);
    QCOMPARE(result.outcome, TrashResult::trashed);
    QVERIFY(result.reason.isEmpty());
    // Whatever name the entry got in the trash, it sits directly in <dataHome>/Trash/files.
    QCOMPARE(QFileInfo(result.pathInTrash).path(), home.dataHome() + QStringLiteral("/Trash/files"));
    QVERIFY(!stands(path));
    QCOMPARE(read(folder ? result.pathInTrash + QStringLiteral("/inner.txt") : result.pathInTrash),
             QByteArray(folder ? "inner" : "content"));
    QCOMPARE(trashInfoPath(result.pathInTrash), path.toUtf8());
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), workingDirectory);

    // And back, through the info file, which goes with it.
    QString error;
    // restoreFromTrash returns the path it restored to. Afterwards both trash subfolders must be
    // empty, hidden entries included, so the .trashinfo left along with the entry.
    QCOMPARE(restoreFromTrash(result.pathInTrash, &error), path);
    QVERIFY(error.isEmpty());
    QCOMPARE(read(folder ? path + QStringLiteral("/inner.txt") : path), QByteArray(folder ? "inner" : "content"));
    const QString trash = home.dataHome() + QStringLiteral("/Trash");
    QVERIFY(QDir(trash + QStringLiteral("/files")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QVERIFY(QDir(trash + QStringLiteral("/info")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// A new entry at the original path blocks the restore: an empty path comes back with an error set,
// the new file is untouched, and the trashed copy and its info file stay as they were.
void TrashTest::restoreNeverReplaces()
{
    TestHome home;
    const QString attachments = home.path() + QStringLiteral("/Documents/PevraAttachments");
    QVERIFY(QDir().mkpath(attachments));
    const QString path = attachments + QStringLiteral("/notes.txt");
    write(path, "old");
    const TrashResult result = moveToTrash(path);
    QCOMPARE(result.outcome, TrashResult::trashed);
    write(path, "new"); // the name was taken again since
    QString error;
    QVERIFY(restoreFromTrash(result.pathInTrash, &error).isEmpty());
    QVERIFY(!error.isEmpty());
    QCOMPARE(read(path), QByteArray("new"));
    QCOMPARE(read(result.pathInTrash), QByteArray("old"));
    QCOMPARE(trashInfoPath(result.pathInTrash), path.toUtf8()); // still restorable by a file manager
}

void TrashTest::linkIsTrashedAsALink_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("to a file outside") << QStringLiteral("file");
    QTest::newRow("to a folder outside") << QStringLiteral("folder");
    QTest::newRow("dangling") << QStringLiteral("dangling");
}

void TrashTest::linkIsTrashedAsALink()
{
    QFETCH(QString, kind);
    TestHome home;
    // The target lies in a separate temporary folder, so anything the move did to it would show
    // outside the attachments folder.
    QTemporaryDir outside;
    const QString attachments = home.path() + QStringLiteral("/Documents/PevraAttachments");
    QVERIFY(QDir().mkpath(attachments));
    QString target = outside.path() + QStringLiteral("/target");
    if (kind == QStringLiteral("file"))
        write(target, "keep me");
    if (kind == QStringLiteral("folder")) {
        QVERIFY(QDir().mkpath(target));
        write(target + QStringLiteral("/inner.txt"), "keep me");
    }
    const QString link = attachments + QStringLiteral("/link.pdf");
    QVERIFY(QFile::link(target, link));

    const TrashResult result = moveToTrash(link);
    QCOMPARE(result.outcome, TrashResult::trashed);
    QVERIFY(!stands(link));
    // Still a link with the same target in the trash, so the move did not follow it.
    QVERIFY(isLink(result.pathInTrash));
    QCOMPARE(QFile::symLinkTarget(result.pathInTrash), target);
    QCOMPARE(QFileInfo(result.pathInTrash).path(), home.dataHome() + QStringLiteral("/Trash/files"));
    QCOMPARE(trashInfoPath(result.pathInTrash), link.toUtf8());
    if (kind == QStringLiteral("file"))
        QCOMPARE(read(target), QByteArray("keep me"));
    if (kind == QStringLiteral("folder"))
        QCOMPARE(read(target + QStringLiteral("/inner.txt")), QByteArray("keep me"));
    // The outside folder holds only its own target afterwards, or nothing for a dangling link:
    // nothing was moved into it or out of it.
    QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             kind == QStringLiteral("dangling") ? QStringList() : QStringList{QStringLiteral("target")});
}

// Each round trashes a file and then a dangling link, both named same.pdf. Four entries with one
// name reach the trash, and their four distinct trash paths show that none replaced another.
void TrashTest::sameNameTwiceKeepsBoth()
{
    TestHome home;
    QTemporaryDir dir;
    QStringList trashed;
    for (const char* content : {"first", "second"}) {
        const QString link = dir.path() + QStringLiteral("/same.pdf");
        write(dir.path() + QStringLiteral("/same.pdf"), content);
        const TrashResult result = moveToTrash(dir.path() + QStringLiteral("/same.pdf"));
        QCOMPARE(result.outcome, TrashResult::trashed);
        trashed << result.pathInTrash;
        // and a link by the same name, trashed by our own hand
        QVERIFY(QFile::link(QStringLiteral("/nonexistent"), link));
        const TrashResult linkResult = moveToTrash(link);
        QCOMPARE(linkResult.outcome, TrashResult::trashed);
        trashed << linkResult.pathInTrash;
    }
    QCOMPARE(QSet<QString>(trashed.begin(), trashed.end()).size(), 4);
    // Entries alternate in trashed as file, link, file, link.
    QCOMPARE(read(trashed[0]), QByteArray("first"));
    QCOMPARE(read(trashed[2]), QByteArray("second"));
    QVERIFY(isLink(trashed[1]) && isLink(trashed[3]));
}

void TrashTest::missingEntryFails()
{
    TestHome home;
    const TrashResult result = moveToTrash(home.path() + QStringLiteral("/nothing.pdf"));
    QCOMPARE(result.outcome, TrashResult::failed);
    // The reason carries the system's text for a missing entry.
    QCOMPARE(result.reason, QStringLiteral("No such file or directory"));
}

// /dev/shm serves as a second file system only when its device number differs from the home's;
// otherwise the test is skipped.
void TrashTest::linkOnAnotherFileSystemHasNoTrash()
{
    TestHome home;
    QTemporaryDir other(QStringLiteral("/dev/shm/pevra-trash-XXXXXX"));
    struct stat homeInfo
    {
    }, otherInfo{};
    if (!other.isValid() || ::stat(QFile::encodeName(home.path()).constData(), &homeInfo) != 0 ||
        ::stat(QFile::encodeName(other.path()).constData(), &otherInfo) != 0 || homeInfo.st_dev == otherInfo.st_dev)
        QSKIP("no second file system at /dev/shm");
    const QString link = other.path() + QStringLiteral("/link");
    // The link on the other file system gets noTrash and stays in place. deletePermanently then
    // removes only the link, and the home folder it points at remains.
    QVERIFY(QFile::link(home.path(), link));
    const TrashResult result = moveToTrash(link);
    QCOMPARE(result.outcome, TrashResult::noTrash);
    QVERIFY(isLink(link));
    QVERIFY(deletePermanently(link));
    QVERIFY(!stands(link));
    QVERIFY(QFileInfo(home.path()).isDir());
}

// deletePermanently removes a link without following it, and removes a folder without descending
// into a link inside it, so kept.txt survives both. Deleting the already removed link returns
// false with the system's missing-entry text.
void TrashTest::permanentDeleteRemovesLinksAsLinks()
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    write(outside.path() + QStringLiteral("/kept.txt"), "keep me");
    const QString link = dir.path() + QStringLiteral("/link");
    QVERIFY(QFile::link(outside.path(), link));
    const QString folder = dir.path() + QStringLiteral("/folder");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::link(outside.path(), folder + QStringLiteral("/inner-link")));

    QVERIFY(deletePermanently(link));
    QVERIFY(!stands(link));
    QVERIFY(deletePermanently(folder));
    QVERIFY(!stands(folder));
    QCOMPARE(read(outside.path() + QStringLiteral("/kept.txt")), QByteArray("keep me"));

    QString error;
    QVERIFY(!deletePermanently(link, &error));
    QCOMPARE(error, QStringLiteral("No such file or directory"));
}

QTEST_GUILESS_MAIN(TrashTest)
#include "tst_trash.moc"
