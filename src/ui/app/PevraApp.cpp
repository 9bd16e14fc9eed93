#include "app/PevraApp.h"

#include "browser/MainView.h"
#include "resources/Resources.h"
#include "signin/LoginView.h"
#include "wallet/WalletDataStore.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QIcon>
#include <QLocale>

namespace pevra {

namespace {

// A plain QWidget at the top reads to screen readers as a filler; the application's window is a frame named
// by its title.
QAccessibleInterface* windowAccessible(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && widget->isWindow() && className == QLatin1String(LoginView::staticMetaObject.className()))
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
    QApplication::setQuitOnLastWindowClosed(m_delegate.applicationShouldTerminateAfterLastWindowClosed());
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
