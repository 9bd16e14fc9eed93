/*
 * Hands URLs, files and folders to the desktop and turns each outcome into a DesktopResult whose
 * failure text names the file. openURL and openFile answer at once through QDesktopServices.
 * revealInFileManager first asks a file manager over D-Bus to show the items selected, falls back
 * to opening the folder of the first item, and reports to its callback from the event loop.
 */
#include "desktop/DesktopServices.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace pevra {

namespace {

// How long a ShowItems call may stay unanswered before it counts as an error and the folder
// fallback runs.
constexpr int fileManagerTimeoutMs = 3000;

QString nameOf(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // Falls back to the whole path when it has no file name part, e.g. "/tmp/" gives "/tmp/".
    return name.isEmpty() ? path : name;
}

} // namespace

DesktopResult openURL(const QUrl& url)
{
    if (QDesktopServices::openUrl(url))
        return DesktopResult::success();
    return DesktopResult::failure(
        QCoreApplication::translate("DesktopServices", "No web browser could open %1.").arg(url.toDisplayString()));
}

DesktopResult openFile(const QString& path)
{
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return DesktopResult::success();
    return DesktopResult::failure(
        QCoreApplication::translate("DesktopServices", "No application is set up to open “%1”.").arg(nameOf(path)));
}

void revealInFileManager(const QString& path, std::function<void(const DesktopResult&)> done)
{
    revealInFileManager(QStringList{path}, std::move(done));
}

void revealInFileManager(const QStringList& paths, std::function<void(const DesktopResult&)> done)
{
    // With no paths nothing is shown and done is never called.
    if (paths.isEmpty())
        return;
    const QString path = paths.first();
    // Only the first path chooses the folder for the fallback.
    const QString folder = QFileInfo(path).absolutePath();
    // The outcome is reported from the event loop in every case, so callers see one order of events.
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    const auto openFolder = [folder, path, done] {
        const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        if (!done)
            return;
        done(opened ? DesktopResult::success()
                    : DesktopResult::failure(
                          QCoreApplication::translate("DesktopServices", "No file manager could show “%1”.")
                              .arg(nameOf(path))));
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // The timer's context is the application object, so the fallback is dropped if that object
        // is gone.
        QTimer::singleShot(0, app, openFolder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    QStringList uris;
    for (const QString& item : paths)
        uris.append(QUrl::fromLocalFile(item).toString());
    call << uris << QString();
    // Asynchronous, so that a slow or missing file manager never holds up the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, fileManagerTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [openFolder, done](QDBusPendingCallWatcher* self) {
        // A timeout or a missing file manager arrives here as an error and turns into the folder
        // fallback.
        if (self->isError())
            openFolder();
        else if (done)
            done(DesktopResult::success());
        // The watcher has no parent, so it deletes itself here after its one answer.
        self->deleteLater();
    });
}

const char* revealInFileManagerLabel()
{
#ifdef Q_OS_MACOS
    // QT_TRANSLATE_NOOP only marks the text for extraction; the English literal itself is
    // returned.
    return QT_TRANSLATE_NOOP("DesktopServices", "Show In Finder");
#else
    return QT_TRANSLATE_NOOP("DesktopServices", "Show in Folder");
#endif
}

} // namespace pevra

namespace pevra {

QString revealInFileManagerText()
{
    return QCoreApplication::translate("DesktopServices", revealInFileManagerLabel());
}

} // namespace pevra
