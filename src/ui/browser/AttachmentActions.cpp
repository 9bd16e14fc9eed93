/*
 * Turns the attachment list's selection into file operations. Eight QActions are built once and
 * wired to handlers that each find their rows through targets(); the context menu and the view's
 * keyboard shortcuts share them. update() decides again which actions show and are enabled
 * whenever the selection, the current row or the DecryptionQueue changes. Decrypting, runtime
 * copies and cancelling go to the queue, whose copy signals come back here to open the copy or
 * raise an alert. Deleting tries the Trash first and falls back to a window-modal confirmation;
 * every dialog is opened, never executed, and answers through its finished signal.
 */
#include "browser/AttachmentActions.h"

#include "attachments/AttachmentsFolder.h"
#include "attachments/DecryptionQueue.h"
#include "browser/AttachmentListModel.h"
#include "desktop/DesktopServices.h"
#include "desktop/Theme.h"
#include "platform/NotificationCenter.h"
#include "platform/RuntimeCopies.h"
#include "platform/SystemLog.h"
#include "platform/Trash.h"
#include "widgets/Widgets.h"

#include <QAbstractItemView>
#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace pevra {

namespace {

QString nameOf(const QString& path)
{
    // The part after the last slash: "/a/b/c.pdf" gives "c.pdf", and a path with no slash comes
    // back whole.
    return path.section(u'/', -1);
}

QAction* makeAction(QObject* parent, const QIcon& icon, const QString& text, const QList<QKeySequence>& keys = {})
{
    auto* action = new QAction(icon, text, parent);
    action->setShortcuts(keys);
    // With WidgetShortcut the keys fire only while the widget the action was added to has focus;
    // an action added to no widget takes no keys at all.
    action->setShortcutContext(Qt::WidgetShortcut);
    return action;
}

} // namespace

// Parented to host, so the object, its actions and the connections made with this as context all
// go when the host is destroyed.
AttachmentActions::AttachmentActions(QAbstractItemView* view, AttachmentListModel* model, DecryptionQueue* queue,
                                     QWidget* host)
    : QObject(host)
    , m_view(view)
    , m_model(model)
    , m_queue(queue)
    , m_host(host)
{
    m_preview = makeAction(this, actionIcon(QStringLiteral("document-preview"), QStringLiteral("doc-text")),
                           tr("Preview"), {QKeySequence(Qt::Key_Space)});
    m_reveal =
        makeAction(this, actionIcon(QStringLiteral("folder"), QStringLiteral("folder")), revealInFileManagerText());
    m_decrypt =
        makeAction(this, actionIcon(QStringLiteral("document-open"), QStringLiteral("doc-text")), tr("Decrypt"));
    m_open = makeAction(this, actionIcon(QStringLiteral("document-open"), QStringLiteral("doc-text")), tr("Open"));
    m_openDecrypted = makeAction(this, actionIcon(QStringLiteral("document-open"), QStringLiteral("doc-text")),
                                 tr("Open decrypted file"));
    m_cancel = makeAction(this, actionIcon(QStringLiteral("process-stop"), QStringLiteral("trash")), tr("Cancel"),
                          {QKeySequence(Qt::Key_Escape)});
    m_delete = makeAction(this, actionIcon(QStringLiteral("edit-delete"), QStringLiteral("trash")), tr("Delete"),
                          {QKeySequence(QKeySequence::Delete)});
    m_deletePermanently =
        makeAction(this, QIcon(), tr("Delete Permanently"), {QKeySequence(Qt::SHIFT | Qt::Key_Delete)});

    connect(m_preview, &QAction::triggered, this, [this] {
        // The row the keyboard is on, even within a selection: Left and Right go on from there.
        const QModelIndex row = m_view->currentIndex().isValid() ? m_view->currentIndex() : targets().value(0);
        // With no current row and nothing selected, nothing is emitted.
        if (row.isValid())
            emit previewRequested(m_model->filePath(row));
    });
    // Of these, only Preview, Cancel, Delete and Delete Permanently are added to the view below,
    // so only those four react to keys on the list.
    connect(m_reveal, &QAction::triggered, this, [this] { reveal(targets()); });
    connect(m_decrypt, &QAction::triggered, this, [this] { decryptFile(targets()); });
    connect(m_open, &QAction::triggered, this, [this] { openFile(targets()); });
    connect(m_openDecrypted, &QAction::triggered, this, [this] { openDecryptedFile(targets()); });
    connect(m_cancel, &QAction::triggered, this, [this] { cancelDecryption(targets()); });
    // Delete passes false so only a real selection is deleted, matching update(), which enables it
    // only when the selection model has one.
    connect(m_delete, &QAction::triggered, this, [this] { deleteFile(targets(false)); });
    connect(m_deletePermanently, &QAction::triggered, this, [this] { deleteFile(targets(false), true); });
    // The keys work on the list itself, never while the user types in the search field.
    for (QAction* action : {m_preview, m_cancel, m_delete, m_deletePermanently})
        m_view->addAction(action);

    const auto refresh = [this] { update(); };
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, refresh);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this, refresh);
    // A queue event can change whether a row is running or decrypted, so every queue outcome
    // refreshes the actions too.
    connect(m_queue, &DecryptionQueue::changed, this, refresh);
    connect(m_queue, &DecryptionQueue::finished, this, refresh);
    connect(m_queue, &DecryptionQueue::failed, this, refresh);
    connect(m_queue, &DecryptionQueue::cancelled, this, refresh);
    // The copy opened here is the runtime copy of an encrypted attachment; a failure is reported
    // against the attachment's own path, so the alert names the file the user chose.
    connect(m_queue, &DecryptionQueue::copyFinished, this, [this](const QString& filePath, const QString& copyPath) {
        if (const DesktopResult opened = pevra::openFile(copyPath); !opened)
            showAlert(filePath, opened.reason);
    });
    connect(m_queue, &DecryptionQueue::copyFailed, this, &AttachmentActions::showAlert);
    update();
}

