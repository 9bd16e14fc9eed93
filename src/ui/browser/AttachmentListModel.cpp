#include "browser/AttachmentListModel.h"

#include "attachments/DecryptionQueue.h"
#include "browser/FileRow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <string>
#include <unordered_set>

namespace pevra {

namespace {

// Up to this many rows change one by one; beyond it one relayout costs less than many vector shifts.
constexpr size_t smallChange = 32;

int compareNames(const QString& a, const QString& b)
{
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded : QString::compare(a, b, Qt::CaseSensitive);
}

// The plain file's name for an attachment name, as the decryption writes it; empty for anything else.
QString plainNameOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || !QStringView(name).mid(dot + 1).endsWith(u"_pevra"))
        return {};
    return name.left(dot);
}

// An entry's name is its key in the set and never changes there; its details do, in place.
void setDetails(const FolderEntry& stored, const FolderEntry& from)
{
    auto& entry = const_cast<FolderEntry&>(stored);
    entry.size = from.size;
    entry.modified = from.modified;
    entry.isFolder = from.isFolder;
    entry.isLink = from.isLink;
}

// QString::contains(text, Qt::CaseInsensitive), with a fast way for ASCII text and names, the common case:
// Qt folds each character through its tables, which at 100,000 names costs more than a keystroke may.
class NameFilter
{
public:
    explicit NameFilter(const QString& text)
        : m_text(text)
        , m_ascii(std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; }))
    {
        if (m_ascii)
            for (const QChar c : text)
                m_lower.push_back(lower(c.unicode()));
    }

    bool matches(const QString& name) const
    {
        if (m_text.isEmpty())
            return true;
        if (!m_ascii)
            return name.contains(m_text, Qt::CaseInsensitive);
        const auto* units = reinterpret_cast<const char16_t*>(name.constData());
        const size_t size = size_t(name.size());
        // Outside ASCII, folding may turn a letter into an ASCII one (the Kelvin sign into k): Qt decides.
        if (!std::all_of(units, units + size, [](char16_t c) { return c < 0x80; }))
            return name.contains(m_text, Qt::CaseInsensitive);
        const size_t length = m_lower.size();
        for (size_t i = 0; i + length <= size; ++i) {
            size_t j = 0;
            while (j < length && lower(units[i + j]) == m_lower[j])
                ++j;
            if (j == length)
                return true;
        }
        return false;
    }

private:
    static char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; }

    QString m_text;
    bool m_ascii;
    std::u16string m_lower;
};

// Puts the rows of `from` whose names match `text` into `to`, which may be `from` itself; `to` keeps its room, since
// fresh memory is slow to touch. Rows point into nodes spread over the heap, and at 100,000 rows the wait for
// memory costs more than the matching: fetching a few rows ahead hides most of it.
void matchRows(const std::vector<const FolderEntry*>& from, std::vector<const FolderEntry*>& to, const QString& text)
{
    if (text.isEmpty()) {
        if (&to != &from)
            to.assign(from.begin(), from.end());
        return;
    }
    constexpr size_t ahead = 8;
    const NameFilter filter(text);
    const size_t n = from.size();
    if (&to != &from)
        to.resize(n);
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i + 2 * ahead < n)
            __builtin_prefetch(from[i + 2 * ahead]);
        if (i + ahead < n)
            __builtin_prefetch(from[i + ahead]->name.constData());
        const FolderEntry* entry = from[i];
        if (filter.matches(entry->name))
            to[kept++] = entry;
    }
    to.resize(kept);
}

QString tr(const char* text)
{
    return QCoreApplication::translate("AttachmentListModel", text);
}

QString relativeTime(qint64 modified)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(modified);
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 seconds = when.secsTo(now);
    if (seconds >= -60 && seconds < 60)
        return tr("just now");
    if (seconds > 0 && seconds < 3600)
        return tr("%1 min ago").arg(seconds / 60);
    if (seconds > 0 && seconds < 12 * 3600)
        return tr("%1 h ago").arg(seconds / 3600);
    const QLocale locale;
    if (when.date() == now.date())
        return tr("today, %1").arg(locale.toString(when.time(), QLocale::ShortFormat));
    return locale.toString(when.date(), QLocale::ShortFormat);
}

} // namespace

AttachmentListModel::AttachmentListModel(QObject* parent)
    : QAbstractListModel(parent)
{}

AttachmentListModel::~AttachmentListModel() = default;

