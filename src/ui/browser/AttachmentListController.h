#pragma once

#include "attachments/EntryOrder.h"
#include "attachments/FolderListing.h"
#include "browser/AttachmentListModel.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace pevra {

class AttachmentsFolderMonitor;
class DecryptionQueue;
class WalletDataStore;

/// Keeps the attachment list current: owns the folder monitor, the model and the decryption queue, applies
/// what the monitor finds, and sorts and searches, on a worker where the folder is large. The order chosen
/// lasts for the session: each new list starts with it.
class AttachmentListController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AttachmentListController)
    Q_PROPERTY(pevra::SortOrder sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(QString filterText READ filterText WRITE setFilterText NOTIFY filterTextChanged)

public:
    /// Up to this many entries, sorting and searching on the GUI thread cost less than a frame.
    static constexpr int arrangeOffThread = 2000;

    explicit AttachmentListController(WalletDataStore& walletStore, QObject* parent = nullptr);
    /// Cancels the decryptions (their scratch files go) and the sorting or searching under way, and waits for both.
    ~AttachmentListController() override;

    AttachmentListModel* model() const { return m_model; }
    DecryptionQueue* queue() const { return m_queue; }
    AttachmentsFolderMonitor* monitor() const { return m_monitor; }
    QString folder() const;

    /// Starts watching the folder; the list follows it from the first listing on.
    void start();
    void stop();
    bool isWatching() const;
    /// Asks for a new listing; the list changes when it arrives.
    void reload();

    /// The order asked for last; the model takes it as soon as it is sorted.
    SortOrder sortOrder() const { return m_wantedOrder; }
    void setSortOrder(SortOrder order);
    /// The search text asked for last; the model takes it as soon as it is matched.
    QString filterText() const { return m_wantedFilter; }
    void setFilterText(const QString& text);
    /// Sorting or searching runs on a worker; the model shows the rows as they were meanwhile.
    bool isArranging() const { return m_arranging; }

signals:
    void sortOrderChanged(pevra::SortOrder order);
    void filterTextChanged(const QString& text);
    /// The model's rows changed: a listing, an order or a search was applied; `reordered` when the order was
    /// new, which may have moved the current row out of sight.
    void rowsArranged(bool reordered);
    /// A listing was applied (or failed): the list shows the folder as it stands.
    void listed();
    /// A decryption has written `writtenPath`; its row appears when the folder is next listed.
    void decrypted(const QString& attachmentPath, const QString& writtenPath);
    void decryptionFailed(const QString& attachmentPath, const QString& message);
    /// The file a decryption wrote is now a row of the list: the view may select it.
    void writtenFileShown(const QModelIndex& index);

private:
    using PreparedPtr = std::shared_ptr<AttachmentListModel::Prepared>;

    void applyChange(const std::shared_ptr<const FolderChange>& change);
    void arrange();
    void runArranged(std::function<PreparedPtr(const std::function<bool()>& cancelled)> work);
    void finishArranging();
    void listApplied(bool reordered = false);
    void revealWrittenFile();
    void jobChanged(const QString& filePath);
    void jobEnded(const QString& filePath);

    AttachmentsFolderMonitor* m_monitor = nullptr;
    AttachmentListModel* m_model = nullptr;
    DecryptionQueue* m_queue = nullptr;
    QFutureWatcher<PreparedPtr>* m_arranger = nullptr;
    bool m_arranging = false;
    SortOrder m_wantedOrder;
    QString m_wantedFilter;
    QString m_revealWhenListed; // the name of a decrypted file to select once the list shows it
    // While a listing, an order or a search is arranged on a worker, the changes that follow wait here, in order.
    std::vector<std::shared_ptr<const FolderChange>> m_waitingChanges;
};

} // namespace pevra
