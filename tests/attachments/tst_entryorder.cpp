/*
 * Checks that sortEntries puts folder entries in exactly the order std::sort gives with lessThan,
 * for a hand-picked set of hard names and a large random set, under each SortOrder and from many
 * shuffled starting orders. It also checks that sortEntries stops at the first yes from its cancel
 * callback and leaves the rows as they were. For searching, it checks that matchRows picks the
 * same names as comparing foldForSearch of name and text. Entries get only a few distinct sizes
 * and times, so most of them tie on the number. Rows are pointers into an entries vector, shuffled
 * by a seed so two passes can start from one order.
 */
#include "attachments/EntryOrder.h"

#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <algorithm>
#include <random>

using namespace pevra;
using namespace Qt::StringLiterals;

// Lets SortOrder be a QTest data column read back with QFETCH.
Q_DECLARE_METATYPE(pevra::SortOrder)

namespace {

// Builds a string one code unit at a time, so that lone surrogates and NULs can be made, which a
// UTF-16 string literal cannot hold as written.
QString units(std::initializer_list<char16_t> list)
{
    QString text;
    for (const char16_t c : list)
        text.append(QChar(c));
    return text;
}

// Names that fold alike, fold to something else than toLower() gives, fold only in full (not at all here), fold
// across the ASCII line, pair surrogates, stand alone as surrogates, or agree for longer than a few units.
QStringList trickyNames()
{
    // clang-format off
    QStringList names = {
        // case alone
        u"a.txt"_s, u"A.txt"_s, u"a.TXT"_s, u"B.txt"_s, u"b"_s, u"B"_s, u"a"_s, u"ab"_s, u"aB"_s, u"Ab"_s, u"AB"_s,
        u"abc"_s, u"z"_s, u"Z"_s,
        // punctuation between the cases in ASCII, digits, dots, blanks
        u"_x"_s, u"-x"_s, u"~x"_s, u"[x]"_s, u"{x}"_s, u"^"_s, u"`"_s, u"@"_s, u"1"_s, u"10"_s, u"2"_s, u"01"_s,
        u"001.txt"_s, u"."_s, u".."_s, u"..."_s, u"a."_s, u" "_s, u"  a"_s, u""_s,
        // accents, composed and not
        u"ä.txt"_s, u"Ä.txt"_s, u"é"_s, u"É"_s, u"e\u0301"_s, u"e"_s, u"f"_s,
        // folds beyond toLower, into ASCII, or only in full
        u"ß"_s, u"ss"_s, u"SS"_s, u"st"_s, u"sr"_s, u"\u1E9E"_s, u"\u017F"_s, u"\u212A"_s, u"k"_s, u"K"_s,
        u"kelvin"_s, u"\u212Aelvin"_s, u"İstanbul"_s, u"istanbul"_s, u"Istanbul"_s, u"ıstanbul"_s,
        u"i\u0307stanbul"_s, u"σ"_s, u"ς"_s, u"Σ"_s, u"λόγος"_s, u"ΛΌΓΟΣ"_s, u"λόγοσ"_s, u"\uFB01le"_s, u"file"_s,
        u"FILE"_s, u"fjord"_s, u"\uFB02"_s, u"\u13A0"_s, u"\uAB70"_s, u"\u13F8"_s, u"\u13F0"_s, u"\uFF21"_s,
        u"\uFF41"_s, u"\uFFFD.txt"_s,
        // beyond the BMP, with case and without
        u"😀.png"_s, u"😀😀"_s, u"🎉"_s, u"\U00010400"_s, u"\U00010428"_s, u"\U00010427"_s, u"\U00010400x"_s,
        u"\U0001E900"_s, u"\U0001E922"_s, u"\U00020000"_s, u"写真.jpg"_s, u"報告書.pdf"_s, u"日本"_s,
        // alike for longer than a few units
        u"abcdef"_s, u"abcdefg"_s, u"abcdeF"_s, u"ABCDEF"_s, u"abcdefé"_s, u"abcdefgh"_s, u"abcdefghijkl"_s,
        u"abcdefghijkL"_s, u"abcdefghijklm"_s, u"attachment-1.pdf"_s, u"attachment-10.pdf"_s, u"Attachment-1.pdf"_s,
        u"attachment-1.pdf.1700000000123_pevra"_s, u"attachment-1.pdf.1700000000124_pevra"_s,
        u"ATTACHMENT-1.PDF.1700000000123_PEVRA"_s, u"attachment-1.pdf.1700000000123_pevrA"_s,
        u"attachment-1.pdf.1700000000123_pevra.pdf"_s};
    // clang-format on
    // Not well-formed UTF-16: lone surrogates, one before a unit above the surrogates; and a NUL.
    names << units({u'x', 0xD801}) << units({u'x', 0xD801, 0xFF41}) << units({u'x', 0xD801, u'y'})
          << units({u'x', 0xDC00}) << units({u'x', 0xD801, 0xDC00, 0xDC00}) << units({u'x', 0xD801, 0xD801, 0xDC00})
          << units({u'x', 0xD801, 0xE000}) << units({u'a', 0}) << units({u'A', 0}) << units({u'a', 0, u'b'});
    // The names must all differ; sortsTrickyNamesLikeLessThan checks this before using them.
    return names;
}

// The names with sizes and times from a few values, so that most of them tie on the number.
std::vector<FolderEntry> entriesOf(const QStringList& names, quint32 seed)
{
    // Seeded, so every run gets the same sizes and times for the same names.
    QRandomGenerator random(seed);
    std::vector<FolderEntry> entries;
    for (const QString& name : names) {
        FolderEntry entry;
        entry.name = name;
        // bounded(3) gives 0, 1 or 2, so each size is -1000, 0 or 1000.
        entry.size = random.bounded(3) * 1000 - 1000; // negatives too: the order must not take them as large
        // Only three distinct times a millisecond apart, so newest first mostly ties and must be
        // settled by whatever lessThan compares after the time.
        entry.modified = 1700000000000LL + random.bounded(3);
        entries.push_back(entry);
    }
    return entries;
}

// The rows point into entries, which must outlive them and must not grow. The same seed gives the
// same shuffle, which compareWithLessThan relies on.
std::vector<const FolderEntry*> rowsOf(const std::vector<FolderEntry>& entries, quint32 seed)
{
    std::vector<const FolderEntry*> rows;
    for (const FolderEntry& entry : entries)
        rows.push_back(&entry);
    std::shuffle(rows.begin(), rows.end(), std::mt19937(seed));
    return rows;
}

QStringList namesOf(const std::vector<const FolderEntry*>& rows)
{
    QStringList names;
    for (const FolderEntry* row : rows)
        names << row->name;
    return names;
}

// Adds one row per SortOrder, three in all, each named after what is being sorted.
void addOrders(const char* what)
{
    QTest::addColumn<SortOrder>("order");
    QTest::addRow("%s by name", what) << SortOrder::name;
    QTest::addRow("%s newest first", what) << SortOrder::newestFirst;
    QTest::addRow("%s by size", what) << SortOrder::size;
}

// Both sorts start from the same shuffle of the given seed, so any difference comes from the order
// and not the input. sortEntries returns true when it ran to the end without being cancelled.
void compareWithLessThan(const std::vector<FolderEntry>& entries, SortOrder order, quint32 seed)
{
    std::vector<const FolderEntry*> expected = rowsOf(entries, seed);
    std::sort(expected.begin(), expected.end(),
              [order](const FolderEntry* a, const FolderEntry* b) { return lessThan(order, *a, *b); });
    std::vector<const FolderEntry*> rows = rowsOf(entries, seed);
    QVERIFY(sortEntries(rows, order));
    QCOMPARE(namesOf(rows), namesOf(expected));
}

// A name is one of the starts followed by 0 to 11 pieces (bounded(12)). The pieces mix case pairs,
// accents, letters that fold to several units, and surrogate pairs, so many names fold alike.
QString randomName(QRandomGenerator& random)
{
    static const QStringList starts = {u""_s, u"attachment-"_s, u"Attachment-"_s, u"IMG_"_s, u"résumé "_s};
    static const QStringList pieces = {
        u"a"_s,      u"A"_s, u"b"_s,          u"B"_s,          u"k"_s,  u"K"_s,     u"s"_s, u"S"_s, u"i"_s,
        u"I"_s,      u"0"_s, u"1"_s,          u"9"_s,          u"."_s,  u"-"_s,     u"_"_s, u" "_s, u"é"_s,
        u"É"_s,      u"ß"_s, u"\u1E9E"_s,     u"\u212A"_s,     u"İ"_s,  u"ı"_s,     u"σ"_s, u"ς"_s, u"Σ"_s,
        u"\uFB01"_s, u"😀"_s, u"\U00010400"_s, u"\U00010428"_s, u"写"_s, u"\uFF41"_s};
    QString name = starts[random.bounded(starts.size())];
    for (int length = random.bounded(12); length > 0; --length)
        name += pieces[random.bounded(pieces.size())];
    return name;
}

} // namespace

