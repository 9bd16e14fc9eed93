/*
 * Drives the attachment list's user actions in a MailAttachmentView that AttachmentListFixture
 * builds over a throwaway home. It covers the context menu's entries, double-click and Enter to
 * decrypt or open, "Show in Folder" through a fake D-Bus file manager or a URL catcher, and Delete
 * to the trash or, after a confirmation, Shift+Delete. It also covers cancelling a running
 * decryption with Escape, with the row's drawn button or with its accessible action. init builds a
 * fresh fixture and clears the log and the refresh count for each test. Results are read from the
 * files on disk, captured log lines, DecryptionQueue signals and refresh notifications from
 * NotificationCenter.
 */
#include "AttachmentListFixture.h"
#include "LogCapture.h"
#include "PrivateSessionBus.h"
#include "UrlCatcher.h"
#include "attachments/AttachmentsFolder.h"
#include "attachments/DecryptionQueue.h"
#include "attachments/FolderListing.h"
#include "browser/AttachmentRowDelegate.h"
#include "platform/NotificationCenter.h"

#include <QAccessible>
#include <QDBusConnection>

using namespace pevra;
using namespace pevra::test;

PEVRA_TEST_PRIVATE_SESSION_BUS

// The desktop's file manager, as far as the list asks it for anything.
class FakeFileManager final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // One entry per ShowItems call, holding the URIs it was given. The second argument is ignored.
    QList<QStringList> calls;

public slots:
    void ShowItems(const QStringList& uris, const QString&) { calls << uris; }
};

// What the actions of the list do to the files the user selected.
class AttachmentActionsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menuFitsTheSelection_data();
    void menuFitsTheSelection();
    void activationDecryptsOrOpens_data();
    void activationDecryptsOrOpens();
    void openWithoutMemoryFolderOffersDecrypt_data();
    void openWithoutMemoryFolderOffersDecrypt();
    void revealLogsAndShowsExistingFiles();
    void revealShowsTheSelectionInOneRequest();
    void deleteMovesTheSelectionToTheTrash_data();
    void deleteMovesTheSelectionToTheTrash();
    void shiftDeleteAsksFirst_data();
    void shiftDeleteAsksFirst();
    void listGoesWhileAskingToDelete();
    void failedDeleteOnlyLogs();
    void rowShowsProgressAndEscapeCancels();
    void cancelButtonStopsARunningRow_data();
    void cancelButtonStopsARunningRow();
    void doubleClickOnARunningRowStartsNothing();

private:
    // Everything in the home's Trash/files, hidden and system entries included, so links and
    // dotfiles count. Sorted, for comparing with the expected lists.
    QStringList trashed() const;
    QString showLargeAttachmentBesideAnother(quint64 fileId);
    // Inside the throwaway home but outside the attachments folder. Links point here, and deleting
    // must leave it alone.
    QString outside() const { return m_list->home->path() + QStringLiteral("/outside"); }

    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<AttachmentListFixture> m_list;
    // Posts of refreshFileListNotification since init. They show whether the folder changed and
    // how many times a refresh was asked for.
    int m_refreshes = 0;
};

void AttachmentActionsTest::initTestCase()
{
    QVERIFY(sodium_init() >= 0);
    m_log = std::make_unique<LogCapture>();
    // Connected once for the whole run. init resets the count per test.
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this, [this](const QString& name) {
        if (name == refreshFileListNotification)
            ++m_refreshes;
    });
}

void AttachmentActionsTest::init()
{
    m_list = std::make_unique<AttachmentListFixture>();
    m_log->clear();
    m_refreshes = 0;
}

void AttachmentActionsTest::cleanup()
{
    // Closes boxes left by a failing test, so the next test's checks on visible boxes start from
    // none.
    for (QMessageBox* box : AttachmentListFixture::visible<QMessageBox>())
        box->close();
    m_list.reset();
}

