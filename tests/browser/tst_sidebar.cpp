/*
 * Drives a shown SidebarView the way the main view wires it: make() records each chosen section in
 * m_content and sets it back as the highlighted selection, and a sign-out request clears
 * m_loggedIn. One test checks the starting highlight, the accessible names, and that a click far
 * from the icon and text still selects the attachment section. The other runs once per data row:
 * it presses Space on the sign-out item, then clicks either the destructive button or another
 * button of the confirmation box, and checks the login state afterwards.
 */
#include "browser/SidebarView.h"

#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using namespace pevra;

class SidebarTest : public QObject
{
    Q_OBJECT

private slots:
    void highlightsTheSelectedSection();
    void signOutAsksFirst_data();
    void signOutAsksFirst();

private:
    // Set back to true by every make(), so each data row of signOutAsksFirst starts signed in;
    // only the signOutRequested handler clears it.
    bool m_loggedIn = true;
    // The last section reported through contentChosen; it starts as the attachment section, which
    // the fresh view is checked to highlight.
    ContentType m_content = ContentType::mailAttachment;
    std::unique_ptr<SidebarView> make();
};

std::unique_ptr<SidebarView> SidebarTest::make()
{
    m_loggedIn = true;
    auto view = std::make_unique<SidebarView>();
    // As the main view does: what the user chose is shown, and highlighted.
    connect(view.get(), &SidebarView::contentChosen, this, [this, sidebar = view.get()](ContentType content) {
        m_content = content;
        sidebar->setSelectedContent(content);
    });
    connect(view.get(), &SidebarView::signOutRequested, this, [this] { m_loggedIn = false; });
    // A fixed size and show() give the items real geometry, which the edge click and the keyboard
    // focus in the tests rely on.
    view->resize(220, 600);
    view->show();
    return view;
}

void SidebarTest::highlightsTheSelectedSection()
{
    auto view = make();
    QVERIFY(view->attachmentItem()->isHighlighted());
    QVERIFY(!view->signOutItem()->isHighlighted());
    QCOMPARE(view->attachmentItem()->accessibleName(), QStringLiteral("Attachment"));
    QCOMPARE(view->signOutItem()->accessibleName(), QStringLiteral("Sign Out"));

    // The whole row takes the click, far from the icon and text.
    m_content = ContentType::none;
    view->setSelectedContent(m_content);
    QVERIFY(!view->attachmentItem()->isHighlighted());
    SidebarItem* item = view->attachmentItem();
    // The click lands 3 pixels in from the row's right edge at half its height; for a row 220
    // wide, that is x = 217.
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(item->width() - 3, item->height() / 2));
    QCOMPARE(m_content, ContentType::mailAttachment);
    QVERIFY(item->isHighlighted());
}

void SidebarTest::signOutAsksFirst_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("cancel") << false;
    QTest::newRow("confirm") << true;
}

void SidebarTest::signOutAsksFirst()
{
    QFETCH(bool, confirm);
    auto view = make();
    view->signOutItem()->setFocus();
    QTest::keyClick(view->signOutItem(), Qt::Key_Space); // keyboard works as a click
    QVERIFY(view->showLogoutConfirmation());
    QMessageBox* box = view->logoutConfirmation();
    QVERIFY(box && box->isVisible());
    QCOMPARE(box->windowTitle(), QStringLiteral("Sign Out"));
    QCOMPARE(box->text(), QStringLiteral("Are you sure to sign out？"));
    QAbstractButton* chosen = nullptr;
    // In the "confirm" row this picks the destructive button; in the "cancel" row it picks a
    // non-destructive one, the last such button if there are several.
    for (QAbstractButton* button : box->buttons())
        if ((box->buttonRole(button) == QMessageBox::DestructiveRole) == confirm)
            chosen = button;
    QVERIFY(chosen);
    if (confirm)
        QCOMPARE(chosen->text(), QStringLiteral("Sign Out"));
    chosen->click();
    // Confirming signs out, so m_loggedIn becomes false; cancelling leaves it true.
    QCOMPARE(m_loggedIn, !confirm);
    QVERIFY(!view->showLogoutConfirmation());
    // A sign-out, whether confirmed or cancelled, leaves the chosen section unchanged.
    QCOMPARE(m_content, ContentType::mailAttachment);
}

QTEST_MAIN(SidebarTest)
#include "tst_sidebar.moc"
