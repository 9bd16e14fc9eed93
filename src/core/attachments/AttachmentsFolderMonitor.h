#pragma once

#include "attachments/FolderListing.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <utility>

class QFileSystemWatcher;

namespace pevra {

/// Keeps a listing of the attachments folder up to date while started and reports what changed.
///
/// Triggers: the folder's own changes (a file-system watch on the folder, or on its nearest existing parent while
/// it is missing, so that it is picked up again when created), "FileMovedNotification" from any process,
/// "RefreshFileList" in this process, and reload(). However many arrive, at most one listing starts per
/// coalescingInterval, and a trigger that arrives while a listing runs is followed by one more listing, so the
/// last change is never missed. Listing and comparing run on a thread pool of their own (a long decryption
/// on the global pool does not hold them back); results come back to the main thread. Lives on the main thread.
class AttachmentsFolderMonitor final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AttachmentsFolderMonitor)

public:
    static constexpr int coalescingInterval = 100; // ms

    /// Watches the attachments folder (Documents/PevraAttachments, resolved anew at each start()).
    explicit AttachmentsFolderMonitor(QObject* parent = nullptr);
    /// Watches `folder`.
    explicit AttachmentsFolderMonitor(const QString& folder, QObject* parent = nullptr);
    ~AttachmentsFolderMonitor() override;

    /// Starts watching and listening and lists at once; the first result is a reset. Does nothing when started.
    void start();
    /// Stops watching and listening; results still in flight are dropped. The next start() begins with a reset.
    void stop();
    bool isStarted() const { return m_started; }

    /// Asks for a listing, through the same coalescing step as every other trigger.
    void reload();

    /// The folder watched: the one given, or the attachments folder as resolved at the last start().
    QString folder() const { return m_folder; }
    /// Listings finished since construction, failed ones included.
    int listingCount() const { return m_listingCount; }
    /// Whether a listing runs or is scheduled.
    bool isBusy() const { return m_inFlight || m_timer.isActive(); }

signals:
    /// What changed since the previous listing; not emitted when nothing did.
    void changed(std::shared_ptr<const pevra::FolderChange> change);
    /// The folder could not be listed (missing, not a folder, not readable): the system's reason. A change with
    /// `reset` and no entries precedes it when the previous listing had succeeded.
    void listingFailed(const QString& reason);
    /// A listing has finished, whatever its result.
    void listed();

private:
    struct Result;
    struct State;

    void trigger();
    void startListing();
    void finishListing(quint64 generation, const std::shared_ptr<const Result>& result);
    bool updateWatch();
    void directoryChanged(const QString& path);

    QString m_givenFolder;
    QString m_folder;
    bool m_started = false;
    bool m_inFlight = false;
    bool m_pending = false;
    quint64 m_generation = 0;
    int m_listingCount = 0;
    QElapsedTimer m_lastStart;
    QTimer m_timer;
    std::shared_ptr<State> m_state;
    QFileSystemWatcher* m_watcher = nullptr;
    QList<std::pair<QString, quint64>> m_watched; // paths asked for, with their inodes
    QStringList m_accepted;                       // those the watcher took
    QMetaObject::Connection m_busConnection;
    QMetaObject::Connection m_localConnection;
};

} // namespace pevra
