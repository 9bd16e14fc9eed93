/*
 * Hands URLs and local files to the desktop's default handlers, and shows files selected in the
 * file manager over the session D-Bus. When there is no bus, or the call errors or times out, it
 * opens the folder of the first path instead. The one-path form passes no failure callback to the
 * list form. The call runs asynchronously: a watcher it creates on the heap gets the reply, falls
 * back if needed, and deletes itself.
 */
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

namespace pevra {

namespace {
// If no reply comes within 3 s, the pending call finishes with an error, and the watcher opens the
// folder instead.
constexpr int fileManagerTimeoutMs = 3000;
} // namespace

bool openURL(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

bool openFile(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void revealInFileManager(const QString& path)
{
    revealInFileManager(QStringList{path}, {});
}

void revealInFileManager(const QStringList& paths, const std::function<void(const QString&)>& onFailure)
{
    if (paths.isEmpty())
        return;
    // Only the first path's folder is used in the fallback, so paths in other folders are not
    // shown then.
    const QString folder = QFileInfo(paths.first()).absolutePath();
    // Captured by value: it runs later, from the watcher's callback, after this function has
    // returned.
    const auto openFolder = [folder, onFailure] {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)) && onFailure)
            onFailure(QStringLiteral("no file manager is available"));
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    QStringList uris;
    for (const QString& path : paths)
        uris.append(QUrl::fromLocalFile(path).toString());
    // ShowItems takes the list of file URIs and a second string, which is left empty here.
    call << uris << QString();
    // Asynchronous, so that a slow or missing file manager never holds up the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, fileManagerTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [openFolder](QDBusPendingCallWatcher* self) {
        if (self->isError())
            openFolder();
        // The watcher is allocated per call and has no parent, so it has to delete itself here
        // once the reply is handled.
        self->deleteLater();
    });
}

QString revealMenuTitle()
{
    return QCoreApplication::translate("FileRow", "Show in Folder");
}

} // namespace pevra
