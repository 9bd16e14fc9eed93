#pragma once

#include "browser/ContentType.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace pevra {

/// A menu item of the sidebar: icon and label; the whole padded row takes clicks and keyboard activation.
class SidebarItem final : public QAbstractButton
{
    Q_OBJECT

public:
    SidebarItem(const QIcon& icon, const QString& label, QWidget* parent = nullptr);

    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_highlighted; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_highlighted = false;
};

/// The left column: the tier badge, "Attachment" and "Sign Out" with its confirmation. It highlights the
/// section it is told is shown and tells what the user chose.
class SidebarView final : public QWidget
{
    Q_OBJECT

public:
    explicit SidebarView(QWidget* parent = nullptr);

    SidebarItem* attachmentItem() const { return m_attachment; }
    SidebarItem* signOutItem() const { return m_signOut; }
    bool showLogoutConfirmation() const { return m_showLogoutConfirmation; }
    QMessageBox* logoutConfirmation() const { return m_confirmation; }

    ContentType selectedContent() const { return m_selectedContent; }

public slots:
    /// Highlights the item of the section shown.
    void setSelectedContent(pevra::ContentType content);

signals:
    /// The user chose a section.
    void contentChosen(pevra::ContentType content);
    /// The user confirmed signing out.
    void signOutRequested();

private:
    void askToSignOut();
    void applyTheme();

    ContentType m_selectedContent = ContentType::mailAttachment;
    bool m_showLogoutConfirmation = false;
    SidebarItem* m_attachment = nullptr;
    SidebarItem* m_signOut = nullptr;
    QLabel* m_tier = nullptr;
    QFrame* m_divider = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace pevra
