/*
 * Checks how attachment key envelopes are opened and how key material is split. initTestCase makes
 * a random wallet key pair and a key-material string, and every test reads those members. The
 * round-trip test seals the material for the wallet's public key, then expects parseKey to give
 * back the prefix, a 32-byte content key and a 24-byte nonce. Two data-driven tests check the
 * exact error text for envelopes that parseKey refuses, and for text that parseKeyMaterial
 * refuses.
 */
#include "AttachmentFixture.h"
#include "attachments/KeyEnvelope.h"
#include "wallet/Errors.h"

#include <QtTest>

#include <sodium.h>

using namespace pevra;
using namespace pevra::test;

// What the shared vectors do not already show about opening envelopes.
class KeyEnvelopeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void opensEnvelopeSealedForTheWallet();
    void refuses_data();
    void refuses();
    void splitsKeyMaterial_data();
    void splitsKeyMaterial();

private:
    // The wallet's private key. m_walletPublic is the curve public key derived from the same
    // random secret, so envelopes sealed for it open with this key.
    SecretBytes m_walletKey;
    QByteArray m_walletPublic;
    QByteArray m_material;
};

void KeyEnvelopeTest::initTestCase()
{
    ensureSodium();
    QByteArray secret(32, Qt::Uninitialized);
    randombytes_buf(secret.data(), 32);
    m_walletKey = SecretBytes::copyOf(secret);
    m_walletPublic = curvePublicKey(secret);
    // The prefix "pré", an underscore, then 64 hex digits for a key of 0x11 bytes and 48 for a
    // nonce of 0x22 bytes: 112 digits, 56 bytes. The non-ASCII prefix checks that it comes back
    // intact through UTF-8.
    m_material = "pré_" + QByteArray(32, '\x11').toHex() + QByteArray(24, '\x22').toHex();
}

void KeyEnvelopeTest::opensEnvelopeSealedForTheWallet()
{
    // The envelope bytes are read back as UTF-8, because parseKey takes a QString.
    const QByteArray envelope = sealEnvelope(m_material, m_walletPublic, envelopeNonce());
    const AttachmentKey key = parseKey(QString::fromUtf8(envelope), m_walletKey);
    QCOMPARE(key.prefix, QStringLiteral("pré"));
    QCOMPARE(key.contentKey.view(), QByteArrayView(QByteArray(32, '\x11')));
    QCOMPARE(key.contentNonce.view(), QByteArrayView(QByteArray(24, '\x22')));
}

void KeyEnvelopeTest::refuses_data()
{
    QTest::addColumn<QString>("keyText");
    QTest::addColumn<QString>("error");

    // A valid envelope serves as the base, so the only fault in the first row is the inserted
    // surrogate.
    const QString valid = QString::fromUtf8(sealEnvelope(m_material, m_walletPublic, envelopeNonce()));
    QString loneSurrogate = valid;
    // A lone high surrogate at index 1 leaves a QString that has no valid UTF-8 form. The expected
    // text is therefore the conversion failure, not a JSON error.
    loneSurrogate.insert(1, QChar(0xD800));
    QTest::newRow("text without UTF-8 form") << loneSurrogate << QStringLiteral("无法将字符串转换为 Data");
    QTest::newRow("not an object") << QStringLiteral("[]") << QStringLiteral("The key file is not a JSON object");
    // "key" is a number here, so the type check must fail before the address is used.
    QTest::newRow("key not a string") << QStringLiteral("{\"key\":1,\"address\":\"00\"}")
                                      << QStringLiteral("Key \"key\" of the key file is not a string");
    // All zeros is a point of small order: the agreement would give an all-zero secret.
    const QString zeroAddress = QStringLiteral("{\"key\":\"%1\",\"address\":\"%2\"}")
                                    .arg(QStringLiteral("00").repeated(40), QStringLiteral("00").repeated(32));
    QTest::newRow("small-order public key")
        << zeroAddress << QStringLiteral("X25519 key agreement refused the public key");
    // Fifteen zero bytes of sealed text, sent to the wallet's real public key. Key agreement
    // succeeds, and the open is refused because the text is shorter than the 16-byte tag.
    const QString shortKey = QStringLiteral("{\"key\":\"%1\",\"address\":\"%2\"}")
                                 .arg(QStringLiteral("00").repeated(15), QString::fromLatin1(m_walletPublic.toHex()));
    QTest::newRow("sealed text of 15 bytes")
        << shortKey << QStringLiteral("Secretbox open failed: the sealed data is shorter than 16 bytes");
}

void KeyEnvelopeTest::refuses()
{
    QFETCH(QString, keyText);
    QFETCH(QString, error);
    // A parse that returns instead of throwing fails the row. A thrown Error must carry exactly
    // the row's description.
    try {
        parseKey(keyText, m_walletKey);
        QFAIL("the envelope opened");
    } catch (const Error& e) {
        QCOMPARE(e.description(), error);
    }
}

void KeyEnvelopeTest::splitsKeyMaterial_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("prefix"); // null: refused with `error`
    QTest::addColumn<QString>("error");

    // 112 digits of "ab" decode to 56 bytes of 0xab, split into a 32-byte key and a 24-byte nonce.
    const QString hex112 = QStringLiteral("ab").repeated(56);
    QTest::newRow("upper-case hex") << QStringLiteral("x_") + hex112.toUpper() << QStringLiteral("x") << QString();
    QTest::newRow("non-ASCII prefix") << QStringLiteral("键_") + hex112 << QStringLiteral("键") << QString();
    // "x_" with nothing after it decodes to zero bytes, so the 56-byte requirement is what refuses
    // it.
    QTest::newRow("empty hex") << QStringLiteral("x_") << QString()
                               << QStringLiteral("Insufficient data: required 56 bytes but got 0.");
    // "é" is a single character, so the hex part has an odd length.
    QTest::newRow("non-ASCII in hex, odd count")
        << QStringLiteral("x_é") << QString() << QStringLiteral("Hex string must have an even length");
    // The newline makes 113 characters. A trailing line end is refused, not trimmed.
    QTest::newRow("trailing line end") << QStringLiteral("x_") + hex112 + u'\n' << QString()
                                       << QStringLiteral("Hex string must have an even length");
}

void KeyEnvelopeTest::splitsKeyMaterial()
{
    QFETCH(QString, text);
    QFETCH(QString, prefix);
    QFETCH(QString, error);
    try {
        const AttachmentKey key = parseKeyMaterial(text);
        // A null prefix marks a row that should have thrown, so reaching this line with one fails
        // the row.
        QVERIFY2(!prefix.isNull(), "the split succeeded");
        QCOMPARE(key.prefix, prefix);
        QCOMPARE(key.contentKey.view(), QByteArrayView(QByteArray(32, '\xab')));
        QCOMPARE(key.contentNonce.view(), QByteArrayView(QByteArray(24, '\xab')));
    } catch (const Error& e) {
        QCOMPARE(e.description(), error);
    }
}

QTEST_GUILESS_MAIN(KeyEnvelopeTest)
#include "tst_keyenvelope.moc"
