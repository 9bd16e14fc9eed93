/*
 * Exercises DecryptionJob directly and through DecryptionQueue, with attachments sealed to a
 * random wallet key in a fresh TestHome folder for each test. Direct jobs are handed the key
 * pointer, and a null pointer makes a job fail with "Decrypt wallet please"; the queue reads the
 * key from a WalletDataStore filled once in initTestCase. QSignalSpy records what each job
 * reports, and folder listings taken before and after show any leftover scratch or output file.
 * The cases cover progress, a responsive event loop, cancel at each moment, bad input, a single
 * ending per job, destruction before a thread is free, and the queue's limit on running jobs.
 */
#include "AttachmentFixture.h"
#include "PrivateSessionBus.h"
#include "TestHome.h"
#include "attachments/AttachmentDecryption.h"
#include "attachments/AttachmentsFolder.h"
#include "attachments/DecryptionJob.h"
#include "attachments/DecryptionQueue.h"
#include "attachments/FolderListing.h"
#include "platform/FileSystem.h"
#include "wallet/WalletDataStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <sodium.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pevra;
using namespace pevra::test;
using namespace Qt::StringLiterals;

PEVRA_TEST_PRIVATE_SESSION_BUS

// Decryption in the background: what the user sees of a job, and what it leaves on disk.
class DecryptionJobTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void reportsProgressAndFinishes();
    void eventLoopTurnsWhileItRuns();
    void cancelLeavesNothing();
    void badInputFailsAtOnce_data();
    void badInputFailsAtOnce();
    void withoutWalletNothingIsRead();
    void endsOnceHoweverCancelled_data();
    void endsOnceHoweverCancelled();
    void destroyedBeforeItGetsAThread();
    void queueRunsTwoAndRefusesDuplicates();
    void cancelAllStopsEverything();

private:
    SealedAttachment seal(const QString& name, qsizetype size, quint64 id = 1712345678);
    QStringList entries() const;

    std::unique_ptr<TestHome> m_home;
    WalletDataStore m_store;
    std::shared_ptr<const SecretBytes> m_key;
    QByteArray m_walletPublic;
    QString m_folder;
};

void DecryptionJobTest::initTestCase()
{
    ensureSodium();
    QByteArray secret(32, Qt::Uninitialized);
    randombytes_buf(secret.data(), 32);
    m_walletPublic = curvePublicKey(secret);
    m_key = std::make_shared<const SecretBytes>(SecretBytes::copyOf(secret));
    WalletData wallet;
    // The queue tests get the key through this store rather than as an argument.
    wallet.curvePriKey = m_key;
    m_store.setWalletData(wallet);
}

void DecryptionJobTest::init()
{
    m_home = std::make_unique<TestHome>();
    m_folder = ensureAttachmentsFolder();
}

void DecryptionJobTest::cleanup()
{
    m_home.reset();
}