QModelIndexList AttachmentActions::targets(bool currentWhenNoneSelected) const
{
    QModelIndexList rows = m_view->selectionModel()->selectedRows();
    if (rows.isEmpty() && currentWhenNoneSelected && m_view->currentIndex().isValid())
        rows.append(m_view->currentIndex());
    // selectedRows comes in the order the selection was built; sorting by row makes every action
    // work top to bottom, e.g. Ctrl-clicking row 5 and then row 2 gives 2, 5.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    return rows;
}

void AttachmentActions::update()
{
    // Flags are gathered over all targets: one encrypted row and one plain row show both Decrypt
    // and Open, and Open is visible whenever there is any target at all.
    bool encrypted = false, plain = false, decrypted = false, running = false;
    const QModelIndexList rows = targets();
    for (const QModelIndex& row : rows) {
        const bool isEncrypted = row.data(AttachmentListModel::IsEncryptedRole).toBool();
        encrypted |= isEncrypted;
        plain |= !isEncrypted;
        decrypted |= row.data(AttachmentListModel::IsDecryptedRole).toBool();
        running |= m_queue->isActive(m_model->filePath(row));
    }
    m_decrypt->setVisible(encrypted);
    m_open->setVisible(plain || encrypted);
    m_openDecrypted->setVisible(decrypted);
    // Cancel shows only while at least one target has an active job in the queue.
    m_cancel->setVisible(running);
    m_cancel->setEnabled(running);
    m_reveal->setEnabled(!rows.isEmpty());
    m_preview->setEnabled(!rows.isEmpty());
    // Deleting asks for a selection: the keyboard's place alone is no choice of files.
    const bool selected = m_view->selectionModel()->hasSelection();
    m_delete->setEnabled(selected);
    m_deletePermanently->setEnabled(selected);
}

QMenu* AttachmentActions::contextMenu(QWidget* parent)
{
    // Refreshed first, so the visibility checks below reflect the rows under the click and not the
    // last state seen.
    update();
    auto* menu = new QMenu(parent);
    // The menu deletes itself when closed; the actions stay owned by this object and are only
    // borrowed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(m_preview);
    menu->addAction(m_reveal);
    for (QAction* action : {m_decrypt, m_open, m_openDecrypted, m_cancel})
        if (action->isVisible())
            menu->addAction(action);
    menu->addAction(m_delete);
    return menu;
}

void AttachmentActions::activate(const QModelIndex& index)
{
    // An invalid index, such as a double click on empty space, does nothing.
    if (!index.isValid())
        return;
    if (index.data(AttachmentListModel::IsEncryptedRole).toBool())
        decryptFile({index});
    else
        openFile({index});
}

