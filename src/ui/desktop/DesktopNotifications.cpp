/*
 * Sends one desktop notification over the session bus and returns without waiting for it to
 * appear.
 */
#include "desktop/DesktopNotifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace pevra {

void notifyDesktop(const QString& summary, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Notify's arguments in order: application name, replaces id 0 for a new notice, icon name,
    // summary, body, no actions, a desktop-entry hint, and expiry -1 for the server's default.
    call << QCoreApplication::applicationName() << uint(0) << QStringLiteral("org.pevra.Pevra") << summary << body
         << QStringList() << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("org.pevra.Pevra")}}
         << int(-1);
    // No reply is awaited: without a service the error reply goes unread.
    bus.send(call);
}

} // namespace pevra
