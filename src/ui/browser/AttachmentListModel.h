#pragma once

#include "attachments/EntryOrder.h"
#include "attachments/FolderListing.h"

#include <QAbstractListModel>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

class QThreadPool;

namespace pevra {

/// The threads on which the list is sorted and searched.
QThreadPool& listWorkPool();

/// The attachments folder's entries for the list view, in the chosen order and narrowed to the search text.
/// It changes by differences (rows inserted, removed, moved), so selection, current row and scroll survive a
/// re-listing. Decryption progress is told to it (setJobProgress, clearJob); it reads nothing elsewhere.
class AttachmentListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        FilePathRole = Qt::UserRole + 1,
        FileNameRole,
        SizeRole,
        ModifiedRole,
        IsEncryptedRole,
        IsDecryptedRole, // an attachment whose plain file stands beside it
        DetailsRole,     // size and time, as the row shows them
        JobRole,         // QVariant() without a job; else the fraction done, or -1 while waiting
    };
    using SortOrder = pevra::SortOrder;

    explicit AttachmentListModel(QObject* parent = nullptr);
    ~AttachmentListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    void setFolder(const QString& folder) { m_folder = folder; }
    const QString& folder() const { return m_folder; }

    /// Applies what changed in the folder: a reset replaces everything, anything else moves rows in place.
    void applyChange(const FolderChange& change);

    /// The rows as they stand, for work on another thread: the entries stay alive with it even when the model
    /// goes. The model must not change until what is made from it is adopted or dropped.
    struct Snapshot
    {
        std::shared_ptr<const void> keepAlive;
        std::vector<const FolderEntry*> sorted;
        std::vector<const FolderEntry*> rows;
        SortOrder order = SortOrder::newestFirst;
        QString filter;
    };
    Snapshot snapshot() const;

    /// Rows arranged away from the GUI thread, so that a large folder costs the GUI thread only a swap.
    struct Prepared;
    /// A whole listing in the given order and search. Null when `cancelled` turned true.
    static std::shared_ptr<Prepared> prepare(const FolderChange& reset, SortOrder order, const QString& filter,
                                             const std::function<bool()>& cancelled = {});
    /// The snapshot's entries in another order. Null when cancelled.
    static std::shared_ptr<Prepared> prepareOrder(Snapshot snapshot, SortOrder order,
                                                  const std::function<bool()>& cancelled = {});
    /// The snapshot's entries narrowed to another search text.
    static std::shared_ptr<Prepared> prepareFilter(Snapshot snapshot, const QString& text);
    /// Takes what was prepared; `prepared` is left holding what the model held before.
    void adopt(Prepared& prepared);

    SortOrder sortOrder() const { return m_sortOrder; }
    void setSortOrder(SortOrder order);
    const QString& filterText() const { return m_filter; }
    void setFilterText(const QString& text);

    /// Every entry of the folder, whether the search shows it or not.
    int totalCount() const { return int(m_entries->size()); }
    QModelIndex indexOfName(const QString& name) const;
    QModelIndex indexOfFilePath(const QString& filePath) const;
    QString filePath(const QModelIndex& index) const;
    bool contains(const QString& name) const { return m_entries->count(name) != 0; }
    /// The file names of all rows shown, in order.
    QStringList fileNames() const;
    /// The plain file of an attachment, when it stands in the folder.
    QString decryptedFilePath(const QModelIndex& index) const;

    /// The decryption of `filePath` waits for its turn (`fraction` below 0) or has done that much of its work.
    void setJobProgress(const QString& filePath, double fraction);
    /// The decryption of `filePath` has ended, one way or another.
    void clearJob(const QString& filePath);

private:
    using Rows = std::vector<const FolderEntry*>;
    // The entries by name, found by a name alone. A set's nodes hold one copy of the name where a map's would
    // hold two, and they stay where they are, so the rows can point at them.
    struct ByName
    {
        using is_transparent = void;
        size_t operator()(const FolderEntry& entry) const noexcept { return qHash(entry.name); }
        size_t operator()(const QString& name) const noexcept { return qHash(name); }
        bool operator()(const FolderEntry& a, const FolderEntry& b) const noexcept { return a.name == b.name; }
        bool operator()(const FolderEntry& a, const QString& b) const noexcept { return a.name == b; }
        bool operator()(const QString& a, const FolderEntry& b) const noexcept { return a == b.name; }
    };
    using Entries = std::unordered_set<FolderEntry, ByName, ByName>;

    bool less(const FolderEntry* a, const FolderEntry* b) const { return pevra::lessThan(m_sortOrder, *a, *b); }
    bool passesFilter(const FolderEntry& entry) const;
    int rowOf(const FolderEntry* entry) const;
    void rebuild(bool resort);
    void applyInPlace(const FolderChange& change);
    void changeLayout(const std::function<void()>& change);
    void announceMarks();
    QString decryptedName(const FolderEntry& attachment) const;
    void noteOrigin(const QString& name, const QString& was, const QString& now);
    void jobChanged(const QString& filePath);

    QString m_folder;
    // Shared with the work of a snapshot, which may outlive the model: node-based, so the pointers below stay
    // valid.
    std::shared_ptr<Entries> m_entries;
    Rows m_sorted; // every entry, in order
    Rows m_rows;   // those the search shows, in the same order
    SortOrder m_sortOrder = SortOrder::newestFirst;
    QString m_filter;
    QHash<QString, double> m_jobs; // by file name: the fraction done, below 0 while waiting
    // The attachment's file id → the files that record it as their origin: a row's mark is one look-up.
    QMultiHash<QString, QString> m_origins;
};

struct AttachmentListModel::Prepared
{
    enum class Kind { reset, order, filter };
    Kind kind = Kind::reset;
    std::shared_ptr<Entries> entries;      // a reset's new entries
    QMultiHash<QString, QString> origins;  // and their origins, as m_origins
    std::shared_ptr<const void> keepAlive; // else the snapshot's, which its rows point into
    Rows sorted;
    Rows rows;
    SortOrder order = SortOrder::newestFirst;
    QString filter;
};

} // namespace pevra
