/*
 * Tests how the attachment list controller keeps its model's rows sorted and filtered when the
 * folder holds enough files that the work runs on a worker. Each test builds a fresh home folder
 * in init(), fills it with fileCount small files, and gets a controller through listed(), which
 * waits until the model holds every file and no arranging is pending. The tests then change the
 * order or the search text, or emit a queue ending, and check both the moment right after the
 * call, while arranging is still under way, and the settled model. inOrder() is the shared check
 * that the visible rows follow the model's own sort order.
 */
#include "PrivateSessionBus.h"
#include "TestHome.h"
#include "attachments/AttachmentsFolderMonitor.h"
#include "attachments/DecryptionQueue.h"
#include "attachments/EntryOrder.h"
#include "browser/AttachmentListController.h"
#include "browser/AttachmentListModel.h"
#include "wallet/WalletDataStore.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace pevra;
using namespace pevra::test;

PEVRA_TEST_PRIVATE_SESSION_BUS

// A folder large enough that the controller sorts and searches on a worker, and what happens around that work:
// the rows it brings, the changes that arrive meanwhile, the wishes that overtake each other, and going away.
class AttachmentListControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void largeListSortsAndSearchesOnAWorker_data();
    void largeListSortsAndSearchesOnAWorker();
    void changesWaitForTheWorker();
    void latestSearchWins();
    void writtenFileListedFirstIsShownOnce();
    void goingAwayWhileArranging_data();
    void goingAwayWhileArranging();

private:
    // Exceeds the controller's off-thread threshold by 500, so every sort or search over the full
    // folder goes to the worker.
    static constexpr int fileCount = AttachmentListController::arrangeOffThread + 500;

    QString write(const QString& name, int size);
    std::unique_ptr<AttachmentListController> listed();
    static bool inOrder(const AttachmentListModel& model);

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<WalletDataStore> m_store;
    QString m_folder;
};

void AttachmentListControllerTest::init()
{
    // A new home, store and folder per test, so files written or removed by one test never reach
    // the next.
    m_home = std::make_unique<TestHome>();
    m_store = std::make_unique<WalletDataStore>();
    m_folder = m_home->path() + QStringLiteral("/Documents/PevraAttachments");
    QVERIFY(QDir().mkpath(m_folder));
    // Names are scattered by (i * 7919) % fileCount so the write order differs from name order,
    // and sizes run 0 to 999: i = 0 gives File-0.txt with 0 bytes, i = 1 gives 37 bytes.
    for (int i = 0; i < fileCount; ++i)
        write(QStringLiteral("File-%1.txt").arg((i * 7919) % fileCount), (i * 37) % 1000);
}

void AttachmentListControllerTest::cleanup()
{
    // Released in the reverse order of creation, store first, then home.
    m_store.reset();
    m_home.reset();
}

QString AttachmentListControllerTest::write(const QString& name, int size)
{
    const QString path = m_folder + u'/' + name;
    QFile file(path);
    // A short or failed write aborts the whole run, since later counts against fileCount would
    // otherwise fail with no clear cause.
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, 'x')) != size)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A controller whose model holds the whole folder, in the session's order.
std::unique_ptr<AttachmentListController> AttachmentListControllerTest::listed()
{
    auto controller = std::make_unique<AttachmentListController>(*m_store);
    controller->setSortOrder(SortOrder::newestFirst);
    controller->setFilterText({});
    controller->start();
    AttachmentListModel* model = controller->model();
    // Waits up to 20 seconds; on timeout it only warns and still returns the controller, leaving
    // the caller's own checks to fail.
    if (!QTest::qWaitFor([&] { return model->totalCount() == fileCount && !controller->isArranging(); }, 20000))
        qWarning("listing not applied: %d of %d entries", model->totalCount(), fileCount);
    return controller;
}

