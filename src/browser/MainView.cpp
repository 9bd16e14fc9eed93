/*
 * Builds a view that holds only a centred label, and once it is shown hands the window to
 * setupMainWindow.
 */
#include "browser/MainView.h"

#include "app/WindowPolicy.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace pevra {

MainView::MainView(Binding<bool> isLoggedIn, WalletDataStore& walletStore, QWidget* parent)
    : QWidget(parent)
    , m_isLoggedIn(std::move(isLoggedIn))
    , m_walletStore(walletStore)
{
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(tr("Attachment"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

void MainView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A zero timeout runs it from the event loop, after this show event has finished.
    QTimer::singleShot(0, this, &setupMainWindow);
}

} // namespace pevra
