/*
 * Builds the attachments page and keeps its parts in step. An AttachmentListController owns the
 * model, the decryption queue and the folder monitor. The list view shows that model, and
 * AttachmentActions carries out what the rows ask for; this class wires the search field, the
 * order chooser, the count, the empty state and the undo bar around them. updateState is where the
 * count, the no-match line and the current page are rewritten, after listings, filter changes and
 * rearrangements. The controller starts on a non-spontaneous show and stops on a non-spontaneous
 * hide, and a move to the Trash opens a ten-second undo window.
 */
#include "browser/MailAttachmentView.h"

#include "attachments/AttachmentsFolder.h"
#include "attachments/AttachmentsFolderMonitor.h"
#include "attachments/DecryptionQueue.h"
#include "browser/AttachmentActions.h"
#include "browser/AttachmentListController.h"
#include "browser/AttachmentListModel.h"
#include "browser/AttachmentListView.h"
#include "desktop/DesktopNotifications.h"
#include "desktop/DesktopServices.h"
#include "desktop/Theme.h"
#include "platform/NotificationCenter.h"
#include "platform/Trash.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace pevra {

MailAttachmentView::MailAttachmentView(WalletDataStore& walletStore, QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);

    // Made first, because the model and queue handed to the list and to the actions below both
    // come from it.
    m_controller = new AttachmentListController(walletStore, this);
    m_list = new AttachmentListView(this);
    m_list->setModel(m_controller->model());
    m_actions = new AttachmentActions(m_list, m_controller->model(), m_controller->queue(), this);
    connect(m_list, &AttachmentListView::rowActivated, m_actions, &AttachmentActions::activate);
    connect(m_actions, &AttachmentActions::previewRequested, this, &MailAttachmentView::previewRequested);
    connect(m_list, &AttachmentListView::menuRequested, this, &MailAttachmentView::showContextMenu);
    // The cancel button reports a row, and the queue is told that row's file path.
    connect(m_list, &AttachmentListView::cancelRequested, this,
            [this](const QModelIndex& row) { queue()->cancel(model()->filePath(row)); });

    // Above the list: search, order and count.
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(tr("Search"));
    m_search->setAccessibleName(tr("Search files"));
    m_search->setClearButtonEnabled(true);
    m_search->setMaxLength(1024);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The filter is trimmed, so spaces alone show every file; updateState then rewrites the
        // count and the no-match line.
        m_controller->setFilterText(text.trimmed());
        updateState();
    });
    auto* clearSearch = new QAction(m_search);
    clearSearch->setShortcut(QKeySequence(Qt::Key_Escape));
    clearSearch->setShortcutContext(Qt::WidgetShortcut);
    // The emptiness test comes before clear(). The first Escape empties the field, and a second
    // one, on the empty field, sends the focus to the list.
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
    connect(toList, &QAction::triggered, this, [this] {
        // Arriving from a search, the first match is the selection, ready for Enter, Space or Delete.
        if (!m_list->selectionModel()->hasSelection() && model()->rowCount() > 0)
            m_list->selectionModel()->setCurrentIndex(model()->index(0), QItemSelectionModel::ClearAndSelect);
        m_list->setFocus(Qt::ShortcutFocusReason);
    });
    m_search->addAction(toList);

    m_sort = new QComboBox(this);
    // Each entry's data is the SortOrder as an int, which lets findData below and the slot convert
    // in both directions.
    m_sort->addItem(tr("Newest first"), int(AttachmentListModel::SortOrder::newestFirst));
    m_sort->addItem(tr("Name"), int(AttachmentListModel::SortOrder::name));
    m_sort->addItem(tr("Size"), int(AttachmentListModel::SortOrder::size));
    m_sort->setAccessibleName(tr("Sort by"));
    m_sort->setToolTip(tr("Sort by"));
    // Set before the connection is made, so showing the controller's current order does not call
    // setSortOrder.
    m_sort->setCurrentIndex(m_sort->findData(int(m_controller->sortOrder())));
    connect(m_sort, &QComboBox::currentIndexChanged, this,
            [this] { m_controller->setSortOrder(SortOrder(m_sort->currentData().toInt())); });

    m_count = new QLabel(this);
    m_count->setAccessibleName(tr("File count"));

    // Tab goes down the page as it reads; the list was made first, for the actions above.
    setTabOrder(m_search, m_sort);
    setTabOrder(m_sort, m_list);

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
    // applyTheme draws the labels gathered here in the theme's secondary text colour.
    m_quietLabels = {m_count, emptyTitle};
    m_emptyFolder = new QLabel(m_empty);
    m_emptyFolder->setAlignment(Qt::AlignCenter);
    m_quietLabels.append(m_emptyFolder);
    m_emptyFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_emptyFolder->setWordWrap(true);
    auto* openFolder = new QPushButton(tr("Open Folder"), m_empty);
    connect(openFolder, &QPushButton::clicked, this, &MailAttachmentView::openFolder);
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->addStretch();
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addWidget(m_emptyFolder);
    emptyLayout->addWidget(openFolder, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    m_empty->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_empty, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { showContextMenu(m_list->viewport()->mapFrom(m_empty, pos)); });

    // A search that finds nothing says so where the rows would be; the list keeps the focus.
    m_noMatch = new QLabel(m_list->viewport());
    m_noMatch->setAlignment(Qt::AlignCenter);
    m_noMatch->setWordWrap(true);
    // Mouse events pass through the label, so clicks and right clicks still reach the viewport
    // beneath it.
    m_noMatch->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_noMatch->hide();
    // The layout on the viewport keeps the label filling it, centred, as the viewport resizes.
    auto* noMatchLayout = new QVBoxLayout(m_list->viewport());
    noMatchLayout->addWidget(m_noMatch);
    m_quietLabels.append(m_noMatch);

    auto* content = new QWidget(this);
    m_stack = new QStackedLayout(content);
    // Index 0 is the empty state and index 1 the list; updateState switches between them by
    // widget.
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_list);
    // After Delete, a quiet line under the list offers to put the files back, for a while.
    auto* undoFrame = new QFrame(this);
    undoFrame->setFrameShape(QFrame::StyledPanel);
    m_undoBar = undoFrame;
    m_undoBar->setAutoFillBackground(true);
    m_undoBar->setAccessibleName(tr("Moved to the Trash"));
    m_undoText = new QLabel(m_undoBar);
    m_undoButton = new QPushButton(tr("Undo"), m_undoBar);
    m_undoButton->setToolTip(
        tr("Put the files back (%1)").arg(QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText)));
    connect(m_undoButton, &QPushButton::clicked, this, &MailAttachmentView::undoTrash);
    auto* undoLayout = new QHBoxLayout(m_undoBar);
    undoLayout->setContentsMargins(12, 6, 6, 6);
    undoLayout->addWidget(m_undoText, 1);
    undoLayout->addWidget(m_undoButton);
    m_undoTimer = new QTimer(this);
    m_undoTimer->setSingleShot(true);
    // Ten seconds, restarted in full each time the user is still on the bar when they run out.
    m_undoTimer->setInterval(10000);
    connect(m_undoTimer, &QTimer::timeout, this, [this] {
        // Not while the user is on its button.
        if (m_undoBar->isAncestorOf(QApplication::focusWidget()) || m_undoBar->underMouse()) {
            m_undoTimer->start();
            return;
        }
        // Time is up: the offer is withdrawn and the bar hides.
        offerUndo({});
    });
    m_undoAction = new QAction(tr("Undo"), this);
    m_undoAction->setShortcut(QKeySequence::Undo);
    // Ctrl+Z works anywhere in the window, but only while the action is enabled, which is while
    // offerUndo holds paths.
    m_undoAction->setShortcutContext(Qt::WindowShortcut);
    m_undoAction->setEnabled(false);
    connect(m_undoAction, &QAction::triggered, this, &MailAttachmentView::undoTrash);
    addAction(m_undoAction);
    connect(m_actions, &AttachmentActions::movedToTrash, this, &MailAttachmentView::offerUndo);
    offerUndo({}); // nothing to put back yet

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->addLayout(bar);
    layout->addWidget(content, 1);
    layout->addWidget(m_undoBar);

    auto* find = new QAction(this);
    find->setShortcut(QKeySequence::Find);
    find->setShortcutContext(Qt::WindowShortcut);
    connect(find, &QAction::triggered, this, [this] {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });
    addAction(find);
    auto* reload = new QAction(this);
    // F5 and Ctrl+R both ask the controller for a new listing.
    reload->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)});
    reload->setShortcutContext(Qt::WindowShortcut);
    connect(reload, &QAction::triggered, this, &MailAttachmentView::loadFiles);
    addAction(reload);

    connect(m_controller, &AttachmentListController::rowsArranged, this, &MailAttachmentView::rowsArranged);
    connect(m_controller, &AttachmentListController::listed, this, [this] {
        updateState();
        emit reloaded();
    });
    connect(m_controller, &AttachmentListController::writtenFileShown, this, &MailAttachmentView::showWrittenFile);
    connect(m_controller, &AttachmentListController::decrypted, this, [this](const QString&, const QString& written) {
        // The desktop gets a notice only while the window is in the background; the notice names
        // the written file by its last path segment.
        if (!window()->isActiveWindow())
            notifyDesktop(tr("Decrypted"), written.section(u'/', -1));
    });
    // Failures that the controller reports share the actions' alert.
    connect(m_controller, &AttachmentListController::decryptionFailed, m_actions, &AttachmentActions::showAlert);
    // Applied once now, then again whenever ThemeWatcher reports a change.
    applyTheme();
    connect(&ThemeWatcher::instance(), &ThemeWatcher::changed, this, &MailAttachmentView::applyTheme);
    updateState();
}

