/*
 * Drives the attachment list through real mouse and key events in a shown window, with each test
 * building its own AttachmentListFixture that supplies the home directory, the watched folder and
 * the view. The first test drops files in from another process, then sorts, searches and deletes
 * to the trash. The second decrypts a large sealed attachment while the user keeps working and
 * cancels a second decryption. The third lets a decryption finish while the search hides its
 * result. initTestCase must pass first, since it initialises libsodium and requires the
 * notification bus connection.
 */
#include "AttachmentListFixture.h"
#include "PrivateSessionBus.h"
#include "attachments/DecryptionQueue.h"
#include "platform/NotificationBus.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>

using namespace pevra;
using namespace pevra::test;

PEVRA_TEST_PRIVATE_SESSION_BUS

// The attachment list driven as a user drives it, in a real window on the offscreen platform.
class AttachmentListEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dropSortSearchAndDeleteToTheTrash();
    void decryptLargeWhileWorkingAndCancelAnother();
    void fileHiddenBySearchLeavesTheSelectionAlone();
};

void AttachmentListEndToEndTest::initTestCase()
{
    // sodium_init returns 0 on first success, 1 if already initialised and -1 on failure, so ">=
    // 0" accepts both good outcomes.
    QVERIFY(sodium_init() >= 0);
    QVERIFY2(NotificationBus::instance().isConnectedToBus(), "these tests run on a session bus of their own");
}

void AttachmentListEndToEndTest::dropSortSearchAndDeleteToTheTrash()
{
    AttachmentListFixture fixture;
    // The folder exists and is empty before the view is shown, so the view opens on its empty
    // state rather than on a missing folder.
    QVERIFY(QDir().mkpath(fixture.folder));
    QVERIFY(fixture.show());
    QVERIFY(fixture.view->emptyState()->isVisible());
    QListView* list = fixture.list();

    // Files copied in by another program, which tells nobody.
    const QString source = fixture.home->path() + QStringLiteral("/Downloads");
    QVERIFY(QDir().mkpath(source));
    // The files are written by a separate shell process, so the view learns of them only by
    // watching the folder. That is why the count is awaited with a 10 s timeout below. The sizes
    // 5000, 300, 9000 and 100 bytes make the size order differ from the name order.
    QVERIFY(runExternally(QStringLiteral("cd ") + quoted(source) +
                          QStringLiteral(" && head -c 5000 /dev/zero > 'Quarterly report.pdf'"
                                         " && head -c 300 /dev/zero > notes.txt"
                                         " && head -c 9000 /dev/zero > photo.jpg"
                                         " && head -c 100 /dev/zero > report-draft.pdf"
                                         " && cp * ") +
                          quoted(fixture.folder)));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.names().size(), 4, 10000);
    QVERIFY(list->isVisible());
    QCOMPARE(fixture.view->countLabel()->text(), QStringLiteral("4 files"));

    // Sort by name, then by size, with the keyboard on the sort control.
    QComboBox* sort = fixture.view->sortControl();
    sort->setFocus();
    // Each Down steps the combo box one entry. The first step gives name order, ignoring case
    // (notes, photo, Quarterly, report-draft). The second gives largest first: photo at 9000,
    // Quarterly at 5000, notes at 300, report-draft at 100.
    QTest::keyClick(sort, Qt::Key_Down);
    QCOMPARE(fixture.names(),
             QStringList({QStringLiteral("notes.txt"), QStringLiteral("photo.jpg"),
                          QStringLiteral("Quarterly report.pdf"), QStringLiteral("report-draft.pdf")}));
    QTest::keyClick(sort, Qt::Key_Down);
    QCOMPARE(fixture.names(), QStringList({QStringLiteral("photo.jpg"), QStringLiteral("Quarterly report.pdf"),
                                           QStringLiteral("notes.txt"), QStringLiteral("report-draft.pdf")}));

    // Search.
    QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
    // Ctrl+F on the list moves the focus to the search field; QTRY allows for the focus change to
    // need event processing.
    QTRY_VERIFY(fixture.view->searchField()->hasFocus());
    QTest::keyClicks(fixture.view->searchField(), QStringLiteral("report"));
    // "report" matches both PDFs regardless of case, and they stay in size order; the label then
    // counts shown of total.
    QCOMPARE(fixture.names(),
             QStringList({QStringLiteral("Quarterly report.pdf"), QStringLiteral("report-draft.pdf")}));
    QCOMPARE(fixture.view->countLabel()->text(), QStringLiteral("2 of 4 files"));

    // Select both rows with the mouse and delete them with the key.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, fixture.centre(QStringLiteral("Quarterly report.pdf")));
    // A shift-click after a plain click selects the range between them, which here is the two rows
    // the search leaves.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      fixture.centre(QStringLiteral("report-draft.pdf")));
    QCOMPARE(fixture.selectedNames(),
             QStringList({QStringLiteral("Quarterly report.pdf"), QStringLiteral("report-draft.pdf")}));
    QTRY_VERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Delete);

    const QString trash = fixture.home->dataHome() + QStringLiteral("/Trash");
    // The trashed files land under the fixture home's data directory, in its Trash/files folder,
    // with a .trashinfo record for each.
    QStringList trashed = QDir(trash + QStringLiteral("/files")).entryList(QDir::Files);
    trashed.sort();
    QCOMPARE(trashed, QStringList({QStringLiteral("Quarterly report.pdf"), QStringLiteral("report-draft.pdf")}));
    QFile info(trash + QStringLiteral("/info/Quarterly report.pdf.trashinfo"));
    QVERIFY(info.open(QIODevice::ReadOnly));
    // The record holds the original path percent-encoded with slashes kept, so the space in the
    // name appears as %20.
    const QByteArray recorded = "Path=" + QUrl::toPercentEncoding(fixture.folder, "/") + "/Quarterly%20report.pdf\n";
    QVERIFY(info.readAll().contains(recorded));
    QTRY_VERIFY(fixture.names().isEmpty());
    // The search "report" is still active, so nothing is shown out of the two remaining files.
    QCOMPARE(fixture.view->countLabel()->text(), QStringLiteral("0 of 2 files"));
    // Deleting to the trash must not raise any message box.
    QVERIFY(AttachmentListFixture::visible<QMessageBox>().isEmpty());

    fixture.view->searchField()->setFocus();
    // Escape in the search field clears the search, and the two remaining files show again in size
    // order.
    QTest::keyClick(fixture.view->searchField(), Qt::Key_Escape);
    QCOMPARE(fixture.names(), QStringList({QStringLiteral("photo.jpg"), QStringLiteral("notes.txt")}));
    QCOMPARE(fixture.view->countLabel()->text(), QStringLiteral("2 files"));
}

