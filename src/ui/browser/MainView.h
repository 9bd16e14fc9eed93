#pragma once

#include "browser/ContentType.h"

#include <QWidget>

class QSplitter;
class QStackedLayout;

namespace pevra {

class MailAttachmentView;
class SidebarView;
class WalletDataStore;

/// What the window shows once signed in: the sidebar and the selected section's detail.
class MainView final : public QWidget
{
    Q_OBJECT

public:
    explicit MainView(WalletDataStore& walletStore, QWidget* parent = nullptr);

    ContentType selectedContent() const { return m_selectedContent; }
    /// Shows the section; a section chosen again keeps its detail as it is.
    void setSelectedContent(pevra::ContentType content);

    SidebarView* sidebar() const { return m_sidebar; }
    /// The attachment list while that section is shown, else null.
    MailAttachmentView* attachmentList() const;

signals:
    /// The user confirmed signing out in the sidebar.
    void signOutRequested();
    /// Space or "Preview" on a row of the attachment list.
    void previewRequested(const QString& filePath);

private:
    void showDetail();
    void applyTheme();

    WalletDataStore& m_walletStore;
    ContentType m_selectedContent = ContentType::mailAttachment;
    SidebarView* m_sidebar = nullptr;
    QSplitter* m_split = nullptr;
    QWidget* m_detailHolder = nullptr;
    QWidget* m_detail = nullptr;
};

} // namespace pevra