MailAttachmentView::~MailAttachmentView() = default;

QListView* MailAttachmentView::listView() const
{
    return m_list;
}

AttachmentListModel* MailAttachmentView::model() const
{
    return m_controller->model();
}

DecryptionQueue* MailAttachmentView::queue() const
{
    return m_controller->queue();
}

AttachmentsFolderMonitor* MailAttachmentView::monitor() const
{
    return m_controller->monitor();
}

void MailAttachmentView::openFolder()
{
    const QString folder = m_controller->folder();
    // Without a folder there is nothing to open, and no alert is shown.
    if (folder.isEmpty())
        return;
    // Not there yet before the first attachment arrives: made now, so that there is something to open.
    if (QString error; !QFileInfo(folder).isDir() && !createPrivateFolder(folder, &error)) {
        // If creating the folder fails, the alert names it and the error, and nothing is opened.
        m_actions->showAlert(folder, tr("The folder “%1” could not be created: %2").arg(folder, error));
        return;
    }
    // A failure to open the folder is reported with the reason that DesktopResult gives.
    if (const DesktopResult opened = pevra::openFile(folder); !opened)
        m_actions->showAlert(folder, opened.reason);
}

void MailAttachmentView::offerUndo(const QStringList& pathsInTrash)
{
    // The bar, Ctrl+Z and the timer follow what there is to put back; an empty list withdraws the offer.
    m_trashed = pathsInTrash;
    m_undoBar->setVisible(!pathsInTrash.isEmpty());
    m_undoAction->setEnabled(!pathsInTrash.isEmpty());
    if (pathsInTrash.isEmpty()) {
        m_undoTimer->stop();
        return;
    }
    // For three paths the line reads "Moved 3 files to the Trash", and the timer starts its ten
    // seconds again.
    m_undoText->setText(pathsInTrash.size() == 1 ? tr("Moved 1 file to the Trash")
                                                 : tr("Moved %1 files to the Trash").arg(pathsInTrash.size()));
    m_undoTimer->start();
    // Said to a screen reader too, as a status line is.
    QAccessibleEvent said(m_undoText, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&said);
}

