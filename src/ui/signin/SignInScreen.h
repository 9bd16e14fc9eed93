#pragma once

#include "wallet/SecretBytes.h"

#include <QList>
#include <QWidget>

class QLabel;
class QSpacerItem;
class QVBoxLayout;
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
    /// Fits the form into `available` pixels of height where it can: the space above the logo, the logo and
    /// the gaps give way first, so that the password field and "Sign In" stay in sight without scrolling.
    void fitHeight(int available);

    explicit SignInScreen(QWidget* parent = nullptr);

    void setPevraAddress(const QString& address);
    QString addressText() const;
    QString password() const;
    /// The field's text as UTF-8 bytes in wiping memory, encoded straight from the field's own buffer.
    SecretBytes passwordBytes() const;
    /// Empties the field and overwrites the buffer that held its text.
    void clearPassword();
    /// Selects the field's text and focuses it, so that typing replaces it.
    void selectPassword();
    void setPasswordVisible(bool visible);
    bool isPasswordVisible() const;

    QLineEdit* passwordField() const { return m_password; }
    QPushButton* signInButton() const { return m_signIn; }
    QPushButton* downloadLink() const { return m_download; }
    QToolButton* revealButton() const { return m_reveal; }

    /// Longest password the field takes, in UTF-16 units: far beyond what anyone types or pastes.
    static constexpr int maxPasswordLength = 16 * 1024 * 1024;

signals:
    /// "Sign In" clicked, or Enter pressed in the password field.
    void signInRequested();
    void downloadRequested();
    void passwordChanged(const QString& password);

private:
    struct Gap
    {
        QSpacerItem* item;
        int full;
        int least;
    };
    static Gap addGap(QVBoxLayout* column, int full, int least);
    static constexpr int logoSize = 80;

    QLabel* m_logo = nullptr;
    Gap m_topGap{};
    QList<Gap> m_gaps; // the rest, top to bottom
    QLabel* m_address = nullptr;
    QLineEdit* m_password = nullptr;
    QToolButton* m_reveal = nullptr;
    QPushButton* m_signIn = nullptr;
    QPushButton* m_download = nullptr;
};

} // namespace pevra
