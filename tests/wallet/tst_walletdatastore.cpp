/*
 * Exercises WalletDataStore: loading the wallet file on a worker and publishing it on the main
 * thread, decrypting its key with a password, locking, and how each of these fails. Most tests set
 * up a TestHome, write a wallet file built from a WalletRecipe, and then observe the store through
 * walletDataChanged, locked, the loadWalletData completion callback and walletData(). One
 * LogCapture is created for the whole run and cleared before each test, so a failed load can be
 * checked to log exactly one line. Several tests call decryptWallet on a separate thread to check
 * that its result reaches walletData() only through the main thread's event loop.
 */
#include "LogCapture.h"
#include "TestHome.h"
#include "WalletFixture.h"
#include "platform/SystemLog.h"
#include "wallet/Errors.h"
#include "wallet/WalletDataStore.h"
#include "wallet/WalletFile.h"

#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <sys/stat.h>

using namespace pevra;
using namespace pevra::test;

namespace {

// Runs `work` on a thread of its own and waits for it, leaving queued main-thread steps unprocessed.
void runInBackground(const std::function<void()>& work)
{
    // The unique_ptr deletes the QThread after wait returns, so nothing outlives the call.
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->start();
    // wait blocks the main thread without processing events, so any step the work queued there
    // stays pending until a QTRY or qWait spins the loop.
    thread->wait();
}

// Loads the wallet through the store and waits for the publication.
void loadAndWait(WalletDataStore& store)
{
    bool done = false;
    store.loadWalletData([&](const WalletData&) { done = true; });
    // QTRY_VERIFY spins the event loop until the completion sets done, and fails after QtTest's
    // default timeout.
    QTRY_VERIFY(done);
}

} // namespace

class WalletDataStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_log = std::make_unique<LogCapture>(); }
    // Clearing before each test lets every test count only the lines it caused.
    void init() { m_log->clear(); }

    void decryptWithoutWalletFails();
    void loadWithoutFileLogsOnceAndNeverCompletes();
    void loadFailureLineIsPlainText();
    void loadPublishesThenCompletesOnMainThread();
    void completionRunsAfterStoreIsGone();
    void decryptPublishesBeforeLaterQueuedWork();
    void wrongPasswordLeavesRecordUnchanged();
    void failedSecondDecryptionKeepsFirstKeys();
    void lockDropsKeysAndKeepsTheRecord();
    void loadRefusesWhatIsNotASmallRegularFile_data();
    void loadRefusesWhatIsNotASmallRegularFile();

private:
    std::unique_ptr<LogCapture> m_log; // installed once QtTest has set up its own handler
};

void WalletDataStoreTest::decryptWithoutWalletFails()
{
    WalletDataStore store;
    try {
        store.decryptWallet(SecretBytes::fromUtf8(u"anything"));
        // decryptWallet throws on the calling thread, so reaching this line means no error was
        // raised.
        QFAIL("decryption succeeded");
    } catch (const WalletError& e) {
        QCOMPARE(e.kind(), WalletError::Case::walletNotLoaded);
        // Without a loaded wallet, the error is the load-failure message rather than a decryption
        // error.
        QCOMPARE(e.description(), QStringLiteral("Pevra wallet load failed"));
    }
}

void WalletDataStoreTest::loadWithoutFileLogsOnceAndNeverCompletes()
{
    TestHome home;
    WalletDataStore store;
    int changes = 0, completions = 0;
    connect(&store, &WalletDataStore::walletDataChanged, this, [&] { ++changes; });
    store.loadWalletData([&](const WalletData&) { ++completions; });
    // After the single log line appears, waiting for the pool and 50 ms more gives any stray
    // completion or signal time to arrive before counting.
    QTRY_COMPARE(m_log->lines().size(), 1);
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(50);
    // The line must start with the store's fixed failure prefix and then name the file.
    QVERIFY2(m_log->lines().value(0).startsWith(QStringLiteral("----->>> 加载钱包数据失败: ")),
             qPrintable(m_log->lines().value(0)));
    QVERIFY(m_log->lines().value(0).contains(QStringLiteral("walletData.json")));
    QCOMPARE(completions, 0);
    QCOMPARE(changes, 0);
    // A failed load leaves walletData() empty.
    QVERIFY(!store.walletData());
}

void WalletDataStoreTest::loadFailureLineIsPlainText()
{
    TestHome home;
    // The path contains printf and Qt placeholder tokens. The check below requires them to appear
    // verbatim in the log line.
    const QString odd = home.path() + QStringLiteral("/%s %n %1 {}");
    qputenv("XDG_DATA_HOME", odd.toUtf8());
    WalletDataStore store;
    // No completion is passed, because only the failure line matters here.
    store.loadWalletData();
    QTRY_COMPARE(m_log->lines().size(), 1);
    QVERIFY2(m_log->lines().value(0).contains(odd + QStringLiteral("/PevraApp/walletData.json")),
             qPrintable(m_log->lines().value(0)));
}

