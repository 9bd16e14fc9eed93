/*
 * Tests AttachmentListModel on its own, without a view. It checks the pevra::lessThan ordering for
 * each sort order, and how applyChange merges a FolderChange (reset, added, changed, removed)
 * while keeping rows sorted and persistent indexes on their files. It also covers how the search
 * hides rows while totalCount still counts them, how sealed "*_pevra" attachments get a decrypted
 * mark from matching plain files, and the drag MIME data. The helpers entry and reset build the
 * inputs, and most tests attach QAbstractItemModelTester so every signal the model emits is
 * checked for consistency.
 */
#include "browser/AttachmentListModel.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <map>

using namespace pevra;
using namespace Qt::StringLiterals;
using Order = AttachmentListModel::SortOrder;

// Registering the enum lets QTest::addColumn and QFETCH carry a SortOrder through QVariant.
Q_DECLARE_METATYPE(AttachmentListModel::SortOrder)

namespace {

// modified and size default to 0; every other FolderEntry field keeps its default value.
FolderEntry entry(const QString& name, qint64 modified = 0, qint64 size = 0)
{
    FolderEntry e;
    e.name = name;
    e.modified = modified;
    e.size = size;
    return e;
}

// A reset change carries the whole listing in added and replaces whatever the model held.
FolderChange reset(const std::vector<FolderEntry>& entries)
{
    FolderChange change;
    change.reset = true;
    change.added = entries;
    return change;
}

} // namespace

// The list's rows: their order, the search, the marks, and how a re-listing changes them.
class AttachmentListModelTest : public QObject
{
    Q_OBJECT

private slots:
    void orderTable_data();
    void orderTable();
    void differencesKeepTheOrder_data();
    void differencesKeepTheOrder();
    void sortAndSearchKeepTheSelection();
    void addedAgainMovesToItsNewPlace_data();
    void addedAgainMovesToItsNewPlace();
    void searchMatchesAsQtDoes_data();
    void searchMatchesAsQtDoes();
    void decryptedMarkFollowsTheAttachment_data();
    void decryptedMarkFollowsTheAttachment();
    void dragCarriesTheSelectedPaths();
};

// Each row gives two entries and whether a sorts before b. For example, under newestFirst b at
// time 2000 beats a at 1000 despite its smaller size. Equal times or sizes fall back to the name.
// The name order ignores case first ("apple" before "Banana") and only then uses case ("Report"
// before "report").
void AttachmentListModelTest::orderTable_data()
{
    QTest::addColumn<Order>("order");
    QTest::addColumn<QString>("a");
    QTest::addColumn<qint64>("aTime");
    QTest::addColumn<qint64>("aSize");
    QTest::addColumn<QString>("b");
    QTest::addColumn<qint64>("bTime");
    QTest::addColumn<qint64>("bSize");
    QTest::addColumn<bool>("aFirst");

    const QString a = QStringLiteral("a.pdf"), b = QStringLiteral("b.pdf");
    QTest::newRow("newest first") << Order::newestFirst << b << qint64(2000) << qint64(1) << a << qint64(1000)
                                  << qint64(9) << true;
    QTest::newRow("newest first, older loses")
        << Order::newestFirst << a << qint64(1000) << qint64(9) << b << qint64(2000) << qint64(1) << false;
    QTest::newRow("newest first, same time: by name")
        << Order::newestFirst << a << qint64(1000) << qint64(1) << b << qint64(1000) << qint64(9) << true;
    QTest::newRow("name, whatever the time")
        << Order::name << a << qint64(1000) << qint64(1) << b << qint64(2000) << qint64(9) << true;
    QTest::newRow("name ignores case") << Order::name << QStringLiteral("apple") << qint64(0) << qint64(0)
                                       << QStringLiteral("Banana") << qint64(0) << qint64(0) << true;
    QTest::newRow("name, case decides last") << Order::name << QStringLiteral("Report") << qint64(0) << qint64(0)
                                             << QStringLiteral("report") << qint64(0) << qint64(0) << true;
    QTest::newRow("size: largest first") << Order::size << b << qint64(0) << qint64(900) << a << qint64(5) << qint64(10)
                                         << true;
    QTest::newRow("size, same size: by name")
        << Order::size << a << qint64(0) << qint64(10) << b << qint64(5) << qint64(10) << true;
}

