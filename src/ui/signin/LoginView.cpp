#include "signin/LoginView.h"

#include "BuildSettings.h"
#include "desktop/DesktopServices.h"
#include "desktop/Theme.h"
#include "platform/SystemLog.h"
#include "resources/Resources.h"
#include "signin/LoadingView.h"
#include "signin/SignInScreen.h"
#include "wallet/Errors.h"
#include "wallet/WalletDataStore.h"

#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <sodium.h>

#include <optional>

namespace pevra {

struct UnlockResult
{
    std::optional<WalletData> wallet;
    QString error;     // the store error's description, for the log
    QString alertText; // what the alert says after "Sign In error:"
    QDeadlineTimer signInAt;
};

namespace {

// Unlocks get a pool of their own: an abandoned key derivation may run on for seconds, and neither a new attempt
// nor the list's sorting should wait for it, however many were abandoned before. The pool is never destroyed, so
// that the exit does not wait either.
QThreadPool& unlockPool()
{
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(1024);
        created->setExpiryTimeout(1000);
        return created;
    }();
    return *pool;
}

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
    return unlockPool().activeThreadCount();
}

LoginView::LoginView(WalletDataStore& walletStore, QWidget* parent)
    : QWidget(parent)
    , m_walletStore(walletStore)
{
    ensureResources();
    setAutoFillBackground(false);
    auto* layout = new QStackedLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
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
    layout->addWidget(scroll);
    m_scrollViewport = scroll->viewport();
    m_scrollViewport->installEventFilter(this);
    connect(m_screen, &SignInScreen::signInRequested, this, &LoginView::signIn);
    connect(m_screen, &SignInScreen::downloadRequested, this, &LoginView::openExtensionDownload);
}

// An unlock under way is abandoned with its watcher; its result is wiped when the worker lets go of it.
LoginView::~LoginView() = default;

bool LoginView::eventFilter(QObject* watched, QEvent* event)
{
    // The form gives way to a short window (a small screen under a window manager) before it has to scroll.
    if (watched == m_scrollViewport && event->type() == QEvent::Resize)
        m_screen->fitHeight(static_cast<QResizeEvent*>(event)->size().height());
    return QWidget::eventFilter(watched, event);
}

QString LoginView::password() const
{
    return m_screen->password();
}

void LoginView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (std::exchange(m_shownBefore, true))
        return;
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
        // The extension may have written the wallet since the app started, as the app itself asks the user to:
        // read it again before saying so once more.
        if (std::exchange(m_rereadingWallet, true))
            return;
        QPointer<LoginView> self(this);
        m_walletStore.loadWalletData(
            [self](const WalletData& wallet) {
                if (!self)
                    return;
                self->m_rereadingWallet = false;
                self->setPevraAddress(wallet.address.pevraAddress);
                self->signIn();
            },
            [self] {
                if (!self)
                    return;
                self->m_rereadingWallet = false;
                self->m_showAlert = true;
                self->m_alertMessage = QStringLiteral("Sign in your Pevra Extention in chrome first please ");
                self->presentAlert();
            });
        return;
    }
    systemLog(QStringLiteral("------>>> login ......"));
    setIsLoading(true);

    // The work touches no object of ours; the password crosses as bytes in wiping memory.
    const quint64 attempt = ++m_unlockAttempt;
    auto password = std::make_shared<SecretBytes>(m_screen->passwordBytes());
    auto* watcher = new QFutureWatcher<std::shared_ptr<UnlockResult>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, attempt] {
        watcher->deleteLater();
        QFuture<std::shared_ptr<UnlockResult>> future = watcher->future();
        if (future.resultCount() == 0)
            return;
        const std::shared_ptr<UnlockResult> result = future.result();
        finishUnlock(attempt, *result);
    });
    watcher->setFuture(QtConcurrent::run(&unlockPool(), [snapshot = *record, password]() mutable {
        auto result = std::make_shared<UnlockResult>();
        try {
            result->wallet = WalletDataStore::unlockedWalletData(snapshot, *password);
        } catch (const WalletError& error) {
            result->error = error.description();
            result->alertText = alertTextFor(error);
        } catch (const std::exception& error) {
            result->error = result->alertText = QString::fromUtf8(error.what());
        }
        // Measured from here, where the unlock finished, not from when the main thread gets to it.
        result->signInAt = QDeadlineTimer(1000);
        *password = SecretBytes();
        wipeStackBelow();
        return result;
    }));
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
        setSignedIn(true);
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
    if (!m_isSignedIn && record && (record->priKey || record->curvePriKey))
        m_walletStore.lock();
    setIsLoading(false);
    m_screen->selectPassword();
}

void LoginView::signOut()
{
    ++m_unlockAttempt;
    setIsLoading(false);
    applySignedIn(false);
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

void LoginView::setSignedIn(bool signedIn)
{
    if (signedIn)
        applySignedIn(true);
    else
        signOut();
}

void LoginView::applySignedIn(bool signedIn)
{
    if (m_isSignedIn == signedIn)
        return;
    m_isSignedIn = signedIn;
    systemLog(QStringLiteral("------>>> isLoggedIn is:") +
              (signedIn ? QStringLiteral("true") : QStringLiteral("false")));
    emit signedInChanged(signedIn);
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
        if (!m_isSignedIn)
            m_screen->passwordField()->setFocus(Qt::OtherFocusReason);
    }
    emit loadingChanged(loading);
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
            if (!m_isSignedIn)
                m_screen->selectPassword(); // the retry replaces what was typed
        });
    }
    m_alert->setText(m_alertMessage);
    m_alert->open();
    emit alertShown(m_alertMessage);
}

} // namespace pevra