bool AttachmentListModel::lessThan(SortOrder order, const FolderEntry& a, const FolderEntry& b)
{
    switch (order) {
    case SortOrder::newestFirst:
        if (a.modified != b.modified)
            return a.modified > b.modified;
        break;
    case SortOrder::size:
        if (a.size != b.size)
            return a.size > b.size;
        break;
    case SortOrder::name:
        break;
    }
    return compareNames(a.name, b.name) < 0;
}

int AttachmentListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AttachmentListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    const FolderEntry& entry = *m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
    case FileNameRole:
        return entry.name;
    case Qt::AccessibleDescriptionRole: {
        QString text = data(index, DetailsRole).toString();
        if (data(index, IsDecryptedRole).toBool())
            text += QStringLiteral(", ") + tr("Decrypted");
        if (const QVariant job = data(index, JobRole); job.isValid())
            text += QStringLiteral(", ") + (job.toDouble() < 0 ? tr("waiting to decrypt")
                                                               : tr("decrypting, %1%").arg(int(job.toDouble() * 100)));
        return text;
    }
    case Qt::DecorationRole:
        return FileRow::fileIcon(entry.name);
    case FileURLRole:
        return QString(m_folder + u'/' + entry.name);
    case SizeRole:
        return entry.size;
    case ModifiedRole:
        return entry.modified;
    case IsEncryptedRole:
        return FileRow::isEncrypted(entry.name);
    case IsDecryptedRole: {
        const QString plain = plainNameOf(entry.name);
        return !plain.isEmpty() && m_entries.count(plain) != 0;
    }
    case DetailsRole: {
        const QString size = entry.isFolder ? tr("Folder") : QLocale().formattedDataSize(entry.size);
        return QString(size + QStringLiteral(" · ") + relativeTime(entry.modified));
    }
    case JobRole: {
        if (!m_queue)
            return {};
        const auto progress = m_queue->progress(m_folder + u'/' + entry.name);
        if (!progress)
            return {};
        if (!progress->running)
            return -1.0;
        return progress->total > 0 ? double(progress->done) / double(progress->total) : 0.0;
    }
    default:
        return {};
    }
}

Qt::ItemFlags AttachmentListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList AttachmentListModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData* AttachmentListModel::mimeData(const QModelIndexList& indexes) const
{
    QList<QUrl> urls;
    for (const QModelIndex& index : indexes)
        if (index.isValid())
            urls.append(QUrl::fromLocalFile(fileURL(index)));
    if (urls.isEmpty())
        return nullptr;
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

QString AttachmentListModel::fileURL(const QModelIndex& index) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    return m_folder + u'/' + m_rows[size_t(index.row())]->name;
}

QString AttachmentListModel::decryptedFileURL(const QModelIndex& index) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    const QString plain = plainNameOf(m_rows[size_t(index.row())]->name);
    return !plain.isEmpty() && m_entries.count(plain) ? m_folder + u'/' + plain : QString();
}

QStringList AttachmentListModel::fileNames() const
{
    QStringList names;
    names.reserve(qsizetype(m_rows.size()));
    for (const FolderEntry* entry : m_rows)
        names.append(entry->name);
    return names;
}

QModelIndex AttachmentListModel::indexOfName(const QString& name) const
{
    const auto it = m_entries.find(name);
    if (it == m_entries.end())
        return {};
    const int row = rowOf(&*it);
    return row < 0 ? QModelIndex() : index(row);
}

QModelIndex AttachmentListModel::indexOfFileURL(const QString& fileURL) const
{
    if (!fileURL.startsWith(m_folder + u'/'))
        return {};
    return indexOfName(fileURL.mid(m_folder.size() + 1));
}

bool AttachmentListModel::passesFilter(const FolderEntry& entry) const
{
    return NameFilter(m_filter).matches(entry.name);
}

int AttachmentListModel::rowOf(const FolderEntry* entry) const
{
    const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), entry,
                                     [this](const FolderEntry* a, const FolderEntry* b) { return less(a, b); });
    return it != m_rows.end() && *it == entry ? int(it - m_rows.begin()) : -1;
}

void AttachmentListModel::rebuild(bool resort)
{
    if (resort) {
        m_sorted.clear();
        m_sorted.reserve(m_entries.size());
        for (const FolderEntry& entry : m_entries)
            m_sorted.push_back(&entry);
        std::sort(m_sorted.begin(), m_sorted.end(),
                  [this](const FolderEntry* a, const FolderEntry* b) { return less(a, b); });
    }
    matchRows(m_sorted, m_rows, m_filter);
}

