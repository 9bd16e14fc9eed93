#pragma once

// Tests make wallets with the same code as the pevra-seal tool.
#include "WalletSealing.h"

namespace pevra::test {
using sealing::encryptWalletPlaintext;
using sealing::walletFileContent;
using sealing::walletJson;
using sealing::WalletRecipe;
} // namespace pevra::test
