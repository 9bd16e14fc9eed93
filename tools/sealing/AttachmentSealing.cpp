/*
 * Seals attachments for a wallet and writes every output so it appears whole or not at all. Each
 * sealing makes a fresh secretbox key and nonce and encrypts the content with them. It also puts
 * them as "att_<hex>" text into a key envelope, sealed to the wallet's X25519 public key with a
 * one-time key pair. writeNewFile and moveIntoPlace give each output a hidden scratch name, sync
 * it, then rename it without replacing anything. The key file is written before the attachment and
 * is removed again whenever the attachment cannot be put in place.
 */
#include "AttachmentSealing.h"

#include "attachments/Secretbox.h"
#include "platform/FileSystem.h"
#include "wallet/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <utility>

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pevra::sealing {

namespace {

// Views a byte array's data as the unsigned pointer that libsodium takes.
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

// Hidden, so that a list of the folder never shows a half-written file.
QString scratchPathFor(const QString& path)
{
    // Puts "." before the last path component and appends eight random hex digits: "dir/a.pdf"
    // gives "dir/.a.pdf.0000beef.partial". A path with no slash only gets the prefix, because
    // lastIndexOf returns -1 there.
    const qsizetype slash = path.lastIndexOf(u'/');
    return path.left(slash + 1) + u'.' + path.mid(slash + 1) +
           QStringLiteral(".%1.partial").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

void moveIntoPlace(const QString& scratch, const QString& path)
{
    QString error;
    // If the folder sync fails, the already renamed file is removed so no unsynced name survives.
    // In the other two cases the scratch file is the only thing left to remove. Every outcome
    // except a synced rename ends in FileError.
    switch (renameNoReplace(scratch, path, &error)) {
    case RenameResult::renamed:
        // Only a synced folder keeps the new name through a power cut.
        if (!syncFolder(QFileInfo(path).absolutePath(), &error)) {
            QFile::remove(path);
            throw FileError(path, error);
        }
        return;
    case RenameResult::targetExists:
        QFile::remove(scratch);
        throw FileError(path, QStringLiteral("already exists"));
    case RenameResult::failed:
        QFile::remove(scratch);
        throw FileError(path, error);
    }
}

} // namespace

// NewOnly makes the open fail if the scratch name is taken, and the final rename refuses to
// replace path. A short write or a failed sync removes the scratch file and reports the sync's own
// message when there is one, otherwise the file's.
void writeNewFile(const QString& path, const QByteArray& content, QFileDevice::Permissions permissions)
{
    const QString scratch = scratchPathFor(path);
    QFile file(scratch);
    QString error;
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissions))
        throw FileError(path, file.errorString());
    if (file.write(content) != content.size() || !syncToDisk(file, &error)) {
        const QString reason = error.isEmpty() ? file.errorString() : error;
        // By name: the open file refuses to remove itself once its last flush failed.
        file.close();
        QFile::remove(scratch);
        throw FileError(path, reason);
    }
    file.close();
    moveIntoPlace(scratch, path);
}

QByteArray curvePublicKey(const QByteArray& curvePriKey)
{
    QByteArray publicKey(crypto_scalarmult_BYTES, Qt::Uninitialized);
    // X25519 of the private scalar with the base point; sodium_init comes first, so this works
    // before any other libsodium use.
    if (sodium_init() < 0 ||
        crypto_scalarmult_base(reinterpret_cast<unsigned char*>(publicKey.data()), u(curvePriKey)) != 0)
        throw CryptoError(QStringLiteral("X25519 failed"));
    return publicKey;
}

QByteArray sealSecretbox(const QByteArray& plain, const QByteArray& key, const QByteArray& nonce)
{
    // Combined form puts the MAC before the ciphertext, so the output is always MACBYTES longer:
    // 100 plain bytes seal to 116.
    QByteArray sealed(plain.size() + crypto_secretbox_MACBYTES, Qt::Uninitialized);
    if (sodium_init() < 0 ||
        crypto_secretbox_easy(reinterpret_cast<unsigned char*>(sealed.data()), u(plain),
                              static_cast<unsigned long long>(plain.size()), u(nonce), u(key)) != 0)
        throw CryptoError(QStringLiteral("secretbox sealing failed"));
    return sealed;
}

