// The wallet file as the loader reads it (regular-file and size checks, JSON decoding), then its
// decryption with a fixed password. Every failure must be one of our errors, never a crash.
#include "platform/Error.h"
#include "wallet/WalletCrypto.h"
#include "wallet/WalletFile.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

using namespace pevra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One in-memory regular file for the whole run, rewritten with each input.
    static const int fd = memfd_create("walletData.json", MFD_CLOEXEC);
    static const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
        std::abort();

    WalletData wallet;
    try {
        wallet = decodeWalletData(readWalletFileContent(path));
    } catch (const Error&) {
        return 0;
    }
    // The derivation's cost is the file's to choose; keep each input quick.
    wallet.cipherData.iterations = std::clamp<qint64>(wallet.cipherData.iterations, -1, 2);
    try {
        const SecretBytes key = decryptPrivateKey(SecretBytes::fromUtf8(u"fuzz"), wallet.cipherData);
        if (key.size() != 32)
            std::abort();
    } catch (const Error&) {
    }
    return 0;
}
