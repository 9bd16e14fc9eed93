/*
 * Draws each attachment as a rounded card. It holds a file-kind icon, a middle-elided name and a
 * details line. On the right sits either a progress badge with a cancel button while a decryption
 * runs, or a "Decrypted" pill. paint gathers the model's roles into a Look, and paintRow draws
 * from the Look alone. cancelButtonRect serves both paintRow and editorEvent, so the drawn button
 * and its click area line up. sizeHint gives every row the same height.
 */
#include "browser/AttachmentRowDelegate.h"

#include "attachments/AttachmentName.h"
#include "browser/AttachmentListModel.h"
#include "desktop/Theme.h"
#include "resources/Resources.h"
#include "widgets/Widgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace pevra {

namespace {

// Takes the name after the last slash, then the text after its last dot: "a.tar.gz" gives "gz".
// dot > 0 means ".profile" or a name with no dot gives an empty extension.
QString extensionOf(const QString& filePath)
{
    const QString name = filePath.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot + 1) : QString();
}

} // namespace

QString AttachmentRowDelegate::fileIconName(const QString& filePath)
{
    // Tested before the extension, so an attachment shows the logo whatever its name ends with.
    if (isAttachmentName(filePath))
        return QStringLiteral("logo");
    const QString extension = extensionOf(filePath).toLower();
    if (extension == u"pdf")
        return QStringLiteral("doc-richtext");
    if (extension == u"jpg" || extension == u"jpeg" || extension == u"png")
        return QStringLiteral("photo");
    return QStringLiteral("doc");
}

QIcon AttachmentRowDelegate::fileIcon(const QString& filePath)
{
    ensureResources();
    // One icon object per kind: rows share them, so a long list costs no icon per row.
    static const QIcon logo(QStringLiteral(":/images/logo.svg"));
    static const QIcon pdf = themeIcon(QStringLiteral("application-pdf"), QStringLiteral("doc-richtext"));
    static const QIcon photo = themeIcon(QStringLiteral("image-x-generic"), QStringLiteral("photo"));
    static const QIcon doc = themeIcon(QStringLiteral("text-x-generic"), QStringLiteral("doc"));
    // Maps through fileIconName, so the kind is decided in one place. Each kind returns one of the
    // four shared icons.
    const QString name = fileIconName(filePath);
    if (name == u"logo")
        return logo;
    if (name == u"doc-richtext")
        return pdf;
    if (name == u"photo")
        return photo;
    return doc;
}

void AttachmentRowDelegate::paintRow(QPainter* painter, const QRect& rect, const Look& look)
{
    const Theme& theme = Theme::current();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel border on pixel centres, so antialiasing keeps it
    // sharp instead of spreading it over two pixels.
    const QRectF frame = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 8, 8);
    if (look.isSelected) {
        painter->fillPath(shape, theme.selectedRowFill);
    } else {
        painter->fillPath(shape, theme.rowFill);
        QPen pen(theme.rowBorder, 1);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter->strokePath(shape, pen);
    }
    if (look.hasFocus)
        painter->strokePath(shape, QPen(theme.focusRing, 2));

    const QRect content = rect.adjusted(inset, 0, -inset, 0);
    const QRect iconRect(content.left(), content.center().y() - iconSize / 2 + 1, iconSize, iconSize);
    look.icon.paint(painter, iconRect, Qt::AlignCenter);

    const int spacing = 8;
    QRect textRect = content.adjusted(iconSize + spacing, 0, 0, 0);

    // On the right: the progress of a running decryption, or the quiet mark of a decrypted attachment.
    QFont small = painter->font();
    small.setPointSizeF(11);
    const QFontMetrics smallMetrics(small);
    QString badge;
    if (look.hasJob)
        badge = look.progress < 0 ? tr("Waiting") : QStringLiteral("%1%").arg(int(look.progress * 100));
    else if (look.isDecrypted)
        badge = tr("Decrypted");
    if (look.hasJob) {
        // A round button with a cross, at the right end: the way to stop this one decryption with the mouse.
        const QRectF button =
            QRectF(cancelButtonRect(rect.adjusted(0, -verticalInset, 0, verticalInset))).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor ring = theme.secondaryText;
        painter->setPen(QPen(ring, 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(button);
        const QPointF centre = button.center();
        // Each arm reaches a fifth of the width from the centre. On the 24-pixel button, 23 after
        // the half-pixel inset, that is 4.6 pixels each way.
        const qreal arm = button.width() / 5;
        painter->setPen(QPen(theme.text, 1.75, Qt::SolidLine, Qt::RoundCap));
        painter->drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
        painter->drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
        textRect.setRight(int(button.left()) - spacing);
    }
    if (!badge.isEmpty()) {
        // The text width plus 16 pixels of padding. While a job runs it is at least 96, so the bar
        // keeps its width as "Waiting" turns into "3%" and then "100%".
        const int badgeWidth = std::max(smallMetrics.horizontalAdvance(badge) + 16, look.hasJob ? 96 : 0);
        const QRect badgeRect(textRect.right() - badgeWidth + 1, textRect.top(), badgeWidth, textRect.height());
        painter->setFont(small);
        painter->setPen(look.hasJob ? theme.progressFill : theme.secondaryText);
        if (look.hasJob) {
            // A thin bar under the percentage.
            const QRectF track(badgeRect.left() + 8, badgeRect.center().y() + 8, badgeRect.width() - 16, 4);
            QPainterPath trackPath;
            trackPath.addRoundedRect(track, 2, 2);
            painter->fillPath(trackPath, theme.progressTrack);
            // The filled part is capped at the full track. A waiting job or one at 0 shows only
            // the track.
            if (look.progress > 0) {
                QPainterPath done;
                done.addRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * std::min(look.progress, 1.0), 4)), 2,
                                    2);
                painter->fillPath(done, theme.progressFill);
            }
            // Trimming 10 pixels off the bottom lifts the percentage above the bar.
            painter->drawText(badgeRect.adjusted(8, 0, -8, -10), Qt::AlignRight | Qt::AlignVCenter, badge);
        } else {
            QPainterPath pill;
            // The radius is half the 20-pixel height, so the pill's ends are fully round.
            const QRectF pillRect(badgeRect.left() + 4, badgeRect.center().y() - 10, badgeRect.width() - 4, 20);
            pill.addRoundedRect(pillRect, 10, 10);
            // Quiet but legible: the mark's colour on a faint tint of itself, on light and dark themes alike.
            QColor tint = theme.decryptedMark;
            tint.setAlphaF(0.16f);
            painter->fillPath(pill, tint);
            painter->setPen(theme.decryptedMark);
            painter->drawText(pillRect, Qt::AlignCenter, badge);
        }
        textRect.setRight(badgeRect.left() - spacing);
    }

    QFont font = painter->font();
    font.setPointSizeF(14);
    const QFontMetrics metrics(font);
    const int lineGap = 2;
    // The name line, plus the gap and details line when there are details, centred as one block. A
    // 20-pixel name and a 15-pixel detail make 37, so the name starts 17 pixels above the middle.
    const int block = metrics.height() + (look.details.isEmpty() ? 0 : lineGap + smallMetrics.height());
    QRect nameRect(textRect.left(), textRect.center().y() - block / 2 + 1, textRect.width(), metrics.height());
    painter->setFont(font);
    painter->setPen(theme.text);
    // The middle goes first, so that the extension and the id stay in sight.
    painter->drawText(nameRect, Qt::AlignLeading | Qt::AlignVCenter,
                      metrics.elidedText(look.name, Qt::ElideMiddle, nameRect.width()));
    if (!look.details.isEmpty()) {
        const QRect detailsRect(nameRect.left(), nameRect.bottom() + 1 + lineGap, nameRect.width(),
                                smallMetrics.height());
        painter->setFont(small);
        painter->setPen(theme.secondaryText);
        painter->drawText(detailsRect, Qt::AlignLeading | Qt::AlignVCenter,
                          smallMetrics.elidedText(look.details, Qt::ElideRight, detailsRect.width()));
    }
    painter->restore();
}

void AttachmentRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The card drops verticalInset at top and bottom, which sizeHint adds back. The rows are
    // therefore `height` tall with a gap of twice verticalInset between cards.
    const QRect frame = option.rect.adjusted(0, verticalInset, 0, -verticalInset);
    Look look;
    look.name = index.data(AttachmentListModel::FileNameRole).toString();
    look.details = index.data(AttachmentListModel::DetailsRole).toString();
    look.icon = index.data(Qt::DecorationRole).value<QIcon>();
    look.isSelected = option.state & QStyle::State_Selected;
    // Needs the widget's keyboardFocus property as well. A view that never sets it never shows the
    // ring.
    look.hasFocus =
        (option.state & QStyle::State_HasFocus) && option.widget && option.widget->property("keyboardFocus").toBool();
    look.isDecrypted = index.data(AttachmentListModel::IsDecryptedRole).toBool();
    const QVariant job = index.data(AttachmentListModel::JobRole);
    look.hasJob = job.isValid();
    // Read only when hasJob is true. Otherwise its 0 from the invalid QVariant goes unused.
    look.progress = job.toDouble();
    paintRow(painter, frame, look);
}

QRect AttachmentRowDelegate::cancelButtonRect(const QRect& itemRect)
{
    const QRect frame = itemRect.adjusted(inset, verticalInset, -inset, -verticalInset);
    const int size = 24;
    // A 24-pixel square whose right edge meets the frame's right edge, centred vertically. The +1
    // matches the icon's placement in paintRow.
    return {frame.right() - size + 1, frame.center().y() - size / 2 + 1, size, size};
}

bool AttachmentRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                        const QModelIndex& index)
{
    const auto type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
         type == QEvent::MouseButtonDblClick) &&
        index.data(AttachmentListModel::JobRole).isValid()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The click area reaches 4 pixels beyond the button on each side, giving a 32-pixel
        // square.
        if (mouse->button() == Qt::LeftButton &&
            cancelButtonRect(option.rect).adjusted(-4, -4, 4, 4).contains(mouse->position().toPoint())) {
            // The whole click is the button's: no selection change, no double click that decrypts.
            if (type == QEvent::MouseButtonRelease)
                emit cancelRequested(index);
            // The press, release and double click are all consumed here, so the view neither
            // changes selection nor emits doubleClicked. Only a release inside the area cancels,
            // so a press dragged off the button cancels nothing.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

QSize AttachmentRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // One fixed height for every row, which the view's uniform item sizes rely on.
    return {0, height + 2 * verticalInset};
}

} // namespace pevra
