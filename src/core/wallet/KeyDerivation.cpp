/*
 * Turns a 32-byte Ed25519 seed into its signing key pair, and any key's first 32 bytes into an
 * X25519 private key, both through libsodium.
 */
#include "wallet/KeyDerivation.h"

#include "wallet/Errors.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace pevra {

SigningKeyPair signingKeyPair(const SecretBytes& seed)
{
    if (seed.size() != crypto_sign_SEEDBYTES)
        throw CryptoError(QStringLiteral("Invalid Ed25519 private key size: expected %1 bytes, got %2")
                              .arg(crypto_sign_SEEDBYTES)
                              .arg(seed.size()));
    ensureSodium();
    // libsodium fills an expanded secret key that is discarded; the pair keeps only the public key
    // and a copy of the seed.
    SecretBytes expanded(crypto_sign_SECRETKEYBYTES);
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized);
    if (crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(publicKey.data()), expanded.data(), seed.data()) != 0)
        throw CryptoError(QStringLiteral("Ed25519 key pair could not be computed"));
    return {seed.clone(), publicKey};
}

SecretBytes deriveCurvePrivateKey(const SecretBytes& priKey)
{
    ensureSodium();
    SecretBytes digest(crypto_hash_sha512_BYTES);
    const auto length = static_cast<unsigned long long>(std::min<qsizetype>(priKey.size(), 32));
    if (crypto_hash_sha512(digest.data(), priKey.data(), length) != 0)
        throw std::runtime_error("SHA-512 failed");
    // Clamping clears the low three bits and the top bit and sets the second-highest bit; bytes
    // 0xFF and 0xFF become 0xF8 and 0x7F.
    digest.data()[0] &= 248;
    digest.data()[31] &= 63;
    digest.data()[31] |= 64;
    digest.truncate(32);
    return digest;
}

} // namespace pevra
