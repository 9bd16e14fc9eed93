/*
 * Checks Theme in four ways: its choice between light and dark from the lightness of the palette's
 * Window colour, the WCAG contrast of its colour pairs, that real views paint the chosen variant,
 * and that they repaint when the application palette changes. Palettes are built by
 * paletteWithWindow, which sets only the window and text colours. cleanup puts back the light
 * palette after every test function, so no test inherits a dark palette from the one before.
 */
#include "TestHome.h"
#include "browser/MainView.h"
#include "browser/SidebarView.h"
#include "desktop/Theme.h"
#include "signin/LoginView.h"
#include "wallet/WalletDataStore.h"

#include <QApplication>
#include <QtTest>

using namespace pevra;

namespace {

// Starting from the application palette keeps every other role. Only Window and WindowText are
// set, in all three colour groups.
QPalette paletteWithWindow(const QColor& window, const QColor& text)
{
    QPalette palette = QApplication::palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
    }
    return palette;
}

// The window colours match the "Fusion dark" and "Fusion light" rows below.
const QPalette darkPalette = paletteWithWindow(QColor(0x35, 0x35, 0x35), QColor(0xFF, 0xFF, 0xFF));
const QPalette lightPalette = paletteWithWindow(QColor(0xEF, 0xEF, 0xEF), QColor(0x00, 0x00, 0x00));

} // namespace

class ThemeTest : public QObject
{
    Q_OBJECT

private slots:
    // switchesWhileShown relies on this reset, since it expects the light sidebar first.
    void cleanup() { QApplication::setPalette(lightPalette); }
    void followsTheDesktopsLightness_data();
    void followsTheDesktopsLightness();
    void contrastIsMeasured();
    void textIsReadable_data();
    void textIsReadable();
    void viewsDrawTheVariant_data();
    void viewsDrawTheVariant();
    void switchesWhileShown();
    void bundledActionIconsFollowThePalette();
};

// The boundary lies at half: 0x80 (128) counts as light and 0x7F (127) as dark. The blue row shows
// a saturated colour judged by its lightness.
void ThemeTest::followsTheDesktopsLightness_data()
{
    QTest::addColumn<QColor>("window");
    QTest::addColumn<bool>("dark");
    QTest::newRow("white") << QColor(0xFF, 0xFF, 0xFF) << false;
    QTest::newRow("Fusion light") << QColor(0xEF, 0xEF, 0xEF) << false;
    QTest::newRow("just above half") << QColor(0x80, 0x80, 0x80) << false;
    QTest::newRow("just below half") << QColor(0x7F, 0x7F, 0x7F) << true;
    QTest::newRow("Breeze dark") << QColor(0x20, 0x23, 0x26) << true;
    QTest::newRow("Fusion dark") << QColor(0x35, 0x35, 0x35) << true;
    QTest::newRow("saturated dark blue") << QColor(0x00, 0x00, 0x80) << true;
}

void ThemeTest::followsTheDesktopsLightness()
{
    QFETCH(QColor, window);
    QFETCH(bool, dark);
    const QPalette palette = paletteWithWindow(window, Qt::gray);
    // forPalette is compared by address, so it must return one of the two shared instances.
    // current() follows the application palette once it is set.
    QCOMPARE(Theme::isDark(palette), dark);
    QCOMPARE(&Theme::forPalette(palette), dark ? &Theme::dark() : &Theme::light());
    QApplication::setPalette(palette);
    QCOMPARE(Theme::current().variant, dark ? Theme::Variant::dark : Theme::Variant::light);
}

