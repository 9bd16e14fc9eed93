#include "attachments/AttachmentsFolderMonitor.h"

#include "attachments/AttachmentsFolder.h"
#include "platform/NotificationBus.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

#include <sys/stat.h>

namespace pevra {

namespace {

// The inode of the folder at `path`, or 0 when no folder stands there (a link to a folder counts, as for opendir).
quint64 folderInode(const QString& path)
{
    struct stat info
    {
    };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return 0;
    return quint64(info.st_ino);
}

// Listings get threads of their own: a key derivation or a sort on the global pool must not hold back the list.
QThreadPool* listingPool()
{
    // Owned by the application object, whose end waits for a listing still running.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(2);
    }
    return pool;
}

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash > 0 ? path.left(slash) : QStringLiteral("/");
}

} // namespace

struct AttachmentsFolderMonitor::Result
{
    std::shared_ptr<const FolderChange> change; // null when nothing changed
    QString failure;                            // null when the listing succeeded
};

// What one run of the monitor (start to stop) knows of the folder. Touched only by the listing in flight,
// of which there is at most one per run.
struct AttachmentsFolderMonitor::State
{
    enum class Last { nothing, listed, failed };
    Last last = Last::nothing;
    FolderIndex previous;
    std::atomic<bool> cancelled = false; // the run has ended: a listing still under way stops early

    std::shared_ptr<const Result> list(const QString& folder)
    {
        auto result = std::make_shared<Result>();
        QString reason;
        std::optional<std::vector<FolderEntry>> entries;
        if (folder.isNull())
            reason = QStringLiteral("无法获取 Documents 目录"); // already printed when the folder was resolved
        else
            entries = listAttachmentEntries(folder, &reason, &cancelled);
        if (cancelled)
            return result; // dropped on arrival anyway
        if (!entries) {
            result->failure = reason;
            // The list empties once, not at every failed attempt while the folder stays away.
            if (std::exchange(last, Last::failed) != Last::failed) {
                previous = FolderIndex();
                auto change = std::make_shared<FolderChange>();
                change->reset = true;
                result->change = std::move(change);
            }
            return result;
        }
        FolderIndex next(std::move(*entries));
        auto change = std::make_shared<FolderChange>();
        if (std::exchange(last, Last::listed) != Last::listed) {
            change->reset = true;
            change->added = next.entries();
        } else {
            *change = diffFolderEntries(previous, next);
        }
        previous = std::move(next);
        if (!change->isEmpty())
            result->change = std::move(change);
        return result;
    }
};

AttachmentsFolderMonitor::AttachmentsFolderMonitor(QObject* parent)
    : AttachmentsFolderMonitor(QString(), parent)
{}

AttachmentsFolderMonitor::AttachmentsFolderMonitor(const QString& folder, QObject* parent)
    : QObject(parent)
    , m_givenFolder(folder)
{
    qRegisterMetaType<std::shared_ptr<const FolderChange>>();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &AttachmentsFolderMonitor::startListing);
}

AttachmentsFolderMonitor::~AttachmentsFolderMonitor()
{
    stop();
}

void AttachmentsFolderMonitor::start()
{
    if (m_started)
        return;
    m_started = true;
    ++m_generation;
    m_state = std::make_shared<State>();
    m_folder = m_givenFolder.isEmpty() ? attachmentsFolderPath() : QDir::cleanPath(m_givenFolder);

    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &AttachmentsFolderMonitor::directoryChanged);
    updateWatch();
    m_busConnection =
        connect(&NotificationBus::instance(), &NotificationBus::posted, this, [this](const QString& name) {
            if (name == fileMovedNotification)
                trigger();
        });
    m_localConnection =
        connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this, [this](const QString& name) {
            if (name == refreshFileListNotification)
                trigger();
        });
    trigger();
}

void AttachmentsFolderMonitor::stop()
{
    if (!m_started)
        return;
    m_started = false;
    ++m_generation; // whatever is in flight now belongs to a finished run
    m_inFlight = false;
    m_pending = false;
    m_timer.stop();
    m_state->cancelled = true;
    m_state.reset();
    disconnect(m_busConnection);
    disconnect(m_localConnection);
    delete m_watcher;
    m_watcher = nullptr;
    m_watched.clear();
    m_accepted.clear();
}

