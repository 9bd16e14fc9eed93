#include "wallet/WalletDataStore.h"

#include "platform/SystemLog.h"
#include "wallet/Errors.h"
#include "wallet/KeyDerivation.h"
#include "wallet/WalletCrypto.h"
#include "wallet/WalletFile.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

namespace pevra {

namespace {

// The wallet file is read ahead of other background work, as the user waits on it.
constexpr int userInitiatedPriority = 1;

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
    const QMutexLocker lock(&m_mutex);
    return m_walletData;
}

void WalletDataStore::setWalletData(std::optional<WalletData> walletData)
{
    Q_ASSERT(QThread::currentThread() == thread());
    {
        const QMutexLocker lock(&m_mutex);
        m_walletData = std::move(walletData);
    }
    emit walletDataChanged();
}

void WalletDataStore::loadWalletData(Completion completion)
{
    QPointer<WalletDataStore> weakStore(this);
    // The application object outlives the store and lives on the main thread, so the result gets there
    // even when the store is gone.
    QObject* mainContext = QCoreApplication::instance();
    QThreadPool::globalInstance()->start(
        [weakStore, mainContext, completion = std::move(completion)]() mutable {
            WalletData record;
            try {
                record = readWalletFile();
            } catch (const std::exception& error) {
                const auto* ours = dynamic_cast<const Error*>(&error);
                systemLog(QStringLiteral("----->>> 加载钱包数据失败: ") +
                          (ours ? ours->description() : QString::fromUtf8(error.what())));
                return;
            }
            runOnMainThread(mainContext, [weakStore, record, completion = std::move(completion)] {
                if (weakStore)
                    weakStore->setWalletData(record);
                if (completion)
                    completion(record);
            });
        },
        userInitiatedPriority);
}

WalletData WalletDataStore::unlockedWalletData(const WalletData& snapshot, const SecretBytes& password)
{
    SecretBytes priKey;
    try {
        priKey = decryptPrivateKey(password, snapshot.cipherData);
    } catch (const Error& error) {
        throw WalletError::decryptionFailed(error);
    }
    WalletData unlocked = snapshot;
    unlocked.curvePriKey = std::make_shared<const SecretBytes>(deriveCurvePrivateKey(priKey));
    unlocked.priKey = std::make_shared<const SecretBytes>(std::move(priKey));
    return unlocked;
}

void WalletDataStore::decryptWallet(const SecretBytes& password)
{
    const std::optional<WalletData> snapshot = walletData();
    if (!snapshot)
        throw WalletError::walletNotLoaded();
    WalletData unlocked = unlockedWalletData(*snapshot, password);
    // Queued before we return, so that whatever the caller queues next runs after the publication.
    runOnMainThread(this, [this, unlocked = std::move(unlocked)] { setWalletData(unlocked); });
}

void WalletDataStore::lock()
{
    Q_ASSERT(QThread::currentThread() == thread());
    std::optional<WalletData> record = walletData();
    if (record) {
        record->priKey.reset();
        record->curvePriKey.reset();
    }
    setWalletData(std::move(record));
    emit locked();
}

} // namespace pevra
