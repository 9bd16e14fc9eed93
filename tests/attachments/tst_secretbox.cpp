#include "AttachmentFixture.h"
#include "attachments/Secretbox.h"
#include "wallet/Errors.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QtTest>

#include <sodium.h>

using namespace pevra;
using namespace pevra::test;

// The streaming open must agree byte for byte, and refusal for refusal, with libsodium's one-shot open.
class SecretboxTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ensureSodium(); }
    void streamMatchesOneShot_data();
    void streamMatchesOneShot();
};

namespace {

constexpr qint64 mib = 1 << 20;

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(size));
    return bytes;
}

} // namespace

void SecretboxTest::streamMatchesOneShot_data()
{
    QTest::addColumn<qint64>("plainSize");
    QTest::addColumn<int>("tamper"); // -1: none; otherwise the sealed byte whose lowest bit is flipped

    for (qint64 size : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 95, 96, 97})
        QTest::addRow("%lld bytes", size) << size << -1;
    // Chunks start after the first 32 cipher bytes and hold 1 MiB each.
    for (qint64 boundary : {32 + mib, 32 + 2 * mib})
        for (qint64 delta : {-1, 0, 1})
            QTest::addRow("chunk boundary %+lld", delta) << boundary + delta << -1;
    auto* random = QRandomGenerator::global();
    for (int i = 0; i < 3; ++i) {
        const qint64 size = random->bounded(3 * int(mib));
        QTest::addRow("random %lld bytes", size) << size << -1;
    }
    QTest::newRow("flipped tag bit") << qint64(1000) << 0;
    QTest::newRow("flipped first cipher bit") << qint64(1000) << 16;
    QTest::newRow("flipped last cipher bit") << qint64(1000) << 1015;
    QTest::newRow("flipped last bit beyond a chunk") << qint64(mib + 100) << int(mib + 115);
}

void SecretboxTest::streamMatchesOneShot()
{
    QFETCH(qint64, plainSize);
    QFETCH(int, tamper);

    const QByteArray key = randomBytes(32);
    const QByteArray nonce = randomBytes(24);
    const QByteArray plain = randomBytes(plainSize);
    QByteArray sealed = sealSecretbox(plain, key, nonce);
    if (tamper >= 0)
        sealed[tamper] = char(sealed[tamper] ^ 1);
    const SecretBytes secretKey = SecretBytes::copyOf(key);

    QString oneShotError;
    QByteArray oneShot;
    try {
        oneShot = openSecretbox(sealed, secretKey, nonce).view().toByteArray();
    } catch (const CryptoError& e) {
        oneShotError = e.description();
    }

    QBuffer in(&sealed);
    QByteArray streamed;
    QBuffer out(&streamed);
    QVERIFY(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
    QString streamError;
    try {
        openSecretboxStream(in, sealed.size(), out, secretKey, nonce);
    } catch (const CryptoError& e) {
        streamError = e.description();
    }

    QCOMPARE(streamError, oneShotError);
    if (tamper >= 0) {
        QVERIFY(!streamError.isEmpty());
    } else {
        QVERIFY2(streamError.isEmpty(), qPrintable(streamError));
        QVERIFY(oneShot == plain);
        QVERIFY(streamed == plain);
    }
}

QTEST_GUILESS_MAIN(SecretboxTest)
#include "tst_secretbox.moc"