void AttachmentsFolderMonitor::reload()
{
    trigger();
}

void AttachmentsFolderMonitor::trigger()
{
    if (!m_started)
        return;
    if (m_inFlight) {
        m_pending = true; // the listing under way may have read the folder before this change
        return;
    }
    if (m_timer.isActive())
        return; // the listing already scheduled starts after this change
    const qint64 wait = m_lastStart.isValid() ? coalescingInterval - m_lastStart.elapsed() : 0;
    m_timer.start(int(std::clamp<qint64>(wait, 0, coalescingInterval)));
}

void AttachmentsFolderMonitor::startListing()
{
    if (!m_started || m_inFlight)
        return;
    m_inFlight = true;
    m_lastStart.start();
    const std::shared_ptr<State> state = m_state;
    const QString folder = m_folder;
    const quint64 generation = m_generation;
    const QPointer<AttachmentsFolderMonitor> self(this);
    listingPool()->start([state, folder, generation, self] {
        std::shared_ptr<const Result> result = state->list(folder);
        // Back on the main thread through the application object, which outlives the monitor; the monitor
        // itself is looked at only there.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app,
                [self, generation, result] {
                    if (self)
                        self->finishListing(generation, result);
                },
                Qt::QueuedConnection);
        }
    });
}

void AttachmentsFolderMonitor::finishListing(quint64 generation, const std::shared_ptr<const Result>& result)
{
    if (generation != m_generation)
        return; // stopped since it began
    m_inFlight = false;
    ++m_listingCount;
    bool again = std::exchange(m_pending, false);
    if (updateWatch()) // the folder came or went while it was read
        again = true;
    const QPointer<AttachmentsFolderMonitor> self(this);
    if (result->change)
        emit changed(result->change);
    if (self && generation == m_generation && !result->failure.isNull())
        emit listingFailed(result->failure);
    if (self && generation == m_generation)
        emit listed();
    if (self && generation == m_generation && again)
        trigger();
}

void AttachmentsFolderMonitor::directoryChanged(const QString& path)
{
    // A change in the parent matters only when the folder itself came, went or was replaced.
    if (updateWatch() || path == m_folder)
        trigger();
}

bool AttachmentsFolderMonitor::updateWatch()
{
    if (!m_watcher || m_folder.isEmpty())
        return false;
    // The folder and its parent (to see the folder renamed, removed or replaced), or while the folder is missing
    // its nearest existing parent (to see it come back). What is watched is known by path and inode, so that a
    // folder replaced under the same name is watched anew. Looked at again after the watch is set: the folder may
    // have come in between.
    bool changed = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QList<std::pair<QString, quint64>> wanted;
        if (const quint64 inode = folderInode(m_folder); inode != 0) {
            const QString parent = parentOf(m_folder);
            wanted = {{m_folder, inode}, {parent, folderInode(parent)}};
        } else {
            QString path = m_folder;
            quint64 parentInode = 0;
            while (parentInode == 0 && path != QStringLiteral("/")) {
                path = parentOf(path);
                parentInode = folderInode(path);
            }
            wanted = {{path, parentInode}};
        }
        // Compared with what was asked for, so that a path the watcher refuses is not asked for again and again;
        // but a path the watcher dropped by itself (removed, perhaps back with a reused inode) is taken anew.
        const QStringList watched = m_watcher->directories();
        const bool dropped = std::any_of(m_accepted.begin(), m_accepted.end(),
                                         [&watched](const QString& path) { return !watched.contains(path); });
        if (wanted == m_watched && !dropped)
            return changed;
        if (!watched.isEmpty())
            m_watcher->removePaths(watched);
        for (const auto& [path, inode] : wanted)
            m_watcher->addPath(path);
        m_watched = wanted;
        m_accepted = m_watcher->directories();
        changed = true;
    }
    return changed;
}

} // namespace pevra