// Rows shown before and after may differ in number and order; the rows that stay keep their persistent indexes
// (selection, current row), those that go lose them.
void AttachmentListModel::changeLayout(const std::function<void()>& change)
{
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QStringList names;
    names.reserve(before.size());
    for (const QModelIndex& index : before)
        names.append(size_t(index.row()) < m_rows.size() ? m_rows[size_t(index.row())]->name : QString());
    change();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QString& name : std::as_const(names))
        after.append(name.isNull() ? QModelIndex() : indexOfName(name));
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void AttachmentListModel::applyChange(const FolderChange& change)
{
    if (change.reset) {
        beginResetModel();
        m_entries.clear();
        m_entries.reserve(change.added.size());
        for (const FolderEntry& entry : change.added)
            m_entries.insert(entry);
        rebuild(true);
        endResetModel();
        return;
    }
    if (change.removed.size() + change.added.size() + change.changed.size() <= smallChange) {
        applyInPlace(change);
    } else {
        changeLayout([&] {
            const auto order = [this](const FolderEntry* a, const FolderEntry* b) { return less(a, b); };
            // The removed go first, so that a name removed and added again in one change is simply new.
            std::unordered_set<const FolderEntry*> gone;
            for (const QString& name : change.removed)
                if (const auto it = m_entries.find(name); it != m_entries.end())
                    gone.insert(&*it);
            const auto dropGone = [&] {
                if (!gone.empty())
                    std::erase_if(m_sorted, [&](const FolderEntry* entry) { return gone.count(entry) != 0; });
                gone.clear();
            };
            dropGone();
            for (const QString& name : change.removed)
                if (const auto it = m_entries.find(name); it != m_entries.end())
                    m_entries.erase(it);
            // Then those that change place: the changed, and any listed as added that is held already.
            // Their new details may break the order until they are dropped: the dropping goes by identity.
            Rows moved;
            for (const auto* entries : {&change.changed, &change.added})
                for (const FolderEntry& entry : *entries)
                    if (const auto it = m_entries.find(entry.name); it != m_entries.end()) {
                        setDetails(*it, entry);
                        if (gone.insert(&*it).second)
                            moved.push_back(&*it);
                    }
            dropGone();
            for (const FolderEntry& entry : change.added)
                if (const auto [it, inserted] = m_entries.insert(entry); inserted)
                    moved.push_back(&*it);
            std::sort(moved.begin(), moved.end(), order);
            Rows merged;
            merged.reserve(m_sorted.size() + moved.size());
            std::merge(m_sorted.begin(), m_sorted.end(), moved.begin(), moved.end(), std::back_inserter(merged), order);
            m_sorted = std::move(merged);
            rebuild(false);
        });
    }
    announceMarks();
}

std::shared_ptr<AttachmentListModel::Prepared> AttachmentListModel::prepare(const FolderChange& reset, SortOrder order,
                                                                            const QString& filter)
{
    auto prepared = std::make_shared<Prepared>();
    prepared->order = order;
    prepared->filter = filter;
    prepared->entries.reserve(reset.added.size());
    for (const FolderEntry& entry : reset.added)
        prepared->entries.insert(entry);
    prepared->sorted.reserve(prepared->entries.size());
    for (const FolderEntry& entry : prepared->entries)
        prepared->sorted.push_back(&entry);
    std::sort(prepared->sorted.begin(), prepared->sorted.end(),
              [order](const FolderEntry* a, const FolderEntry* b) { return lessThan(order, *a, *b); });
    matchRows(prepared->sorted, prepared->rows, filter);
    return prepared;
}

std::shared_ptr<AttachmentListModel::Prepared> AttachmentListModel::prepareOrder(std::vector<const FolderEntry*> rows,
                                                                                 SortOrder order)
{
    auto prepared = std::make_shared<Prepared>();
    prepared->isReset = false;
    prepared->order = order;
    std::sort(rows.begin(), rows.end(),
              [order](const FolderEntry* a, const FolderEntry* b) { return lessThan(order, *a, *b); });
    prepared->sorted = std::move(rows);
    return prepared;
}

