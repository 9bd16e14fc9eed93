/*
 * Sets up the attachment list and routes its input. Enter and double clicks both emit
 * rowActivated. The menu key and Shift+F10 open the menu at the current row, while a right click
 * asks for it at the pointer. The "keyboardFocus" property is turned on by key presses and
 * keyboard focus and off by mouse presses, and the row delegate reads it to draw the focus ring.
 * The delegate's cancel click passes through requestCancel, which forwards it only while the row
 * has a job.
 */
#include "browser/AttachmentListView.h"

#include "browser/AttachmentListAccessible.h"
#include "browser/AttachmentListModel.h"
#include "browser/AttachmentRowDelegate.h"

#include <QContextMenuEvent>
#include <QKeyEvent>

namespace pevra {

AttachmentListView::AttachmentListView(QWidget* parent)
    : QListView(parent)
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&AttachmentListAccessible::create);
        return true;
    }();
    Q_UNUSED(accessibleInstalled)
    auto* delegate = new AttachmentRowDelegate(this);
    connect(delegate, &AttachmentRowDelegate::cancelRequested, this, &AttachmentListView::requestCancel);
    setItemDelegate(delegate);
    setUniformItemSizes(true); // a folder of 1,000,000 entries scrolls without measuring each row
    // Laying out a million rows at once would hold the window up; in batches the event loop turns between them.
    setLayoutMode(QListView::Batched);
    // Each batch lays out 20,000 rows before the event loop runs again, so a million rows take 50
    // turns of the loop.
    setBatchSize(20000);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setAccessibleName(tr("Attachments"));
    connect(this, &QAbstractItemView::doubleClicked, this, &AttachmentListView::rowActivated);
}

void AttachmentListView::requestCancel(const QModelIndex& index)
{
    // JobRole is an invalid QVariant when the row has no decryption, so an invalid index or an
    // idle row emits nothing.
    if (index.isValid() && index.data(AttachmentListModel::JobRole).isValid())
        emit cancelRequested(index);
}

void AttachmentListView::setKeyboardFocus(bool on)
{
    // Compared first, so the viewport repaints only when the state flips, not on every key or
    // click.
    if (property("keyboardFocus").toBool() != on) {
        setProperty("keyboardFocus", on);
        viewport()->update();
    }
}

void AttachmentListView::focusInEvent(QFocusEvent* event)
{
    // Focus from Tab or a shortcut turns the ring on. Focus from a mouse click, or back from a
    // popup such as the menu, leaves the state unchanged.
    if (event->reason() != Qt::MouseFocusReason && event->reason() != Qt::PopupFocusReason)
        setKeyboardFocus(true);
    QListView::focusInEvent(event);
}

void AttachmentListView::mousePressEvent(QMouseEvent* event)
{
    setKeyboardFocus(false);
    QListView::mousePressEvent(event);
}

void AttachmentListView::keyPressEvent(QKeyEvent* event)
{
    setKeyboardFocus(true);
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        emit rowActivated(currentIndex());
        return;
    }
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        openMenuAtCurrent();
        return;
    }
    QListView::keyPressEvent(event);
}

void AttachmentListView::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    if (event->reason() == QContextMenuEvent::Keyboard)
        openMenuAtCurrent();
    else
        emit menuRequested(event->pos());
}

void AttachmentListView::openMenuAtCurrent()
{
    const QModelIndex current = currentIndex();
    // Only the current row is selected when it lies outside the selection, so the menu acts on the
    // row it opens at. A larger selection that holds it stays. Without a current row, the menu
    // opens near the top-left corner.
    if (current.isValid() && !selectionModel()->isSelected(current))
        selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
    emit menuRequested(current.isValid() ? visualRect(current).center() : QPoint(8, 8));
}

} // namespace pevra
