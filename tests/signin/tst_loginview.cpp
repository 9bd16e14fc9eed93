/*
 * Drives the sign-in page of the main window through QtTest against a wallet file that each test
 * writes, or leaves out, in a TestHome. It checks alerts, log lines, the order of signals, unlock
 * timing, window sizes, cancelling, accessibility and layout on short windows. init gives each
 * test a fresh home, store and recipe, and clears the shared LogCapture. Tests call openWindow
 * themselves, after writing the wallet file when they need one, and then use the typing and
 * clicking helpers. cleanup destroys the window and waits until no unlock is running before the
 * store and home go.
 */
#include "LogCapture.h"
#include "TestHome.h"
#include "WalletFixture.h"
#include "app/MainWindow.h"
#include "app/WindowPolicy.h"
#include "browser/MainView.h"
#include "signin/LoadingView.h"
#include "signin/LoginView.h"
#include "signin/SignInScreen.h"
#include "wallet/Errors.h"
#include "wallet/WalletDataStore.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QToolButton>
#include <QtTest>

using namespace pevra;
using namespace pevra::test;

// Per-test fixture: m_store is the store the window signs in against, m_recipe describes the
// wallet written into m_home, and m_log collects every logged line so that tests can count
// messages.
class LoginViewTest : public QObject
{
    Q_OBJECT

private slots:
    // One capture serves the whole run; init only clears it, so each test's counts start at zero.
    void initTestCase() { m_log = std::make_unique<LogCapture>(); }
    void init();
    void cleanup();

    void withoutWalletPromptsAndRefuses();
    void walletWrittenAfterStartSignsIn();
    void failedSignInShowsTheStoreError_data();
    void failedSignInShowsTheStoreError();
    void rightPasswordSignsInAfterOneSecond();
    void signOutLocksEverything();
    void windowKeepsTheSizeTheUserGave();
    void lockWhileSignedOutEmptiesTheField();
    void passwordCanBeRevealedUntilSignIn();
    void enterSignsIn_data();
    void enterSignsIn();
    void loadingViewBlocksClicksAndSpins();
    void cancelAbandonsTheUnlock_data();
    void cancelAbandonsTheUnlock();
    void longPasswordsGetThroughTheField();
    void shortWindowKeepsSignInInSight_data();
    void shortWindowKeepsSignInInSight();

private:
    void openWindow();
    void typePassword(const QString& password);
    void clickSignIn();
    void signIn(const QString& password);
    QString storeError(const QString& password);

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<WalletDataStore> m_store;
    std::unique_ptr<MainWindow> m_window;
    LoginView* m_view = nullptr;       // the window's sign-in page
    std::unique_ptr<LogCapture> m_log; // installed once QtTest has set up its own handler
    WalletRecipe m_recipe;
};

// Only the home, store and recipe are rebuilt here. The window is left to each test so that it can
// write, or withhold, the wallet file before the window first looks for it.
void LoginViewTest::init()
{
    m_home = std::make_unique<TestHome>();
    m_store = std::make_unique<WalletDataStore>();
    m_recipe = WalletRecipe();
    m_log->clear();
}

// The window goes first, then queued pool work is awaited and unlocks may take up to a minute to
// drain, because cancelled derivations keep running. processEvents delivers their queued results
// while the store and home still exist.
void LoginViewTest::cleanup()
{
    m_window.reset();
    m_view = nullptr;
    QThreadPool::globalInstance()->waitForDone();
    QTRY_COMPARE_WITH_TIMEOUT(LoginView::unlocksRunning(), 0, 60000);
    QCoreApplication::processEvents();
    m_store.reset();
    m_home.reset();
}

