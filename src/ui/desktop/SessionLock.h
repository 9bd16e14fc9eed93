#pragma once

#include <QDBusConnection>
#include <QObject>

namespace pevra {

/// Hears the desktop session lock: logind's Lock for our session on the system bus, and the screen saver's
/// ActiveChanged(true) on the session bus. Either, both or neither may be there; a missing service costs
/// nothing and nothing blocks start-up.
class SessionLock final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionLock)

public:
    /// Listens on the user's session bus and the system bus.
    explicit SessionLock(QObject* parent = nullptr);
    /// Listens on the buses given; tests pass a private bus as both.
    SessionLock(const QDBusConnection& sessionBus, const QDBusConnection& systemBus, QObject* parent = nullptr);

    /// The logind session object we listen to, once known; empty before or without logind.
    QString logindSession() const { return m_logindSession; }

signals:
    void locked();
    /// logind answered (or failed to answer) which session is ours; for tests.
    void logindSessionResolved(const QString& path);

private slots:
    void screenSaverActiveChanged(bool active);
    void logindLock();

private:
    void listenToScreenSavers();
    void findLogindSession(const QString& method, const QVariant& argument, bool lastTry);

    QDBusConnection m_sessionBus;
    QDBusConnection m_systemBus;
    QString m_logindSession;
};

} // namespace pevra
