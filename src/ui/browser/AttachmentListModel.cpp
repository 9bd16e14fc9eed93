/*
 * Holds a folder's entries and shows a sorted, searched subset of them as list rows. Entries live
 * in a set keyed by name behind a shared pointer; m_sorted holds pointers to all of them in sort
 * order, m_rows the ones the search passes, in the same order, and m_origins maps each recorded
 * origin to the plain file names that carry it. Listings arrive through applyChange: a reset
 * rebuilds everything, up to 32 names move row by row, more go through one layout change. For
 * large folders a worker builds a Prepared from a snapshot or a reset with prepare, prepareOrder
 * or prepareFilter, and adopt installs it on the model's thread.
 */
#include "browser/AttachmentListModel.h"

#include "attachments/AttachmentName.h"
#include "browser/AttachmentRowDelegate.h"
#include "platform/Threads.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QMimeData>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <string>
#include <unordered_set>

namespace pevra {

namespace {

// Up to this many rows change one by one; beyond it one relayout costs less than many vector shifts.
constexpr size_t smallChange = 32;

// An entry's name is its key in the set and never changes there; its details do, in place.
void setDetails(const FolderEntry& stored, const FolderEntry& from)
{
    // Only fields other than the name are written, so the entry keeps its place in the set; its
    // place in m_sorted may change, which is why callers take it out of m_sorted, found by its old
    // details, before calling this.
    auto& entry = const_cast<FolderEntry&>(stored);
    entry.size = from.size;
    entry.modified = from.modified;
    entry.isFolder = from.isFolder;
    entry.isLink = from.isLink;
    entry.origin = from.origin;
    entry.originUnknown = from.originUnknown;
}

// Uses the class name as context so these strings translate with the model's other texts.
QString tr(const char* text)
{
    return QCoreApplication::translate("AttachmentListModel", text);
}

// Example: a file modified 90 s ago gives "1 min ago", 5000 s ago "1 h ago" (5000 / 3600 = 1); a
// clock up to a minute ahead still reads "just now". Past 12 hours it shows the time if the date
// is today, else the short date.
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

// The set exists from the start, so find, snapshot and decryptedName never meet a null set.
AttachmentListModel::AttachmentListModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_entries(std::make_shared<Entries>())
{}

AttachmentListModel::~AttachmentListModel() = default;

int AttachmentListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

// A stale index can point past the rows after a change, hence the bounds check before reading the
// entry.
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
        // A negative job value means waiting; otherwise it is a fraction, e.g. 0.425 reads
        // "decrypting, 42%".
        if (const QVariant job = data(index, JobRole); job.isValid())
            text += QStringLiteral(", ") + (job.toDouble() < 0 ? tr("waiting to decrypt")
                                                               : tr("decrypting, %1%").arg(int(job.toDouble() * 100)));
        return text;
    }
    case Qt::DecorationRole:
        return AttachmentRowDelegate::fileIcon(entry.name);
    case FilePathRole:
        return QString(m_folder + u'/' + entry.name);
    case SizeRole:
        return entry.size;
    case ModifiedRole:
        return entry.modified;
    case IsEncryptedRole:
        return isAttachmentName(entry.name);
    case IsDecryptedRole:
        return !decryptedName(entry).isEmpty();
    case DetailsRole: {
        // Folders show the word "Folder" in place of a size.
        const QString size = entry.isFolder ? tr("Folder") : QLocale().formattedDataSize(entry.size);
        return QString(size + QStringLiteral(" · ") + relativeTime(entry.modified));
    }
    case JobRole: {
        // Jobs are keyed by the file name alone, matching setJobProgress.
        const auto job = m_jobs.constFind(entry.name);
        return job == m_jobs.cend() ? QVariant() : QVariant(*job);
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
            urls.append(QUrl::fromLocalFile(filePath(index)));
    // No valid index gives no mime data at all rather than an empty URL list.
    if (urls.isEmpty())
        return nullptr;
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

QString AttachmentListModel::filePath(const QModelIndex& index) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    return m_folder + u'/' + m_rows[size_t(index.row())]->name;
}

QString AttachmentListModel::decryptedFilePath(const QModelIndex& index) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    const QString name = decryptedName(*m_rows[size_t(index.row())]);
    return name.isEmpty() ? QString() : m_folder + u'/' + name;
}

