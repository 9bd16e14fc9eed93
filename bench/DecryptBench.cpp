// Prints how fast and in how much memory an attachment is decrypted, streaming against the one-shot open.
// Usage: pevra-bench-decrypt [MiB]   (default 256)
#include "AttachmentFixture.h"
#include "TestHome.h"
#include "attachments/AttachmentDecryption.h"
#include "attachments/Secretbox.h"
#include "attachments/AttachmentsFolder.h"
#include "wallet/WalletDataStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <sodium.h>

using namespace pevra;

namespace {

// Peak resident memory since the last reset, from the kernel's high-water mark.
long peakRssMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong() / 1024;
    return -1;
}

void resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 256;
    const qint64 size = mib << 20;
    ensureSodium();
    test::TestHome home;
    const QString folder = attachmentsFolderURL();

    QByteArray secret(32, Qt::Uninitialized);
    randombytes_buf(secret.data(), 32);
    WalletDataStore store;
    WalletData wallet;
    wallet.curvePriKey = std::make_shared<const SecretBytes>(SecretBytes::copyOf(secret));
    store.setWalletData(wallet);

    QByteArray plain(size, Qt::Uninitialized);
    randombytes_buf(plain.data(), size_t(size));
    const test::SealedAttachment sealed = test::sealAttachment(folder, QStringLiteral("big.bin"), plain,
                                                               test::curvePublicKey(secret), envelopeNonce(), 42);
    plain = QByteArray();
    resetPeakRss();
    const long baseline = peakRssMiB();

    QElapsedTimer timer;
    timer.start();
    const DecryptFileResult result = decryptFile(sealed.path, store);
    const double streamSeconds = timer.nsecsElapsed() / 1e9;
    if (!result.succeeded()) {
        std::fprintf(stderr, "decryption failed: %s\n", qPrintable(result.alertMessage));
        return 1;
    }
    std::printf("streaming decrypt:      %lld MiB in %.2f s = %4.0f MiB/s, peak RSS +%ld MiB\n", mib, streamSeconds,
                mib / streamSeconds, peakRssMiB() - baseline);

    // The whole-file form for comparison: read whole, open whole, write whole.
    resetPeakRss();
    timer.restart();
    const AttachmentKey key = parseKey(readKeyText(QStringLiteral("42")), *wallet.curvePriKey);
    QFile in(sealed.path);
    in.open(QIODevice::ReadOnly);
    const SecretBytes opened = openSecretbox(in.readAll(), key.contentKey, key.contentNonce.view());
    QFile out(folder + QStringLiteral("/whole.bin"));
    out.open(QIODevice::WriteOnly);
    out.write(reinterpret_cast<const char*>(opened.data()), opened.size());
    out.close();
    const double wholeSeconds = timer.nsecsElapsed() / 1e9;
    std::printf("whole-file open:        %lld MiB in %.2f s = %4.0f MiB/s, peak RSS +%ld MiB\n", mib, wholeSeconds,
                mib / wholeSeconds, peakRssMiB() - baseline);
    return 0;
}