void MailAttachmentView::undoTrash()
{
    if (m_trashed.isEmpty())
        return;
    // Checked before offerUndo hides the bar, because hiding it takes the focus away from the Undo
    // button.
    const bool hadFocus = m_undoBar->isAncestorOf(QApplication::focusWidget());
    // A copy is needed because offerUndo({}) empties m_trashed. Clearing first also keeps a second
    // Ctrl+Z from restoring the same files.
    const QStringList trashed = m_trashed;
    offerUndo({});
    QStringList failures;
    QString failedPath;
    for (const QString& pathInTrash : trashed) {
        // An empty string from restoreFromTrash counts as a failure. Each failure adds one line,
        // and failedPath ends up as the last path that failed.
        if (QString error; restoreFromTrash(pathInTrash, &error).isEmpty()) {
            failures.append(tr("“%1” could not be put back: %2").arg(QFileInfo(pathInTrash).fileName(), error));
            failedPath = pathInTrash;
        }
    }
    // Posted whether or not some files failed, so the list shows whatever did come back.
    NotificationCenter::defaultCenter().post(refreshFileListNotification);
    if (hadFocus)
        m_list->setFocus(Qt::OtherFocusReason);
    if (!failures.isEmpty())
        m_actions->showAlert(failedPath, failures.join(u'\n'));
}

