#pragma once

#include "signin/LoadingView.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace pevra {

class SignInScreen;
class WalletDataStore;
struct UnlockResult;

/// The sign-in page, and the owner of the sign-in state: the form while signed out, the loading indicator on
/// top of it while a sign-in runs. Whoever shows the signed-in content follows `signedIn`.
class LoginView final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ isSignedIn WRITE setSignedIn NOTIFY signedInChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)

public:
    explicit LoginView(WalletDataStore& walletStore, QWidget* parent = nullptr);
    ~LoginView() override;

    QString pevraAddress() const { return m_pevraAddress; }
    QString password() const;
    bool showAlert() const { return m_showAlert; }
    QString alertMessage() const { return m_alertMessage; }
    bool isSignedIn() const { return m_isSignedIn; }
    bool isLoading() const { return m_isLoading; }

    /// Setting false signs out: see signOut().
    void setSignedIn(bool signedIn);

public slots:
    /// The "Sign In" action.
    void signIn();
    /// Stops waiting for the unlock under way; its result is wiped and dropped when it arrives.
    void cancelSignIn();
    /// Signs out without asking (the confirmed sidebar action, a session lock): abandons an unlock under way,
    /// wipes the keys from the store, empties the password field and hides its text, then emits signedOut().
    void signOut();

public:
    /// Unlocks still running on their threads, in this process; none may be waited for at exit.
    static int unlocksRunning();
    /// The extension link's action.
    void openExtensionDownload();

    SignInScreen* signInScreen() const { return m_screen; }
    LoadingView* loadingView() const { return m_loading; }
    QMessageBox* alert() const { return m_alert; }

signals:
    void signedInChanged(bool signedIn);
    void loadingChanged(bool loading);
    void alertShown(const QString& message);
    /// The user signed out or the session locked; the store's locked() has been emitted just before.
    void signedOut();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setPevraAddress(const QString& address);
    void setIsLoading(bool loading);
    void presentAlert();
    void applySignedIn(bool signedIn);
    void finishUnlock(quint64 attempt, UnlockResult& result);

    WalletDataStore& m_walletStore;

    QString m_pevraAddress;
    QWidget* m_scrollViewport = nullptr;
    bool m_rereadingWallet = false; // Sign In without a wallet reads the file again first
    bool m_showAlert = false;
    bool m_isSignedIn = false;
    bool m_isLoading = false;
    QString m_alertMessage = QStringLiteral("请检查 Pevra 地址和密码是否正确");
    bool m_shownBefore = false;
    quint64 m_unlockAttempt = 0; // the attempt whose result is still wanted

    SignInScreen* m_screen = nullptr;
    QPointer<LoadingView> m_loading;
    QPointer<QMessageBox> m_alert;
};

} // namespace pevra
