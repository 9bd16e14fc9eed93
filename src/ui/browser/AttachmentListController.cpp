#include "browser/AttachmentListController.h"

#include "attachments/AttachmentsFolderMonitor.h"
#include "attachments/DecryptionQueue.h"
#include "platform/Threads.h"
#include "wallet/WalletDataStore.h"

#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace pevra {

namespace {

// The main view makes a new list each time its section is chosen; the order chosen lasts for the process.
SortOrder& sessionSortOrder()
{
    static SortOrder order = SortOrder::newestFirst;
    return order;
}

} // namespace

// Not the global pool: Qt's raster painter hands parts of large fills to that one and waits for them, so a sort
// there would hold up the window's painting.
QThreadPool& listWorkPool()
{
    static QThreadPool* const pool = new QThreadPool; // never destroyed: the controllers wait for their own work
    return *pool;
}

namespace {} // namespace

AttachmentListController::AttachmentListController(WalletDataStore& walletStore, QObject* parent)
    : QObject(parent)
    , m_wantedOrder(sessionSortOrder())
{
    m_model = new AttachmentListModel(this);
    m_model->setSortOrder(m_wantedOrder); // still empty: costs nothing
    m_monitor = new AttachmentsFolderMonitor(this);
    m_queue = new DecryptionQueue(walletStore, this);
    m_arranger = new QFutureWatcher<PreparedPtr>(this);
    connect(m_arranger, &QFutureWatcherBase::finished, this, &AttachmentListController::finishArranging);

    connect(m_monitor, &AttachmentsFolderMonitor::changed, this, &AttachmentListController::applyChange);
    connect(m_monitor, &AttachmentsFolderMonitor::listed, this, &AttachmentListController::listed);

    // A job's figures and its ending reach the model from the queue alone; the file it wrote reaches the model
    // through the monitor, like any other file that arrives.
    connect(m_queue, &DecryptionQueue::changed, this, &AttachmentListController::jobChanged);
    connect(m_queue, &DecryptionQueue::finished, this, [this](const QString& filePath, const QString& writtenPath) {
        jobEnded(filePath);
        m_revealWhenListed = writtenPath.section(u'/', -1);
        // The folder watch may have listed the file before the job's ending got here.
        if (!m_arranging)
            revealWrittenFile();
        emit decrypted(filePath, writtenPath);
    });
    connect(m_queue, &DecryptionQueue::failed, this, [this](const QString& filePath, const QString& message) {
        jobEnded(filePath);
        emit decryptionFailed(filePath, message);
    });
    connect(m_queue, &DecryptionQueue::cancelled, this, &AttachmentListController::jobEnded);
    // Signing out and the session's lock stop every decryption at once, before the list goes.
    connect(&walletStore, &WalletDataStore::locked, m_queue, &DecryptionQueue::cancelAll);
}

AttachmentListController::~AttachmentListController()
{
    // The jobs stop (and their scratch files go) before the model they report to.
    m_queue->cancelAll();
    if (m_arranging) {
        m_arranger->cancel();
        m_arranger->waitForFinished();
    }
}

QString AttachmentListController::folder() const
{
    return m_monitor->folder();
}

void AttachmentListController::start()
{
    m_monitor->start();
    m_model->setFolder(m_monitor->folder());
}

void AttachmentListController::stop()
{
    m_monitor->stop();
}

bool AttachmentListController::isWatching() const
{
    return m_monitor->isStarted();
}

void AttachmentListController::reload()
{
    m_monitor->reload();
}

void AttachmentListController::setSortOrder(SortOrder order)
{
    if (order == m_wantedOrder)
        return;
    m_wantedOrder = order;
    sessionSortOrder() = order;
    emit sortOrderChanged(order);
    arrange();
}

void AttachmentListController::setFilterText(const QString& text)
{
    if (text == m_wantedFilter)
        return;
    m_wantedFilter = text;
    emit filterTextChanged(text);
    arrange();
}

