#include "signin/SignInScreen.h"

#include "desktop/Theme.h"
#include "widgets/Widgets.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <sodium.h>

namespace pevra {

namespace {

QFont systemFont(qreal points, QFont::Weight weight)
{
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// A control in a box: `margin` on the left and right of the box, `inset` inside it.
QWidget* boxed(QWidget* content, const QColor& fill, int radius, int inset, QWidget* parent)
{
    auto* box = new RoundedBox(fill, radius, parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->addWidget(content);
    return box;
}

void addWithSideMargins(QVBoxLayout* column, QWidget* widget, int margin)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(margin, 0, margin, 0);
    row->addWidget(widget);
    column->addLayout(row);
}

QIcon eyeIcon(bool open)
{
    const QString name = open ? QStringLiteral("view-visible") : QStringLiteral("view-hidden");
    return QIcon::fromTheme(name, QIcon(QStringLiteral(":/images/%1.svg").arg(name)));
}

} // namespace

SignInScreen::SignInScreen(QWidget* parent)
    : QWidget(parent)
{
    const Theme& theme = Theme::current();
    const QColor& ink = theme.ink;
    const QColor& accent = theme.accent;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Logo, 80 × 80, with 80 points above it.
    auto* logo = new QLabel(this);
    logo->setFixedSize(80, 80);
    logo->setPixmap(QIcon(QStringLiteral(":/images/logo.svg")).pixmap(QSize(80, 80)));
    logo->setScaledContents(true);
    logo->setAccessibleName(QStringLiteral("Pevra"));
    m_logo = logo;
    m_topGap = addGap(column, 80, 12);
    column->addWidget(logo, 0, Qt::AlignHCenter);

    // Address line: one line that shrinks to half size, then is cut at its end.
    auto* address = new ShrinkingLabel(this);
    address->setFont(systemFont(14, QFont::Medium));
    address->setTextColor(ink);
    m_address = address;
    m_gaps.append(addGap(column, 20 + 10, 12));
    addWithSideMargins(column, boxed(address, theme.addressBox, 10, 16, this), 20);
    setPevraAddress(QString());

    // Password field, masked, in a 12-point inset box.
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMaxLength(maxPasswordLength); // the default 32767 would cut a long pasted password
    m_password->setPlaceholderText(tr("Password"));
    m_password->setFrame(false);
    m_password->setFont(systemFont(12, QFont::Normal));
    m_password->setAccessibleName(tr("Password"));
    m_password->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(theme.fieldText.name()));
    // The eye sits inside the field's box, after the text, and takes Tab focus like any control.
    m_reveal = new QToolButton(this);
    m_reveal->setCheckable(true);
    m_reveal->setAutoRaise(true);
    m_reveal->setFocusPolicy(Qt::TabFocus);
    m_reveal->setCursor(Qt::PointingHandCursor);
    m_reveal->setIconSize(QSize(16, 16));
    m_reveal->setStyleSheet(
        QStringLiteral("QToolButton { border: 2px solid transparent; border-radius: 4px; background: transparent;"
                       " padding: 0; }"
                       "QToolButton:focus { border-color: %1; }")
            .arg(theme.focusRing.name()));
    connect(m_reveal, &QToolButton::toggled, this, &SignInScreen::setPasswordVisible);
    setPasswordVisible(false);
    connect(m_password, &QLineEdit::textChanged, this, &SignInScreen::passwordChanged);
    // Return and keypad Enter both emit returnPressed.
    connect(m_password, &QLineEdit::returnPressed, this, &SignInScreen::signInRequested);
    m_gaps.append(addGap(column, 20, 10));
    QWidget* fieldBoxWidget = boxed(m_password, theme.fieldBox, 10, 12, this);
    fieldBoxWidget->layout()->addWidget(m_reveal);
    addWithSideMargins(column, fieldBoxWidget, 20);