// A failing QVERIFY here returns only from this helper; the test is marked failed but its own code
// carries on.
void LoginViewTest::openWindow()
{
    WalletDataStore* store = m_store.get();
    m_window = std::make_unique<MainWindow>(*store);
    m_view = m_window->loginView();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// Clearing first makes a retype replace the earlier text instead of appending to it.
void LoginViewTest::typePassword(const QString& password)
{
    QLineEdit* field = m_view->signInScreen()->passwordField();
    field->clear();
    QTest::keyClicks(field, password);
}

void LoginViewTest::clickSignIn()
{
    QTest::mouseClick(m_view->signInScreen()->signInButton(), Qt::LeftButton);
}

// Waits for the signed-in state and then for the window to reach 1200×800, the size a sign-in
// gives it by default.
void LoginViewTest::signIn(const QString& password)
{
    typePassword(password);
    clickSignIn();
    QTRY_VERIFY_WITH_TIMEOUT(m_view->isSignedIn(), 10000);
    QTRY_COMPARE(m_window->size(), QSize(1200, 800));
}

// Computes the expected error text straight from a separate store, outside the view, so that the
// view's alert can be compared with it exactly. Returns "<not loaded>" if the load callback never
// runs, and an empty string if decryption throws nothing.
QString LoginViewTest::storeError(const QString& password)
{
    try {
        WalletDataStore store;
        bool loaded = false;
        store.loadWalletData([&](const WalletData&) { loaded = true; });
        if (!QTest::qWaitFor([&] { return loaded; }))
            return QStringLiteral("<not loaded>");
        store.decryptWallet(SecretBytes::fromUtf8(password));
    } catch (const WalletError& e) {
        return e.description();
    }
    return QString();
}

// No wallet file is written. Opening logs one failed load; clicking Sign In triggers a second
// look, which fails too and yields the alert. No "login ......" line shows that no unlock was
// started.
void LoginViewTest::withoutWalletPromptsAndRefuses()
{
    openWindow();
    QTRY_COMPARE(m_log->count(QStringLiteral("----->>> 加载钱包数据失败: "), true), 1);
    QCOMPARE(m_view->signInScreen()->addressText(), QStringLiteral("Sign in Pevra extension first please!"));
    clickSignIn();
    QTRY_VERIFY(m_view->alert()); // after one more look for the wallet
    QCOMPARE(m_log->count(QStringLiteral("----->>> 加载钱包数据失败: "), true), 2);
    QCOMPARE(m_view->alert()->windowTitle(), QStringLiteral("Sign in failed"));
    QCOMPARE(m_view->alert()->text(), QStringLiteral("Sign in your Pevra Extention in chrome first please "));
    QVERIFY(m_view->showAlert());
    QVERIFY(!m_view->isLoading());
    QCOMPARE(m_log->count(QStringLiteral("------>>> login ......")), 0);
    m_view->alert()->buttons().first()->click();
    QTRY_VERIFY(!m_view->showAlert());
}

void LoginViewTest::walletWrittenAfterStartSignsIn()
{
    openWindow();
    QTRY_COMPARE(m_log->count(QStringLiteral("----->>> 加载钱包数据失败: "), true), 1);
    // The user does what the app asks: signs in to the extension, which writes the wallet, and tries again.
    m_home->writeWalletFile(walletFileContent(m_recipe));
    // The file was missing at the first look; this sign-in only succeeds because pressing Return
    // makes the view look for the wallet again.
    typePassword(m_recipe.password);
    QTest::keyClick(m_view->signInScreen()->passwordField(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(m_view->isSignedIn(), 10000);
    QVERIFY(!m_view->alert());
    QCOMPARE(m_view->signInScreen()->addressText(), m_recipe.pevraAddress);
}

void LoginViewTest::failedSignInShowsTheStoreError_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("wrong") << QStringLiteral("not the password");
    // An empty password must fail with the same store error as a wrong one rather than being
    // refused earlier.
    QTest::newRow("empty") << QString();
}

void LoginViewTest::failedSignInShowsTheStoreError()
{
    QFETCH(QString, password);
    m_home->writeWalletFile(walletFileContent(m_recipe));
    const QString description = storeError(password);
    QCOMPARE(description, QStringLiteral("Decrypt wallet failed：wrong password"));
    // The load and decryption in storeError may log too; clearing leaves only what the window
    // itself logs.
    m_log->clear();

    openWindow();
    QTRY_COMPARE(m_view->pevraAddress(), m_recipe.pevraAddress);
    QCOMPARE(m_view->signInScreen()->addressText(), m_recipe.pevraAddress);
    typePassword(password);
    clickSignIn();
    // Loading is set at once by the click, before the derivation ends.
    QVERIFY(m_view->isLoading());
    QTRY_VERIFY(m_view->showAlert());
    QCOMPARE(m_view->alert()->text(), QStringLiteral("Sign In error:") + description);
    QVERIFY(!m_view->isLoading());
    QVERIFY(!m_view->loadingView());
    QCOMPARE(m_view->password(), password);
    QVERIFY(!m_view->isSignedIn());
    QCOMPARE(m_log->count(QStringLiteral("------>>> login ......")), 1);
    QCOMPARE(m_log->count(QStringLiteral("----->>> decrypt error=") + description), 1);
    // An empty password is skipped because every line contains the empty string and the check
    // would always fail.
    for (const QString& line : m_log->lines())
        QVERIFY2(password.isEmpty() || !line.contains(password), "the password reached the log");

    // Once the alert is dismissed the text is selected in the focused field, so that typing replaces it.
    QLineEdit* field = m_view->signInScreen()->passwordField();
    m_view->alert()->buttons().first()->click();
    QTRY_COMPARE(m_view->focusWidget(), field);
    QCOMPARE(field->selectedText(), password);
    QTest::keyClicks(field, QStringLiteral("again"));
    QCOMPARE(m_view->password(), QStringLiteral("again"));
}

// A correct password unlocks the store, but the view reports sign-in only after a further delay,
// measured from the moment the private key is first published.
void LoginViewTest::rightPasswordSignsInAfterOneSecond()
{
    m_home->writeWalletFile(walletFileContent(m_recipe));
    openWindow();
    QTRY_COMPARE(m_view->pevraAddress(), m_recipe.pevraAddress);

    QElapsedTimer sinceUnlock;
    connect(m_store.get(), &WalletDataStore::walletDataChanged, this, [&] {
        // The timer starts on the first change that carries a private key; later changes leave it
        // alone.
        if (m_store->walletData()->priKey && !sinceUnlock.isValid())
            sinceUnlock.start();
    });
    QStringList order;
    connect(m_view, &LoginView::signedInChanged, this, [&](bool v) { order << QStringLiteral("loggedIn=%1").arg(v); });
    connect(m_view, &LoginView::loadingChanged, this, [&](bool v) { order << QStringLiteral("loading=%1").arg(v); });

    typePassword(m_recipe.password);
    clickSignIn();
    QCOMPARE(m_log->count(QStringLiteral("------>>> login ......")), 1);
    QVERIFY(m_view->loadingView() && m_view->loadingView()->isVisible());
    QTRY_VERIFY(sinceUnlock.isValid());
    QVERIFY(m_view->isLoading());
    QTRY_VERIFY_WITH_TIMEOUT(m_view->isSignedIn(), 5000);
    // 900 ms rather than 1000 allows for timer slack around the one-second wait.
    QVERIFY2(sinceUnlock.elapsed() >= 900, qPrintable(QString::number(sinceUnlock.elapsed())));
    // Loading is cleared only after signed-in turns true, so the loading view still covers the
    // page while the main view takes over.
    QCOMPARE(order,
             QStringList({QStringLiteral("loading=1"), QStringLiteral("loggedIn=1"), QStringLiteral("loading=0")}));
    QCOMPARE(m_log->count(QStringLiteral("------>>> isLoggedIn is:true")), 1);
    QTRY_COMPARE(m_window->size(), QSize(1200, 800));
    // No delegate while signed in, against FixedSizeWindowDelegate::shared() once signed out.
    QVERIFY(!windowDelegate(m_window.get()));
    QCOMPARE(m_store->walletData()->priKey->view(), QByteArrayView(m_recipe.seed));
    QCOMPARE(m_view->password(), QString()); // nothing left in the field behind the main window
}

void LoginViewTest::signOutLocksEverything()
{
    m_home->writeWalletFile(walletFileContent(m_recipe));
    openWindow();
    QTRY_COMPARE(m_view->pevraAddress(), m_recipe.pevraAddress);
    signIn(m_recipe.password);
    // Weak pointers prove that the key buffers are released by every owner, not just detached from
    // the record.
    std::weak_ptr<const SecretBytes> priKey = m_store->walletData()->priKey;
    std::weak_ptr<const SecretBytes> curvePriKey = m_store->walletData()->curvePriKey;
    QStringList order;
    connect(m_store.get(), &WalletDataStore::locked, this, [&] { order << QStringLiteral("store locked"); });
    connect(m_view, &LoginView::signedOut, this, [&] { order << QStringLiteral("signed out"); });
    m_log->clear();

    m_view->setSignedIn(false); // what the sidebar's confirmed sign-out does
    // The store locks before signedOut is emitted, so no listener of signedOut can still see the
    // keys.
    QCOMPARE(order, QStringList({QStringLiteral("store locked"), QStringLiteral("signed out")}));
    QCOMPARE(m_log->count(QStringLiteral("------>>> isLoggedIn is:false")), 1);
    SignInScreen* screen = m_view->signInScreen();
    QVERIFY(screen->isVisible());
    QCOMPARE(screen->addressText(), m_recipe.pevraAddress);
    QCOMPARE(m_view->password(), QString());
    QCOMPARE(screen->passwordField()->echoMode(), QLineEdit::Password);
    QVERIFY(!screen->revealButton()->isChecked());
    QTRY_VERIFY(screen->passwordField()->hasFocus());
    QTRY_COMPARE(m_log->count(QStringLiteral("------>>> adjust login window......")), 1);
    // 400×600 is the signed-out size, set after "adjust login window" is logged.
    QCOMPARE(m_window->size(), QSize(400, 600));
    QCOMPARE(windowDelegate(m_window.get()), &FixedSizeWindowDelegate::shared());
    // The keys are gone, the record stays, so that the address shows and a new sign-in derives them again.
    QVERIFY(m_store->walletData());
    QVERIFY(!m_store->walletData()->priKey);
    QVERIFY(!m_store->walletData()->curvePriKey);
    QVERIFY(priKey.expired());
    QVERIFY(curvePriKey.expired());

    // Enter straight away, nothing typed: the empty password fails like any wrong one.
    QTest::keyClick(screen->passwordField(), Qt::Key_Return);
    QTRY_VERIFY(m_view->showAlert());
    QCOMPARE(m_view->alert()->text(), QStringLiteral("Sign In error:Decrypt wallet failed：wrong password"));
    QVERIFY(!m_view->isSignedIn());
    QVERIFY(!m_store->walletData()->priKey);
    m_view->alert()->buttons().first()->click();

    // Signing in again works and derives the same keys.
    signIn(m_recipe.password);
    QCOMPARE(m_store->walletData()->priKey->view(), QByteArrayView(m_recipe.seed));
}

// Only the first show and signing in or out size the window; minimising, hiding and showing it leave the size the
// user gave it alone, and the next sign-in brings that size back.
void LoginViewTest::windowKeepsTheSizeTheUserGave()
{
    m_home->writeWalletFile(walletFileContent(m_recipe));
    openWindow();
    QTRY_COMPARE(m_view->pevraAddress(), m_recipe.pevraAddress);
    signIn(m_recipe.password);
    const QSize chosen(900, 650);
    m_window->resize(chosen);
    const QPoint place = m_window->pos();

    m_window->showMinimized();
    QTRY_VERIFY(m_window->isMinimized());
    m_window->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->hide();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTest::qWait(50); // what a show would set up runs on the next turns of the event loop
    QCOMPARE(m_window->size(), chosen);
    QCOMPARE(m_window->pos(), place);

    m_view->signOut();
    QTRY_COMPARE(m_window->size(), QSize(400, 600));
    typePassword(m_recipe.password);
    clickSignIn();
    QTRY_VERIFY_WITH_TIMEOUT(m_view->isSignedIn(), 10000);
    // The sign-in brings back the size the user chose, not the 1200×800 default.
    QTRY_COMPARE(m_window->size(), chosen);
}

// A session lock while nobody is signed in still emits signedOut once, empties the field and masks
// it again, but logs no state change.
void LoginViewTest::lockWhileSignedOutEmptiesTheField()
{
    openWindow();
    SignInScreen* screen = m_view->signInScreen();
    typePassword(QStringLiteral("half typed"));
    screen->revealButton()->click();
    QCOMPARE(screen->passwordField()->echoMode(), QLineEdit::Normal);
    int signedOut = 0;
    connect(m_view, &LoginView::signedOut, this, [&] { ++signedOut; });
    m_view->signOut(); // what a session lock does
    QCOMPARE(signedOut, 1);
    QCOMPARE(m_view->password(), QString());
    QCOMPARE(screen->passwordField()->echoMode(), QLineEdit::Password);
    QVERIFY(!screen->revealButton()->isChecked());
    QCOMPARE(m_log->count(QStringLiteral("------>>> isLoggedIn is:false")), 0); // it was false already
}

// Checks the accessible names that screen readers announce, the Tab order from the field to the
// eye, and that signing in masks the field again.
void LoginViewTest::passwordCanBeRevealedUntilSignIn()
{
    openWindow();
    SignInScreen* screen = m_view->signInScreen();
    QLineEdit* field = screen->passwordField();
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QCOMPARE(field->accessibleName(), QStringLiteral("Password"));
    QCOMPARE(screen->signInButton()->accessibleName(), QStringLiteral("Sign In"));
    QCOMPARE(screen->downloadLink()->accessibleName(), QStringLiteral("Pevra Extension Download"));

    // The eye is reachable with Tab from the field and toggles with the space bar.
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* eye = QApplication::focusWidget();
    QCOMPARE(eye, screen->revealButton());
    QCOMPARE(eye->accessibleName(), QStringLiteral("Show password"));
    QTest::keyClick(eye, Qt::Key_Space);
    QCOMPARE(field->echoMode(), QLineEdit::Normal);

    typePassword(QStringLiteral("secret"));
    clickSignIn();
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QVERIFY(!screen->revealButton()->isChecked());
}

void LoginViewTest::enterSignsIn_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    // Keypad Enter arrives as Key_Enter with KeypadModifier; both it and Return must start a
    // sign-in.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
}

void LoginViewTest::enterSignsIn()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    m_home->writeWalletFile(walletFileContent(m_recipe));
    openWindow();
    QTRY_COMPARE(m_view->pevraAddress(), m_recipe.pevraAddress);
    typePassword(m_recipe.password);
    QTest::keyClick(m_view->signInScreen()->passwordField(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The login line is logged as the key is handled, not later.
    QCOMPARE(m_log->count(QStringLiteral("------>>> login ......")), 1);
    QTRY_VERIFY_WITH_TIMEOUT(m_view->isSignedIn(), 5000);
}

void LoginViewTest::loadingViewBlocksClicksAndSpins()
{
    // Two million iterations keep the wrong-password derivation running while the indicator is
    // inspected; it still fails in the end.
    m_recipe.iterations = 2'000'000; // long enough to look at the indicator
    m_home->writeWalletFile(walletFileContent(m_recipe));
    openWindow();
    QTRY_COMPARE(m_view->pevraAddress(), m_recipe.pevraAddress);
    typePassword(QStringLiteral("wrong"));
    clickSignIn();
    LoadingView* loading = m_view->loadingView();
    QVERIFY(loading && loading->isVisible());
    // The overlay covers the whole view, which is why clicks on the screen beneath reach it.
    QCOMPARE(loading->geometry(), m_view->rect());
    QCOMPARE(loading->loadingText(), QStringLiteral("正在登录..."));

    QPropertyAnimation* rotation = loading->rotation();
    QCOMPARE(rotation->duration(), 1000);
    // -1 makes the turn repeat forever: one full linear turn per second.
    QCOMPARE(rotation->loopCount(), -1);
    QCOMPARE(rotation->easingCurve().type(), QEasingCurve::Linear);
    QCOMPARE(rotation->startValue().toReal(), 0.0);
    QCOMPARE(rotation->endValue().toReal(), 360.0);
    QVERIFY(loading->isAnimating());

    // A click on the screen beneath (away from the card and its Cancel) lands on the indicator, and so
    // does typing.
    QPushButton* button = m_view->signInScreen()->downloadLink();
    const QPoint centre = button->mapTo(m_view, button->rect().center());
    QWidget* hit = m_view->childAt(centre);
    QVERIFY(hit == loading || loading->isAncestorOf(hit));
    // Sent to the window handle rather than to a widget, so the events go wherever the window
    // routes them, as real input would.
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, centre);
    for (const char c : {'a', 'b', 'c'})
        QTest::keyClick(m_window->windowHandle(), Qt::Key(Qt::Key_A + (c - 'a')));
    // Still one login and the field unchanged: neither the click nor the keys reached the screen
    // beneath.
    QCOMPARE(m_log->count(QStringLiteral("------>>> login ......")), 1);
    QCOMPARE(m_view->password(), QStringLiteral("wrong"));

    QTRY_VERIFY_WITH_TIMEOUT(!m_view->isLoading(), 30000);
    QVERIFY(!m_view->loadingView());
}

void LoginViewTest::cancelAbandonsTheUnlock_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("whileDeriving");
    QTest::newRow("Escape") << QStringLiteral("escape") << true;
    QTest::newRow("Cancel") << QStringLiteral("button") << true;
    QTest::newRow("session lock") << QStringLiteral("lock") << true;
    // The keys are already published and the window waits out its second: they go again.
    QTest::newRow("Escape in the last second") << QStringLiteral("escape") << false;
}

