/*
 * Checks the wallet's Ed25519 key derivation against fixed seed and public-key pairs, the bit
 * clamping of the derived X25519 scalar, and the refusal of seeds that are not 32 bytes. Each case
 * wraps a seed in SecretBytes and calls signingKeyPair or deriveCurvePrivateKey. It then compares
 * the result with values that libsodium computes separately inside the test. initTestCase runs
 * ensureSodium before any test function, so every libsodium call in the test bodies comes after
 * it.
 */
#include "wallet/Errors.h"
#include "wallet/KeyDerivation.h"

#include <QRandomGenerator>
#include <QtTest>

#include <sodium.h>

using namespace pevra;

// QtTest runs the private slots in declaration order, and a slot with a matching _data slot runs
// once for each row that slot adds.
class KeyDerivationTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this once, before the first test function, so the libsodium calls below follow
    // ensureSodium.
    void initTestCase() { ensureSodium(); }
    void matchesRfc8032Keys_data();
    void matchesRfc8032Keys();
    void clampsOnlyTheRequiredBits();
    void refusesSeedsOfOtherSizes_data();
    void refusesSeedsOfOtherSizes();
};

void KeyDerivationTest::matchesRfc8032Keys_data()
{
    // Both columns hold raw bytes decoded from hex, and QFETCH must name the same types.
    QTest::addColumn<QByteArray>("seed");
    QTest::addColumn<QByteArray>("publicKey");

    // RFC 8032, section 7.1.
    QTest::newRow("test 1") << QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60")
                            << QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    QTest::newRow("test 2") << QByteArray::fromHex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb")
                            << QByteArray::fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    QTest::newRow("test 3") << QByteArray::fromHex("c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7")
                            << QByteArray::fromHex("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025");
    QTest::newRow("test 1024")
        << QByteArray::fromHex("f5e5767cf153319517630f226876b86c8160cc583bc013744c6bf255f5cc0ee5")
        << QByteArray::fromHex("278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e");
    QTest::newRow("test SHA(abc)")
        << QByteArray::fromHex("833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42")
        << QByteArray::fromHex("ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf");
}

// The X25519 public key of the derived scalar is the Montgomery image of the Ed25519 public key.
void KeyDerivationTest::matchesRfc8032Keys()
{
    QFETCH(QByteArray, seed);
    QFETCH(QByteArray, publicKey);

    // The pair's private key is the 32-byte seed itself, so the first comparison holds only if no
    // public key is appended to it.
    const SigningKeyPair pair = signingKeyPair(SecretBytes::copyOf(seed));
    QCOMPARE(pair.privateKey.view(), QByteArrayView(seed));
    QCOMPARE(pair.publicKey, publicKey);

    // The curve key is derived from the stored private key, not from the original seed, so this
    // also checks that the pair keeps the seed intact.
    const SecretBytes curve = deriveCurvePrivateKey(pair.privateKey);
    QCOMPARE(curve.size(), 32);
    unsigned char curvePublic[32];
    unsigned char montgomery[32];
    // Both libsodium calls return 0 on success, so a failed conversion fails here instead of
    // leaving uninitialised buffers to be compared.
    QCOMPARE(crypto_scalarmult_curve25519_base(curvePublic, curve.data()), 0);
    QCOMPARE(
        crypto_sign_ed25519_pk_to_curve25519(montgomery, reinterpret_cast<const unsigned char*>(publicKey.constData())),
        0);
    // Equal points show that the derived scalar and the Ed25519 public key lead to the same X25519
    // public key.
    QCOMPARE(QByteArrayView(curvePublic, 32), QByteArrayView(montgomery, 32));
}

void KeyDerivationTest::clampsOnlyTheRequiredBits()
{
    auto* random = QRandomGenerator::global();
    // Each expected byte is recomputed from libsodium's SHA-512 of a fresh random seed, so 200
    // rounds cover the clamping far beyond the fixed vectors.
    for (int i = 0; i < 200; ++i) {
        QByteArray seed(32, Qt::Uninitialized);
        // Eight 32-bit words fill the 32-byte buffer exactly, so no seed byte is left
        // uninitialised.
        random->fillRange(reinterpret_cast<quint32*>(seed.data()), 8);
        unsigned char digest[64];
        // Only the first 32 of the 64 digest bytes are compared below.
        crypto_hash_sha512(digest, reinterpret_cast<const unsigned char*>(seed.constData()), 32);

        const SecretBytes curve = deriveCurvePrivateKey(SecretBytes::copyOf(seed));
        // The low three bits are cleared: for example, a digest byte of 0x37 must come out as
        // 0x30.
        QCOMPARE(curve.data()[0], digest[0] & 0xF8);
        // The top bit is cleared and bit 6 is set: 0xFF becomes (0xFF & 0x3F) | 0x40 = 0x7F, and
        // 0x00 becomes 0x40.
        QCOMPARE(curve.data()[31], (digest[31] & 0x3F) | 0x40);
        // Bytes 1 through 30 must pass through unchanged, so any clamping beyond the two end bytes
        // fails here.
        QCOMPARE(QByteArrayView(curve.data() + 1, 30), QByteArrayView(digest + 1, 30));
    }
}

void KeyDerivationTest::refusesSeedsOfOtherSizes_data()
{
    QTest::addColumn<int>("size");
    // The sizes sit on both sides of 32 and include empty and double-length input, so neither
    // truncation nor zero padding is accepted.
    for (int size : {0, 1, 31, 33, 64})
        QTest::addRow("%d bytes", size) << size;
}

void KeyDerivationTest::refusesSeedsOfOtherSizes()
{
    QFETCH(int, size);
    // SecretBytes(size) supplies a buffer of the given size, and only its length is under test:
    // every size in the rows must throw CryptoError.
    QVERIFY_THROWS_EXCEPTION(CryptoError, signingKeyPair(SecretBytes(size)));
}

// This builds a main() that uses a QCoreApplication, which the tests need for their event-free
// checks without any GUI.
QTEST_GUILESS_MAIN(KeyDerivationTest)
#include "tst_keyderivation.moc"