    // "Sign In", 15 points below the field (the stack's 20 less 5).
    m_signIn = new QPushButton(tr("Sign In"), this);
    m_signIn->setFont(systemFont(16, QFont::Medium));
    m_signIn->setCursor(Qt::PointingHandCursor);
    m_signIn->setAccessibleName(m_signIn->text());
    m_signIn->setAutoDefault(false);
    m_signIn->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %4; border: none; border-radius: 8px;"
                                           " padding: 12px 0; }"
                                           "QPushButton:pressed { background: %2; }"
                                           "QPushButton:focus { outline: none; border: 2px solid %3; }")
                                .arg(accent.name(), theme.accentPressed.name(), ink.name(), theme.onAccent.name()));
    connect(m_signIn, &QPushButton::clicked, this, &SignInScreen::signInRequested);
    m_gaps.append(addGap(column, 15, 8));
    addWithSideMargins(column, m_signIn, 20);

    // The extension link, at the trailing edge.
    m_download = new QPushButton(tr("Pevra Extension Download"), this);
    QFont linkFont = systemFont(12, QFont::Medium);
    linkFont.setUnderline(true);
    m_download->setFont(linkFont);
    m_download->setFlat(true);
    m_download->setCursor(Qt::PointingHandCursor);
    m_download->setAccessibleName(m_download->text());
    m_download->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 0; }")
            .arg(accent.name()));
    connect(m_download, &QPushButton::clicked, this, &SignInScreen::downloadRequested);
    auto* downloadRow = new QHBoxLayout;
    downloadRow->setContentsMargins(0, 0, 20, 20);
    downloadRow->addStretch(1);
    downloadRow->addWidget(m_download);
    m_gaps.append(addGap(column, 20, 8));
    column->addLayout(downloadRow);

    column->addStretch(1);
    setTabOrder(m_password, m_reveal);
    setTabOrder(m_reveal, m_signIn);
    setTabOrder(m_signIn, m_download);
}

SignInScreen::Gap SignInScreen::addGap(QVBoxLayout* column, int full, int least)
{
    auto* item = new QSpacerItem(0, full, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addSpacerItem(item);
    return {item, full, least};
}

void SignInScreen::fitHeight(int available)
{
    // Everything at its full size first, then, while the form is taller than the room it has: the space above
    // the logo, the logo (down to half), the gaps between the controls. The controls themselves never shrink.
    const auto setGap = [](const Gap& gap, int height) {
        gap.item->changeSize(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed);
    };
    setGap(m_topGap, m_topGap.full);
    for (const Gap& gap : std::as_const(m_gaps))
        setGap(gap, gap.full);
    m_logo->setFixedSize(logoSize, logoSize);
    layout()->invalidate();
    int excess = layout()->minimumSize().height() - available;
    const auto shrink = [&excess](int full, int least) {
        const int by = std::clamp(excess, 0, full - least);
        excess -= by;
        return full - by;
    };
    setGap(m_topGap, shrink(m_topGap.full, m_topGap.least));
    const int logo = shrink(logoSize, logoSize / 2);
    m_logo->setFixedSize(logo, logo);
    for (const Gap& gap : std::as_const(m_gaps))
        setGap(gap, shrink(gap.full, gap.least));
    layout()->invalidate();
    updateGeometry();
}

void SignInScreen::setPevraAddress(const QString& address)
{
    const QString shown = address.isEmpty() ? QStringLiteral("Sign in Pevra extension first please!") : address;
    m_address->setText(shown);
    m_address->setAccessibleName(shown);
}

QString SignInScreen::addressText() const
{
    return m_address->text();
}

QString SignInScreen::password() const
{
    return m_password->text();
}

SecretBytes SignInScreen::passwordBytes() const
{
    return SecretBytes::fromUtf8(m_password->text());
}

void SignInScreen::clearPassword()
{
    QString text = m_password->text(); // shares the field's buffer
    // setText, unlike clear(), records no per-character undo steps and drops the history.
    m_password->setText(QString());
    // Now the only holder of the old buffer, so data() does not copy and the wipe reaches the field's bytes.
    if (!text.isEmpty() && text.isDetached())
        sodium_memzero(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
}

void SignInScreen::selectPassword()
{
    m_password->setFocus(Qt::OtherFocusReason);
    m_password->selectAll();
}

void SignInScreen::setPasswordVisible(bool visible)
{
    m_password->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
    const QSignalBlocker block(m_reveal);
    m_reveal->setChecked(visible);
    m_reveal->setIcon(eyeIcon(!visible));
    const QString label = visible ? tr("Hide password") : tr("Show password");
    m_reveal->setAccessibleName(label);
    m_reveal->setToolTip(label);
}

bool SignInScreen::isPasswordVisible() const
{
    return m_password->echoMode() == QLineEdit::Normal;
}

} // namespace pevra