void AttachmentActions::decryptFile(const QModelIndexList& rows)
{
    // Plain rows in a mixed selection are skipped.
    for (const QModelIndex& row : rows)
        if (row.data(AttachmentListModel::IsEncryptedRole).toBool())
            m_queue->enqueue(m_model->filePath(row)); // a running one is not started twice
}

void AttachmentActions::openFile(const QModelIndexList& rows)
{
    for (const QModelIndex& row : rows) {
        const QString path = m_model->filePath(row);
        // Encrypted rows never go to pevra::openFile directly: either the queue writes a copy,
        // which the copyFinished handler opens later, or the user is offered Decrypt instead.
        if (row.data(AttachmentListModel::IsEncryptedRole).toBool()) {
            // Through a copy that goes away, only where it stays in memory; never quietly onto the disk.
            if (QString why; !runtimeFolderInMemory(&why))
                offerDecryptInstead(path, why);
            else
                m_queue->openCopy(path);
            continue;
        }
        // Each failure gets its own alert, so three rows that fail open three boxes.
        if (const DesktopResult opened = pevra::openFile(path); !opened)
            showAlert(path, opened.reason);
    }
}

void AttachmentActions::openDecryptedFile(const QModelIndexList& rows)
{
    // Rows without a decrypted file give an empty path and are skipped without notice.
    for (const QModelIndex& row : rows)
        if (const QString plain = m_model->decryptedFilePath(row); !plain.isEmpty())
            if (const DesktopResult opened = pevra::openFile(plain); !opened)
                showAlert(plain, opened.reason);
}

void AttachmentActions::reveal(const QModelIndexList& rows)
{
    QStringList paths;
    for (const QModelIndex& row : rows) {
        const QString path = m_model->filePath(row);
        systemLog(QStringLiteral("------>>> 需要打开的文件: ") + path);
        // QFileInfo::exists follows links, so the isSymLink test keeps a link whose target is
        // gone; paths that are missing are only logged.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
            systemLog(QStringLiteral("文件不存在: ") + path);
            continue;
        }
        paths.append(path);
    }
    if (paths.isEmpty())
        return;
    // After the menu has closed, as one request for all of them.
    QPointer<AttachmentActions> self(this);
    // A zero-delay timer runs this from the event loop, after the menu that triggered it has
    // closed, and the timer is dropped if this object is destroyed first. The callback can arrive
    // later still, hence the QPointer check; the alert names only the first path.
    QTimer::singleShot(0, this, [self, paths] {
        revealInFileManager(paths, [self, paths](const DesktopResult& result) {
            if (self && !result)
                self->showAlert(paths.first(), result.reason);
        });
    });
}

void AttachmentActions::cancelDecryption(const QModelIndexList& rows)
{
    for (const QModelIndex& row : rows)
        m_queue->cancel(m_model->filePath(row));
}

void AttachmentActions::deleteFile(const QModelIndexList& rows, bool permanently)
{
    QStringList paths;
    for (const QModelIndex& row : rows)
        paths.append(m_model->filePath(row));
    if (paths.isEmpty())
        return;
    // Any decryption of these files is cancelled before they are removed, whichever way they go.
    for (const QString& path : std::as_const(paths))
        m_queue->cancel(path);

    // "RefreshFileList" says that the folder changed: nothing is posted when every removal failed.
    const auto removeForGood = [](const QStringList& doomed) {
        // Copied into the confirmation's handler, so it runs long after deleteFile has returned; a
        // failed path is logged and the others still go.
        bool removed = false;
        for (const QString& path : doomed) {
            QString error;
            if (deletePermanently(path, &error))
                removed = true;
            else // the description names the file, as the system's own would
                systemLog(QStringLiteral("------>>> 删除失败：") + deleteFailedMessage(path, error));
        }
        if (removed)
            NotificationCenter::defaultCenter().post(refreshFileListNotification);
    };
    // permanently skips the Trash entirely: every path goes into one confirmation.
    if (permanently) {
        confirmPermanentDelete(paths, false, removeForGood);
        return;
    }
    // Three outcomes per path: trashed paths are collected under their new place for movedToTrash,
    // paths the Trash cannot take wait for one confirmation, and other failures are logged and
    // dropped. Example: of three files, two trashed and one refused posts one refresh, emits two
    // paths, then asks about the third.
    QStringList noTrash, trashed;
    for (const QString& path : std::as_const(paths)) {
        const TrashResult result = moveToTrash(path);
        if (result.outcome == TrashResult::trashed)
            trashed.append(result.pathInTrash);
        else if (result.outcome == TrashResult::noTrash)
            noTrash.append(path);
        else
            systemLog(QStringLiteral("------>>> 删除失败：") + trashFailedMessage(path, result.reason));
    }
    if (!trashed.isEmpty()) {
        NotificationCenter::defaultCenter().post(refreshFileListNotification);
        emit movedToTrash(trashed);
    }
    // The confirmation comes only after the trashed files have already gone and been announced.
    if (!noTrash.isEmpty())
        confirmPermanentDelete(noTrash, true, removeForGood);
}

