#include "browser/MailAttachmentView.h"

#include "attachments/AttachmentsFolder.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/NotificationCenter.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace pevra {

namespace {

// Enter on a row does what a double click does.
class AttachmentListView final : public QListView
{
public:
    using QListView::QListView;
    std::function<void(const QModelIndex&)> onEnter;

protected:
    // The focus ring is for keyboard users; a click shows the selection alone.
    void setKeyboardFocus(bool on)
    {
        if (property("keyboardFocus").toBool() != on) {
            setProperty("keyboardFocus", on);
            viewport()->update();
        }
    }
    void focusInEvent(QFocusEvent* event) override
    {
        if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
            setKeyboardFocus(true);
        QListView::focusInEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        setKeyboardFocus(false);
        QListView::mousePressEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        setKeyboardFocus(true);
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid() && onEnter) {
            onEnter(currentIndex());
            return;
        }
        QListView::keyPressEvent(event);
    }
};

} // namespace

int AttachmentListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_fileURLs.size());
}

QVariant AttachmentListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_fileURLs.size())
        return {};
    const QString& url = m_fileURLs.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return url.section(u'/', -1);
    case Qt::ToolTipRole:
        return url;
    case Qt::DecorationRole:
        return FileRow::fileIcon(url);
    case FileURLRole:
        return url;
    case IsSelectedRole:
        return !m_selectedFile.isNull() && url == m_selectedFile;
    default:
        return {};
    }
}

void AttachmentListModel::setFileURLs(const QStringList& fileURLs)
{
    if (fileURLs == m_fileURLs)
        return;
    beginResetModel();
    m_fileURLs = fileURLs;
    endResetModel();
}

void AttachmentListModel::setSelectedFile(const QString& fileURL)
{
    if (fileURL == m_selectedFile)
        return;
    const int previous = rowOf(m_selectedFile);
    m_selectedFile = fileURL;
    for (int row : {previous, rowOf(fileURL)})
        if (row >= 0)
            emit dataChanged(index(row), index(row), {IsSelectedRole});
}

void FileRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect frame = option.rect.adjusted(0, verticalInset, 0, -verticalInset);
    const bool focused =
        (option.state & QStyle::State_HasFocus) && option.widget && option.widget->property("keyboardFocus").toBool();
    FileRow::paint(painter, frame, index.data(Qt::DisplayRole).toString(),
                   index.data(Qt::DecorationRole).value<QIcon>(),
                   index.data(AttachmentListModel::IsSelectedRole).toBool(), focused);
}

QSize FileRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return {0, FileRow::height + 2 * verticalInset};
}

MailAttachmentView::MailAttachmentView(WalletDataStore& walletStore, QWidget* parent)
    : QWidget(parent)
    , m_walletStore(walletStore)
{
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);

    m_model = new AttachmentListModel(this);
    auto* list = new AttachmentListView(this);
    list->onEnter = [this](const QModelIndex& index) { activateRow(index); };
    m_list = list;
    m_list->setModel(m_model);
    m_list->setItemDelegate(new FileRowDelegate(m_list));
    m_list->setUniformItemSizes(true); // a folder of 100,000 entries scrolls without measuring each row
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setAccessibleName(tr("Attachments"));
    connect(m_list, &QWidget::customContextMenuRequested, this, &MailAttachmentView::showContextMenu);
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        m_model->setSelectedFile(index.data(AttachmentListModel::FileURLRole).toString());
    });
    connect(m_list, &QAbstractItemView::doubleClicked, this, &MailAttachmentView::activateRow);
    // Moving through the rows with the keyboard selects as a click does.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (current.isValid() && m_list->hasFocus())
            m_model->setSelectedFile(current.data(AttachmentListModel::FileURLRole).toString());
    });
    // The menu of the keyboard's row, not of wherever the mouse happens to be.
    for (const QKeySequence& keys : {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
        auto* shortcut = new QShortcut(keys, m_list, nullptr, nullptr, Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            const QModelIndex current = m_list->currentIndex();
            showContextMenu(current.isValid() ? m_list->visualRect(current).center() : QPoint(-1, -1));
        });
    }

    m_empty = new QLabel(QStringLiteral("No Pevra files"), this);
    m_empty->setAlignment(Qt::AlignCenter);
    QPalette grey = m_empty->palette();
    grey.setColor(QPalette::WindowText, QColor(0x8E, 0x8E, 0x93));
    m_empty->setPalette(grey);
    m_empty->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_empty, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { showContextMenu(m_list->viewport()->mapFrom(m_empty, pos)); });

    auto* content = new QWidget(this);
    m_stack = new QStackedLayout(content);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_list);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->addWidget(content);

    // Part of the window for as long as this view lives.
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this, [this](const QString& name) {
        if (name == refreshFileListNotification)
            scheduleReload();
    });
}

