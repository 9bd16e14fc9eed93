/*
 * Runs a sign-in child program with a freshly made wallet and a sealed attachment, then steps it
 * through typing, signing in, one decryption and signing out by writing to its stdin. At each
 * stage it searches the child's memory for the password, the seed, the X25519 key and the content
 * key, in raw and in text forms. Those secrets must be absent once signed in and again once signed
 * out, while a second group of texts is only reported. A second test starts the child in a close
 * mode against a slow, FIFO or oversized wallet and requires a normal exit within four seconds of
 * the child printing "closing".
 */
#include "AttachmentFixture.h"
#include "MemoryScan.h"
#include "PrivateSessionBus.h"
#include "TestHome.h"
#include "WalletFixture.h"
#include "attachments/AttachmentsFolder.h"
#include "attachments/KeyEnvelope.h"
#include "wallet/KeyDerivation.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pevra;
using namespace pevra::test;

PEVRA_TEST_PRIVATE_SESSION_BUS

namespace {

QByteArray randomBytes(int size)
{
    // Left uninitialised because randombytes_buf overwrites every byte right after.
    QByteArray bytes(size, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(size));
    return bytes;
}

} // namespace

// Reads the memory of a real sign-in and decryption, as a core file would hold it, and looks for the
// secrets in it.
class SecretScanTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ensureSodium(); }
    void noSecretInMemoryThatWouldBeDumped();
    void closingTheWindowEndsTheProcess_data();
    void closingTheWindowEndsTheProcess();
};

void SecretScanTest::noSecretInMemoryThatWouldBeDumped()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer maps terabytes of shadow memory; the scan runs in the normal build");
#endif
    TestHome home;
    WalletRecipe recipe;
    recipe.seed = randomBytes(32);
    recipe.password = QString::fromLatin1(randomBytes(18).toBase64()); // 24 printable characters
    recipe.iterations = 1000;
    home.writeWalletFile(walletFileContent(recipe));
    // The key comes from the same seed the wallet file holds, so it matches what the child derives
    // when it signs in. Its bytes serve as a needle and, through curvePublicKey, seal the envelope
    // the child must open.
    const SecretBytes curvePriKey = deriveCurvePrivateKey(SecretBytes::copyOf(recipe.seed));
    const QByteArray curve = curvePriKey.view().toByteArray();

    const QByteArray contentKey = randomBytes(32);
    const QByteArray contentNonce = randomBytes(24);
    const QByteArray plain = "the plain text of the attachment " + randomBytes(16).toHex();
    const QString folder = ensureAttachmentsFolder();
    ensureFolderExists(folder);
    const QString attachment = folder + QStringLiteral("/report.txt.1712345678_pevra");
    // Two files go in the attachments folder. One is a key envelope sealed to the wallet's X25519
    // public key, holding "att_" and the hex of key and nonce (32 + 24 bytes, so 112 hex
    // characters). The other is the attachment, a secretbox of the plain text under that key and
    // nonce.
    sealing::writeNewFile(
        folder + QStringLiteral("/.1712345678"),
        sealEnvelope("att_" + QByteArray(contentKey + contentNonce).toHex(), curvePublicKey(curve), envelopeNonce()));
    sealing::writeNewFile(attachment, sealSecretbox(plain, contentKey, contentNonce));

    const QString password = recipe.password;
    // Each needle is searched as given, so the password is listed twice: UTF-8, as written to the
    // child, and UTF-16, as a QString holds it. The seed and the content key are also listed as
    // lowercase hex text.
    const QList<Needle> secrets = {
        {QStringLiteral("password (UTF-8)"), password.toUtf8()},
        {QStringLiteral("password (UTF-16)"), utf16(password)},
        {QStringLiteral("seed"), recipe.seed},
        {QStringLiteral("seed as hex text"), recipe.seed.toHex()},
        {QStringLiteral("X25519 key"), curve},
        {QStringLiteral("content key"), contentKey},
        {QStringLiteral("content key as hex text"), contentKey.toHex()},
    };
    // Not secrets we promise to keep out, but worth knowing about: typing leftovers and the output.
    const QList<Needle> measured = {
        {QStringLiteral("first half of the password (UTF-16)"), utf16(password.left(12))},
        {QStringLiteral("plain text"), plain},
    };

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(PEVRA_SIGNIN_CHILD), {QStringLiteral("scan"), attachment});
    QVERIFY(child.waitForStarted());
    // The whole password and its newline go in before any wait. Each later newline moves the child
    // on, and the test waits for the line it announces: typed, signed-in, signed-out, then exit.
    child.write(password.toUtf8() + '\n');
    // Waits up to 30 s for each chunk of output until a whole line is there. A matching line
    // returns the word itself; otherwise the rest of stdout is returned, so QCOMPARE prints what
    // the child said, and a timeout yields "timeout".
    const auto waitFor = [&](const QByteArray& word) {
        while (!child.canReadLine())
            if (!child.waitForReadyRead(30000))
                return QByteArray("timeout");
        return child.readLine().trimmed() == word ? word : child.readAllStandardOutput();
    };

    // While the field holds the typed text, Qt's own copies are there, which we cannot wipe: measured only.
    QCOMPARE(waitFor("typed"), QByteArray("typed"));
    qint64 scanned = 0;
    // scanned receives the byte count of the latest scan.
    const QStringList whileTyped = findNeedles(child.processId(), secrets + measured, false, &scanned);
    qInfo().noquote() << "typed, before signing in:"
                      << (whileTyped.isEmpty() ? QStringLiteral("nothing") : whileTyped.join(QStringLiteral("; ")));
    child.write("\n");

    QCOMPARE(waitFor("signed-in"), QByteArray("signed-in"));
    QStringList found = findNeedles(child.processId(), secrets, false, &scanned);
    // An empty result from a scan that read under 1 MiB would prove nothing.
    QVERIFY2(scanned > 1024 * 1024, "nothing was read");
    // The scan does see what the child holds: the address on its screen.
    const QStringList address =
        findNeedles(child.processId(), {{QStringLiteral("address"), utf16(recipe.pevraAddress)}}, false, &scanned);
    QVERIFY2(!address.isEmpty(), "the scan misses the address shown on the screen");
    const QStringList seenSignedIn = findNeedles(child.processId(), measured, false, &scanned);
    qInfo().noquote() << "signed in, after one decryption:" << scanned << "bytes that a core file would hold;"
                      << (seenSignedIn.isEmpty() ? QStringLiteral("none of the measured texts")
                                                 : seenSignedIn.join(QStringLiteral("; ")));
    // Checked only after the measured texts are logged, so a failing run still prints that report.
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));

    // Signed out, nothing is left anywhere, not even in the guarded memory a core leaves out.
    child.write("\n");
    QCOMPARE(waitFor("signed-out"), QByteArray("signed-out"));
    // The last argument is true here and false in the signed-in scans; the logged totals match,
    // "all readable memory" here against "a core file would hold" there.
    found = findNeedles(child.processId(), secrets, true, &scanned);
    const QStringList seenSignedOut = findNeedles(child.processId(), measured, true, &scanned);
    qInfo().noquote() << "signed out:" << scanned << "bytes of all readable memory;"
                      << (seenSignedOut.isEmpty() ? QStringLiteral("none of the measured texts")
                                                  : seenSignedOut.join(QStringLiteral("; ")));
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));

    child.write("\n");
    // The final newline ends the child, which must exit with code 0 within 10 s.
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitCode(), 0);
}

