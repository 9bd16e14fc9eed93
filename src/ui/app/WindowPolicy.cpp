#include "app/WindowPolicy.h"

#include "platform/SystemLog.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <atomic>

namespace pevra {

namespace {

constexpr QSize loginSize(400, 600);
constexpr QSize mainSize(1200, 800);
constexpr char delegateProperty[] = "pevraWindowDelegate";
std::atomic<int> g_instances{0};

void centreOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

bool isZoomed(Qt::WindowStates state)
{
    return state & (Qt::WindowMaximized | Qt::WindowFullScreen);
}

} // namespace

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
    systemLog(QStringLiteral("------>>> adjust login window......"));
    const QList<QWidget*> windows = applicationWindows();
    if (windows.isEmpty())
        return;
    QWidget* window = windows.first();
    // Limits first, so that the new size is not clamped by the main window's minimum.
    window->setMinimumSize(loginSize);
    window->setMaximumSize(loginSize);
    window->resize(loginSize);
    setWindowDelegate(window, &FixedSizeWindowDelegate::shared());
    centreOnScreen(window);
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
    if (windows.isEmpty())
        return;
    QWidget* window = windows.first();
    // The sign-in maximum would clamp the main window; lift it so that the window can also grow.
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window->setMinimumSize(mainSize);
    window->resize(mainSize);
    centreOnScreen(window);
    // Title visibility and a transparent title bar belong to the window manager here; the title stays,
    // so that the window remains identifiable.
    setWindowDelegate(window, nullptr);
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

bool FixedSizeWindowDelegate::windowShouldZoom(QWidget*) const
{
    return false;
}

QSize FixedSizeWindowDelegate::windowWillResize(QWidget* window, QSize) const
{
    return window->size();
}

bool FixedSizeWindowDelegate::eventFilter(QObject* watched, QEvent* event)
{
    auto* window = qobject_cast<QWidget*>(watched);
    if (!window || !window->isWindow())
        return false;
    if (event->type() == QEvent::WindowStateChange && isZoomed(window->windowState()) && !windowShouldZoom(window)) {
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
