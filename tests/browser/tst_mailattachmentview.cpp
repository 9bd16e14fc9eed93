/*
 * Drives MailAttachmentView through AttachmentListFixture, against a real folder and a session bus
 * that belongs to this test binary alone. It covers listing, reloading, folder watching, sorting,
 * searching, the undo bar, keys, drag, context menus, the focus ring and accessibility. Each test
 * gets a new fixture in init. Files are written either directly or by runExternally, so that some
 * changes reach the list only through the folder watch. Waits use QTRY macros with long timeouts,
 * because the view picks up changes asynchronously. cleanup closes stray menus and puts the sort
 * choice back to its first entry, because that choice outlives a single view.
 */
#include "AttachmentListFixture.h"
#include "PrivateSessionBus.h"
#include "UrlCatcher.h"
#include "attachments/AttachmentsFolder.h"
#include "attachments/AttachmentsFolderMonitor.h"
#include "browser/AttachmentRowDelegate.h"
#include "browser/MainView.h"
#include "platform/NotificationBus.h"
#include "platform/NotificationCenter.h"

#include <QAccessible>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDrag>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>

using namespace pevra;
using namespace pevra::test;

PEVRA_TEST_PRIVATE_SESSION_BUS

namespace {

// One day in milliseconds, used to space modification times.
constexpr qint64 day = 24 * 3600 * 1000;
// A fixed reference time, so orderings by time do not depend on when the tests run.
const qint64 base = QDateTime(QDate(2026, 1, 1), QTime(12, 0)).toMSecsSinceEpoch();

} // namespace

// The list as a whole: what it lists, when it lists again, its order, search, count, selection, drag and keys.
class MailAttachmentViewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emptyStateNamesTheFolder();
    void openFolderSaysWhyItCannotMakeTheFolder();
    void listsVisibleEntriesOnly();
    void otherProcessesChangesShowWithoutNotification();
    void reloadsOnEveryTrigger_data();
    void reloadsOnEveryTrigger();
    void fileMovesCountOnlyWhileShown();
    void burstOfPostsCostsFewListings();
    void sortControlSwitchesTheOrder_data();
    void sortControlSwitchesTheOrder();
    void sortChoiceLastsForTheSession();
    void searchFiltersAndCounts_data();
    void searchFiltersAndCounts();
    void findAndEscapeKeys();
    void tabGoesDownThePage();
    void undoPutsTrashedFilesBack_data();
    void undoPutsTrashedFilesBack();
    void relistingKeepsSelectionCurrentAndScroll_data();
    void relistingKeepsSelectionCurrentAndScroll();
    void minimizedAndRestoredKeepsItsPlace();
    void keyboardSelectsSeveral();
    void dragGivesTheSelectedPaths();
    void menuKeyOpensOneMenu_data();
    void menuKeyOpensOneMenu();
    void focusRingOnlyForKeyboardUsers();
    void rowsReadAsListItemsThatFollowTheirFiles();
    void aToolThatWalkedEveryRowKeepsItsOwn();

private:
    // Made anew in init and released in cleanup, so each test starts with its own folder and view.
    std::unique_ptr<AttachmentListFixture> m_list;
};

void MailAttachmentViewTest::initTestCase()
{
    // sodium_init returns 0 on the first success and 1 if the library is already set up. Only a
    // negative value means it cannot be used.
    QVERIFY(sodium_init() >= 0);
    QVERIFY2(NotificationBus::instance().isConnectedToBus(), "these tests run on a session bus of their own");
}

void MailAttachmentViewTest::init()
{
    m_list = std::make_unique<AttachmentListFixture>();
}

void MailAttachmentViewTest::cleanup()
{
    // A menu left open by a failed test would otherwise be counted by visible<QMenu> in the next
    // test.
    for (QMenu* menu : AttachmentListFixture::visible<QMenu>())
        menu->close();
    // The view may already be gone, because rowsReadAsListItemsThatFollowTheirFiles resets it
    // itself.
    if (m_list->view)
        m_list->view->sortControl()->setCurrentIndex(0); // the order chosen lasts beyond one list
    m_list.reset();
}

void MailAttachmentViewTest::emptyStateNamesTheFolder()
{
    UrlCatcher catcher;
    // Nothing is written first, so the folder does not exist when the list is shown.
    QVERIFY(m_list->show());
    // An empty folder shows the empty state in place of the list.
    QVERIFY(m_list->view->emptyState()->isVisible());
    QVERIFY(!m_list->list()->isVisible());
    const QList<QLabel*> labels = m_list->view->emptyState()->findChildren<QLabel*>();
    QStringList texts;
    for (const QLabel* label : labels)
        texts << label->text();
    // The texts are joined into the failure message, so a mismatch shows what the labels said.
    QVERIFY2(texts.contains(QStringLiteral("No Pevra files")), qPrintable(texts.join(u'|')));
    QVERIFY2(texts.contains(m_list->folder), qPrintable(texts.join(u'|')));
    QCOMPARE(m_list->view->countLabel()->text(), QStringLiteral("0 files"));
    QVERIFY(!QFileInfo::exists(m_list->folder)); // listing never creates the folder

    auto* open = m_list->view->emptyState()->findChild<QPushButton*>();
    QVERIFY(open);
    QCOMPARE(open->text(), QStringLiteral("Open Folder"));
    open->click();
    // The click asks for the folder's own URL to be opened, and exactly once.
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(m_list->folder)});
    // The button makes the folder there was nothing to open in, for the user alone.
    QVERIFY(QFileInfo(m_list->folder).isDir());
    // Only the owner, group and other bits. The ReadUser family is left out because it describes
    // the current user rather than the file's mode.
    const QFileDevice::Permissions everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                              QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Expects the owner to have read, write and execute, and group and others nothing.
    QCOMPARE(QFileInfo(m_list->folder).permissions() & everyone,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Making the folder raised no error dialog.
    QVERIFY(AttachmentListFixture::visible<QMessageBox>().isEmpty());
}

void MailAttachmentViewTest::openFolderSaysWhyItCannotMakeTheFolder()
{
    UrlCatcher catcher;
    // A file where the folder's parent should be.
    QVERIFY(QDir().mkpath(QFileInfo(QFileInfo(m_list->folder).path()).path()));
    // Opening a missing file for writing creates it empty, which blocks the folder's parent path.
    QFile blocker(QFileInfo(m_list->folder).path());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(m_list->show());
    m_list->view->emptyState()->findChild<QPushButton*>()->click();
    // Nothing is opened when the folder cannot be made.
    QVERIFY(catcher.urls.isEmpty());
    const QList<QMessageBox*> alerts = AttachmentListFixture::visible<QMessageBox>();
    // Exactly one alert, and its text names the folder that could not be made.
    QCOMPARE(alerts.size(), 1);
    QVERIFY2(alerts.first()->text().contains(m_list->folder), qPrintable(alerts.first()->text()));
    alerts.first()->close();
    QVERIFY(blocker.remove());
}