void SecretScanTest::closingTheWindowEndsTheProcess_data()
{
    QTest::addColumn<QString>("wallet");
    QTest::addColumn<QString>("mode");
    // 10,000,000 iterations take several seconds: the exit must not wait for them.
    QTest::newRow("unlock running") << QStringLiteral("slow") << QStringLiteral("unlock");
    QTest::newRow("FIFO wallet") << QStringLiteral("fifo") << QStringLiteral("idle");
    QTest::newRow("2 MiB wallet") << QStringLiteral("big") << QStringLiteral("idle");
}

void SecretScanTest::closingTheWindowEndsTheProcess()
{
    QFETCH(QString, wallet);
    QFETCH(QString, mode);
    TestHome home;
    WalletRecipe recipe;
    // Every row writes a wallet with 10,000,000 iterations. The FIFO and big rows then replace the
    // file at the same path, so only the slow row keeps a wallet that can be unlocked.
    recipe.iterations = 10'000'000;
    const QString path = home.writeWalletFile(walletFileContent(recipe));
    if (wallet != u"slow") {
        // Removed first, because mkfifo fails on a path that exists.
        QVERIFY(QFile::remove(path));
        // With no writer ever opening it, a blocking open of the FIFO for reading waits forever.
        if (wallet == u"fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            home.writeWalletFile(QByteArray(2 * 1024 * 1024, ' '));
    }

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    child.start(QStringLiteral(PEVRA_SIGNIN_CHILD), {QStringLiteral("close"), mode});
    QVERIFY(child.waitForStarted());
    // Up to 20 s for the child's first line, outside the timed part.
    QVERIFY(child.waitForReadyRead(20000));
    QCOMPARE(child.readLine().trimmed(), QByteArray("closing"));
    // Restarted here so the elapsed time covers only the wait after "closing", not the start-up.
    timer.restart();
    const bool ended = child.waitForFinished(4000);
    // Stopped at once, whatever the verdict below.
    if (!ended)
        child.kill();
    QVERIFY2(ended, "the process went on after its window closed");
    // A crash or kill fails too: the exit must be normal, with code 0.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    qInfo().noquote() << "ended" << timer.elapsed() << "ms after the window closed";
}

QTEST_GUILESS_MAIN(SecretScanTest)
#include "tst_secretscan.moc"
