#pragma once

#include <QListView>

namespace pevra {

/// The attachment list's keyboard manners: Enter does what a double click does, the menu key and Shift+F10
/// open one menu at the current row, and the focus ring shows only for keyboard users (the "keyboardFocus"
/// property, which the row delegate reads).
class AttachmentListView final : public QListView
{
    Q_OBJECT

public:
    explicit AttachmentListView(QWidget* parent = nullptr);

    /// Asks for the decryption of `index` to stop, as its cancel button does; nothing when none runs.
    void requestCancel(const QModelIndex& index);

signals:
    /// Enter on the current row, or a double click on a row.
    void rowActivated(const QModelIndex& index);
    /// A menu is wanted at `viewportPos`; for the keyboard, at the current row, which is then selected.
    void menuRequested(const QPoint& viewportPos);
    /// The cancel button drawn on a running row was clicked, or its row's Cancel action done.
    void cancelRequested(const QModelIndex& index);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void setKeyboardFocus(bool on);
    void openMenuAtCurrent();
};

} // namespace pevra