// Cancelling drops the loading view at once, even though a running derivation keeps going until it
// ends on its own.
void LoginViewTest::cancelAbandonsTheUnlock()
{
    QFETCH(QString, how);
    QFETCH(bool, whileDeriving);
    // With the default recipe the derivation ends quickly and the test instead waits until the key
    // is published, inside the delay before sign-in.
    if (whileDeriving)
        m_recipe.iterations = 1'000'000; // a long derivation; it then fails, an alert nobody may see
    m_home->writeWalletFile(walletFileContent(m_recipe));
    openWindow();
    QTRY_COMPARE(m_view->pevraAddress(), m_recipe.pevraAddress);
    typePassword(m_recipe.password);
    clickSignIn();
    LoadingView* loading = m_view->loadingView();
    QVERIFY(loading);
    QCOMPARE(loading->cancelButton()->text(), QStringLiteral("Cancel"));
    if (whileDeriving)
        QCOMPARE(LoginView::unlocksRunning(), 1);
    else
        QTRY_VERIFY(m_store->walletData()->priKey);

    if (how == u"escape")
        QTest::keyClick(m_window->windowHandle(), Qt::Key_Escape);
    else if (how == u"button")
        QTest::mouseClick(loading->cancelButton(), Qt::LeftButton);
    else
        m_view->signOut();
    // At once, without waiting for the derivation.
    QVERIFY(!m_view->isLoading());
    QVERIFY(!m_view->loadingView());
    if (whileDeriving)
        QCOMPARE(LoginView::unlocksRunning(), 1);
    QLineEdit* field = m_view->signInScreen()->passwordField();
    QTRY_COMPARE(m_view->focusWidget(), field);
    // Escape and Cancel leave the typed password selected for retyping; a session lock clears it,
    // so nothing is selected.
    QCOMPARE(field->selectedText(), how == u"lock" ? QString() : m_recipe.password);
    QVERIFY(!m_store->walletData()->priKey);

    // Its result arrives, is dropped, and nothing follows from it.
    QTRY_COMPARE_WITH_TIMEOUT(LoginView::unlocksRunning(), 0, 60000);
    // 1300 ms exceeds the one-second delay before sign-in, so a sign-in that was not abandoned
    // would have happened by now.
    QTest::qWait(1300);
    QVERIFY(!m_view->isSignedIn());
    QVERIFY(!m_view->showAlert());
    QVERIFY(!m_store->walletData()->priKey);
    QVERIFY(!m_store->walletData()->curvePriKey);
    QCOMPARE(m_log->count(QStringLiteral("------>>> isLoggedIn is:true")), 0);
    QCOMPARE(m_log->count(QStringLiteral("----->>> decrypt error="), true), 0);
}

