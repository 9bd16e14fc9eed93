#include "attachments/EntryOrder.h"

#include <QChar>

#include <algorithm>

namespace pevra {

namespace {

int compareNames(const QString& a, const QString& b)
{
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded : QString::compare(a, b, Qt::CaseSensitive);
}

// QString::compare without case folds unit by unit: a low surrogate after a high one as the pair's code point,
// any other unit (a lone surrogate too) by itself. One more than that value fits 21 bits, so three go to a word,
// first unit highest: words compare as the names do, and a zero unit marks the end of a name.
// (QString::toCaseFolded() agrees with it on well-formed text only: a lone high surrogate before a unit from
// U+E000 up sorts the other way.)
constexpr qsizetype unitsPerWord = 3;
constexpr int bitsPerUnit = 21;
constexpr quint64 unitMask = (quint64(1) << bitsPerUnit) - 1;

quint64 foldedUnit(const char16_t* units, qsizetype i)
{
    const char16_t c = units[i];
    if (c < 0x80)
        return quint64(c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c) + 1;
    if (QChar::isLowSurrogate(c) && i > 0 && QChar::isHighSurrogate(units[i - 1]))
        return quint64(QChar::toCaseFolded(QChar::surrogateToUcs4(units[i - 1], c))) + 1;
    return quint64(QChar::toCaseFolded(char32_t(c))) + 1;
}

quint64 foldedUnitAt(const QString& name, qsizetype i)
{
    return i < name.size() ? foldedUnit(reinterpret_cast<const char16_t*>(name.constData()), i) : 0;
}

quint64 nameWord(const QString& name, qsizetype word)
{
    quint64 packed = 0;
    for (qsizetype i = word * unitsPerWord, end = i + unitsPerWord; i < end; ++i)
        packed = packed << bitsPerUnit | foldedUnitAt(name, i);
    return packed;
}

// Larger numbers first, as unsigned words compare.
quint64 descending(qint64 value)
{
    return ~(quint64(value) ^ (quint64(1) << 63));
}

// Sorts by a key made of words: the number of the order, if it has one, then the folded name's words. A pass sorts
// a range by two of its words, held in the array itself; runs that tie go on to the next two. So a name is read a
// few units at a time and never compared whole, however long a start the names share ("attachment-…").
class Sorter
{
public:
    Sorter(SortOrder order, const std::function<bool()>& cancelled)
        : m_order(order)
        , m_cancelled(cancelled)
    {}

