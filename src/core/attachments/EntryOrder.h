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

/// `text` as the search compares it: without case (full folding, so "ß" is "ss"), without accents and other
/// combining marks, compatibility forms taken apart ("ﬁ" is "fi"): "Résumé" and "RESUME" both give "resume".
QString foldForSearch(QStringView text);

/// Whether a name contains the search text as people type it: foldForSearch() on both sides. ASCII text against an
/// ASCII name, the common case, takes a fast way: folding each character through Qt's tables costs, at 100,000
/// names, more than a keystroke may.
class NameFilter
{
public:
    explicit NameFilter(const QString& text)
        : m_folded(foldForSearch(text))
        , m_ascii(std::all_of(m_folded.cbegin(), m_folded.cend(), [](QChar c) { return c.unicode() < 0x80; }))
    {}

    bool matches(const QString& name) const
    {
        if (m_folded.isEmpty())
            return true;
        const auto* units = reinterpret_cast<const char16_t*>(name.constData());
        const size_t size = size_t(name.size());
        if (!std::all_of(units, units + size, [](char16_t c) { return c < 0x80; }))
            return foldForSearch(name).contains(m_folded);
        if (!m_ascii)
            return false; // an ASCII name folds to ASCII
        const auto* wanted = reinterpret_cast<const char16_t*>(m_folded.constData());
        const size_t length = size_t(m_folded.size());
        for (size_t i = 0; i + length <= size; ++i) {
            size_t j = 0;
            while (j < length && lower(units[i + j]) == wanted[j])
                ++j;
            if (j == length)
                return true;
        }
        return false;
    }

    /// Whether every name this filter matches is also matched by `wider`: typing on only narrows the search.
    bool narrows(const NameFilter& wider) const { return m_folded.contains(wider.m_folded); }

private:
    static char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; }

    QString m_folded;
    bool m_ascii;
};

/// Puts the rows of `from` whose names NameFilter(`text`) matches into `to`, which may be `from` itself, in the
/// same order.
void matchRows(const std::vector<const FolderEntry*>& from, std::vector<const FolderEntry*>& to, const QString& text);
/// The same over `count` rows at `from`, into `to` (which may be `from`); returns how many it kept. A large list
/// can be matched in parts on several threads this way.
size_t matchRows(const FolderEntry* const* from, size_t count, const FolderEntry** to, const QString& text);

} // namespace pevra