void LoginViewTest::longPasswordsGetThroughTheField()
{
    // A pasted mebibyte arrives whole.
    openWindow();
    QLineEdit* field = m_view->signInScreen()->passwordField();
    // 1024 × 1024 copies of 'p', pasted with Ctrl+V, must fit in the field without being cut
    // short.
    const QString pasted(1024 * 1024, u'p');
    QGuiApplication::clipboard()->setText(pasted);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(field->text().size(), pasted.size());
    QGuiApplication::clipboard()->clear();
    m_window.reset();
    m_view = nullptr;

    // A wallet whose password is 40,000 characters opens with it. The text goes through the field's own key
    // handling as one key event carrying all of it, as an input method delivers text: 40,000 single key
    // clicks would re-lay out the masked line 40,000 times.
    m_recipe.password.clear();
    // Every character is printable ASCII from '!' to '~', 94 in all. For example, i = 1 gives 7919
    // % 94 = 23, so '!' + 23 = '8'; i = 0 gives '!'.
    for (int i = 0; i < 40'000; ++i)
        m_recipe.password += QChar(u'!' + (i * 7919) % 94);
    m_home->writeWalletFile(walletFileContent(m_recipe));
    openWindow();
    QTRY_COMPARE(m_view->pevraAddress(), m_recipe.pevraAddress);
    field = m_view->signInScreen()->passwordField();
    field->setFocus();
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, m_recipe.password, Qt::NoModifier);
    QCOMPARE(field->text(), m_recipe.password);
    clickSignIn();
    // Waits for either outcome so that a failure reports the alert text through the next check
    // instead of timing out.
    QTRY_VERIFY_WITH_TIMEOUT(m_view->isSignedIn() || m_view->showAlert(), 10000);
    QVERIFY2(m_view->isSignedIn(), qPrintable(m_view->alertMessage()));
    QCOMPARE(m_store->walletData()->priKey->view(), QByteArrayView(m_recipe.seed));
}

