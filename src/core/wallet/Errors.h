#pragma once

#include "platform/Error.h"

#include <QByteArrayView>
#include <QJsonObject>

namespace pevra {

/// An error with a domain and an integer code, as raised by the hex codec, the wallet decryption and the
/// key envelope ("HexError", "DecryptError", "parseKey").
class DomainError final : public Error
{
public:
    DomainError(QString domain, int code, QString description);

    const QString& domain() const noexcept { return m_domain; }
    int code() const noexcept { return m_code; }
    std::shared_ptr<const Error> clone() const override { return std::make_shared<DomainError>(*this); }

    static DomainError hexOddLength();
    static DomainError hexInvalid();

private:
    QString m_domain;
    int m_code;
};

/// A JSON document does not have the shape we read; the description names the offending key.
class DecodingError final : public Error
{
public:
    using Error::Error;
    std::shared_ptr<const Error> clone() const override { return std::make_shared<DecodingError>(*this); }
};

/// The JSON object in `json`; `what` names the document in the error ("The key file"). Throws DecodingError.
QJsonObject parseJsonObject(QByteArrayView json, const QString& what);

/// A cryptographic primitive refused its input (key or IV size, padding, parameters).
class CryptoError final : public Error
{
public:
    using Error::Error;
    std::shared_ptr<const Error> clone() const override { return std::make_shared<CryptoError>(*this); }
};

/// Errors of the wallet store.
class WalletError final : public Error
{
public:
    enum class Case { decryptionFailed, walletNotLoaded };

    static WalletError decryptionFailed(const Error& underlying);
    static WalletError walletNotLoaded();

    Case kind() const noexcept { return m_case; }
    /// The error that made decryption fail; null for walletNotLoaded.
    const std::shared_ptr<const Error>& underlying() const noexcept { return m_underlying; }
    std::shared_ptr<const Error> clone() const override { return std::make_shared<WalletError>(*this); }

private:
    WalletError(Case kind, QString description, std::shared_ptr<const Error> underlying);

    Case m_case;
    std::shared_ptr<const Error> m_underlying;
};

} // namespace pevra