// The plain file a decryption of `attachment` left: the one that records it as its origin (the plain name before
// numbered copies), or, where the file system keeps no records, the file of its plain name.
QString AttachmentListModel::decryptedName(const FolderEntry& attachment) const
{
    // A name without a plain name, or one whose check returns a message, has no decrypted file;
    // otherwise fileId is the key looked up in m_origins.
    const QString plain = plainNameOf(attachment.name);
    QString fileId;
    if (plain.isEmpty() || !checkAttachmentName(attachment.name, &fileId).isEmpty())
        return {};
    QString found;
    // Among the files recording this origin, the one bearing the plain name wins; otherwise the
    // last one seen in the range is taken.
    for (auto [it, end] = m_origins.equal_range(fileId); it != end; ++it) {
        if (*it == plain)
            return plain;
        found = *it;
    }
    if (!found.isEmpty())
        return found;
    // Falls back to the plain name only when that file's origin is unknown, so a file that does
    // record a different origin is never taken for it.
    const auto it = m_entries->find(plain);
    return it != m_entries->end() && it->originUnknown ? plain : QString();
}

// Keeps m_origins in step with an entry whose origin goes from `was` to `now`; an empty value
// stands for no origin, and an unchanged one leaves the hash alone.
void AttachmentListModel::noteOrigin(const QString& name, const QString& was, const QString& now)
{
    if (was == now)
        return;
    if (!was.isEmpty())
        m_origins.remove(was, name);
    if (!now.isEmpty())
        m_origins.insert(now, name);
}

QStringList AttachmentListModel::fileNames() const
{
    QStringList names;
    names.reserve(qsizetype(m_rows.size()));
    for (const FolderEntry* entry : m_rows)
        names.append(entry->name);
    return names;
}

// Found in the set by name, then located among the rows by binary search; an entry hidden by the
// search gives an invalid index.
QModelIndex AttachmentListModel::indexOfName(const QString& name) const
{
    const auto it = m_entries->find(name);
    if (it == m_entries->end())
        return {};
    const int row = rowOf(&*it);
    return row < 0 ? QModelIndex() : index(row);
}

QModelIndex AttachmentListModel::indexOfFilePath(const QString& filePath) const
{
    // Example: with folder "/d", "/d/a.txt" yields the name "a.txt", while "/dx/a.txt" fails the
    // prefix test.
    if (!filePath.startsWith(m_folder + u'/'))
        return {};
    return indexOfName(filePath.mid(m_folder.size() + 1));
}

bool AttachmentListModel::passesFilter(const FolderEntry& entry) const
{
    return NameFilter(m_filter).matches(entry.name);
}

// Binary search by the sort order, then an identity check; it needs m_rows in `less` order and the
// entry's details as they were when it was placed there.
int AttachmentListModel::rowOf(const FolderEntry* entry) const
{
    const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), entry,
                                     [this](const FolderEntry* a, const FolderEntry* b) { return less(a, b); });
    return it != m_rows.end() && *it == entry ? int(it - m_rows.begin()) : -1;
}

void AttachmentListModel::rebuild(bool resort)
{
    // A resort rebuilds m_sorted from every entry in the set; either way the rows are matched
    // again from m_sorted.
    if (resort) {
        m_sorted.clear();
        m_sorted.reserve(m_entries->size());
        for (const FolderEntry& entry : *m_entries)
            m_sorted.push_back(&entry);
        sortEntries(m_sorted, m_sortOrder);
    }
    matchRows(m_sorted, m_rows, m_filter);
}

