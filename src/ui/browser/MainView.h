#pragma once

#include "app/Binding.h"
#include "browser/ContentType.h"

#include <QWidget>

class QSplitter;
class QStackedLayout;

namespace pevra {

class MailAttachmentView;
class SidebarView;
class WalletDataStore;

/// What the window shows once signed in: the sidebar and the selected section's detail. Sets the window
/// up as the main window when shown.
class MainView final : public QWidget
{
    Q_OBJECT

public:
    MainView(Binding<bool> isLoggedIn, WalletDataStore& walletStore, QWidget* parent = nullptr);

    ContentType selectedContent() const { return m_selectedContent; }
    void setSelectedContent(ContentType content);

    SidebarView* sidebar() const { return m_sidebar; }
    /// The attachment list while that section is shown, else null.
    MailAttachmentView* attachmentList() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showDetail();
    void applyTheme();

    Binding<bool> m_isLoggedIn;
    WalletDataStore& m_walletStore;
    ContentType m_selectedContent = ContentType::mailAttachment;
    SidebarView* m_sidebar = nullptr;
    QSplitter* m_split = nullptr;
    QWidget* m_detailHolder = nullptr;
    QWidget* m_detail = nullptr;
};

} // namespace pevra
