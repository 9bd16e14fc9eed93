/*
 * Checks that visible labels follow the locale passed to installTranslations, while message texts
 * stay as written. For each locale row it reads the sign-in screen's button, placeholder, link and
 * tooltip, the failed-sign-in alert, the sidebar items, the sign-out confirmation and the
 * file-manager reveal text, in a fixed order, and compares them with the row's expected list. It
 * then translates listWords in two translation contexts, and builds a real row menu to check that
 * its items are in the user's language. A German locale must give the English texts.
 */
#include "TestHome.h"
#include "attachments/DecryptionQueue.h"
#include "browser/AttachmentActions.h"
#include "browser/AttachmentListModel.h"
#include "browser/SidebarView.h"
#include "desktop/DesktopServices.h"
#include "resources/Resources.h"
#include "signin/LoginView.h"
#include "signin/SignInScreen.h"
#include "wallet/WalletDataStore.h"

#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QtTest>

using namespace pevra;

namespace {

// The words the attachment list puts in its menus, headers and marks.
const char* const listWords[] = {
    "Show in Folder", "Cancel", "Open decrypted file", "Decrypted",          "Sort",   "Name",       "Size",
    "Date",           "Search", "Move to Trash",       "Delete Permanently", "Reload", "Open Folder"};

} // namespace

// Titles, buttons and menu items follow the system's language; messages stay as they are.
class TranslationsTest : public QObject
{
    Q_OBJECT

private slots:
    void followsTheLocale_data();
    void followsTheLocale();
};

void TranslationsTest::followsTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("titles"); // in the order the test reads them, below
    QTest::addColumn<QStringList>("listTitles");

    // Same order as the reads below: button, placeholder, link, tooltip, alert title, alert
    // button, the two sidebar items, confirmation title, destructive button, reject button, reveal
    // text; the three "Sign Out" entries are the sidebar item, the confirmation title and its
    // destructive button.
    const QStringList english{
        QStringLiteral("Sign In"),       QStringLiteral("Password"),       QStringLiteral("Pevra Extension Download"),
        QStringLiteral("Show password"), QStringLiteral("Sign in failed"), QStringLiteral("OK"),
        QStringLiteral("Attachment"),    QStringLiteral("Sign Out"),       QStringLiteral("Sign Out"),
        QStringLiteral("Sign Out"),      QStringLiteral("Cancel"),         QStringLiteral("Show in Folder")};
    QStringList englishList;
    for (const char* word : listWords)
        englishList << QString::fromUtf8(word);

    QTest::newRow("Simplified Chinese")
        << QStringLiteral("zh_CN")
        << QStringList{QStringLiteral("登录"),     QStringLiteral("密码"),     QStringLiteral("下载 Pevra 扩展"),
                       QStringLiteral("显示密码"), QStringLiteral("登录失败"), QStringLiteral("确定"),
                       QStringLiteral("附件"),     QStringLiteral("退出登录"), QStringLiteral("退出登录"),
                       QStringLiteral("退出登录"), QStringLiteral("取消"),     QStringLiteral("在文件夹中显示")}
        << QStringList{QStringLiteral("在文件夹中显示"), QStringLiteral("取消"),     QStringLiteral("打开解密后的文件"),
                       QStringLiteral("已解密"),         QStringLiteral("排序"),     QStringLiteral("名称"),
                       QStringLiteral("大小"),           QStringLiteral("日期"),     QStringLiteral("搜索"),
                       QStringLiteral("移到回收站"),     QStringLiteral("永久删除"), QStringLiteral("重新加载"),
                       QStringLiteral("打开文件夹")};
    QTest::newRow("English") << QStringLiteral("en_US") << english << englishList;
    QTest::newRow("unsupported falls back to English") << QStringLiteral("de_DE") << english << englishList;
}

void TranslationsTest::followsTheLocale()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, listTitles);
    // Installed before any widget is built, so texts set at construction are already translated.
    installTranslations(QLocale(locale));
    test::TestHome home;
    WalletDataStore store;
    QStringList seen;

    LoginView view(store);
    SignInScreen* screen = view.signInScreen();
    seen << screen->signInButton()->text() << screen->passwordField()->placeholderText()
         << screen->downloadLink()->text() << screen->revealButton()->toolTip();
    view.signIn(); // no wallet, after one more look: the alert
    QTRY_VERIFY(view.alert());
    seen << view.alert()->windowTitle() << view.alert()->buttons().value(0)->text();
    // Both messages are compared with the same fixed text in every locale row.
    QCOMPARE(view.alert()->text(), QStringLiteral("Sign in your Pevra Extention in chrome first please "));
    QCOMPARE(screen->addressText(), QStringLiteral("Sign in Pevra extension first please!"));
    // Closed here so the alert is gone before the sidebar part begins.
    view.alert()->close();

    SidebarView sidebar;
    seen << sidebar.attachmentItem()->text() << sidebar.signOutItem()->text();
    sidebar.signOutItem()->click();
    QMessageBox* confirmation = sidebar.logoutConfirmation();
    QVERIFY(confirmation);
    seen << confirmation->windowTitle();
    QCOMPARE(confirmation->text(), QStringLiteral("Are you sure to sign out？"));
    // The destructive button is read before the reject button, whatever the box's layout order;
    // '&' mnemonic markers are removed before comparing.
    for (QMessageBox::ButtonRole role : {QMessageBox::DestructiveRole, QMessageBox::RejectRole})
        for (QAbstractButton* button : confirmation->buttons())
            if (confirmation->buttonRole(button) == role)
                seen << button->text().remove(u'&');
    // Rejecting closes the confirmation without signing out.
    confirmation->reject();
    seen << revealInFileManagerText();
    QCOMPARE(seen, titles);

    QStringList listSeen;
    for (const char* word : listWords)
        listSeen << QCoreApplication::translate("pevra::AttachmentActions", word);
    QCOMPARE(listSeen, listTitles);
    listSeen.clear();
    for (const char* word : listWords)
        listSeen << QCoreApplication::translate("pevra::MailAttachmentView", word);
    QCOMPARE(listSeen, listTitles);

    // The row's menu as it is built today: every item in the user's language.
    QWidget host;
    QListView list(&host);
    AttachmentListModel model;
    model.setFolder(QStringLiteral("/x"));
    // A hand-built change with reset set and one added entry, a.1_pevra, gives the model its
    // single row.
    FolderChange listing;
    listing.reset = true;
    listing.added.push_back({QStringLiteral("a.1_pevra"), 10, 0, false, false});
    model.applyChange(listing);
    list.setModel(&model);
    // The current row is set so the context menu built below is for row 0.
    list.setCurrentIndex(model.index(0));
    DecryptionQueue queue(store);
    AttachmentActions actions(&list, &model, &queue, &host);
    // The menu is owned and deleted by the unique_ptr.
    std::unique_ptr<QMenu> rowMenu(actions.contextMenu(nullptr));
    QVERIFY(!rowMenu->actions().isEmpty());
    const bool chinese = locale.startsWith(u"zh");
    // An item passes if it has a Latin letter exactly when the locale is not Chinese: "Move to
    // Trash" passes for en_US, "移到回收站" passes for zh_CN.
    for (QAction* action : rowMenu->actions())
        QVERIFY2(action->text().contains(QRegularExpression(QStringLiteral("[A-Za-z]"))) != chinese,
                 qPrintable(action->text()));
}

QTEST_MAIN(TranslationsTest)
#include "tst_translations.moc"
