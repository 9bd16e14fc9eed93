/*
 * Keeps one instance per session on D-Bus. claim exports this object and then asks for the
 * well-known name without queueing. If it gets the name, it answers Activate by emitting
 * activationRequested, and the destructor withdraws both. If not, it withdraws the object and
 * calls Activate on the name's holder. It waits for that reply in a local event loop, which a
 * timer bounds.
 */
#include "platform/SingleInstance.h"

#include "platform/SystemLog.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QTimer>

namespace pevra {

SingleInstance::SingleInstance(QDBusConnection connection, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
{}

SingleInstance::~SingleInstance()
{
    // Only a successful claim leaves anything registered; the other paths of claim have already
    // withdrawn the object.
    if (!m_registered)
        return;
    m_connection.unregisterObject(QLatin1StringView(objectPath));
    m_connection.unregisterService(QLatin1StringView(serviceName));
}

SingleInstance::Role SingleInstance::claim(int timeoutMs)
{
    // No usable bus, or no bus daemon interface to register with: the process runs on its own.
    if (!m_connection.isConnected() || !m_connection.interface())
        return Role::alone;
    const QString service = QLatin1StringView(serviceName);
    const QString path = QLatin1StringView(objectPath);
    // The object first, so that a second start never finds the name without anything behind it.
    if (!m_connection.registerObject(path, this, QDBusConnection::ExportScriptableSlots))
        return Role::alone;
    // With DontQueueService the reply comes at once: either the name is ours, or someone else
    // holds it and we are not put in line.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_connection.interface()->registerService(
        service, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_registered = true;
        return Role::first;
    }
    // The object stays exported only while this process holds the name.
    m_connection.unregisterObject(path);

    // Asked without blocking the thread: the instance that answers may be served by this very thread (tests).
    QDBusPendingCallWatcher watcher(m_connection.asyncCall(
        QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Activate")), timeoutMs));
    QEventLoop loop;
    connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    // A backstop in case the reply never finishes the watcher: with the default 5000 ms, the loop
    // quits by 5500 ms at the latest.
    QTimer::singleShot(timeoutMs + 500, &loop, &QEventLoop::quit);
    // A call that has already finished would leave exec waiting for a quit that has come and gone.
    if (!watcher.isFinished())
        loop.exec();
    // Only a finished call without error counts as handed over; a timeout or an error reply falls
    // through to the log and `alone`.
    if (watcher.isFinished() && !watcher.isError())
        return Role::handedOver;
    systemLog(QStringLiteral("----->>> the running Pevra did not answer: ") + watcher.error().message());
    return Role::alone;
}

void SingleInstance::Activate()
{
    // Nothing is shown here; whoever connects to activationRequested decides what to do.
    emit activationRequested();
}

} // namespace pevra
