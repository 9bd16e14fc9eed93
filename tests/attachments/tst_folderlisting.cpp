/*
 * Tests listFolderEntries, which lists a folder's visible entries with size, time and folder and
 * link flags, reports failures as system error text, obeys a cancel flag, reads recorded origins
 * and removes unheld scratch files. It also tests the scratch-name check and maker, and
 * diffFolderEntries between two FolderIndex values. The helpers write files, set times with
 * utimensat and test existence with lstat. All three work on the link itself rather than its
 * target. Holder takes an exclusive flock on an open file description of its own, standing for a
 * writer that still has a scratch file open.
 */
#include "attachments/FolderListing.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pevra;

// Lets entry vectors be QTest data columns for the diff rows.
Q_DECLARE_METATYPE(std::vector<pevra::FolderEntry>)

namespace {

// Shaped as ".pevra-", sixteen lowercase hex digits and ".partial", which is the shape
// scratchFileNames expects to be accepted.
const QString scratchName = QStringLiteral(".pevra-0123456789abcdef.partial");

// A failed check here returns from this helper only. QTest still records the failure for the test
// that called it.
void write(const QString& path, const QByteArray& content = {})
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// Splits milliseconds into seconds and nanoseconds, for example 1700000000123 into 1700000000 s
// and 123000000 ns, and sets both the access and the modification time. AT_SYMLINK_NOFOLLOW
// changes a link's own times, which the dangling link needs.
void setModified(const QString& path, qint64 msecs)
{
    const timespec times[2] = {{msecs / 1000, (msecs % 1000) * 1000000}, {msecs / 1000, (msecs % 1000) * 1000000}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// lstat does not follow links, so a link counts as standing even when its target is gone.
bool stands(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Sorts by QString's operator<, which compares UTF-16 code units, so the entries line up index by
// index with the expected list. "报告" comes after "sub" because its code units exceed ASCII.
std::vector<FolderEntry> byName(std::vector<FolderEntry> entries)
{
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

// Sorted, so two listings compare equal whatever order they came in.
QStringList names(const std::vector<FolderEntry>& entries)
{
    QStringList result;
    for (const FolderEntry& entry : entries)
        result << entry.name;
    result.sort();
    return result;
}

FolderEntry file(const QString& name, qint64 size = 0, qint64 modified = 1000)
{
    return {name, size, modified, false, false};
}

// A scratch file held by someone else: its own open file description, as the writer has.
class Holder
{
public:
    // A flock lock belongs to the open file description, so this lock stands apart from any
    // descriptor the code under test opens. LOCK_NB makes the lock fail at once instead of
    // waiting, and a failure ends the test run.
    explicit Holder(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
            qFatal("cannot hold the scratch file");
    }
    // Closing the descriptor releases the lock.
    ~Holder() { ::close(m_fd); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

private:
    int m_fd;
};

} // namespace

class FolderListingTest : public QObject
{
    Q_OBJECT

private slots:
    void listsVisibleEntriesWithDetails();
    void missingOrNonFolderFails_data();
    void missingOrNonFolderFails();
    void cancelledListingGivesNothing();
    void originsOfPlainFiles_data();
    void originsOfPlainFiles();
    void scratchFileNames_data();
    void scratchFileNames();
    void sweepsOnlyUnheldScratchFiles_data();
    void sweepsOnlyUnheldScratchFiles();
    void diff_data();
    void diff();
    void diffOfLargeListingsFindsTheFewChanges();
};

void FolderListingTest::listsVisibleEntriesWithDetails()
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    write(folder + QStringLiteral("/report.pdf"), QByteArray(1234, 'x'));
    setModified(folder + QStringLiteral("/report.pdf"), 1700000000123);
    // A hidden file such as this one must not appear in the listing.
    write(folder + QStringLiteral("/.12345"), "key");
    write(folder + QStringLiteral("/报告 %s.pdf.7_pevra"), "abc");
    setModified(folder + QStringLiteral("/报告 %s.pdf.7_pevra"), 1600000000000);
    QVERIFY(QDir(folder).mkdir(QStringLiteral("sub")));
    setModified(folder + QStringLiteral("/sub"), 1500000000000);
    // A dangling link is listed as a link. Its size is that of the link itself, the length of the
    // target path (19 bytes).
    const QByteArray target = "/nonexistent/target";
    QVERIFY(QFile::link(QString::fromLatin1(target), folder + QStringLiteral("/dangling")));
    setModified(folder + QStringLiteral("/dangling"), 1400000000000);

    // Filled in beforehand, so the test can show that a successful listing clears the error to a
    // null string.
    QString error = QStringLiteral("stale");
    const std::vector<FolderEntry> entries = byName(listFolderEntries(folder, &error));
    QVERIFY(error.isNull());
    const std::vector<FolderEntry> expected = {
        {QStringLiteral("dangling"), target.size(), 1400000000000, false, true},
        {QStringLiteral("report.pdf"), 1234, 1700000000123, false, false},
        {QStringLiteral("sub"), -1, 1500000000000, true, false}, // a folder's size depends on the file system
        {QStringLiteral("报告 %s.pdf.7_pevra"), 3, 1600000000000, false, false},
    };
    QCOMPARE(names(entries), names(expected));
    for (size_t i = 0; i < expected.size(); ++i) {
        // A negative expected size means "don't check", which is used for the folder.
        if (expected[i].size >= 0)
            QCOMPARE(entries[i].size, expected[i].size);
        QCOMPARE(entries[i].modified, expected[i].modified);
        QCOMPARE(entries[i].isFolder, expected[i].isFolder);
        QCOMPARE(entries[i].isLink, expected[i].isLink);
    }
}

void FolderListingTest::missingOrNonFolderFails_data()
{
    QTest::addColumn<bool>("regularFile");
    QTest::addColumn<QString>("reason");
    // The expected reasons are the system's messages for a missing path and for a path that is not
    // a directory.
    QTest::newRow("missing") << false << QStringLiteral("No such file or directory");
    QTest::newRow("regular file") << true << QStringLiteral("Not a directory");
}

void FolderListingTest::missingOrNonFolderFails()
{
    QFETCH(bool, regularFile);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/PevraAttachments");
    if (regularFile)
        write(path, "not a folder");
    QString error;
    QVERIFY(listFolderEntries(path, &error).empty());
    QCOMPARE(error, reason);
}

void FolderListingTest::cancelledListingGivesNothing()
{
    QTemporaryDir dir;
    write(dir.path() + QStringLiteral("/report.pdf"));
    // Cancelled before the listing starts, the listing must give no entries and the message for
    // ECANCELED.
    const std::atomic<bool> cancelled = true;
    QString error;
    QVERIFY(listFolderEntries(dir.path(), &error, &cancelled).empty());
    QCOMPARE(error, QString::fromLocal8Bit(std::strerror(ECANCELED)));
}

void FolderListingTest::originsOfPlainFiles_data()
{
    QTest::addColumn<QString>("base"); // where the folder is made
    QTest::newRow("a file system with records") << QDir::tempPath();
    // tmpfs keeps no user attributes on many kernels; where it does, there is nothing more to see there.
    QTest::newRow("a file system without") << QStringLiteral("/dev/shm");
}

void FolderListingTest::originsOfPlainFiles()
{
    QFETCH(QString, base);
    QTemporaryDir dir(base + QStringLiteral("/origins-XXXXXX"));
    if (!dir.isValid())
        QSKIP("no such folder here");
    const QString folder = dir.path();
    // Creates the file anew (O_EXCL) and records the origin on its descriptor. An empty origin
    // records nothing and counts as success. The result tells whether the file system kept the
    // record.
    const auto make = [&](const QString& name, const QString& origin) {
        const int fd = ::open(QFile::encodeName(folder + u'/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            qFatal("cannot make %s", qPrintable(name));
        const bool recorded = origin.isEmpty() || recordOrigin(fd, origin);
        ::close(fd);
        return recorded;
    };
    // A sealed file with origin 100. The expected results below give an origin only to its base
    // name and its numbered copies, never to the sealed file itself.
    write(folder + QStringLiteral("/notes.txt.100_pevra"), "sealed");
    const bool keeps = make(QStringLiteral("notes.txt"), QStringLiteral("100"));
    // On a tmpfs that does keep the attributes, this row would repeat the first one, so it is
    // skipped.
    if (base == QStringLiteral("/dev/shm") && keeps)
        QSKIP("this tmpfs keeps user attributes");
    make(QStringLiteral("notes(1).txt"), QStringLiteral("100"));
    make(QStringLiteral("notes(x).txt"), QStringLiteral("100")); // not a numbered copy's name
    make(QStringLiteral("other.txt"), QStringLiteral("100"));    // no attachment would write it
    make(QStringLiteral("notes(2).txt"), QString());             // the name, but no record

    QHash<QString, std::pair<QString, bool>> seen;
    for (const FolderEntry& entry : listFolderEntries(folder))
        seen.insert(entry.name, {entry.origin, entry.originUnknown});
    const std::pair<QString, bool> none{QString(), false};
    // Where records can be kept, the listing reads them. Where they can't, the candidate names get
    // no origin and are marked originUnknown instead.
    const std::pair<QString, bool> recorded =
        keeps ? std::pair{QStringLiteral("100"), false} : std::pair{QString(), true};
    QCOMPARE(seen.value(QStringLiteral("notes.txt")), recorded);
    QCOMPARE(seen.value(QStringLiteral("notes(1).txt")), recorded);
    // A candidate with no record is plain where records work, but unknown where they cannot be
    // told apart from lost ones.
    const std::pair<QString, bool> unrecorded = keeps ? none : std::pair{QString(), true};
    QCOMPARE(seen.value(QStringLiteral("notes(2).txt")), unrecorded);
    QCOMPARE(seen.value(QStringLiteral("notes(x).txt")), none);
    QCOMPARE(seen.value(QStringLiteral("other.txt")), none);
    QCOMPARE(seen.value(QStringLiteral("notes.txt.100_pevra")), none);
}

void FolderListingTest::scratchFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("scratch");
    QTest::newRow("ours") << scratchName << true;
    QTest::newRow("all digits") << QStringLiteral(".pevra-0000000000000000.partial") << true;
    QTest::newRow("uppercase digits") << QStringLiteral(".pevra-0123456789ABCDEF.partial") << false;
    QTest::newRow("15 digits") << QStringLiteral(".pevra-0123456789abcde.partial") << false;
    QTest::newRow("17 digits") << QStringLiteral(".pevra-0123456789abcdef0.partial") << false;
    QTest::newRow("not hex") << QStringLiteral(".pevra-0123456789abcdeg.partial") << false;
    QTest::newRow("visible") << QStringLiteral("pevra-0123456789abcdef.partial") << false;
    QTest::newRow("other suffix") << QStringLiteral(".pevra-0123456789abcdef.part") << false;
    QTest::newRow("more after") << QStringLiteral(".pevra-0123456789abcdef.partial~") << false;
    QTest::newRow("key file") << QStringLiteral(".12345") << false;
    QTest::newRow("empty") << QString() << false;
}

void FolderListingTest::scratchFileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, scratch);
    QCOMPARE(isScratchFileName(name), scratch);
    // The byte-string overload must agree for the same name encoded as a file name.
    QCOMPARE(isScratchFileName(QFile::encodeName(name).constData()), scratch);
}

void FolderListingTest::sweepsOnlyUnheldScratchFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("swept");
    QTest::newRow("unheld leftover") << QStringLiteral("file") << scratchName << true;
    // A name made by scratchFileName from any 64-bit value must be one the sweep removes.
    QTest::newRow("made by scratchFileName") << QStringLiteral("file") << scratchFileName(0xfedcba9876543210) << true;
    QTest::newRow("held by its writer") << QStringLiteral("held") << scratchName << false;
    QTest::newRow("other hidden file") << QStringLiteral("file") << QStringLiteral(".pevra-0123.partial") << false;
    QTest::newRow("key file") << QStringLiteral("file") << QStringLiteral(".12345") << false;
    QTest::newRow("link named like one") << QStringLiteral("link") << scratchName << false;
    QTest::newRow("folder named like one") << QStringLiteral("folder") << scratchName << false;
    QTest::newRow("fifo named like one") << QStringLiteral("fifo") << scratchName << false;
}

void FolderListingTest::sweepsOnlyUnheldScratchFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(bool, swept);
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString path = dir.path() + u'/' + name;
    const QString target = outside.path() + QStringLiteral("/target");
    write(target, "keep me");
    // Only the held row creates a Holder; the pointer's reset later plays the writer finishing.
    std::unique_ptr<Holder> holder;
    if (kind == QStringLiteral("file") || kind == QStringLiteral("held"))
        write(path, "half written");
    if (kind == QStringLiteral("held"))
        holder = std::make_unique<Holder>(path);
    if (kind == QStringLiteral("link"))
        QVERIFY(QFile::link(target, path));
    if (kind == QStringLiteral("folder"))
        QVERIFY(QDir().mkdir(path));
    if (kind == QStringLiteral("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // After the sweep, report.pdf must be the only entry listed, whatever kind of thing carries
    // the scratch name.
    write(dir.path() + QStringLiteral("/report.pdf"));

    QString error;
    QCOMPARE(names(listFolderEntries(dir.path(), &error)), QStringList{QStringLiteral("report.pdf")});
    QVERIFY(error.isNull());
    QCOMPARE(stands(path), !swept);
    // A link named like a scratch file must be left alone, and its target outside the folder must
    // still hold its content.
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me"));
    if (holder) {
        // Resetting closes the descriptor and frees the lock, so the next listing must sweep the
        // file.
        holder.reset(); // the writer is done (or gone): now it is a leftover
        listFolderEntries(dir.path());
        QVERIFY(!stands(path));
    }
}

void FolderListingTest::diff_data()
{
    QTest::addColumn<std::vector<FolderEntry>>("before");
    QTest::addColumn<std::vector<FolderEntry>>("after");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QStringList>("removed");
    const FolderEntry a = file(QStringLiteral("a.pdf"), 10);
    const FolderEntry b = file(QStringLiteral("b.pdf"), 20);
    const FolderEntry c = file(QStringLiteral("c.pdf"), 30);
    const FolderEntry upperA = file(QStringLiteral("A.pdf"), 10);
    FolderEntry bigger = b, newer = b, folder = b, link = b;
    bigger.size = 21;
    newer.modified += 1;
    folder.isFolder = true;
    link.isLink = true;
    const QStringList none;
    QTest::newRow("nothing to nothing") << std::vector<FolderEntry>{} << std::vector<FolderEntry>{} << none << none
                                        << none;
    QTest::newRow("same, other order") << std::vector{a, b, c} << std::vector{c, a, b} << none << none << none;
    QTest::newRow("one added") << std::vector{a, b} << std::vector{b, c, a} << QStringList{c.name} << none << none;
    QTest::newRow("one removed") << std::vector{a, b, c} << std::vector{c, a} << none << none << QStringList{b.name};
    QTest::newRow("size changed") << std::vector{a, b} << std::vector{a, bigger} << none << QStringList{b.name} << none;
    QTest::newRow("time changed") << std::vector{a, b} << std::vector{a, newer} << none << QStringList{b.name} << none;
    QTest::newRow("became a folder") << std::vector{b} << std::vector{folder} << none << QStringList{b.name} << none;
    QTest::newRow("became a link") << std::vector{b} << std::vector{link} << none << QStringList{b.name} << none;
    // Names that differ only in case are different entries: one is added and the other removed.
    QTest::newRow("names differ by case")
        << std::vector{a} << std::vector{upperA} << QStringList{upperA.name} << none << QStringList{a.name};
    QTest::newRow("all new") << std::vector<FolderEntry>{} << std::vector{a, b} << QStringList{a.name, b.name} << none
                             << none;
    QTest::newRow("all gone") << std::vector{a, b} << std::vector<FolderEntry>{} << none << none
                              << QStringList{a.name, b.name};
}

void FolderListingTest::diff()
{
    QFETCH(std::vector<FolderEntry>, before);
    QFETCH(std::vector<FolderEntry>, after);
    QFETCH(QStringList, added);
    QFETCH(QStringList, changed);
    QFETCH(QStringList, removed);
    // A plain diff between two listings must not report a reset.
    const FolderChange change = diffFolderEntries(FolderIndex(before), FolderIndex(after));
    QVERIFY(!change.reset);
    QCOMPARE(names(change.added), added);
    QCOMPARE(names(change.changed), changed);
    // Sorted here because the removed names may come in any order.
    QStringList gone = change.removed;
    gone.sort();
    QCOMPARE(gone, removed);
    // Each changed entry must equal an entry of the new listing, so its details are the new ones.
    for (const FolderEntry& entry : change.changed) // the new details, not the old ones
        QVERIFY(std::find(after.begin(), after.end(), entry) != after.end());
}

// 200000 entries. The new listing drops attachment-0.pdf and is reversed, so after[5] is
// attachment-199994.pdf, whose size becomes -1. new.pdf is appended. Exactly one name must be
// added, one changed and one removed.
void FolderListingTest::diffOfLargeListingsFindsTheFewChanges()
{
    // Enough names for hash collisions of the ordering to be likely somewhere, and a shuffled second listing.
    std::vector<FolderEntry> before;
    for (int i = 0; i < 200000; ++i)
        before.push_back(file(QStringLiteral("attachment-%1.pdf").arg(i), i));
    std::vector<FolderEntry> after(before.begin() + 1, before.end());
    std::reverse(after.begin(), after.end());
    after[5].size = -1;
    after.push_back(file(QStringLiteral("new.pdf")));
    const FolderChange change = diffFolderEntries(FolderIndex(before), FolderIndex(after));
    QCOMPARE(names(change.added), QStringList{QStringLiteral("new.pdf")});
    QCOMPARE(names(change.changed), QStringList{after[5].name});
    QCOMPARE(change.removed, QStringList{QStringLiteral("attachment-0.pdf")});
}

QTEST_GUILESS_MAIN(FolderListingTest)
#include "tst_folderlisting.moc"
