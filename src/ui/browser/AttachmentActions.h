#pragma once

#include <QCoreApplication>
#include <QModelIndexList>
#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractItemView;
class QAction;
class QMenu;
class QMessageBox;
class QWidget;

namespace pevra {

class AttachmentListModel;
class DecryptionQueue;

/// What the user can do with the files selected in the attachment list. The selection lives in the view's
/// QItemSelectionModel; each action acts on the selected rows (the current row when nothing is selected), and
/// the same QActions serve the context menu and the keyboard.
class AttachmentActions final : public QObject
{
    Q_OBJECT

public:
    AttachmentActions(QAbstractItemView* view, AttachmentListModel* model, DecryptionQueue* queue, QWidget* host);

    QAction* previewAction() const { return m_preview; }
    QAction* revealAction() const { return m_reveal; }
    QAction* decryptAction() const { return m_decrypt; }
    QAction* openAction() const { return m_open; }
    QAction* openDecryptedAction() const { return m_openDecrypted; }
    QAction* cancelAction() const { return m_cancel; }
    QAction* deleteAction() const { return m_delete; }
    QAction* deletePermanentlyAction() const { return m_deletePermanently; }

    /// The rows the actions act on: the selected ones, else (unless told otherwise) the current row.
    QModelIndexList targets(bool currentWhenNoneSelected = true) const;
    /// Enables and shows what fits the rows the actions act on.
    void update();
    /// The menu of the rows the actions act on: "Preview", "Show in Folder", then "Decrypt" and/or "Open",
    /// "Delete".
    QMenu* contextMenu(QWidget* parent);

    /// Double click and Enter on a row: decrypt an encrypted file, open any other.
    void activate(const QModelIndex& index);

    void decryptFile(const QModelIndexList& rows);
    /// A plain file as it is; an attachment through a runtime copy, opened once it is written.
    void openFile(const QModelIndexList& rows);
    void openDecryptedFile(const QModelIndexList& rows);
    void reveal(const QModelIndexList& rows);
    void cancelDecryption(const QModelIndexList& rows);
    /// To the Trash; what no trash can take is deleted for good only after a confirmation.
    void deleteFile(const QModelIndexList& rows, bool permanently = false);

signals:
    /// Delete moved these files to the Trash (their paths there), which Undo can put back.
    void movedToTrash(const QStringList& pathsInTrash);
    /// Space or "Preview" on a row: look at the file without decrypting it to the disk.
    void previewRequested(const QString& filePath);

public:
    /// The "Error" alert of a row, naming the file it is about. Window-modal, dismissed with OK or Escape.
    QMessageBox* showAlert(const QString& filePath, const QString& message);

private:
    void offerDecryptInstead(const QString& filePath, const QString& why);
    /// Asks before `remove` deletes `paths` for good; answered later, when the user does.
    void confirmPermanentDelete(const QStringList& paths, bool becauseNoTrash,
                                const std::function<void(const QStringList&)>& remove);

    QAbstractItemView* m_view;
    AttachmentListModel* m_model;
    DecryptionQueue* m_queue;
    QPointer<QWidget> m_host;
    QAction* m_preview;
    QAction* m_reveal;
    QAction* m_decrypt;
    QAction* m_open;
    QAction* m_openDecrypted;
    QAction* m_cancel;
    QAction* m_delete;
    QAction* m_deletePermanently;
};

} // namespace pevra
