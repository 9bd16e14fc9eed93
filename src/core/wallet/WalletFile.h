#pragma once

#include "wallet/WalletData.h"

#include <QByteArrayView>
#include <QString>

namespace pevra {

/// PevraApp/walletData.json in the per-user application-support folder. Creates nothing.
QString walletFileURL();

/// Reads and decodes the wallet file in one read. Throws FileError or DecodingError.
WalletData readWalletFile();

/// Decodes the wallet file's JSON. Throws DecodingError naming the first missing or mistyped key.
WalletData decodeWalletData(QByteArrayView json);

} // namespace pevra
