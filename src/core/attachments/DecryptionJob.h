#pragma once

#include "attachments/KeyEnvelope.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

template<typename T> class QFutureWatcher;

namespace pevra {

/// The decryption of one attachment on a worker thread. Everything it reports arrives on the thread that
/// made it: progress (sealed bytes done of total), then exactly one ending, finished (the written path),
/// failed (the alert text) or cancelled (which shows nothing). Destroying it cancels the work and waits for
/// it, which notices within one chunk and removes its scratch file.
class DecryptionJob final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DecryptionJob)

public:
    enum class State { ready, running, finished, failed, cancelled };
    /// Where the plain file goes: beside the attachment, to keep; or to a copy in the private runtime folder,
    /// to open and forget (removed on sign-out, lock and quit).
    enum class Target { besideAttachment, runtimeCopy };

    /// A null `curvePriKey` (no wallet unlocked) fails with "Decrypt wallet please" once started.
    DecryptionJob(QString filePath, std::shared_ptr<const SecretBytes> curvePriKey, QString nonceHex = envelopeNonce(),
                  QObject* parent = nullptr, Target target = Target::besideAttachment);
    ~DecryptionJob() override;

    void start();
    /// Stops the work; the scratch file goes and `cancelled` follows. Nothing happens once it has ended.
    void cancel();

    const QString& filePath() const { return m_filePath; }
    State state() const { return m_state; }
    bool isActive() const { return m_state == State::ready || m_state == State::running; }
    qint64 bytesDone() const { return m_done.load(std::memory_order_relaxed); }
    qint64 bytesTotal() const { return m_total.load(std::memory_order_relaxed); }

signals:
    void progressChanged(qint64 done, qint64 total);
    void finished(const QString& writtenPath);
    void failed(const QString& alertMessage);
    void cancelled();

private:
    struct Ending
    {
        State state = State::failed;
        QString text; // the written path or the alert
    };

    Ending run(std::shared_ptr<const SecretBytes> curvePriKey);
    void end(State state, const QString& text);

    const QString m_filePath;
    std::shared_ptr<const SecretBytes> m_curvePriKey; // handed to the worker when it starts
    const QString m_nonceHex;
    const Target m_target;
    State m_state = State::ready;
    std::atomic<bool> m_cancel{false};
    std::atomic<qint64> m_done{0};
    std::atomic<qint64> m_total{0};
    std::atomic<bool> m_progressPosted{false};
    QFutureWatcher<Ending>* m_watcher = nullptr;
};

} // namespace pevra