QStringList AttachmentActionsTest::trashed() const
{
    QStringList names = QDir(m_list->home->dataHome() + QStringLiteral("/Trash/files"))
                            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// A list, signed in, with a 64 MiB attachment (long enough to catch mid-way) and "other.txt"; returns the
// attachment's name, or nothing when the list did not show.
QString AttachmentActionsTest::showLargeAttachmentBesideAnother(quint64 fileId)
{
    m_list->unlock();
    // 64 << 20 is 64 MiB. Only the file name is kept, because rows are looked up by name.
    const QString attachment = QFileInfo(m_list->seal(QStringLiteral("huge.bin"), 64 << 20, fileId).path).fileName();
    m_list->write(QStringLiteral("other.txt"));
    return m_list->show() ? attachment : QString();
}

void AttachmentActionsTest::menuFitsTheSelection_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QStringList>("menu");

    const QString preview = QStringLiteral("Preview"), show = QStringLiteral("Show in Folder"),
                  decrypt = QStringLiteral("Decrypt"), open = QStringLiteral("Open"),
                  openPlain = QStringLiteral("Open decrypted file"), remove = QStringLiteral("Delete");
    const QString attachment = QStringLiteral("report.pdf.1712345678_pevra");
    // The attachment's menu. "Open decrypted file" appears only when a plain file recorded as its
    // decryption exists.
    QTest::newRow("attachment") << QStringList{attachment} << QStringList{attachment}
                                << QStringList{preview, show, decrypt, open, remove};
    QTest::newRow("upper-case attachment")
        << QStringList{QStringLiteral("x.17_PEVRA")} << QStringList{QStringLiteral("x.17_PEVRA")}
        << QStringList{preview, show, decrypt, open, remove};
    QTest::newRow("plain file") << QStringList{QStringLiteral("photo.JPG")} << QStringList{QStringLiteral("photo.JPG")}
                                << QStringList{preview, show, open, remove};
    // "report.pdf" is written as the decryption of id 1712345678. Only the attachment is selected,
    // and the extra entry appears.
    QTest::newRow("decrypted attachment")
        << QStringList{attachment, QStringLiteral("report.pdf|1712345678")} << QStringList{attachment}
        << QStringList{preview, show, decrypt, open, openPlain, remove};
    // A mixed selection shows the attachment's entries.
    QTest::newRow("attachment and plain file")
        << QStringList{attachment, QStringLiteral("notes.txt")} << QStringList{attachment, QStringLiteral("notes.txt")}
        << QStringList{preview, show, decrypt, open, remove};
}

void AttachmentActionsTest::menuFitsTheSelection()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, selected);
    QFETCH(QStringList, menu);
    for (const QString& name : files) // "name|id": the plain file of the attachment with that file id
        name.contains(u'|') ? m_list->writeDecrypted(name.section(u'|', 0, 0), name.section(u'|', 1))
                            : m_list->write(name);
    QVERIFY(m_list->show());
    m_list->select(selected);
    // The menu for a right click on the last selected row. The caller owns the returned menu.
    std::unique_ptr<QMenu> shown(m_list->view->contextMenuAt(m_list->centre(selected.last())));
    QCOMPARE(AttachmentListFixture::titles(shown.get()), menu);
    // Every entry has an icon except "Open decrypted file".
    for (QAction* action : shown->actions())
        QVERIFY(!action->icon().isNull() || action->text() == QStringLiteral("Open decrypted file"));
    QCOMPARE(m_list->selectedNames(), [&] { // a right click inside the selection keeps it
        QStringList sorted = selected;
        sorted.sort();
        return sorted;
    }());
    // The row's IsDecryptedRole must agree with whether the menu offers "Open decrypted file".
    QCOMPARE(m_list->row(selected.first()).data(AttachmentListModel::IsDecryptedRole).toBool(),
             menu.contains(QStringLiteral("Open decrypted file")));
}

void AttachmentActionsTest::activationDecryptsOrOpens_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("unlocked");
    QTest::addColumn<bool>("enter");    // the Enter key in place of a double click
    QTest::addColumn<QString>("alert"); // empty: opened or decrypted without a word

    // The wallet stays locked, so decryption fails through the queue with this alert.
    QTest::newRow("attachment, wallet locked")
        << QStringLiteral("report.pdf.1_pevra") << false << false << QStringLiteral("Decrypt wallet please");
    // Even with the wallet unlocked, the upper-case suffix is refused with this text.
    QTest::newRow("upper-case suffix, Enter")
        << QStringLiteral("x.17_PEVRA") << true << true << QStringLiteral("This is not a Pevra file");
    QTest::newRow("sealed attachment") << QStringLiteral("report.pdf.1712345678_pevra") << true << false << QString();
    QTest::newRow("sealed attachment, Enter")
        << QStringLiteral("report.pdf.1712345678_pevra") << true << true << QString();
    QTest::newRow("plain file") << QStringLiteral("notes.txt") << true << false << QString();
    QTest::newRow("plain file, Enter") << QStringLiteral("notes.txt") << true << true << QString();
}