MailAttachmentView::~MailAttachmentView()
{
    disconnect(m_distributedObserver);
}

void MailAttachmentView::loadFiles()
{
    m_reloadScheduled = false;
    const int scroll = m_list->verticalScrollBar()->value();
    const QString current = m_list->currentIndex().data(AttachmentListModel::FileURLRole).toString();
    m_model->setFileURLs(listAttachmentFiles());
    m_stack->setCurrentWidget(m_model->rowCount() == 0 ? static_cast<QWidget*>(m_empty) : m_list);
    // A reload keeps the reader's place.
    if (const int row = m_model->rowOf(current); row >= 0)
        m_list->selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::NoUpdate);
    m_list->verticalScrollBar()->setValue(scroll);
    // Alerts of files that left the list go with them, unless one is on screen.
    for (auto it = m_rowStates.begin(); it != m_rowStates.end();) {
        if (!it->second.alert && m_model->rowOf(it->first) < 0)
            it = m_rowStates.erase(it);
        else
            ++it;
    }
    emit reloaded();
}

void MailAttachmentView::scheduleReload()
{
    // A burst of notifications in one turn of the event loop costs one listing.
    if (std::exchange(m_reloadScheduled, true))
        return;
    QTimer::singleShot(0, this, [this] {
        if (m_reloadScheduled)
            loadFiles();
    });
}

void MailAttachmentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    loadFiles();
    disconnect(m_distributedObserver);
    m_distributedObserver = connect(&DistributedNotificationCenter::defaultCenter(),
                                    &DistributedNotificationCenter::posted, this, [this](const QString& name) {
                                        if (name == fileMovedNotification)
                                            scheduleReload();
                                    });
}

void MailAttachmentView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    disconnect(m_distributedObserver);
    m_distributedObserver = {};
}

FileRow MailAttachmentView::row(const QString& fileURL)
{
    return FileRow(fileURL, fileURL == m_model->selectedFile(), m_walletStore, m_rowStates[fileURL], this);
}

void MailAttachmentView::activateRow(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const QString url = index.data(AttachmentListModel::FileURLRole).toString();
    m_model->setSelectedFile(url);
    row(url).activate();
}

QMenu* MailAttachmentView::contextMenuAt(const QPoint& viewportPos)
{
    const QModelIndex index = m_model->rowCount() ? m_list->indexAt(viewportPos) : QModelIndex();
    if (index.isValid())
        return row(index.data(AttachmentListModel::FileURLRole).toString()).contextMenu(this);
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(tr("Reload")), &QAction::triggered, this, &MailAttachmentView::loadFiles);
    return menu;
}

void MailAttachmentView::showContextMenu(const QPoint& viewportPos)
{
    QWidget* origin = m_stack->currentWidget() == m_list ? m_list->viewport() : static_cast<QWidget*>(m_empty);
    const QPoint local = origin == m_empty ? m_empty->mapFrom(m_list->viewport(), viewportPos) : viewportPos;
    contextMenuAt(viewportPos)->popup(origin->mapToGlobal(local));
}

} // namespace pevra
