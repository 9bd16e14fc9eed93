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

bool DecryptionQueue::enqueue(const QString& fileURL)
{
    if (isActive(fileURL))
        return false;
    const std::optional<WalletData> wallet = m_store.walletData();
    auto job = std::make_unique<DecryptionJob>(fileURL, wallet ? wallet->curvePriKey : nullptr);
    DecryptionJob* raw = job.get();
    connect(raw, &DecryptionJob::progressChanged, this, [this, fileURL] { emit changed(fileURL); });
    connect(raw, &DecryptionJob::finished, this, [this, fileURL](const QString& written) {
        retire(fileURL);
        emit finished(fileURL, written);
    });
    connect(raw, &DecryptionJob::failed, this, [this, fileURL](const QString& message) {
        retire(fileURL);
        emit failed(fileURL, message);
    });
    connect(raw, &DecryptionJob::cancelled, this, [this, fileURL] {
        retire(fileURL);
        emit cancelled(fileURL);
    });
    m_jobs.emplace(fileURL, std::move(job));
    m_waiting.push_back(fileURL);
    startWaiting();
    emit changed(fileURL);
    return true;
}

void DecryptionQueue::cancel(const QString& fileURL)
{
    const auto it = m_jobs.find(fileURL);
    if (it == m_jobs.end())
        return;
    if (const auto waiting = std::find(m_waiting.begin(), m_waiting.end(), fileURL); waiting != m_waiting.end()) {
        // Never started: it ends here, without a thread.
        m_waiting.erase(waiting);
        m_jobs.erase(it);
        emit cancelled(fileURL);
        return;
    }
    it->second->cancel();
}

void DecryptionQueue::cancelAll()
{
    m_waiting.clear();
    m_running = 0;
    // Destroying a job cancels it and joins its thread, which removes its scratch file before it returns.
    auto jobs = std::exchange(m_jobs, {});
    QStringList urls;
    for (const auto& [url, job] : jobs)
        urls.append(url);
    jobs.clear();
    for (const QString& url : std::as_const(urls))
        emit cancelled(url);
}

std::optional<DecryptionQueue::Progress> DecryptionQueue::progress(const QString& fileURL) const
{
    const auto it = m_jobs.find(fileURL);
    if (it == m_jobs.end())
        return std::nullopt;
    const DecryptionJob& job = *it->second;
    return Progress{job.state() == DecryptionJob::State::running, job.bytesDone(), job.bytesTotal()};
}

void DecryptionQueue::startWaiting()
{
    while (m_running < maxRunning && !m_waiting.empty()) {
        const QString url = m_waiting.front();
        m_waiting.pop_front();
        ++m_running;
        m_jobs.at(url)->start();
        emit changed(url);
    }
}

void DecryptionQueue::retire(const QString& fileURL)
{
    const auto it = m_jobs.find(fileURL);
    if (it == m_jobs.end())
        return;
    // Deleted later: this runs inside one of the job's own signals.
    it->second.release()->deleteLater();
    m_jobs.erase(it);
    --m_running;
    startWaiting();
}

} // namespace pevra
