#include "AttachmentSealing.h"

#include "platform/FileSystem.h"
#include "wallet/Errors.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <sodium.h>

namespace pevra::sealing {

namespace {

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

} // namespace

void writeNewFile(const QString& path, const QByteArray& content, QFileDevice::Permissions permissions)
{
    // Hidden, so that a list of the folder never shows a half-written file.
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString scratch =
        path.left(slash + 1) + u'.' + path.mid(slash + 1) +
        QStringLiteral(".%1.partial").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    QFile file(scratch);
    QString error;
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissions))
        throw FileError(path, file.errorString());
    if (file.write(content) != content.size() || !syncToDisk(file, &error)) {
        const QString reason = error.isEmpty() ? file.errorString() : error;
        file.remove();
        throw FileError(path, reason);
    }
    file.close();
    switch (renameNoReplace(scratch, path, &error)) {
    case RenameResult::renamed:
        return;
    case RenameResult::targetExists:
        QFile::remove(scratch);
        throw FileError(path, QStringLiteral("already exists"));
    case RenameResult::failed:
        QFile::remove(scratch);
        throw FileError(path, error);
    }
}

QByteArray curvePublicKey(const QByteArray& curvePriKey)
{
    QByteArray publicKey(crypto_scalarmult_BYTES, Qt::Uninitialized);
    if (sodium_init() < 0 ||
        crypto_scalarmult_base(reinterpret_cast<unsigned char*>(publicKey.data()), u(curvePriKey)) != 0)
        throw CryptoError(QStringLiteral("X25519 failed"));
    return publicKey;
}

QByteArray sealSecretbox(const QByteArray& plain, const QByteArray& key, const QByteArray& nonce)
{
    QByteArray sealed(plain.size() + crypto_secretbox_MACBYTES, Qt::Uninitialized);
    if (sodium_init() < 0 ||
        crypto_secretbox_easy(reinterpret_cast<unsigned char*>(sealed.data()), u(plain),
                              static_cast<unsigned long long>(plain.size()), u(nonce), u(key)) != 0)
        throw CryptoError(QStringLiteral("secretbox sealing failed"));
    return sealed;
}

QByteArray sealEnvelope(const QByteArray& keyMaterialText, const QByteArray& walletPublicKey, const QString& nonceHex)
{
    const QByteArray envelopeSecret = randomBytes(crypto_scalarmult_SCALARBYTES);
    QByteArray shared(crypto_scalarmult_BYTES, Qt::Uninitialized);
    if (crypto_scalarmult(reinterpret_cast<unsigned char*>(shared.data()), u(envelopeSecret), u(walletPublicKey)) != 0)
        throw CryptoError(QStringLiteral("X25519 failed"));
    const QByteArray sealed = sealSecretbox(keyMaterialText, shared, QByteArray::fromHex(nonceHex.toLatin1()));
    const QJsonObject envelope{
        {QStringLiteral("key"), QString::fromLatin1(sealed.toHex())},
        {QStringLiteral("address"), QString::fromLatin1(curvePublicKey(envelopeSecret).toHex())}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

SealedAttachment sealAttachment(const QString& folder, const QString& name, const QByteArray& plain,
                                const QByteArray& walletPublicKey, const QString& nonceHex, quint64 fileId)
{
    const QByteArray contentKey = randomBytes(crypto_secretbox_KEYBYTES);
    const QByteArray contentNonce = randomBytes(crypto_secretbox_NONCEBYTES);
    const QByteArray material = "att_" + QByteArray(contentKey + contentNonce).toHex();
    const QString id = QString::number(fileId);
    const SealedAttachment sealed{folder + u'/' + name + u'.' + id + QStringLiteral("_pevra"),
                                  folder + QStringLiteral("/.") + id};
    const QByteArray envelope = sealEnvelope(material, walletPublicKey, nonceHex);
    const QByteArray content = sealSecretbox(plain, contentKey, contentNonce);
    writeNewFile(sealed.keyPath, envelope);
    try {
        writeNewFile(sealed.path, content);
    } catch (...) {
        QFile::remove(sealed.keyPath); // no key file without its attachment
        throw;
    }
    return sealed;
}

} // namespace pevra::sealing