// Rows shown before and after may differ in number and order; the rows that stay keep their persistent indexes
// (selection, current row), those that go lose them.
void AttachmentListModel::changeLayout(const std::function<void()>& change)
{
    emit layoutAboutToBeChanged();
    // Persistent indexes are carried across by name: each is read before the change and looked up
    // again after it.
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
        // A reset needs no row bookkeeping, since views drop all their indexes.
        beginResetModel();
        // A snapshot's work may still read the old entries: they go with the last holder.
        m_entries = std::make_shared<Entries>();
        m_entries->reserve(change.added.size());
        m_origins.clear();
        for (const FolderEntry& entry : change.added) {
            m_entries->insert(entry);
            noteOrigin(entry.name, {}, entry.origin);
        }
        rebuild(true);
        endResetModel();
        return;
    }
    // Example: 10 removed plus 25 added makes 35, above 32, so the whole change goes through one
    // layout change.
    if (change.removed.size() + change.added.size() + change.changed.size() <= smallChange) {
        applyInPlace(change);
    } else {
        changeLayout([&] {
            const auto order = [this](const FolderEntry* a, const FolderEntry* b) { return less(a, b); };
            // The removed go first, so that a name removed and added again in one change is simply new.
            std::unordered_set<const FolderEntry*> gone;
            for (const QString& name : change.removed)
                if (const auto it = m_entries->find(name); it != m_entries->end())
                    gone.insert(&*it);
            const auto dropGone = [&] {
                if (!gone.empty())
                    std::erase_if(m_sorted, [&](const FolderEntry* entry) { return gone.count(entry) != 0; });
                gone.clear();
            };
            // Removed entries leave m_sorted before the set, while their pointers are still valid.
            dropGone();
            for (const QString& name : change.removed) {
                if (const auto it = m_entries->find(name); it != m_entries->end()) {
                    noteOrigin(name, it->origin, {});
                    m_entries->erase(it);
                }
            }
            // Then those that change place: the changed, and any listed as added that is held already.
            // Their new details may break the order until they are dropped: the dropping goes by identity.
            Rows moved;
            for (const auto* entries : {&change.changed, &change.added})
                for (const FolderEntry& entry : *entries)
                    if (const auto it = m_entries->find(entry.name); it != m_entries->end()) {
                        noteOrigin(entry.name, it->origin, entry.origin);
                        setDetails(*it, entry);
                        // The insert into `gone` keeps a name listed both as changed and as added
                        // from being moved twice.
                        if (gone.insert(&*it).second)
                            moved.push_back(&*it);
                    }
            // They leave m_sorted before the merge, which needs m_sorted free of entries whose
            // details no longer fit their places.
            dropGone();
            for (const FolderEntry& entry : change.added)
                if (const auto [it, inserted] = m_entries->insert(entry); inserted) {
                    moved.push_back(&*it);
                    noteOrigin(entry.name, {}, entry.origin);
                }
            // Both sequences are in the same order, so one merge gives the full order without
            // sorting everything again.
            sortEntries(moved, m_sortOrder);
            Rows merged;
            merged.reserve(m_sorted.size() + moved.size());
            std::merge(m_sorted.begin(), m_sorted.end(), moved.begin(), moved.end(), std::back_inserter(merged), order);
            m_sorted = std::move(merged);
            // The search is matched again from the merged order; the persistent indexes are
            // carried over by changeLayout.
            rebuild(false);
        });
    }
    // Any non-reset change may add or remove a plain file, so every row's decrypted mark is
    // announced.
    announceMarks();
}

AttachmentListModel::Snapshot AttachmentListModel::snapshot() const
{
    // The vectors of pointers are copied; the shared set keeps those pointers valid while a worker
    // reads them, even after a reset here replaces m_entries.
    return {m_entries, m_sorted, m_rows, m_sortOrder, m_filter};
}

// Runs on a worker from a reset listing: builds a fresh set, origins and order without touching
// the model; a cancelled sort gives null, which the caller treats as no result.
std::shared_ptr<AttachmentListModel::Prepared> AttachmentListModel::prepare(const FolderChange& reset, SortOrder order,
                                                                            const QString& filter,
                                                                            const std::function<bool()>& cancelled)
{
    auto prepared = std::make_shared<Prepared>();
    prepared->order = order;
    prepared->filter = filter;
    prepared->entries = std::make_shared<Entries>();
    prepared->entries->reserve(reset.added.size());
    for (const FolderEntry& entry : reset.added) {
        prepared->entries->insert(entry);
        // Empty origins are skipped, as noteOrigin does for the model's own set.
        if (!entry.origin.isEmpty())
            prepared->origins.insert(entry.origin, entry.name);
    }
    prepared->sorted.reserve(prepared->entries->size());
    for (const FolderEntry& entry : *prepared->entries)
        prepared->sorted.push_back(&entry);
    if (!sortEntries(prepared->sorted, order, cancelled))
        return nullptr;
    matchRows(prepared->sorted, prepared->rows, filter);
    return prepared;
}

