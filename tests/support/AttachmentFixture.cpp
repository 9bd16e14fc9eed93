/*
 * Builds sealed attachments for tests with libsodium. A random content key and nonce seal the
 * plain bytes with secretbox. That key material is sealed again, into a JSON envelope, under an
 * X25519 shared secret between a fresh random scalar and the wallet's public key. sealAttachment
 * composes these steps: it writes the envelope to a hidden key file named after the file id, and
 * the sealed content beside it. Any libsodium or write failure ends the process through qFatal.
 */
#include "AttachmentFixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <sodium.h>

namespace pevra::test {

namespace {

// Views a byte array as the unsigned bytes libsodium takes; the pointer is valid only while the
// array lives and is not modified.
const unsigned char* u(const QByteArray& a)
{
    return reinterpret_cast<const unsigned char*>(a.constData());
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(size));
    return bytes;
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write a test attachment");
}

} // namespace

QByteArray curvePublicKey(const QByteArray& curvePriKey)
{
    QByteArray publicKey(crypto_scalarmult_BYTES, Qt::Uninitialized);
    if (sodium_init() < 0 || crypto_scalarmult_base(reinterpret_cast<unsigned char*>(publicKey.data()), u(curvePriKey)) != 0)
        qFatal("X25519 failed");
    return publicKey;
}

QByteArray sealSecretbox(const QByteArray& plain, const QByteArray& key, const QByteArray& nonce)
{
    // Secretbox output is the plain length plus the MAC, so 10 plain bytes seal to 10 +
    // crypto_secretbox_MACBYTES bytes.
    QByteArray sealed(plain.size() + crypto_secretbox_MACBYTES, Qt::Uninitialized);
    if (sodium_init() < 0
        || crypto_secretbox_easy(reinterpret_cast<unsigned char*>(sealed.data()), u(plain),
                                 static_cast<unsigned long long>(plain.size()), u(nonce), u(key))
            != 0)
        qFatal("secretbox failed");
    return sealed;
}

QByteArray sealEnvelope(const QByteArray& keyMaterialText, const QByteArray& walletPublicKey, const QString& nonceHex)
{
    // A new scalar for each envelope: its public half goes into the envelope as the address, so
    // the holder of the wallet's private key can compute the same shared secret.
    const QByteArray envelopeSecret = randomBytes(crypto_scalarmult_SCALARBYTES);
    QByteArray shared(crypto_scalarmult_BYTES, Qt::Uninitialized);
    if (crypto_scalarmult(reinterpret_cast<unsigned char*>(shared.data()), u(envelopeSecret), u(walletPublicKey)) != 0)
        qFatal("X25519 failed");
    const QByteArray sealed = sealSecretbox(keyMaterialText, shared, QByteArray::fromHex(nonceHex.toLatin1()));
    const QJsonObject envelope{{QStringLiteral("key"), QString::fromLatin1(sealed.toHex())},
                               {QStringLiteral("address"), QString::fromLatin1(curvePublicKey(envelopeSecret).toHex())}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

SealedAttachment sealAttachment(const QString& folder, const QString& name, const QByteArray& plain,
                                const QByteArray& walletPublicKey, const QString& nonceHex, quint64 fileId)
{
    const QByteArray contentKey = randomBytes(crypto_secretbox_KEYBYTES);
    const QByteArray contentNonce = randomBytes(crypto_secretbox_NONCEBYTES);
    // The material is att_ followed by the hex of the key and then the nonce, so 32 + 24 bytes
    // become 112 hex digits.
    const QByteArray material = "att_" + QByteArray(contentKey + contentNonce).toHex();
    const QString id = QString::number(fileId);
    // The attachment is the folder, the name, a dot, the id and a fixed suffix; the key file is a
    // dot and the id alone, so id 7 pairs with the key file .7 in the same folder.
    const SealedAttachment sealed{folder + u'/' + name + u'.' + id + QStringLiteral("_pevra"), folder + QStringLiteral("/.") + id};
    writeFile(sealed.keyPath, sealEnvelope(material, walletPublicKey, nonceHex));
    writeFile(sealed.path, sealSecretbox(plain, contentKey, contentNonce));
    return sealed;
}

} // namespace pevra::test
