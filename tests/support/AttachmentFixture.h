#pragma once

#include <QByteArray>
#include <QString>

namespace pevra::test {

/// The X25519 public key that belongs to a wallet's curvePriKey.
QByteArray curvePublicKey(const QByteArray& curvePriKey);

/// A key envelope (the key file's JSON text) that reveals "prefix_<key hex><nonce hex>" to the holder of
/// the private key whose public key is `walletPublicKey`, sealed with a fresh envelope key pair.
QByteArray sealEnvelope(const QByteArray& keyMaterialText, const QByteArray& walletPublicKey, const QString& nonceHex);

/// A NaCl secretbox of `plain` in combined form.
QByteArray sealSecretbox(const QByteArray& plain, const QByteArray& key, const QByteArray& nonce);

struct SealedAttachment
{
    QString path;    // NAME.<id>_pevra
    QString keyPath; // .<id>
};

/// Seals `plain` for the wallet into `folder` as `name`.<fileId>_pevra with its key file .<fileId>.
SealedAttachment sealAttachment(const QString& folder, const QString& name, const QByteArray& plain,
                                const QByteArray& walletPublicKey, const QString& nonceHex, quint64 fileId);

} // namespace pevra::test