// Resorts the snapshot's pointers; keepAlive holds the set they point into until the result is
// adopted.
std::shared_ptr<AttachmentListModel::Prepared> AttachmentListModel::prepareOrder(Snapshot snapshot, SortOrder order,
                                                                                 const std::function<bool()>& cancelled)
{
    auto prepared = std::make_shared<Prepared>();
    prepared->kind = Prepared::Kind::order;
    prepared->keepAlive = std::move(snapshot.keepAlive);
    prepared->order = order;
    prepared->filter = snapshot.filter;
    prepared->sorted = std::move(snapshot.sorted);
    if (!sortEntries(prepared->sorted, order, cancelled))
        return nullptr;
    matchRows(prepared->sorted, prepared->rows, snapshot.filter);
    return prepared;
}

// Matching cannot be cancelled; it works on the snapshot's own copies of the row vectors.
std::shared_ptr<AttachmentListModel::Prepared> AttachmentListModel::prepareFilter(Snapshot snapshot,
                                                                                  const QString& text)
{
    auto prepared = std::make_shared<Prepared>();
    prepared->kind = Prepared::Kind::filter;
    prepared->keepAlive = std::move(snapshot.keepAlive);
    prepared->order = snapshot.order;
    prepared->filter = text;
    // Typing on narrows the search: only the rows shown can still match.
    const bool narrows = !snapshot.filter.isEmpty() && NameFilter(text).narrows(NameFilter(snapshot.filter));
    Rows& from = narrows ? snapshot.rows : snapshot.sorted;
    // In parts, one per processor: matching waits mostly on memory, and each part brings its own rows in. The parts
    // are matched in place, then closed up in order.
    struct Part
    {
        size_t begin;
        size_t count;
        size_t kept = 0;
    };
    // One part per 65536 rows, at most one per processor: 200,000 rows on 8 threads give 1 + 3 = 4
    // parts, and anything under 65536 rows gives one part.
    const size_t parts = std::min<size_t>(size_t(std::max(1, QThread::idealThreadCount())), 1 + from.size() / 65536);
    std::vector<Part> work;
    for (size_t i = 0; i < parts; ++i)
        work.push_back({from.size() * i / parts, from.size() * (i + 1) / parts - from.size() * i / parts});
    QtConcurrent::blockingMap(&listWorkPool(), work, [&from, &text](Part& part) {
        yieldToInterface();
        // Each part writes its kept pointers to the start of its own range, so the threads write
        // disjoint ranges.
        part.kept = matchRows(from.data() + part.begin, part.count, from.data() + part.begin, text);
    });
    size_t kept = 0;
    // Each part's kept prefix moves down behind the previous ones, keeping the sort order; the
    // total kept never exceeds a part's start.
    for (const Part& part : work) {
        std::copy(from.begin() + qsizetype(part.begin), from.begin() + qsizetype(part.begin + part.kept),
                  from.begin() + qsizetype(kept));
        kept += part.kept;
    }
    from.resize(kept);
    prepared->rows = std::move(from);
    return prepared;
}

// Runs on the model's thread; swapping leaves the model's former vectors in `prepared`, for the
// caller to free.
void AttachmentListModel::adopt(Prepared& prepared)
{
    switch (prepared.kind) {
    case Prepared::Kind::order:
        changeLayout([&] {
            m_sortOrder = prepared.order;
            m_sorted.swap(prepared.sorted);
            m_rows.swap(prepared.rows);
        });
        return;
    case Prepared::Kind::filter:
        changeLayout([&] {
            m_filter = prepared.filter;
            m_rows.swap(prepared.rows);
        });
        return;
    case Prepared::Kind::reset:
        break;
    }
    // The pointers in the vectors point into the set's nodes, which a swap of the pointers leaves where they are.
    beginResetModel();
    m_entries.swap(prepared.entries);
    m_origins.swap(prepared.origins);
    m_sorted.swap(prepared.sorted);
    m_rows.swap(prepared.rows);
    m_sortOrder = prepared.order;
    m_filter = prepared.filter;
    endResetModel();
}

