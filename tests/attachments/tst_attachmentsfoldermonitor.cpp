/*
 * Drives AttachmentsFolderMonitor against real folders changed by this process, by shell commands
 * in other processes and by notification posts, and checks its changed and listingFailed signals.
 * Mirror applies each FolderChange to a set of names the way a list would: a reset clears the set,
 * added inserts, removed erases and changed updates, and every change that does not fit the set
 * counts as an error. Tests wait on listingCount and isBusy to know when listings have ended and
 * to count them. Covered are the first listing, outside edits, coalescing of bursts, removal and
 * re-creation of the folder, stop, and deletion during a listing.
 */
#include "PrivateSessionBus.h"
#include "StdoutCapture.h"
#include "TestHome.h"
#include "attachments/AttachmentsFolder.h"
#include "attachments/AttachmentsFolderMonitor.h"
#include "platform/NotificationBus.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <set>

using namespace pevra;
using namespace pevra::test;

PEVRA_TEST_PRIVATE_SESSION_BUS

namespace {

// What the monitor has reported so far, applied the way a list would apply it.
class Mirror
{
public:
    explicit Mirror(AttachmentsFolderMonitor& monitor)
    {
        // m_context is the receiver, so the connection ends with the Mirror even when the monitor
        // outlives it.
        QObject::connect(&monitor, &AttachmentsFolderMonitor::changed, &m_context,
                         [this](const std::shared_ptr<const FolderChange>& change) {
                             ++changes;
                             if (change->reset) {
                                 ++resets;
                                 names.clear();
                             }
                             for (const FolderEntry& entry : change->added) {
                                 // insert reports false in second when the name was already in the
                                 // set.
                                 if (!names.insert(entry.name).second)
                                     ++errors; // added twice
                             }
                             for (const QString& name : change->removed) {
                                 // erase returns how many names it removed: 0 when the name was
                                 // not there.
                                 if (names.erase(name) != 1)
                                     ++errors; // removed what was not there
                             }
                             for (const FolderEntry& entry : change->changed) {
                                 // A changed entry must already be known; lastChanged keeps the
                                 // latest one so a test can read its modified time.
                                 if (!names.count(entry.name))
                                     ++errors;
                                 lastChanged = entry;
                             }
                         });
    }

    QStringList sorted() const
    {
        QStringList result;
        for (const QString& name : names)
            result << name;
        return result;
    }

    // std::set keeps the names in order, so sorted() needs no sort of its own.
    std::set<QString> names;
    FolderEntry lastChanged;
    int changes = 0;
    int resets = 0;
    int errors = 0;

private:
    QObject m_context;
};

void runExternally(const QString& command)
{
    // Another process, and no notification: only the watch can see it.
    QProcess process;
    // Runs the command through sh so another process makes the change; a failure to finish within
    // 10 s or a nonzero exit fails the test.
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
}

QString quoted(const QString& path)
{
    // Single quotes keep the shell from splitting or expanding a name with a space or % in it.
    return u'\'' + path + u'\'';
}

} // namespace

class AttachmentsFolderMonitorTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstListingIsAReset();
    void seesChangesMadeByOtherProcesses();
    void burstOfPostsCostsFewListings();
    void survivesTheFolderRemovedAndCreatedAgain();
    void missingAttachmentsFolderPrintsAndStaysMissing();
    void stopDropsResultsInFlight();
    void deletedWhileListingIsSafe();

private:
    // Polls for up to 10 s until no listing is running.
    void waitIdle(AttachmentsFolderMonitor& monitor) { QTRY_VERIFY_WITH_TIMEOUT(!monitor.isBusy(), 10000); }
};

void AttachmentsFolderMonitorTest::initTestCase()
{
    // Every test below counts on notifications, so the run stops here without a bus.
    QVERIFY2(NotificationBus::instance().isConnectedToBus(), "these tests run on a session bus of their own");
}

