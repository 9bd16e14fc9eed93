#pragma once

#include "wallet/SecretBytes.h"

#include <QByteArray>
#include <QString>

namespace pevra {

/// Decodes hex text, two user-perceived characters per byte. Throws DomainError "HexError":
/// code 0 for an odd character count, code 1 for a pair that is not a base-16 byte.
QByteArray hexToBytes(QStringView text);

/// hexToBytes over UTF-8 text, decoding into wiping memory; for hex text that is itself a secret.
SecretBytes hexToSecretBytes(QByteArrayView utf8Text);

/// The bytes' own text when they are well-formed UTF-8, their lower-case hex text otherwise.
QString bytesToString(QByteArrayView bytes);

} // namespace pevra
