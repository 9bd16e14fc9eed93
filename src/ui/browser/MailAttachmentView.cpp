#include "browser/MailAttachmentView.h"

#include "attachments/AttachmentsFolderMonitor.h"
#include "attachments/DecryptionQueue.h"
#include "browser/AttachmentActions.h"
#include "browser/FileRow.h"
#include "platform/DesktopNotifications.h"
#include "platform/Theme.h"
#include "platform/Workspace.h"
#include "wallet/WalletDataStore.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QThreadPool>
#include <QVBoxLayout>

namespace pevra {

namespace {

// The order chosen lasts for the session, though the main view makes a new list each time its section is chosen.
AttachmentListModel::SortOrder sessionSortOrder = AttachmentListModel::SortOrder::newestFirst;

// The list's keyboard manners: Enter does what a double click does, the menu key and Shift+F10 open one menu
// at the current row, and the focus ring shows only for keyboard users.
class AttachmentListView final : public QListView
{
public:
    using QListView::QListView;
    std::function<void(const QModelIndex&)> onEnter;
    std::function<void(const QPoint&)> onMenu; // viewport coordinates

protected:
    void setKeyboardFocus(bool on)
    {
        if (property("keyboardFocus").toBool() != on) {
            setProperty("keyboardFocus", on);
            viewport()->update();
        }
    }
    void focusInEvent(QFocusEvent* event) override
    {
        if (event->reason() != Qt::MouseFocusReason && event->reason() != Qt::PopupFocusReason)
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
        if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
            openMenuAtCurrent();
            return;
        }
        QListView::keyPressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        event->accept();
        if (event->reason() == QContextMenuEvent::Keyboard)
            openMenuAtCurrent();
        else if (onMenu)
            onMenu(event->pos());
    }

private:
    void openMenuAtCurrent()
    {
        const QModelIndex current = currentIndex();
        if (current.isValid() && !selectionModel()->isSelected(current))
            selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
        if (onMenu)
            onMenu(current.isValid() ? visualRect(current).center() : QPoint(8, 8));
    }
};

} // namespace