void AttachmentListModel::adopt(std::shared_ptr<Prepared> prepared)
{
    if (!prepared->isReset) {
        changeLayout([&] {
            m_sortOrder = prepared->order;
            m_sorted.swap(prepared->sorted);
            rebuild(false);
        });
        return;
    }
    // The pointers in the vectors point into the map's nodes, which a swap of the maps leaves where they are.
    beginResetModel();
    m_entries.swap(prepared->entries);
    m_sorted.swap(prepared->sorted);
    m_rows.swap(prepared->rows);
    m_sortOrder = prepared->order;
    const QString filter = std::exchange(m_filter, prepared->filter);
    endResetModel();
    setFilterText(filter);
    // The old content goes with `prepared`, on whichever thread lets go of it last.
}

void AttachmentListModel::applyInPlace(const FolderChange& change)
{
    const auto order = [this](const FolderEntry* a, const FolderEntry* b) { return less(a, b); };
    const auto eraseSorted = [&](const FolderEntry* entry) {
        const auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), entry, order);
        if (it != m_sorted.end() && *it == entry)
            m_sorted.erase(it);
    };
    for (const QString& name : change.removed) {
        const auto it = m_entries.find(name);
        if (it == m_entries.end())
            continue;
        if (const int row = rowOf(&*it); row >= 0) {
            beginRemoveRows({}, row, row);
            m_rows.erase(m_rows.begin() + row);
            endRemoveRows();
        }
        eraseSorted(&*it);
        m_entries.erase(it);
    }
    const auto update = [&](const FolderEntry& updated) {
        const auto it = m_entries.find(updated.name);
        if (it == m_entries.end())
            return;
        const FolderEntry* entry = &*it;
        eraseSorted(entry);
        const int row = rowOf(entry);
        if (row < 0) { // not shown: only its place in the full order moves
            setDetails(*entry, updated);
            m_sorted.insert(std::lower_bound(m_sorted.begin(), m_sorted.end(), entry, order), entry);
            return;
        }
        // Where it goes among the rows as they stand (its own row still holds the old figures).
        const int target = int(std::lower_bound(m_rows.begin(), m_rows.end(), &updated, order) - m_rows.begin());
        if (target == row || target == row + 1) {
            setDetails(*entry, updated);
            emit dataChanged(index(row), index(row));
        } else {
            beginMoveRows({}, row, row, {}, target);
            setDetails(*entry, updated);
            m_rows.erase(m_rows.begin() + row);
            m_rows.insert(m_rows.begin() + (target > row ? target - 1 : target), entry);
            endMoveRows();
        }
        m_sorted.insert(std::lower_bound(m_sorted.begin(), m_sorted.end(), entry, order), entry);
    };
    for (const FolderEntry& updated : change.changed)
        update(updated);
    for (const FolderEntry& added : change.added) {
        const auto [it, inserted] = m_entries.insert(added);
        if (!inserted) { // held already: it changes in place
            update(added);
            continue;
        }
        const FolderEntry* entry = &*it;
        m_sorted.insert(std::lower_bound(m_sorted.begin(), m_sorted.end(), entry, order), entry);
        if (!passesFilter(*entry))
            continue;
        const int row = int(std::lower_bound(m_rows.begin(), m_rows.end(), entry, order) - m_rows.begin());
        beginInsertRows({}, row, row);
        m_rows.insert(m_rows.begin() + row, entry);
        endInsertRows();
    }
}

// A plain file that came or went changes its attachment's mark; one signal for all rows costs less than
// finding the attachments that match.
void AttachmentListModel::announceMarks()
{
    if (!m_rows.empty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {IsDecryptedRole, Qt::AccessibleDescriptionRole});
}

void AttachmentListModel::setSortOrder(SortOrder order)
{
    if (order == m_sortOrder)
        return;
    changeLayout([&] {
        m_sortOrder = order;
        rebuild(true);
    });
}

void AttachmentListModel::setFilterText(const QString& text)
{
    if (text == m_filter)
        return;
    // Typing on narrows the search: only the rows shown can still match.
    const bool narrows = !m_filter.isEmpty() && text.contains(m_filter, Qt::CaseInsensitive);
    changeLayout([&] {
        m_filter = text;
        matchRows(narrows ? m_rows : m_sorted, m_rows, m_filter);
    });
}

void AttachmentListModel::jobChanged(const QString& fileURL)
{
    if (const QModelIndex row = indexOfFileURL(fileURL); row.isValid())
        emit dataChanged(row, row, {JobRole, Qt::AccessibleDescriptionRole});
}

} // namespace pevra
