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

    /// Queues the decryption of `filePath` with the wallet's key as it is now. False when that attachment is
    /// already queued or running.
    bool enqueue(const QString& filePath);
    void cancel(const QString& filePath);
    /// Cancels every job and waits until their work has stopped and their scratch files are gone.
    void cancelAll();

    /// Decrypts `filePath` into a runtime copy to open, beside the queue (it takes no slot and shows no
    /// progress in the row); ends in copyFinished or copyFailed, or silently when cancelled. False when a copy
    /// of that attachment is already being made.
    bool openCopy(const QString& filePath);

    bool isActive(const QString& filePath) const { return m_jobs.count(filePath) != 0; }
    std::optional<Progress> progress(const QString& filePath) const;
    int activeCount() const { return int(m_jobs.size()); }
    int runningCount() const { return m_running; }

signals:
    /// Queued, started or progressed: the row redraws.
    void changed(const QString& filePath);
    /// Sealed bytes done of total, as the job reports them (coalesced), just before the matching changed().
    void progressChanged(const QString& filePath, qint64 done, qint64 total);
    void finished(const QString& filePath, const QString& writtenPath);
    void failed(const QString& filePath, const QString& alertMessage);
    void cancelled(const QString& filePath);
    void copyFinished(const QString& filePath, const QString& copyPath);
    void copyFailed(const QString& filePath, const QString& alertMessage);

private:
    void startWaiting();
    void retire(const QString& filePath);

    const WalletDataStore& m_store;
    std::unordered_map<QString, std::unique_ptr<DecryptionJob>> m_jobs;
    std::unordered_map<QString, std::unique_ptr<DecryptionJob>> m_copies;
    std::deque<QString> m_waiting;
    int m_running = 0;
};

} // namespace pevra
