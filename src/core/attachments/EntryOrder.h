#pragma once

#include "attachments/FolderListing.h"

#include <QString>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace pevra {

/// The orders of the list. Ties, and the name order itself, go by name: without case first, then with it.
enum class SortOrder { newestFirst, name, size };

/// Whether `a` comes before `b` in `order`: newest first, or largest first, then by name. For one entry at a time
/// (binary searches); sortEntries() sorts many in the same order far faster.
bool lessThan(SortOrder order, const FolderEntry& a, const FolderEntry& b);

/// Sorts `rows` into exactly the order std::sort with lessThan() gives, comparing keys made once per entry instead
/// of names. Runs on any thread; the entries must not change meanwhile. `cancelled` is asked every few thousand
/// entries' worth of work; once it answers true, returns false at once and leaves `rows` as they were.
bool sortEntries(std::vector<const FolderEntry*>& rows, SortOrder order, const std::function<bool()>& cancelled = {});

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

/// Puts the rows of `from` whose names contain `text` (ignoring case) into `to`, which may be `from` itself, in the
/// same order.
void matchRows(const std::vector<const FolderEntry*>& from, std::vector<const FolderEntry*>& to, const QString& text);
/// The same over `count` rows at `from`, into `to` (which may be `from`); returns how many it kept. A large list
/// can be matched in parts on several threads this way.
size_t matchRows(const FolderEntry* const* from, size_t count, const FolderEntry** to, const QString& text);

} // namespace pevra