MailAttachmentView::MailAttachmentView(WalletDataStore& walletStore, QWidget* parent)
    : QWidget(parent)
    , m_walletStore(walletStore)
{
    setAutoFillBackground(true);

    m_queue = new DecryptionQueue(walletStore, this);
    m_monitor = new AttachmentsFolderMonitor(this);
    m_model = new AttachmentListModel(this);
    m_model->setQueue(m_queue);

    auto* list = new AttachmentListView(this);
    m_list = list;
    m_list->setModel(m_model);
    m_list->setItemDelegate(new FileRowDelegate(m_list));
    m_list->setUniformItemSizes(true); // a folder of 1,000,000 entries scrolls without measuring each row
    // Laying out a million rows at once would hold the window up; in batches the event loop turns between them.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(20000);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    m_list->setDefaultDropAction(Qt::CopyAction);
    m_list->setAccessibleName(tr("Attachments"));
    m_actions = new AttachmentActions(m_list, m_model, m_queue, this);
    list->onEnter = [this](const QModelIndex& index) { m_actions->activate(index); };
    list->onMenu = [this](const QPoint& pos) { showContextMenu(pos); };
    connect(m_list, &QAbstractItemView::doubleClicked, m_actions, &AttachmentActions::activate);

    // Above the list: search, order and count.
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(tr("Search"));
    m_search->setAccessibleName(tr("Search files"));
    m_search->setClearButtonEnabled(true);
    m_search->setMaxLength(1024);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model->setFilterText(text.trimmed());
        updateState();
    });
    auto* clearSearch = new QAction(m_search);
    clearSearch->setShortcut(QKeySequence(Qt::Key_Escape));
    clearSearch->setShortcutContext(Qt::WidgetShortcut);
    connect(clearSearch, &QAction::triggered, this, [this] {
        if (m_search->text().isEmpty())
            m_list->setFocus(Qt::ShortcutFocusReason);
        m_search->clear();
    });
    m_search->addAction(clearSearch);
    // Down from the search field goes to the rows it found.
    auto* toList = new QAction(m_search);
    toList->setShortcut(QKeySequence(Qt::Key_Down));
    toList->setShortcutContext(Qt::WidgetShortcut);
    connect(toList, &QAction::triggered, this, [this] { m_list->setFocus(Qt::ShortcutFocusReason); });
    m_search->addAction(toList);

    m_sort = new QComboBox(this);
    m_sort->addItem(tr("Newest first"), int(AttachmentListModel::SortOrder::newestFirst));
    m_sort->addItem(tr("Name"), int(AttachmentListModel::SortOrder::name));
    m_sort->addItem(tr("Size"), int(AttachmentListModel::SortOrder::size));
    m_sort->setAccessibleName(tr("Sort by"));
    m_sort->setToolTip(tr("Sort by"));
    m_sort->setCurrentIndex(m_sort->findData(int(sessionSortOrder)));
    m_model->setSortOrder(sessionSortOrder); // still empty: costs nothing
    connect(m_sort, &QComboBox::currentIndexChanged, this, [this] {
        sessionSortOrder = AttachmentListModel::SortOrder(m_sort->currentData().toInt());
        arrange();
    });

    m_count = new QLabel(this);
    m_count->setAccessibleName(tr("File count"));

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 8);
    bar->addWidget(m_search, 1);
    bar->addWidget(m_sort);
    bar->addSpacing(8);
    bar->addWidget(m_count);

    // The empty state names the folder and offers to open it.
    m_empty = new QWidget(this);
    auto* emptyTitle = new QLabel(QStringLiteral("No Pevra files"), m_empty);
    emptyTitle->setAlignment(Qt::AlignCenter);
    m_quietLabels = {m_count, emptyTitle};
    m_emptyFolder = new QLabel(m_empty);
    m_emptyFolder->setAlignment(Qt::AlignCenter);
    m_quietLabels.append(m_emptyFolder);
    m_emptyFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_emptyFolder->setWordWrap(true);
    auto* openFolder = new QPushButton(tr("Open Folder"), m_empty);
    connect(openFolder, &QPushButton::clicked, this, [this] {
        if (m_monitor->folder().isEmpty())
            return;
        if (const WorkspaceResult opened = pevra::openFile(m_monitor->folder()); !opened)
            m_actions->showAlert(m_monitor->folder(), opened.reason);
    });
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->addStretch();
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addWidget(m_emptyFolder);
    emptyLayout->addWidget(openFolder, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    m_empty->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_empty, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { showContextMenu(m_list->viewport()->mapFrom(m_empty, pos)); });

    auto* content = new QWidget(this);
    m_stack = new QStackedLayout(content);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_list);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->addLayout(bar);
    layout->addWidget(content, 1);

    auto* find = new QAction(this);
    find->setShortcut(QKeySequence::Find);
    find->setShortcutContext(Qt::WindowShortcut);
    connect(find, &QAction::triggered, this, [this] {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });
    addAction(find);
    auto* reload = new QAction(this);
    reload->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)});
    reload->setShortcutContext(Qt::WindowShortcut);
    connect(reload, &QAction::triggered, this, &MailAttachmentView::loadFiles);
    addAction(reload);

    connect(m_monitor, &AttachmentsFolderMonitor::changed, this, &MailAttachmentView::applyChange);
    connect(m_monitor, &AttachmentsFolderMonitor::listed, this, [this] {
        updateState();
        emit reloaded();
    });
    connect(m_queue, &DecryptionQueue::changed, m_model, &AttachmentListModel::jobChanged);
    connect(m_queue, &DecryptionQueue::cancelled, m_model, &AttachmentListModel::jobChanged);
    connect(m_queue, &DecryptionQueue::failed, this, [this](const QString& fileURL, const QString& message) {
        m_model->jobChanged(fileURL);
        m_actions->showAlert(fileURL, message);
    });
    connect(m_queue, &DecryptionQueue::finished, this, &MailAttachmentView::decryptionFinished);
    applyTheme();
    connect(&ThemeWatcher::instance(), &ThemeWatcher::changed, this, &MailAttachmentView::applyTheme);
    // Signing out and the session's lock stop every decryption at once, before the view goes.
    connect(&walletStore, &WalletDataStore::locked, m_queue, &DecryptionQueue::cancelAll);
    updateState();
}

MailAttachmentView::~MailAttachmentView()
{
    // The jobs stop (and their scratch files go) before the model they report to.
    m_queue->cancelAll();
}

void MailAttachmentView::applyTheme()
{
    const Theme& theme = Theme::current();
    QPalette background = palette();
    background.setColor(QPalette::Window, theme.surface);
    background.setColor(QPalette::Base, theme.surface);
    setPalette(background);
    for (QLabel* label : std::as_const(m_quietLabels)) {
        QPalette quiet = label->palette();
        quiet.setColor(QPalette::WindowText, theme.secondaryText);
        label->setPalette(quiet);
    }
    m_list->viewport()->update();
}

void MailAttachmentView::loadFiles()
{
    m_monitor->reload();
}

QStringList MailAttachmentView::fileURLs() const
{
    QStringList urls = m_model->fileNames();
    for (QString& name : urls)
        name.prepend(m_model->folder() + u'/');
    return urls;
}

bool MailAttachmentView::isObservingFileMoves() const
{
    return m_monitor->isStarted();
}

void MailAttachmentView::cancelDecryptions()
{
    m_queue->cancelAll();
}

namespace {
// Beyond this many entries, sorting on the GUI thread would make the window stutter: it happens on a worker.
constexpr int arrangeOffThread = 2000;
} // namespace

void MailAttachmentView::applyChange(const std::shared_ptr<const FolderChange>& change)
{
    // While a large listing or a new order is arranged on a worker, the model must stay as it is: what
    // changes meanwhile waits, in order.
    if (m_preparing) {
        m_waitingChanges.push_back(change);
        return;
    }
    m_model->setFolder(m_monitor->folder());
    if (!change->reset || change->added.size() < size_t(arrangeOffThread)) {
        m_model->applyChange(*change);
        arrange();
        listApplied();
        return;
    }
    m_preparing = true;
    const AttachmentListModel::SortOrder order = sessionSortOrder;
    const QString filter = m_model->filterText();
    runArranged([change, order, filter] { return AttachmentListModel::prepare(*change, order, filter); });
}