void MailAttachmentView::applyTheme()
{
    const Theme& theme = Theme::current();
    QPalette background = palette();
    // Window and Base both take the surface colour, so the page and the list behind the rows
    // match.
    background.setColor(QPalette::Window, theme.surface);
    background.setColor(QPalette::Base, theme.surface);
    setPalette(background);
    // The search field and the order chooser in the window's own colours, outlined so that they show on it,
    // whatever the style would draw for the desktop's palette.
    const QString fill = theme.controlFill.name(), border = theme.controlBorder.name(), text = theme.text.name(),
                  focus = theme.focusRing.name();
    // On focus the border grows from 1 to 2 pixels while the padding shrinks by one, so the text
    // stays put: 1 + 4 on each side equals 2 + 3.
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %3; border: 1px solid %2;"
                                           " border-radius: 6px; padding: 4px 6px; }"
                                           "QLineEdit:focus { border: 2px solid %4; padding: 3px 5px; }")
                                .arg(fill, border, text, focus));
    m_sort->setStyleSheet(QStringLiteral("QComboBox { background: %1; color: %3; border: 1px solid %2;"
                                         " border-radius: 6px; padding: 4px 8px; }"
                                         "QComboBox:focus { border: 2px solid %4; padding: 3px 7px; }"
                                         "QComboBox::drop-down { border: none; width: 20px; }"
                                         "QComboBox::down-arrow { image: url(%6); width: 12px; height: 12px; }"
                                         "QComboBox QAbstractItemView { background: %1; color: %3;"
                                         " selection-background-color: %5; selection-color: %3; }")
                              .arg(fill, border, text, focus, theme.selectedRowFill.name(),
                                   theme.variant == Theme::Variant::dark
                                       ? QStringLiteral(":/images/chevron-down-dark.svg")
                                       : QStringLiteral(":/images/chevron-down-light.svg")));
    QPalette bar = m_undoBar->palette();
    bar.setColor(QPalette::Window, theme.rowFill);
    bar.setColor(QPalette::WindowText, theme.text);
    m_undoBar->setPalette(bar);
    for (QLabel* label : std::as_const(m_quietLabels)) {
        QPalette quiet = label->palette();
        quiet.setColor(QPalette::WindowText, theme.secondaryText);
        label->setPalette(quiet);
    }
    // The viewport is repainted so that the rows are drawn again under the new theme.
    m_list->viewport()->update();
}

void MailAttachmentView::loadFiles()
{
    m_controller->reload();
}

QStringList MailAttachmentView::filePaths() const
{
    // Each shown name becomes a path under the model's folder: "a.pdf" in "/data/attachments"
    // gives "/data/attachments/a.pdf".
    QStringList paths = model()->fileNames();
    for (QString& name : paths)
        name.prepend(model()->folder() + u'/');
    return paths;
}

bool MailAttachmentView::isObservingFileMoves() const
{
    return m_controller->isWatching();
}

void MailAttachmentView::cancelDecryptions()
{
    queue()->cancelAll();
}

void MailAttachmentView::rowsArranged(bool reordered)
{
    // After a reorder, the current row is scrolled back into view.
    if (reordered && m_list->currentIndex().isValid())
        m_list->scrollTo(m_list->currentIndex());
    // The keyboard has a place in the list from the start.
    if (!m_list->currentIndex().isValid() && model()->rowCount() > 0)
        m_list->selectionModel()->setCurrentIndex(model()->index(0), QItemSelectionModel::NoUpdate);
    updateState();
}

void MailAttachmentView::showWrittenFile(const QModelIndex& row)
{
    m_list->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    m_list->scrollTo(row);
}

