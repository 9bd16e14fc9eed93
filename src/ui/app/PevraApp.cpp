#include "app/PevraApp.h"

#include "browser/MainView.h"
#include "platform/TerminationSignals.h"
#include "resources/Resources.h"
#include "signin/LoginView.h"
#include "wallet/WalletDataStore.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QPointer>

namespace pevra {

PevraApp::PevraApp(QApplication& application)
    : QObject(&application)
{
    installTranslations(QLocale::system());
    QApplication::setApplicationName(QStringLiteral("Pevra"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pevra"));
    QApplication::setDesktopFileName(QStringLiteral("org.pevra.Pevra"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("org.pevra.Pevra"), QIcon(QStringLiteral(":/images/logo.svg"))));
    QApplication::setQuitOnLastWindowClosed(m_delegate.applicationShouldTerminateAfterLastWindowClosed());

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
    });
}

PevraApp::~PevraApp() = default;

WalletDataStore& PevraApp::walletStore()
{
    if (!m_walletStore)
        m_walletStore = new WalletDataStore(this);
    return *m_walletStore;
}

QWidget* PevraApp::createWindow()
{
    WalletDataStore* store = &walletStore();
    auto* window = new LoginView(*store, [store](Binding<bool> isLoggedIn, QWidget* parent) -> QWidget* {
        return new MainView(std::move(isLoggedIn), *store, parent);
    });
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Pevra"));
    // No maximise button from the start: the sign-in window may not be zoomed, and changing the flags of a
    // shown window would hide it.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    return window;
}

} // namespace pevra
