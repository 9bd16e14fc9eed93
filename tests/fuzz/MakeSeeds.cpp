// Writes the fuzz targets' seed corpora, made with the same sealing code as the test fixtures:
// OUT/hex, OUT/wallet, OUT/keyenvelope and OUT/secretbox.
#include "AttachmentFixture.h"
#include "WalletFixture.h"
#include "attachments/KeyEnvelope.h"

#include <QDir>
#include <QFile>

#include <sodium.h>

#include <cstdio>

using namespace pevra;
using namespace pevra::test;

namespace {

// Output folder taken from the single command-line argument; main sets it before any seed is
// written.
QString g_out;

// Creates OUT/target when needed and writes content to seedN; a failed open or a short write ends
// the program with status 1, so an incomplete corpus never passes unnoticed.
void write(const QString& target, int n, const QByteArray& content)
{
    QDir().mkpath(g_out + u'/' + target);
    QFile file(QStringLiteral("%1/%2/seed%3").arg(g_out, target).arg(n));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

// Returns size bytes counting up from start, one per position; for example, pattern(3, 0x40) gives
// 0x40 0x41 0x42.
QByteArray pattern(int size, int start)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(start + i);
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit status 2 covers both a wrong argument count and a libsodium that will not initialise,
    // because the envelopes and boxes below need it.
    if (argc != 2 || sodium_init() < 0) {
        std::fprintf(stderr, "usage: pevra-fuzz-seeds OUTDIR\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);

    int n = 0;
    // Hex seeds span valid and mixed-case text, sign characters, odd length, bytes above 0x7f,
    // embedded CR LF, and one 128-character string from 64 counting bytes.
    for (const QByteArray& text : {QByteArray("00ff10"), QByteArray("0A1b"), QByteArray("+1-0"), QByteArray("abc"),
                                   QByteArray("\xc3\xa9"
                                              "1"),
                                   QByteArray("0\r\n1"), pattern(64, 0).toHex()})
        write(QStringLiteral("hex"), n++, text);

    // Wallets unlock with "fuzz"; the fuzzer keeps the iteration count small.
    n = 0;
    // Three valid wallets that differ only in keySize; their 2 iterations already sit inside
    // FuzzWallet's clamp, so the fuzzer decrypts them unchanged.
    for (const qint64 keySize : {8, 4, 6}) {
        WalletRecipe recipe;
        recipe.password = QStringLiteral("fuzz");
        recipe.iterations = 2;
        recipe.keySize = keySize;
        write(QStringLiteral("wallet"), n++, walletFileContent(recipe));
    }
    // Differs from the default recipe only in its 15-byte iv.
    WalletRecipe damaged;
    damaged.iv = pattern(15, 1);
    write(QStringLiteral("wallet"), n++, walletFileContent(damaged));
    write(QStringLiteral("wallet"), n++, "{\"address\":{}}");

    // Envelopes sealed for the fuzz target's fixed wallet key (0x40, 0x41, ...).
    const QByteArray walletPublic = curvePublicKey(pattern(32, 0x40));
    // The material is "att_" and 112 hex characters; it is sealed, sent bare, and joined by a
    // differently prefixed sealed one.
    const QByteArray material = "att_" + pattern(56, 7).toHex();
    n = 0;
    write(QStringLiteral("keyenvelope"), n++, sealEnvelope(material, walletPublic, envelopeNonce()));
    write(QStringLiteral("keyenvelope"), n++,
          sealEnvelope("x_" + pattern(20, 3).toHex(), walletPublic, envelopeNonce()));
    write(QStringLiteral("keyenvelope"), n++, material);
    write(QStringLiteral("keyenvelope"), n++, "{\"key\":\"00\",\"address\":\"00\"}");

    // Secretbox seeds follow FuzzSecretbox's layout; mode-0 seeds carry real boxes from this key
    // and nonce, and mode-1 seeds carry 100 bytes or nothing for the target to seal itself.
    const QByteArray key = pattern(32, 9), nonce = pattern(24, 50);
    n = 0;
    write(QStringLiteral("secretbox"), n++, '\x00' + key + nonce + sealSecretbox("hello", key, nonce));
    write(QStringLiteral("secretbox"), n++, '\x00' + key + nonce + sealSecretbox(pattern(200, 1), key, nonce));
    write(QStringLiteral("secretbox"), n++, '\x01' + key + nonce + pattern(100, 0));
    write(QStringLiteral("secretbox"), n++, '\x01' + key + nonce);
    return 0;
}
