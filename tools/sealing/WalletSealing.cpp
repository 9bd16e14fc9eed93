/*
 * Builds the JSON content of a wallet file from a WalletRecipe. The recipe's plaintext, or by
 * default the seed as hex, is padded to 16-byte blocks. It is then encrypted with AES in CFB mode
 * under a PBKDF2-HMAC-SHA256 key derived from the password. walletJson stores the hex ciphertext
 * with the recipe's IV, salt, key size, iterations and both addresses.
 */
#include "WalletSealing.h"

#include "wallet/Errors.h"
#include "wallet/WalletCrypto.h"

#include <QJsonDocument>

#include <openssl/evp.h>

#include <memory>

namespace pevra::sealing {

namespace {

// The key length in bytes picks the AES variant; any length other than 16 or 24 gets AES-256.
const EVP_CIPHER* cfbCipher(qsizetype keyLength)
{
    switch (keyLength) {
    case 16:
        return EVP_aes_128_cfb128();
    case 24:
        return EVP_aes_192_cfb128();
    default:
        return EVP_aes_256_cfb128();
    }
}

// Gives OpenSSL a valid pointer even for an empty array, such as an empty salt or IV.
const unsigned char* bytes(const QByteArray& a)
{
    static const unsigned char empty = 0;
    return a.isEmpty() ? &empty : reinterpret_cast<const unsigned char*>(a.constData());
}

} // namespace

QByteArray encryptWalletPlaintext(const WalletRecipe& recipe)
{
    const QByteArray password = recipe.password.toUtf8();
    // Out-of-range parameters are for the reader to refuse; the fixture still needs some key to encrypt with.
    const qsizetype keyLength = (recipe.keySize == 4 || recipe.keySize == 6) ? recipe.keySize * 4 : 32;
    const int iterations =
        recipe.iterations >= 1 && recipe.iterations <= maxWalletIterations ? int(recipe.iterations) : 1;
    QByteArray key(keyLength, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), bytes(recipe.salt), int(recipe.salt.size()),
                          iterations, EVP_sha256(), int(keyLength), reinterpret_cast<unsigned char*>(key.data())) != 1)
        throw CryptoError(QStringLiteral("PBKDF2 failed"));

    QByteArray plaintext = recipe.plaintext.value_or(recipe.seed.toHex());
    if (!recipe.rawPadding) {
        // Always adds 1 to 16 bytes, each holding the count: 64 hex digits gain 16 bytes of 0x10,
        // and 70 bytes gain 10 of 0x0a. rawPadding leaves the plaintext exactly as given.
        const int pad = 16 - int(plaintext.size() % 16);
        plaintext.append(QByteArray(pad, char(pad)));
    }
    QByteArray iv = recipe.iv;
    iv.resize(16, '\0'); // a wrong-sized IV in the recipe is for the file only

    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              &EVP_CIPHER_CTX_free);
    // CFB is a stream mode, so the ciphertext is as long as the padded plaintext. The extra 16
    // bytes are only headroom, and truncate keeps the n + m bytes actually written.
    QByteArray out(plaintext.size() + 16, Qt::Uninitialized);
    int n = 0, m = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), cfbCipher(keyLength), nullptr, bytes(key), bytes(iv)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n, bytes(plaintext),
                          int(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &m) != 1)
        throw CryptoError(QStringLiteral("AES-CFB encryption failed"));
    out.truncate(n + m);
    return out;
}

QJsonObject walletJson(const WalletRecipe& recipe)
{
    const QJsonObject address{{QStringLiteral("pevra_address"), recipe.pevraAddress},
                              {QStringLiteral("eth_address"), recipe.ethAddress}};
    // iv, key_size and iterations are written as the recipe holds them, not as the resized or
    // fallback values used for encryption.
    const QJsonObject cipher{
        {QStringLiteral("cipher_txt"), QString::fromLatin1(encryptWalletPlaintext(recipe).toHex())},
        {QStringLiteral("iv"), QString::fromLatin1(recipe.iv.toHex())},
        {QStringLiteral("salt"), QString::fromLatin1(recipe.salt.toHex())},
        {QStringLiteral("key_size"), recipe.keySize},
        {QStringLiteral("iterations"), recipe.iterations},
    };
    return QJsonObject{{QStringLiteral("address"), address},
                       {QStringLiteral("cipher_data"), cipher},
                       {QStringLiteral("version"), 1},
                       {QStringLiteral("id"), qint64(1712345678901)}};
}

// Indented JSON text, which is QJsonDocument::toJson's default format.
QByteArray walletFileContent(const WalletRecipe& recipe)
{
    return QJsonDocument(walletJson(recipe)).toJson();
}

} // namespace pevra::sealing
