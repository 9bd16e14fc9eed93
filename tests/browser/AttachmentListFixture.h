#pragma once

// A shown attachment list in a throwaway home, with the few moves the browser tests make on it.

#include "AttachmentFixture.h"
#include "TestHome.h"
#include "attachments/AttachmentsFolderMonitor.h"
#include "attachments/KeyEnvelope.h"
#include "browser/AttachmentActions.h"
#include "browser/AttachmentListController.h"
#include "browser/AttachmentListModel.h"
#include "browser/MailAttachmentView.h"
#include "wallet/WalletDataStore.h"

#include "attachments/FolderListing.h"
#include <QAbstractButton>
#include <QApplication>

#include <QDir>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <sodium.h>

#include <memory>

namespace pevra::test {

class AttachmentListFixture
{
public:
    AttachmentListFixture()
        : home(std::make_unique<TestHome>())
        , folder(home->path() + QStringLiteral("/Documents/PevraAttachments"))
    {
        view = std::make_unique<MailAttachmentView>(store);
        view->resize(800, 600);
    }
    ~AttachmentListFixture()
    {
        view.reset();
        home.reset();
    }

    /// A wallet whose key opens what seal() seals.
    void unlock()
    {
        QByteArray secret(32, Qt::Uninitialized);
        randombytes_buf(secret.data(), size_t(secret.size()));
        walletPublic = sealing::curvePublicKey(secret);
        WalletData wallet;
        wallet.curvePriKey = std::make_shared<const SecretBytes>(SecretBytes::copyOf(secret));
        store.setWalletData(wallet);
    }

    sealing::SealedAttachment seal(const QString& name, qsizetype size, quint64 id)
    {
        QDir().mkpath(folder);
        return sealing::sealAttachment(folder, name, plainBytes(size), walletPublic, envelopeNonce(), id);
    }

    static QByteArray plainBytes(qsizetype size)
    {
        QByteArray plain(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            plain[i] = char(i * 7 + i / 4096);
        return plain;
    }

    /// Writes a file, with the modification time `modified` (ms since the epoch) when given.
    /// A plain file as a decryption of the attachment `fileId` leaves it: with its record of the attachment.
    QString writeDecrypted(const QString& name, const QString& fileId)
    {
        const QString path = write(name);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot open %s", qPrintable(path));
        recordOrigin(file.handle(), fileId); // where the file system keeps none, the mark goes by name
        return path;
    }

    QString write(const QString& name, const QByteArray& content = "x", qint64 modified = 0)
    {
        const QString path = folder + u'/' + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        if (modified != 0 &&
            (!file.flush() || // a write still buffered would set the time again
             !file.setFileTime(QDateTime::fromMSecsSinceEpoch(modified), QFileDevice::FileModificationTime)))
            qFatal("cannot set the time of %s", qPrintable(path));
        return path;
    }

    /// Shows the list and waits for its first listing.
    bool show()
    {
        view->show();
        view->activateWindow(); // the keys go through shortcuts, which want an active window
        if (!QTest::qWaitForWindowExposed(view.get()) || !QTest::qWaitForWindowActive(view.get()))
            return false;
        return idle();
    }

    /// Waits until no listing runs or waits to run.
    bool idle(int timeout = 20000)
    {
        return QTest::qWaitFor([this] { return !view->monitor()->isBusy(); }, timeout);
    }

    /// The names of the rows, in order.
    QStringList names() const { return view->model()->fileNames(); }
    QListView* list() const { return view->listView(); }
    QModelIndex row(const QString& name) const { return view->model()->indexOfName(name); }
    QPoint centre(const QString& name) const { return list()->visualRect(row(name)).center(); }

    QStringList selectedNames() const
    {
        QStringList names;
        for (const QModelIndex& index : list()->selectionModel()->selectedRows())
            names << index.data(AttachmentListModel::FileNameRole).toString();
        names.sort();
        return names;
    }

    void select(const QStringList& names)
    {
        QItemSelectionModel* selection = list()->selectionModel();
        selection->clearSelection();
        for (const QString& name : names)
            selection->select(row(name), QItemSelectionModel::Select);
        if (!names.isEmpty())
            selection->setCurrentIndex(row(names.last()), QItemSelectionModel::NoUpdate);
    }

    /// The visible menus, popups and alerts: what the user sees on top of the list.
    template<typename T> static QList<T*> visible()
    {
        QList<T*> shown;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* typed = qobject_cast<T*>(widget); typed && typed->isVisible())
                shown << typed;
        return shown;
    }

    static QStringList titles(const QMenu* menu)
    {
        QStringList result;
        for (QAction* action : menu->actions())
            if (action->isVisible())
                result << action->text();
        return result;
    }

    std::unique_ptr<TestHome> home;
    WalletDataStore store;
    QByteArray walletPublic;
    QString folder;
    std::unique_ptr<MailAttachmentView> view;
};

/// Press, double-click and release, as the window system delivers them.
inline void doubleClick(QWidget* widget, QPoint pos)
{
    QTest::mousePress(widget, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
    QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(pos), widget->mapToGlobal(QPointF(pos)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
}

/// Runs `command` in another process, which posts nothing: only the folder watch can see what it does.
inline bool runExternally(const QString& command)
{
    QProcess process;
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline QString quoted(const QString& path)
{
    return u'\'' + path + u'\'';
}

/// Answers the next modal message box that a nested exec() shows, with the button of `role`, and records its
/// texts. Polls, because the box appears inside the action that is triggered after this is armed.
class MessageBoxAnswer
{
public:
    explicit MessageBoxAnswer(QMessageBox::ButtonRole role)
        : m_role(role)
    {
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] {
            for (QMessageBox* box : AttachmentListFixture::visible<QMessageBox>()) {
                text = box->text();
                informativeText = box->informativeText();
                ++shown;
                for (QAbstractButton* button : box->buttons())
                    if (box->buttonRole(button) == m_role) {
                        button->click();
                        return;
                    }
            }
        });
        m_poll.start(20);
    }

    int shown = 0;
    QString text;
    QString informativeText;

private:
    QMessageBox::ButtonRole m_role;
    QTimer m_poll;
};

} // namespace pevra::test