bool AttachmentListControllerTest::inOrder(const AttachmentListModel& model)
{
    // Rebuilds a FolderEntry from the three roles that lessThan compares, so the check goes
    // through the model's data rather than its internals.
    const auto entryAt = [&](int row) {
        const QModelIndex index = model.index(row);
        FolderEntry entry;
        entry.name = index.data(AttachmentListModel::FileNameRole).toString();
        entry.size = index.data(AttachmentListModel::SizeRole).toLongLong();
        entry.modified = index.data(AttachmentListModel::ModifiedRole).toLongLong();
        return entry;
    };
    // Each adjacent pair must satisfy lessThan for the model's current order; an empty or one-row
    // model passes at once.
    for (int row = 1; row < model.rowCount(); ++row)
        if (!lessThan(model.sortOrder(), entryAt(row - 1), entryAt(row)))
            return false;
    return true;
}

void AttachmentListControllerTest::largeListSortsAndSearchesOnAWorker_data()
{
    QTest::addColumn<SortOrder>("order");
    QTest::addColumn<QString>("search");
    // "-1" matches names whose number starts with 1, and "9.TXT" checks that matching ignores case
    // against names ending in 9.txt.
    QTest::newRow("by name") << SortOrder::name << QStringLiteral("-1");
    QTest::newRow("by size") << SortOrder::size << QStringLiteral("9.TXT");
    QTest::newRow("newest first, nothing found") << SortOrder::newestFirst << QStringLiteral("nothing");
}

void AttachmentListControllerTest::largeListSortsAndSearchesOnAWorker()
{
    QFETCH(SortOrder, order);
    QFETCH(QString, search);
    auto controller = listed();
    AttachmentListModel* model = controller->model();
    QVERIFY(inOrder(*model));

    QSignalSpy arranged(controller.get(), &AttachmentListController::rowsArranged);
    // The session's order is already newest first, so the third row skips the re-sort and tests
    // the search alone.
    if (order != controller->sortOrder()) {
        controller->setSortOrder(order);
        // Straight after the call the work is still pending and the model keeps its old order,
        // which shows the sort did not run on the GUI thread.
        QVERIFY(controller->isArranging()); // the GUI thread goes on meanwhile
        QVERIFY(model->sortOrder() != order);
        QTRY_COMPARE(model->sortOrder(), order);
        QVERIFY(arranged.size() >= 1);
        QCOMPARE(arranged.last().value(0).toBool(), true); // a new order: the view brings the current row back
        QCOMPARE(model->rowCount(), fileCount);
        QVERIFY(inOrder(*model));
    }

    controller->setFilterText(search);
    QVERIFY(controller->isArranging());
    QTRY_COMPARE(model->filterText(), search);
    QStringList expected;
    // The expected names are worked out independently with the same case-insensitive contains rule
    // over every generated name.
    for (int i = 0; i < fileCount; ++i)
        if (const QString name = QStringLiteral("File-%1.txt").arg(i); name.contains(search, Qt::CaseInsensitive))
            expected << name;
    QStringList found = model->fileNames();
    QVERIFY(inOrder(*model));
    found.sort();
    expected.sort();
    QCOMPARE(found, expected);
    // Filtering narrows the visible rows only; totalCount still counts the whole folder.
    QCOMPARE(model->totalCount(), fileCount);

    // Clearing the search must bring every row back, still in order.
    controller->setFilterText({});
    QTRY_COMPARE(model->rowCount(), fileCount);
    QVERIFY(inOrder(*model));
}