void AttachmentListEndToEndTest::decryptLargeWhileWorkingAndCancelAnother()
{
    AttachmentListFixture fixture;
    fixture.unlock();
    // 48 << 20 is 48 MiB; the second attachment is 64 << 20, 64 MiB.
    const qsizetype largeSize = 48 << 20;
    const QString large = QFileInfo(fixture.seal(QStringLiteral("large.bin"), largeSize, 1).path).fileName();
    const QString second = QFileInfo(fixture.seal(QStringLiteral("second.bin"), 64 << 20, 2).path).fileName();
    fixture.write(QStringLiteral("notes.txt"));
    QVERIFY(fixture.show());
    QListView* list = fixture.list();
    DecryptionQueue* queue = fixture.view->queue();
    QSignalSpy finished(queue, &DecryptionQueue::finished);
    QSignalSpy failed(queue, &DecryptionQueue::failed);
    QSignalSpy cancelled(queue, &DecryptionQueue::cancelled);

    // Driven from the jobs' own progress reports, so each step happens while the job it needs is running.
    bool workedMeanwhile = false, cancelAsked = false;
    // The 5 ms ticker only counts timeouts; a nonzero count at the end shows timers fired while
    // the decryptions ran.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(5);
    // Each further progress report calls this handler again, so the two flags keep each branch to
    // a single run.
    connect(queue, &DecryptionQueue::changed, this, [&](const QString& url) {
        const auto progress = queue->progress(url);
        if (!progress || !progress->running || progress->done == 0)
            return;
        // At the large job's first report, the test selects notes.txt and double-clicks the second
        // attachment. activeCount 2 shows both jobs running at once.
        if (url.endsWith(large) && !workedMeanwhile) {
            workedMeanwhile = true;
            // The list is the user's meanwhile: another row, then the second attachment.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, fixture.centre(QStringLiteral("notes.txt")));
            QCOMPARE(fixture.selectedNames(), QStringList{QStringLiteral("notes.txt")});
            doubleClick(list->viewport(), fixture.centre(second));
            QCOMPARE(queue->activeCount(), 2);
        } else if (url.endsWith(second) && !cancelAsked) {
            cancelAsked = true;
            const QVariant job = fixture.row(second).data(AttachmentListModel::JobRole);
            QVERIFY(job.toDouble() >= 0 && job.toDouble() <= 1);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, fixture.centre(second));
            QTest::keyClick(list, Qt::Key_Escape);
        }
    });
    // Only the large attachment is started here; everything else is triggered from the progress
    // handler.
    doubleClick(list->viewport(), fixture.centre(large));
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() && !cancelled.isEmpty(), 120000);
    QVERIFY(workedMeanwhile);
    QVERIFY(cancelAsked);
    QCOMPARE(finished.size(), 1);
    // The signals carry the sealed file's full path, the folder plus '/' plus its name.
    QCOMPARE(finished.first().first().toString(), fixture.folder + u'/' + large);
    QCOMPARE(cancelled.size(), 1);
    QCOMPARE(cancelled.first().first().toString(), fixture.folder + u'/' + second);
    QVERIFY(failed.isEmpty());
    QVERIFY(ticks > 0); // the loop turned all along

    // The plain file arrives, is selected and in sight; the large row shows its mark.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.selectedNames(), QStringList{QStringLiteral("large.bin")}, 10000);
    // The large.bin row's visual rectangle must overlap the viewport, meaning the list scrolled it
    // into view.
    QVERIFY(list->viewport()->rect().intersects(list->visualRect(fixture.row(QStringLiteral("large.bin")))));
    QVERIFY(fixture.row(large).data(AttachmentListModel::IsDecryptedRole).toBool());
    // Once the cancelled job is gone, its row no longer carries a job value.
    QVERIFY(!fixture.row(second).data(AttachmentListModel::JobRole).isValid());
    QFile plain(fixture.folder + QStringLiteral("/large.bin"));
    QVERIFY(plain.open(QIODevice::ReadOnly));
    QCOMPARE(plain.size(), qint64(largeSize));
    // The 48 MiB contents are checked through their SHA-256 hashes against the fixture's expected
    // plain bytes, which keeps a failure message short.
    QCOMPARE(QCryptographicHash::hash(plain.readAll(), QCryptographicHash::Sha256),
             QCryptographicHash::hash(AttachmentListFixture::plainBytes(largeSize), QCryptographicHash::Sha256));

    // No alert, nothing of the cancelled one, no scratch file.
    QTest::qWait(100);
    QVERIFY(AttachmentListFixture::visible<QMessageBox>().isEmpty());
    // Hidden entries are listed too, so any stray dot file would show. Exactly the two dot
    // entries, the plain large.bin, both sealed files and notes.txt may remain, with no plain file
    // for the cancelled attachment.
    QStringList left = QDir(fixture.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    QCOMPARE(left, QStringList({QStringLiteral(".1"), QStringLiteral(".2"), QStringLiteral("large.bin"), large,
                                QStringLiteral("notes.txt"), second}));
}

