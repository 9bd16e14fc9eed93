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

/// Reports and stops a long open. Both are used from the thread that called the open.
struct StreamControl
{
    std::function<void(qint64 done, qint64 total)> progress; // sealed bytes consumed so far; at most ~every chunk
    const std::atomic<bool>* cancel = nullptr;               // when true, stop between chunks and throw StreamCancelled
};

/// The caller's StreamControl asked to stop. Description "cancelled".
class StreamCancelled final : public Error
{
public:
    StreamCancelled();
    std::shared_ptr<const Error> clone() const override { return std::make_shared<StreamCancelled>(*this); }
};

/// A read or write failed; description() is the system's words for errno ("No space left on device",
/// "File too large", "Read-only file system"), or "the file ended early" (errorNumber() 0) when the input is
/// shorter than it was said to be.
class StreamIoError final : public Error
{
public:
    StreamIoError(bool write, int errorNumber);

    bool isWrite() const noexcept { return m_write; }
    int errorNumber() const noexcept { return m_errorNumber; }
    std::shared_ptr<const Error> clone() const override { return std::make_shared<StreamIoError>(*this); }

private:
    bool m_write;
    int m_errorNumber;
};

/// Opens the secretbox sealed in the first `sealedSize` bytes of `inFd` (from its current offset) into `outFd`
/// (from its current offset), then makes the written data durable (the data sync is part of it). Reading,
/// opening and writing overlap on two helper threads; extra memory stays under 7 MiB at any size. Both offsets
/// are left after the bytes read and written. While it runs, `outFd`'s status flags may gain O_DIRECT (they
/// are restored before it returns), so nobody else may write through that file description meanwhile.
/// Everything is written before the authenticator is checked: `outFd` must be a scratch file that is discarded
/// when this throws. Throws CryptoError (as openSecretbox), StreamIoError, StreamCancelled.
void openSecretboxFile(int inFd, qint64 sealedSize, int outFd, const SecretBytes& key, QByteArrayView nonce,
                       const StreamControl& control = {});

/// The counterpart that the companion tool and tests seal with: the first `plainSize` bytes of `inFd` become a
/// secretbox in combined form in `outFd`, with the same overlap, memory bound, durability and errors.
void sealSecretboxFile(int inFd, qint64 plainSize, int outFd, const SecretBytes& key, QByteArrayView nonce,
                       const StreamControl& control = {});

} // namespace pevra
