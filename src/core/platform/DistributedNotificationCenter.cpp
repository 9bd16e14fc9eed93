/*
 * Carries named notifications, each with a map of string details, between processes on the D-Bus
 * session bus, and falls back to delivery inside this process when there is no bus. One instance,
 * made on first use, subscribes to a fixed signal when it is built. post() broadcasts that signal,
 * and receive() turns every copy that arrives, this process's own included, into the posted
 * signal. flush() waits until earlier posts have left.
 */
#include "platform/DistributedNotificationCenter.h"

#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>

namespace pevra {

namespace {

QString text(const char* ascii)
{
    return QString::fromLatin1(ascii);
}

} // namespace

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter()
{
    // Made on first call and never deleted, so the reference stays valid even while static objects
    // are destroyed at exit.
    static DistributedNotificationCenter* const center = new DistributedNotificationCenter;
    return *center;
}

DistributedNotificationCenter::DistributedNotificationCenter()
{
    // Registering the map type lets QVariant::fromValue(userInfo) be marshalled into a bus message
    // and lets arriving maps be unmarshalled for receive().
    qDBusRegisterMetaType<UserInfo>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // An empty service matches every sender, this process included.
    m_connected = bus.isConnected() && bus.connect(QString(), text(objectPath), text(interfaceName), text(signalName),
                                                   this, SLOT(receive(QString, QMap<QString, QString>)));
    if (!m_connected)
        qCWarning(lcSystemLog).noquote() << QStringLiteral(
                                                "No D-Bus session bus: file notifications reach only this process (%1)")
                                                .arg(bus.lastError().message());
}

void DistributedNotificationCenter::post(const QString& name, const UserInfo& userInfo)
{
    if (m_connected) {
        QDBusMessage message = QDBusMessage::createSignal(text(objectPath), text(interfaceName), text(signalName));
        message << name << QVariant::fromValue(userInfo);
        // A send that succeeds emits nothing here, because the sender's own copy comes back
        // through receive(). A failed send falls through to the local delivery below.
        if (QDBusConnection::sessionBus().send(message))
            return;
    }
    // Delivered later, as the bus would, so that posting never re-enters the poster.
    QMetaObject::invokeMethod(
        this, [this, name, userInfo] { emit posted(name, userInfo); }, Qt::QueuedConnection);
}

void DistributedNotificationCenter::flush()
{
    if (!m_connected)
        return;
    // The bus answers in order: once the ping's reply is here, every earlier message has been sent.
    const QDBusMessage ping =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    // Blocks the calling thread for at most 5000 ms. The reply is not inspected, so a timeout or
    // an error reply just ends the wait.
    QDBusConnection::sessionBus().call(ping, QDBus::Block, 5000);
}

void DistributedNotificationCenter::receive(const QString& name, const QMap<QString, QString>& userInfo)
{
    emit posted(name, userInfo);
}

} // namespace pevra