class EntryOrderTest : public QObject
{
    Q_OBJECT

private slots:
    void sortsTrickyNamesLikeLessThan_data() { addOrders("tricky names"); }
    void sortsTrickyNamesLikeLessThan()
    {
        QFETCH(SortOrder, order);
        const QStringList names = trickyNames();
        // Duplicates would make the name lists ambiguous, so the set of names must be as large as
        // the list.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
        const std::vector<FolderEntry> entries = entriesOf(names, 7);
        // The input order must not matter.
        for (quint32 seed = 1; seed <= 20; ++seed) {
            compareWithLessThan(entries, order, seed);
            // Stops after the first failing seed rather than reporting the same fault twenty
            // times.
            if (QTest::currentTestFailed())
                return;
        }
    }

    void sortsRandomNamesLikeLessThan_data() { addOrders("random names"); }
    void sortsRandomNamesLikeLessThan()
    {
        QFETCH(SortOrder, order);
        QRandomGenerator random(42);
        QSet<QString> names;
        // The set drops repeats, so this loops until there are 5000 distinct random names.
        while (names.size() < 5000)
            names.insert(randomName(random));
        // More than one chunk of the sort, so that merging is tried too.
        for (int i = 0; names.size() < 70000; ++i)
            names.insert(u"attachment-%1.pdf.%2_pevra"_s.arg(i).arg(1700000000000LL + i % 97));
        // Seed 3 picks the sizes and times and seed 5 the shuffle.
        compareWithLessThan(entriesOf(QStringList(names.begin(), names.end()), 3), order, 5);
    }

