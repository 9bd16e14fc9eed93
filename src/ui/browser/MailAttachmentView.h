#pragma once

#include "browser/FileRow.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include <unordered_map>

class QLabel;
class QStackedLayout;

namespace pevra {

class WalletDataStore;

/// The folder's entries for the list view: one row per file URL, in listing order.
class AttachmentListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { FileURLRole = Qt::UserRole + 1, IsSelectedRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const QStringList& fileURLs() const { return m_fileURLs; }
    /// Replaces the whole list; nothing happens when it is unchanged.
    void setFileURLs(const QStringList& fileURLs);

    const QString& selectedFile() const { return m_selectedFile; }
    void setSelectedFile(const QString& fileURL);
    int rowOf(const QString& fileURL) const { return int(m_fileURLs.indexOf(fileURL)); }

private:
    QStringList m_fileURLs;
    QString m_selectedFile;
};

/// Draws the rows as FileRow draws them, with the list's 6-point insets above and below.
class FileRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int verticalInset = 6;
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

/// The attachments folder as a list of file rows, reloaded when shown, on "Reload", on "RefreshFileList"
/// and, while shown, on "FileMovedNotification".
class MailAttachmentView final : public QWidget
{
    Q_OBJECT

public:
    explicit MailAttachmentView(WalletDataStore& walletStore, QWidget* parent = nullptr);
    ~MailAttachmentView() override;

    /// Lists the folder again, replacing the whole list; the selection is kept.
    void loadFiles();

    QStringList fileURLs() const { return m_model->fileURLs(); }
    QString selectedFile() const { return m_model->selectedFile(); }
    QListView* listView() const { return m_list; }
    AttachmentListModel* model() const { return m_model; }
    QLabel* emptyLabel() const { return m_empty; }
    bool isObservingFileMoves() const { return bool(m_distributedObserver); }

    /// The row of `fileURL`, as an action sees it.
    FileRow row(const QString& fileURL);
    /// The context menu for the given place: the row's menu on a row, "Reload" elsewhere.
    QMenu* contextMenuAt(const QPoint& listViewportPos);

signals:
    void reloaded();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void scheduleReload();
    void activateRow(const QModelIndex& index);
    void showContextMenu(const QPoint& viewportPos);

    WalletDataStore& m_walletStore;
    AttachmentListModel* m_model = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QStackedLayout* m_stack = nullptr;
    QMetaObject::Connection m_distributedObserver;
    bool m_reloadScheduled = false;
    std::unordered_map<QString, FileRowState> m_rowStates; // node-based: references stay valid
};

} // namespace pevra