void AttachmentListModelTest::orderTable()
{
    QFETCH(Order, order);
    QFETCH(QString, a);
    QFETCH(qint64, aTime);
    QFETCH(qint64, aSize);
    QFETCH(QString, b);
    QFETCH(qint64, bTime);
    QFETCH(qint64, bSize);
    QFETCH(bool, aFirst);
    const FolderEntry first = entry(a, aTime, aSize), second = entry(b, bTime, bSize);
    // Checking both directions and that an entry is not less than itself covers the strict weak
    // ordering that std::sort relies on.
    QCOMPARE(pevra::lessThan(order, first, second), aFirst);
    QCOMPARE(pevra::lessThan(order, second, first), !aFirst);
    QVERIFY(!pevra::lessThan(order, first, first));

    // The model shows them the same way, whichever comes first in the listing.
    AttachmentListModel model;
    model.setSortOrder(order);
    // The entries are listed in reverse, so the expected order can come only from the model's own
    // sorting.
    model.applyChange(reset({second, first}));
    QCOMPARE(model.fileNames(), aFirst ? QStringList({a, b}) : QStringList({b, a}));
}

void AttachmentListModelTest::differencesKeepTheOrder_data()
{
    QTest::addColumn<Order>("order");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("perStep"); // entries touched per re-listing: few move rows one by one, many relayout

    // 3 orders × 2 step sizes × with and without search gives 12 rows.
    for (const auto& [order, label] :
         {std::pair{Order::newestFirst, "newest"}, std::pair{Order::name, "name"}, std::pair{Order::size, "size"}}) {
        for (const int perStep : {3, 120}) {
            QTest::addRow("%s, %d per step", label, perStep) << order << QString() << perStep;
            QTest::addRow("%s, %d per step, searching", label, perStep) << order << QStringLiteral("a") << perStep;
        }
    }
}

// Random re-listings against a plain sorted copy: rows always in order, persistent indexes on their files,
// never a reset after the first listing; the model tester checks every signal.
void AttachmentListModelTest::differencesKeepTheOrder()
{
    QFETCH(Order, order);
    QFETCH(QString, filter);
    QFETCH(int, perStep);
    // A fixed seed offset by perStep makes each row repeatable while the two step sizes see
    // different sequences.
    QRandomGenerator random(20261216 + perStep);
    const auto randomName = [&] {
        // Only the first six characters are drawn, and five places give 6^5 = 7776 possible names.
        // Names that differ only in the case of a or b exercise the case tie-break, and the filter
        // "a" matches either case.
        static const char16_t letters[] = u"abAB.x";
        QString name;
        for (int i = 0; i < 5; ++i)
            name += QChar(letters[random.bounded(6)]);
        return name;
    };
    const auto randomEntry = [&](const QString& name) {
        // Times take 20 values and sizes 8, so among 300 entries ties are frequent and the name
        // tie-break is exercised.
        return entry(name, random.bounded(20) * 1000, random.bounded(8)); // ties on purpose
    };

    AttachmentListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setSortOrder(order);
    model.setFilterText(filter);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    std::map<QString, FolderEntry> reference;
    std::vector<FolderEntry> first;
    // emplace refuses a name already present, so duplicates are skipped and the first listing
    // holds 300 distinct names.
    while (reference.size() < 300) {
        const FolderEntry e = randomEntry(randomName());
        if (reference.emplace(e.name, e).second)
            first.push_back(e);
    }
    model.applyChange(reset(first));
    QCOMPARE(resets.size(), 1);

    for (int step = 0; step < 30; ++step) {
        // Persistent indexes on a few rows, as the selection holds them.
        QList<QPersistentModelIndex> held;
        QStringList heldNames;
        // Every 17th shown row is held (rows 0, 17, 34 and so on).
        for (int i = 0; i < model.rowCount(); i += 17) {
            held << QPersistentModelIndex(model.index(i));
            heldNames << model.index(i).data(AttachmentListModel::FileNameRole).toString();
        }

        FolderChange change;
        std::vector<QString> names;
        for (const auto& [name, e] : reference)
            names.push_back(name);
        std::shuffle(names.begin(), names.end(), random);
        // The shuffled names are split into thirds. For perStep 3 that is 1 removed, 1 changed and
        // 1 added; for 120 it is 40 of each. The added count perStep - 2 * (perStep / 3) absorbs
        // any remainder.
        for (int i = 0; i < perStep / 3 && i < int(names.size()); ++i) {
            change.removed << names[size_t(i)];
            reference.erase(names[size_t(i)]);
        }
        // A changed entry keeps its name but gets new figures, which can move its row.
        for (int i = perStep / 3; i < 2 * perStep / 3 && i < int(names.size()); ++i) {
            const FolderEntry e = randomEntry(names[size_t(i)]);
            change.changed.push_back(e);
            reference[e.name] = e;
        }
        while (int(change.added.size()) < perStep - 2 * (perStep / 3)) {
            const FolderEntry e = randomEntry(randomName());
            if (reference.emplace(e.name, e).second)
                change.added.push_back(e);
        }
        model.applyChange(change);

        // The expected rows come from an independent copy, filtered case-insensitively and sorted
        // with the same lessThan.
        std::vector<FolderEntry> expected;
        for (const auto& [name, e] : reference)
            if (name.contains(filter, Qt::CaseInsensitive))
                expected.push_back(e);
        std::sort(expected.begin(), expected.end(),
                  [order](const FolderEntry& a, const FolderEntry& b) { return pevra::lessThan(order, a, b); });
        QStringList expectedNames;
        for (const FolderEntry& e : expected)
            expectedNames << e.name;
        QCOMPARE(model.fileNames(), expectedNames);
        // totalCount counts every file, including those the search hides.
        QCOMPARE(model.totalCount(), int(reference.size()));
        for (const FolderEntry& e : expected) {
            const QModelIndex index = model.indexOfName(e.name);
            QCOMPARE(index.data(AttachmentListModel::SizeRole).toLongLong(), e.size);
            QCOMPARE(index.data(AttachmentListModel::ModifiedRole).toLongLong(), e.modified);
        }
        // The search depends only on the name, so a held file that still exists is still shown and
        // its index must follow it; a removed file's index must be invalid.
        for (qsizetype i = 0; i < held.size(); ++i) {
            if (reference.count(heldNames[i]))
                QCOMPARE(held[i].data(AttachmentListModel::FileNameRole).toString(), heldNames[i]);
            else
                QVERIFY(!held[i].isValid());
        }
    }
    // Thirty steps of differences must not add a single reset beyond the first listing.
    QCOMPARE(resets.size(), 1);
}