void AttachmentActionsTest::activationDecryptsOrOpens()
{
    QFETCH(QString, name);
    QFETCH(bool, unlocked);
    QFETCH(bool, enter);
    QFETCH(QString, alert);
    if (unlocked)
        m_list->unlock();
    const bool sealed = name == u"report.pdf.1712345678_pevra";
    // Only the sealed row gets a real sealed file, which the test then finds under the row's name.
    // Other names hold just "x".
    const QString path =
        sealed ? m_list->seal(QStringLiteral("report.pdf"), 4096, 1712345678).path : m_list->write(name);
    m_list->write(QStringLiteral("other.txt"));
    QVERIFY(m_list->show());
    // The spies are made before activating, so signals that arrive quickly are not missed.
    QSignalSpy finished(m_list->view->queue(), &DecryptionQueue::finished);
    QSignalSpy failed(m_list->view->queue(), &DecryptionQueue::failed);
    UrlCatcher catcher;
    QListView* list = m_list->list();
    if (enter) {
        m_list->select({name});
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
    } else {
        doubleClick(list->viewport(), m_list->centre(name));
    }

    // Alert rows: the failure arrives through `failed`, then a single-button "Error" box naming
    // the file. Clicking it closes the box, and no URL is opened.
    if (!alert.isEmpty()) {
        QVERIFY(failed.wait(10000));
        QTRY_COMPARE(AttachmentListFixture::visible<QMessageBox>().size(), 1);
        QMessageBox* box = AttachmentListFixture::visible<QMessageBox>().first();
        QCOMPARE(box->windowTitle(), QStringLiteral("Error"));
        QCOMPARE(box->text(), alert);
        QCOMPARE(box->informativeText(), name); // the alert names the attachment it is about
        QCOMPARE(box->buttons().size(), 1);
        box->buttons().first()->click();
        QTRY_VERIFY(AttachmentListFixture::visible<QMessageBox>().isEmpty());
        QVERIFY(catcher.urls.isEmpty());
        return;
    }
    if (sealed) {
        QVERIFY(finished.wait(10000));
        // The plain file arrives in the list and becomes the selection.
        QTRY_COMPARE(m_list->selectedNames(), QStringList{QStringLiteral("report.pdf")});
        // The attachment row now reports itself decrypted, and the plain file holds the original
        // bytes.
        QVERIFY(m_list->row(name).data(AttachmentListModel::IsDecryptedRole).toBool());
        QFile plain(m_list->folder + QStringLiteral("/report.pdf"));
        QVERIFY(plain.open(QIODevice::ReadOnly));
        QCOMPARE(plain.readAll(), AttachmentListFixture::plainBytes(4096));
        QVERIFY(catcher.urls.isEmpty());
    } else {
        // A plain file is handed to the desktop as one local file URL and is not decrypted.
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(path)});
    }
    // Gives a late failure or alert the time to show up before checking that none came.
    QTest::qWait(50);
    QVERIFY(failed.isEmpty());
    QVERIFY(AttachmentListFixture::visible<QMessageBox>().isEmpty());
}

void AttachmentActionsTest::openWithoutMemoryFolderOffersDecrypt_data()
{
    QTest::addColumn<bool>("runtimeOnDisk"); // else no runtime folder at all
    QTest::addColumn<bool>("decrypt");
    QTest::newRow("no runtime folder, Decrypt") << false << true;
    QTest::newRow("runtime folder on disk, Decrypt") << true << true;
    QTest::newRow("runtime folder on disk, Cancel") << true << false;
}

