#pragma once

#include "attachments/DecryptionJob.h"

#include <QString>

#include <memory>

namespace pevra::test {

/// How a decryption job ended: `text` is the written path when it finished, the alert when it failed.
struct JobEnding
{
    DecryptionJob::State state = DecryptionJob::State::running; // still running: it did not end in time
    QString text;

    bool finished() const { return state == DecryptionJob::State::finished; }
    /// What the row's alert shows: nothing after a success, else the alert, or a word on how else it ended.
    QString alert() const;
};

/// Runs a DecryptionJob on `filePath` as the application does, turning the event loop until its one ending
/// or `timeoutMs`; a job still running then is cancelled and waited for.
JobEnding runJob(const QString& filePath, std::shared_ptr<const SecretBytes> curvePriKey,
                 const QString& nonceHex = envelopeNonce(), int timeoutMs = 60000);

} // namespace pevra::test