void WalletDataStoreTest::loadPublishesThenCompletesOnMainThread()
{
    TestHome home;
    const WalletRecipe recipe;
    home.writeWalletFile(walletFileContent(recipe));
    WalletDataStore store;
    QStringList events;
    connect(&store, &WalletDataStore::walletDataChanged, this, [&] {
        // Both the signal handler and the completion must run on the main thread, even though the
        // file is read elsewhere.
        QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
        events << QStringLiteral("published");
    });
    std::optional<WalletData> completed;
    store.loadWalletData([&](const WalletData& record) {
        QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
        // The record is already published when the completion runs.
        QVERIFY(store.walletData()); // already published
        events << QStringLiteral("completed");
        completed = record;
    });
    // loadWalletData returns before publishing, and the event loop has not run yet.
    QVERIFY(!store.walletData()); // nothing happens before the event loop runs
    QTRY_VERIFY(completed);
    QCOMPARE(events, QStringList({QStringLiteral("published"), QStringLiteral("completed")}));
    QCOMPARE(completed->address.pevraAddress, recipe.pevraAddress);
    // Loading never fills the private keys; only decryptWallet does.
    QVERIFY(!completed->priKey && !completed->curvePriKey);
    QVERIFY(*store.walletData() == *completed);
    QVERIFY(m_log->lines().isEmpty());
}

void WalletDataStoreTest::completionRunsAfterStoreIsGone()
{
    TestHome home;
    home.writeWalletFile(walletFileContent(WalletRecipe()));
    auto store = std::make_unique<WalletDataStore>();
    std::optional<WalletData> completed;
    store->loadWalletData([&](const WalletData& record) { completed = record; });
    // Destroying the store while the load is pending must not cancel the completion, which still
    // delivers the record.
    store.reset();
    QTRY_VERIFY(completed);
    QCOMPARE(completed->address.pevraAddress, WalletRecipe().pevraAddress);
}

void WalletDataStoreTest::decryptPublishesBeforeLaterQueuedWork()
{
    TestHome home;
    const WalletRecipe recipe;
    home.writeWalletFile(walletFileContent(recipe));
    WalletDataStore store;
    loadAndWait(store);
    const WalletData loaded = *store.walletData();

    QStringList events;
    connect(&store, &WalletDataStore::walletDataChanged, this, [&] { events << QStringLiteral("published"); });
    // This mirrors the sign-in flow: decrypt on a worker, then queue the next step to the main
    // thread.
    runInBackground([&] {
        store.decryptWallet(SecretBytes::fromUtf8(recipe.password));
        // What the sign-in flow does next: queue its own step onto the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { events << QStringLiteral("next step"); }, Qt::QueuedConnection);
    });
    // The worker has finished, but the main loop has not run, so the keys are not visible yet.
    QVERIFY(!store.walletData()->priKey); // published only on the main thread
    QTRY_COMPARE(events.size(), 2);
    // Publication comes before the step queued after decryptWallet returned, so that step sees the
    // keys.
    QCOMPARE(events, QStringList({QStringLiteral("published"), QStringLiteral("next step")}));

    const WalletData unlocked = *store.walletData();
    QCOMPARE(unlocked.priKey->view(), QByteArrayView(recipe.seed));
    QCOMPARE(unlocked.curvePriKey->size(), 32);
    // Removing the two keys must give back exactly the loaded record, so unlocking changes nothing
    // else.
    WalletData withoutKeys = unlocked;
    withoutKeys.priKey.reset();
    withoutKeys.curvePriKey.reset();
    QVERIFY(withoutKeys == loaded);
}

void WalletDataStoreTest::wrongPasswordLeavesRecordUnchanged()
{
    TestHome home;
    home.writeWalletFile(walletFileContent(WalletRecipe()));
    WalletDataStore store;
    loadAndWait(store);
    const WalletData before = *store.walletData();
    int changes = 0;
    connect(&store, &WalletDataStore::walletDataChanged, this, [&] { ++changes; });
    try {
        store.decryptWallet(SecretBytes::fromUtf8(u"not the password"));
        QFAIL("decryption succeeded");
    } catch (const WalletError& e) {
        // The wrong password is wrapped as decryptionFailed, and the underlying error supplies the
        // detail after the fixed prefix.
        QCOMPARE(e.kind(), WalletError::Case::decryptionFailed);
        QVERIFY(e.underlying());
        QCOMPARE(e.description(), QStringLiteral("Decrypt wallet failed：") + e.underlying()->description());
    }
    // The short wait lets any queued publication arrive before checking that none happened.
    QTest::qWait(20);
    QCOMPARE(changes, 0);
    QVERIFY(*store.walletData() == before);
}

