/*
 * Unlocks a wallet's private key from its password: decryptPrivateKey decodes the hex fields of
 * CipherData, checks key size, iteration count and IV, derives an AES key with
 * PBKDF2-HMAC-SHA-256, decrypts with AES in CFB-128 mode, strips PKCS#7 padding and decodes the
 * hex seed inside. OpenSSL does the primitives; parameter and primitive failures throw
 * CryptoError, hex and UTF-8 failures DomainError.
 */
#include "wallet/WalletCrypto.h"

#include "wallet/Errors.h"
#include "wallet/Hex.h"
#include "wallet/KeyDerivation.h"

#include <openssl/evp.h>

#include <limits>
#include <memory>

namespace pevra {

namespace {

constexpr qsizetype aesBlockSize = 16;

struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Picks the AES variant from the key length in bytes; null for any other length lets the caller
// report the size.
const EVP_CIPHER* aesCfb128(qsizetype keyLength)
{
    switch (keyLength) {
    case 16:
        return EVP_aes_128_cfb128();
    case 24:
        return EVP_aes_192_cfb128();
    case 32:
        return EVP_aes_256_cfb128();
    default:
        return nullptr;
    }
}

void checkAesIv(QByteArrayView iv)
{
    if (iv.size() != aesBlockSize)
        throw CryptoError(
            QStringLiteral("Invalid AES initialization vector: expected 16 bytes, got %1").arg(iv.size()));
}

// Some OpenSSL calls want a non-null pointer even for zero bytes.
const unsigned char* bytesOrEmpty(const void* data)
{
    // A static byte gives an address that outlives every call; the length passed alongside it is
    // zero.
    static const unsigned char empty = 0;
    return data ? static_cast<const unsigned char*>(data) : &empty;
}

} // namespace

SecretBytes pbkdf2HmacSha256(const SecretBytes& password, QByteArrayView salt, qint64 iterations, qsizetype keyLength)
{
    constexpr auto intMax = std::numeric_limits<int>::max();
    // OpenSSL's PBKDF2 takes int counts and lengths, so each value is range-checked before the
    // casts below.
    if (iterations < 1)
        throw CryptoError(QStringLiteral("Invalid PBKDF2 iteration count %1: must be at least 1").arg(iterations));
    if (iterations > intMax || keyLength < 1 || keyLength > intMax || salt.size() > intMax || password.size() > intMax)
        throw CryptoError(QStringLiteral("PBKDF2 parameters out of range"));
    SecretBytes key(keyLength);
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(bytesOrEmpty(password.data())),
                          static_cast<int>(password.size()), bytesOrEmpty(salt.data()), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), static_cast<int>(keyLength), key.data()) != 1)
        throw CryptoError(QStringLiteral("PBKDF2 key derivation failed"));
    return key;
}

SecretBytes aesCfb128Decrypt(const SecretBytes& key, QByteArrayView iv, QByteArrayView cipherText)
{
    const EVP_CIPHER* cipher = aesCfb128(key.size());
    if (!cipher)
        throw CryptoError(QStringLiteral("Invalid AES key size: %1 bytes").arg(key.size()));
    checkAesIv(iv);
    if (cipherText.size() > std::numeric_limits<int>::max() - aesBlockSize)
        throw CryptoError(QStringLiteral("AES cipher text too long"));

    const std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw CryptoError(QStringLiteral("AES context could not be created"));
    if (EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key.data(), reinterpret_cast<const unsigned char*>(iv.data())) !=
        1)
        throw CryptoError(QStringLiteral("AES decryption could not start"));

    // CFB yields one output byte per input byte; the extra block is room for anything
    // EVP_DecryptFinal_ex adds, and truncate trims to what was written.
    SecretBytes plaintext(cipherText.size() + aesBlockSize);
    int written = 0;
    int finalWritten = 0;
    if (EVP_DecryptUpdate(ctx.get(), plaintext.data(), &written, bytesOrEmpty(cipherText.data()),
                          static_cast<int>(cipherText.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + written, &finalWritten) != 1)
        throw CryptoError(QStringLiteral("AES decryption failed"));
    plaintext.truncate(written + finalWritten);
    return plaintext;
}

void removePkcs7Padding(SecretBytes& plaintext)
{
    const qsizetype size = plaintext.size();
    // The last byte names the pad length; an empty buffer gives 0, which fails the check below.
    const int pad = size > 0 ? plaintext.data()[size - 1] : 0;
    bool valid = pad >= 1 && pad <= aesBlockSize && pad <= size;
    // Requiring pad <= size keeps the loop start at or above zero. Example: 32 bytes ending in
    // twelve 0x0C bytes leave 20.
    for (qsizetype i = size - pad; valid && i < size; ++i)
        valid = plaintext.data()[i] == pad;
    if (!valid)
        throw CryptoError(QStringLiteral("Invalid PKCS#7 padding"));
    plaintext.truncate(size - pad);
}

SecretBytes decryptPrivateKey(const SecretBytes& password, const CipherData& cipherData)
{
    // Hex errors in salt, iv or cipherTxt are thrown first, before any parameter check.
    const QByteArray salt = hexToBytes(cipherData.salt);
    const QByteArray iv = hexToBytes(cipherData.iv);
    const QByteArray cipherText = hexToBytes(cipherData.cipherTxt);

    const qint64 keySize = cipherData.keySize;
    // key_size counts 32-bit words: 4, 6 or 8 become 16, 24 or 32 bytes at the multiplication by 4
    // below, selecting AES-128, AES-192 or AES-256.
    if (keySize != 4 && keySize != 6 && keySize != 8)
        throw CryptoError(
            QStringLiteral("Invalid key_size %1: must be 4, 6 or 8 (AES-128, AES-192 or AES-256)").arg(keySize));
    if (cipherData.iterations < 1 || cipherData.iterations > maxWalletIterations)
        throw CryptoError(QStringLiteral("Invalid iterations %1: must be between 1 and %2")
                              .arg(cipherData.iterations)
                              .arg(maxWalletIterations));
    checkAesIv(iv); // before the costly derivation; the error is the one AES itself would give

    // PBKDF2 runs only after the cheap checks pass, since its cost grows with iterations up to
    // maxWalletIterations.
    const SecretBytes key = pbkdf2HmacSha256(password, salt, cipherData.iterations, keySize * 4);
    SecretBytes plaintext = aesCfb128Decrypt(key, iv, cipherText);
    try {
        removePkcs7Padding(plaintext);
    } catch (const CryptoError&) {
        // The parameters passed every check above, so noise where the padding should be means the key
        // derived from the password is not the wallet's.
        throw CryptoError(QStringLiteral("wrong password"));
    }

    if (!plaintext.view().isValidUtf8())
        throw DomainError(QStringLiteral("DecryptError"), 0,
                          QStringLiteral("Unable to decode decrypted data as UTF-8"));
    // The plaintext is the seed written as hex, so 64 hex characters decode to 32 bytes;
    // signingKeyPair rejects any other length with a CryptoError and returns a copy of the seed.
    const SecretBytes seed = hexToSecretBytes(plaintext.view());
    return signingKeyPair(seed).privateKey;
}

} // namespace pevra
