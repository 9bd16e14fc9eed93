#pragma once

#include <QObject>

namespace pevra {

/// Turns the requests to end the process (SIGTERM at session end, SIGINT from a terminal) into a signal on
/// the main thread, so that running work is cancelled and its scratch files removed before the process exits.
/// Also ignores SIGXFSZ, so that a write beyond the file-size limit fails with EFBIG instead of killing us.
/// One per process.
class TerminationSignals final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminationSignals)

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    /// The number of the signal that asked the process to end.
    void terminationRequested(int signalNumber);

private:
    struct Private;
    Private* d;
};

} // namespace pevra