void WalletDataStoreTest::failedSecondDecryptionKeepsFirstKeys()
{
    TestHome home;
    const WalletRecipe recipe;
    home.writeWalletFile(walletFileContent(recipe));
    WalletDataStore store;
    loadAndWait(store);
    runInBackground([&] { store.decryptWallet(SecretBytes::fromUtf8(recipe.password)); });
    // decryptWallet published from the worker, so the test waits on the main loop for the keys to
    // appear.
    QTRY_VERIFY(store.walletData()->priKey);
    const WalletData unlocked = *store.walletData();

    bool failed = false;
    runInBackground([&] {
        try {
            store.decryptWallet(SecretBytes::fromUtf8(u"wrong"));
        } catch (const WalletError&) {
            failed = true;
        }
    });
    // failed is read only after the thread has been joined, so the write inside it is visible
    // here.
    QVERIFY(failed);
    QTest::qWait(20);
    // A failed second attempt must not clear or replace the keys from the first.
    QVERIFY(*store.walletData() == unlocked);
}

void WalletDataStoreTest::lockDropsKeysAndKeepsTheRecord()
{
    TestHome home;
    const WalletRecipe recipe;
    home.writeWalletFile(walletFileContent(recipe));
    WalletDataStore store;
    loadAndWait(store);
    const WalletData loaded = *store.walletData();
    runInBackground([&] { store.decryptWallet(SecretBytes::fromUtf8(recipe.password)); });
    QTRY_VERIFY(store.walletData()->priKey);
    // weak_ptr observes the keys without keeping them alive, so expiry below shows the store
    // dropped every reference.
    std::weak_ptr<const SecretBytes> priKey = store.walletData()->priKey;
    std::weak_ptr<const SecretBytes> curvePriKey = store.walletData()->curvePriKey;

    QStringList order;
    connect(&store, &WalletDataStore::walletDataChanged, this, [&] { order << QStringLiteral("changed"); });
    connect(&store, &WalletDataStore::locked, this, [&] {
        order << QStringLiteral("locked");
        QVERIFY(!store.walletData()->priKey); // listeners find the keys already gone
    });
    // lock emits synchronously: both entries are recorded without spinning the event loop, changed
    // first and locked second.
    store.lock();
    QCOMPARE(order, QStringList({QStringLiteral("changed"), QStringLiteral("locked")}));
    QVERIFY(*store.walletData() == loaded); // address and cipher data stay for the next sign-in
    QVERIFY(priKey.expired());              // no copy kept anywhere: the wiping memory is freed
    QVERIFY(curvePriKey.expired());

    // And the next sign-in derives the keys again.
    runInBackground([&] { store.decryptWallet(SecretBytes::fromUtf8(recipe.password)); });
    QTRY_VERIFY(store.walletData()->priKey);
    QCOMPARE(store.walletData()->priKey->view(), QByteArrayView(recipe.seed));
}

void WalletDataStoreTest::loadRefusesWhatIsNotASmallRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // Each row replaces the wallet file with something that is not a small regular file, along
    // with the reason the log line must give.
    QTest::newRow("FIFO") << QStringLiteral("fifo") << QStringLiteral("not a regular file");
    QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("not a regular file");
    QTest::newRow("2 MiB") << QStringLiteral("big") << QStringLiteral("larger than 1048576 bytes");
    QTest::newRow("link to a device") << QStringLiteral("device") << QStringLiteral("not a regular file");
}

void WalletDataStoreTest::loadRefusesWhatIsNotASmallRegularFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    TestHome home;
    // The file is written and then removed, only to learn the exact path the store will read.
    const QString path = home.writeWalletFile(walletFileContent(WalletRecipe()));
    QVERIFY(QFile::remove(path));
    const QByteArray native = QFile::encodeName(path);
    // The FIFO has no writer, so opening it for reading could block.
    if (kind == u"fifo")
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    else if (kind == u"folder")
        QVERIFY(QDir().mkpath(path));
    else if (kind == u"device")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else
        home.writeWalletFile(QByteArray(2 * 1024 * 1024, ' '));

    // The loader neither hangs on the FIFO nor reads the device or the big file: one line, at once.
    WalletDataStore store;
    int completions = 0;
    QElapsedTimer timer;
    timer.start();
    store.loadWalletData([&](const WalletData&) { ++completions; });
    // A 3-second bound: a blocked FIFO open or a read of /dev/zero would exceed it.
    QTRY_COMPARE_WITH_TIMEOUT(m_log->lines().size(), 1, 3000);
    // waitForDone returns false if a worker is still busy when the timeout ends.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(3000));
    const QString line = m_log->lines().value(0);
    QVERIFY2(line.startsWith(QStringLiteral("----->>> 加载钱包数据失败: ")), qPrintable(line));
    QVERIFY2(line.contains(reason), qPrintable(line));
    QCOMPARE(completions, 0);
    QVERIFY(!store.walletData());
}

QTEST_GUILESS_MAIN(WalletDataStoreTest)
#include "tst_walletdatastore.moc"
