#pragma once

#include "wallet/SecretBytes.h"
#include "wallet/WalletData.h"

namespace pevra {

/// Highest PBKDF2 iteration count we run. Real wallets use thousands to a few hundred thousand; the bound
/// keeps a damaged file from holding the sign-in for hours.
constexpr qint64 maxWalletIterations = 10'000'000;

/// PBKDF2 with HMAC-SHA-256. Throws CryptoError.
SecretBytes pbkdf2HmacSha256(const SecretBytes& password, QByteArrayView salt, qint64 iterations, qsizetype keyLength);

/// AES (128, 192 or 256 by key length) in CFB mode with 128-bit segments, no padding. Throws CryptoError.
SecretBytes aesCfb128Decrypt(const SecretBytes& key, QByteArrayView iv, QByteArrayView cipherText);

/// Strips PKCS#7 padding in place. Throws CryptoError when the padding is malformed.
void removePkcs7Padding(SecretBytes& plaintext);

/// Unlocks the wallet's 32-byte Ed25519 private key with the password's UTF-8 bytes.
/// Throws the first error met: DomainError ("HexError", "DecryptError") or CryptoError; a malformed
/// padding, which is what a wrong password almost always gives, reads "wrong password".
SecretBytes decryptPrivateKey(const SecretBytes& password, const CipherData& cipherData);

} // namespace pevra