void ThemeTest::contrastIsMeasured()
{
    // Reference figures of the WCAG 2 formula.
    QCOMPARE(Theme::contrastRatio(QColor(0, 0, 0), QColor(255, 255, 255)), 21.0);
    QCOMPARE(Theme::contrastRatio(QColor(255, 255, 255), QColor(0, 0, 0)), 21.0);
    QCOMPARE(Theme::contrastRatio(QColor(0x77, 0x77, 0x77), QColor(0x77, 0x77, 0x77)), 1.0);
    // The WCAG ratio is (L1 + 0.05) / (L2 + 0.05), lighter colour on top. Black and white give
    // 1.05 / 0.05 = 21 in either order, and a colour against itself gives 1. Grey 0x76 on white
    // comes to about 4.54, checked as 454 hundredths.
    QCOMPARE(qRound(Theme::contrastRatio(QColor(0x76, 0x76, 0x76), QColor(255, 255, 255)) * 100), 454);
}

void ThemeTest::textIsReadable_data()
{
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<double>("minimum");

    // Member pointers let the same list of pairs be read from both theme instances.
    struct Pair
    {
        const char* name;
        QColor Theme::*text;
        QColor Theme::*background;
    };
    // Body text and what sits on the surfaces the app paints itself.
    const Pair body[] = {
        {"row name", &Theme::text, &Theme::rowFill},
        {"selected row name", &Theme::text, &Theme::selectedRowFill},
        {"text on the window", &Theme::text, &Theme::surface},
        {"sidebar item", &Theme::sidebarText, &Theme::sidebar},
        {"highlighted sidebar item", &Theme::sidebarText, &Theme::sidebarHighlight},
        {"address", &Theme::ink, &Theme::addressBox},
        {"password", &Theme::fieldText, &Theme::fieldBox},
        {"decrypted mark", &Theme::decryptedMark, &Theme::rowFill},
        {"decrypted mark, selected", &Theme::decryptedMark, &Theme::selectedRowFill},
    };
    // Quieter text. The dark variant holds it to body-text contrast; the light one keeps the design's own greys,
    // which WCAG accepts for large text (the 14-point semibold badge) and incidental lines, at 3:1.
    const Pair quiet[] = {
        {"secondary text on a row", &Theme::secondaryText, &Theme::rowFill},
        {"secondary text on the window", &Theme::secondaryText, &Theme::surface},
        {"tier badge", &Theme::captionText, &Theme::sidebar},
        {"loading caption", &Theme::captionText, &Theme::card},
    };
    // Adds the light rows, then the dark rows, each row name prefixed with its variant.
    for (const Theme* theme : {&Theme::light(), &Theme::dark()}) {
        const bool dark = theme->variant == Theme::Variant::dark;
        const char* variant = dark ? "dark" : "light";
        for (const Pair& pair : body)
            QTest::addRow("%s: %s", variant, pair.name) << theme->*pair.text << theme->*pair.background << 4.5;
        for (const Pair& pair : quiet)
            QTest::addRow("%s: %s", variant, pair.name)
                << theme->*pair.text << theme->*pair.background << (dark ? 4.5 : 3.0);
    }
    // Outlines and one-colour icons: 3:1 against what they sit on.
    for (const Theme* theme : {&Theme::light(), &Theme::dark()}) {
        const char* variant = theme->variant == Theme::Variant::dark ? "dark" : "light";
        QTest::addRow("%s: control outline on the window", variant) << theme->controlBorder << theme->surface << 3.0;
        QTest::addRow("%s: control outline on its fill", variant) << theme->controlBorder << theme->controlFill << 3.0;
        QTest::addRow("%s: text in a control", variant) << theme->text << theme->controlFill << 4.5;
        QTest::addRow("%s: action icon on the window", variant) << theme->icon << theme->surface << 3.0;
        QTest::addRow("%s: action icon on a control", variant) << theme->icon << theme->controlFill << 3.0;
    }
    // The download link on the dark window (on the light one it is the design's orange as given).
    QTest::newRow("dark: download link") << Theme::dark().accent << Theme::dark().surface << 4.5;
}