    // An empty list and a single row must both sort without being cancelled, and the one row must
    // stay where it is.
    void sortsNoneAndOne()
    {
        std::vector<const FolderEntry*> rows;
        QVERIFY(sortEntries(rows, SortOrder::name));
        const FolderEntry entry{u"a"_s, 1, 2, false, false};
        rows.push_back(&entry);
        QVERIFY(sortEntries(rows, SortOrder::size));
        QCOMPARE(rows.front(), &entry);
    }

    // It stops at the first answer of yes, asks nothing more and leaves the rows as they were; at whatever point.
    void stopsWhenCancelled_data()
    {
        QTest::addColumn<SortOrder>("order");
        QTest::addColumn<double>("at"); // the share of all the asking a whole sort does
        for (const auto& [name, order] :
             {std::pair{"by name", SortOrder::name}, std::pair{"newest first", SortOrder::newestFirst}})
            for (const double at : {0.0, 0.3, 0.6, 1.0})
                QTest::addRow("%s at %d%%", name, int(at * 100)) << order << at;
    }
    // A first, uncancelled pass counts how often the callback is asked; the second pass answers
    // yes at a share of that count. For example, with 1000 asks and at 0.3, stopAt is 300; at 0.0
    // it is max(1, 0) = 1, the very first ask.
    void stopsWhenCancelled()
    {
        QFETCH(SortOrder, order);
        QFETCH(double, at);
        QStringList names;
        // 150000 names make a sort long enough for the callback to be asked at least ten times.
        for (int i = 0; i < 150000; ++i)
            names << u"attachment-%1.pdf.%2_pevra"_s.arg(i).arg(1700000000000LL + i % 1000);
        const std::vector<FolderEntry> entries = entriesOf(names, 11);

        int asked = 0;
        std::vector<const FolderEntry*> rows = rowsOf(entries, 1);
        // The comma expression counts the call and then answers no.
        QVERIFY(sortEntries(rows, order, [&] { return ++asked, false; }));
        QVERIFY2(asked >= 10, qPrintable(u"asked only %1 times"_s.arg(asked)));

        const int stopAt = std::max(1, int(asked * at));
        asked = 0;
        const std::vector<const FolderEntry*> before = rowsOf(entries, 1);
        rows = before;
        // Cancelling must make sortEntries return false. A count equal to stopAt shows it asked
        // nothing after the yes. The same seed rebuilds the rows in their starting order, so they
        // can be compared with what the sort leaves.
        QVERIFY(!sortEntries(rows, order, [&] { return ++asked >= stopAt; }));
        QCOMPARE(asked, stopAt);
        QVERIFY(rows == before);
    }

