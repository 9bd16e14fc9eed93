/*
 * Opens an attachment's key envelope and splits what it reveals. parseKey reads the key file's
 * JSON for the hex strings "key" and "address". It takes X25519 of the wallet's private key and
 * that address, and opens the sealed key with the resulting shared secret and the given nonce.
 * parseKeyMaterialUtf8 then splits the revealed "prefix_hex" text into a prefix, a content key and
 * a content nonce. Every failure is thrown: DecodingError for the JSON, CryptoError for sizes and
 * authentication, AttachmentEncryptKeyError for the revealed text.
 */
#include "attachments/KeyEnvelope.h"

#include "BuildSettings.h"
#include "attachments/Secretbox.h"
#include "wallet/Errors.h"
#include "wallet/Hex.h"

#include <QJsonObject>
#include <QStringEncoder>

#include <sodium.h>

namespace pevra {

namespace {

// 32 bytes of content key plus 24 bytes of content nonce; any bytes past these 56 are ignored.
constexpr qsizetype requiredKeyMaterial = 56;

QByteArray utf8Bytes(QStringView text)
{
    QStringEncoder encoder(QStringConverter::Utf8);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) // a lone surrogate has no UTF-8 form
        throw DomainError(QStringLiteral("parseKey"), 0, QStringLiteral("无法将字符串转换为 Data"));
    return bytes;
}

// A missing key and a key of another type fail with different messages, so the thrown text says
// which of the two it was.
QString stringMember(const QJsonObject& object, const QString& key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        throw DecodingError(QStringLiteral("Missing key \"%1\" in the key file").arg(key));
    if (!it->isString())
        throw DecodingError(QStringLiteral("Key \"%1\" of the key file is not a string").arg(key));
    return it->toString();
}

KeyAddress decodeKeyAddress(const QByteArray& json)
{
    const QJsonObject object = parseJsonObject(json, QStringLiteral("The key file"));
    KeyAddress envelope;
    envelope.key = stringMember(object, QStringLiteral("key"));
    envelope.address = stringMember(object, QStringLiteral("address"));
    return envelope;
}

} // namespace

AttachmentEncryptKeyError::AttachmentEncryptKeyError(Case kind, QString description)
    : Error(std::move(description))
    , m_case(kind)
{}

AttachmentEncryptKeyError AttachmentEncryptKeyError::invalidFormat(const QString& message)
{
    return AttachmentEncryptKeyError(Case::invalidFormat, message);
}

AttachmentEncryptKeyError AttachmentEncryptKeyError::insufficientData(qsizetype required, qsizetype actual)
{
    return AttachmentEncryptKeyError(
        Case::insufficientData,
        QStringLiteral("Insufficient data: required %1 bytes but got %2.").arg(required).arg(actual));
}

QString envelopeNonce()
{
    return QStringLiteral(PEVRA_ENVELOPE_NONCE);
}

SecretBytes deriveSharedSecret(const SecretBytes& privateKey, QByteArrayView publicKey)
{
    // Both sizes are checked before libsodium is touched, so a wrong size gets a message with the
    // actual length rather than an opaque failure.
    if (privateKey.size() != crypto_scalarmult_SCALARBYTES)
        throw CryptoError(
            QStringLiteral("Invalid X25519 private key size: expected 32 bytes, got %1").arg(privateKey.size()));
    if (publicKey.size() != crypto_scalarmult_BYTES)
        throw CryptoError(
            QStringLiteral("Invalid X25519 public key size: expected 32 bytes, got %1").arg(publicKey.size()));
    ensureSodium();
    SecretBytes shared(crypto_scalarmult_BYTES);
    // libsodium returns nonzero when the result is all zeros, which is what a low-order public key
    // gives.
    if (crypto_scalarmult(shared.data(), privateKey.data(), reinterpret_cast<const unsigned char*>(publicKey.data())) !=
        0)
        throw CryptoError(QStringLiteral("X25519 key agreement refused the public key"));
    return shared;
}

AttachmentKey parseKeyMaterialUtf8(QByteArrayView utf8Text)
{
    // Only the first underscore splits; the prefix never contains one, while the remaining text
    // goes whole to the hex parser.
    const qsizetype underscore = utf8Text.indexOf('_');
    if (underscore < 0)
        throw AttachmentEncryptKeyError::invalidFormat(QStringLiteral("Invalid input string format."));
    AttachmentKey key;
    key.prefix = QString::fromUtf8(utf8Text.first(underscore));
    const SecretBytes bytes = hexToSecretBytes(utf8Text.sliced(underscore + 1));
    // For example, "abc_" followed by 112 hex digits gives exactly 56 bytes; 110 digits give 55
    // and throw insufficientData(56, 55).
    if (bytes.size() < requiredKeyMaterial)
        throw AttachmentEncryptKeyError::insufficientData(requiredKeyMaterial, bytes.size());
    // Bytes 0 to 31 become the key and bytes 32 to 55 the nonce, each copied into its own
    // SecretBytes.
    key.contentKey = SecretBytes::copyOf(bytes.view().first(32));
    key.contentNonce = SecretBytes::copyOf(bytes.view().sliced(32, 24));
    return key;
}

AttachmentKey parseKeyMaterial(QStringView text)
{
    return parseKeyMaterialUtf8(SecretBytes::fromUtf8(text).view());
}

AttachmentKey parseKey(QStringView keyText, const SecretBytes& curvePriKey, const QString& nonceHex)
{
    // The steps run in a fixed order: decode the JSON, decode the three hex values, derive the
    // secret, open the box, then split. A bad nonce or address therefore fails before any
    // cryptography runs.
    const KeyAddress envelope = decodeKeyAddress(utf8Bytes(keyText));
    const QByteArray nonce = hexToBytes(nonceHex);
    const QByteArray peerPublicKey = hexToBytes(envelope.address);
    const QByteArray sealed = hexToBytes(envelope.key);
    const SecretBytes shared = deriveSharedSecret(curvePriKey, peerPublicKey);
    const SecretBytes opened = openSecretbox(sealed, shared, nonce);
    // Bytes that are not UTF-8 would come back from bytesToString as hex, which has no "_".
    if (!opened.view().isValidUtf8())
        throw AttachmentEncryptKeyError::invalidFormat(QStringLiteral("Invalid input string format."));
    return parseKeyMaterialUtf8(opened.view());
}

} // namespace pevra
