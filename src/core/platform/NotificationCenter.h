#pragma once

#include <QMap>
#include <QObject>
#include <QString>

namespace pevra {

/// The user info of a notification: text keys and text values (D-Bus a{ss}).
using UserInfo = QMap<QString, QString>;

/// The process's own notification centre. Posts are delivered synchronously to every observer.
class NotificationCenter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationCenter)

public:
    static NotificationCenter& defaultCenter();

    void post(const QString& name, const UserInfo& userInfo = {});

signals:
    void posted(const QString& name, const QMap<QString, QString>& userInfo);

private:
    NotificationCenter() = default;
};

} // namespace pevra
