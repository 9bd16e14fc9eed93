#pragma once

#include "wallet/SecretBytes.h"
#include "wallet/WalletData.h"

#include <QMutex>
#include <QObject>

#include <functional>
#include <optional>

namespace pevra {

/// The one shared store of the signed-in user's wallet and the only place its decrypted keys live.
/// `walletData` belongs to the main thread: it is assigned only there, and every assignment emits
/// walletDataChanged().
class WalletDataStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WalletDataStore)

public:
    using Completion = std::function<void(const WalletData&)>;

    explicit WalletDataStore(QObject* parent = nullptr);
    ~WalletDataStore() override;

    std::optional<WalletData> walletData() const;
    /// Main thread only.
    void setWalletData(std::optional<WalletData> walletData);

    /// Reads the wallet file in the background, publishes the record on the main thread, then calls
    /// `completion` there with the same record, even if the store is gone by then. A failure is logged, and
    /// `failed` (if given) called there.
    void loadWalletData(Completion completion = {}, std::function<void()> failed = {});

    /// Unlocks the loaded wallet with the password's UTF-8 bytes; for a background thread. On success the
    /// record with both keys is queued for publication on the main thread before this returns.
    /// Throws WalletError.
    void decryptWallet(const SecretBytes& password);

    /// The record `snapshot` with both private keys, unlocked with the password's UTF-8 bytes. Pure: touches
    /// no store, so it can run on a thread that outlives the store. Throws WalletError.
    static WalletData unlockedWalletData(const WalletData& snapshot, const SecretBytes& password);

    /// Drops the private keys (wiped once no one holds them) and keeps the address and cipher data, so that
    /// a later sign-in derives them again. Emits walletDataChanged() and then locked(). Main thread only.
    void lock();

signals:
    void walletDataChanged();
    /// The user signed out or the session locked: work that uses the keys (decryptions under way) stops.
    void locked();

private:
    mutable QMutex m_mutex; // guards m_walletData against the snapshot taken off the main thread
    std::optional<WalletData> m_walletData;
};

} // namespace pevra