void AttachmentsFolderMonitorTest::firstListingIsAReset()
{
    QTemporaryDir dir;
    QFile(dir.path() + QStringLiteral("/a.pdf")).open(QIODevice::WriteOnly);
    // Hidden, so the first listing holds only a.pdf.
    QFile(dir.path() + QStringLiteral("/.12345")).open(QIODevice::WriteOnly);
    AttachmentsFolderMonitor monitor(dir.path());
    Mirror mirror(monitor);
    QSignalSpy changed(&monitor, &AttachmentsFolderMonitor::changed);
    monitor.start();
    QVERIFY(changed.wait(5000));
    const auto change = changed.first().first().value<std::shared_ptr<const FolderChange>>();
    QVERIFY(change->reset);
    QCOMPARE(mirror.sorted(), QStringList{QStringLiteral("a.pdf")});
    QCOMPARE(monitor.listingCount(), 1);

    // A reload of an unchanged folder lists again but reports nothing.
    monitor.reload();
    QTRY_COMPARE(monitor.listingCount(), 2);
    QCOMPARE(changed.size(), 1);
}

void AttachmentsFolderMonitorTest::seesChangesMadeByOtherProcesses()
{
    QTemporaryDir dir;
    AttachmentsFolderMonitor monitor(dir.path());
    Mirror mirror(monitor);
    monitor.start();
    // Waits for the first listing, so the outside edits below arrive as differences rather than
    // inside it.
    QTRY_COMPARE(mirror.resets, 1);
    const QString file = dir.path() + QStringLiteral("/报告 %s.pdf");

    runExternally(QStringLiteral("touch ") + quoted(file));
    QTRY_COMPARE(mirror.sorted(), QStringList{QStringLiteral("报告 %s.pdf")});

    runExternally(QStringLiteral("touch -d 2001-01-01 ") + quoted(file));
    // touch -d sets local midnight, and modified is compared as milliseconds since the epoch of
    // that local time.
    QTRY_COMPARE(mirror.lastChanged.modified, QDateTime(QDate(2001, 1, 1), QTime(0, 0)).toMSecsSinceEpoch());

    // A rename must leave only the new name: the old one removed and b added.
    runExternally(QStringLiteral("mv ") + quoted(file) + QStringLiteral(" ") +
                  quoted(dir.path() + QStringLiteral("/b")));
    QTRY_COMPARE(mirror.sorted(), QStringList{QStringLiteral("b")});

    runExternally(QStringLiteral("rm ") + quoted(dir.path() + QStringLiteral("/b")));
    QTRY_VERIFY(mirror.names.empty());
    QCOMPARE(mirror.resets, 1); // differences only, never a reset while the folder stays
    QCOMPARE(mirror.errors, 0);
}

void AttachmentsFolderMonitorTest::burstOfPostsCostsFewListings()
{
    QTemporaryDir dir;
    AttachmentsFolderMonitor monitor(dir.path());
    Mirror mirror(monitor);
    monitor.start();
    QTRY_COMPARE(monitor.listingCount(), 1);
    waitIdle(monitor);

    auto& bus = NotificationBus::instance();
    int delivered = 0;
    QObject context;
    connect(&bus, &NotificationBus::posted, &context, [&delivered] { ++delivered; });
    const int before = monitor.listingCount();
    QElapsedTimer burst;
    burst.start();
    // 5000 rounds, each posting once on the bus and once to the notification center: 10000 posts
    // in all.
    for (int i = 0; i < 5000; ++i) {
        bus.post(fileMovedNotification, {{QStringLiteral("path"), QStringLiteral("/x")}});
        NotificationCenter::defaultCenter().post(refreshFileListNotification);
        if (i == 4999) // the last change comes with the last posts
            QFile(dir.path() + QStringLiteral("/last.pdf")).open(QIODevice::WriteOnly);
        // Events run on rounds 0, 500, …, 4500, ten times in all, so listings can start during the
        // burst.
        if (i % 500 == 0)
            QCoreApplication::processEvents(); // listings run while the burst goes on
    }
    bus.flush();
    // delivered counts only bus posts, so 5000 means every file-moved post has been handled.
    QTRY_COMPARE_WITH_TIMEOUT(delivered, 5000, 30000);
    waitIdle(monitor);
    const qint64 elapsed = burst.elapsed();
    const int listings = monitor.listingCount() - before;
    qInfo("%d listings for 10000 posts over %lld ms", listings, elapsed);
    // At most one listing per interval, and one more for the trigger that came during the last one.
    QVERIFY2(listings <= elapsed / AttachmentsFolderMonitor::coalescingInterval + 2,
             qPrintable(QStringLiteral("%1 listings in %2 ms").arg(listings).arg(elapsed)));
    // A fixed cap as well, whatever the burst took.
    QVERIFY2(listings <= 25, qPrintable(QString::number(listings)));
    // The listing after the last posts must still see last.pdf, made in the final round.
    QCOMPARE(mirror.sorted(), QStringList{QStringLiteral("last.pdf")});
}