// "Open" never falls back to a copy on the disk: the user is told, and offered to decrypt beside the attachment.
void AttachmentActionsTest::openWithoutMemoryFolderOffersDecrypt()
{
    QFETCH(bool, runtimeOnDisk);
    QFETCH(bool, decrypt);
    // The environment variable is saved, and the guard restores it, or unsets it if it was absent,
    // so later tests see it unchanged.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&saved] {
        if (saved.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", saved);
    });
    const QString runtime = m_list->home->path() + QStringLiteral("/runtime");
    if (runtimeOnDisk) {
        QVERIFY(QDir().mkpath(runtime));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    } else {
        qunsetenv("XDG_RUNTIME_DIR");
    }
    const QString name = QStringLiteral("a.pdf.9_pevra");
    const QString path = m_list->write(name);
    QVERIFY(m_list->show());
    m_list->select({name});
    UrlCatcher catcher;
    QVERIFY(m_list->view->actions()->openAction()->isVisible());
    // The file only carries an attachment name. There is no memory-backed runtime folder in either
    // row, so Open must ask instead of opening.
    m_list->view->actions()->openAction()->trigger();

    QTRY_COMPARE(AttachmentListFixture::visible<QMessageBox>().size(), 1);
    QMessageBox* box = AttachmentListFixture::visible<QMessageBox>().first();
    QVERIFY2(box->text().contains(name), qPrintable(box->text()));
    QVERIFY(!box->informativeText().isEmpty());
    QStringList buttons;
    for (QAbstractButton* button : box->buttons())
        buttons << button->text();
    buttons.sort();
    QCOMPARE(buttons, QStringList({QStringLiteral("Cancel"), QStringLiteral("Decrypt")}));
    // Clicks the one button whose text matches the row's choice.
    for (QAbstractButton* button : box->buttons())
        if ((button->text() == u"Decrypt") == decrypt)
            button->click();
    QTRY_VERIFY(!AttachmentListFixture::visible<QMessageBox>().contains(box));
    // Decrypt queues the usual decryption (here without a wallet, so it fails with the usual alert).
    QCOMPARE(m_list->view->queue()->isActive(path), decrypt);
    QVERIFY(catcher.urls.isEmpty());
    // No copy is made under the runtime folder in any case.
    QVERIFY(!QFileInfo::exists(runtime + QStringLiteral("/pevra")));
}

void AttachmentActionsTest::revealLogsAndShowsExistingFiles()
{
    UrlCatcher catcher;
    const QString name = QStringLiteral("%s %n report.pdf"); // format characters are written as they are
    const QString path = m_list->write(name);
    QVERIFY(m_list->show());
    m_list->select({name});
    m_list->view->actions()->revealAction()->trigger();
    // The log line is the fixed prefix followed by the full path, with format characters
    // untouched.
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("------>>> 需要打开的文件: ") + path});
    // No file manager answers on the test bus: the folder is opened instead.
    QTRY_COMPARE_WITH_TIMEOUT(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(m_list->folder)}, 10000);

    // Removed by another program, while its row still stands: the two lines, and nothing else.
    m_log->clear();
    catcher.urls.clear();
    // With the monitor stopped, the row stays after the file is removed underneath it.
    m_list->view->monitor()->stop();
    QVERIFY(QFile::remove(path));
    m_list->view->actions()->revealAction()->trigger();
    QCOMPARE(m_log->lines(),
             QStringList({QStringLiteral("------>>> 需要打开的文件: ") + path, QStringLiteral("文件不存在: ") + path}));
    // Waits long enough for a late URL or box to appear before asserting that none did.
    QTest::qWait(200);
    QVERIFY(catcher.urls.isEmpty());
    QVERIFY(AttachmentListFixture::visible<QMessageBox>().isEmpty());
}

