#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace pevra::sealing {

/// What a wallet file is made of. Defaults give a valid AES-256 wallet that unlocks with `password`.
struct WalletRecipe
{
    QByteArray seed = QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    QString password = QStringLiteral("correct horse");
    qint64 keySize = 8;
    qint64 iterations = 16;
    QByteArray salt = QByteArray::fromHex("08a4a8d36e936ffc23d49b582125707c");
    QByteArray iv = QByteArray::fromHex("318bb1f8ddc3b790c16a0d1c1a773a9a");
    /// What is encrypted; the seed's lower-case hex text when absent.
    std::optional<QByteArray> plaintext;
    /// Appended after PKCS#7 padding is applied, or used instead of it when `rawPadding` is set.
    bool rawPadding = false;
    QString pevraAddress = QStringLiteral("pevra1qtestaddress");
    QString ethAddress = QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7");
};

/// PBKDF2-HMAC-SHA-256, PKCS#7 padding and AES-CFB128 encryption, as the extension seals a wallet.
QByteArray encryptWalletPlaintext(const WalletRecipe& recipe);

/// The wallet file's JSON object for the recipe.
QJsonObject walletJson(const WalletRecipe& recipe);

/// The wallet file's bytes for the recipe.
QByteArray walletFileContent(const WalletRecipe& recipe);

} // namespace pevra::sealing
