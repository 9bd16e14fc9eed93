#include "signin/LoginView.h"

#include "BuildSettings.h"
#include "app/WindowPolicy.h"
#include "platform/SystemLog.h"
#include "platform/Theme.h"
#include "platform/Workspace.h"
#include "resources/Resources.h"
#include "signin/LoadingView.h"
#include "signin/SignInScreen.h"
#include "wallet/Errors.h"
#include "wallet/WalletDataStore.h"

#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

namespace pevra {

LoginView::LoginView(WalletDataStore& walletStore, ContentFactory mainContent, QWidget* parent)
    : QWidget(parent)
    , m_walletStore(walletStore)
    , m_mainContent(std::move(mainContent))
{
    ensureResources();
    setAutoFillBackground(false);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_screen = new SignInScreen(this);
    // On a screen too small for the whole form the form scrolls rather than losing its lower controls.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes from control to control, not to the frame
    scroll->setWidget(m_screen);
    m_screen->setAutoFillBackground(false); // the window paints the surface behind it
    m_stack->addWidget(scroll);
    connect(m_screen, &SignInScreen::signInRequested, this, &LoginView::signIn);
    connect(m_screen, &SignInScreen::downloadRequested, this, &LoginView::openExtensionDownload);
}

LoginView::~LoginView() = default;

QString LoginView::password() const
{
    return m_screen->password();
}

Binding<bool> LoginView::isLoggedInBinding()
{
    QPointer<LoginView> self(this);
    return {[self] { return self && self->isLoggedIn(); },
            [self](bool value) {
                if (self)
                    self->setIsLoggedIn(value);
            }};
}

void LoginView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (std::exchange(m_shownBefore, true))
        return;
    QTimer::singleShot(0, this, &adjustLoginWindow);
    m_screen->passwordField()->setFocus(Qt::OtherFocusReason); // ready to type at once
    if (!m_walletStore.walletData()) {
        QPointer<LoginView> self(this);
        m_walletStore.loadWalletData([self](const WalletData& wallet) {
            if (self)
                self->setPevraAddress(wallet.address.pevraAddress);
        });
    }
}

void LoginView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Theme::current().surface);
}

void LoginView::setPevraAddress(const QString& address)
{
    m_pevraAddress = address;
    m_screen->setPevraAddress(address);
}

void LoginView::signIn()
{
    m_screen->setPasswordVisible(false);
    if (!m_walletStore.walletData()) {
        m_showAlert = true;
        m_alertMessage = QStringLiteral("Sign in your Pevra Extention in chrome first please ");
        presentAlert();
        return;
    }
    systemLog(QStringLiteral("------>>> login ......"));
    setIsLoading(true);

    // The password crosses to the worker as bytes in wiping memory, never as a string.
    auto password = std::make_shared<const SecretBytes>(SecretBytes::fromUtf8(m_screen->password()));
    WalletDataStore* store = &m_walletStore; // lives as long as the application
    QPointer<LoginView> self(this);
    QThreadPool::globalInstance()->start([store, password, self] {
        try {
            store->decryptWallet(*password);
            // Measured from here, where the unlock finished, not from when the main thread gets to it.
            const QDeadlineTimer deadline(1000);
            QMetaObject::invokeMethod(
                store,
                [self, deadline] {
                    if (!self)
                        return;
                    QTimer::singleShot(deadline.remainingTime(), self, [self] {
                        self->setIsLoggedIn(true);
                        self->setIsLoading(false);
                    });
                },
                Qt::QueuedConnection);
        } catch (const std::exception& error) {
            const auto* ours = dynamic_cast<const Error*>(&error);
            const QString description = ours ? ours->description() : QString::fromUtf8(error.what());
            systemLog(QStringLiteral("----->>> decrypt error=") + description);
            QMetaObject::invokeMethod(
                store,
                [self, description] {
                    if (!self)
                        return;
                    self->m_showAlert = true;
                    self->setIsLoading(false);
                    self->m_alertMessage = QStringLiteral("Sign In error:") + description;
                    self->presentAlert();
                },
                Qt::QueuedConnection);
        }
    });
}

void LoginView::openExtensionDownload()
{
    const QUrl url(QStringLiteral(PEVRA_EXTENSION_DOWNLOAD_URL), QUrl::StrictMode);
    if (url.isValid() && url.scheme() == u"https" && !url.host().isEmpty()) {
        openURL(url);
        return;
    }
    m_alertMessage = QStringLiteral("invalid download link");
    m_showAlert = true;
    presentAlert();
}

void LoginView::setIsLoggedIn(bool loggedIn)
{
    if (m_isLoggedIn == loggedIn)
        return;
    m_isLoggedIn = loggedIn;
    systemLog(QStringLiteral("------>>> isLoggedIn is:") +
              (loggedIn ? QStringLiteral("true") : QStringLiteral("false")));
    if (loggedIn) {
        m_content = m_mainContent(isLoggedInBinding(), this);
        m_stack->addWidget(m_content);
        m_stack->setCurrentWidget(m_content);
    } else {
        m_stack->setCurrentIndex(0); // the sign-in form, in its scroll area
        if (m_content)
            m_content->deleteLater();
        QTimer::singleShot(0, this, &adjustLoginWindow);
    }
    if (m_loading)
        m_loading->raise();
    emit isLoggedInChanged(loggedIn);
}

void LoginView::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    if (loading) {
        m_loading = new LoadingView(QStringLiteral("正在登录..."), this);
        m_loading->show();
    } else if (m_loading) {
        delete m_loading;
        // Give the keyboard back to the field the user was typing in.
        if (!m_isLoggedIn)
            m_screen->passwordField()->setFocus(Qt::OtherFocusReason);
    }
    emit isLoadingChanged(loading);
}

void LoginView::presentAlert()
{
    if (!m_alert) {
        m_alert = new QMessageBox(QMessageBox::NoIcon, tr("Sign in failed"), QString(), QMessageBox::NoButton, this);
        QPushButton* ok = m_alert->addButton(tr("OK"), QMessageBox::AcceptRole);
        m_alert->setDefaultButton(ok);
        m_alert->setAttribute(Qt::WA_DeleteOnClose);
        m_alert->setWindowModality(Qt::WindowModal);
        connect(m_alert, &QMessageBox::finished, this, [this] { m_showAlert = false; });
    }
    m_alert->setText(m_alertMessage);
    m_alert->open();
    emit alertShown(m_alertMessage);
}

} // namespace pevra
