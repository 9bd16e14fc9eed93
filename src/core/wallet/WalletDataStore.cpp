/*
 * Holds the wallet record behind a mutex so that any thread can take a snapshot, while assignments
 * happen on the store's own thread and each one emits walletDataChanged(). Loading runs
 * readWalletFile() in a Qt Concurrent task, and a watcher owned by the application object hands
 * the result back. Unlocking decrypts from a snapshot on the calling thread and queues the
 * publication of the unlocked record onto the store's thread. Locking drops both key pointers from
 * the current record and publishes it again.
 */
#include "wallet/WalletDataStore.h"

#include "platform/SystemLog.h"
#include "wallet/Errors.h"
#include "wallet/KeyDerivation.h"
#include "wallet/WalletCrypto.h"
#include "wallet/WalletFile.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QtConcurrent/qtconcurrenttask.h>

namespace pevra {

namespace {

// Queues the call onto the thread that `context` lives in. The call runs later from that thread's
// event loop, and Qt drops it if `context` is destroyed first.
void runOnMainThread(QObject* context, std::function<void()> step)
{
    QMetaObject::invokeMethod(context, std::move(step), Qt::QueuedConnection);
}

} // namespace

WalletDataStore::WalletDataStore(QObject* parent)
    : QObject(parent)
{}

WalletDataStore::~WalletDataStore() = default;

std::optional<WalletData> WalletDataStore::walletData() const
{
    // Hands back a copy taken under the lock, so the snapshot stays stable even if the main thread
    // assigns a new record later.
    const QMutexLocker lock(&m_mutex);
    return m_walletData;
}

void WalletDataStore::setWalletData(std::optional<WalletData> walletData)
{
    Q_ASSERT(QThread::currentThread() == thread());
    {
        // The lock is released before the signal, so a slot that calls walletData() does not try
        // to take the non-recursive mutex a second time.
        const QMutexLocker lock(&m_mutex);
        m_walletData = std::move(walletData);
    }
    emit walletDataChanged();
}

void WalletDataStore::loadWalletData(Completion completion, std::function<void()> failed)
{
    // The watcher belongs to the application object, which outlives the store and lives on the main thread, so
    // the result gets there even when the store is gone.
    auto* watcher = new QFutureWatcher<WalletData>(QCoreApplication::instance());
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, weakStore = QPointer<WalletDataStore>(this), completion = std::move(completion),
                      failed = std::move(failed)] {
                         // Deferred deletion, because the watcher is still emitting finished()
                         // while this lambda runs.
                         watcher->deleteLater();
                         // No result means the task caught an exception and never called
                         // addResult().
                         if (watcher->future().resultCount() == 0) { // the read failed and said so in the log
                             if (failed)
                                 failed();
                             return;
                         }
                         const WalletData record = watcher->future().result();
                         // If the store is gone, the record is not published, but completion still
                         // receives it.
                         if (weakStore)
                             weakStore->setWalletData(record);
                         if (completion)
                             completion(record);
                     });
    // Ahead of other background work: the user waits on it.
    watcher->setFuture(QtConcurrent::task([](QPromise<WalletData>& promise) {
                           try {
                               // Each exception is caught inside the task, so a failure shows only
                               // as a future without a result.
                               promise.addResult(readWalletFile());
                           } catch (const std::exception& error) {
                               // The project's Error type supplies its own description; any other
                               // std::exception falls back to what().
                               const auto* ours = dynamic_cast<const Error*>(&error);
                               systemLog(QStringLiteral("----->>> 加载钱包数据失败: ") +
                                         (ours ? ours->description() : QString::fromUtf8(error.what())));
                           }
                       })
                           .withPriority(1)
                           .spawn());
}

WalletData WalletDataStore::unlockedWalletData(const WalletData& snapshot, const SecretBytes& password)
{
    SecretBytes priKey;
    try {
        // An Error thrown by decryption is wrapped as decryptionFailed, and any other exception
        // passes through unchanged.
        priKey = decryptPrivateKey(password, snapshot.cipherData);
    } catch (const Error& error) {
        throw WalletError::decryptionFailed(error);
    }
    WalletData unlocked = snapshot;
    // The curve key is derived before priKey is moved into its shared pointer on the next line.
    unlocked.curvePriKey = std::make_shared<const SecretBytes>(deriveCurvePrivateKey(priKey));
    unlocked.priKey = std::make_shared<const SecretBytes>(std::move(priKey));
    return unlocked;
}

void WalletDataStore::decryptWallet(const SecretBytes& password)
{
    const std::optional<WalletData> snapshot = walletData();
    if (!snapshot)
        throw WalletError::walletNotLoaded();
    // Throws before anything is queued, so a wrong password leaves the published record untouched.
    WalletData unlocked = unlockedWalletData(*snapshot, password);
    // Queued before we return, so that whatever the caller queues next runs after the publication.
    runOnMainThread(this, [this, unlocked = std::move(unlocked)] { setWalletData(unlocked); });
}

void WalletDataStore::lock()
{
    Q_ASSERT(QThread::currentThread() == thread());
    // If no wallet is loaded, the empty optional is published again, and both signals still fire.
    std::optional<WalletData> record = walletData();
    if (record) {
        record->priKey.reset();
        record->curvePriKey.reset();
    }
    setWalletData(std::move(record));
    emit locked();
}

} // namespace pevra
