#include "app/MainWindow.h"

#include "app/WindowPolicy.h"
#include "browser/MainView.h"
#include "signin/LoginView.h"

#include <QShowEvent>
#include <QStackedLayout>
#include <QTimer>

namespace pevra {

MainWindow::MainWindow(WalletDataStore& walletStore, QWidget* parent)
    : QWidget(parent)
    , m_walletStore(walletStore)
{
    m_pages = new QStackedLayout(this);
    m_pages->setContentsMargins(0, 0, 0, 0);
    m_login = new LoginView(walletStore, this);
    m_pages->addWidget(m_login);
    connect(m_login, &LoginView::signedInChanged, this, &MainWindow::showSignedIn);
}

bool MainWindow::isSignedIn() const
{
    return m_login->isSignedIn();
}

MainView* MainWindow::mainView() const
{
    return m_main;
}

void MainWindow::signOut()
{
    m_login->signOut();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show places the window; a restore from the taskbar is a show too.
    if (std::exchange(m_placed, true))
        return;
    // Once the window system has the window, so that its frame and screen are known.
    QTimer::singleShot(0, this, &MainWindow::fitToState);
}

void MainWindow::showSignedIn(bool signedIn)
{
    if (signedIn) {
        m_main = new MainView(m_walletStore, this);
        connect(m_main, &MainView::signOutRequested, m_login, &LoginView::signOut);
        m_pages->addWidget(m_main);
        m_pages->setCurrentWidget(m_main);
    } else {
        // The size the user gave the main window, not one it had for a moment on its way in or out.
        if (m_mainSizeApplied && !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
            m_mainSize = size();
        m_mainSizeApplied = false;
        m_pages->setCurrentWidget(m_login);
        if (m_main)
            m_main->deleteLater();
    }
    if (m_placed)
        QTimer::singleShot(0, this, &MainWindow::fitToState);
    emit signedInChanged(signedIn);
}

void MainWindow::fitToState()
{
    if (m_login->isSignedIn()) {
        setupMainWindow(this, m_mainSize.isValid() ? m_mainSize : mainWindowSize);
        m_mainSizeApplied = true;
    } else {
        adjustLoginWindow(this);
    }
}

} // namespace pevra
