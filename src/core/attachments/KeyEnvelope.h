#pragma once

#include "platform/Error.h"
#include "wallet/SecretBytes.h"

#include <QByteArrayView>
#include <QString>

namespace pevra {

/// The key envelope as stored in an attachment's key file.
struct KeyAddress
{
    QString key;     // hex: sealed key material (authenticator, then cipher text)
    QString address; // hex: the sealing party's 32-byte X25519 public key
};

/// What an opened envelope reveals.
struct AttachmentKey
{
    QString prefix;
    SecretBytes contentKey;   // 32 bytes
    SecretBytes contentNonce; // 24 bytes
};

/// Errors of splitting the revealed key material.
class AttachmentEncryptKeyError final : public Error
{
public:
    enum class Case { invalidFormat, insufficientData };

    static AttachmentEncryptKeyError invalidFormat(const QString& message);
    static AttachmentEncryptKeyError insufficientData(qsizetype required, qsizetype actual);

    Case kind() const noexcept { return m_case; }
    std::shared_ptr<const Error> clone() const override { return std::make_shared<AttachmentEncryptKeyError>(*this); }

private:
    AttachmentEncryptKeyError(Case kind, QString description);
    Case m_case;
};

/// The build-time nonce with which every envelope is sealed: 48 lower-case hex digits.
QString envelopeNonce();

/// Opens a key file's envelope with the wallet's X25519 key and splits the revealed key material.
/// `nonceHex` is the envelope nonce to use; the build's own unless told otherwise.
AttachmentKey parseKey(QStringView keyText, const SecretBytes& curvePriKey, const QString& nonceHex = envelopeNonce());

/// X25519 of a raw 32-byte private key and a raw 32-byte public key. Throws CryptoError.
SecretBytes deriveSharedSecret(const SecretBytes& privateKey, QByteArrayView publicKey);

/// Splits "prefix_hex" into the prefix, the 32-byte content key and the 24-byte content nonce.
AttachmentKey parseKeyMaterial(QStringView text);

/// parseKeyMaterial over the UTF-8 bytes of the text, so that revealed key material never sits in a string.
AttachmentKey parseKeyMaterialUtf8(QByteArrayView utf8Text);

} // namespace pevra