SealedAttachment DecryptionJobTest::seal(const QString& name, qsizetype size, quint64 id)
{
    QByteArray plain(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        plain[i] = char(i * 7 + i / 4096);
    return sealAttachment(m_folder, name, plain, m_walletPublic, envelopeNonce(), id);
}

QStringList DecryptionJobTest::entries() const
{
    QStringList names = QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

void DecryptionJobTest::reportsProgressAndFinishes()
{
    const SealedAttachment sealed = seal(QStringLiteral("report.pdf"), 24 << 20);
    DecryptionJob job(sealed.path, m_key);
    QSignalSpy progress(&job, &DecryptionJob::progressChanged);
    QSignalSpy finished(&job, &DecryptionJob::finished);
    // A listing while the job writes sweeps leftovers, but never the scratch file the job holds.
    int sweptDuringJob = 0;
    // Sweeps once, on the first progress report, while the job is writing its scratch file.
    connect(&job, &DecryptionJob::progressChanged, this, [&] {
        if (sweptDuringJob++ == 0)
            listFolderEntries(m_folder);
    });
    job.start();
    QVERIFY(finished.wait(30000));
    QCOMPARE(job.state(), DecryptionJob::State::finished);
    QCOMPARE(finished.at(0).at(0).toString(), m_folder + QStringLiteral("/report.pdf"));
    QVERIFY(!progress.isEmpty());
    qint64 last = 0;
    // Each report is (done, total); done never decreases, and total is the sealed file's size, not
    // the plain size.
    for (const QList<QVariant>& report : progress) {
        QVERIFY(report.at(0).toLongLong() >= last); // never goes back
        last = report.at(0).toLongLong();
        QCOMPARE(report.at(1).toLongLong(), QFileInfo(sealed.path).size());
    }
    QCOMPARE(job.bytesDone(), job.bytesTotal());
    QFile plain(m_folder + QStringLiteral("/report.pdf"));
    QVERIFY(plain.open(QIODevice::ReadOnly));
    QCOMPARE(plain.size(), qint64(24 << 20));
    QCOMPARE(plain.read(4), QByteArray::fromHex("00070e15"));
    // Attachment, key file and plain output: the scratch file is gone.
    QCOMPARE(entries().size(), 3); // attachment, key file, plain file: no scratch file
}

void DecryptionJobTest::eventLoopTurnsWhileItRuns()
{
    const SealedAttachment sealed = seal(QStringLiteral("large.bin"), 48 << 20);
    DecryptionJob job(sealed.path, m_key);
    QSignalSpy finished(&job, &DecryptionJob::finished);
    int ticks = 0;
    QTimer timer;
    // A 1 ms timer counts loop turns while the 48 MiB job runs.
    timer.setInterval(1);
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start();
    job.start();
    QVERIFY(finished.wait(60000));
    // Only that it completes while the loop turns; how smoothly is the benchmark's figure.
    QVERIFY(ticks > 0);
}

void DecryptionJobTest::cancelLeavesNothing()
{
    const SealedAttachment sealed = seal(QStringLiteral("huge.bin"), 96 << 20);
    const QStringList before = entries();
    DecryptionJob job(sealed.path, m_key);
    QSignalSpy cancelled(&job, &DecryptionJob::cancelled);
    QSignalSpy failed(&job, &DecryptionJob::failed);
    QSignalSpy finished(&job, &DecryptionJob::finished);
    // Cancels on the first progress report, so the 96 MiB job is stopped mid-write.
    connect(&job, &DecryptionJob::progressChanged, &job, &DecryptionJob::cancel); // mid-way
    job.start();
    QVERIFY(cancelled.wait(30000));
    QCOMPARE(job.state(), DecryptionJob::State::cancelled);
    QVERIFY(failed.isEmpty());
    QVERIFY(finished.isEmpty());
    // Neither a partial output nor a scratch file remains.
    QCOMPARE(entries(), before);
}

void DecryptionJobTest::badInputFailsAtOnce_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("expected"); // after "Decrypt Error："; %1 the attachment, %2 the key file
    QTest::newRow("FIFO key file") << "fifoKey"
                                   << "read file failed：Read file Content Error：“%2”: not a regular file";
    QTest::newRow("FIFO attachment") << "fifoAttachment"
                                     << "%1: not a regular file";
    QTest::newRow("key file over 64 KiB")
        << "bigKey"
        << "read file failed：Read file Content Error：The key file “%2” is larger than 64 KiB.";
    QTest::newRow("folder as attachment") << "folderAttachment"
                                          << "%1: not a regular file";
}

void DecryptionJobTest::badInputFailsAtOnce()
{
    QFETCH(QString, what);
    QFETCH(QString, expected);
    // Seal names files after the id: the attachment odd.bin.99_pevra and, beside it, the key file
    // .99.
    const QString attachment = m_folder + QStringLiteral("/odd.bin.99_pevra");
    const QString keyFile = m_folder + QStringLiteral("/.99");
    const SealedAttachment sealed = seal(QStringLiteral("odd.bin"), 1000, 99);
    if (what == u"fifoKey" || what == u"bigKey") {
        QVERIFY(QFile::remove(keyFile));
        if (what == u"fifoKey")
            QCOMPARE(::mkfifo(QFile::encodeName(keyFile).constData(), 0600), 0);
        else
            sealing::writeNewFile(keyFile, QByteArray(maxKeyFileSize + 1, '{'));
    } else {
        QVERIFY(QFile::remove(attachment));
        if (what == u"fifoAttachment")
            QCOMPARE(::mkfifo(QFile::encodeName(attachment).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkdir(attachment));
    }
    DecryptionJob job(attachment, m_key);
    QSignalSpy failed(&job, &DecryptionJob::failed);
    QElapsedTimer clock;
    clock.start();
    job.start();
    QVERIFY(failed.wait(5000));
    // The job must fail promptly instead of blocking on a FIFO.
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(failed.at(0).at(0).toString(),
             QStringLiteral("Decrypt Error：") +
                 expected.replace(u"%1"_s, attachment).replace(u"%2"_s, QStringLiteral(".99")));
    QVERIFY(!entryExists(m_folder + QStringLiteral("/odd.bin")));
}

void DecryptionJobTest::withoutWalletNothingIsRead()
{
    // The wallet is checked first: the path is not even an attachment name, yet the message is
    // only about the wallet.
    DecryptionJob job(m_folder + QStringLiteral("/not-even-a-name"), nullptr);
    QSignalSpy failed(&job, &DecryptionJob::failed);
    job.start();
    QVERIFY(failed.wait(5000));
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Decrypt wallet please"));
}

void DecryptionJobTest::endsOnceHoweverCancelled_data()
{
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("ending");

    // Each order is run step by step: start, cancel, or wait for the first ending.
    QTest::newRow("cancelled before it starts") << true << "cancel start"
                                                << "cancelled";
    QTest::newRow("no key, cancelled as it starts") << false << "start cancel"
                                                    << "cancelled";
    QTest::newRow("no key, cancelled once failed") << false << "start wait cancel"
                                                   << "failed";
    QTest::newRow("cancelled once finished") << true << "start wait cancel"
                                             << "finished";
}

void DecryptionJobTest::endsOnceHoweverCancelled()
{
    QFETCH(bool, withKey);
    QFETCH(QString, order);
    QFETCH(QString, ending);
    const SealedAttachment sealed = seal(QStringLiteral("small.bin"), 1000);
    DecryptionJob job(sealed.path, withKey ? m_key : nullptr);
    QStringList endings;
    connect(&job, &DecryptionJob::finished, this, [&] { endings << QStringLiteral("finished"); });
    connect(&job, &DecryptionJob::failed, this, [&] { endings << QStringLiteral("failed"); });
    connect(&job, &DecryptionJob::cancelled, this, [&] { endings << QStringLiteral("cancelled"); });
    // A cancel after the job has ended leaves that ending as it was and adds none.
    for (const QString& step : order.split(u' ')) {
        if (step == u"start")
            job.start();
        else if (step == u"cancel")
            job.cancel();
        else
            QTRY_COMPARE(endings.size(), 1);
    }
    QTRY_COMPARE(endings.size(), 1);
    QTest::qWait(50); // time for a second ending to show up, if there were one
    QCOMPARE(endings, QStringList{ending});
    // After its ending the job is no longer active, whichever way it ended.
    QCOMPARE(job.isActive(), false);
}

// Two long jobs hold the decryption threads; a third, destroyed while it waits for one, is run by the wait in
// its destructor on this thread: it must stop before doing anything, even lowering this thread's priority.
void DecryptionJobTest::destroyedBeforeItGetsAThread()
{
    // Distinct ids, 301 to 303, keep the key file names apart; the two 32 MiB jobs hold the
    // threads long enough.
    const SealedAttachment first = seal(QStringLiteral("first.bin"), 32 << 20, 301);
    const SealedAttachment second = seal(QStringLiteral("second.bin"), 32 << 20, 302);
    const SealedAttachment third = seal(QStringLiteral("third.bin"), 1000, 303);
    const QStringList before = entries();
    DecryptionJob one(first.path, m_key);
    DecryptionJob two(second.path, m_key);
    one.start();
    two.start();
    // The nice value of this very thread, read by its thread id rather than for the whole process.
    const int niceBefore = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
    {
        DecryptionJob waiting(third.path, m_key);
        waiting.start();
    }
    QCOMPARE(::getpriority(PRIO_PROCESS, id_t(::gettid())), niceBefore);
    // The destroyed job wrote no output.
    QVERIFY(!QFileInfo::exists(m_folder + QStringLiteral("/third.bin")));
    QSignalSpy oneCancelled(&one, &DecryptionJob::cancelled);
    QSignalSpy twoCancelled(&two, &DecryptionJob::cancelled);
    one.cancel();
    two.cancel();
    QTRY_COMPARE_WITH_TIMEOUT(oneCancelled.size() + twoCancelled.size(), 2, 30000);
    // With both long jobs cancelled, the folder is back to what sealing left.
    QCOMPARE(entries(), before);
}

void DecryptionJobTest::queueRunsTwoAndRefusesDuplicates()
{
    DecryptionQueue queue(m_store);
    QSignalSpy finished(&queue, &DecryptionQueue::finished);
    QSignalSpy progress(&queue, &DecryptionQueue::progressChanged);
    QStringList paths;
    // Four 8 MiB attachments with ids 100 to 103.
    for (int i = 0; i < 4; ++i)
        paths << seal(QStringLiteral("file%1.bin").arg(i), 8 << 20, 100 + i).path;
    int mostRunning = 0;
    // Records the highest runningCount seen on any change.
    connect(&queue, &DecryptionQueue::changed, this,
            [&] { mostRunning = std::max(mostRunning, queue.runningCount()); });
    for (const QString& path : paths)
        QVERIFY(queue.enqueue(path));
    QVERIFY(!queue.enqueue(paths.first())); // a second double click starts nothing
    // activeCount counts waiting jobs as well as running ones.
    QCOMPARE(queue.activeCount(), 4);
    // The last path waits, as the first ones fill every running slot.
    QVERIFY(!queue.progress(paths.last())->running);
    QVERIFY(QTest::qWaitFor([&] { return finished.size() == 4; }, 60000));
    QCOMPARE(mostRunning, DecryptionQueue::maxRunning);
    QCOMPARE(queue.activeCount(), 0);
    for (int i = 0; i < 4; ++i)
        QVERIFY(QFileInfo::exists(m_folder + QStringLiteral("/file%1.bin").arg(i)));
    // The refused duplicate made no second output.
    QVERIFY(!QFileInfo::exists(m_folder + QStringLiteral("/file0(1).bin")));
    // Each file's progress, told with its path, never goes back and ends at its whole size.
    QHash<QString, qint64> last;
    for (const QList<QVariant>& report : std::as_const(progress)) {
        const QString path = report.at(0).toString();
        QVERIFY(paths.contains(path));
        QVERIFY(report.at(1).toLongLong() >= last.value(path));
        QCOMPARE(report.at(2).toLongLong(), QFileInfo(path).size());
        last[path] = report.at(1).toLongLong();
    }
    for (const QString& path : std::as_const(paths))
        QCOMPARE(last.value(path), QFileInfo(path).size());
}

void DecryptionJobTest::cancelAllStopsEverything()
{
    DecryptionQueue queue(m_store);
    QSignalSpy cancelled(&queue, &DecryptionQueue::cancelled);
    QSignalSpy failed(&queue, &DecryptionQueue::failed);
    // Seals three 64 MiB attachments and takes the listing afterwards, so before already holds
    // them.
    const QStringList before = [&] {
        for (int i = 0; i < 3; ++i)
            seal(QStringLiteral("big%1.bin").arg(i), 64 << 20, 200 + i);
        return entries();
    }();
    for (int i = 0; i < 3; ++i)
        QVERIFY(queue.enqueue(m_folder + QStringLiteral("/big%1.bin.%2_pevra").arg(i).arg(200 + i)));
    // Waits until the first job has made progress, so cancelAll finds work under way.
    QVERIFY(QTest::qWaitFor([&] { return queue.progress(m_folder + QStringLiteral("/big0.bin.200_pevra"))->done > 0; },
                            30000));
    QElapsedTimer clock;
    clock.start();
    queue.cancelAll();
    qInfo("cancelAll returned after %lld ms", clock.elapsed());
    // All three cancelled signals have come by the time cancelAll returns.
    QCOMPARE(cancelled.size(), 3);
    QCOMPARE(queue.activeCount(), 0);
    QCOMPARE(entries(), before); // the scratch files went before cancelAll returned
    QTest::qWait(50);
    // No job reports a failure after being cancelled.
    QVERIFY(failed.isEmpty());
}

QTEST_GUILESS_MAIN(DecryptionJobTest)
#include "tst_decryptionjob.moc"
