#include "TestHome.h"
#include "attachments/DecryptionQueue.h"
#include "browser/AttachmentActions.h"
#include "browser/AttachmentListModel.h"
#include "browser/SidebarView.h"
#include "resources/Resources.h"
#include "signin/LoginView.h"
#include "signin/SignInScreen.h"
#include "wallet/WalletDataStore.h"

#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

using namespace pevra;

// Titles and menu items follow the system's language; messages stay as they are.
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
    QTest::addColumn<QStringList>("menu");
    QTest::addColumn<QString>("alertTitle");
    QTest::addColumn<QString>("sidebarItem");

    QTest::newRow("Simplified Chinese") << QStringLiteral("zh_CN")
                                        << QStringList{QStringLiteral("在文件夹中显示"), QStringLiteral("解密"),
                                                       QStringLiteral("删除")}
                                        << QStringLiteral("登录失败") << QStringLiteral("附件");
    QTest::newRow("English") << QStringLiteral("en_US")
                             << QStringList{QStringLiteral("Show in Folder"), QStringLiteral("Decrypt"),
                                            QStringLiteral("Delete")}
                             << QStringLiteral("Sign in failed") << QStringLiteral("Attachment");
    QTest::newRow("unsupported falls back to English")
        << QStringLiteral("de_DE")
        << QStringList{QStringLiteral("Show in Folder"), QStringLiteral("Decrypt"), QStringLiteral("Delete")}
        << QStringLiteral("Sign in failed") << QStringLiteral("Attachment");
}

void TranslationsTest::followsTheLocale()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, menu);
    QFETCH(QString, alertTitle);
    QFETCH(QString, sidebarItem);
    installTranslations(QLocale(locale));
    test::TestHome home;

    WalletDataStore store;
    QWidget host;
    QListView list(&host);
    AttachmentListModel model;
    model.setFolder(QStringLiteral("/x"));
    FolderChange listing;
    listing.reset = true;
    listing.added.push_back({QStringLiteral("a.1_pevra"), 10, 0, false, false});
    model.applyChange(listing);
    list.setModel(&model);
    list.setCurrentIndex(model.index(0));
    DecryptionQueue queue(store);
    AttachmentActions actions(&list, &model, &queue, &host);
    std::unique_ptr<QMenu> rowMenu(actions.contextMenu(nullptr));
    QStringList titles;
    for (QAction* action : rowMenu->actions())
        titles << action->text();
    QCOMPARE(titles, menu);

    LoginView view(store, [](Binding<bool>, QWidget* parent) { return new QWidget(parent); });
    view.signIn(); // no wallet: the alert
    QCOMPARE(view.alert()->windowTitle(), alertTitle);
    QCOMPARE(view.alert()->text(), QStringLiteral("Sign in your Pevra Extention in chrome first please "));
    view.alert()->close();

    bool loggedIn = true;
    ContentType content = ContentType::mailAttachment;
    SidebarView sidebar({[&] { return loggedIn; }, [&](bool v) { loggedIn = v; }},
                        {[&] { return content; }, [&](ContentType c) { content = c; }});
    QCOMPARE(sidebar.attachmentItem()->text(), sidebarItem);
    QCOMPARE(view.signInScreen()->signInButton()->text(), QStringLiteral("Sign In")); // the screen's own texts stay
}

QTEST_MAIN(TranslationsTest)
#include "tst_translations.moc"
