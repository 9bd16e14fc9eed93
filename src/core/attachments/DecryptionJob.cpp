#include "attachments/DecryptionJob.h"

#include "attachments/AttachmentDecryption.h"
#include "attachments/AttachmentsFolder.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Threads.h"

#include <QMetaObject>

namespace pevra {

DecryptionJob::DecryptionJob(QString fileURL, std::shared_ptr<const SecretBytes> curvePriKey, QString nonceHex,
                             QObject* parent)
    : QObject(parent)
    , m_fileURL(std::move(fileURL))
    , m_curvePriKey(std::move(curvePriKey))
    , m_nonceHex(std::move(nonceHex))
{}

DecryptionJob::~DecryptionJob()
{
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
}

void DecryptionJob::start()
{
    if (m_state != State::ready)
        return;
    m_state = State::running;
    if (!m_curvePriKey) {
        // Nothing is read without a wallet, not even the name.
        QMetaObject::invokeMethod(
            this, [this] { end(State::failed, QStringLiteral("Decrypt wallet please")); }, Qt::QueuedConnection);
        return;
    }
    m_thread = std::thread([this] { run(); });
}

void DecryptionJob::cancel()
{
    if (!isActive() || m_cancel.exchange(true))
        return;
    if (!m_thread.joinable()) // never started: nothing to wait for
        QMetaObject::invokeMethod(
            this, [this] { end(State::cancelled, {}); }, Qt::QueuedConnection);
}

// On the job's own thread. Results go back as queued calls on this object: the destructor joins this thread
// before the object goes, and Qt drops calls still queued for an object that is gone.
void DecryptionJob::run()
{
    yieldToInterface();
    State ending = State::failed;
    QString text;
    if (m_cancel) {
        ending = State::cancelled;
    } else if (QString fileId; !(text = checkAttachmentName(m_fileURL, &fileId)).isEmpty()) {
        ending = State::failed;
    } else {
        StreamControl control;
        control.cancel = &m_cancel;
        control.progress = [this](qint64 done, qint64 total) {
            m_done.store(done, std::memory_order_relaxed);
            m_total.store(total, std::memory_order_relaxed);
            // One report in flight at a time: the main thread reads the latest figures when it gets there.
            if (!m_progressPosted.exchange(true))
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        m_progressPosted = false;
                        if (m_state == State::running)
                            emit progressChanged(bytesDone(), bytesTotal());
                    },
                    Qt::QueuedConnection);
        };
        try {
            text = decryptAttachment(m_fileURL, fileId, *m_curvePriKey, m_nonceHex, control);
            ending = State::finished;
        } catch (const StreamCancelled&) {
            ending = State::cancelled;
        } catch (const Error& error) {
            text = decryptErrorMessage(m_fileURL, error);
        } catch (const std::exception& error) {
            text = QStringLiteral("Decrypt Error：") + QString::fromUtf8(error.what());
        }
        if (ending == State::failed && m_cancel)
            ending = State::cancelled; // a cancel that raced a failure shows nothing
    }
    m_curvePriKey.reset();
    QMetaObject::invokeMethod(
        this, [this, ending, text] { end(ending, text); }, Qt::QueuedConnection);
}

void DecryptionJob::end(State state, const QString& text)
{
    if (m_thread.joinable())
        m_thread.join(); // it has posted this call as its last act
    m_curvePriKey.reset();
    m_state = state;
    switch (state) {
    case State::finished:
        DistributedNotificationCenter::defaultCenter().post(fileMovedNotification,
                                                            {{QStringLiteral("path"), outputCandidate(m_fileURL)}});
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