void AttachmentActionsTest::revealShowsTheSelectionInOneRequest()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakeFileManager fileManager;
    // Publishes the fake file manager on the session bus under the standard path and name. The
    // guard removes both when the test ends.
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    const auto unregister = qScopeGuard([&bus] {
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    });
    UrlCatcher catcher;
    // The modification times give the rows a fixed order. The expected request follows that order
    // (a b.pdf before c.txt), although the selection is made in another order.
    const QString a = m_list->write(QStringLiteral("a b.pdf"), "x", 3000000);
    const QString gone = m_list->write(QStringLiteral("gone.txt"), "x", 2000000);
    const QString c = m_list->write(QStringLiteral("c.txt"), "x", 1000000);
    m_list->write(QStringLiteral("unselected.txt"), "x", 500000);
    QVERIFY(m_list->show());
    m_list->view->monitor()->stop();
    QVERIFY(QFile::remove(gone));
    m_list->select({QStringLiteral("c.txt"), QStringLiteral("gone.txt"), QStringLiteral("a b.pdf")});
    std::unique_ptr<QMenu> menu(m_list->view->contextMenuAt(m_list->centre(QStringLiteral("c.txt"))));
    // The second menu entry is "Show in Folder".
    QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Show in Folder"));
    menu->actions().at(1)->trigger();
    // One log line for each selected file, the removed one included.
    QCOMPARE(m_log->count(QStringLiteral("------>>> 需要打开的文件: "), true), 3);
    QCOMPARE(m_log->lines().filter(QStringLiteral("文件不存在: ")), QStringList{QStringLiteral("文件不存在: ") + gone});
    // One request with every file that exists, in the list's order.
    QTRY_COMPARE_WITH_TIMEOUT(fileManager.calls.size(), 1, 10000);
    // Only files that still exist are sent. The space in "a b.pdf" is percent-encoded by QUrl.
    QCOMPARE(fileManager.calls.first(),
             QStringList({QUrl::fromLocalFile(a).toString(), QUrl::fromLocalFile(c).toString()}));
    // Waits to see that no second request follows.
    QTest::qWait(100);
    QCOMPARE(fileManager.calls.size(), 1);
    QVERIFY(catcher.urls.isEmpty()); // answered: no folder opened in its place
}

void AttachmentActionsTest::deleteMovesTheSelectionToTheTrash_data()
{
    QTest::addColumn<QStringList>("kinds"); // what is selected, deleted together
    QTest::addColumn<QStringList>("inTrash");

    QTest::newRow("file") << QStringList{QStringLiteral("file")} << QStringList{QStringLiteral("a.txt")};
    QTest::newRow("attachment: its key file stays")
        << QStringList{QStringLiteral("attachment")} << QStringList{QStringLiteral("a.pdf.9_pevra")};
    QTest::newRow("folder with content") << QStringList{QStringLiteral("folder")} << QStringList{QStringLiteral("sub")};
    QTest::newRow("link to a file outside")
        << QStringList{QStringLiteral("link to file")} << QStringList{QStringLiteral("link")};
    QTest::newRow("link to a folder outside")
        << QStringList{QStringLiteral("link to folder")} << QStringList{QStringLiteral("dirlink")};
    QTest::newRow("several at once") << QStringList{QStringLiteral("file"), QStringLiteral("attachment"),
                                                    QStringLiteral("link to file")}
                                     << QStringList{QStringLiteral("a.pdf.9_pevra"), QStringLiteral("a.txt"),
                                                    QStringLiteral("link")};
}

void AttachmentActionsTest::deleteMovesTheSelectionToTheTrash()
{
    QFETCH(QStringList, kinds);
    QFETCH(QStringList, inTrash);
    // The target for the links below. Deleting a link must leave the target, and its folder, in
    // place.
    QDir().mkpath(outside() + QStringLiteral("/inner"));
    const QString target = outside() + QStringLiteral("/inner/keep.txt");
    QFile keep(target);
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.write("keep");
    keep.close();
    m_list->write(QStringLiteral("stays.txt"));
    QStringList names;
    for (const QString& kind : kinds) {
        if (kind == u"file") {
            names << QFileInfo(m_list->write(QStringLiteral("a.txt"))).fileName();
        } else if (kind == u"attachment") {
            names << QFileInfo(m_list->write(QStringLiteral("a.pdf.9_pevra"))).fileName();
            m_list->write(QStringLiteral(".9"));
        } else if (kind == u"folder") {
            // Writing a nested file creates "sub" with content. Only "sub" is selected.
            m_list->write(QStringLiteral("sub/inner/file.txt"));
            names << QStringLiteral("sub");
        } else if (kind == u"link to file") {
            QVERIFY(QFile::link(target, m_list->folder + QStringLiteral("/link")));
            names << QStringLiteral("link");
        } else {
            QVERIFY(QFile::link(outside(), m_list->folder + QStringLiteral("/dirlink")));
            names << QStringLiteral("dirlink");
        }
    }
    QVERIFY(m_list->show());
    m_list->select(names);
    m_list->list()->setFocus();
    QTest::keyClick(m_list->list(), Qt::Key_Delete);

    // The trash must hold exactly the selected entries.
    QCOMPARE(trashed(), inTrash);
    // Neither the file nor a dangling link may remain in the folder, which is why isSymLink is
    // checked too.
    for (const QString& name : names)
        QVERIFY(!QFileInfo(m_list->folder + u'/' + name).exists() &&
                !QFileInfo(m_list->folder + u'/' + name).isSymLink());
    const QString trash = m_list->home->dataHome() + QStringLiteral("/Trash/files/");
    // Links reach the trash as links, not as copies of their targets.
    for (const QString& name : inTrash)
        QCOMPARE(QFileInfo(trash + name).isSymLink(), name.contains(QStringLiteral("link")));
    QVERIFY2(QFile::exists(target), "a link's target was touched");
    QVERIFY(QFile::exists(outside() + QStringLiteral("/inner")));
    if (kinds.contains(QStringLiteral("attachment")))
        QVERIFY(QFile::exists(m_list->folder + QStringLiteral("/.9")));
    // One refresh for the whole selection, however many entries were deleted.
    QCOMPARE(m_refreshes, 1);
    QVERIFY(m_log->lines().isEmpty());
    QVERIFY(AttachmentListFixture::visible<QMessageBox>().isEmpty());
    // QTRY, because the rows leave through the folder listing once it catches up.
    QTRY_COMPARE(m_list->names(), QStringList{QStringLiteral("stays.txt")});
}