void AttachmentListModelTest::sortAndSearchKeepTheSelection()
{
    AttachmentListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.applyChange(
        reset({entry(QStringLiteral("Alpha.pdf"), 3000, 10), entry(QStringLiteral("beta.txt"), 1000, 30),
               entry(QStringLiteral("gamma.PDF"), 2000, 20), entry(QStringLiteral("delta.png"), 4000, 5)}));
    // The default order is newest first: delta 4000, Alpha 3000, gamma 2000, beta 1000.
    QCOMPARE(model.fileNames(), QStringList({QStringLiteral("delta.png"), QStringLiteral("Alpha.pdf"),
                                             QStringLiteral("gamma.PDF"), QStringLiteral("beta.txt")}));
    const QPersistentModelIndex gamma(model.indexOfName(QStringLiteral("gamma.PDF")));
    const QPersistentModelIndex beta(model.indexOfName(QStringLiteral("beta.txt")));

    model.setSortOrder(Order::size);
    // By size, largest first: beta 30, gamma 20, Alpha 10, delta 5, which puts gamma at row 1.
    QCOMPARE(model.fileNames(), QStringList({QStringLiteral("beta.txt"), QStringLiteral("gamma.PDF"),
                                             QStringLiteral("Alpha.pdf"), QStringLiteral("delta.png")}));
    QCOMPARE(gamma.row(), 1);
    model.setSortOrder(Order::name);
    QCOMPARE(model.fileNames(), QStringList({QStringLiteral("Alpha.pdf"), QStringLiteral("beta.txt"),
                                             QStringLiteral("delta.png"), QStringLiteral("gamma.PDF")}));
    QCOMPARE(gamma.row(), 3);

    // "pDf" matches both ".pdf" and ".PDF"; beta.txt drops out, so its persistent index becomes
    // invalid.
    model.setFilterText(QStringLiteral("pDf"));
    QCOMPARE(model.fileNames(), QStringList({QStringLiteral("Alpha.pdf"), QStringLiteral("gamma.PDF")}));
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.totalCount(), 4);
    QCOMPARE(gamma.row(), 1);
    QVERIFY(!beta.isValid()); // hidden by the search
    // A file that arrives while searching is shown only when it matches.
    FolderChange change;
    // In name order new.pdf sorts after gamma.PDF. new.txt is counted in totalCount but not shown.
    change.added = {entry(QStringLiteral("new.pdf"), 5000), entry(QStringLiteral("new.txt"), 5000)};
    model.applyChange(change);
    QCOMPARE(model.fileNames(),
             QStringList({QStringLiteral("Alpha.pdf"), QStringLiteral("gamma.PDF"), QStringLiteral("new.pdf")}));
    QCOMPARE(model.totalCount(), 6);
    model.setFilterText(QString());
    // Clearing the search shows all six again, and the persistent index still holds gamma.
    QCOMPARE(model.rowCount(), 6);
    QCOMPARE(gamma.data(AttachmentListModel::FileNameRole).toString(), QStringLiteral("gamma.PDF"));
}