// A decryption that ends while the search hides its plain file does not take the selection away from the user,
// neither then nor when the search is cleared later.
void AttachmentListEndToEndTest::fileHiddenBySearchLeavesTheSelectionAlone()
{
    AttachmentListFixture fixture;
    fixture.unlock();
    // 1 << 20 is 1 MiB.
    const QString attachment = QFileInfo(fixture.seal(QStringLiteral("hidden.bin"), 1 << 20, 1).path).fileName();
    fixture.write(QStringLiteral("notes.txt"));
    QVERIFY(fixture.show());
    QSignalSpy finished(fixture.view->queue(), &DecryptionQueue::finished);

    // The job's ending reaches this thread as a queued event, so all of this happens before it.
    doubleClick(fixture.list()->viewport(), fixture.centre(attachment));
    QLineEdit* search = fixture.view->searchField();
    search->setFocus();
    // "notes" does not match "hidden.bin", so the plain file is filtered out as soon as it is
    // listed.
    QTest::keyClicks(search, QStringLiteral("notes"));
    QTest::mouseClick(fixture.list()->viewport(), Qt::LeftButton, {}, fixture.centre(QStringLiteral("notes.txt")));
    QCOMPARE(fixture.selectedNames(), QStringList{QStringLiteral("notes.txt")});

    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 30000);
    // The model reports hidden.bin while the search is still active, so contains covers files the
    // search hides.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.view->model()->contains(QStringLiteral("hidden.bin")), 10000);
    QCOMPARE(fixture.selectedNames(), QStringList{QStringLiteral("notes.txt")});
    search->clear();
    // Writing a new file forces a re-listing. Once later.txt is in the model, the selection must
    // still be notes.txt after both the cleared search and the new listing.
    fixture.write(QStringLiteral("later.txt")); // the next re-listing
    QTRY_VERIFY_WITH_TIMEOUT(fixture.view->model()->contains(QStringLiteral("later.txt")), 10000);
    QCOMPARE(fixture.selectedNames(), QStringList{QStringLiteral("notes.txt")});
}

// QTEST_MAIN creates the application and runs each private slot in order; the .moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(AttachmentListEndToEndTest)
#include "tst_attachmentlistendtoend.moc"