void AttachmentActionsTest::shiftDeleteAsksFirst_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("cancelled") << false;
    QTest::newRow("confirmed") << true;
}

void AttachmentActionsTest::shiftDeleteAsksFirst()
{
    QFETCH(bool, confirm);
    const QString target = outside() + QStringLiteral("/keep.txt");
    QDir().mkpath(outside());
    QVERIFY(QFile(target).open(QIODevice::WriteOnly));
    m_list->write(QStringLiteral("a.pdf.9_pevra"));
    m_list->write(QStringLiteral(".9"));
    m_list->write(QStringLiteral("b.txt"));
    QVERIFY(QFile::link(target, m_list->folder + QStringLiteral("/link")));
    const QStringList names{QStringLiteral("a.pdf.9_pevra"), QStringLiteral("b.txt"), QStringLiteral("link")};
    QVERIFY(m_list->show());
    m_list->select(names);
    m_list->list()->setFocus();

    // Armed before the key press, because the box runs modally inside the action. DestructiveRole
    // confirms and RejectRole cancels.
    MessageBoxAnswer answer(confirm ? QMessageBox::DestructiveRole : QMessageBox::RejectRole);
    QTest::keyClick(m_list->list(), Qt::Key_Delete, Qt::ShiftModifier);
    QTRY_COMPARE(answer.shown, 1);
    QTRY_VERIFY(AttachmentListFixture::visible<QMessageBox>().isEmpty());
    for (const QString& name : names)
        QVERIFY2(answer.informativeText.contains(name), qPrintable(answer.informativeText)); // names the files
    // A permanent delete bypasses the trash, whether confirmed or not.
    QVERIFY(trashed().isEmpty());
    // exists() is false for a dangling link, so isSymLink is needed to see whether "link" remains.
    for (const QString& name : names)
        QCOMPARE(QFileInfo(m_list->folder + u'/' + name).exists() ||
                     QFileInfo(m_list->folder + u'/' + name).isSymLink(),
                 !confirm);
    QVERIFY(QFile::exists(target));
    QVERIFY(QFile::exists(m_list->folder + QStringLiteral("/.9")));
    QCOMPARE(m_refreshes, confirm ? 1 : 0);
    QVERIFY(m_log->lines().isEmpty());
    // Three rows remain on cancel. ".9" is on disk but is never a row, which is why the count is 0
    // after a confirmed delete.
    QTRY_COMPARE(m_list->names().size(), confirm ? 0 : 3);
}

// A session lock deletes the list while "Delete Permanently?" is up: the box goes with it, nothing is deleted,
// and nothing returns into the deleted list (the sanitizer build sees it if it does).
void AttachmentActionsTest::listGoesWhileAskingToDelete()
{
    const QString path = m_list->write(QStringLiteral("b.txt"));
    QVERIFY(m_list->show());
    m_list->select({QStringLiteral("b.txt")});
    m_list->list()->setFocus();
    // Armed before the key: a box run in a loop of its own would only return after the list has gone.
    QTimer::singleShot(200, this, [this] { m_list->view.reset(); });
    QTest::keyClick(m_list->list(), Qt::Key_Delete, Qt::ShiftModifier);
    // Waits until the timer has destroyed the view while the box was up.
    QTRY_VERIFY(!m_list->view);
    QTest::qWait(50);
    QVERIFY(AttachmentListFixture::visible<QMessageBox>().isEmpty());
    QVERIFY(QFile::exists(path));
    // No refresh: nothing was deleted.
    QCOMPARE(m_refreshes, 0);
}

