#pragma once

#include "app/Binding.h"

#include <QWidget>

namespace pevra {

class WalletDataStore;

/// What the window shows once signed in; sets the window up as the main window when shown.
class MainView final : public QWidget
{
    Q_OBJECT

public:
    MainView(Binding<bool> isLoggedIn, WalletDataStore& walletStore, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    Binding<bool> m_isLoggedIn;
    WalletDataStore& m_walletStore;
};

} // namespace pevra
