#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class QLineEdit;
class QListView;
class QMenu;
class QStackedLayout;

namespace pevra {

class AttachmentActions;
class AttachmentListController;
class AttachmentListModel;
class AttachmentListView;
class AttachmentsFolderMonitor;
class DecryptionQueue;
class WalletDataStore;

/// The attachments page: the search field, the order and the count above the list of file rows, or the empty
/// state when the folder holds nothing. The list keeps itself current while shown (AttachmentListController).
class MailAttachmentView final : public QWidget
{
    Q_OBJECT

public:
    explicit MailAttachmentView(WalletDataStore& walletStore, QWidget* parent = nullptr);
    ~MailAttachmentView() override;

    /// Asks for a new listing; the list changes when it arrives.
    void loadFiles();

    /// The file paths of the rows shown, in order.
    QStringList filePaths() const;
    AttachmentListController* controller() const { return m_controller; }
    QListView* listView() const;
    AttachmentListModel* model() const;
    AttachmentActions* actions() const { return m_actions; }
    DecryptionQueue* queue() const;
    AttachmentsFolderMonitor* monitor() const;
    QLineEdit* searchField() const { return m_search; }
    QComboBox* sortControl() const { return m_sort; }
    QLabel* countLabel() const { return m_count; }
    QWidget* emptyState() const { return m_empty; }
    QLabel* noMatchLabel() const { return m_noMatch; }
    /// The bar that offers to undo the last move to the Trash, while it shows.
    QWidget* undoBar() const { return m_undoBar; }
    QPushButton* undoButton() const { return m_undoButton; }
    /// Puts the files of the last move to the Trash back where they were.
    void undoTrash();
    bool isObservingFileMoves() const;

    /// The context menu for the given place: the selection's menu on a row, "Reload" elsewhere.
    QMenu* contextMenuAt(const QPoint& listViewportPos);
    /// Cancels every decryption and waits until they have stopped.
    void cancelDecryptions();

    /// Moves the list's current row `step` rows on from `filePath`'s row (the list as shown: its order and
    /// search) and returns that row's file, or an empty string past either end.
    QString stepFrom(const QString& filePath, int step);
    /// "Open" and "Decrypt" for a file of the list, as the row's menu does them.
    void openFile(const QString& filePath);
    void decryptFile(const QString& filePath);

signals:
    /// A listing has been applied to the list.
    void reloaded();
    /// Space or "Preview" on a row.
    void previewRequested(const QString& filePath);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rowsArranged(bool reordered);
    void updateState();
    void showContextMenu(const QPoint& viewportPos);
    void showWrittenFile(const QModelIndex& row);
    void openFolder();
    void applyTheme();
    void offerUndo(const QStringList& pathsInTrash);

    AttachmentListController* m_controller = nullptr;
    AttachmentListView* m_list = nullptr;
    AttachmentActions* m_actions = nullptr;
    QLineEdit* m_search = nullptr;
    QComboBox* m_sort = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyFolder = nullptr;
    QLabel* m_noMatch = nullptr;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_undoBar = nullptr;
    QLabel* m_undoText = nullptr;
    QPushButton* m_undoButton = nullptr;
    QAction* m_undoAction = nullptr;
    QTimer* m_undoTimer = nullptr;
    QStringList m_trashed; // where the last Delete put its files
    QList<QLabel*> m_quietLabels;
};

} // namespace pevra
