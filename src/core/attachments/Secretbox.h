#pragma once

#include "platform/Error.h"
#include "wallet/SecretBytes.h"

#include <QByteArrayView>

#include <atomic>
#include <functional>

class QIODevice;

namespace pevra {

/// Opens a NaCl secretbox (XSalsa20-Poly1305) in combined form: 16-byte authenticator, then cipher text.
/// Throws CryptoError when the input is shorter than 16 bytes or does not authenticate.
SecretBytes openSecretbox(QByteArrayView sealed, const SecretBytes& key, QByteArrayView nonce);

/// The same open over a stream of `sealedSize` bytes, written to `out` chunk by chunk in constant memory.
/// Everything is written before the authenticator is known to be good: `out` must be a scratch file that
/// is discarded when this throws. Errors are those of openSecretbox, and FileError for reading or writing.
void openSecretboxStream(QIODevice& in, qint64 sealedSize, QIODevice& out, const SecretBytes& key,
                         QByteArrayView nonce);

/// Reports and stops a long open. Both are used from the thread that runs the open.
struct StreamControl
{
    std::function<void(qint64 done, qint64 total)> progress; // sealed bytes consumed so far
    const std::atomic<bool>* cancel = nullptr;               // when true, the open stops between chunks
};

/// The open was stopped through StreamControl::cancel.
class StreamCancelled final : public Error
{
public:
    StreamCancelled();
    std::shared_ptr<const Error> clone() const override { return std::make_shared<StreamCancelled>(*this); }
};

/// A read or a write failed; the description is the system's words for the error number.
class StreamIoError final : public Error
{
public:
    StreamIoError(bool isWrite, int errorNumber);
    bool isWrite() const noexcept { return m_isWrite; }
    int errorNumber() const noexcept { return m_errorNumber; }
    std::shared_ptr<const Error> clone() const override { return std::make_shared<StreamIoError>(*this); }

private:
    bool m_isWrite;
    int m_errorNumber;
};

/// Opens the secretbox sealed in the first `sealedSize` bytes of `inFd` (from its current offset) into `outFd`,
/// then makes the written data durable. Throws CryptoError, StreamIoError or StreamCancelled.
void openSecretboxFile(int inFd, qint64 sealedSize, int outFd, const SecretBytes& key, QByteArrayView nonce,
                       const StreamControl& control = {});

} // namespace pevra