    bool sort(std::vector<const FolderEntry*>& rows)
    {
        m_items.resize(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            m_items[i].entry = rows[i];
        std::vector<Range> ranges{{0, m_items.size(), 0}};
        while (!ranges.empty()) {
            const Range range = ranges.back();
            ranges.pop_back();
            Item* const first = m_items.data() + range.begin;
            Item* const last = m_items.data() + range.end;
            if (!fill(first, last, range.depth))
                return false;
            const bool tied =
                std::adjacent_find(first, last, [](const Item& a, const Item& b) { return !a.sameWords(b); }) == last;
            if (tied && (first->low & unitMask) != 0) {
                if (stop(range.end - range.begin))
                    return false;
                ranges.push_back({range.begin, range.end, agreeingDepth(first, last, range.depth)});
                continue;
            }
            if (!tied && !sortItems(first, last))
                return false;
            for (Item* run = first; run != last;) {
                Item* const end =
                    std::find_if(run + 1, last, [run](const Item& item) { return !item.sameWords(*run); });
                if (end - run > 1) {
                    if ((run->low & unitMask) == 0) // the names end here: they differ in case alone
                        std::sort(run, end, [](const Item& a, const Item& b) {
                            return QString::compare(a.entry->name, b.entry->name, Qt::CaseSensitive) < 0;
                        });
                    else
                        ranges.push_back({size_t(run - m_items.data()), size_t(end - m_items.data()), range.depth + 2});
                }
                run = end;
            }
        }
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = m_items[i].entry;
        return true;
    }

private:
    struct Item
    {
        quint64 high = 0;
        quint64 low = 0;
        const FolderEntry* entry = nullptr;

        bool sameWords(const Item& other) const { return high == other.high && low == other.low; }
        bool operator<(const Item& other) const { return high != other.high ? high < other.high : low < other.low; }
    };
    struct Range
    {
        size_t begin;
        size_t end;
        qsizetype depth; // the key's word in `high`
    };

    // Asking costs a call through std::function: once per this many entries' worth of work is enough.
    static constexpr size_t checkEvery = 16384;
    // Big ranges sort in chunks of this many, then merge, so cancelling never waits for a whole sort.
    static constexpr size_t chunk = 65536;

    bool stop(size_t work)
    {
        m_work += work;
        if (m_work < checkEvery)
            return false;
        m_work = 0;
        return m_cancelled && m_cancelled();
    }

    quint64 word(const FolderEntry& entry, qsizetype index) const
    {
        switch (m_order) {
        case SortOrder::name:
            return nameWord(entry.name, index);
        case SortOrder::newestFirst:
            return index == 0 ? descending(entry.modified) : nameWord(entry.name, index - 1);
        case SortOrder::size:
            return index == 0 ? descending(entry.size) : nameWord(entry.name, index - 1);
        }
        return 0;
    }

    // Where the next pass over a range that tied throughout starts: at the word where its names part, however far
    // on, rather than two words on.
    qsizetype agreeingDepth(const Item* first, const Item* last, qsizetype depth) const
    {
        const qsizetype numberWords = m_order == SortOrder::name ? 0 : 1;
        const qsizetype start = (depth + 2 - numberWords) * unitsPerWord; // no name here is shorter: none ended
        const QString& model = first->entry->name;
        qsizetype agreed = model.size();
        for (const Item* item = first + 1; item != last && agreed > start; ++item) {
            // Units alike fold alike (a surrogate pair's fold too); only where they differ is folding needed.
            const QString& name = item->entry->name;
            const QChar* const a = model.constData();
            const QChar* const b = name.constData();
            qsizetype i = start;
            while (i < agreed) {
                i = std::mismatch(a + i, a + std::min(agreed, name.size()), b + i).first - a;
                if (i == agreed || foldedUnitAt(name, i) != foldedUnitAt(model, i))
                    break;
                ++i;
            }
            agreed = i;
        }
        return std::max(depth + 2, agreed / unitsPerWord + numberWords);
    }

    // The entries and their names lie all over the heap; fetching a few ahead hides most of the wait for them.
    bool fill(Item* first, Item* last, qsizetype depth)
    {
        constexpr size_t ahead = 8;
        const size_t n = size_t(last - first);
        for (size_t i = 0; i < n; ++i) {
            if (i % checkEvery == 0 && stop(std::min(checkEvery, n - i)))
                return false;
            if (i + 2 * ahead < n)
                __builtin_prefetch(first[i + 2 * ahead].entry);
            if (i + ahead < n)
                __builtin_prefetch(first[i + ahead].entry->name.constData());
            first[i].high = word(*first[i].entry, depth);
            first[i].low = word(*first[i].entry, depth + 1);
        }
        return true;
    }

    bool sortItems(Item* first, Item* last)
    {
        const size_t n = size_t(last - first);
        for (size_t begin = 0; begin < n; begin += chunk) {
            const size_t end = std::min(begin + chunk, n);
            if (stop(end - begin))
                return false;
            std::sort(first + begin, first + end);
        }
        if (n <= chunk)
            return true;
        m_buffer.resize(n);
        Item* from = first;
        Item* to = m_buffer.data();
        for (size_t width = chunk; width < n; width *= 2) {
            for (size_t begin = 0; begin < n; begin += 2 * width) {
                const size_t middle = std::min(begin + width, n);
                const size_t end = std::min(begin + 2 * width, n);
                if (stop(end - begin))
                    return false;
                std::merge(from + begin, from + middle, from + middle, from + end, to + begin);
            }
            std::swap(from, to);
        }
        if (from != first)
            std::copy(from, from + n, first);
        return true;
    }

    const SortOrder m_order;
    const std::function<bool()>& m_cancelled;
    size_t m_work = checkEvery; // the first step asks
    std::vector<Item> m_items;
    std::vector<Item> m_buffer;
};

} // namespace

bool lessThan(SortOrder order, const FolderEntry& a, const FolderEntry& b)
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

bool sortEntries(std::vector<const FolderEntry*>& rows, SortOrder order, const std::function<bool()>& cancelled)
{
    if (rows.size() < 2)
        return true;
    return Sorter(order, cancelled).sort(rows);
}

namespace {

void appendFolded(QString& out, char32_t c)
{
    if (c < 0x80) {
        out.append(QChar(c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c));
        return;
    }
    if (QChar::category(c) == QChar::Mark_NonSpacing || QChar::category(c) == QChar::Mark_Enclosing)
        return;
    // Hangul syllables stay whole: taken apart, a search for one would match inside another.
    if (QChar::decompositionTag(c) != QChar::NoDecomposition && !(c >= 0xAC00 && c <= 0xD7A3)) {
        const QString parts = QChar::decomposition(c);
        for (const char32_t part : parts.toUcs4())
            appendFolded(out, part);
        return;
    }
    const char32_t folded = QChar::toCaseFolded(c);
    if (folded == U'ß' || folded == U'ẞ') { // what full case folding does, and a collator of any strength
        out.append(QStringLiteral("ss"));
        return;
    }
    if (QChar::requiresSurrogates(folded)) {
        out.append(QChar(QChar::highSurrogate(folded)));
        out.append(QChar(QChar::lowSurrogate(folded)));
    } else {
        out.append(QChar(folded));
    }
}

} // namespace

QString foldForSearch(QStringView text)
{
    QString folded;
    folded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        appendFolded(folded, c);
    }
    return folded;
}

// `to` keeps its room, since fresh memory is slow to touch. Rows point into nodes spread over the heap, and at
// 100,000 rows the wait for memory costs more than the matching: fetching a few rows ahead hides most of it.
size_t matchRows(const FolderEntry* const* from, size_t count, const FolderEntry** to, const QString& text)
{
    if (text.isEmpty()) {
        if (to != from)
            std::copy(from, from + count, to);
        return count;
    }
    constexpr size_t ahead = 8;
    const NameFilter filter(text);
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i + 2 * ahead < count)
            __builtin_prefetch(from[i + 2 * ahead]);
        if (i + ahead < count)
            __builtin_prefetch(from[i + ahead]->name.constData());
        const FolderEntry* entry = from[i];
        if (filter.matches(entry->name))
            to[kept++] = entry;
    }
    return kept;
}

void matchRows(const std::vector<const FolderEntry*>& from, std::vector<const FolderEntry*>& to, const QString& text)
{
    if (&to != &from)
        to.resize(from.size());
    to.resize(matchRows(from.data(), from.size(), to.data(), text));
}

} // namespace pevra
