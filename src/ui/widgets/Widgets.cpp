/*
 * Drawing helpers for the sign-in widgets: an icon lookup that falls back to a bundled SVG, a
 * font-and-colour setter, a box painted as a filled rounded rectangle, and a one-line label that
 * shrinks its font to fit its width. If the font cannot shrink enough, the label cuts the text at
 * its end while painting.
 */
#include "widgets/Widgets.h"

#include "resources/Resources.h"

#include <QPainter>
#include <QPainterPath>

namespace pevra {

QIcon themeIcon(const QString& theme, const QString& bundled)
{
    // Registers the bundled resources first so the fallback ":/images" path can load.
    ensureResources();
    return QIcon::fromTheme(theme, QIcon(QStringLiteral(":/images/%1.svg").arg(bundled)));
}

void styleText(QWidget* widget, qreal points, QFont::Weight weight, const QColor& colour)
{
    QFont font = widget->font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    widget->setFont(font);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

RoundedBox::RoundedBox(QColor fill, int radius, QWidget* parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_radius(radius)
{}

void RoundedBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawRoundedRect(rect(), m_radius, m_radius);
}

ShrinkingLabel::ShrinkingLabel(QWidget* parent)
    : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ShrinkingLabel::setTextColor(const QColor& color)
{
    m_color = color;
    update();
}

qreal ShrinkingLabel::fittedPointSize() const
{
    const qreal full = font().pointSizeF();
    QFont f = font();
    // Tries half-point steps from the full size down to half. For example, 14 points tries 14,
    // 13.5, … down to 7.
    for (qreal size = full; size >= full / 2; size -= 0.5) {
        f.setPointSizeF(size);
        if (QFontMetricsF(f).horizontalAdvance(text()) <= contentsRect().width())
            return size;
    }
    // Even half size is too wide, so the paint cuts the text with an ellipsis instead.
    return full / 2;
}

QSize ShrinkingLabel::minimumSizeHint() const
{
    // Width zero lets the layout squeeze the label rather than widen the row for long text.
    return {0, QLabel::minimumSizeHint().height()};
}

void ShrinkingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QFont f = font();
    f.setPointSizeF(fittedPointSize());
    painter.setFont(f);
    // An invalid colour means setTextColor was never called, so the palette's text colour is used.
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    const QRect area = contentsRect();
    const QString shown = QFontMetrics(f).elidedText(text(), Qt::ElideRight, area.width());
    painter.drawText(area, Qt::AlignLeading | Qt::AlignVCenter, shown);
}

} // namespace pevra
