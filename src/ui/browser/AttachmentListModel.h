#pragma once

#include "attachments/FolderListing.h"

#include <QAbstractListModel>
#include <QString>

#include <memory>
#include <unordered_set>
#include <vector>

namespace pevra {

class DecryptionQueue;

/// The attachments folder's entries for the list view, in the chosen order and narrowed to the search text.
/// It changes by differences (rows inserted, removed, moved), so selection, current row and scroll survive a
/// re-listing. Decryption progress is read from the queue it is given.
class AttachmentListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        FileURLRole = Qt::UserRole + 1,
        FileNameRole,
        SizeRole,
        ModifiedRole,
        IsEncryptedRole,
        IsDecryptedRole, // an attachment whose plain file stands beside it
        DetailsRole,     // size and time, as the row shows them
        JobRole,         // QVariant() without a job; else the fraction done, or -1 while waiting
    };
    enum class SortOrder { newestFirst, name, size };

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
    void setQueue(const DecryptionQueue* queue) { m_queue = queue; }

    /// Applies what changed in the folder: a reset replaces everything, anything else moves rows in place.
    void applyChange(const FolderChange& change);

    /// A whole listing arranged for the model away from the GUI thread: a reset of a large folder costs the
    /// GUI thread only a swap.
    struct Prepared;
    static std::shared_ptr<Prepared> prepare(const FolderChange& reset, SortOrder order, const QString& filter);
    /// The same for a new order of the rows as they stand: `rows` from sortedRows(), sorted on a worker. The
    /// model must not change until the result is adopted.
    static std::shared_ptr<Prepared> prepareOrder(std::vector<const FolderEntry*> rows, SortOrder order);
    std::vector<const FolderEntry*> sortedRows() const { return m_sorted; }
    /// Takes what was prepared; a search typed meanwhile is applied after it.
    void adopt(std::shared_ptr<Prepared> prepared);

    SortOrder sortOrder() const { return m_sortOrder; }
    void setSortOrder(SortOrder order);
    const QString& filterText() const { return m_filter; }
    void setFilterText(const QString& text);

    /// Every entry of the folder, whether the search shows it or not.
    int totalCount() const { return int(m_entries.size()); }
    QModelIndex indexOfName(const QString& name) const;
    QModelIndex indexOfFileURL(const QString& fileURL) const;
    QString fileURL(const QModelIndex& index) const;
    bool contains(const QString& name) const { return m_entries.count(name) != 0; }
    /// The file names of all rows shown, in order.
    QStringList fileNames() const;
    /// The plain file of an attachment, when it stands in the folder.
    QString decryptedFileURL(const QModelIndex& index) const;

    /// A job's figures changed: its row redraws.
    void jobChanged(const QString& fileURL);

    /// Row order of the given sort; ties go by name. Exposed for tests.
    static bool lessThan(SortOrder order, const FolderEntry& a, const FolderEntry& b);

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

    bool less(const FolderEntry* a, const FolderEntry* b) const { return lessThan(m_sortOrder, *a, *b); }
    bool passesFilter(const FolderEntry& entry) const;
    int rowOf(const FolderEntry* entry) const;
    void rebuild(bool resort);
    void applyInPlace(const FolderChange& change);
    void changeLayout(const std::function<void()>& change);
    void announceMarks();

    QString m_folder;
    const DecryptionQueue* m_queue = nullptr;
    Entries m_entries; // node-based: the pointers below stay valid
    Rows m_sorted;     // every entry, in order
    Rows m_rows;       // those the search shows, in the same order
    SortOrder m_sortOrder = SortOrder::newestFirst;
    QString m_filter;
};

struct AttachmentListModel::Prepared
{
    bool isReset = true; // a whole listing; else a new order of the entries the model holds
    Entries entries;
    Rows sorted;
    Rows rows;
    SortOrder order;
    QString filter;
};

} // namespace pevra
