/*
 * Runs attachment decryptions with at most maxRunning started at once and the rest held in
 * m_waiting in arrival order, plus runtime-copy decryptions that take no slot. enqueue keys a job
 * by path in m_jobs and queues the path; startWaiting starts jobs from the front while slots are
 * free. A queued job's finished, failed or cancelled signal calls retire, which schedules its
 * deletion, frees its slot and starts the next waiting job. cancelAll, also run by the destructor,
 * drops copies, waiting paths and jobs together, then reports each queued path as cancelled.
 */
#include "attachments/DecryptionQueue.h"

#include "attachments/DecryptionJob.h"
#include "wallet/WalletDataStore.h"

#include <QStringList>

#include <algorithm>

namespace pevra {

DecryptionQueue::DecryptionQueue(const WalletDataStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{}

DecryptionQueue::~DecryptionQueue()
{
    cancelAll();
}

bool DecryptionQueue::enqueue(const QString& filePath)
{
    if (isActive(filePath))
        return false;
    // The key is read now, not when the job starts; with no wallet data the job gets nullptr.
    const std::optional<WalletData> wallet = m_store.walletData();
    auto job = std::make_unique<DecryptionJob>(filePath, wallet ? wallet->curvePriKey : nullptr);
    DecryptionJob* raw = job.get();
    connect(raw, &DecryptionJob::progressChanged, this, [this, filePath](qint64 done, qint64 total) {
        emit progressChanged(filePath, done, total);
        emit changed(filePath);
    });
    connect(raw, &DecryptionJob::finished, this, [this, filePath](const QString& written) {
        retire(filePath);
        emit finished(filePath, written);
    });
    connect(raw, &DecryptionJob::failed, this, [this, filePath](const QString& message) {
        retire(filePath);
        emit failed(filePath, message);
    });
    connect(raw, &DecryptionJob::cancelled, this, [this, filePath] {
        retire(filePath);
        emit cancelled(filePath);
    });
    // The job must be in m_jobs before startWaiting, which looks it up with at() and would throw
    // otherwise.
    m_jobs.emplace(filePath, std::move(job));
    m_waiting.push_back(filePath);
    startWaiting();
    emit changed(filePath);
    return true;
}

void DecryptionQueue::cancel(const QString& filePath)
{
    const auto it = m_jobs.find(filePath);
    if (it == m_jobs.end())
        return;
    // A waiting job holds no slot, so m_running stays as is; a started one is only asked to
    // cancel, and its cancelled signal later retires it and frees the slot.
    if (const auto waiting = std::find(m_waiting.begin(), m_waiting.end(), filePath); waiting != m_waiting.end()) {
        // Never started: it ends here, with nothing to wait for.
        m_waiting.erase(waiting);
        m_jobs.erase(it);
        emit cancelled(filePath);
        return;
    }
    it->second->cancel();
}

bool DecryptionQueue::openCopy(const QString& filePath)
{
    if (m_copies.count(filePath))
        return false;
    const std::optional<WalletData> wallet = m_store.walletData();
    auto job = std::make_unique<DecryptionJob>(filePath, wallet ? wallet->curvePriKey : nullptr, envelopeNonce(),
                                               nullptr, DecryptionJob::Target::runtimeCopy);
    DecryptionJob* raw = job.get();
    const auto retireCopy = [this, filePath] {
        // Deleted later: this runs inside one of the job's own signals.
        if (const auto it = m_copies.find(filePath); it != m_copies.end()) {
            it->second.release()->deleteLater();
            m_copies.erase(it);
        }
    };
    connect(raw, &DecryptionJob::finished, this, [this, filePath, retireCopy](const QString& written) {
        retireCopy();
        emit copyFinished(filePath, written);
    });
    connect(raw, &DecryptionJob::failed, this, [this, filePath, retireCopy](const QString& message) {
        retireCopy();
        emit copyFailed(filePath, message);
    });
    // A cancelled copy ends without any outward signal.
    connect(raw, &DecryptionJob::cancelled, this, retireCopy);
    m_copies.emplace(filePath, std::move(job));
    // Started at once and never counted in m_running, so copies do not delay queued jobs.
    raw->start();
    return true;
}

void DecryptionQueue::cancelAll()
{
    // Copies first: their jobs are waited for, so that a sweep of the runtime folder after this finds them done.
    m_copies.clear();
    m_waiting.clear();
    // Zeroed here because the jobs are destroyed directly, never passing through retire's
    // decrement.
    m_running = 0;
    // Destroying a job cancels it and waits for its work, which removes its scratch file before it returns.
    auto jobs = std::exchange(m_jobs, {});
    // The signals go out only after every job is destroyed, so their receivers already see
    // isActive() false for each path.
    QStringList paths;
    for (const auto& [path, job] : jobs)
        paths.append(path);
    jobs.clear();
    for (const QString& path : std::as_const(paths))
        emit cancelled(path);
}

std::optional<DecryptionQueue::Progress> DecryptionQueue::progress(const QString& filePath) const
{
    const auto it = m_jobs.find(filePath);
    if (it == m_jobs.end())
        return std::nullopt;
    const DecryptionJob& job = *it->second;
    // running is false while the job still waits for a slot.
    return Progress{job.state() == DecryptionJob::State::running, job.bytesDone(), job.bytesTotal()};
}

void DecryptionQueue::startWaiting()
{
    // With maxRunning 2, one job running and three waiting, one more starts; the other two wait
    // until retire frees a slot.
    while (m_running < maxRunning && !m_waiting.empty()) {
        const QString path = m_waiting.front();
        m_waiting.pop_front();
        ++m_running;
        m_jobs.at(path)->start();
        emit changed(path);
    }
}

void DecryptionQueue::retire(const QString& filePath)
{
    const auto it = m_jobs.find(filePath);
    // An unknown path returns here without touching m_running, so the count never drops for a job
    // that is already gone.
    if (it == m_jobs.end())
        return;
    // Deleted later: this runs inside one of the job's own signals.
    it->second.release()->deleteLater();
    m_jobs.erase(it);
    --m_running;
    startWaiting();
}

} // namespace pevra