void AttachmentActionsTest::failedDeleteOnlyLogs()
{
    const QString path = m_list->write(QStringLiteral("gone.txt"));
    QVERIFY(m_list->show());
    m_list->view->monitor()->stop(); // the row stays while another program removes the file
    QVERIFY(QFile::remove(path));
    m_list->select({QStringLiteral("gone.txt")});
    m_list->view->actions()->deleteAction()->trigger();
    // The exact log line, with the file's name and the system's reason. No box is shown.
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral(
                                 "------>>> 删除失败：“gone.txt” could not be moved to the Trash: No such file or "
                                 "directory")});
    QCOMPARE(m_refreshes, 0); // the folder did not change
    QVERIFY(AttachmentListFixture::visible<QMessageBox>().isEmpty());
    QVERIFY(trashed().isEmpty());
    QCOMPARE(m_list->names(), QStringList{QStringLiteral("gone.txt")}); // the row stays
}

void AttachmentActionsTest::rowShowsProgressAndEscapeCancels()
{
    const QString attachment = showLargeAttachmentBesideAnother(42);
    QVERIFY(!attachment.isEmpty());
    DecryptionQueue* queue = m_list->view->queue();
    QSignalSpy cancelled(queue, &DecryptionQueue::cancelled);
    QSignalSpy finished(queue, &DecryptionQueue::finished);
    QSignalSpy failed(queue, &DecryptionQueue::failed);
    QList<double> seen;
    bool escaped = false;
    connect(queue, &DecryptionQueue::changed, this, [&](const QString& url) {
        const QModelIndex row = m_list->view->model()->indexOfFilePath(url);
        const QVariant job = row.data(AttachmentListModel::JobRole);
        seen << (job.isValid() ? job.toDouble() : -2);
        const auto progress = queue->progress(url);
        // Acts once, at the first change where the job is running and has done some bytes.
        if (!escaped && progress && progress->running && progress->done > 0) {
            // Mid-way, as the user sees it: the current row, and Escape.
            escaped = true;
            QVERIFY(row.data(Qt::AccessibleDescriptionRole).toString().contains(QStringLiteral("decrypting")));
            // While the job runs, the context menu offers Cancel.
            const std::unique_ptr<QMenu> menu(m_list->view->actions()->contextMenu(nullptr));
            QVERIFY(AttachmentListFixture::titles(menu.get()).contains(QStringLiteral("Cancel")));
            QTest::keyClick(m_list->list(), Qt::Key_Escape);
        }
    });
    m_list->select({attachment});
    m_list->list()->setFocus();
    QTRY_VERIFY(m_list->list()->hasFocus());
    doubleClick(m_list->list()->viewport(), m_list->centre(attachment));
    // The signal may have arrived before wait() started, so a non-empty spy also passes.
    QVERIFY(cancelled.wait(30000) || !cancelled.isEmpty());
    QVERIFY(escaped);
    QVERIFY(finished.isEmpty());
    QVERIFY(failed.isEmpty());
    for (double fraction : std::as_const(seen))
        QVERIFY2(fraction == -1.0 || (fraction >= 0 && fraction <= 1), qPrintable(QString::number(fraction)));
    QVERIFY(!m_list->row(attachment).data(AttachmentListModel::JobRole).isValid());
    QTest::qWait(100);
    QVERIFY(AttachmentListFixture::visible<QMessageBox>().isEmpty()); // a cancel shows nothing
    QStringList left = QDir(m_list->folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    // No partial output is left: only ".42", the attachment and other.txt remain.
    QCOMPARE(left, QStringList({QStringLiteral(".42"), attachment, QStringLiteral("other.txt")}));
}

void AttachmentActionsTest::cancelButtonStopsARunningRow_data()
{
    QTest::addColumn<bool>("byAccessibleAction");
    QTest::newRow("mouse on the button") << false;
    QTest::newRow("the row's Cancel action, as a screen reader does it") << true;
}

void AttachmentActionsTest::cancelButtonStopsARunningRow()
{
    QFETCH(bool, byAccessibleAction);
    const QString attachment = showLargeAttachmentBesideAnother(43);
    QVERIFY(!attachment.isEmpty());
    DecryptionQueue* queue = m_list->view->queue();
    QSignalSpy cancelled(queue, &DecryptionQueue::cancelled);
    QSignalSpy finished(queue, &DecryptionQueue::finished);
    m_list->select({QStringLiteral("other.txt")});
    const auto rowAccessible = [&] {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(m_list->list());
        return list ? list->child(m_list->row(attachment).row()) : nullptr;
    };
    // An idle row offers only the toggle action. "Cancel" is added while the row runs.
    const QStringList idle{QAccessibleActionInterface::toggleAction()};
    QVERIFY(rowAccessible());
    QCOMPARE(rowAccessible()->actionInterface()->actionNames(), idle);
    bool clicked = false;
    connect(queue, &DecryptionQueue::changed, this, [&](const QString& url) {
        const auto progress = queue->progress(url);
        if (clicked || !progress || !progress->running || progress->done <= 0)
            return;
        // Mid-way, on the button the running row draws, or on the action that stands for it.
        clicked = true;
        QAccessibleInterface* row = rowAccessible();
        QVERIFY(row);
        QVERIFY(row->state().busy);
        QAccessibleActionInterface* actions = row->actionInterface();
        QCOMPARE(actions->actionNames(), idle + QStringList{QStringLiteral("Cancel")});
        QCOMPARE(actions->localizedActionName(QStringLiteral("Cancel")), QStringLiteral("Cancel"));
        if (byAccessibleAction) {
            actions->doAction(QStringLiteral("Cancel"));
        } else {
            const QRect rect = m_list->list()->visualRect(m_list->row(attachment));
            // The button's place is computed from the row's visual rectangle, just as the delegate
            // draws it.
            const QPoint button = AttachmentRowDelegate::cancelButtonRect(rect).center();
            QTest::mouseClick(m_list->list()->viewport(), Qt::LeftButton, {}, button);
        }
    });
    // Enqueued directly rather than by double-click, so the selection stays on other.txt.
    queue->enqueue(m_list->folder + u'/' + attachment);
    QVERIFY(cancelled.wait(30000) || !cancelled.isEmpty());
    QVERIFY(clicked);
    QVERIFY(finished.isEmpty());
    QCOMPARE(m_list->selectedNames(), QStringList{QStringLiteral("other.txt")}); // the click was the button's only
    QCOMPARE(rowAccessible()->actionInterface()->actionNames(), idle);
    QVERIFY(!rowAccessible()->state().busy);
}

void AttachmentActionsTest::doubleClickOnARunningRowStartsNothing()
{
    m_list->unlock();
    // 16 MiB with id 43, large enough to be running through several changes.
    const QString attachment = QFileInfo(m_list->seal(QStringLiteral("big.bin"), 16 << 20, 43).path).fileName();
    QVERIFY(m_list->show());
    DecryptionQueue* queue = m_list->view->queue();
    QSignalSpy finished(queue, &DecryptionQueue::finished);
    int clicks = 0;
    connect(queue, &DecryptionQueue::changed, this, [&](const QString&) {
        // At most three more double-clicks while the job is active. Each must leave exactly one
        // active job.
        if (clicks < 3 && queue->isActive(m_list->folder + u'/' + attachment)) {
            ++clicks;
            doubleClick(m_list->list()->viewport(), m_list->centre(attachment));
            QCOMPARE(queue->activeCount(), 1);
        }
    });
    doubleClick(m_list->list()->viewport(), m_list->centre(attachment));
    QVERIFY(finished.wait(30000));
    QCOMPARE(clicks, 3);
    QTest::qWait(200);
    // Exactly one finish, even after waiting.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(queue->activeCount(), 0);
    // Two rows: the attachment and the decrypted "big.bin".
    QTRY_COMPARE(m_list->names().size(), 2);
    QVERIFY(m_list->names().contains(QStringLiteral("big.bin")));
}

QTEST_MAIN(AttachmentActionsTest)
#include "tst_attachmentactions.moc"