void MailAttachmentViewTest::listsVisibleEntriesOnly()
{
    m_list->write(QStringLiteral("report.pdf.1712345678_pevra"));
    // A name starting with a dot is hidden and must not be listed, while the sub folder must be.
    m_list->write(QStringLiteral(".1712345678"));
    QDir().mkpath(m_list->folder + QStringLiteral("/sub"));
    QVERIFY(m_list->show());
    QStringList names = m_list->names();
    names.sort();
    QCOMPARE(names, QStringList({QStringLiteral("report.pdf.1712345678_pevra"), QStringLiteral("sub")}));
    QVERIFY(m_list->list()->isVisible());
    QVERIFY(!m_list->view->emptyState()->isVisible());
    const QModelIndex row = m_list->row(QStringLiteral("report.pdf.1712345678_pevra"));
    // Both the accessible text and the tooltip give the full name.
    QCOMPARE(row.data(Qt::AccessibleTextRole).toString(), QStringLiteral("report.pdf.1712345678_pevra"));
    QCOMPARE(row.data(Qt::ToolTipRole).toString(), QStringLiteral("report.pdf.1712345678_pevra"));
    // filePaths lists full paths for the listed entries, folders included.
    QCOMPARE(m_list->view->filePaths().size(), 2);
    QVERIFY(m_list->view->filePaths().contains(m_list->folder + QStringLiteral("/sub")));
}

void MailAttachmentViewTest::otherProcessesChangesShowWithoutNotification()
{
    // Shown before the folder exists: it is picked up when another program makes it.
    QVERIFY(m_list->show());
    // Posts on both the bus and the in-process centre are counted. The changes must arrive through
    // the folder watch alone, with no post at all.
    int posts = 0;
    QObject context;
    connect(&NotificationBus::instance(), &NotificationBus::posted, &context, [&posts] { ++posts; });
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, &context, [&posts] { ++posts; });
    // Resets are counted, to tell a full relisting apart from rows being inserted and removed.
    QSignalSpy resets(m_list->view->model(), &QAbstractItemModel::modelReset);
    // The name mixes non-Latin characters, a space and a format specifier, and must appear
    // unchanged.
    const QString file = m_list->folder + QStringLiteral("/报告 %s.pdf");

    // A single shell command makes both the folder and the file. The watch must notice a folder
    // that did not exist when the list was shown.
    QVERIFY(runExternally(QStringLiteral("mkdir -p ") + quoted(m_list->folder) + QStringLiteral(" && touch ") +
                          quoted(file)));
    QTRY_COMPARE_WITH_TIMEOUT(m_list->names(), QStringList{QStringLiteral("报告 %s.pdf")}, 10000);
    QVERIFY(m_list->list()->isVisible());
    // The first arrival may reset the model while it switches from the empty state. Later changes
    // are measured against this count.
    const int resetsOnArrival = resets.size();

    QVERIFY(runExternally(QStringLiteral("touch ") + quoted(m_list->folder + QStringLiteral("/b.txt"))));
    QTRY_COMPARE_WITH_TIMEOUT(m_list->names().size(), 2, 10000);
    QVERIFY(runExternally(QStringLiteral("rm ") + quoted(file)));
    QTRY_COMPARE_WITH_TIMEOUT(m_list->names(), QStringList{QStringLiteral("b.txt")}, 10000);
    QCOMPARE(resets.size(), resetsOnArrival); // differences, not a reset, while the folder stays
    QCOMPARE(posts, 0);
    // The count label uses the singular form for one file.
    QCOMPARE(m_list->view->countLabel()->text(), QStringLiteral("1 file"));
}

void MailAttachmentViewTest::reloadsOnEveryTrigger_data()
{
    QTest::addColumn<QString>("trigger");
    // Six ways in: a menu item, two shortcuts, the in-process notification, and the bus
    // notification with and without a path.
    for (const char* trigger : {"Reload menu", "F5", "Ctrl+R", "RefreshFileList", "FileMovedNotification",
                                "FileMovedNotification with a path"})
        QTest::newRow(trigger) << QString::fromLatin1(trigger);
}

void MailAttachmentViewTest::reloadsOnEveryTrigger()
{
    QFETCH(QString, trigger);
    m_list->write(QStringLiteral("a.txt"));
    QVERIFY(m_list->show());
    // listingCount counts folder listings, so the test can check that one trigger costs exactly
    // one listing.
    const int before = m_list->view->monitor()->listingCount();
    QSignalSpy reloads(m_list->view.get(), &MailAttachmentView::reloaded);
    if (trigger == u"Reload menu") {
        // On empty space, below the rows.
        std::unique_ptr<QMenu> menu(m_list->view->contextMenuAt(QPoint(10, m_list->list()->viewport()->height() - 2)));
        // On empty space, the menu holds only Reload.
        QCOMPARE(AttachmentListFixture::titles(menu.get()), QStringList{QStringLiteral("Reload")});
        menu->actions().first()->trigger();
    } else if (trigger == u"F5") {
        QTest::keyClick(m_list->list(), Qt::Key_F5);
    } else if (trigger == u"Ctrl+R") {
        // Ctrl+R is sent to the search field, so the shortcut must also work while typing.
        QTest::keyClick(m_list->view->searchField(), Qt::Key_R, Qt::ControlModifier);
    } else if (trigger == u"RefreshFileList") {
        NotificationCenter::defaultCenter().post(refreshFileListNotification);
    } else if (trigger == u"FileMovedNotification") {
        NotificationBus::instance().post(fileMovedNotification);
    } else {
        // A path that lies elsewhere still triggers a reload, so the path does not filter which
        // posts count.
        NotificationBus::instance().post(fileMovedNotification,
                                         {{QStringLiteral("path"), QStringLiteral("/elsewhere")}});
    }
    // Bus posts arrive asynchronously, hence the wait.
    QTRY_COMPARE_WITH_TIMEOUT(reloads.size(), 1, 10000);
    // Waiting for the fixture to be idle keeps a late listing from changing the count checked
    // next.
    QVERIFY(m_list->idle());
    QCOMPARE(m_list->view->monitor()->listingCount(), before + 1);
    QCOMPARE(m_list->names(), QStringList{QStringLiteral("a.txt")});
}

