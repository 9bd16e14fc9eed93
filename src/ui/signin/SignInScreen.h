#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace pevra {

/// The signed-out screen: logo, the wallet's address, the password field, "Sign In" and the extension link.
/// It keeps no state of its own beyond its controls; LoginView owns the state and the alert.
class SignInScreen final : public QWidget
{
    Q_OBJECT

public:
    explicit SignInScreen(QWidget* parent = nullptr);

    void setPevraAddress(const QString& address);
    QString addressText() const;
    QString password() const;
    void setPasswordVisible(bool visible);
    bool isPasswordVisible() const;

    QLineEdit* passwordField() const { return m_password; }
    QPushButton* signInButton() const { return m_signIn; }
    QPushButton* downloadLink() const { return m_download; }
    QToolButton* revealButton() const { return m_reveal; }

signals:
    void signInRequested();
    void downloadRequested();
    void passwordChanged(const QString& password);

private:
    QLabel* m_address = nullptr;
    QLineEdit* m_password = nullptr;
    QToolButton* m_reveal = nullptr;
    QPushButton* m_signIn = nullptr;
    QPushButton* m_download = nullptr;
};

} // namespace pevra
