#pragma once

#include <QCoreApplication>
#include <QIcon>
#include <QString>
#include <QStyledItemDelegate>

class QPainter;

namespace pevra {

/// How one file of the attachment list looks: icon, name, details, marks and the progress of its decryption.
/// The list draws every row through paint(), with no widget per row; the actions live in AttachmentActions.
class FileRow final
{
    Q_DECLARE_TR_FUNCTIONS(FileRow)

public:
    static constexpr int height = 64;
    static constexpr int inset = 12;
    static constexpr int iconSize = 32;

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

    /// Whether the name's extension, lower-cased, ends with "_pevra". Takes a name or a path.
    static bool isEncrypted(const QString& fileURL);
    /// The theme name of the row's icon, which is also the name of the bundled picture behind it.
    static QString fileIconName(const QString& fileURL);
    static QIcon fileIcon(const QString& fileURL);
    /// The desktop theme's icon of that name where it has one, else our own picture `bundled`.
    static QIcon themeIcon(const QString& theme, const QString& bundled);

    /// Draws a row into `rect` (the row's frame, without the list's insets).
    static void paint(QPainter* painter, const QRect& rect, const Look& look);
};

/// Draws the model's rows as FileRow draws them, with the list's 6-point insets above and below.
class FileRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int verticalInset = 6;
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace pevra
