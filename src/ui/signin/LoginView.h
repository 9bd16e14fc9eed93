#pragma once

#include "app/Binding.h"

#include "signin/LoadingView.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>

class QStackedLayout;

namespace pevra {

class SignInScreen;
class WalletDataStore;
struct UnlockInbox;
struct UnlockResult;

/// The root of the window. Owns the sign-in state and shows the sign-in screen while signed out, the main
/// content once signed in, and the loading indicator on top while a sign-in runs.
class LoginView final : public QWidget
{
    Q_OBJECT

public:
    /// Builds what the window shows once signed in, given the binding to isLoggedIn.
    using ContentFactory = std::function<QWidget*(Binding<bool> isLoggedIn, QWidget* parent)>;

    LoginView(WalletDataStore& walletStore, ContentFactory mainContent, QWidget* parent = nullptr);
    ~LoginView() override;

    QString pevraAddress() const { return m_pevraAddress; }
    QString password() const;
    bool showAlert() const { return m_showAlert; }
    QString alertMessage() const { return m_alertMessage; }
    bool isLoggedIn() const { return m_isLoggedIn; }
    bool isLoading() const { return m_isLoading; }

    /// Setting false signs out: see signOut().
    void setIsLoggedIn(bool loggedIn);
    Binding<bool> isLoggedInBinding();

    /// The "Sign In" action.
    void signIn();
    /// Stops waiting for the unlock under way; its result is wiped and dropped when it arrives.
    void cancelSignIn();
    /// Signs out without asking (the confirmed sidebar action, a session lock): abandons an unlock under way,
    /// wipes the keys from the store, empties the password field and hides its text, then emits signedOut().
    void signOut();

    /// Unlocks still running on their threads, in this process; none may be waited for at exit.
    static int unlocksRunning();
    /// The extension link's action.
    void openExtensionDownload();

    SignInScreen* signInScreen() const { return m_screen; }
    LoadingView* loadingView() const { return m_loading; }
    QMessageBox* alert() const { return m_alert; }
    QWidget* mainContent() const { return m_content; }

signals:
    void isLoggedInChanged(bool loggedIn);
    void isLoadingChanged(bool loading);
    void alertShown(const QString& message);
    /// The user signed out or the session locked; the store's locked() has been emitted just before.
    void signedOut();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setPevraAddress(const QString& address);
    void setIsLoading(bool loading);
    void presentAlert();
    void applyIsLoggedIn(bool loggedIn);
    void finishUnlock(quint64 attempt, UnlockResult& result);

    WalletDataStore& m_walletStore;
    ContentFactory m_mainContent;

    QString m_pevraAddress;
    bool m_showAlert = false;
    bool m_isLoggedIn = false;
    bool m_isLoading = false;
    QString m_alertMessage = QStringLiteral("请检查 Pevra 地址和密码是否正确");
    bool m_shownBefore = false;
    quint64 m_unlockAttempt = 0; // the attempt whose result is still wanted
    std::shared_ptr<UnlockInbox> m_inbox;

    QStackedLayout* m_stack = nullptr;
    SignInScreen* m_screen = nullptr;
    QPointer<QWidget> m_content;
    QPointer<LoadingView> m_loading;
    QPointer<QMessageBox> m_alert;
};

} // namespace pevra
