#pragma once

#include "app/AppDelegate.h"

#include <QObject>

class QApplication;
class QWidget;

namespace pevra {

class SessionLock;
class WalletDataStore;

/// The application: one shared wallet store, the delegate, and the window whose root is LoginView.
class PevraApp final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PevraApp)

public:
    /// Identifies the process as Pevra (name, desktop file, icon) and applies the delegate's answers.
    explicit PevraApp(QApplication& application);
    ~PevraApp() override;

    /// The one store; created on first use and kept until the application ends.
    WalletDataStore& walletStore();

    /// A new window of the scene, signed out, sharing the store. It signs out when the session locks.
    QWidget* createWindow();

    SessionLock& sessionLock();

private:
    AppDelegate m_delegate;
    WalletDataStore* m_walletStore = nullptr;
    SessionLock* m_sessionLock = nullptr;
};

} // namespace pevra