void LoginViewTest::shortWindowKeepsSignInInSight_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("shrunk");
    QTest::newRow("full height") << 600 << false;
    // 340 pixels is the height this case stands for; the logo must shrink there and at 300.
    QTest::newRow("1366 × 768 at scale 2, under a window manager") << 340 << true;
    QTest::newRow("shorter still") << 300 << true;
}

void LoginViewTest::shortWindowKeepsSignInInSight()
{
    QFETCH(int, height);
    QFETCH(bool, shrunk);
    // A bare LoginView with no MainWindow, so that only the requested height applies.
    LoginView view(*m_store);
    view.resize(400, height);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* scroll = view.findChild<QScrollArea*>();
    QVERIFY(scroll);
    // The viewport fills the whole height, so the containment checks below measure against the
    // window's own height.
    QTRY_COMPARE(scroll->viewport()->height(), height);
    // The field and the button lie wholly inside what is shown, with nothing to scroll.
    for (QWidget* control : {static_cast<QWidget*>(view.signInScreen()->passwordField()),
                             static_cast<QWidget*>(view.signInScreen()->signInButton())}) {
        const QRect place(control->mapTo(scroll->viewport(), QPoint()), control->size());
        QVERIFY2(
            scroll->viewport()->rect().contains(place),
            qPrintable(
                QStringLiteral("%1,%2 %3×%4").arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height())));
    }
    // A zero maximum means there is nothing to scroll: the whole form fits.
    QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
    // The first QLabel directly under the screen; its height under 80 marks the shrunken layout.
    const auto* logo = view.signInScreen()->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(logo);
    QCOMPARE(logo->height() < 80, shrunk);
}

// QTEST_MAIN builds the QApplication these widget tests need; the moc include compiles the
// Q_OBJECT class declared in this file.
QTEST_MAIN(LoginViewTest)
#include "tst_loginview.moc"