    // Each expected list keeps the names in input order, as matchRows keeps them.
    void searchFoldsCaseAndAccents_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        const QStringList names = {u"résumé.pdf"_s, u"RESUME-old.PDF"_s, u"Straße 5.txt"_s, u"STRASSE.jpg"_s,
                                   u"ﬁnal.doc"_s,   u"Ångström.png"_s,   u"naïve.txt"_s,    u"报告.pdf"_s};
        QTest::newRow("resume") << u"resume"_s << QStringList{names[0], names[1]};
        QTest::newRow("Résumé") << u"Résumé"_s << QStringList{names[0], names[1]};
        QTest::newRow("STRASSE") << u"STRASSE"_s << QStringList{names[2], names[3]};
        QTest::newRow("straße") << u"straße"_s << QStringList{names[2], names[3]};
        QTest::newRow("a ligature") << u"final"_s << QStringList{names[4]};
        QTest::newRow("angstrom") << u"angstrom"_s << QStringList{names[5]};
        QTest::newRow("naive") << u"NAIVE"_s << QStringList{names[6]};
        QTest::newRow("outside Latin") << u"报告"_s << QStringList{names[7]};
        QTest::newRow("nothing") << u"zzz"_s << QStringList{};
    }
    void searchFoldsCaseAndAccents()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        // The same names as in the data function, since the data rows carry only the text and the
        // names found.
        const QStringList names = {u"résumé.pdf"_s, u"RESUME-old.PDF"_s, u"Straße 5.txt"_s, u"STRASSE.jpg"_s,
                                   u"ﬁnal.doc"_s,   u"Ångström.png"_s,   u"naïve.txt"_s,    u"报告.pdf"_s};
        const std::vector<FolderEntry> entries = entriesOf(names, 1);
        std::vector<const FolderEntry*> all, matched;
        for (const FolderEntry& entry : entries)
            all.push_back(&entry);
        // Fills matched with the rows of all whose names contain text once both are folded.
        matchRows(all, matched, text);
        QCOMPARE(namesOf(matched), found);
    }

    void matchesLikeFolding_data()
    {
        QTest::addColumn<QString>("text");
        for (const QString& text :
             {u""_s, u"pdf"_s, u"PDF"_s, u"attach"_s, u"-1."_s, u"k"_s, u"kelvin"_s, u"s"_s, u"ss"_s, u"ß"_s,
              u"résumé"_s, u"É"_s, u"σ"_s, u"İ"_s, u"i"_s, u"\U00010428"_s, u"😀"_s, u"zzz"_s})
            QTest::addRow("%s", qPrintable(text.isEmpty() ? u"(empty)"_s : text)) << text;
    }
    // Besides the tricky names there are a few accented ones, so every search text meets both
    // ASCII and non-ASCII names.
    void matchesLikeFolding()
    {
        QFETCH(QString, text);
        QStringList names = trickyNames();
        names << u"Résumé.PDF"_s << u"RESUME.pdf"_s << u"résumé-2.docx"_s;
        const std::vector<FolderEntry> entries = entriesOf(names, 1);
        std::vector<const FolderEntry*> all;
        for (const FolderEntry& entry : entries)
            all.push_back(&entry);
        QStringList expected;
        // The fast way for ASCII gives what folding every name would.
        for (const QString& name : std::as_const(names))
            if (foldForSearch(name).contains(foldForSearch(text)))
                expected << name;

        std::vector<const FolderEntry*> matched;
        matchRows(all, matched, text);
        QCOMPARE(namesOf(matched), expected);
        // Output and input as the same vector must give the same result as separate vectors.
        matchRows(all, all, text); // in place, as a narrower search does
        QCOMPARE(namesOf(all), expected);
    }
};

QTEST_GUILESS_MAIN(EntryOrderTest)
#include "tst_entryorder.moc"
