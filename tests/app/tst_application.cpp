/*
 * Drives the whole application end to end through its real windows. A wallet and one sealed
 * attachment are written into a TestHome, then the user signs in with the recipe's password,
 * decrypts by double click, deletes the plain file to the Trash from the row menu and signs out. A
 * second test checks that closing the window asks for confirmation only while a decryption is
 * running. sealForRecipe prepares the files that the sign-in view and the attachment list find for
 * themselves, and doubleClick imitates the event order of a real double click. Window sizes are
 * checked at each step: 400x600 while signed out and 1200x800 once signed in.
 */
#include "AttachmentFixture.h"
#include "PrivateSessionBus.h"
#include "TestHome.h"
#include "WalletFixture.h"
#include "app/MainWindow.h"
#include "app/PevraApp.h"
#include "app/WindowPolicy.h"
#include "attachments/DecryptionQueue.h"
#include "attachments/KeyEnvelope.h"
#include "browser/AttachmentListModel.h"
#include "browser/MailAttachmentView.h"
#include "browser/MainView.h"
#include "browser/SidebarView.h"
#include "signin/LoginView.h"
#include "signin/SignInScreen.h"
#include "wallet/KeyDerivation.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QtTest>

using namespace pevra;
using namespace pevra::test;

PEVRA_TEST_PRIVATE_SESSION_BUS

namespace {

// Press, double-click and release as the window system delivers them to a widget.
void doubleClick(QWidget* widget, QPoint pos)
{
    QTest::mousePress(widget, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
    // The global point is mapped from the widget, so handlers reading globalPosition see the same
    // spot as the local one.
    const QPointF global = widget->mapToGlobal(QPointF(pos));
    // The second press of a real double click arrives as a MouseButtonDblClick event, not a press,
    // so it is built by hand and sent synchronously between the two releases.
    QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(pos), global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
}

// The recipe's wallet in `home`, and one attachment sealed for it in the attachments folder.
SealedAttachment sealForRecipe(const TestHome& home, const WalletRecipe& recipe, const QString& name,
                               const QByteArray& plain, quint64 fileId)
{
    // Writes the wallet file for the recipe into home, so the sign-in view has a wallet to find.
    home.writeWalletFile(walletFileContent(recipe));
    // The curve private key comes from the recipe's seed; the attachment is sealed to its public
    // key, so this wallet's key is the one that can open it.
    const SecretBytes curve = deriveCurvePrivateKey(SecretBytes::copyOf(recipe.seed));
    // mkpath creates the missing parent folders too, and succeeds if the folder already exists.
    const QString folder = home.path() + QStringLiteral("/Documents/PevraAttachments");
    QDir().mkpath(folder);
    return sealAttachment(folder, name, plain, curvePublicKey(curve.view().toByteArray()), envelopeNonce(), fileId);
}

} // namespace

// The whole application, as a user drives it, on a real wallet and a sealed attachment.
class ApplicationTest : public QObject
{
    Q_OBJECT

private slots:
    void signInDecryptDeleteSignOut();
    void closingAsksOnlyWhileDecrypting_data();
    void closingAsksOnlyWhileDecrypting();
};

void ApplicationTest::signInDecryptDeleteSignOut()
{
    TestHome home;
    WalletRecipe recipe;
    const SealedAttachment sealed =
        sealForRecipe(home, recipe, QStringLiteral("report.pdf"), "%PDF-1.7 the report", 1712345678);
    // The sealed file's folder, where the decrypted file is expected to appear beside it.
    const QString folder = QFileInfo(sealed.path).path();

    PevraApp app(*qApp);
    MainWindow* window = app.createWindow();
    LoginView* login = window->loginView();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // QTRY because the window system may apply the pinned size only after the window is shown.
    QTRY_COMPARE(window->size(), QSize(400, 600));
    // Waited for, as the view shows the wallet's address only some time after it appears.
    QTRY_COMPARE(login->pevraAddress(), recipe.pevraAddress);

    QTest::keyClicks(login->signInScreen()->passwordField(), recipe.password);
    QTest::mouseClick(login->signInScreen()->signInButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window->isSignedIn(), 10000);
    MainView* main = window->mainView();
    QVERIFY(main);
    QTRY_COMPARE(window->size(), QSize(1200, 800));
    MailAttachmentView* list = main->attachmentList();
    QTRY_COMPARE(list->filePaths(), QStringList{sealed.path}); // the key file is not listed

    // A double click decrypts; the plain file arrives through the application's own D-Bus post.
    QListView* view = list->listView();
    // QListView takes mouse input on its viewport, so the click goes there, at the centre of row
    // 0's rectangle.
    doubleClick(view->viewport(), view->visualRect(list->model()->index(0)).center());
    const QString plain = folder + QStringLiteral("/report.pdf");
    // Two paths once decryption ends: the sealed file and the new plain one.
    QTRY_COMPARE(list->filePaths().size(), 2);
    // No message box below the list means no error was shown during decryption.
    QVERIFY(!list->findChild<QMessageBox*>());
    QVERIFY(QFile::exists(plain));
    QVERIFY(list->filePaths().contains(plain));
    QFile file(plain);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("%PDF-1.7 the report"));

