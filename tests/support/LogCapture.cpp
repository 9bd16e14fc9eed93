/*
 * Installs a process-wide Qt message handler. Each message in the system log's category goes into
 * a mutex-guarded list; every other message is handed to the handler that was installed before.
 */
#include "LogCapture.h"

#include "platform/SystemLog.h"

#include <QMutex>

namespace pevra::test {

namespace {

QMutex g_mutex;
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && QByteArrayView(context.category) == lcSystemLog().categoryName()) {
        const QMutexLocker lock(&g_mutex);
        g_lines << message;
    } else if (g_previous) {
        g_previous(type, context, message);
    }
}

} // namespace

LogCapture::LogCapture()
{
    clear();
    // Clearing first means lines() holds only what was logged while this object lives.
    g_previous = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(g_previous);
}

QStringList LogCapture::lines() const
{
    const QMutexLocker lock(&g_mutex);
    return g_lines;
}

int LogCapture::count(const QString& line, bool prefix) const
{
    int n = 0;
    // The bool result adds as 0 or 1.
    for (const QString& l : lines())
        n += prefix ? l.startsWith(line) : l == line;
    return n;
}

void LogCapture::clear()
{
    const QMutexLocker lock(&g_mutex);
    g_lines.clear();
}

} // namespace pevra::test