void MailAttachmentViewTest::fileMovesCountOnlyWhileShown()
{
    QVERIFY(m_list->show());
    // Watching for file moves starts when the view is shown and stops when it is hidden.
    QVERIFY(m_list->view->isObservingFileMoves());
    m_list->view->hide();
    QVERIFY(!m_list->view->isObservingFileMoves());
    m_list->write(QStringLiteral("late.txt"));
    QSignalSpy reloads(m_list->view.get(), &MailAttachmentView::reloaded);
    NotificationBus::instance().post(fileMovedNotification, {{QStringLiteral("path"), QStringLiteral("/x")}});
    // flush sends the post out now. The 300 ms wait then gives a reload that must not happen time
    // to show up.
    NotificationBus::instance().flush();
    QTest::qWait(300);
    QCOMPARE(reloads.size(), 0);
    // late.txt is on disk but not listed, because nothing relisted while the view was hidden.
    QVERIFY(m_list->names().isEmpty());
    // Shown again: it lists at once.
    QVERIFY(m_list->show());
    QTRY_COMPARE(m_list->names(), QStringList{QStringLiteral("late.txt")});
    // Showing the view again costs exactly one reload, even though a notification came in while it
    // was hidden.
    QCOMPARE(reloads.size(), 1);
}

void MailAttachmentViewTest::burstOfPostsCostsFewListings()
{
    m_list->write(QStringLiteral("first.txt"));
    QVERIFY(m_list->show());
    auto& distributed = NotificationBus::instance();
    int delivered = 0;
    QObject context;
    // Deliveries are counted, so the test knows when all 10000 posts have gone round the bus
    // before it judges the reloads.
    connect(&distributed, &NotificationBus::posted, &context, [&delivered] { ++delivered; });
    QSignalSpy reloads(m_list->view.get(), &MailAttachmentView::reloaded);
    QElapsedTimer burst;
    burst.start();
    // The event loop runs every 1000 posts, so listings take place during the burst and not only
    // after it.
    for (int i = 0; i < 10000; ++i) {
        distributed.post(fileMovedNotification, {{QStringLiteral("path"), QStringLiteral("/x")}});
        if (i == 9999) // the last change comes with the last post
            m_list->write(QStringLiteral("last.txt"));
        if (i % 1000 == 0)
            QCoreApplication::processEvents(); // listings run while the burst goes on
    }
    distributed.flush();
    // Allows up to a minute for every post to come back.
    QTRY_COMPARE_WITH_TIMEOUT(delivered, 10000, 60000);
    QVERIFY(m_list->idle());
    const qint64 elapsed = burst.elapsed();
    // Printed for reference. The limit below is worked out from the same elapsed time.
    qInfo("%lld re-listings for 10000 posts over %lld ms", qint64(reloads.size()), elapsed);
    // At most one listing per coalescing interval, and one more for a post that came during the last one.
    QVERIFY2(reloads.size() <= elapsed / AttachmentsFolderMonitor::coalescingInterval + 2,
             qPrintable(QStringLiteral("%1 in %2 ms").arg(reloads.size()).arg(elapsed)));
    // A burst must cause at least one reload.
    QVERIFY(reloads.size() >= 1);
    QStringList names = m_list->names();
    names.sort();
    QCOMPARE(names, QStringList({QStringLiteral("first.txt"), QStringLiteral("last.txt")})); // the last is not missed
}

void MailAttachmentViewTest::sortControlSwitchesTheOrder_data()
{
    // Columns are the index chosen in the sort control, the text it shows, and the names expected
    // in that order.
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("order");

    // Newest first: c.png at base plus three days, then A.pdf and b.pdf at two days ordered by
    // name, then d.txt, then e.txt at base.
    QTest::newRow("newest first (default)")
        << 0 << QStringLiteral("Newest first")
        << QStringList{QStringLiteral("c.png"), QStringLiteral("A.pdf"), QStringLiteral("b.pdf"),
                       QStringLiteral("d.txt"), QStringLiteral("e.txt")};
    // Name order puts A.pdf before b.pdf, so the comparison does not put every capital letter
    // first.
    QTest::newRow("name") << 1 << QStringLiteral("Name")
                          << QStringList{QStringLiteral("A.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.png"),
                                         QStringLiteral("d.txt"), QStringLiteral("e.txt")};
    // Size order puts the largest first: e.txt at 3000 bytes, then A.pdf and d.txt at 300 ordered
    // by name, then b.pdf at 30 and c.png at 3.
    QTest::newRow("size") << 2 << QStringLiteral("Size")
                          << QStringList{QStringLiteral("e.txt"), QStringLiteral("A.pdf"), QStringLiteral("d.txt"),
                                         QStringLiteral("b.pdf"), QStringLiteral("c.png")};
}

void MailAttachmentViewTest::sortControlSwitchesTheOrder()
{
    QFETCH(int, choice);
    QFETCH(QString, label);
    QFETCH(QStringList, order);
    // A.pdf and b.pdf share a time, d.txt and A.pdf a size: ties go by name.
    m_list->write(QStringLiteral("b.pdf"), QByteArray(30, 'b'), base + 2 * day);
    m_list->write(QStringLiteral("A.pdf"), QByteArray(300, 'a'), base + 2 * day);
    m_list->write(QStringLiteral("c.png"), QByteArray(3, 'c'), base + 3 * day);
    m_list->write(QStringLiteral("d.txt"), QByteArray(300, 'd'), base + day);
    m_list->write(QStringLiteral("e.txt"), QByteArray(3000, 'e'), base);
    QVERIFY(m_list->show());
    QComboBox* sort = m_list->view->sortControl();
    // Newest first is the default.
    QCOMPARE(sort->currentIndex(), 0);
    // d.txt is selected before the switch, so the test can check that the selection and the
    // current row follow it to its new place.
    m_list->select({QStringLiteral("d.txt")});
    sort->setFocus();
    // Chosen the way the keyboard chooses it: from the first item down.
    for (int i = 0; i < choice; ++i)
        QTest::keyClick(sort, Qt::Key_Down);
    QCOMPARE(sort->currentText(), label);
    QCOMPARE(m_list->names(), order);
    QCOMPARE(m_list->selectedNames(), QStringList{QStringLiteral("d.txt")}); // the selection goes along
    QCOMPARE(m_list->list()->currentIndex().data(AttachmentListModel::FileNameRole).toString(),
             QStringLiteral("d.txt"));

    // A file that arrives takes its place in the chosen order.
    QVERIFY(runExternally(
        QStringLiteral("head -c 1000 /dev/zero > ") + quoted(m_list->folder + QStringLiteral("/b2.pdf")) +
        QStringLiteral(" && touch -d '") +
        QDateTime::fromMSecsSinceEpoch(base + day + day / 2).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
        QStringLiteral("' ") + quoted(m_list->folder + QStringLiteral("/b2.pdf"))));
    // b2.pdf holds 1000 bytes and is dated a day and a half after base.
    QTRY_COMPARE_WITH_TIMEOUT(m_list->names().size(), 6, 10000);
    QVERIFY(m_list->idle());
    // b2.pdf lands at index 3 by time, after b.pdf's two days. By name it lands at index 2,
    // because b.pdf sorts before b2.pdf. By size it lands at index 1, after e.txt's 3000 bytes and
    // ahead of the 300-byte files.
    const qsizetype at = choice == 0 ? 3 : choice == 1 ? 2 : 1;
    order.insert(at, QStringLiteral("b2.pdf"));
    QCOMPARE(m_list->names(), order);
}