void AttachmentActions::confirmPermanentDelete(const QStringList& paths, bool becauseNoTrash,
                                               const std::function<void(const QStringList&)>& remove)
{
    QStringList names;
    for (const QString& path : paths)
        names.append(nameOf(path));
    // At most ten names are listed: thirteen files show ten lines followed by "and 3 more".
    const int shown = 10;
    QString list = QStringList(names.mid(0, shown)).join(u'\n');
    if (names.size() > shown)
        list += u'\n' + tr("and %1 more").arg(names.size() - shown);
    // Opened, never run in a loop of its own: a session lock may delete the list while it is up, and the box
    // with it; the answer then simply never comes.
    auto* box =
        new QMessageBox(QMessageBox::Warning, tr("Delete Permanently"),
                        becauseNoTrash ? tr("These files cannot be moved to the Trash. Delete them permanently?")
                                       : tr("Delete these files permanently? This cannot be undone."),
                        QMessageBox::NoButton, m_host);
    box->setInformativeText(list);
    QPushButton* confirm = box->addButton(tr("Delete Permanently"), QMessageBox::DestructiveRole);
    // Cancel is the default button, so Enter alone never deletes.
    box->setDefaultButton(box->addButton(tr("Cancel"), QMessageBox::RejectRole));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // finished is emitted before WA_DeleteOnClose deletes the box, so box and confirm are still
    // valid here. Any answer other than confirm removes nothing, and with this as context no
    // answer is handled once this object is gone.
    connect(box, &QMessageBox::finished, this, [box, confirm, paths, remove] {
        if (box->clickedButton() == confirm)
            remove(paths);
    });
    // open() returns at once; the window modality blocks only the host's window.
    box->open();
}

void AttachmentActions::offerDecryptInstead(const QString& filePath, const QString& why)
{
    auto* box = new QMessageBox(QMessageBox::Information, tr("Open"),
                                tr("“%1” cannot be opened without keeping a copy.").arg(nameOf(filePath)),
                                QMessageBox::NoButton, m_host);
    // why is the reason runtimeFolderInMemory gave for refusing the in-memory copy.
    box->setInformativeText(why + u'\n' + tr("Decrypt keeps the file beside the attachment."));
    QPushButton* decrypt = box->addButton(tr("Decrypt"), QMessageBox::AcceptRole);
    box->setDefaultButton(box->addButton(tr("Cancel"), QMessageBox::RejectRole));
    box->setEscapeButton(box->defaultButton());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // The box may be answered after the queue has gone, so the queue gets its own guard beside the
    // this context that the connection already has.
    QPointer<DecryptionQueue> queue(m_queue);
    connect(box, &QMessageBox::finished, this, [box, decrypt, queue, filePath] {
        if (queue && box->clickedButton() == decrypt)
            queue->enqueue(filePath);
    });
    box->open();
}

QMessageBox* AttachmentActions::showAlert(const QString& filePath, const QString& message)
{
    // m_host is a QPointer: once the host is gone, the alert opens without a parent.
    auto* alert = new QMessageBox(QMessageBox::NoIcon, tr("Error"), message, QMessageBox::NoButton, m_host);
    alert->setInformativeText(nameOf(filePath));
    alert->setDefaultButton(alert->addButton(tr("OK"), QMessageBox::AcceptRole));
    alert->setEscapeButton(alert->defaultButton());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
    // Returned so callers can adjust or follow the alert; it deletes itself when closed.
    return alert;
}

} // namespace pevra
