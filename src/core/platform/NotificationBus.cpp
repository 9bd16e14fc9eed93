/*
 * Broadcasts named notifications over D-Bus like the default center, but over a connection the
 * caller supplies, and it can have a QObject parent. The constructor subscribes to the fixed
 * signal. post() sends that signal, or queues a local emit when there is no connection or the send
 * fails. receive() re-emits every copy, this process's own included, and the destructor removes
 * the subscription. instance() shares one object on the session bus.
 */
#include "platform/NotificationBus.h"

#include "platform/SystemLog.h"

#include <QDBusMessage>
#include <QDBusMetaType>

namespace pevra {

namespace {

QString text(const char* ascii)
{
    return QString::fromLatin1(ascii);
}

} // namespace

NotificationBus::NotificationBus(const QDBusConnection& connection, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
{
    qDBusRegisterMetaType<UserInfo>();
    // An empty service matches every sender, this process included.
    m_connected = m_connection.isConnected() &&
                  m_connection.connect(QString(), text(objectPath), text(interfaceName), text(signalName), this,
                                       SLOT(receive(QString, QMap<QString, QString>)));
    if (!m_connected)
        qCWarning(lcSystemLog).noquote() << QStringLiteral(
                                                "No D-Bus session bus: file notifications reach only this process (%1)")
                                                .arg(m_connection.lastError().message());
}

NotificationBus::~NotificationBus()
{
    // Only a subscription that succeeded is removed, using the same arguments as the connect so
    // the bus finds the same match.
    if (m_connected)
        m_connection.disconnect(QString(), text(objectPath), text(interfaceName), text(signalName), this,
                                SLOT(receive(QString, QMap<QString, QString>)));
}

NotificationBus& NotificationBus::instance()
{
    // Never deleted, so the destructor's disconnect never runs for this shared instance.
    static NotificationBus* const bus = new NotificationBus(QDBusConnection::sessionBus());
    return *bus;
}

void NotificationBus::post(const QString& name, const UserInfo& userInfo)
{
    if (m_connected) {
        QDBusMessage message = QDBusMessage::createSignal(text(objectPath), text(interfaceName), text(signalName));
        message << name << QVariant::fromValue(userInfo);
        // A successful send emits nothing here: the post returns through receive() like any other
        // sender's.
        if (m_connection.send(message))
            return;
    }
    // Delivered later, as the bus would, so that posting never re-enters the poster.
    QMetaObject::invokeMethod(
        this, [this, name, userInfo] { emit posted(name, userInfo); }, Qt::QueuedConnection);
}

void NotificationBus::flush()
{
    if (!m_connected)
        return;
    // The bus answers in order: once the ping's reply is here, every earlier message has been sent.
    const QDBusMessage ping =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    // Blocks the calling thread for at most 5000 ms. Neither the reply nor its absence is checked.
    m_connection.call(ping, QDBus::Block, 5000);
}

void NotificationBus::receive(const QString& name, const QMap<QString, QString>& userInfo)
{
    emit posted(name, userInfo);
}

} // namespace pevra