void MailAttachmentViewTest::sortChoiceLastsForTheSession()
{
    // b.txt is newer and larger than a.txt, so Size and Name put the two in opposite orders.
    m_list->write(QStringLiteral("b.txt"), "bb", base);
    m_list->write(QStringLiteral("a.txt"), "a", base - day);
    QVERIFY(m_list->show());
    // Index 2 is Size.
    m_list->view->sortControl()->setCurrentIndex(2);
    // The main view makes a new list each time the section is chosen: it starts with the order chosen before.
    m_list->view.reset();
    // A new view on the same store, built as the main view would build it.
    m_list->view = std::make_unique<MailAttachmentView>(m_list->store);
    QVERIFY(m_list->show());
    QCOMPARE(m_list->view->sortControl()->currentText(), QStringLiteral("Size"));
    QCOMPARE(m_list->view->model()->sortOrder(), AttachmentListModel::SortOrder::size);
    // b.txt comes first, with two bytes against one.
    QCOMPARE(m_list->names(), QStringList({QStringLiteral("b.txt"), QStringLiteral("a.txt")}));
    m_list->view->sortControl()->setCurrentIndex(1);
    QCOMPARE(m_list->names(), QStringList({QStringLiteral("a.txt"), QStringLiteral("b.txt")}));

    // The choice is put back to the first entry, and a view made afterwards starts with it.
    m_list->view->sortControl()->setCurrentIndex(0);
    // This view is never shown, yet it already takes the session's choice when it is made.
    MailAttachmentView another(m_list->store);
    QCOMPARE(another.model()->sortOrder(), AttachmentListModel::SortOrder::newestFirst);
}

void MailAttachmentViewTest::searchFiltersAndCounts_data()
{
    // Columns are the text typed, the names expected in the list, and the count label expected.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("count");

    // An empty shown list stands for every row here; the test fills it in from the list itself.
    QTest::newRow("nothing typed") << QString() << QStringList() << QStringLiteral("12 files");
    QTest::newRow("any case") << QStringLiteral("REPORT")
                              << QStringList{QStringLiteral("report-1.pdf"), QStringLiteral("report-2.pdf"),
                                             QStringLiteral("Report-3.pdf")}
                              << QStringLiteral("3 of 12 files");
    QTest::newRow("one") << QStringLiteral("photo") << QStringList{QStringLiteral("photo.jpg")}
                         << QStringLiteral("1 of 12 files");
    QTest::newRow("none") << QStringLiteral("zzz") << QStringList() << QStringLiteral("0 of 12 files");
    // Accents are ignored when matching, so resume finds résumé.pdf.
    QTest::newRow("without accents") << QStringLiteral("resume") << QStringList{QStringLiteral("résumé.pdf")}
                                     << QStringLiteral("1 of 12 files");
    // Spaces around the text are trimmed, and a match may start in the middle of a name.
    QTest::newRow("middle of a name, spaces around")
        << QStringLiteral(" rt-2 ") << QStringList{QStringLiteral("report-2.pdf")} << QStringLiteral("1 of 12 files");
}

void MailAttachmentViewTest::searchFiltersAndCounts()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    QFETCH(QString, count);
    QStringList all{QStringLiteral("report-1.pdf"), QStringLiteral("report-2.pdf"), QStringLiteral("Report-3.pdf"),
                    QStringLiteral("photo.jpg")};
    // 4 named files, 7 fillers and the accented name make 12 in all.
    for (int i = 0; i < 7; ++i)
        all << QStringLiteral("file%1.txt").arg(i);
    all << QStringLiteral("résumé.pdf");
    // Every file gets the same time, so ties go by name and the expected rows are listed in that
    // order.
    for (const QString& name : all)
        m_list->write(name, "x", base);
    QVERIFY(m_list->show());
    QCOMPARE(m_list->view->countLabel()->text(), QStringLiteral("12 files"));
    const QRect searchPlace = m_list->view->searchField()->geometry();
    m_list->view->searchField()->setFocus();
    QTest::keyClicks(m_list->view->searchField(), typed);
    if (shown.isEmpty() && typed.isEmpty())
        shown = m_list->names();
    QCOMPARE(m_list->names(), shown);
    QCOMPARE(m_list->view->countLabel()->text(), count);
    // totalCount counts every file in the folder, not only the matches.
    QCOMPARE(m_list->view->model()->totalCount(), 12);
    QApplication::processEvents();                                  // the layout settles
    QCOMPARE(m_list->view->searchField()->geometry(), searchPlace); // the count beside it takes no room from it
    // Nothing found is not an empty folder: the list stays, empty, under the search, and says so.
    QVERIFY(m_list->list()->isVisible());
    // The no-match label shows exactly when nothing matches.
    QCOMPARE(m_list->view->noMatchLabel()->isVisible(), shown.isEmpty());
    if (shown.isEmpty())
        QCOMPARE(m_list->view->noMatchLabel()->text(), QStringLiteral("No files match “%1”").arg(typed.trimmed()));

    // While searching, a file that arrives counts, and shows only when it matches.
    m_list->write(QStringLiteral("report-4.pdf"), "x", base);
    // The total grows even when the new file is filtered out.
    QTRY_COMPARE_WITH_TIMEOUT(m_list->view->model()->totalCount(), 13, 10000);
    // Only an empty search, or one that trims to report in any case, shows the new file; the other
    // texts miss it.
    QCOMPARE(m_list->names().contains(QStringLiteral("report-4.pdf")),
             typed.isEmpty() || typed.trimmed().compare(QStringLiteral("report"), Qt::CaseInsensitive) == 0);
}