void AttachmentListModelTest::addedAgainMovesToItsNewPlace_data()
{
    QTest::addColumn<int>("count");
    // 3 and 40 rows exercise the model's row-by-row path and its relayout path respectively.
    QTest::newRow("row by row") << 3;
    QTest::newRow("one relayout") << 40;
}

// A name listed as added while the model holds it already (a late listing after a lost change) takes its new
// figures and its new place, whether the change moves rows one by one or relayouts them all.
void AttachmentListModelTest::addedAgainMovesToItsNewPlace()
{
    QFETCH(int, count);
    std::vector<FolderEntry> first;
    // file-00, file-01, … get times 0, 1000, …, so newest first puts the highest number at the
    // top.
    for (int i = 0; i < count; ++i)
        first.push_back(entry(u"file-%1"_s.arg(i, 2, 10, QChar(u'0')), i * 1000));
    AttachmentListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.applyChange(reset(first));
    QCOMPARE(model.fileNames().first(), u"file-%1"_s.arg(count - 1, 2, 10, QChar(u'0')));

    FolderChange change;
    for (const FolderEntry& e : first)
        change.added.push_back(entry(e.name, 100000 - e.modified)); // the order turns round
    model.applyChange(change);
    // Names added again replace their rows instead of adding duplicates.
    QCOMPARE(model.totalCount(), count);
    QStringList expected;
    for (int i = 0; i < count; ++i)
        expected << u"file-%1"_s.arg(i, 2, 10, QChar(u'0'));
    QCOMPARE(model.fileNames(), expected);
    QCOMPARE(model.indexOfName(u"file-00"_s).data(AttachmentListModel::ModifiedRole).toLongLong(), 100000);
}

void AttachmentListModelTest::searchMatchesAsQtDoes_data()
{
    QTest::addColumn<QStringList>("typed"); // the search text after each keystroke

    QTest::newRow("typing on and back") << QStringList{u"r"_s, u"re"_s, u"rep"_s, u"re"_s, u"r"_s, QString()};
    QTest::newRow("mixed case") << QStringList{u"P"_s, u"Pd"_s, u"PDF"_s};
    QTest::newRow("kelvin sign folds to k") << QStringList{u"k"_s, u"ke"_s, u"K"_s};
    QTest::newRow("long s folds to s") << QStringList{u"s"_s, u"se"_s, u"sec"_s};
    QTest::newRow("beyond ascii") << QStringList{u"ü"_s, u"Ü"_s, u"übe"_s, u"日"_s, u"😀"_s};
    // Going from "pdf" to "txt" is not an extension of the previous text, so the model cannot
    // simply narrow its earlier result; "x" to "xt" is a narrowing.
    QTest::newRow("replaced, not narrowed") << QStringList{u"pdf"_s, u"txt"_s, u"x"_s, u"xt"_s};
}

