#pragma once

#include <QObject>
#include <QSize>

class QWidget;

namespace pevra {

/// The application's top-level windows, oldest first.
QList<QWidget*> applicationWindows();

/// Pins the first application window as the 400 × 600 sign-in window: fixed size, centred, no maximise
/// button, and FixedSizeWindowDelegate::shared() as its delegate. Main thread only.
void adjustLoginWindow();

/// Turns the first application window into the 1200 × 800 main window and removes its delegate.
void setupMainWindow();

/// The window delegate installed on `window`, or null.
QObject* windowDelegate(const QWidget* window);

/// Installs `delegate` (an event filter) on `window` in place of the current one; null removes it.
void setWindowDelegate(QWidget* window, QObject* delegate);

/// Refuses every maximise, zoom or full-screen request and answers every user resize with the current size.
class FixedSizeWindowDelegate final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FixedSizeWindowDelegate)

public:
    /// The one instance, created on first use (thread-safely) and never destroyed.
    static FixedSizeWindowDelegate& shared();
    /// How many instances were ever created; one at most.
    static int instancesCreated();

    bool windowShouldZoom(QWidget* window) const;
    QSize windowWillResize(QWidget* window, QSize proposed) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FixedSizeWindowDelegate();
};

} // namespace pevra