void MailAttachmentView::arrange()
{
    if (m_preparing || m_model->sortOrder() == sessionSortOrder)
        return;
    if (m_model->totalCount() < arrangeOffThread) {
        m_model->setSortOrder(sessionSortOrder);
        if (m_list->currentIndex().isValid())
            m_list->scrollTo(m_list->currentIndex());
        return;
    }
    m_preparing = true;
    runArranged([rows = m_model->sortedRows(), order = sessionSortOrder]() mutable {
        return AttachmentListModel::prepareOrder(std::move(rows), order);
    });
}

void MailAttachmentView::runArranged(std::function<std::shared_ptr<AttachmentListModel::Prepared>()> work)
{
    QPointer<MailAttachmentView> self(this);
    QThreadPool::globalInstance()->start([self, work = std::move(work)] {
        std::shared_ptr<AttachmentListModel::Prepared> prepared = work();
        QMetaObject::invokeMethod(
            qApp,
            [self, prepared = std::move(prepared)]() mutable {
                if (self)
                    self->finishArranging(std::move(prepared));
            },
            Qt::QueuedConnection);
    });
}

void MailAttachmentView::finishArranging(std::shared_ptr<AttachmentListModel::Prepared> prepared)
{
    m_preparing = false;
    m_model->adopt(std::move(prepared));
    if (m_list->currentIndex().isValid())
        m_list->scrollTo(m_list->currentIndex());
    // What came meanwhile, in order; one of them may start another arrangement, which keeps the rest waiting.
    while (!m_preparing && !m_waitingChanges.empty()) {
        const std::shared_ptr<const FolderChange> next = m_waitingChanges.front();
        m_waitingChanges.erase(m_waitingChanges.begin());
        applyChange(next);
    }
    arrange();
    listApplied();
}

void MailAttachmentView::listApplied()
{
    if (!m_revealWhenListed.isEmpty()) {
        if (const QModelIndex row = m_model->indexOfName(m_revealWhenListed); row.isValid()) {
            m_revealWhenListed.clear();
            m_list->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
            m_list->scrollTo(row);
        } else if (m_model->contains(m_revealWhenListed)) {
            // Listed but hidden by the search: the selection stays where the user has it, now and later.
            m_revealWhenListed.clear();
        }
    }
    // The keyboard has a place in the list from the start.
    if (!m_list->currentIndex().isValid() && m_model->rowCount() > 0)
        m_list->selectionModel()->setCurrentIndex(m_model->index(0), QItemSelectionModel::NoUpdate);
    updateState();
}

void MailAttachmentView::updateState()
{
    const int shown = m_model->rowCount();
    const int total = m_model->totalCount();
    const QLocale locale;
    if (shown == total)
        m_count->setText(total == 1 ? tr("1 file") : tr("%1 files").arg(locale.toString(total)));
    else
        m_count->setText(tr("%1 of %2 files").arg(locale.toString(shown), locale.toString(total)));
    m_emptyFolder->setText(m_monitor->folder());
    QWidget* page = total == 0 ? m_empty : static_cast<QWidget*>(m_list);
    if (m_stack->currentWidget() != page) {
        const bool hadFocus = m_stack->currentWidget() && m_stack->currentWidget()->hasFocus();
        m_stack->setCurrentWidget(page);
        if (hadFocus || (page == m_list && !m_search->hasFocus() && isVisible() && !focusWidget()))
            m_list->setFocus(Qt::OtherFocusReason);
    }
}

void MailAttachmentView::decryptionFinished(const QString& fileURL, const QString& writtenPath)
{
    m_model->jobChanged(fileURL);
    m_revealWhenListed = writtenPath.section(u'/', -1);
    m_monitor->reload();
    if (!window()->isActiveWindow())
        notifyDesktop(tr("Decrypted"), m_revealWhenListed);
}

QMenu* MailAttachmentView::contextMenuAt(const QPoint& viewportPos)
{
    const QModelIndex index = m_model->rowCount() ? m_list->indexAt(viewportPos) : QModelIndex();
    if (index.isValid()) {
        // A click outside the selection makes that row the selection, as file managers do.
        if (!m_list->selectionModel()->isSelected(index))
            m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        return m_actions->contextMenu(this);
    }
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

void MailAttachmentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window system's own hide and show (minimized, restored) leave the list as it was, still watching:
    // starting again would begin with a reset and lose the selection, the current row and the scroll position.
    if (event->spontaneous())
        return;
    m_monitor->start();
    m_model->setFolder(m_monitor->folder());
    m_emptyFolder->setText(m_monitor->folder());
    m_list->setFocus(Qt::OtherFocusReason);
}

void MailAttachmentView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_monitor->stop();
}

} // namespace pevra