void MailAttachmentView::updateState()
{
    const int shown = model()->rowCount();
    const int total = model()->totalCount();
    const QLocale locale;
    // With 3 of 12 shown the label reads "3 of 12 files"; with all 12 shown it reads "12 files",
    // and a single file gives "1 file".
    if (shown == total)
        m_count->setText(total == 1 ? tr("1 file") : tr("%1 files").arg(locale.toString(total)));
    else
        m_count->setText(tr("%1 of %2 files").arg(locale.toString(shown), locale.toString(total)));
    // Room for the widest count this total can give, kept once given: the search field beside it stays put
    // while the user types.
    const QString widest = tr("%1 of %2 files").arg(locale.toString(total), locale.toString(total));
    // The minimum width only ever grows; for a total of 12 it is made wide enough for "12 of 12
    // files".
    m_count->setMinimumWidth(std::max(m_count->minimumWidth(), m_count->fontMetrics().horizontalAdvance(widest)));
    const QString filter = m_search->text().trimmed();
    // Only when the folder has files, none of them match, and a filter was typed. The typed text
    // is elided to 320 pixels inside the quotes.
    const bool noMatch = total > 0 && shown == 0 && !filter.isEmpty();
    if (noMatch) {
        const QString quoted = m_noMatch->fontMetrics().elidedText(filter, Qt::ElideRight, 320);
        m_noMatch->setText(tr("No files match “%1”").arg(quoted));
    }
    m_noMatch->setVisible(noMatch);
    m_emptyFolder->setText(m_controller->folder());
    // The page follows the total, not the shown count, so a search that finds nothing keeps the
    // list and its no-match line on screen.
    QWidget* page = total == 0 ? m_empty : static_cast<QWidget*>(m_list);
    if (m_stack->currentWidget() != page) {
        const bool hadFocus = m_stack->currentWidget() && m_stack->currentWidget()->hasFocus();
        m_stack->setCurrentWidget(page);
        // Focus moves to the list if the page being replaced had it. It also moves there when the
        // list appears, provided the search field is not focused, the view is visible and no child
        // of the view has had the focus.
        if (hadFocus || (page == m_list && !m_search->hasFocus() && isVisible() && !focusWidget()))
            m_list->setFocus(Qt::OtherFocusReason);
    }
}

QMenu* MailAttachmentView::contextMenuAt(const QPoint& viewportPos)
{
    // With no rows, indexAt is not asked, so any point gives the Reload menu.
    const QModelIndex index = model()->rowCount() ? m_list->indexAt(viewportPos) : QModelIndex();
    if (index.isValid()) {
        // A click outside the selection makes that row the selection, as file managers do.
        if (!m_list->selectionModel()->isSelected(index))
            m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        return m_actions->contextMenu(this);
    }
    // Away from the rows, the menu holds only Reload and is deleted once it closes.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(tr("Reload")), &QAction::triggered, this, &MailAttachmentView::loadFiles);
    return menu;
}

void MailAttachmentView::showContextMenu(const QPoint& viewportPos)
{
    // The menu is anchored to whichever page the stack shows. When that is the empty state, its
    // point is converted from viewport coordinates.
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
    // start() here pairs with stop() in hideEvent. Both skip spontaneous events, so each real show
    // is matched by one stop.
    m_controller->start();
    m_emptyFolder->setText(m_controller->folder());
    m_list->setFocus(Qt::OtherFocusReason);
}

void MailAttachmentView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_controller->stop();
}

QString MailAttachmentView::stepFrom(const QString& filePath, int step)
{
    // A path not found in the list falls back to the current row. If there is neither, the step is
    // ignored and row 0 is taken.
    QModelIndex from = model()->indexOfFilePath(filePath);
    if (!from.isValid())
        from = m_list->currentIndex();
    // From row 4, a step of -1 lands on row 3. From row 0 it asks for row -1, which is invalid, so
    // an empty string is returned and the current row stays.
    const QModelIndex next = model()->index(from.isValid() ? from.row() + step : 0, 0);
    if (!next.isValid())
        return {};
    m_list->setCurrentIndex(next);
    m_list->scrollTo(next);
    return model()->filePath(next);
}

void MailAttachmentView::openFile(const QString& filePath)
{
    // A path with no row in the model does nothing; otherwise the actions act on that one row, not
    // on the selection.
    if (const QModelIndex row = model()->indexOfFilePath(filePath); row.isValid())
        m_actions->openFile({row});
}

void MailAttachmentView::decryptFile(const QString& filePath)
{
    // Decrypt likewise acts only on this file's row, if it has one.
    if (const QModelIndex row = model()->indexOfFilePath(filePath); row.isValid())
        m_actions->decryptFile({row});
}

} // namespace pevra
