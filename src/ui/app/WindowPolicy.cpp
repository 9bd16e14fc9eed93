#include "app/WindowPolicy.h"

#include "platform/SystemLog.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace pevra {

namespace {

constexpr char delegateProperty[] = "pevraWindowDelegate";
std::atomic<int> g_instances{0};

// The frame the window system draws around the window. Before the window manager has framed a new window
// its margins read as zero; a usual title bar is assumed then, so that the fitted frame's top stays on screen.
QMargins frameMarginsOf(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    const QMargins known = handle ? handle->frameMargins() : QMargins();
    if (!known.isNull())
        return known;
    const QString platform = QGuiApplication::platformName();
    if (platform == u"xcb" || platform.startsWith(u"wayland"))
        return {1, 32, 1, 1};
    return {};
}

WindowFit fitOnItsScreen(const QWidget* window, QSize wanted, QSize minimum)
{
    const QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {wanted, minimum, window->pos()};
    // Qt's logical pixels: the available area already divided by the scale, hence a scale of 1 here.
    return fitWindowToScreen(wanted, minimum, screen->availableGeometry(), 1.0, frameMarginsOf(window));
}

bool isZoomed(Qt::WindowStates state)
{
    return state & (Qt::WindowMaximized | Qt::WindowFullScreen);
}

} // namespace

WindowFit fitWindowToScreen(QSize wanted, QSize minimum, const QRect& availableDevicePixels, qreal scale,
                            const QMargins& frame)
{
    const qreal s = scale > 0 ? scale : 1.0;
    // Whole logical pixels inside the device-pixel area, rounded inwards.
    const QPoint topLeft(int(std::ceil(availableDevicePixels.x() / s)), int(std::ceil(availableDevicePixels.y() / s)));
    const QPoint bottomRight(int(std::floor((availableDevicePixels.x() + availableDevicePixels.width()) / s)),
                             int(std::floor((availableDevicePixels.y() + availableDevicePixels.height()) / s)));
    const QRect available(topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y()));
    const QSize room = available.size().shrunkBy(frame).expandedTo(QSize(1, 1));

    WindowFit fit;
    fit.size = wanted.boundedTo(room);
    fit.minimumSize = minimum.boundedTo(fit.size);
    QRect frameRect(QPoint(), fit.size.grownBy(frame));
    frameRect.moveCenter(available.center());
    // Never above or left of the available area: the title bar and the close button stay reachable.
    frameRect.moveLeft(
        std::max(available.left(), std::min(frameRect.left(), available.right() + 1 - frameRect.width())));
    frameRect.moveTop(
        std::max(available.top(), std::min(frameRect.top(), available.bottom() + 1 - frameRect.height())));
    fit.position = frameRect.topLeft();
    return fit;
}

QList<QWidget*> applicationWindows()
{
    // topLevelWindows() keeps creation order; topLevelWidgets() does not.
    const QWidgetList widgets = QApplication::topLevelWidgets();
    QList<QWidget*> windows;
    for (QWindow* handle : QGuiApplication::topLevelWindows()) {
        for (QWidget* widget : widgets) {
            if (widget->windowHandle() == handle && widget->windowType() == Qt::Window) {
                windows << widget;
                break;
            }
        }
    }
    // Windows not yet shown have no handle; they come last, as they were created last.
    for (QWidget* widget : widgets)
        if (!widget->windowHandle() && widget->windowType() == Qt::Window)
            windows << widget;
    return windows;
}

QObject* windowDelegate(const QWidget* window)
{
    return window->property(delegateProperty).value<QObject*>();
}

void setWindowDelegate(QWidget* window, QObject* delegate)
{
    if (QObject* current = windowDelegate(window))
        window->removeEventFilter(current);
    if (delegate)
        window->installEventFilter(delegate);
    window->setProperty(delegateProperty, QVariant::fromValue(delegate));
}

void adjustLoginWindow()
{
    const QList<QWidget*> windows = applicationWindows();
    if (windows.isEmpty()) {
        systemLog(QStringLiteral("------>>> adjust login window......"));
        return;
    }
    adjustLoginWindow(windows.first());
}

void adjustLoginWindow(QWidget* window)
{
    systemLog(QStringLiteral("------>>> adjust login window......"));
    const WindowFit fit = fitOnItsScreen(window, loginWindowSize, loginWindowSize);
    // Limits first, so that the new size is not clamped by the main window's minimum.
    window->setMinimumSize(fit.size);
    window->setMaximumSize(fit.size);
    window->resize(fit.size);
    setWindowDelegate(window, &FixedSizeWindowDelegate::shared());
    window->move(fit.position);
    if (window->windowFlags() & Qt::WindowMaximizeButtonHint) {
        const bool visible = window->isVisible();
        window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
        if (visible)
            window->show(); // changing flags hides a window
    }
}

void setupMainWindow()
{
    const QList<QWidget*> windows = applicationWindows();
    if (!windows.isEmpty())
        setupMainWindow(windows.first());
}

void setupMainWindow(QWidget* window, QSize wanted)
{
    const WindowFit fit = fitOnItsScreen(window, wanted, mainWindowMinimumSize);
    // The sign-in maximum would clamp the main window; lift it so that the window can also grow.
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window->setMinimumSize(fit.minimumSize);
    window->resize(fit.size);
    window->move(fit.position);
    // Title visibility and a transparent title bar belong to the window manager here; the title stays,
    // so that the window remains identifiable.
    setWindowDelegate(window, nullptr);
}

void placePreviewWindow(QWidget* window)
{
    const WindowFit fit = fitOnItsScreen(window, previewWindowSize, previewWindowMinimumSize);
    window->setMinimumSize(fit.minimumSize);
    window->resize(fit.size);
    window->move(fit.position);
}

FixedSizeWindowDelegate::FixedSizeWindowDelegate()
{
    ++g_instances;
}

FixedSizeWindowDelegate& FixedSizeWindowDelegate::shared()
{
    // A function-local static is initialised exactly once even when first use races on two threads.
    static FixedSizeWindowDelegate* const instance = new FixedSizeWindowDelegate;
    return *instance;
}

int FixedSizeWindowDelegate::instancesCreated()
{
    return g_instances.load();
}

bool FixedSizeWindowDelegate::eventFilter(QObject* watched, QEvent* event)
{
    auto* window = qobject_cast<QWidget*>(watched);
    if (!window || !window->isWindow())
        return false;
    if (event->type() == QEvent::WindowStateChange && isZoomed(window->windowState())) {
        // Undo the zoom once the window system has finished applying it.
        const QSize keep = window->minimumSize() == window->maximumSize() ? window->minimumSize() : window->size();
        QTimer::singleShot(0, window, [window, keep] {
            window->setWindowState(window->windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
            window->resize(keep);
        });
    }
    return false;
}

} // namespace pevra