// The search agrees with QString::contains(…, Qt::CaseInsensitive) for every name, whether a keystroke narrows
// the rows shown or starts over, and on ASCII and non-ASCII names alike.
void AttachmentListModelTest::searchMatchesAsQtDoes()
{
    QFETCH(QStringList, typed);
    const QStringList names = {u"Report.pdf"_s,   u"report-2.PDF"_s,    u"notes.txt"_s,   u"\u212Aey.txt"_s,
                               u"Key.txt"_s,      u"\u017Fecret.doc"_s, u"secret.doc"_s,  u"Über.pdf"_s,
                               u"über-uns.txt"_s, u"日本語.pdf"_s,      u"smile-😀.png"_s, u"REPLY.eml"_s};
    std::vector<FolderEntry> entries;
    for (const QString& name : names)
        entries.push_back(entry(name));
    AttachmentListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setSortOrder(Order::name);
    model.applyChange(reset(entries));
    // The full name order is taken once, so the expected rows for each keystroke keep that same
    // order.
    QStringList sorted = model.fileNames();
    for (const QString& text : typed) {
        model.setFilterText(text);
        QStringList expected;
        for (const QString& name : std::as_const(sorted))
            if (name.contains(text, Qt::CaseInsensitive))
                expected << name;
        QCOMPARE(model.fileNames(), expected);
    }
}

void AttachmentListModelTest::decryptedMarkFollowsTheAttachment_data()
{
    // Other files as "name|origin": "|" alone for a file without a record, "|?" where the file system keeps none.
    QTest::addColumn<QStringList>("attachments");
    QTest::addColumn<QStringList>("others");
    QTest::addColumn<QStringList>("decrypted"); // per attachment: its plain file, or empty

    const QString older = QStringLiteral("notes.txt.100_pevra"), newer = QStringLiteral("notes.txt.200_pevra");
    QTest::newRow("its plain file") << QStringList{QStringLiteral("report.pdf.1712345678_pevra")}
                                    << QStringList{QStringLiteral("report.pdf|1712345678")}
                                    << QStringList{QStringLiteral("report.pdf")};
    QTest::newRow("plain file without extension")
        << QStringList{QStringLiteral("notes.17_pevra")} << QStringList{QStringLiteral("notes|17")}
        << QStringList{QStringLiteral("notes")};
    // Only notes.txt with origin 200 exists, so only the newer attachment is marked.
    QTest::newRow("same name from two mails, the newer decrypted")
        << QStringList{older, newer} << QStringList{QStringLiteral("notes.txt|200")}
        << QStringList{QString(), QStringLiteral("notes.txt")};
    // notes(1).txt with origin 100 marks the older attachment, while notes.txt marks the newer.
    QTest::newRow("a numbered copy counts for its own attachment")
        << QStringList{older, newer} << QStringList{QStringLiteral("notes.txt|200"), QStringLiteral("notes(1).txt|100")}
        << QStringList{QStringLiteral("notes(1).txt"), QStringLiteral("notes.txt")};
    // An empty but known origin matches no attachment, so no mark is given.
    QTest::newRow("an unrelated file of that name")
        << QStringList{older} << QStringList{QStringLiteral("notes.txt|")} << QStringList{QString()};
    QTest::newRow("no records on this file system: by name")
        << QStringList{older, newer} << QStringList{QStringLiteral("notes.txt|?")}
        << QStringList{QStringLiteral("notes.txt"), QStringLiteral("notes.txt")};
    // With no origin records, the name match is case-sensitive, so REPORT.pdf does not mark
    // report.pdf.
    QTest::newRow("other case is another file")
        << QStringList{QStringLiteral("report.pdf.1712345678_pevra")} << QStringList{QStringLiteral("REPORT.pdf|?")}
        << QStringList{QString()};
    QTest::newRow("not an attachment") << QStringList{QStringLiteral("report.pdf.bak")}
                                       << QStringList{QStringLiteral("report.pdf|?")} << QStringList{QString()};
}

