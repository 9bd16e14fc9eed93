#include "app/MainWindow.h"

#include "app/WindowPolicy.h"
#include "attachments/DecryptionQueue.h"
#include "browser/MailAttachmentView.h"
#include "browser/MainView.h"
#include "platform/RuntimeCopies.h"
#include "preview/PreviewHelper.h"
#include "preview/PreviewWindow.h"
#include "signin/LoginView.h"
#include "wallet/WalletDataStore.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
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
        connect(m_main, &MainView::previewRequested, this, &MainWindow::showPreview);
        m_pages->addWidget(m_main);
        m_pages->setCurrentWidget(m_main);
        // A preview helper waits, locked in and warmed up, so that Space shows the file without a cold start.
        QTimer::singleShot(1000, this, [this] {
            if (isSignedIn())
                PreviewHelper::prepareSpare();
        });
    } else {
        // The size the user gave the main window, not one it had for a moment on its way in or out.
        if (m_mainSizeApplied && !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
            m_mainSize = size();
        m_mainSizeApplied = false;
        m_pages->setCurrentWidget(m_login);
        // Signing out and the session lock end every preview at once: its helper and the bytes it showed.
        delete m_preview.data();
        PreviewHelper::dropSpare();
        // The opened copies go too, once no copy is still being made: a sweep before that could miss the last.
        if (MailAttachmentView* list = m_main ? m_main->attachmentList() : nullptr)
            list->cancelDecryptions();
        removeRuntimeCopies();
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

void MainWindow::closeEvent(QCloseEvent* event)
{
    MailAttachmentView* list = m_main ? m_main->attachmentList() : nullptr;
    const int working = list ? list->queue()->activeCount() : 0;
    if (working == 0 || std::exchange(m_quitConfirmed, false)) {
        QWidget::closeEvent(event);
        return;
    }
    // Decryptions under way are the user's work: closing does not throw them away without a word.
    event->ignore();
    if (m_quitQuestion) {
        m_quitQuestion->raise();
        return;
    }
    m_quitQuestion = new QMessageBox(QMessageBox::Question, tr("Quit"),
                                     working == 1 ? tr("Stop 1 decryption and quit?")
                                                  : tr("Stop %1 decryptions and quit?").arg(working),
                                     QMessageBox::NoButton, this);
    QPushButton* stop = m_quitQuestion->addButton(tr("Stop and Quit"), QMessageBox::DestructiveRole);
    m_quitQuestion->setDefaultButton(m_quitQuestion->addButton(tr("Cancel"), QMessageBox::RejectRole));
    m_quitQuestion->setEscapeButton(m_quitQuestion->defaultButton());
    m_quitQuestion->setAttribute(Qt::WA_DeleteOnClose);
    m_quitQuestion->setWindowModality(Qt::WindowModal);
    connect(m_quitQuestion, &QMessageBox::finished, this, [this, stop] {
        if (m_quitQuestion->clickedButton() != stop)
            return;
        if (MailAttachmentView* shown = m_main ? m_main->attachmentList() : nullptr)
            shown->cancelDecryptions();
        m_quitConfirmed = true;
        QTimer::singleShot(0, this, &QWidget::close); // once the question has gone
    });
    m_quitQuestion->open();
}

PreviewWindow* MainWindow::preview() const
{
    return m_preview;
}

void MainWindow::showPreview(const QString& filePath)
{
    const std::optional<WalletData> wallet = m_walletStore.walletData();
    std::shared_ptr<const SecretBytes> key = wallet ? wallet->curvePriKey : nullptr;
    if (m_preview && m_preview->filePath() == filePath && m_preview->isVisible()) {
        // Space again on the row that is shown closes, as it does in the preview itself.
        m_preview->close();
        return;
    }
    if (!m_preview) {
        m_preview = new PreviewWindow(this);
        connect(m_preview, &PreviewWindow::stepRequested, this, &MainWindow::stepPreview);
        connect(m_preview, &PreviewWindow::openRequested, this, [this](const QString& path) {
            if (MailAttachmentView* list = m_main ? m_main->attachmentList() : nullptr)
                list->openFile(path);
        });
        connect(m_preview, &PreviewWindow::decryptRequested, this, [this](const QString& path) {
            if (MailAttachmentView* list = m_main ? m_main->attachmentList() : nullptr)
                list->decryptFile(path);
        });
        m_preview->showFile(filePath, std::move(key));
        placePreviewWindow(m_preview);
        m_preview->show();
    } else {
        m_preview->showFile(filePath, std::move(key));
    }
    m_preview->raise();
    m_preview->activateWindow();
}

void MainWindow::stepPreview(int step)
{
    MailAttachmentView* list = m_main ? m_main->attachmentList() : nullptr;
    if (!m_preview || !list)
        return;
    const QString next = list->stepFrom(m_preview->filePath(), step);
    if (next.isEmpty())
        return;
    const std::optional<WalletData> wallet = m_walletStore.walletData();
    m_preview->showFile(next, wallet ? wallet->curvePriKey : nullptr);
}

} // namespace pevra
