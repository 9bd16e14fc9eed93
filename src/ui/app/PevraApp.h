#pragma once

#include <QObject>

class QApplication;
class QWidget;

namespace pevra {

class MainWindow;
class SessionLock;
class WalletDataStore;

/// The application: one shared wallet store, the session lock, and the window.
class PevraApp final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PevraApp)

public:
    /// Identifies the process as Pevra (name, desktop file, icon); closing the last window quits.
    explicit PevraApp(QApplication& application);
    ~PevraApp() override;

    /// The one store; created on first use and kept until the application ends.
    WalletDataStore& walletStore();

    /// A new window, signed out, sharing the store. It signs out when the session locks.
    MainWindow* createWindow();

    SessionLock& sessionLock();

    /// Brings the window to the front, restored if minimised: a second start asked for it.
    void showWindow();

private:
    WalletDataStore* m_walletStore = nullptr;
    SessionLock* m_sessionLock = nullptr;
};

} // namespace pevra