void AttachmentListController::applyChange(const std::shared_ptr<const FolderChange>& change)
{
    // While a worker arranges the rows, the model must stay as it is: what changes meanwhile waits, in order.
    if (m_arranging) {
        m_waitingChanges.push_back(change);
        return;
    }
    m_model->setFolder(m_monitor->folder());
    if (!change->reset || change->added.size() < size_t(arrangeOffThread)) {
        m_model->applyChange(*change);
        arrange();
        listApplied();
        return;
    }
    runArranged([change, order = m_wantedOrder, filter = m_wantedFilter](const std::function<bool()>& cancelled) {
        return AttachmentListModel::prepare(*change, order, filter, cancelled);
    });
}

// Brings the model to the order and search asked for: at once for a small list, else on a worker, one step at a
// time; each finished step looks again, so that only the latest wish is worked on.
void AttachmentListController::arrange()
{
    if (m_arranging)
        return;
    const bool small = m_model->totalCount() < arrangeOffThread;
    if (m_model->sortOrder() != m_wantedOrder) {
        if (small) {
            m_model->setSortOrder(m_wantedOrder);
            emit rowsArranged(true);
        } else {
            runArranged([snapshot = m_model->snapshot(),
                         order = m_wantedOrder](const std::function<bool()>& cancelled) mutable {
                return AttachmentListModel::prepareOrder(std::move(snapshot), order, cancelled);
            });
            return;
        }
    }
    if (m_model->filterText() != m_wantedFilter) {
        if (small) {
            m_model->setFilterText(m_wantedFilter);
            emit rowsArranged(false);
        } else {
            runArranged([snapshot = m_model->snapshot(), text = m_wantedFilter](const std::function<bool()>&) mutable {
                return AttachmentListModel::prepareFilter(std::move(snapshot), text);
            });
        }
    }
}

void AttachmentListController::runArranged(std::function<PreparedPtr(const std::function<bool()>& cancelled)> work)
{
    m_arranging = true;
    m_arranger->setFuture(QtConcurrent::run(&listWorkPool(), [work = std::move(work)](QPromise<PreparedPtr>& promise) {
        yieldToInterface(); // on a busy machine the window's thread comes first
        if (PreparedPtr prepared = work([&promise] { return promise.isCanceled(); }))
            promise.addResult(std::move(prepared));
    }));
}

void AttachmentListController::finishArranging()
{
    m_arranging = false;
    QFuture<PreparedPtr> future = m_arranger->future();
    if (future.isCanceled() || future.resultCount() == 0)
        return; // only when the controller goes
    // result(), not takeResult(): taking resets the future to a state that waitForFinished() never leaves.
    const PreparedPtr prepared = future.result();
    const bool reordered = prepared->kind != AttachmentListModel::Prepared::Kind::filter;
    m_model->adopt(*prepared);
    *prepared = {}; // the rows it swapped out go now, not with the watcher's next task
    // What came meanwhile, in order; one of them may start another arrangement, which keeps the rest waiting.
    while (!m_arranging && !m_waitingChanges.empty()) {
        const std::shared_ptr<const FolderChange> next = m_waitingChanges.front();
        m_waitingChanges.erase(m_waitingChanges.begin());
        applyChange(next);
    }
    arrange();
    listApplied(reordered);
}

void AttachmentListController::listApplied(bool reordered)
{
    revealWrittenFile();
    emit rowsArranged(reordered);
}

void AttachmentListController::revealWrittenFile()
{
    if (m_revealWhenListed.isEmpty())
        return;
    if (const QModelIndex row = m_model->indexOfName(m_revealWhenListed); row.isValid()) {
        m_revealWhenListed.clear();
        emit writtenFileShown(row);
    } else if (m_model->contains(m_revealWhenListed)) {
        // Listed but hidden by the search: the selection stays where the user has it, now and later.
        m_revealWhenListed.clear();
    }
}

void AttachmentListController::jobChanged(const QString& filePath)
{
    const std::optional<DecryptionQueue::Progress> job = m_queue->progress(filePath);
    if (!job)
        return;
    const double fraction = !job->running ? -1.0 : job->total > 0 ? double(job->done) / double(job->total) : 0.0;
    m_model->setJobProgress(filePath, fraction);
}

void AttachmentListController::jobEnded(const QString& filePath)
{
    m_model->clearJob(filePath);
}

} // namespace pevra
