#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QSize>
#include <QWidget>

class QStackedLayout;

namespace pevra {

class LoginView;
class MainView;
class PreviewWindow;
class WalletDataStore;

/// The application's window: the sign-in page while signed out, the main view once signed in. It sizes itself:
/// the first show places it, signing in and out switch between the fixed sign-in size and the main window's,
/// and nothing else (minimise and restore, hide and show, another screen) undoes a size the user chose.
class MainWindow final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY signedInChanged)

public:
    explicit MainWindow(WalletDataStore& walletStore, QWidget* parent = nullptr);

    bool isSignedIn() const;
    LoginView* loginView() const { return m_login; }
    /// What the window shows once signed in; null while signed out.
    MainView* mainView() const;
    /// The preview window while one is open, else null.
    PreviewWindow* preview() const;
    /// The question asked when the window is closed while decryptions run; null when none is asked.
    QMessageBox* quitQuestion() const { return m_quitQuestion; }

public slots:
    /// Signs out without asking (a session lock): see LoginView::signOut().
    void signOut();

signals:
    void signedInChanged(bool signedIn);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showSignedIn(bool signedIn);
    void fitToState();
    void showPreview(const QString& filePath);
    void stepPreview(int step);

    WalletDataStore& m_walletStore;
    QStackedLayout* m_pages = nullptr;
    LoginView* m_login = nullptr;
    QPointer<MainView> m_main;
    QPointer<PreviewWindow> m_preview;
    bool m_placed = false;
    QSize m_mainSize; // the main window's size as the user left it, for the next sign-in
    bool m_mainSizeApplied = false;
    QPointer<QMessageBox> m_quitQuestion;
    bool m_quitConfirmed = false;
};

} // namespace pevra