QByteArray sealEnvelope(const QByteArray& keyMaterialText, const QByteArray& walletPublicKey, const QString& nonceHex)
{
    // A fresh envelope secret is made on each call. Its X25519 result with the wallet's public key
    // is used directly as the secretbox key. Its public half goes into "address", so the wallet
    // holder can compute the same shared value. The nonce comes from the caller as hex and is not
    // stored in the envelope.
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
    // The material text is "att_" followed by 112 hex digits: the 32-byte key, then the 24-byte
    // nonce. The envelope and the ciphertext are both built in memory before either file is
    // written, so a crypto failure leaves no files behind.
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

SealedAttachment sealAttachmentFile(const QString& folder, const QString& name, QFile& input,
                                    const QByteArray& walletPublicKey, const QString& nonceHex, quint64 fileId,
                                    const StreamControl& control)
{
    struct stat status
    {
    };
    // Checked on the open descriptor itself; st_size is passed on as the length to seal, and the
    // file must be regular.
    if (::fstat(input.handle(), &status) != 0 || !S_ISREG(status.st_mode))
        throw FileError(input.fileName(), QStringLiteral("not a regular file"));
    ensureSodium();
    // Key and nonce share one SecretBytes, and contentNonce is a view into it, so material must
    // outlive the streaming below.
    SecretBytes material(crypto_secretbox_KEYBYTES + crypto_secretbox_NONCEBYTES);
    randombytes_buf(material.data(), size_t(material.size()));
    const SecretBytes contentKey = SecretBytes::copyOf(material.view().first(crypto_secretbox_KEYBYTES));
    const QByteArrayView contentNonce = material.view().sliced(crypto_secretbox_KEYBYTES);
    const QString id = QString::number(fileId);
    const SealedAttachment sealed{folder + u'/' + name + u'.' + id + QStringLiteral("_pevra"),
                                  folder + QStringLiteral("/.") + id};
    writeNewFile(sealed.keyPath,
                 sealEnvelope("att_" + material.view().toByteArray().toHex(), walletPublicKey, nonceHex));

    const QString scratch = scratchPathFor(sealed.path);
    // O_EXCL fails if the scratch name is taken, and mode 0644 matches writeNewFile's default
    // permissions. Every failure from here on removes the key file written above.
    int out = ::open(QFile::encodeName(scratch).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        const int error = errno;
        QFile::remove(sealed.keyPath);
        throw FileError(sealed.path, qt_error_string(error));
    }
    try {
        try {
            sealSecretboxFile(input.handle(), qint64(status.st_size), out, contentKey, contentNonce, control);
            // Linux releases the descriptor even when close() is interrupted; the data was synced before.
            if (::close(std::exchange(out, -1)) != 0 && errno != EINTR)
                throw StreamIoError(true, errno);
        } catch (const StreamIoError& error) {
            // Said of the file it happened to.
            throw FileError(error.isWrite() ? sealed.path : input.fileName(), error.description());
        }
    } catch (...) {
        // After any failure in streaming or closing, this removes whatever is left: the descriptor
        // if it is still open, the scratch file and the key file.
        if (out >= 0)
            ::close(out);
        QFile::remove(scratch);
        QFile::remove(sealed.keyPath); // no key file without its attachment
        throw;
    }
    try {
        // When moveIntoPlace throws, it has already removed the scratch file or the renamed file,
        // so only the key file remains to remove.
        moveIntoPlace(scratch, sealed.path);
    } catch (...) {
        QFile::remove(sealed.keyPath);
        throw;
    }
    return sealed;
}

} // namespace pevra::sealing