void MailAttachmentViewTest::undoPutsTrashedFilesBack_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the bar's button") << QStringLiteral("button");
    QTest::newRow("Ctrl+Z") << QStringLiteral("key");
}

void MailAttachmentViewTest::undoPutsTrashedFilesBack()
{
    QFETCH(QString, how);
    // Each file holds its own name, so restored contents can be checked one by one. The %20 in a
    // name must not be read as URL escaping.
    const QStringList doomed{QStringLiteral("a.txt"), QStringLiteral("b %20.pdf"), QStringLiteral("c.jpg")};
    for (const QString& name : doomed)
        m_list->write(name, name.toUtf8());
    m_list->write(QStringLiteral("kept.txt"));
    QVERIFY(m_list->show());
    m_list->select(doomed);
    m_list->list()->setFocus();
    QTRY_VERIFY(m_list->list()->hasFocus());
    // Delete moves the three selected files to the Trash, which leaves only kept.txt.
    QTest::keyClick(m_list->list(), Qt::Key_Delete);
    QTRY_COMPARE(m_list->names(), QStringList{QStringLiteral("kept.txt")});
    QWidget* bar = m_list->view->undoBar();
    QVERIFY(bar->isVisible());
    const QList<QLabel*> texts = bar->findChildren<QLabel*>();
    QVERIFY(std::any_of(texts.cbegin(), texts.cend(),
                        [](const QLabel* label) { return label->text() == u"Moved 3 files to the Trash"; }));

    // Either way must put the whole batch of three back at once.
    if (how == QStringLiteral("button"))
        m_list->view->undoButton()->click();
    else
        QTest::keyClick(m_list->list(), Qt::Key_Z, Qt::ControlModifier);
    // The bar hides as soon as the undo is done.
    QVERIFY(!bar->isVisible());
    for (const QString& name : doomed) {
        QFile file(m_list->folder + u'/' + name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), name.toUtf8());
    }
    // The Trash under the test's data home must have empty files and info folders once everything
    // is put back.
    const QString trash = m_list->home->dataHome() + QStringLiteral("/Trash");
    QVERIFY(QDir(trash + QStringLiteral("/files")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QVERIFY(QDir(trash + QStringLiteral("/info")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // Four rows once the watch has relisted the restored files.
    QTRY_COMPARE(m_list->names().size(), 4);
    // Once only: a second Ctrl+Z has nothing to put back.
    QTest::keyClick(m_list->list(), Qt::Key_Z, Qt::ControlModifier);
    // The second undo shows nothing, not even an error.
    QVERIFY(AttachmentListFixture::visible<QMessageBox>().isEmpty());
}

void MailAttachmentViewTest::findAndEscapeKeys()
{
    for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.pdf")})
        m_list->write(name);
    QVERIFY(m_list->show());
    QLineEdit* search = m_list->view->searchField();
    QListView* list = m_list->list();
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());

    // Ctrl+F moves focus from the list to the search field.
    QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(search->hasFocus());
    QTest::keyClicks(search, QStringLiteral("pdf"));
    QCOMPARE(m_list->names(), QStringList{QStringLiteral("c.pdf")});
    // The count shows the matches over the total.
    QCOMPARE(m_list->view->countLabel()->text(), QStringLiteral("1 of 3 files"));

    // Down goes to the rows found, the first of them selected: Delete, Enter and Space act on it at once.
    list->clearSelection();
    // The selection is cleared first, so the check below shows that Down made it.
    QTest::keyClick(search, Qt::Key_Down);
    QTRY_VERIFY(list->hasFocus());
    QCOMPARE(m_list->selectedNames(), QStringList{QStringLiteral("c.pdf")});

    // Ctrl+F again selects what was typed, so that typing replaces it.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(search->hasFocus());
    QCOMPARE(search->selectedText(), QStringLiteral("pdf"));

    // The first Escape clears the text and the filter, but focus stays in the field.
    QTest::keyClick(search, Qt::Key_Escape);
    QCOMPARE(search->text(), QString());
    QCOMPARE(m_list->names().size(), 3);
    QCOMPARE(m_list->view->countLabel()->text(), QStringLiteral("3 files"));
    QVERIFY(search->hasFocus());
    // Escape in an empty field goes back to the rows.
    QTest::keyClick(search, Qt::Key_Escape);
    QTRY_VERIFY(list->hasFocus());
}

// In the page as the window shows it, beside the sidebar: Tab goes down the page as it reads.
void MailAttachmentViewTest::tabGoesDownThePage()
{
    m_list->write(QStringLiteral("a.txt"));
    // The whole MainView, not the bare list, so the Tab order is the one the window really has.
    MainView page(m_list->store);
    page.resize(1000, 700);
    page.show();
    page.activateWindow();
    // Key events go to the active window, so the test waits for it before pressing keys.
    QVERIFY(QTest::qWaitForWindowActive(&page));
    MailAttachmentView* view = page.attachmentList();
    QTRY_COMPARE(view->model()->rowCount(), 1);
    view->searchField()->setFocus();
    QTRY_VERIFY(view->searchField()->hasFocus());
    // Search, sort control, then list going forward. Backtab walks the same way back.
    const QList<std::pair<Qt::Key, QWidget*>> steps{{Qt::Key_Tab, view->sortControl()},
                                                    {Qt::Key_Tab, view->listView()},
                                                    {Qt::Key_Backtab, view->sortControl()},
                                                    {Qt::Key_Backtab, view->searchField()}};
    for (const auto& [key, expected] : steps) {
        // Each key goes to whichever widget holds focus at that moment, as a real key press would.
        QTest::keyClick(QApplication::focusWidget(), key);
        QTRY_COMPARE(QApplication::focusWidget(), expected);
    }
}

void MailAttachmentViewTest::relistingKeepsSelectionCurrentAndScroll_data()
{
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("removed");
    QTest::addColumn<bool>("newer"); // the new files sort above the selection

    // Small and large batches of changes, each sorting either below or above the selection.
    QTest::newRow("few, below") << 3 << 2 << false;
    QTest::newRow("few, above") << 3 << 2 << true;
    QTest::newRow("many, below") << 60 << 10 << false;
    QTest::newRow("many, above") << 60 << 10 << true;
}

void MailAttachmentViewTest::relistingKeepsSelectionCurrentAndScroll()
{
    QFETCH(int, added);
    QFETCH(int, removed);
    QFETCH(bool, newer);
    // file00 is the newest: rows in the order of their numbers.
    for (int i = 0; i < 80; ++i)
        m_list->write(QStringLiteral("file%1.txt").arg(i, 2, 10, QLatin1Char('0')), "x", base - i * 60000);
    QVERIFY(m_list->show());
    QListView* list = m_list->list();
    QSignalSpy resets(m_list->view->model(), &QAbstractItemModel::modelReset);

    // Chosen through the selection model: a click would also arm the view's own delayed scroll to the clicked row.
    list->scrollTo(m_list->row(QStringLiteral("file40.txt")), QAbstractItemView::PositionAtTop);
    m_list->select({QStringLiteral("file02.txt"), QStringLiteral("file41.txt"), QStringLiteral("file43.txt")});
    const QStringList selected{QStringLiteral("file02.txt"), QStringLiteral("file41.txt"),
                               QStringLiteral("file43.txt")};
    QCOMPARE(m_list->selectedNames(), selected);
    const int scroll = list->verticalScrollBar()->value();
    // A scroll value above zero proves the list really moved, so keeping it means something.
    QVERIFY(scroll > 0);

    // Another program adds and removes other files, all in one go.
    QString command = QStringLiteral("cd ") + quoted(m_list->folder);
    for (int i = 0; i < added; ++i) {
        const QString name = QStringLiteral("new%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        // Without -d a new file gets the time of the command. With it, the file gets a date long
        // before base, which sorts it below every file.
        command += QStringLiteral(" && touch ") + (newer ? QString() : QStringLiteral("-d 2001-01-01 ")) + name;
    }
    for (int i = 0; i < removed; ++i)
        command += QStringLiteral(" && rm file%1.txt").arg(newer ? 3 + i : 79 - i, 2, 10, QLatin1Char('0'));
    QVERIFY(runExternally(command));
    // Waits for 80 + added - removed rows. For example 80 + 60 - 10 = 130 in the many rows.
    QTRY_COMPARE_WITH_TIMEOUT(m_list->view->model()->totalCount(), 80 + added - removed, 10000);
    QVERIFY(m_list->idle());

    // Changes arrive as row inserts and removals, never as a reset.
    QCOMPARE(resets.size(), 0);
    QCOMPARE(m_list->selectedNames(), selected);
    QCOMPARE(list->currentIndex().data(AttachmentListModel::FileNameRole).toString(), QStringLiteral("file43.txt"));
    // The scroll bar value itself must stay the same, even when rows are added above.
    QCOMPARE(list->verticalScrollBar()->value(), scroll);
}

void MailAttachmentViewTest::minimizedAndRestoredKeepsItsPlace()
{
    for (int i = 0; i < 40; ++i)
        m_list->write(QStringLiteral("file%1.txt").arg(i, 2, 10, QLatin1Char('0')), "x", base - i * 60000);
    QVERIFY(m_list->show());
    QListView* list = m_list->list();
    list->scrollTo(m_list->row(QStringLiteral("file20.txt")), QAbstractItemView::PositionAtTop);
    m_list->select({QStringLiteral("file21.txt"), QStringLiteral("file23.txt")});
    m_list->view->searchField()->setFocus();
    QTRY_VERIFY(m_list->view->searchField()->hasFocus());
    const int scroll = list->verticalScrollBar()->value();
    QVERIFY(scroll > 0);
    QSignalSpy resets(m_list->view->model(), &QAbstractItemModel::modelReset);

    // The window system hides and shows the list again; it stays what it was, and keeps watching.
    m_list->view->setWindowState(Qt::WindowMinimized);
    // Written while minimized and far older than the rest, so it sorts last and moves no row that
    // is in view.
    m_list->write(QStringLiteral("meanwhile.txt"), "x", base - 100 * 60000);
    // The watch still counts the new file while the window is minimized.
    QTRY_COMPARE_WITH_TIMEOUT(m_list->view->model()->totalCount(), 41, 10000);
    m_list->view->setWindowState(Qt::WindowNoState);
    m_list->view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_list->view.get()));
    QVERIFY(m_list->idle());
    // Restoring the window does not relist the model from scratch.
    QCOMPARE(resets.size(), 0);
    QCOMPARE(m_list->selectedNames(), QStringList({QStringLiteral("file21.txt"), QStringLiteral("file23.txt")}));
    QCOMPARE(list->currentIndex().data(AttachmentListModel::FileNameRole).toString(), QStringLiteral("file23.txt"));
    QCOMPARE(list->verticalScrollBar()->value(), scroll);
    // Focus goes back to the search field, where it was before minimizing.
    QVERIFY(m_list->view->searchField()->hasFocus());
}

void MailAttachmentViewTest::keyboardSelectsSeveral()
{
    for (int i = 0; i < 5; ++i)
        m_list->write(QStringLiteral("f%1.txt").arg(i), "x", base - i * 60000);
    QVERIFY(m_list->show());
    QListView* list = m_list->list();
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    // Home then Down makes f1 current. The two Shift+Down presses extend the selection to f3.
    QTest::keyClick(list, Qt::Key_Home);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(m_list->selectedNames(),
             QStringList({QStringLiteral("f1.txt"), QStringLiteral("f2.txt"), QStringLiteral("f3.txt")}));
    // Ctrl+A selects all five rows.
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(m_list->selectedNames().size(), 5);

    // Delete in the search field edits the text; it never deletes the selected files.
    QLineEdit* search = m_list->view->searchField();
    search->setFocus();
    QTRY_VERIFY(search->hasFocus());
    QTest::keyClicks(search, QStringLiteral("f"));
    QTest::keyClick(search, Qt::Key_Home);
    // Plain and Shift+Delete in the field. With the cursor before the f, the first press removes
    // it and the second has nothing left to delete.
    QTest::keyClick(search, Qt::Key_Delete);
    QTest::keyClick(search, Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(search->text(), QString());
    QVERIFY(AttachmentListFixture::visible<QMessageBox>().isEmpty());
    // All five files are still on disk.
    QCOMPARE(QDir(m_list->folder).entryList(QDir::Files).size(), 5);
}

void MailAttachmentViewTest::dragGivesTheSelectedPaths()
{
    for (const QString& name : {QStringLiteral("a b.pdf"), QStringLiteral("c.txt"), QStringLiteral("d.png")})
        m_list->write(name);
    QVERIFY(m_list->show());
    QListView* list = m_list->list();
    QWidget* viewport = list->viewport();
    // A click, then a Ctrl+click, selects a b.pdf and d.png together.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, m_list->centre(QStringLiteral("a b.pdf")));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, m_list->centre(QStringLiteral("d.png")));

    // Press on a selected row and move beyond the drag distance with the button held.
    const QPoint from = m_list->centre(QStringLiteral("d.png"));
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    // Moves in four steps, up to four times the drag distance, so the drag threshold is surely
    // passed.
    for (int step = 1; step <= 4; ++step) {
        const QPoint to = from + QPoint(step * QApplication::startDragDistance(), 0);
        // QTest::mouseMove takes no button state, so the event is built by hand with the left
        // button held.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), viewport->mapToGlobal(QPointF(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    // The offscreen platform drops nothing: the drag ends at once, and its object waits for deletion.
    auto* drag = list->findChild<QDrag*>();
    QVERIFY(drag);
    QVERIFY(drag->mimeData());
    QVERIFY(drag->mimeData()->hasFormat(QStringLiteral("text/uri-list")));
    QList<QUrl> urls = drag->mimeData()->urls();
    // Sorted, so the order of the selection does not matter.
    std::sort(urls.begin(), urls.end());
    QCOMPARE(urls, QList<QUrl>({QUrl::fromLocalFile(m_list->folder + QStringLiteral("/a b.pdf")),
                                QUrl::fromLocalFile(m_list->folder + QStringLiteral("/d.png"))}));
    // Copy is the only action offered, so a drop cannot move the file out of the folder.
    QCOMPARE(drag->supportedActions(), Qt::CopyAction);
    QCOMPARE(drag->defaultAction(), Qt::CopyAction);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, from);
    // Nothing moved.
    QCOMPARE(m_list->names().size(), 3);
    // d.png is still on disk after the drag.
    QVERIFY(QFile::exists(m_list->folder + QStringLiteral("/d.png")));
}

void MailAttachmentViewTest::menuKeyOpensOneMenu_data()
{
    QTest::addColumn<QString>("keys");
    // The X11 platform turns the Menu key into a key press and a keyboard context-menu event, in either order.
    QTest::newRow("Menu key, event after the key") << QStringLiteral("menu, event");
    QTest::newRow("Menu key, event before the key") << QStringLiteral("event, menu");
    QTest::newRow("Shift+F10") << QStringLiteral("shift+f10");
}

void MailAttachmentViewTest::menuKeyOpensOneMenu()
{
    QFETCH(QString, keys);
    // The encrypted file is the newest, so it is the first row.
    m_list->write(QStringLiteral("x.1_pevra"), "x", base + day);
    m_list->write(QStringLiteral("b.txt"), "x", base);
    m_list->write(QStringLiteral("c.txt"), "x", base - day);
    QVERIFY(m_list->show());
    QListView* list = m_list->list();
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    // The keyboard's place, not the selection, decides the row.
    m_list->select({QStringLiteral("c.txt")});
    // NoUpdate moves the current row to x.1_pevra while the selection stays on c.txt.
    list->selectionModel()->setCurrentIndex(m_list->row(QStringLiteral("x.1_pevra")), QItemSelectionModel::NoUpdate);

    for (const QString& step : keys.split(QStringLiteral(", "))) {
        if (step == u"menu") {
            QTest::keyClick(list, Qt::Key_Menu);
        } else if (step == u"event") {
            // A keyboard context-menu event at the cursor's position, sent to the window the way
            // the platform sends it.
            QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos());
            QApplication::sendEvent(m_list->view->windowHandle(), &event);
        } else {
            QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
        }
    }
    QTRY_VERIFY(!AttachmentListFixture::visible<QMenu>().isEmpty());
    // The pause gives a second menu time to appear, so a count of one really means one.
    QTest::qWait(100);
    const QList<QMenu*> menus = AttachmentListFixture::visible<QMenu>();
    QCOMPARE(menus.size(), 1);
    QMenu* menu = menus.first();
    // The encrypted file's menu has five items, with both Decrypt and Open in it.
    QCOMPARE(AttachmentListFixture::titles(menu),
             QStringList({QStringLiteral("Preview"), QStringLiteral("Show in Folder"), QStringLiteral("Decrypt"),
                          QStringLiteral("Open"), QStringLiteral("Delete")}));
    // Opening the menu selects the row it is for, which drops c.txt from the selection.
    QCOMPARE(m_list->selectedNames(), QStringList{QStringLiteral("x.1_pevra")});
    // At the current row.
    const QPoint at = list->viewport()->mapToGlobal(list->visualRect(list->currentIndex()).center());
    // The menu must lie within one menu height and width of the current row's centre.
    QVERIFY2(qAbs(menu->pos().y() - at.y()) <= menu->height() && qAbs(menu->pos().x() - at.x()) <= menu->width(),
             qPrintable(QStringLiteral("menu at %1,%2, row at %3,%4")
                            .arg(menu->pos().x())
                            .arg(menu->pos().y())
                            .arg(at.x())
                            .arg(at.y())));
    menu->close();
    QTRY_VERIFY(AttachmentListFixture::visible<QMenu>().isEmpty());
}

void MailAttachmentViewTest::focusRingOnlyForKeyboardUsers()
{
    m_list->write(QStringLiteral("a.txt"), "x", base + day);
    m_list->write(QStringLiteral("b.txt"), "x", base);
    QVERIFY(m_list->show());
    QListView* list = m_list->list();
    // Reads the pixel at the middle of the current row's top edge, verticalInset below the row's
    // top, scaled by the device pixel ratio. It counts as accent when red is high while green and
    // blue are low, as in the accent colour.
    const auto edgeIsAccent = [&] {
        const QRect rect = list->visualRect(list->currentIndex());
        const QImage image = list->viewport()->grab().toImage();
        const QColor edge =
            image.pixelColor(image.devicePixelRatio() * rect.center().x(),
                             int(image.devicePixelRatio() * (rect.top() + AttachmentRowDelegate::verticalInset)));
        return edge.red() > 200 && edge.green() < 170 && edge.blue() < 130;
    };

    // A mouse click gives the list focus without drawing the ring.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, m_list->centre(QStringLiteral("b.txt")));
    QTRY_VERIFY(list->hasFocus());
    QVERIFY(!edgeIsAccent());

    // A key moves the current row to a.txt and shows the ring.
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(list->currentIndex().data(AttachmentListModel::FileNameRole).toString(), QStringLiteral("a.txt"));
    QVERIFY(edgeIsAccent());

    // Another click hides the ring again.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, m_list->centre(QStringLiteral("b.txt")));
    QVERIFY(!edgeIsAccent());

    // Tabbing into the list counts as the keyboard.
    m_list->view->searchField()->setFocus();
    QTRY_VERIFY(m_list->view->searchField()->hasFocus());
    // TabFocusReason is what marks the focus as coming from the keyboard here.
    list->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(list->hasFocus());
    QVERIFY(edgeIsAccent());
}

// What a screen reader holds of the list: rows named by their files, which follow them through a sort and go
// with them (and with the list); Toggle selects, and the keyboard's row is the focused one.
void MailAttachmentViewTest::rowsReadAsListItemsThatFollowTheirFiles()
{
    // Times a minute apart make c.txt the newest, then b.txt, then a.txt.
    m_list->write(QStringLiteral("a.txt"), "x", base - 2 * 60000);
    m_list->write(QStringLiteral("b.txt"), "x", base - 60000);
    m_list->write(QStringLiteral("c.txt"), "x", base);
    QVERIFY(m_list->show());
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(m_list->list());
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Attachments"));
    QCOMPARE(list->childCount(), 3);
    // The table interface agrees with the child count.
    QCOMPARE(list->tableInterface()->rowCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* row = list->child(i);
        QCOMPARE(row->role(), QAccessible::ListItem);
        // Rows are named after their files in display order, and their descriptions match the
        // model's.
        QCOMPARE(row->text(QAccessible::Name), m_list->names().at(i));
        QCOMPARE(row->text(QAccessible::Description),
                 m_list->row(m_list->names().at(i)).data(Qt::AccessibleDescriptionRole).toString());
        QCOMPARE(row->parent(), list);
        QCOMPARE(list->indexOfChild(row), i);
        // Three rows fit in view, so none of them is offscreen.
        QVERIFY(!row->state().offscreen);
    }
    QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("c.txt"));
    // Ids let the test ask later whether the same interface still exists.
    const QAccessible::Id c = QAccessible::uniqueId(list->child(0));
    const QAccessible::Id a = QAccessible::uniqueId(list->child(2));

    QAccessibleInterface* held = QAccessible::accessibleInterface(c);
    // The toggle action selects the row, just as a click would.
    held->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QCOMPARE(m_list->selectedNames(), QStringList{QStringLiteral("c.txt")});
    QVERIFY(held->state().selected);
    QCOMPARE(list->tableInterface()->selectedRows(), QList<int>{0});
    m_list->list()->setFocus();
    m_list->list()->selectionModel()->setCurrentIndex(m_list->row(QStringLiteral("c.txt")),
                                                      QItemSelectionModel::NoUpdate);
    QTRY_VERIFY(m_list->list()->hasFocus());
    // The current row is the focused child.
    QCOMPARE(list->focusChild(), held);
    QVERIFY(held->state().focused);

    // By name the newest comes last; what the tool holds comes along.
    m_list->view->sortControl()->setCurrentIndex(1);
    QTRY_COMPARE(m_list->names(),
                 QStringList({QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
    // The same id still gives the same object, and it now sits at row 2.
    QCOMPARE(QAccessible::accessibleInterface(c), held);
    QCOMPARE(held->text(QAccessible::Name), QStringLiteral("c.txt"));
    QCOMPARE(list->indexOfChild(held), 2);
    QCOMPARE(list->child(2), held);
    QCOMPARE(list->tableInterface()->selectedRows(), QList<int>{2});

    // Gone with its file, or with a search that leaves it out.
    QVERIFY(runExternally(QStringLiteral("rm ") + quoted(m_list->folder + QStringLiteral("/c.txt"))));
    QTRY_COMPARE_WITH_TIMEOUT(m_list->names().size(), 2, 10000);
    // The interface goes away together with its file.
    QVERIFY(!QAccessible::accessibleInterface(c));
    QCOMPARE(list->childCount(), 2);
    QCOMPARE(list->child(1)->text(QAccessible::Name), QStringLiteral("b.txt"));
    m_list->view->searchField()->setText(QStringLiteral("b"));
    QTRY_COMPARE(m_list->names(), QStringList{QStringLiteral("b.txt")});
    // Filtering a.txt out removes its interface, rather than just hiding the row.
    QVERIFY(!QAccessible::accessibleInterface(a));
    QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("b.txt"));
    const QAccessible::Id b = QAccessible::uniqueId(list->child(0));
    m_list->view.reset(); // a lock or a sign-out
    // Destroying the view takes the remaining interfaces with it.
    QVERIFY(!QAccessible::accessibleInterface(b));
}

// A tool that asked for every row of a big folder does not make each later change of the list pay for all of
// them: the next change keeps only the row the keyboard is on.
void MailAttachmentViewTest::aToolThatWalkedEveryRowKeepsItsOwn()
{
    // 1500 files a second apart, so file0000 is the newest.
    const int count = 1500;
    for (int i = 0; i < count; ++i)
        m_list->write(QStringLiteral("file%1.txt").arg(i, 4, 10, QLatin1Char('0')), "x", base - i * 1000);
    QVERIFY(m_list->show());
    QCOMPARE(m_list->names().size(), count);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(m_list->list());
    QList<QAccessible::Id> held;
    // Asking for every child makes an interface for each row.
    for (int i = 0; i < list->childCount(); ++i)
        held << QAccessible::uniqueId(list->child(i));
    // Selecting file0700 also makes it the current row, which is the one kept.
    m_list->select({QStringLiteral("file0700.txt")});
    m_list->write(QStringLiteral("aaa.txt"), "x", base + 1000); // first by any order
    QTRY_COMPARE_WITH_TIMEOUT(m_list->names().size(), count + 1, 10000);
    const auto kept = std::count_if(held.cbegin(), held.cend(),
                                    [](QAccessible::Id id) { return QAccessible::accessibleInterface(id); });
    // Out of the 1500 interfaces held, only the current row's survives the change.
    QCOMPARE(kept, 1);
    QAccessibleInterface* current = QAccessible::accessibleInterface(held.at(700));
    QVERIFY(current);
    QCOMPARE(current->text(QAccessible::Name), QStringLiteral("file0700.txt"));
    QCOMPARE(list->indexOfChild(current), 701); // the new file came in above it
}

QTEST_MAIN(MailAttachmentViewTest)
#include "tst_mailattachmentview.moc"
