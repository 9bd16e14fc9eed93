#pragma once

#include "attachments/Secretbox.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace pevra::sealing {

/// Writes `content` as a new file, completely or not at all; never replaces an existing entry.
/// Throws FileError.
void writeNewFile(const QString& path, const QByteArray& content,
                  QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ReadGroup | QFileDevice::ReadOther);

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

/// The same from the regular file `input` (open for reading, at its start), streamed in constant memory;
/// `control` sees the plain bytes sealed so far. Both files appear whole or not at all. Throws FileError,
/// CryptoError, StreamIoError, StreamCancelled.
SealedAttachment sealAttachmentFile(const QString& folder, const QString& name, QFile& input,
                                    const QByteArray& walletPublicKey, const QString& nonceHex, quint64 fileId,
                                    const StreamControl& control = {});

} // namespace pevra::sealing
