#include "attachments/DecryptionJob.h"

#include "attachments/AttachmentDecryption.h"
#include "attachments/AttachmentsFolder.h"
#include "attachments/DecryptionQueue.h"
#include "platform/NotificationBus.h"
#include "platform/Threads.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace pevra {

namespace {

// Decryptions get threads of their own: the global pool sorts and searches the list, which a long decryption
// must not hold back. Owned by the application object, whose end waits for a task still running.
QThreadPool* decryptionPool()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(DecryptionQueue::maxRunning);
    }
    return pool;
}

} // namespace

DecryptionJob::DecryptionJob(QString filePath, std::shared_ptr<const SecretBytes> curvePriKey, QString nonceHex,
                             QObject* parent, Target target)
    : QObject(parent)
    , m_filePath(std::move(filePath))
    , m_curvePriKey(std::move(curvePriKey))
    , m_nonceHex(std::move(nonceHex))
    , m_target(target)
{}

DecryptionJob::~DecryptionJob()
{
    m_cancel = true;
    if (m_watcher)
        m_watcher->waitForFinished();
}

void DecryptionJob::start()
{
    if (m_state != State::ready || m_cancel)
        return;
    m_state = State::running;
    if (!m_curvePriKey) {
        // Nothing is read without a wallet, not even the name. A cancel meanwhile wins, as it does over any failure.
        QMetaObject::invokeMethod(
            this, [this] { end(m_cancel ? State::cancelled : State::failed, QStringLiteral("Decrypt wallet please")); },
            Qt::QueuedConnection);
        return;
    }
    m_watcher = new QFutureWatcher<Ending>(this);
    connect(m_watcher, &QFutureWatcherBase::finished, this, [this] {
        const Ending ending = m_watcher->result();
        end(ending.state, ending.text);
    });
    // The task may use this object: the destructor waits for it. The key goes with it and is let go as soon
    // as the work is done, not when this object goes.
    m_watcher->setFuture(QtConcurrent::run(
        decryptionPool(), [this, key = std::move(m_curvePriKey)]() mutable { return run(std::move(key)); }));
}

void DecryptionJob::cancel()
{
    if (!isActive() || m_cancel.exchange(true))
        return;
    // A task notices the flag; without one, nothing else is coming but the ending already queued, if any.
    if (m_state == State::ready)
        QMetaObject::invokeMethod(
            this, [this] { end(State::cancelled, {}); }, Qt::QueuedConnection);
}

// On a worker thread. Qt drops the calls it queues on this object if the object goes first.
DecryptionJob::Ending DecryptionJob::run(std::shared_ptr<const SecretBytes> curvePriKey)
{
    // First, before the thread gives way: a task that never got a thread is run here by the destructor's wait,
    // on the thread of the window.
    if (m_cancel)
        return {State::cancelled, {}};
    yieldToInterface();
    QString fileId;
    if (QString message = checkAttachmentName(m_filePath, &fileId); !message.isEmpty())
        return {State::failed, message};
    StreamControl control;
    control.cancel = &m_cancel;
    control.progress = [this](qint64 done, qint64 total) {
        m_done.store(done, std::memory_order_relaxed);
        m_total.store(total, std::memory_order_relaxed);
        // One report in flight at a time: the main thread reads the latest figures when it gets there. Both sides
        // exchange the flag, so a report skipped here finds the figures stored before it.
        if (!m_progressPosted.exchange(true))
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_progressPosted.exchange(false);
                    if (m_state == State::running)
                        emit progressChanged(bytesDone(), bytesTotal());
                },
                Qt::QueuedConnection);
    };
    Ending ending;
    try {
        ending = {State::finished, m_target == Target::runtimeCopy
                                       ? decryptAttachmentCopy(m_filePath, fileId, *curvePriKey, m_nonceHex, control)
                                       : decryptAttachment(m_filePath, fileId, *curvePriKey, m_nonceHex, control)};
    } catch (const StreamCancelled&) {
        ending.state = State::cancelled;
    } catch (const Error& error) {
        ending.text = decryptErrorMessage(m_filePath, error);
    } catch (const std::exception& error) {
        ending.text = QStringLiteral("Decrypt Error：") + QString::fromUtf8(error.what());
    }
    if (ending.state == State::failed && m_cancel)
        ending = {State::cancelled, {}}; // a cancel that raced a failure shows nothing
    return ending;
}

void DecryptionJob::end(State state, const QString& text)
{
    if (!isActive())
        return;
    m_curvePriKey.reset();
    m_state = state;
    switch (state) {
    case State::finished:
        // A runtime copy is nobody's business but the opener's: the folder gained nothing.
        if (m_target == Target::besideAttachment)
            NotificationBus::instance().post(fileMovedNotification,
                                             {{QStringLiteral("path"), outputCandidate(m_filePath)}});
        emit finished(text);
        break;
    case State::failed:
        emit failed(text);
        break;
    case State::cancelled:
        emit cancelled();
        break;
    case State::ready:
    case State::running:
        break;
    }
}

} // namespace pevra
