#pragma once

#include "wallet/WalletData.h"

#include <QByteArrayView>
#include <QString>

namespace pevra {

/// PevraApp/walletData.json in the per-user application-support folder. Creates nothing.
QString walletFilePath();

/// The largest wallet file we read; real ones are well under a kilobyte.
constexpr qint64 maxWalletFileSize = 1024 * 1024;

/// Reads and decodes the wallet file in one read. Throws FileError or DecodingError.
WalletData readWalletFile();

/// The bytes of the file at `path`, which must be a regular file of at most maxWalletFileSize bytes.
/// Never blocks on a FIFO or device. Throws FileError.
QByteArray readWalletFileContent(const QString& path);

/// Decodes the wallet file's JSON. Throws DecodingError naming the first missing or mistyped key.
WalletData decodeWalletData(QByteArrayView json);

} // namespace pevra