// Emits a signal per row touched, which views follow cheaper than a layout change for a few names.
void AttachmentListModel::applyInPlace(const FolderChange& change)
{
    const auto order = [this](const FolderEntry* a, const FolderEntry* b) { return less(a, b); };
    // The lookup uses the entry's current details, so it must run before setDetails changes them.
    const auto eraseSorted = [&](const FolderEntry* entry) {
        const auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), entry, order);
        if (it != m_sorted.end() && *it == entry)
            m_sorted.erase(it);
    };
    for (const QString& name : change.removed) {
        const auto it = m_entries->find(name);
        if (it == m_entries->end())
            continue;
        // Only rows the search shows are removed from the view; a hidden entry leaves m_sorted and
        // the set alone.
        if (const int row = rowOf(&*it); row >= 0) {
            beginRemoveRows({}, row, row);
            m_rows.erase(m_rows.begin() + row);
            endRemoveRows();
        }
        eraseSorted(&*it);
        noteOrigin(name, it->origin, {});
        m_entries->erase(it);
    }
    const auto update = [&](const FolderEntry& updated) {
        const auto it = m_entries->find(updated.name);
        if (it == m_entries->end())
            return;
        noteOrigin(updated.name, it->origin, updated.origin);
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
        // A target of row or row + 1 lands the entry in its own place: with row 4, target 5 means
        // every row before it stays before it.
        if (target == row || target == row + 1) {
            setDetails(*entry, updated);
            emit dataChanged(index(row), index(row));
        } else {
            // Qt's destination counts rows before removal: moving row 2 to target 7 inserts at
            // index 6 once row 2 has been erased.
            beginMoveRows({}, row, row, {}, target);
            setDetails(*entry, updated);
            m_rows.erase(m_rows.begin() + row);
            m_rows.insert(m_rows.begin() + (target > row ? target - 1 : target), entry);
            endMoveRows();
        }
        // Goes back into the full order with its new details, as the hidden case above does.
        m_sorted.insert(std::lower_bound(m_sorted.begin(), m_sorted.end(), entry, order), entry);
    };
    for (const FolderEntry& updated : change.changed)
        update(updated);
    for (const FolderEntry& added : change.added) {
        const auto [it, inserted] = m_entries->insert(added);
        if (!inserted) { // held already: it changes in place
            update(added);
            continue;
        }
        const FolderEntry* entry = &*it;
        noteOrigin(added.name, {}, added.origin);
        m_sorted.insert(std::lower_bound(m_sorted.begin(), m_sorted.end(), entry, order), entry);
        // Entries the search hides still join m_sorted, so a later search that widens can show
        // them.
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
    // Skipped for an empty list, where index(0) would be invalid.
    if (!m_rows.empty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {IsDecryptedRole, Qt::AccessibleDescriptionRole});
}

void AttachmentListModel::setSortOrder(SortOrder order)
{
    if (order == m_sortOrder)
        return;
    // A new order rebuilds m_sorted from the set; persistent indexes follow by name.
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
    const bool narrows = !m_filter.isEmpty() && NameFilter(text).narrows(NameFilter(m_filter));
    // A narrowing search matches from the current rows, otherwise from the full order.
    changeLayout([&] {
        m_filter = text;
        matchRows(narrows ? m_rows : m_sorted, m_rows, m_filter);
    });
}

void AttachmentListModel::setJobProgress(const QString& filePath, double fraction)
{
    // Keyed by the last path part: "/d/a.txt" stores its fraction under "a.txt".
    m_jobs.insert(filePath.section(u'/', -1), fraction);
    jobChanged(filePath);
}

void AttachmentListModel::clearJob(const QString& filePath)
{
    // Signals only when a job was recorded, so an ending for an unknown file changes nothing.
    if (m_jobs.remove(filePath.section(u'/', -1)))
        jobChanged(filePath);
}

void AttachmentListModel::jobChanged(const QString& filePath)
{
    // A job whose file is hidden by the search or lies outside the folder gets no signal.
    if (const QModelIndex row = indexOfFilePath(filePath); row.isValid())
        emit dataChanged(row, row, {JobRole, Qt::AccessibleDescriptionRole});
}

} // namespace pevra
