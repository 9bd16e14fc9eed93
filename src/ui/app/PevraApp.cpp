#include "app/PevraApp.h"

#include "app/MainWindow.h"
#include "desktop/SessionLock.h"
#include "platform/RuntimeCopies.h"
#include "platform/SystemLog.h"
#include "platform/TerminationSignals.h"
#include "preview/PreviewHelper.h"
#include "resources/Resources.h"
#include "signin/LoginView.h"
#include "wallet/WalletDataStore.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>

namespace pevra {

namespace {

// A plain QWidget at the top reads to screen readers as a filler; the application's window is a frame named
// by its title.
QAccessibleInterface* windowAccessible(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && widget->isWindow() && className == QLatin1String(MainWindow::staticMetaObject.className()))
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

} // namespace

PevraApp::PevraApp(QApplication& application)
    : QObject(&application)
{
    installTranslations(QLocale::system());
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&windowAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled)
    QApplication::setApplicationName(QStringLiteral("Pevra"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pevra"));
    QApplication::setDesktopFileName(QStringLiteral("org.pevra.Pevra"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("org.pevra.Pevra"), QIcon(QStringLiteral(":/images/logo.svg"))));
    QApplication::setQuitOnLastWindowClosed(true);

    // SIGTERM and SIGINT end the event loop like closing the window does; the windows then go before the
    // process does, so running decryptions are cancelled and their scratch files removed.
    auto* termination = new TerminationSignals(this);
    connect(termination, &TerminationSignals::terminationRequested, &application, &QCoreApplication::quit);
    connect(&application, &QCoreApplication::aboutToQuit, this, [] {
        QList<QPointer<QWidget>> windows;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (!widget->parentWidget())
                windows.append(widget);
        for (const QPointer<QWidget>& window : std::as_const(windows))
            delete window.data();
        // With the windows gone, no copy is still being made: the copies that were opened go now.
        removeRuntimeCopies();
        PreviewHelper::dropSpare();
    });
    // What a killed run left behind.
    removeRuntimeCopies();
}

PevraApp::~PevraApp()
{
    // The window is closed and the application ends whatever a worker is doing. A key derivation cannot be
    // stopped half-way, and a worker blocked in the file system may never return; the pool would be waited
    // for when the application object goes. Give finishing work a moment, then leave without waiting.
    const bool poolDone = QThreadPool::globalInstance()->waitForDone(2000);
    if (poolDone && LoginView::unlocksRunning() == 0)
        return;
    systemLog(QStringLiteral("----->>> exiting while background work still runs"));
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
}

SessionLock& PevraApp::sessionLock()
{
    if (!m_sessionLock)
        m_sessionLock = new SessionLock(this);
    return *m_sessionLock;
}

WalletDataStore& PevraApp::walletStore()
{
    if (!m_walletStore)
        m_walletStore = new WalletDataStore(this);
    return *m_walletStore;
}

void PevraApp::showWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<MainWindow*>(widget);
        if (!window)
            continue;
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window->show();
        window->raise();
        window->activateWindow();
        return;
    }
}

MainWindow* PevraApp::createWindow()
{
    auto* window = new MainWindow(walletStore());
    connect(&sessionLock(), &SessionLock::locked, window, &MainWindow::signOut);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Pevra"));
    // No maximise button from the start: the sign-in window may not be zoomed, and changing the flags of a
    // shown window would hide it.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    return window;
}

} // namespace pevra