void AttachmentsFolderMonitorTest::survivesTheFolderRemovedAndCreatedAgain()
{
    QTemporaryDir dir;
    // Nested under Documents so that removing the parent takes the watched folder away with it.
    const QString folder = dir.path() + QStringLiteral("/Documents/PevraAttachments");
    QVERIFY(QDir().mkpath(folder));
    QFile(folder + QStringLiteral("/a.pdf")).open(QIODevice::WriteOnly);
    AttachmentsFolderMonitor monitor(folder);
    Mirror mirror(monitor);
    QSignalSpy failed(&monitor, &AttachmentsFolderMonitor::listingFailed);
    StdoutCapture out;
    monitor.start();
    QTRY_COMPARE(mirror.sorted(), QStringList{QStringLiteral("a.pdf")});

    // Gone with its parent: the list empties once.
    runExternally(QStringLiteral("rm -r ") + quoted(dir.path() + QStringLiteral("/Documents")));
    // The second reset is the list emptying when the folder goes; the first was the initial
    // listing.
    QTRY_COMPARE(mirror.resets, 2);
    QVERIFY(mirror.names.empty());
    QTRY_VERIFY(!failed.isEmpty());
    QCOMPARE(failed.first().first().toString(), QStringLiteral("No such file or directory"));
    QVERIFY(out.lines().contains(QStringLiteral("无法加载目录下的文件：No such file or directory")));

    // Back, by another process, with new content: picked up without a notification.
    runExternally(QStringLiteral("mkdir -p ") + quoted(folder) + QStringLiteral(" && touch ") +
                  quoted(folder + QStringLiteral("/b.pdf")));
    QTRY_COMPARE(mirror.sorted(), QStringList{QStringLiteral("b.pdf")});
    // The folder's return brings one more reset, with the new content.
    QCOMPARE(mirror.resets, 3);

    // And watched again as before.
    runExternally(QStringLiteral("touch ") + quoted(folder + QStringLiteral("/c.pdf")));
    QTRY_COMPARE(mirror.sorted(), QStringList({QStringLiteral("b.pdf"), QStringLiteral("c.pdf")}));

    // Replaced by another folder under the same name.
    const QString aside = dir.path() + QStringLiteral("/aside");
    QVERIFY(QDir().mkpath(aside));
    QFile(aside + QStringLiteral("/d.pdf")).open(QIODevice::WriteOnly);
    // The same path now names a different folder; the list must show only its d.pdf.
    runExternally(QStringLiteral("mv ") + quoted(folder) + u' ' + quoted(dir.path() + QStringLiteral("/old")) +
                  QStringLiteral(" && mv ") + quoted(aside) + u' ' + quoted(folder));
    QTRY_COMPARE(mirror.sorted(), QStringList{QStringLiteral("d.pdf")});
    QCOMPARE(mirror.errors, 0);
}

