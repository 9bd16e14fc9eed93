#pragma once

#include <QColor>
#include <QIcon>
#include <QObject>

class QPalette;

namespace pevra {

/// The colours the application draws itself, by role. Everything the views fill or stroke comes from here,
/// so that a dark desktop gets a dark variant of the same design; nothing else names white or black.
struct Theme
{
    enum class Variant { light, dark };

    Variant variant = Variant::light;

    // Surfaces
    QColor surface;          ///< window background: main view, list, sign-in screen
    QColor sidebar;          ///< the sidebar column's background
    QColor sidebarText;      ///< sidebar item labels
    QColor sidebarHighlight; ///< fill behind the selected sidebar item
    QColor separator;        ///< the divider under the tier badge
    QColor columnDivider;    ///< the line between the sidebar and the list

    // Rows of the attachment list
    QColor rowFill;         ///< an unselected row
    QColor rowBorder;       ///< the outline of an unselected row
    QColor selectedRowFill; ///< a selected row
    QColor text;            ///< body text: row names, dialog-like text on surfaces
    QColor secondaryText;   ///< quieter text: the empty-list line, sizes and dates
    QColor captionText;     ///< the tier badge and the loading caption
    QColor decryptedMark;   ///< the "Decrypted" mark beside a plain copy
    QColor progressTrack;   ///< the unfilled part of a progress bar
    QColor progressFill;    ///< the filled part of a progress bar

    // Accent and keyboard focus
    QColor accent;        ///< the orange of the design: the "Sign In" button, the download link
    QColor accentPressed; ///< the accent while pressed
    QColor onAccent;      ///< text on the accent
    QColor focusRing;     ///< the ring around the control that has the keyboard

    // Controls the app styles itself: the search field and the order chooser, and the bundled menu icons
    QColor controlFill;   ///< their fill
    QColor controlBorder; ///< their outline, 3:1 against the window and their fill
    QColor icon;          ///< a bundled action icon, drawn in one colour

    // Sign-in screen
    QColor ink;        ///< the wallet address
    QColor addressBox; ///< fill behind the address
    QColor fieldBox;   ///< fill behind the password field
    QColor fieldText;  ///< the password field's text

    // Loading indicator
    QColor card;    ///< the card behind the spinning arc
    QColor arc;     ///< the spinning arc
    QColor dimming; ///< the layer over the window while signing in
    QColor shadow;  ///< the card's shadow

    /// The light variant: the design as drawn on a light desktop.
    static const Theme& light();
    /// The dark variant of the same design; the accent stays.
    static const Theme& dark();
    /// Whether `palette` is a dark one: its window colour's lightness is below half.
    static bool isDark(const QPalette& palette);
    /// The variant for `palette`.
    static const Theme& forPalette(const QPalette& palette);
    /// The variant for the application's current palette.
    static const Theme& current();

    /// WCAG 2 contrast ratio of two opaque colours, from 1 to 21.
    static double contrastRatio(const QColor& a, const QColor& b);
};

/// Tells when the application's palette changes, so that views can restyle themselves.
class ThemeWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThemeWatcher)

public:
    /// The one watcher of the application; created on first use, on the GUI thread.
    static ThemeWatcher& instance();

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ThemeWatcher();
};

/// A menu action's icon: the icon theme's `themeName` where the desktop has one, else the bundled picture
/// `bundled` (":/images/<bundled>.svg") drawn in one colour, Theme::icon of the palette at the time it is drawn,
/// so that it stays visible on a dark menu.
QIcon actionIcon(const QString& themeName, const QString& bundled);

} // namespace pevra
