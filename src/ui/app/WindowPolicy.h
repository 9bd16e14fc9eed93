#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

namespace pevra {

/// The sign-in window's size wherever the screen allows it.
inline constexpr QSize loginWindowSize(400, 600);
/// The main window's size wherever the screen allows it.
inline constexpr QSize mainWindowSize(1200, 800);
/// The smallest main window at which the sidebar and the list still work (the list scrolls).
inline constexpr QSize mainWindowMinimumSize(640, 400);

/// A preview window's size wherever the screen allows it, and the least it works at.
inline constexpr QSize previewWindowSize(900, 700);
inline constexpr QSize previewWindowMinimumSize(360, 280);

/// Where and how large a window goes on a screen.
struct WindowFit
{
    QSize size;        ///< content size
    QSize minimumSize; ///< content size the user may shrink it to
    QPoint position;   ///< top-left corner of the frame
};

/// Fits a window that would like `wanted` (content, logical pixels) and can work down to `minimum` onto a
/// screen whose available area is `availableDevicePixels` at `scale` device pixels per logical pixel, with a
/// window frame of `frame`. The wanted size is kept when it fits; otherwise the window takes the largest size
/// that fits with its frame. The frame lies wholly inside the available area, centred, title bar on screen.
WindowFit fitWindowToScreen(QSize wanted, QSize minimum, const QRect& availableDevicePixels, qreal scale,
                            const QMargins& frame);

/// The application's top-level windows, oldest first.
QList<QWidget*> applicationWindows();

/// Pins `window` as the 400 × 600 sign-in window (smaller only where its screen is): fixed size, centred, no
/// maximise button, and FixedSizeWindowDelegate::shared() as its delegate. Main thread only.
void adjustLoginWindow(QWidget* window);
/// The same for the first application window; without one it only logs.
void adjustLoginWindow();

/// Turns `window` into the main window of `wanted` size (as large as fits where the screen is smaller, and
/// resizable down to mainWindowMinimumSize), centred, and removes its delegate.
void setupMainWindow(QWidget* window, QSize wanted = mainWindowSize);
/// The same for the first application window, at 1200 × 800.
void setupMainWindow();

/// Sizes and centres a new preview window on its screen as the other windows are; a preview already shown
/// keeps the size and place it has.
void placePreviewWindow(QWidget* window);

/// The window delegate installed on `window`, or null.
QObject* windowDelegate(const QWidget* window);

/// Installs `delegate` (an event filter) on `window` in place of the current one; null removes it.
void setWindowDelegate(QWidget* window, QObject* delegate);

/// Refuses every maximise, zoom or full-screen request; the fixed size itself is the window's minimum and maximum.
class FixedSizeWindowDelegate final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FixedSizeWindowDelegate)

public:
    /// The one instance, created on first use (thread-safely) and never destroyed.
    static FixedSizeWindowDelegate& shared();
    /// How many instances were ever created; one at most.
    static int instancesCreated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FixedSizeWindowDelegate();
};

} // namespace pevra