void AttachmentsFolderMonitorTest::missingAttachmentsFolderPrintsAndStaysMissing()
{
    TestHome home;
    // Without a path, the monitor resolves the attachments folder in the test home.
    AttachmentsFolderMonitor monitor;
    QSignalSpy failed(&monitor, &AttachmentsFolderMonitor::listingFailed);
    StdoutCapture out;
    monitor.start();
    QCOMPARE(monitor.folder(), home.path() + QStringLiteral("/Documents/PevraAttachments"));
    QVERIFY(failed.wait(5000));
    QCOMPARE(out.lines(), QStringList{QStringLiteral("无法加载目录下的文件：No such file or directory")});
    // Failing to list does not create the folder.
    QVERIFY(!QFileInfo::exists(monitor.folder()));

    // The decryption makes it: the list follows.
    Mirror mirror(monitor);
    const QString folder = ensureAttachmentsFolder();
    // No notification is posted here; the monitor has to notice the new folder and its file on its
    // own.
    QFile(folder + QStringLiteral("/a.pdf")).open(QIODevice::WriteOnly);
    QTRY_COMPARE(mirror.sorted(), QStringList{QStringLiteral("a.pdf")});
}

void AttachmentsFolderMonitorTest::stopDropsResultsInFlight()
{
    QTemporaryDir dir;
    // 20000 files make the listing slow enough to be stopped before it ends.
    for (int i = 0; i < 20000; ++i) // long enough a listing to stop it on its way
        QFile(dir.path() + QStringLiteral("/f%1").arg(i)).open(QIODevice::WriteOnly);
    QFile(dir.path() + QStringLiteral("/a.pdf")).open(QIODevice::WriteOnly);
    AttachmentsFolderMonitor monitor(dir.path());
    QSignalSpy changed(&monitor, &AttachmentsFolderMonitor::changed);
    monitor.start();
    QCoreApplication::processEvents(); // the listing leaves for its thread
    // The listing has started but not ended yet.
    QCOMPARE(monitor.listingCount(), 0);
    monitor.stop();
    QTest::qWait(500);
    QCOMPARE(changed.size(), 0);
    // Results of the stopped listing are dropped: no change signal and no count.
    QCOMPARE(monitor.listingCount(), 0);
    QVERIFY(!monitor.isBusy());

    // Nothing is watched or heard while stopped.
    const int count = monitor.listingCount();
    QFile(dir.path() + QStringLiteral("/b.pdf")).open(QIODevice::WriteOnly);
    NotificationCenter::defaultCenter().post(refreshFileListNotification);
    QTest::qWait(300);
    // Neither the new file nor the refresh post starts a listing while stopped.
    QCOMPARE(monitor.listingCount(), count);

    // Started again, it begins afresh.
    Mirror mirror(monitor);
    monitor.start();
    // 20000 f-files plus a.pdf and b.pdf, all in a single reset.
    QTRY_COMPARE(int(mirror.names.size()), 20002);
    QVERIFY(mirror.names.count(QStringLiteral("b.pdf")));
    QCOMPARE(mirror.resets, 1);
}

void AttachmentsFolderMonitorTest::deletedWhileListingIsSafe()
{
    QTemporaryDir dir;
    for (int i = 0; i < 20000; ++i)
        QFile(dir.path() + QStringLiteral("/f%1").arg(i)).open(QIODevice::WriteOnly);
    // On the heap so it can be deleted while its listing is still running.
    auto* monitor = new AttachmentsFolderMonitor(dir.path());
    monitor->start();
    QCoreApplication::processEvents(); // the listing leaves for its thread
    delete monitor;
    // Gives the stale result time to come back; the test passes if nothing crashes.
    QTest::qWait(500); // the result comes back to nobody
}

QTEST_GUILESS_MAIN(AttachmentsFolderMonitorTest)
#include "tst_attachmentsfoldermonitor.moc"
