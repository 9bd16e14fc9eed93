#pragma once

#include "wallet/SecretBytes.h"

#include <QMetaType>
#include <QString>

#include <memory>

namespace pevra {

/// Immutable secret shared by the copies of one record; null stands for "absent".
using SharedSecret = std::shared_ptr<const SecretBytes>;

struct Address
{
    QString pevraAddress;
    QString ethAddress;

    friend bool operator==(const Address&, const Address&) = default;
};

/// The password-encrypted private key and its parameters; the texts are hex.
struct CipherData
{
    QString cipherTxt;
    QString iv;
    QString salt;
    qint64 keySize = 0;    // derived key length in 32-bit words
    qint64 iterations = 0; // PBKDF2 iteration count

    friend bool operator==(const CipherData&, const CipherData&) = default;
};

/// The wallet as the extension stores it, plus the keys that a successful decryption adds.
struct WalletData
{
    Address address;
    CipherData cipherData;
    qint64 version = 0;
    qint64 id = 0;
    SharedSecret priKey;      // 32-byte Ed25519 seed
    SharedSecret curvePriKey; // 32-byte X25519 private key

    /// Field-wise equality; keys compare by content.
    friend bool operator==(const WalletData& a, const WalletData& b)
    {
        const auto sameKey = [](const SharedSecret& x, const SharedSecret& y) {
            return (!x && !y) || (x && y && *x == *y);
        };
        return a.address == b.address && a.cipherData == b.cipherData && a.version == b.version && a.id == b.id &&
               sameKey(a.priKey, b.priKey) && sameKey(a.curvePriKey, b.curvePriKey);
    }
};

} // namespace pevra

Q_DECLARE_METATYPE(pevra::WalletData)
