/*
 * Turns two desktop lock sources into one locked signal. On the session bus it subscribes to
 * ActiveChanged from either screen-saver interface. On the system bus it asks logind which session
 * object is ours, first by process id and then once by session id, and subscribes to that
 * session's Lock. The lookup is asynchronous and ends in logindSessionResolved with the path, or
 * with an empty string when none was found.
 */
#include "desktop/SessionLock.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

#include <unistd.h>

namespace pevra {

namespace {

Q_LOGGING_CATEGORY(lcSessionLock, "pevra.sessionlock", QtInfoMsg)

const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString logindPath = QStringLiteral("/org/freedesktop/login1");
const QString logindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString logindSessionInterface = QStringLiteral("org.freedesktop.login1.Session");

} // namespace

SessionLock::SessionLock(QObject* parent)
    : SessionLock(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), parent)
{}

SessionLock::SessionLock(const QDBusConnection& sessionBus, const QDBusConnection& systemBus, QObject* parent)
    : QObject(parent)
    , m_sessionBus(sessionBus)
    , m_systemBus(systemBus)
{
    // Each bus is used only if connected, so a missing bus just leaves that source silent.
    if (m_sessionBus.isConnected())
        listenToScreenSavers();
    if (m_systemBus.isConnected())
        findLogindSession(QStringLiteral("GetSessionByPID"), QVariant::fromValue(quint32(::getpid())), false);
}

void SessionLock::listenToScreenSavers()
{
    // Any path: the freedesktop interface is served at /ScreenSaver and /org/freedesktop/ScreenSaver, and
    // GNOME sends its own interface. A subscription with no sender costs nothing while no one sends.
    for (const QString& interface :
         {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver")})
        m_sessionBus.connect(QString(), QString(), interface, QStringLiteral("ActiveChanged"), this,
                             SLOT(screenSaverActiveChanged(bool)));
}

void SessionLock::findLogindSession(const QString& method, const QVariant& argument, bool lastTry)
{
    QDBusMessage call = QDBusMessage::createMethodCall(logindService, logindPath, logindManager, method);
    call << argument;
    // Parented to this, so a watcher still waiting for its reply goes away with the object.
    auto* watcher = new QDBusPendingCallWatcher(m_systemBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, lastTry](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *done;
        if (reply.isError()) {
            // Outside a logind session (started by a user service) our PID has none; the session of the
            // desktop we run on is still the one that locks.
            if (!lastTry && reply.error().type() != QDBusError::ServiceUnknown) {
                // Without XDG_SESSION_ID the literal id "auto" is sent.
                const QString id = qEnvironmentVariable("XDG_SESSION_ID", QStringLiteral("auto"));
                findLogindSession(QStringLiteral("GetSession"), id, true);
                return;
            }
            qCInfo(lcSessionLock).noquote() << "No logind session to follow:" << reply.error().message();
            emit logindSessionResolved(QString());
            return;
        }
        m_logindSession = reply.value().path();
        // The subscription is made only once the path is known, so Lock signals from other
        // sessions are not heard.
        m_systemBus.connect(logindService, m_logindSession, logindSessionInterface, QStringLiteral("Lock"), this,
                            SLOT(logindLock()));
        emit logindSessionResolved(m_logindSession);
    });
}

void SessionLock::screenSaverActiveChanged(bool active)
{
    // Only the switch to active counts; ActiveChanged(false), when the saver ends, emits nothing.
    if (active)
        emit locked();
}

void SessionLock::logindLock()
{
    emit locked();
}

} // namespace pevra
