/*
 * Checks what assistive technology and keyboard users get from the application's widgets. It
 * covers the main window's accessible role and name, and a non-empty accessible name on each
 * visible, tab-focusable control of the sign-in and main views. It also checks that the focus ring
 * on the password reveal button appears only once that button holds keyboard focus, and that
 * Escape dismisses both the failed-sign-in alert and the sign-out confirmation without choosing
 * sign-out. Each test creates a test::TestHome first, so it is destroyed after every widget built
 * below it.
 */
#include "TestHome.h"
#include "app/MainWindow.h"
#include "app/PevraApp.h"
#include "browser/MainView.h"
#include "browser/SidebarView.h"
#include "desktop/Theme.h"
#include "signin/LoginView.h"
#include "signin/SignInScreen.h"
#include "wallet/WalletDataStore.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

using namespace pevra;

// What a screen reader and a keyboard user meet.
class AccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    void windowIsANamedFrame();
    void everyControlHasAName_data();
    void everyControlHasAName();
    void eyeToggleShowsFocus();
    void escapeClosesAlerts_data();
    void escapeClosesAlerts();
};

void AccessibilityTest::windowIsANamedFrame()
{
    test::TestHome home;
    PevraApp app(*qApp);
    // createWindow hands back a raw pointer; the unique_ptr deletes the window when the test
    // returns.
    std::unique_ptr<MainWindow> window(app.createWindow());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(window.get());
    QVERIFY(frame);
    QCOMPARE(frame->role(), QAccessible::Window);
    QCOMPARE(frame->text(QAccessible::Name), QStringLiteral("Pevra"));
}

void AccessibilityTest::everyControlHasAName_data()
{
    QTest::addColumn<bool>("signedIn");
    // The row's flag picks the view below: false builds a LoginView, true a MainView.
    QTest::newRow("sign-in screen") << false;
    QTest::newRow("main view") << true;
}

void AccessibilityTest::everyControlHasAName()
{
    QFETCH(bool, signedIn);
    test::TestHome home;
    WalletDataStore store;
    std::unique_ptr<QWidget> view;
    if (signedIn)
        view = std::make_unique<MainView>(store);
    else
        view = std::make_unique<LoginView>(store);
    // The same 1200x800 the signed-in window reaches in the application test.
    view->resize(1200, 800);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    int controls = 0;
    for (QWidget* widget : view->findChildren<QWidget*>()) {
        // Qt::TabFocus is set in TabFocus, StrongFocus and WheelFocus, so only widgets a Tab key
        // can reach count; NoFocus and ClickFocus-only widgets, like hidden ones, are skipped.
        if (!widget->isVisible() || !(widget->focusPolicy() & Qt::TabFocus))
            continue;
        ++controls;
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(control);
        // The failure message is the control's class name, so an unnamed control can be traced.
        QVERIFY2(!control->text(QAccessible::Name).isEmpty(), widget->metaObject()->className());
    }
    // At least two controls must be seen, so an empty or hidden view cannot pass the loop without
    // checking anything.
    QVERIFY(controls >= 2);
}

void AccessibilityTest::eyeToggleShowsFocus()
{
    test::TestHome home;
    WalletDataStore store;
    LoginView view(store);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QToolButton* eye = view.signInScreen()->revealButton();
    // Counts the pixels of a grab of the eye button that exactly equal the theme's focus ring
    // colour.
    const auto ringPixels = [&] {
        const QImage image = eye->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y) == Theme::current().focusRing;
        return count;
    };
    view.signInScreen()->passwordField()->setFocus();
    QTRY_VERIFY(view.signInScreen()->passwordField()->hasFocus());
    // Focus sits on the password field, not the eye, so no ring pixel may be drawn yet.
    QCOMPARE(ringPixels(), 0);
    // Tab from the password field must land on the eye, so the eye follows the field in the tab
    // chain.
    QTest::keyClick(view.signInScreen()->passwordField(), Qt::Key_Tab);
    QTRY_VERIFY(eye->hasFocus());
    // With an eye 24 pixels wide, more than 48 ring-coloured pixels are needed.
    QVERIFY(ringPixels() > 2 * eye->width()); // a ring round it, not a speck
}

void AccessibilityTest::escapeClosesAlerts_data()
{
    QTest::addColumn<QString>("alert");
    QTest::newRow("sign-in failed") << QStringLiteral("sign-in");
    QTest::newRow("sign-out confirmation") << QStringLiteral("sign-out");
}

void AccessibilityTest::escapeClosesAlerts()
{
    QFETCH(QString, alert);
    test::TestHome home;
    WalletDataStore store;
    LoginView view(store);
    SidebarView sidebar;
    bool signOutRequested = false;
    // Records whether the sidebar ever emits signOutRequested during the row.
    connect(&sidebar, &SidebarView::signOutRequested, this, [&] { signOutRequested = true; });
    // Both hosts are built in every row, but only the one that owns the row's alert is shown.
    QWidget* host = alert == u"sign-in" ? static_cast<QWidget*>(&view) : &sidebar;
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host));
    // A QPointer becomes null if the box is deleted when it closes, which the check after Escape
    // accepts as closed.
    QPointer<QMessageBox> box;
    if (alert == u"sign-in") {
        view.signIn(); // no wallet, after one more look: the alert
        QTRY_VERIFY(view.alert());
        box = view.alert();
    } else {
        // Clicking the sign-out item is what opens the confirmation the sidebar then hands out.
        sidebar.signOutItem()->click();
        box = sidebar.logoutConfirmation();
    }
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QTest::keyClick(box, Qt::Key_Escape);
    // Either outcome counts: the box deleted, or still alive but hidden.
    QTRY_VERIFY(!box || !box->isVisible());
    QVERIFY(!signOutRequested); // Escape is never the destructive answer
    QVERIFY(!sidebar.showLogoutConfirmation());
}

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
