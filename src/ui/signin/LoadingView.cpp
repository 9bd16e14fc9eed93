/*
 * A dimming overlay that covers its parent and shows a spinning arc, a caption and a Cancel
 * button; Escape or the button emit cancelRequested. It takes mouse presses and keys so they do
 * not reach the widgets beneath. The arc turns through its angle property, which a looping
 * animation drives from 0 to 360 and which starts each time the overlay is shown. An event filter
 * on the parent keeps the overlay the same size as the parent, so the constructor needs a non-null
 * parent.
 */
#include "signin/LoadingView.h"

#include "desktop/Theme.h"
#include "widgets/Widgets.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace pevra {

SpinnerArc::SpinnerArc(QWidget* parent)
    : QWidget(parent)
{
    // 44 pixels hold the 40-pixel circle plus half of the 4-pixel pen on each side: 20 + 2 = 22
    // from the centre.
    setFixedSize(44, 44);
}

void SpinnerArc::setAngle(qreal angle)
{
    m_angle = angle;
    update();
}

void SpinnerArc::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    // The rotation turns about the widget's centre because translate ran first.
    painter.rotate(m_angle);
    QPen pen(Theme::current().arc, 4);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The stroke stays inside the frame; the trimmed circle starts at 3 o'clock and runs clockwise.
    const QRectF circle(-20, -20, 40, 40);
    // Qt measures angles in sixteenths of a degree, and a negative span runs clockwise; 0.7 × 360
    // × 16 = 4032, so the arc covers 252° and leaves a 108° gap.
    painter.drawArc(circle, 0, -int(0.7 * 360 * 16));
}

LoadingView::LoadingView(const QString& loadingText, QWidget* parent)
    : QWidget(parent)
    , m_loadingText(loadingText)
{
    // Mouse events this widget does not accept still stop here instead of passing to the parent.
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(loadingText);

    const Theme& theme = Theme::current();
    auto* card = new RoundedBox(theme.card, 10, this);
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setColor(theme.shadow);
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 2);
    card->setGraphicsEffect(shadow);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    m_arc = new SpinnerArc(card);
    column->addWidget(m_arc, 0, Qt::AlignHCenter);
    auto* caption = new QLabel(loadingText, card);
    styleText(caption, 14, QFont::Medium, theme.captionText);
    column->addWidget(caption, 0, Qt::AlignHCenter);
    m_cancel = new QPushButton(tr("Cancel"), card);
    m_cancel->setFlat(true);
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setFocusPolicy(Qt::NoFocus); // the keyboard stays on the indicator, where Escape cancels
    m_cancel->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }")
                                .arg(theme.captionText.name()));
    connect(m_cancel, &QPushButton::clicked, this, &LoadingView::cancelRequested);
    column->addWidget(m_cancel, 0, Qt::AlignHCenter);

    auto* centre = new QVBoxLayout(this);
    centre->addStretch(1);
    centre->addWidget(card, 0, Qt::AlignCenter);
    centre->addStretch(1);

    m_rotation = new QPropertyAnimation(m_arc, "angle", this);
    m_rotation->setStartValue(0.0);
    m_rotation->setEndValue(360.0);
    m_rotation->setDuration(1000);
    m_rotation->setEasingCurve(QEasingCurve::Linear);
    // A loop count of -1 repeats forever; 1000 ms makes one full turn a second.
    m_rotation->setLoopCount(-1);

    // Cover the whole parent, whatever its size.
    parent->installEventFilter(this);
    // The parent is dereferenced here, so a null parent is not allowed.
    setGeometry(parent->rect());
    // raise puts the overlay above the siblings created before it.
    raise();
}

bool LoadingView::isAnimating() const
{
    return m_rotation->state() == QAbstractAnimation::Running;
}

bool LoadingView::eventFilter(QObject* watched, QEvent* event)
{
    // Only the parent's resizes move the overlay; the base result is returned, so the parent still
    // handles its own resize.
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void LoadingView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::current().dimming);
}

void LoadingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_rotation->start();
    setFocus(Qt::OtherFocusReason); // keystrokes must not reach the screen beneath either
}

void LoadingView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void LoadingView::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    // Every key is accepted, so none reaches the parent; only Escape also cancels.
    if (event->key() == Qt::Key_Escape)
        emit cancelRequested();
}

} // namespace pevra
