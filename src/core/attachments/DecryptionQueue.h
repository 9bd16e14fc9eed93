#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>

namespace pevra {

class DecryptionJob;
class WalletDataStore;

/// The decryptions the user asked for: at most `maxRunning` at a time, the rest waiting in order, at most one
/// per attachment. Owns its jobs; cancelling all of them is how sign-out and quitting end the work.
class DecryptionQueue final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DecryptionQueue)

public:
    static constexpr int maxRunning = 2;

    struct Progress
    {
        bool running = false; // false while waiting for a free slot
        qint64 done = 0;
        qint64 total = 0;
    };

    explicit DecryptionQueue(const WalletDataStore& store, QObject* parent = nullptr);
    ~DecryptionQueue() override;

    /// Queues the decryption of `fileURL` with the wallet's key as it is now. False when that attachment is
    /// already queued or running.
    bool enqueue(const QString& fileURL);
    void cancel(const QString& fileURL);
    /// Cancels every job and waits until their threads have stopped and their scratch files are gone.
    void cancelAll();

    bool isActive(const QString& fileURL) const { return m_jobs.count(fileURL) != 0; }
    std::optional<Progress> progress(const QString& fileURL) const;
    int activeCount() const { return int(m_jobs.size()); }
    int runningCount() const { return m_running; }

signals:
    /// Queued, started or progressed: the row redraws.
    void changed(const QString& fileURL);
    void finished(const QString& fileURL, const QString& writtenPath);
    void failed(const QString& fileURL, const QString& alertMessage);
    void cancelled(const QString& fileURL);

private:
    void startWaiting();
    void retire(const QString& fileURL);

    const WalletDataStore& m_store;
    std::unordered_map<QString, std::unique_ptr<DecryptionJob>> m_jobs;
    std::deque<QString> m_waiting;
    int m_running = 0;
};

} // namespace pevra