void ThemeTest::textIsReadable()
{
    QFETCH(QColor, text);
    QFETCH(QColor, background);
    QFETCH(double, minimum);
    const double ratio = Theme::contrastRatio(text, background);
    // On failure the message reads "<text> on <background>: <ratio>:1", with the colours as
    // #rrggbb and the ratio to two decimals.
    QVERIFY2(ratio >= minimum,
             qPrintable(QStringLiteral("%1 on %2: %3:1").arg(text.name(), background.name()).arg(ratio, 0, 'f', 2)));
}

void ThemeTest::viewsDrawTheVariant_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light desktop") << false;
    QTest::newRow("dark desktop") << true;
}

// The surfaces are ours on either desktop: no white sidebar under a white palette text, no stray white.
void ThemeTest::viewsDrawTheVariant()
{
    QFETCH(bool, dark);
    // Sets the desktop palette; the views must still paint the theme's own colours.
    QApplication::setPalette(dark ? darkPalette : lightPalette);
    const Theme& theme = dark ? Theme::dark() : Theme::light();
    test::TestHome home;
    WalletDataStore store;

    LoginView login(store);
    login.resize(400, 600);
    // A pixel near the bottom-left of the 400×600 login view must be the surface colour.
    QCOMPARE(login.grab().toImage().pixelColor(5, 590), theme.surface);

    MainView main(store);
    main.resize(1200, 800);
    const QImage sidebar = main.sidebar()->grab().toImage();
    // The sample sits 3 pixels in from the sidebar's bottom-right corner, clear of any edge line.
    QCOMPARE(sidebar.pixelColor(sidebar.width() - 3, sidebar.height() - 3), theme.sidebar);
    // The highlighted "Attachment" item: its fill, and its label drawn in the text colour somewhere on it.
    const QImage item = main.sidebar()->attachmentItem()->grab().toImage();
    QCOMPARE(item.pixelColor(item.width() - 3, 3), theme.sidebarHighlight);
    bool labelDrawn = false;
    // Any pixel reaching 4.5:1 against the highlight is taken as label ink; the search stops at
    // the first one found.
    for (int x = 0; x < item.width() && !labelDrawn; ++x)
        for (int y = 0; y < item.height() && !labelDrawn; ++y)
            labelDrawn = Theme::contrastRatio(item.pixelColor(x, y), theme.sidebarHighlight) >= 4.5;
    QVERIFY(labelDrawn);
}

void ThemeTest::switchesWhileShown()
{
    test::TestHome home;
    WalletDataStore store;
    MainView main(store);
    main.resize(1200, 800);
    // Each call grabs the sidebar again, so every comparison sees the repaint that follows
    // setPalette.
    const auto corner = [&] {
        const QImage image = main.sidebar()->grab().toImage();
        return image.pixelColor(image.width() - 3, image.height() - 3);
    };
    QCOMPARE(corner(), Theme::light().sidebar);
    QApplication::setPalette(darkPalette);
    QCOMPARE(corner(), Theme::dark().sidebar);
    QApplication::setPalette(lightPalette);
    QCOMPARE(corner(), Theme::light().sidebar);
}

void ThemeTest::bundledActionIconsFollowThePalette()
{
    // No icon theme has this name: the bundled picture is drawn, in the colour of the palette of the moment.
    const QIcon icon = actionIcon(QStringLiteral("pevra-no-such-icon"), QStringLiteral("trash"));
    for (const QPalette& palette : {lightPalette, darkPalette}) {
        QApplication::setPalette(palette);
        const QImage drawn = icon.pixmap(QSize(32, 32)).toImage();
        int inked = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (const QColor pixel = drawn.pixelColor(x, y); pixel.alpha() == 255) {
                    ++inked;
                    QCOMPARE(pixel.rgb(), Theme::current().icon.rgb());
                }
        // More than 20 inked pixels shows the picture was really drawn and not left empty.
        QVERIFY(inked > 20);
        // The icon colour is measured against the palette's own window colour, not the theme's
        // surface.
        QVERIFY(Theme::contrastRatio(Theme::current().icon, palette.color(QPalette::Window)) >= 3.0);
    }
}

QTEST_MAIN(ThemeTest)
#include "tst_theme.moc"
