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
#include <QMutex>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QUrl>

#include <sodium.h>

#include <atomic>
#include <optional>
#include <system_error>
#include <thread>

namespace pevra {

// Where an unlock thread hands its result: the view while it lives, nothing once it is gone.
struct UnlockInbox
{
    QMutex mutex;
    LoginView* receiver = nullptr;
};

struct UnlockResult
{
    std::optional<WalletData> wallet;
    QString error;     // the store error's description, for the log
    QString alertText; // what the alert says after "Sign In error:"
    QDeadlineTimer signInAt;
};

namespace {

std::atomic<int> g_unlocksRunning{0};

// Overwrites the stack below the caller, where the key derivation left its temporaries.
[[gnu::noinline]] void wipeStackBelow()
{
    unsigned char scratch[64 * 1024];
    sodium_memzero(scratch, sizeof scratch);
}

// A wrong password usually fails at the padding ("wrong password"); now and then the noise passes it and
// fails as text instead, which says nothing more to the user than the same plain words.
QString alertTextFor(const WalletError& error)
{
    const auto* domain = dynamic_cast<const DomainError*>(error.underlying().get());
    if (error.kind() == WalletError::Case::decryptionFailed && domain &&
        domain->domain() == QStringLiteral("DecryptError") && domain->code() == 0)
        return QStringLiteral("Decrypt wallet failed：wrong password");
    return error.description();
}

} // namespace

int LoginView::unlocksRunning()
{
    return g_unlocksRunning.load();
}

LoginView::LoginView(WalletDataStore& walletStore, ContentFactory mainContent, QWidget* parent)
    : QWidget(parent)
    , m_walletStore(walletStore)
    , m_mainContent(std::move(mainContent))
    , m_inbox(std::make_shared<UnlockInbox>())
{
    m_inbox->receiver = this;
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

LoginView::~LoginView()
{
    const QMutexLocker lock(&m_inbox->mutex);
    m_inbox->receiver = nullptr;
}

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
    if (m_isLoading)
        return;
    const std::optional<WalletData> record = m_walletStore.walletData();
    if (!record) {
        m_showAlert = true;
        m_alertMessage = QStringLiteral("Sign in your Pevra Extention in chrome first please ");
        presentAlert();
        return;
    }
    systemLog(QStringLiteral("------>>> login ......"));
    setIsLoading(true);

    // The unlock gets its own thread rather than a pool's: an abandoned derivation may run on for seconds,
    // and nothing (a new attempt, the exit) should wait for it. It touches no object of ours; the password
    // crosses as bytes in wiping memory.
    const quint64 attempt = ++m_unlockAttempt;
    auto work = [snapshot = *record, password = m_screen->passwordBytes(), inbox = m_inbox, attempt]() mutable {
        auto result = std::make_shared<UnlockResult>();
        try {
            result->wallet = WalletDataStore::unlockedWalletData(snapshot, password);
        } catch (const WalletError& error) {
            result->error = error.description();
            result->alertText = alertTextFor(error);
        } catch (const std::exception& error) {
            result->error = result->alertText = QString::fromUtf8(error.what());
        }
        // Measured from here, where the unlock finished, not from when the main thread gets to it.
        result->signInAt = QDeadlineTimer(1000);
        password = SecretBytes();
        wipeStackBelow();
        {
            const QMutexLocker lock(&inbox->mutex);
            if (LoginView* view = inbox->receiver)
                QMetaObject::invokeMethod(
                    view, [view, attempt, result] { view->finishUnlock(attempt, *result); }, Qt::QueuedConnection);
        }
        result.reset(); // a result nobody took is wiped here
        --g_unlocksRunning;
    };
    ++g_unlocksRunning;
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error& error) {
        --g_unlocksRunning;
        UnlockResult failed;
        failed.error = failed.alertText = QString::fromUtf8(error.what());
        finishUnlock(attempt, failed);
    }
}

void LoginView::finishUnlock(quint64 attempt, UnlockResult& result)
{
    if (attempt != m_unlockAttempt || !m_isLoading)
        return; // abandoned: the keys are wiped with the result
    if (!result.wallet) {
        systemLog(QStringLiteral("----->>> decrypt error=") + result.error);
        m_showAlert = true;
        setIsLoading(false);
        m_alertMessage = QStringLiteral("Sign In error:") + result.alertText;
        m_screen->selectPassword();
        presentAlert();
        return;
    }
    m_walletStore.setWalletData(std::exchange(result.wallet, std::nullopt));
    QTimer::singleShot(result.signInAt.remainingTime(), this, [this, attempt] {
        if (attempt != m_unlockAttempt || !m_isLoading)
            return;
        m_screen->clearPassword();
        setIsLoggedIn(true);
        setIsLoading(false);
    });
}

void LoginView::cancelSignIn()
{
    if (!m_isLoading)
        return;
    ++m_unlockAttempt;
    // Cancelled in the last second, after the keys were published: take them back.
    const std::optional<WalletData> record = m_walletStore.walletData();
    if (!m_isLoggedIn && record && (record->priKey || record->curvePriKey))
        m_walletStore.lock();
    setIsLoading(false);
    m_screen->selectPassword();
}

void LoginView::signOut()
{
    ++m_unlockAttempt;
    setIsLoading(false);
    applyIsLoggedIn(false);
    m_walletStore.lock();
    m_screen->clearPassword();
    m_screen->setPasswordVisible(false);
    m_screen->passwordField()->setFocus(Qt::OtherFocusReason);
    emit signedOut();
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
    if (loggedIn)
        applyIsLoggedIn(true);
    else
        signOut();
}

void LoginView::applyIsLoggedIn(bool loggedIn)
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
        connect(m_loading, &LoadingView::cancelRequested, this, &LoginView::cancelSignIn);
        m_loading->show();
    } else if (m_loading) {
        // Later: the indicator may be the one asking to go (Cancel, Escape), from inside its own handler.
        m_loading->hide();
        m_loading->deleteLater();
        m_loading = nullptr;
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
        connect(m_alert, &QMessageBox::finished, this, [this] {
            m_showAlert = false;
            if (!m_isLoggedIn)
                m_screen->selectPassword(); // the retry replaces what was typed
        });
    }
    m_alert->setText(m_alertMessage);
    m_alert->open();
    emit alertShown(m_alertMessage);
}

} // namespace pevra
