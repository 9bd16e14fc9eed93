#pragma once

#include "attachments/FolderListing.h"
#include "browser/AttachmentListModel.h"

#include <QListView>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedLayout;

namespace pevra {

class AttachmentActions;
class AttachmentsFolderMonitor;
class DecryptionQueue;
class WalletDataStore;

/// The attachments folder as a list of file rows that keeps itself current while shown: the folder is
/// watched, "FileMovedNotification" and "RefreshFileList" are heard, and F5 reloads. Above the list: the
/// search field, the order and the count. Decryptions run in the background, at most two at a time.
class MailAttachmentView final : public QWidget
{
    Q_OBJECT

public:
    explicit MailAttachmentView(WalletDataStore& walletStore, QWidget* parent = nullptr);
    ~MailAttachmentView() override;

    /// Asks for a new listing; the list changes when it arrives.
    void loadFiles();

    /// The file paths of the rows shown, in order.
    QStringList fileURLs() const;
    QListView* listView() const { return m_list; }
    AttachmentListModel* model() const { return m_model; }
    AttachmentActions* actions() const { return m_actions; }
    DecryptionQueue* queue() const { return m_queue; }
    AttachmentsFolderMonitor* monitor() const { return m_monitor; }
    QLineEdit* searchField() const { return m_search; }
    QComboBox* sortControl() const { return m_sort; }
    QLabel* countLabel() const { return m_count; }
    QWidget* emptyState() const { return m_empty; }
    bool isObservingFileMoves() const;

    /// The context menu for the given place: the selection's menu on a row, "Reload" elsewhere.
    QMenu* contextMenuAt(const QPoint& listViewportPos);
    /// Cancels every decryption and waits until they have stopped.
    void cancelDecryptions();

signals:
    /// A listing has been applied to the list.
    void reloaded();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applyChange(const std::shared_ptr<const FolderChange>& change);
    void listApplied();
    void arrange();
    void runArranged(std::function<std::shared_ptr<AttachmentListModel::Prepared>()> work);
    void finishArranging(std::shared_ptr<AttachmentListModel::Prepared> prepared);
    void updateState();
    void showContextMenu(const QPoint& viewportPos);
    void decryptionFinished(const QString& fileURL, const QString& writtenPath);
    void applyTheme();

    WalletDataStore& m_walletStore;
    AttachmentListModel* m_model = nullptr;
    QListView* m_list = nullptr;
    DecryptionQueue* m_queue = nullptr;
    AttachmentActions* m_actions = nullptr;
    AttachmentsFolderMonitor* m_monitor = nullptr;
    QLineEdit* m_search = nullptr;
    QComboBox* m_sort = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyFolder = nullptr;
    QStackedLayout* m_stack = nullptr;
    QList<QLabel*> m_quietLabels;
    QString m_revealWhenListed; // a decrypted file to select once the list shows it
    // While a large listing is arranged off the GUI thread, the changes that follow it wait here.
    bool m_preparing = false;
    std::vector<std::shared_ptr<const FolderChange>> m_waitingChanges;
};

} // namespace pevra