    // Delete from the row's menu moves the file to the Trash and takes its row away.
    const QModelIndex plainRow = list->model()->indexOfFilePath(plain);
    QMenu* menu = list->contextMenuAt(view->visualRect(plainRow).center());
    QCOMPARE(menu->actions().last()->text(), QStringLiteral("Delete"));
    menu->actions().last()->trigger();
    // The test deletes the menu itself once its action has been triggered.
    delete menu;
    QVERIFY(!QFile::exists(plain));
    // The freedesktop Trash keeps files under $XDG_DATA_HOME/Trash/files; exactly one file, under
    // its own name, must be there.
    QCOMPARE(QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files")).entryList(QDir::Files),
             QStringList{QStringLiteral("report.pdf")});
    // Waited for, since the row goes only once the list has seen the file disappear.
    QTRY_COMPARE(list->filePaths(), QStringList{sealed.path});

    // Sign out after the confirmation: back to the pinned sign-in window.
    SidebarView* sidebar = main->sidebar();
    QTest::mouseClick(sidebar->signOutItem(), Qt::LeftButton);
    QMessageBox* confirmation = sidebar->logoutConfirmation();
    QVERIFY(confirmation);
    // Clicks the button with the destructive role, which is the one that signs out.
    for (QAbstractButton* button : confirmation->buttons())
        if (confirmation->buttonRole(button) == QMessageBox::DestructiveRole)
            button->click();
    QVERIFY(!window->isSignedIn());
    QVERIFY(login->signInScreen()->isVisible());
    QTRY_COMPARE(window->size(), QSize(400, 600));
    // After sign-out the window is again handled by the one shared fixed-size delegate that pins
    // sign-in windows.
    QCOMPARE(windowDelegate(window), &FixedSizeWindowDelegate::shared());

    window->close();
    // Waits for pooled background work before the locals, the test home among them, are destroyed.
    QThreadPool::globalInstance()->waitForDone();
}

void ApplicationTest::closingAsksOnlyWhileDecrypting_data()
{
    QTest::addColumn<bool>("working");
    QTest::addColumn<QString>("answer"); // the button clicked in the question
    // Rows: no decryption means closing is immediate; with one running, Cancel keeps the window
    // and Stop and Quit closes it.
    QTest::newRow("nothing running: closes at once") << false << QString();
    QTest::newRow("running, Cancel: stays") << true << QStringLiteral("Cancel");
    QTest::newRow("running, Stop and Quit: closes") << true << QStringLiteral("Stop and Quit");
}

void ApplicationTest::closingAsksOnlyWhileDecrypting()
{
    QFETCH(bool, working);
    QFETCH(QString, answer);
    TestHome home;
    WalletRecipe recipe;
    // Large enough to be still at work when the window is closed.
    const SealedAttachment sealed =
        sealForRecipe(home, recipe, QStringLiteral("big.bin"), QByteArray(256 << 20, 'x'), 42);

    PevraApp app(*qApp);
    // The QPointer becomes null once the window is destroyed, which the closing checks below wait
    // for.
    QPointer<MainWindow> window = app.createWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(window->loginView()->pevraAddress() == recipe.pevraAddress);
    QTest::keyClicks(window->loginView()->signInScreen()->passwordField(), recipe.password);
    // Return in the password field signs in here, where the first test clicks the button.
    QTest::keyClick(window->loginView()->signInScreen()->passwordField(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(window->isSignedIn(), 10000);
    MailAttachmentView* list = window->mainView()->attachmentList();
    QTRY_COMPARE(list->filePaths(), QStringList{sealed.path});
    DecryptionQueue* queue = list->queue();
    if (working) {
        // Starts one decryption directly, without the double click, so the queue has exactly one
        // active job.
        list->decryptFile(sealed.path);
        QCOMPARE(queue->activeCount(), 1);
    }

    window->close();
    if (!working) {
        // Right after close the window is either already gone or hidden, and no question was
        // asked.
        QVERIFY(!window || !window->isVisible());
        QVERIFY(!window || !window->quitQuestion());
        QTRY_VERIFY(!window);
        return;
    }
    QMessageBox* question = window->quitQuestion();
    QVERIFY(question);
    QVERIFY(window->isVisible());
    // The count of running decryptions, 1 here, is part of the question's text.
    QCOMPARE(question->text(), QStringLiteral("Stop 1 decryption and quit?"));
    // Cancel is the default button, so pressing Return keeps the window and its work.
    QCOMPARE(question->defaultButton()->text(), QStringLiteral("Cancel"));
    QAbstractButton* clicked = nullptr;
    for (QAbstractButton* button : question->buttons())
        if (button->text() == answer)
            clicked = button;
    QVERIFY(clicked);
    clicked->click();
    if (answer == QStringLiteral("Cancel")) {
        // A short pause lets any deferred close run before the window is checked to still be
        // shown.
        QTest::qWait(50);
        QVERIFY(window && window->isVisible());
        QVERIFY(!window->quitQuestion());
        window->close(); // asked again, and answered for the test's end
        QVERIFY(window->quitQuestion());
        for (QAbstractButton* button : window->quitQuestion()->buttons())
            if (button->text() == QStringLiteral("Stop and Quit"))
                button->click();
    }
    QTRY_VERIFY(!window);
    // Waits for the stopped decryption's pooled task to end before the home folder goes.
    QThreadPool::globalInstance()->waitForDone();
}

QTEST_MAIN(ApplicationTest)
#include "tst_application.moc"