void AttachmentListModelTest::decryptedMarkFollowsTheAttachment()
{
    QFETCH(QStringList, attachments);
    QFETCH(QStringList, others);
    QFETCH(QStringList, decrypted);
    AttachmentListModel model;
    // With folder "/f", decryptedFilePath is expected to be "/f/" plus the plain file's name.
    model.setFolder(QStringLiteral("/f"));
    std::vector<FolderEntry> sealed;
    for (const QString& name : std::as_const(attachments))
        sealed.push_back(entry(name, 1000));
    model.applyChange(reset(sealed));
    std::vector<QPersistentModelIndex> rows;
    for (const QString& name : std::as_const(attachments)) {
        rows.emplace_back(model.indexOfName(name));
        QVERIFY(!rows.back().data(AttachmentListModel::IsDecryptedRole).toBool());
    }
    // For each attachment, the decrypted role, the decrypted file path and the accessible
    // description must all agree with the expected plain file.
    const auto check = [&](const QStringList& expected) {
        for (size_t i = 0; i < rows.size(); ++i) {
            const QString& plain = expected.at(qsizetype(i));
            QCOMPARE(rows[i].data(AttachmentListModel::IsDecryptedRole).toBool(), !plain.isEmpty());
            QCOMPARE(model.decryptedFilePath(rows[i]), plain.isEmpty() ? QString() : QStringLiteral("/f/") + plain);
            QCOMPARE(rows[i].data(Qt::AccessibleDescriptionRole).toString().contains(QStringLiteral("Decrypted")),
                     !plain.isEmpty());
        }
    };

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    FolderChange arrives;
    for (const QString& other : std::as_const(others)) {
        FolderEntry plain = entry(other.section(u'|', 0, 0), 2000);
        // "notes.txt|" gives an empty origin that is known; "notes.txt|?" gives an empty origin
        // flagged as unknown.
        plain.origin = other.section(u'|', 1) == u"?" ? QString() : other.section(u'|', 1);
        plain.originUnknown = other.section(u'|', 1) == u"?";
        arrives.added.push_back(plain);
    }
    model.applyChange(arrives);
    check(decrypted);
    // The view hears of it: the attachments' rows are redrawn with their marks.
    for (const QPersistentModelIndex& row : rows) {
        // A dataChanged range covering the row counts as an announcement when its roles are empty
        // (all roles) or include IsDecryptedRole.
        const bool announced = std::any_of(changed.begin(), changed.end(), [&](const QList<QVariant>& args) {
            const auto from = args.at(0).value<QModelIndex>(), to = args.at(1).value<QModelIndex>();
            const auto roles = args.at(2).value<QList<int>>();
            return from.row() <= row.row() && row.row() <= to.row() &&
                   (roles.isEmpty() || roles.contains(AttachmentListModel::IsDecryptedRole));
        });
        QVERIFY(announced);
    }

    // A deleted copy takes the mark of its own attachment only.
    QStringList expected = decrypted;
    // The plain files are removed one at a time, each clearing only the attachments it marked. In
    // the numbered-copy row, removing notes.txt unmarks the newer attachment, while the older
    // keeps notes(1).txt until that file goes too.
    for (const QString& other : std::as_const(others)) {
        FolderChange goes;
        goes.removed = {other.section(u'|', 0, 0)};
        model.applyChange(goes);
        for (QString& plain : expected)
            if (plain == goes.removed.first())
                plain.clear();
        check(expected);
    }
}

void AttachmentListModelTest::dragCarriesTheSelectedPaths()
{
    AttachmentListModel model;
    model.setFolder(QStringLiteral("/home/u/Documents/PevraAttachments"));
    model.applyChange(reset(
        {entry(QStringLiteral("a b.pdf"), 3), entry(QStringLiteral("c#%.txt"), 2), entry(QStringLiteral("d.png"), 1)}));
    QVERIFY(model.flags(model.index(0)) & Qt::ItemIsDragEnabled);
    // Only copying is offered when dragging, never moving.
    QCOMPARE(model.supportedDragActions(), Qt::CopyAction);
    QCOMPARE(model.mimeTypes(), QStringList{QStringLiteral("text/uri-list")});
    // mimeData returns a new object owned by the caller, and unique_ptr frees it.
    std::unique_ptr<QMimeData> mime(model.mimeData({model.index(0), model.index(1)}));
    QVERIFY(mime);
    QVERIFY(mime->hasFormat(QStringLiteral("text/uri-list")));
    QCOMPARE(mime->urls(),
             QList<QUrl>({QUrl::fromLocalFile(QStringLiteral("/home/u/Documents/PevraAttachments/a b.pdf")),
                          QUrl::fromLocalFile(QStringLiteral("/home/u/Documents/PevraAttachments/c#%.txt"))}));
    // The raw list percent-encodes the space as %20, '#' as %23 and '%' as %25, and ends each line
    // with CRLF. d.png is absent because only rows 0 and 1 were passed.
    QCOMPARE(mime->data(QStringLiteral("text/uri-list")),
             QByteArray("file:///home/u/Documents/PevraAttachments/a%20b.pdf\r\n"
                        "file:///home/u/Documents/PevraAttachments/c%23%25.txt\r\n"));
}

// QTEST_MAIN runs each private slot, calling the _data functions first for their rows.
QTEST_MAIN(AttachmentListModelTest)
#include "tst_attachmentlistmodel.moc"