void AttachmentListControllerTest::changesWaitForTheWorker()
{
    auto controller = listed();
    AttachmentListModel* model = controller->model();
    controller->setSortOrder(SortOrder::name);
    QVERIFY(controller->isArranging());
    // Files come and go while the worker sorts; the model takes them once the new order is in.
    write(QStringLiteral("a-new-one.txt"), 5);
    // One file comes and one goes, so the totals stay at fileCount once both changes are taken in.
    QVERIFY(QFile::remove(m_folder + QStringLiteral("/File-0.txt")));
    // The reload arrives while the sort is still running; the model must not take the new listing
    // in the old order.
    controller->reload();
    QTRY_VERIFY(model->contains(QStringLiteral("a-new-one.txt")) && !model->contains(QStringLiteral("File-0.txt")));
    QTRY_VERIFY(!controller->isArranging());
    QCOMPARE(model->sortOrder(), SortOrder::name);
    QCOMPARE(model->totalCount(), fileCount);
    QCOMPARE(model->rowCount(), fileCount);
    // Under name order the new file must come first, showing the late change went through the new
    // order and not around it.
    QCOMPARE(model->index(0).data(AttachmentListModel::FileNameRole).toString(), QStringLiteral("a-new-one.txt"));
    QVERIFY(inOrder(*model));
}

void AttachmentListControllerTest::latestSearchWins()
{
    auto controller = listed();
    AttachmentListModel* model = controller->model();
    // The four texts are set back to back without waiting, so earlier searches are overtaken
    // before they can land.
    for (const QString& text : {QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("123"), QStringLiteral("23")})
        controller->setFilterText(text);
    QCOMPARE(controller->filterText(), QStringLiteral("23"));
    QTRY_VERIFY(!controller->isArranging());
    QCOMPARE(model->filterText(), QStringLiteral("23"));
    // Any row left over from "1", "12" or "123" without "23" would fail here and print its name.
    for (const QString& name : model->fileNames())
        QVERIFY2(name.contains(QStringLiteral("23")), qPrintable(name));
    QVERIFY(model->rowCount() > 0);
}

// The folder watch may list a decrypted file before the job's ending arrives: it is shown then, and a later, unrelated
// listing leaves the selection alone.
void AttachmentListControllerTest::writtenFileListedFirstIsShownOnce()
{
    auto controller = listed();
    QSignalSpy shown(controller.get(), &AttachmentListController::writtenFileShown);
    const QString written = m_folder + QStringLiteral("/File-42.txt");
    // File-42.txt is already in the model, so the ending of the job finds its row at once and
    // reports it straight away.
    emit controller->queue()->finished(m_folder + QStringLiteral("/File-42.txt.1712345678_pevra"), written);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().value(0).toModelIndex().data(AttachmentListModel::FileNameRole).toString(),
             QStringLiteral("File-42.txt"));

    // An unrelated file and reload must not report the written file a second time.
    write(QStringLiteral("another.txt"), 1);
    controller->reload();
    QTRY_VERIFY(controller->model()->contains(QStringLiteral("another.txt")));
    QCOMPARE(shown.size(), 1);
}

void AttachmentListControllerTest::goingAwayWhileArranging_data()
{
    // True changes the order, false changes the search, so both kinds of pending work are dropped
    // midway.
    QTest::addColumn<bool>("sorting");
    QTest::newRow("while sorting") << true;
    QTest::newRow("while searching") << false;
}

// The worker's rows point into entries it shares: the controller and its model may go while it runs, and the
// controller waits for it rather than leaving it behind.
void AttachmentListControllerTest::goingAwayWhileArranging()
{
    QFETCH(bool, sorting);
    auto controller = listed();
    if (sorting)
        controller->setSortOrder(SortOrder::name);
    else
        controller->setFilterText(QStringLiteral("File"));
    QVERIFY(controller->isArranging());
    // Destroyed while the worker still runs; the controller has to wait for it because the
    // worker's rows point into shared entries.
    controller.reset();
    // And after a piece of work has been adopted, going away does not wait for anything.
    controller = listed();
    controller->setSortOrder(SortOrder::size);
    // Waits until the sorted rows have been adopted, so the final reset has no pending work to
    // wait for.
    QTRY_VERIFY(!controller->isArranging());
    controller.reset();
}

QTEST_MAIN(AttachmentListControllerTest)
#include "tst_attachmentlistcontroller.moc"
