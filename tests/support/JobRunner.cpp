/*
 * Runs one DecryptionJob to its end inside a local event loop, for tests that need a blocking
 * call, and maps how it ended to the text a row's alert would show.
 */
#include "JobRunner.h"

#include <QEventLoop>
#include <QTimer>

namespace pevra::test {

QString JobEnding::alert() const
{
    switch (state) {
    case DecryptionJob::State::finished:
        return {};
    case DecryptionJob::State::failed:
        return text;
    case DecryptionJob::State::cancelled:
        return QStringLiteral("(cancelled)");
    case DecryptionJob::State::ready:
    case DecryptionJob::State::running:
        break;
    }
    return QStringLiteral("(no ending in time)");
}

JobEnding runJob(const QString& filePath, std::shared_ptr<const SecretBytes> curvePriKey, const QString& nonceHex,
                 int timeoutMs)
{
    DecryptionJob job(filePath, std::move(curvePriKey), nonceHex);
    JobEnding ending;
    QEventLoop loop;
    // Each ending signal stores its state and text and quits the loop. If the timer quits the loop
    // first, ending keeps its default running state, which alert() reports as no ending in time.
    const auto endWith = [&](DecryptionJob::State state, const QString& text) {
        ending = {state, text};
        loop.quit();
    };
    // The loop is each connection's context object, so the connections are dropped when the loop
    // is destroyed at return, before the job declared ahead of it.
    QObject::connect(&job, &DecryptionJob::finished, &loop,
                     [&](const QString& written) { endWith(DecryptionJob::State::finished, written); });
    QObject::connect(&job, &DecryptionJob::failed, &loop,
                     [&](const QString& alert) { endWith(DecryptionJob::State::failed, alert); });
    QObject::connect(&job, &DecryptionJob::cancelled, &loop, [&] { endWith(DecryptionJob::State::cancelled, {}); });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return ending;
}

} // namespace pevra::test
