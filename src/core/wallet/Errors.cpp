/*
 * Builds the wallet's error values: domain-coded errors with fixed hex-codec constructors, a JSON
 * helper that turns parse failures and non-object documents into DecodingError, and WalletError,
 * which may carry a cloned cause.
 */
#include "wallet/Errors.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace pevra {

DomainError::DomainError(QString domain, int code, QString description)
    : Error(std::move(description))
    , m_domain(std::move(domain))
    , m_code(code)
{}

// Code 0 in the "HexError" domain; hexInvalid uses code 1, so callers tell the two apart by
// code().
DomainError DomainError::hexOddLength()
{
    return DomainError(QStringLiteral("HexError"), 0, QStringLiteral("Hex string must have an even length"));
}

DomainError DomainError::hexInvalid()
{
    return DomainError(QStringLiteral("HexError"), 1, QStringLiteral("Invalid hex string"));
}

QJsonObject parseJsonObject(QByteArrayView json, const QString& what)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &parseError);
    // The message carries Qt's parse error text and the offset where reading stopped.
    if (parseError.error != QJsonParseError::NoError)
        throw DecodingError(QStringLiteral("%1 is not valid JSON: %2 at offset %3")
                                .arg(what, parseError.errorString())
                                .arg(parseError.offset));
    // Valid JSON of another shape, such as the array [1], still fails here.
    if (!document.isObject())
        throw DecodingError(QStringLiteral("%1 is not a JSON object").arg(what));
    return document.object();
}

WalletError::WalletError(Case kind, QString description, std::shared_ptr<const Error> underlying)
    : Error(std::move(description))
    , m_case(kind)
    , m_underlying(std::move(underlying))
{}

WalletError WalletError::decryptionFailed(const Error& underlying)
{
    // clone() keeps the cause's own type on the heap, so underlying() still holds it after the
    // caller's error object is gone.
    return WalletError(Case::decryptionFailed, QStringLiteral("Decrypt wallet failed：") + underlying.description(),
                       underlying.clone());
}

WalletError WalletError::walletNotLoaded()
{
    return WalletError(Case::walletNotLoaded, QStringLiteral("Pevra wallet load failed"), nullptr);
}

} // namespace pevra
