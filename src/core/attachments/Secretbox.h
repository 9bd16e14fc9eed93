#pragma once

#include "wallet/SecretBytes.h"

#include <QByteArrayView>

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

} // namespace pevra
