#pragma once

#include <QIcon>
#include <QString>
#include <QStyledItemDelegate>

class QPainter;

namespace pevra {

/// Draws the rows of the attachment list, with no widget per row: icon, name, details, the quiet mark of a
/// decrypted attachment and the progress of its decryption with a button that cancels it. The actions live in
/// AttachmentActions.
class AttachmentRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int height = 64;
    static constexpr int inset = 12;
    static constexpr int iconSize = 32;
    static constexpr int verticalInset = 6; // between rows, above and below each frame

    /// What a row shows.
    struct Look
    {
        QString name;
        QString details; // size and time, in a quieter style
        QIcon icon;
        bool isSelected = false;
        bool hasFocus = false;    // the keyboard's place in the list
        bool isDecrypted = false; // its plain file stands beside it
        bool hasJob = false;
        double progress = 0; // 0 to 1 while decrypting; below 0 while waiting for its turn
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    /// The theme name of a file's icon, which is also the name of the bundled picture behind it. Takes a name
    /// or a path; the name decides.
    static QString fileIconName(const QString& filePath);
    static QIcon fileIcon(const QString& filePath);

    /// Draws a row into `rect` (the row's frame, without the list's insets).
    static void paintRow(QPainter* painter, const QRect& rect, const Look& look);
    /// Where a running row draws its cancel button, for a row whose item rectangle is `itemRect`.
    static QRect cancelButtonRect(const QRect& itemRect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    /// The cancel button of a running row was clicked.
    void cancelRequested(const QModelIndex& index);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

} // namespace pevra
