/*
 * Builds the signed-in window as a horizontal splitter with the sidebar on the left and, on the
 * right, a holder whose one child is the detail of the selected section. The sidebar's
 * contentChosen drives setSelectedContent, which rebuilds the detail and then tells the sidebar,
 * so its highlight follows. signOutRequested and the attachment list's previewRequested are passed
 * on unchanged. Colours follow the application palette through ThemeWatcher.
 */
#include "browser/MainView.h"

#include "browser/MailAttachmentView.h"
#include "browser/SidebarView.h"
#include "desktop/Theme.h"

#include <QHBoxLayout>
#include <QSplitter>
#include <QVBoxLayout>

namespace pevra {

MainView::MainView(WalletDataStore& walletStore, QWidget* parent)
    : QWidget(parent)
    , m_walletStore(walletStore)
{
    setAutoFillBackground(true);

    m_sidebar = new SidebarView(this);
    // The sidebar learns the starting section before any click, so its highlight matches the first
    // detail.
    m_sidebar->setSelectedContent(m_selectedContent);
    connect(m_sidebar, &SidebarView::contentChosen, this, &MainView::setSelectedContent);
    connect(m_sidebar, &SidebarView::signOutRequested, this, &MainView::signOutRequested);
    m_detailHolder = new QWidget(this);
    auto* holderLayout = new QVBoxLayout(m_detailHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);

    auto* split = new QSplitter(Qt::Horizontal, this);
    m_split = split;
    split->addWidget(m_sidebar);
    split->addWidget(m_detailHolder);
    // Index 1 is the detail holder, so extra width goes to it and the sidebar keeps its 220 px
    // start.
    split->setStretchFactor(1, 1);
    split->setSizes({220, 980});
    split->setChildrenCollapsible(false);
    // A one-pixel handle reads as a divider line, which applyTheme colours.
    split->setHandleWidth(1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);
    // m_detail is still null here, so the delete in showDetail does nothing the first time.
    showDetail();
    // Must come after the splitter is set up: applyTheme reads m_split->handle(1), the handle
    // between the two widgets.
    applyTheme();
    connect(&ThemeWatcher::instance(), &ThemeWatcher::changed, this, &MainView::applyTheme);
}

void MainView::applyTheme()
{
    const Theme& theme = Theme::current();
    QPalette surface = palette();
    surface.setColor(QPalette::Window, theme.surface);
    setPalette(surface);
    // The handle's own palette rather than a style sheet on the splitter: a sheet would reach every view
    // inside it and bring back their old palettes when it is set again.
    QSplitterHandle* handle = m_split->handle(1);
    handle->setAutoFillBackground(true);
    QPalette line = handle->palette();
    line.setColor(QPalette::Window, theme.columnDivider);
    handle->setPalette(line);
}

void MainView::setSelectedContent(ContentType content)
{
    // Choosing the section already shown returns here, so the list and its selection survive.
    if (content == m_selectedContent)
        return;
    m_selectedContent = content;
    showDetail();
    m_sidebar->setSelectedContent(content);
}

MailAttachmentView* MainView::attachmentList() const
{
    // Null when the detail is the plain placeholder widget.
    return qobject_cast<MailAttachmentView*>(m_detail);
}

void MainView::showDetail()
{
    delete m_detail;
    // A new list each time its section is chosen, starting empty and unselected.
    if (m_selectedContent == ContentType::mailAttachment) {
        auto* list = new MailAttachmentView(m_walletStore, m_detailHolder);
        connect(list, &MailAttachmentView::previewRequested, this, &MainView::previewRequested);
        m_detail = list;
    } else
        m_detail = new QWidget(m_detailHolder);
    m_detailHolder->layout()->addWidget(m_detail);
}

} // namespace pevra
