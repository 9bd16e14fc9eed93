/*
 * Holds the light and dark colour tables and picks one by the application palette's window colour.
 * Widgets read Theme::current when they paint or restyle, and ThemeWatcher tells them to read it
 * again when the application palette changes. actionIcon uses the icon theme when it has the name,
 * else a bundled SVG tinted in the current theme's icon colour at every paint, so it follows a
 * switch without being rebuilt. contrastRatio compares two colours by relative luminance.
 */
#include "desktop/Theme.h"

#include "resources/Resources.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

#include <cmath>

namespace pevra {

namespace {

// The one table of colours. The light column is the design as specified; the dark one keeps its shapes and
// its orange and turns the surfaces dark, with every body text at 4.5:1 or better.
Theme makeLight()
{
    Theme t;
    t.variant = Theme::Variant::light;
    t.surface = QColor(0xFF, 0xFF, 0xFF);
    t.sidebar = QColor(0xFF, 0xFF, 0xFF);
    t.sidebarText = QColor(0x00, 0x00, 0x00);
    t.sidebarHighlight = QColor(0xEE, 0xF0, 0xF1);
    t.separator = QColor(0xE0, 0xE2, 0xE5);
    t.columnDivider = QColor(0xEE, 0xF0, 0xF1);
    t.rowFill = QColor(0xFF, 0xFF, 0xFF);
    t.rowBorder = QColor(0xEE, 0xF0, 0xF1);
    t.selectedRowFill = QColor(0xFF, 0xEF, 0xE7);
    t.text = QColor(0x00, 0x00, 0x00);
    t.secondaryText = QColor(0x8E, 0x8E, 0x93);
    t.captionText = QColor(0x85, 0x85, 0x99);
    t.decryptedMark = QColor(0x17, 0x69, 0x2B); // 4.5:1 and more on its tint, on a plain or a selected row
    t.progressTrack = QColor(0xEE, 0xF0, 0xF1);
    t.progressFill = QColor(0xF1, 0x86, 0x52);
    t.accent = QColor(0xF1, 0x86, 0x52);
    t.accentPressed = t.accent.darker(115);
    t.onAccent = QColor(0xFF, 0xFF, 0xFF);
    t.focusRing = QColor(0xF1, 0x86, 0x52);
    t.ink = QColor(0x04, 0x06, 0x2E);
    t.addressBox = QColor(0xF8, 0xF9, 0xF9);
    t.fieldBox = QColor(0xEE, 0xF0, 0xF1);
    t.controlFill = QColor(0xFF, 0xFF, 0xFF);
    t.controlBorder = QColor(0x86, 0x86, 0x8B);
    t.icon = QColor(0x3C, 0x3C, 0x43);
    t.fieldText = QColor(0x00, 0x00, 0x00);
    t.card = QColor(0xFF, 0xFF, 0xFF);
    t.arc = QColor(0xFE, 0x7D, 0x3B);
    t.dimming = QColor(0x00, 0x00, 0x00, 51); // 20 %
    t.shadow = QColor(0x00, 0x00, 0x00, 26);  // 10 %
    return t;
}

Theme makeDark()
{
    // Starts from the light table, so fields not set below (accent, accentPressed, onAccent,
    // focusRing, progressFill and arc) keep their light values.
    Theme t = makeLight();
    t.variant = Theme::Variant::dark;
    t.surface = QColor(0x1C, 0x1D, 0x21);
    t.sidebar = QColor(0x1C, 0x1D, 0x21);
    t.sidebarText = QColor(0xEC, 0xED, 0xEF);
    t.sidebarHighlight = QColor(0x30, 0x32, 0x38);
    t.separator = QColor(0x3A, 0x3C, 0x42);
    t.columnDivider = QColor(0x30, 0x32, 0x38);
    t.rowFill = QColor(0x25, 0x26, 0x2B);
    t.rowBorder = QColor(0x3A, 0x3C, 0x42);
    t.selectedRowFill = QColor(0x4D, 0x32, 0x26);
    t.text = QColor(0xEC, 0xED, 0xEF);
    t.secondaryText = QColor(0xA4, 0xA4, 0xB0);
    t.captionText = QColor(0xA7, 0xA7, 0xBA);
    t.decryptedMark = QColor(0x7B, 0xD8, 0x8F);
    t.progressTrack = QColor(0x3A, 0x3C, 0x42);
    t.ink = QColor(0xE8, 0xE9, 0xF7);
    t.addressBox = QColor(0x26, 0x27, 0x2C);
    t.fieldBox = QColor(0x30, 0x32, 0x38);
    t.controlFill = QColor(0x25, 0x26, 0x2B);
    t.controlBorder = QColor(0x7A, 0x7D, 0x86);
    t.icon = QColor(0xC8, 0xC9, 0xCE);
    t.fieldText = QColor(0xEC, 0xED, 0xEF);
    t.card = QColor(0x2A, 0x2B, 0x30);
    t.dimming = QColor(0x00, 0x00, 0x00, 115); // 45 %: 20 % hardly shows on a dark window
    t.shadow = QColor(0x00, 0x00, 0x00, 102);
    return t;
}

double relativeLuminance(const QColor& colour)
{
    // Converts an sRGB channel to linear light: values up to 0.04045 are divided by 12.92, the
    // rest go through the 2.4 power curve.
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = colour.toRgb();
    // Weighted sum of the linear channels; white gives 1.0 and black 0.0.
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

} // namespace

const Theme& Theme::light()
{
    // Built once on first use and shared by every caller after.
    static const Theme theme = makeLight();
    return theme;
}

const Theme& Theme::dark()
{
    static const Theme theme = makeDark();
    return theme;
}

bool Theme::isDark(const QPalette& palette)
{
    // Compares the HSL lightness of the active window colour with one half; the dark surface
    // 0x1C1D21 has lightness (0x21 + 0x1C) / 2 / 255 ≈ 0.12 and counts as dark.
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

const Theme& Theme::forPalette(const QPalette& palette)
{
    return isDark(palette) ? dark() : light();
}

const Theme& Theme::current()
{
    return forPalette(QGuiApplication::palette());
}

double Theme::contrastRatio(const QColor& a, const QColor& b)
{
    double lighter = relativeLuminance(a);
    double darker = relativeLuminance(b);
    // Argument order does not matter; the larger luminance always becomes the numerator.
    if (lighter < darker)
        std::swap(lighter, darker);
    // The 0.05 offsets keep the ratio finite: white on black gives (1.0 + 0.05) / (0 + 0.05) = 21,
    // and equal colours give 1.
    return (lighter + 0.05) / (darker + 0.05);
}

ThemeWatcher::ThemeWatcher()
{
    // Needs the application object to exist already, so instance() must first be called after it
    // is created.
    qApp->installEventFilter(this);
}

ThemeWatcher& ThemeWatcher::instance()
{
    // Lives as long as the application object, which it watches.
    static ThemeWatcher* const watcher = [] {
        auto* w = new ThemeWatcher;
        // Parenting to qApp deletes the watcher with the application; the static pointer is never
        // reset.
        w->setParent(qApp);
        return w;
    }();
    return *watcher;
}

bool ThemeWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        emit changed();
    // Returns false so the event still reaches the application and any other filter.
    return false;
}

namespace {

class TintedIconEngine final : public QIconEngine
{
public:
    explicit TintedIconEngine(QString path)
        : m_path(std::move(path))
    {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // Renders in device pixels, e.g. a 16 px rect at ratio 2 gets a 32 px image, then tags it
        // so it draws back at 16 logical px.
        QPixmap image = pixmap(rect.size() * ratio, mode, state);
        image.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, image);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QSvgRenderer(m_path).render(&painter);
        // SourceIn keeps only the SVG's alpha and paints the fill colour through it, so the icon
        // takes one flat colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // Read on every call, so the first repaint after a palette change uses the new theme.
        QColor colour = Theme::current().icon;
        if (mode == QIcon::Disabled)
            colour.setAlphaF(0.4f);
        painter.fillRect(image.rect(), colour);
        painter.end();
        return QPixmap::fromImage(image);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap image = pixmap(size * scale, mode, state);
        image.setDevicePixelRatio(scale);
        return image;
    }

    QIconEngine* clone() const override { return new TintedIconEngine(m_path); }

private:
    QString m_path;
};

} // namespace

QIcon actionIcon(const QString& themeName, const QString& bundled)
{
    // A theme icon wins whenever the icon theme has this name; the bundled file is used only
    // otherwise.
    if (QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    ensureResources();
    return QIcon(new TintedIconEngine(QStringLiteral(":/images/%1.svg").arg(bundled)));
}

} // namespace pevra
