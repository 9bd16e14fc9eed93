#pragma once

#include "wallet/SecretBytes.h"

#include <QByteArray>

namespace pevra {

struct SigningKeyPair
{
    SecretBytes privateKey; // the 32-byte seed itself
    QByteArray publicKey;   // 32 bytes
};

/// Accepts a 32-byte Ed25519 seed and computes its public key. Throws CryptoError for any other length.
SigningKeyPair signingKeyPair(const SecretBytes& seed);

/// The X25519 private key of an Ed25519 seed: the clamped first half of SHA-512 of the seed's first 32 bytes.
SecretBytes deriveCurvePrivateKey(const SecretBytes& priKey);

} // namespace pevra
