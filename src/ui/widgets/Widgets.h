#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QWidget>

namespace pevra {

/// The desktop theme's icon `theme` where it has one, else our own picture `:/images/<bundled>.svg`.
QIcon themeIcon(const QString& theme, const QString& bundled);

/// Sets a widget's system font size and weight and its text colour.
void styleText(QWidget* widget, qreal points, QFont::Weight weight, const QColor& colour);

/// A rounded rectangle filled with one colour, behind its children.
class RoundedBox final : public QWidget
{
    Q_OBJECT

public:
    RoundedBox(QColor fill, int radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    int m_radius;
};

/// One line of text that shrinks down to half its font size to fit its width, then is cut at its end.
class ShrinkingLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit ShrinkingLabel(QWidget* parent = nullptr);

    void setTextColor(const QColor& color);
    /// The point size the text is drawn at for the current width.
    qreal fittedPointSize() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

} // namespace pevra
