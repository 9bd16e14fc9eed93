#pragma once

#include <QDBusConnection>
#include <QObject>

namespace pevra {

/// One Pevra per session. The first process to claim the well-known name on the session bus serves `Activate`
/// there; a later one asks it to show its window and leaves.
class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.pevra.Desktop")

public:
    static constexpr char serviceName[] = "org.pevra.Desktop";
    static constexpr char objectPath[] = "/org/pevra/Desktop";

    enum class Role {
        first,      // this process runs and answers Activate
        handedOver, // another one runs and was asked to show itself: this one should leave
        alone,      // no session bus, or no answer from the one holding the name: run without
    };

    explicit SingleInstance(QDBusConnection connection = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~SingleInstance() override;

    /// Claims the name, or hands over to its holder (waiting up to `timeoutMs` for its answer).
    Role claim(int timeoutMs = 5000);

public slots:
    /// Asked of the running instance by a second start.
    Q_SCRIPTABLE void Activate();

signals:
    void activationRequested();

private:
    QDBusConnection m_connection;
    bool m_registered = false;
};

} // namespace pevra
