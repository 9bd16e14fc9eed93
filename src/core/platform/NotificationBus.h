#pragma once

#include "platform/NotificationCenter.h"

#include <QDBusConnection>
#include <QObject>

namespace pevra {

/// Notifications shared by all processes of the user, carried as a D-Bus signal:
/// object path /org/pevra/Notifications, interface org.pevra.Notifications, signal Posted(s name, a{ss} userInfo).
/// The posting process hears its own posts. Without a bus, posts stay within the process.
class NotificationBus final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationBus)

public:
    static constexpr const char* objectPath = "/org/pevra/Notifications";
    static constexpr const char* interfaceName = "org.pevra.Notifications";
    static constexpr const char* signalName = "Posted";

    /// Posts and listens on `connection`; a connection that is not connected keeps posts in this process.
    explicit NotificationBus(const QDBusConnection& connection, QObject* parent = nullptr);
    ~NotificationBus() override;

    /// The application's, on the session bus. Created on first use, which must be on the main thread after the
    /// application object exists; never destroyed.
    static NotificationBus& instance();

    /// Sends the notification; it arrives asynchronously, through posted(), in this and every other process.
    void post(const QString& name, const UserInfo& userInfo = {});

    bool isConnectedToBus() const { return m_connected; }

    /// Waits until what was posted so far has left this process; for short-lived posters.
    void flush();

signals:
    void posted(const QString& name, const QMap<QString, QString>& userInfo);

private slots:
    void receive(const QString& name, const QMap<QString, QString>& userInfo);

private:
    QDBusConnection m_connection;
    bool m_connected = false;
};

} // namespace pevra
