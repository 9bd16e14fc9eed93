#include "TestHome.h"
#include "attachments/AttachmentsFolder.h"
#include "browser/MailAttachmentView.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/NotificationCenter.h"
#include "wallet/WalletDataStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace pevra;
using namespace pevra::test;

class MailAttachmentViewTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void emptyFolderShowsPlaceholder();
    void listsVisibleEntriesOnly();
    void reloadsOnEveryTrigger();
    void fileMovesCountOnlyWhileShown();
    void burstOfNotificationsReloadsOnce();
    void selectionFollowsClicksAndSurvivesReloads();
    void keyboardReachesRowsAndMenus();

private:
    QString touch(const QString& name);
    QStringList names() const;
    void show();

    std::unique_ptr<TestHome> m_home;
    WalletDataStore m_store;
    std::unique_ptr<MailAttachmentView> m_view;
    QString m_folder;
};

void MailAttachmentViewTest::init()
{
    m_home = std::make_unique<TestHome>();
    m_folder = m_home->path() + QStringLiteral("/Documents/PevraAttachments");
    m_view = std::make_unique<MailAttachmentView>(m_store);
    m_view->resize(800, 600);
}

void MailAttachmentViewTest::cleanup()
{
    m_view.reset();
    m_home.reset();
}

QString MailAttachmentViewTest::touch(const QString& name)
{
    QDir().mkpath(m_folder);
    QFile file(m_folder + u'/' + name);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write");
    return file.fileName();
}

QStringList MailAttachmentViewTest::names() const
{
    QStringList result;
    for (const QString& url : m_view->fileURLs())
        result << url.section(u'/', -1);
    result.sort();
    return result;
}

void MailAttachmentViewTest::show()
{
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

void MailAttachmentViewTest::emptyFolderShowsPlaceholder()
{
    show();
    QVERIFY(m_view->emptyLabel()->isVisible());
    QCOMPARE(m_view->emptyLabel()->text(), QStringLiteral("No Pevra files"));
    QVERIFY(!m_view->listView()->isVisible());
    QVERIFY(!QFileInfo::exists(m_folder)); // listing never creates the folder
}

void MailAttachmentViewTest::listsVisibleEntriesOnly()
{
    touch(QStringLiteral("report.pdf.1712345678_pevra"));
    touch(QStringLiteral(".1712345678"));
    QDir().mkpath(m_folder + QStringLiteral("/sub"));
    show();
    QCOMPARE(names(), QStringList({QStringLiteral("report.pdf.1712345678_pevra"), QStringLiteral("sub")}));
    QVERIFY(m_view->listView()->isVisible());
    const QModelIndex first = m_view->model()->index(0);
    QCOMPARE(first.data(Qt::AccessibleTextRole).toString(), first.data(Qt::DisplayRole).toString());
}

void MailAttachmentViewTest::reloadsOnEveryTrigger()
{
    show();
    QSignalSpy reloads(m_view.get(), &MailAttachmentView::reloaded);

    touch(QStringLiteral("a.txt"));
    std::unique_ptr<QMenu> menu(m_view->contextMenuAt(QPoint(-1, -1)));
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("Reload"));
    menu->actions().first()->trigger();
    QCOMPARE(names(), QStringList{QStringLiteral("a.txt")});

    touch(QStringLiteral("b.txt"));
    NotificationCenter::defaultCenter().post(refreshFileListNotification);
    QTRY_COMPARE(names(), QStringList({QStringLiteral("a.txt"), QStringLiteral("b.txt")}));

    touch(QStringLiteral("c.txt"));
    DistributedNotificationCenter::defaultCenter().post(fileMovedNotification);
    QTRY_COMPARE(names().size(), 3);
    QCOMPARE(reloads.size(), 3);
}

void MailAttachmentViewTest::fileMovesCountOnlyWhileShown()
{
    show();
    QVERIFY(m_view->isObservingFileMoves());
    m_view->hide();
    QVERIFY(!m_view->isObservingFileMoves());
    touch(QStringLiteral("late.txt"));
    QSignalSpy reloads(m_view.get(), &MailAttachmentView::reloaded);
    DistributedNotificationCenter::defaultCenter().post(fileMovedNotification,
                                                        {{QStringLiteral("path"), QStringLiteral("/x")}});
    QTest::qWait(300);
    QCOMPARE(reloads.size(), 0);
    // The in-process notification still counts while the list is part of the window.
    NotificationCenter::defaultCenter().post(refreshFileListNotification);
    QTRY_COMPARE(reloads.size(), 1);
    m_view->show();
    QCOMPARE(reloads.size(), 2);
    QCOMPARE(names(), QStringList{QStringLiteral("late.txt")});
}

void MailAttachmentViewTest::burstOfNotificationsReloadsOnce()
{
    show();
    QSignalSpy reloads(m_view.get(), &MailAttachmentView::reloaded);
    for (int i = 0; i < 5; ++i)
        NotificationCenter::defaultCenter().post(refreshFileListNotification);
    QTRY_COMPARE(reloads.size(), 1);
    QTest::qWait(50);
    QCOMPARE(reloads.size(), 1);
}

void MailAttachmentViewTest::selectionFollowsClicksAndSurvivesReloads()
{
    const QString a = touch(QStringLiteral("a.txt"));
    touch(QStringLiteral("b.txt"));
    show();
    QListView* list = m_view->listView();
    const QModelIndex rowA = m_view->model()->index(m_view->model()->rowOf(a));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(rowA).center());
    QCOMPARE(m_view->selectedFile(), a);
    QVERIFY(rowA.data(AttachmentListModel::IsSelectedRole).toBool());

    QFile::remove(a);
    m_view->loadFiles();
    QCOMPARE(m_view->selectedFile(), a); // kept, though no row shows it
    for (int row = 0; row < m_view->model()->rowCount(); ++row)
        QVERIFY(!m_view->model()->index(row).data(AttachmentListModel::IsSelectedRole).toBool());

    touch(QStringLiteral("a.txt"));
    m_view->loadFiles();
    QVERIFY(m_view->model()->index(m_view->model()->rowOf(a)).data(AttachmentListModel::IsSelectedRole).toBool());
}

void MailAttachmentViewTest::keyboardReachesRowsAndMenus()
{
    touch(QStringLiteral("x.1_pevra"));
    show();
    QListView* list = m_view->listView();
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Down);
    QVERIFY(list->currentIndex().isValid());
    QCOMPARE(m_view->selectedFile(), m_folder + QStringLiteral("/x.1_pevra"));

    for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Menu), QKeyCombination(Qt::SHIFT | Qt::Key_F10)}) {
        QTest::keyClick(list, keys.key(), keys.keyboardModifiers());
        QTRY_VERIFY(QApplication::activePopupWidget());
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 3);
        QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Decrypt"));
        menu->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    // Enter does what a double click does: decrypting without a wallet shows the row's alert.
    QTest::keyClick(list, Qt::Key_Return);
    auto* alert = m_view->findChild<QMessageBox*>();
    QVERIFY(alert);
    QCOMPARE(alert->text(), QStringLiteral("Decrypt wallet please"));
    alert->buttons().first()->click();
}

QTEST_MAIN(MailAttachmentViewTest)
#include "tst_mailattachmentview.moc"
