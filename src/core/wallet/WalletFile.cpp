/*
 * Finds the wallet file, reads it with a size cap that holds even when the file grows during the
 * read, and decodes its JSON into WalletData. ObjectReader walks nested objects and names each key
 * by its dotted path, so every DecodingError points to the key that failed. readWalletFile()
 * chains the path, the read and the decode.
 */
#include "wallet/WalletFile.h"

#include "platform/FileSystem.h"

#include "platform/StandardFolders.h"
#include "wallet/Errors.h"

#include <QFile>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace pevra {

namespace {

// Reads the keys of one JSON object in order, naming each by its path in the document.
class ObjectReader
{
public:
    // `path` is empty for the root object. Nested readers receive a dotted prefix, so a key reads,
    // for example, as "cipher_data.iv".
    ObjectReader(const QJsonObject& object, QString path)
        : m_object(object)
        , m_path(std::move(path))
    {}

    // A missing key and an explicit null are both refused, each with its own message.
    QJsonValue value(const QString& key) const
    {
        const auto it = m_object.constFind(key);
        if (it == m_object.constEnd())
            throw DecodingError(QStringLiteral("Missing key \"%1\"").arg(name(key)));
        if (it->isNull())
            throw DecodingError(QStringLiteral("Key \"%1\" is null").arg(name(key)));
        return *it;
    }

    QString text(const QString& key) const
    {
        const QJsonValue v = value(key);
        if (!v.isString())
            throw mistyped(key, QStringLiteral("a string"));
        return v.toString();
    }

    // toInteger() returns its default when the number is not an exact qint64. If the number is
    // 1.5, a = 1 and the second call returns 2, so it is refused. If the number really is 1, the
    // second call also returns 1, so it is accepted.
    qint64 integer(const QString& key) const
    {
        const QJsonValue v = value(key);
        if (!v.isDouble())
            throw mistyped(key, QStringLiteral("an integer"));
        // Integers that fit in 64 bits arrive exact; anything else (fractions, huge numbers) is refused.
        // A whole-valued number such as 8.0 is taken.
        constexpr qint64 sentinelA = 1, sentinelB = 2;
        const qint64 a = v.toInteger(sentinelA);
        if (a == sentinelA && v.toInteger(sentinelB) == sentinelB)
            throw mistyped(key, QStringLiteral("a signed 64-bit integer"));
        return a;
    }

    ObjectReader object(const QString& key) const
    {
        const QJsonValue v = value(key);
        if (!v.isObject())
            throw mistyped(key, QStringLiteral("an object"));
        // The child reader takes the full dotted name of this key as its path.
        return ObjectReader(v.toObject(), name(key));
    }

private:
    // With an empty path the key stands alone; otherwise it becomes "path.key".
    QString name(const QString& key) const { return m_path.isEmpty() ? key : m_path + u'.' + key; }

    DecodingError mistyped(const QString& key, const QString& expected) const
    {
        return DecodingError(QStringLiteral("Key \"%1\" is not %2").arg(name(key), expected));
    }

    QJsonObject m_object;
    QString m_path;
};

} // namespace

QString walletFilePath()
{
    return applicationSupportFolder() + QStringLiteral("/PevraApp/walletData.json");
}

WalletData decodeWalletData(QByteArrayView json)
{
    // The root reader has an empty path, so top-level keys appear unprefixed in errors.
    const ObjectReader root(parseJsonObject(json, QStringLiteral("The wallet file")), QString());
    WalletData wallet;
    // The order of these reads decides which bad key is reported when several are wrong.
    const ObjectReader address = root.object(QStringLiteral("address"));
    wallet.address.pevraAddress = address.text(QStringLiteral("pevra_address"));
    wallet.address.ethAddress = address.text(QStringLiteral("eth_address"));
    const ObjectReader cipher = root.object(QStringLiteral("cipher_data"));
    wallet.cipherData.cipherTxt = cipher.text(QStringLiteral("cipher_txt"));
    wallet.cipherData.iv = cipher.text(QStringLiteral("iv"));
    wallet.cipherData.salt = cipher.text(QStringLiteral("salt"));
    wallet.cipherData.keySize = cipher.integer(QStringLiteral("key_size"));
    wallet.cipherData.iterations = cipher.integer(QStringLiteral("iterations"));
    wallet.version = root.integer(QStringLiteral("version"));
    wallet.id = root.integer(QStringLiteral("id"));
    return wallet;
}

QByteArray readWalletFileContent(const QString& path)
{
    // Never opened blocking: a FIFO or device at the path must not hold the loader in open() or read().
    QString error;
    qint64 size = 0;
    bool notRegular = false;
    // `notRegular` tells a path that exists but is not a plain file apart from an open failure, so
    // each gets its own message.
    const FileHandle handle = openRegularFile(path, &size, &error, &notRegular);
    if (!handle.isOpen())
        throw FileError(path, notRegular ? QStringLiteral("The wallet file is not a regular file") : error);
    // Checked against the size reported at open time, before any byte is read.
    if (size > maxWalletFileSize)
        throw FileError(path, QStringLiteral("The wallet file is larger than %1 bytes").arg(maxWalletFileSize));

    QFile file;
    // DontCloseHandle: QFile does not close the descriptor when it goes out of scope.
    if (!file.open(handle.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw FileError(path, file.errorString());
    // Read one byte past the limit, so that a file grown since fstat is refused too.
    const QByteArray content = file.read(maxWalletFileSize + 1);
    // A read error is reported even if some bytes arrived.
    if (file.error() != QFileDevice::NoError)
        throw FileError(path, file.errorString());
    // Because one byte more than the limit was requested, getting more than maxWalletFileSize
    // bytes proves the file is over the cap.
    if (content.size() > maxWalletFileSize)
        throw FileError(path, QStringLiteral("The wallet file is larger than %1 bytes").arg(maxWalletFileSize));
    return content;
}

WalletData readWalletFile()
{
    return decodeWalletData(readWalletFileContent(walletFilePath()));
}

} // namespace pevra
