/*
 * Draws the left column of the signed-in window: a tier badge, a divider and two SidebarItem rows,
 * Attachment and Sign Out. SidebarItem is a button that paints its own highlight, focus ring, icon
 * and label in theme colours. Clicking Attachment only emits contentChosen; the highlight changes
 * when the owner calls setSelectedContent back. Sign Out opens a window-modal confirmation box and
 * emits signOutRequested only when that box's Sign Out button is clicked. Both widgets restyle on
 * ThemeWatcher::changed.
 */
#include "browser/SidebarView.h"

#include "desktop/Theme.h"
#include "resources/Resources.h"
#include "widgets/Widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace pevra {

namespace {

// Side of the square box each row's icon is drawn in, shared by sizeHint and paintEvent.
constexpr int iconFrame = 28;
constexpr int titleBarButtons = 160; // room for a title bar's close, minimise and menu buttons

QIcon asset(const QString& name)
{
    // Builds a Qt resource path, e.g. "attachment" gives ":/images/attachment.svg".
    return QIcon(QStringLiteral(":/images/%1.svg").arg(name));
}

} // namespace

SidebarItem::SidebarItem(const QIcon& icon, const QString& label, QWidget* parent)
    : QAbstractButton(parent)
{
    setIcon(icon);
    setText(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont f = font();
    f.setPointSizeF(12);
    setFont(f);
}

void SidebarItem::setHighlighted(bool highlighted)
{
    // Only stores the flag and schedules a repaint; the fill itself is drawn in paintEvent.
    m_highlighted = highlighted;
    update();
}

QSize SidebarItem::sizeHint() const
{
    // Mirrors paintEvent's padding: 16 px left and right, 8 px top and bottom, then the icon and
    // an 8 px gap before the label. For a label 60 px wide: 16+28+8+60+16 = 128 wide and 8+28+8 =
    // 44 high.
    return {16 + iconFrame + 8 + fontMetrics().horizontalAdvance(text()) + 16, 8 + iconFrame + 8};
}

void SidebarItem::paintEvent(QPaintEvent*)
{
    const Theme& theme = Theme::current();
    QPainter painter(this);
    if (m_highlighted)
        painter.fillRect(rect(), theme.sidebarHighlight);
    if (hasFocus()) {
        painter.setPen(QPen(theme.focusRing, 2));
        // Inset by one pixel so the 2-pixel pen falls inside the row rather than being clipped at
        // its edge.
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
    const QRect content = rect().adjusted(16, 8, -16, -8);
    const QRect iconRect(content.left(), content.center().y() - iconFrame / 2 + 1, iconFrame, iconFrame);
    if (theme.variant == Theme::Variant::dark) {
        // The pictures are drawn in dark ink; on the dark column they take the label's colour.
        QPixmap picture = icon().pixmap(iconRect.size(), devicePixelRatioF());
        QPainter tint(&picture);
        // SourceIn keeps the picture's alpha and replaces its colour, so the shape stays and takes
        // the label's colour.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(picture.rect(), theme.sidebarText);
        tint.end();
        painter.drawPixmap(iconRect, picture);
    } else {
        icon().paint(&painter, iconRect, Qt::AlignCenter);
    }
    // Our own colour, not the palette's: the fill behind it is ours too.
    painter.setPen(theme.sidebarText);
    // The label starts iconFrame + 8 px right of the content's left edge, past the icon and its
    // gap.
    painter.drawText(content.adjusted(iconFrame + 8, 0, 0, 0), Qt::AlignLeading | Qt::AlignVCenter, text());
}

SidebarView::SidebarView(QWidget* parent)
    : QWidget(parent)
{
    ensureResources();
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* badge = new QHBoxLayout;
    badge->setContentsMargins(16, 20, 0, 0);
    badge->setSpacing(8);
    auto* gold = new QLabel(this);
    gold->setPixmap(asset(QStringLiteral("level_gold")).pixmap(20, 20));
    gold->setFixedSize(20, 20);
    m_tier = new QLabel(QStringLiteral("Enterprise Tier"), this);
    QLabel* tier = m_tier;
    badge->addWidget(gold);
    badge->addWidget(tier);
    badge->addStretch(1);
    column->addLayout(badge);

    m_divider = new QFrame(this);
    QFrame* divider = m_divider;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addSpacing(8);
    column->addWidget(divider);
    column->addSpacing(8);

    m_attachment = new SidebarItem(asset(QStringLiteral("attachment")), tr("Attachment"), this);
    m_signOut = new SidebarItem(asset(QStringLiteral("settings")), tr("Sign Out"), this);
    column->addWidget(m_attachment);
    column->addWidget(m_signOut);
    column->addStretch(1);

    // Only emits; the highlight and the detail change when the owner answers with
    // setSelectedContent.
    connect(m_attachment, &QAbstractButton::clicked, this, [this] { emit contentChosen(ContentType::mailAttachment); });
    connect(m_signOut, &QAbstractButton::clicked, this, &SidebarView::askToSignOut);
    // Applies the first highlight: Attachment on, Sign Out off.
    setSelectedContent(m_selectedContent);
    applyTheme();
    connect(&ThemeWatcher::instance(), &ThemeWatcher::changed, this, &SidebarView::applyTheme);
}

void SidebarView::applyTheme()
{
    const Theme& theme = Theme::current();
    QPalette column = palette();
    column.setColor(QPalette::Window, theme.sidebar);
    setPalette(column);
    styleText(m_tier, 14, QFont::DemiBold, theme.captionText);
    // A plain frame draws its line in its text colour, which this sheet's color sets.
    m_divider->setStyleSheet(QStringLiteral("color: %1;").arg(theme.separator.name()));
    update();
}

void SidebarView::setSelectedContent(ContentType content)
{
    // No early return here, unlike MainView; Sign Out is always cleared, so only a section is ever
    // highlighted.
    m_selectedContent = content;
    m_attachment->setHighlighted(content == ContentType::mailAttachment);
    m_signOut->setHighlighted(false);
}

void SidebarView::askToSignOut()
{
    m_showLogoutConfirmation = true;
    // The QPointer turns null once WA_DeleteOnClose deletes a closed box, so the next request
    // after a close builds a fresh one.
    if (!m_confirmation) {
        m_confirmation = new QMessageBox(QMessageBox::NoIcon, tr("Sign Out"),
                                         QStringLiteral("Are you sure to sign out？"), QMessageBox::NoButton, this);
        QPushButton* confirm = m_confirmation->addButton(tr("Sign Out"), QMessageBox::DestructiveRole);
        QPushButton* cancel = m_confirmation->addButton(QMessageBox::Cancel);
        // Cancel is both default and escape button, so Enter or Escape alone never signs out.
        m_confirmation->setDefaultButton(cancel);
        m_confirmation->setEscapeButton(cancel);
        m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
        // The window manager adds the application's name to the title; a box as narrow as the short question
        // would clip it, so the body is made wide enough for the whole title bar.
        const QString fullTitle = m_confirmation->windowTitle() + QStringLiteral(" — Pevra");
        const int titleWidth = m_confirmation->fontMetrics().horizontalAdvance(fullTitle) + titleBarButtons;
        m_confirmation->setStyleSheet(QStringLiteral("QLabel { min-width: %1px; }").arg(titleWidth));
        // Window-modal and shown with open(), so this returns at once and the answer comes through
        // the signals below.
        m_confirmation->setWindowModality(Qt::WindowModal);
        connect(m_confirmation, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* clicked) {
            // Either button clears the flag; only a click on the Sign Out button emits.
            m_showLogoutConfirmation = false;
            if (clicked == confirm)
                emit signOutRequested();
        });
        // finished also covers the box closing without a button click.
        connect(m_confirmation, &QMessageBox::finished, this, [this] { m_showLogoutConfirmation = false; });
    }
    m_confirmation->open();
}

} // namespace pevra
