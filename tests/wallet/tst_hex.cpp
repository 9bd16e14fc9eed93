/*
 * Checks the hex helpers against fixed cases. hexToBytes on text and hexToSecretBytes on the same
 * text's UTF-8 bytes must agree on every result and every DomainError. bytesToString must return
 * text only for valid UTF-8 and lowercase hex otherwise. A randomized test shows that hexToBytes
 * undoes bytesToString when the bytes are not UTF-8.
 */
#include "wallet/Errors.h"
#include "wallet/Hex.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace pevra;

class HexTest : public QObject
{
    Q_OBJECT

private slots:
    void decodes_data();
    void decodes();
    void convertsBytesToText_data();
    void convertsBytesToText();
    void invalidUtf8RoundTripsThroughHex();
};

namespace {
const QString noError;
}

// Every case runs through both decoders: the general one and the one that decodes secrets.
void HexTest::decodes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("errorCode"); // -1: success

    // Code 0 means an odd length and code 1 an invalid pair, matching the two descriptions checked
    // in decodes().
    QTest::newRow("empty") << QString() << QByteArray() << -1;
    QTest::newRow("mixed case") << QStringLiteral("00ff7F") << QByteArray::fromHex("00ff7f") << -1;
    // A sign at the start of a pair is accepted when the pair's value is not negative: "+f" reads
    // as 0x0f and "-0" as 0x00, while "-1" and "-a" are refused.
    QTest::newRow("plus and digit") << QStringLiteral("+f0a") << QByteArray::fromHex("0f0a") << -1;
    QTest::newRow("minus zero") << QStringLiteral("-001") << QByteArray::fromHex("0001") << -1;
    QTest::newRow("one char") << QStringLiteral("0") << QByteArray() << 0;
    // The even-length check comes first: "abc" fails on its count of three.
    QTest::newRow("odd count wins over bad pair") << QStringLiteral("abc") << QByteArray() << 0;
    QTest::newRow("0x prefix") << QStringLiteral("0x00") << QByteArray() << 1;
    // Whitespace counts toward the length: "00 ff" has five characters, while "0 1f" has four, so
    // it passes the count and fails on the pair "0 ".
    QTest::newRow("space between pairs") << QStringLiteral("00 ff") << QByteArray() << 0;
    QTest::newRow("space inside pair") << QStringLiteral("0 1f") << QByteArray() << 1;
    QTest::newRow("minus one") << QStringLiteral("-1aa") << QByteArray() << 1;
    QTest::newRow("lone plus") << QStringLiteral("+") << QByteArray() << 0;
    QTest::newRow("plus plus") << QStringLiteral("++") << QByteArray() << 1;
    QTest::newRow("minus then letter") << QStringLiteral("-a") << QByteArray() << 1;
    QTest::newRow("digit then plus") << QStringLiteral("0+") << QByteArray() << 1;
    QTest::newRow("not a digit") << QStringLiteral("0g") << QByteArray() << 1;
    QTest::newRow("line end") << QStringLiteral("00\n") << QByteArray() << 0;
    // é is two bytes in UTF-8 but one character, so the byte-based decoder must also report an odd
    // length.
    QTest::newRow("non-ascii odd") << QStringLiteral("é") << QByteArray() << 0;
    QTest::newRow("non-ascii even") << QStringLiteral("é0") << QByteArray() << 1;
    QTest::newRow("fullwidth digits") << QStringLiteral("０１") << QByteArray() << 1;
    // User-perceived characters: e + combining acute is one, CR LF is one, an emoji is one.
    QTest::newRow("combining accent, odd") << QStringLiteral("e\u0301") << QByteArray() << 0;
    QTest::newRow("combining accent, even") << QStringLiteral("e\u03010") << QByteArray() << 1;
    QTest::newRow("CR LF, odd") << QStringLiteral("\r\n") << QByteArray() << 0;
    // This counts as four characters, so it is even and fails on its second pair.
    QTest::newRow("CR LF, even") << QStringLiteral("00\r\n0") << QByteArray() << 1;
    QTest::newRow("emoji, odd") << QString::fromUtf8("\xF0\x9F\x98\x80") << QByteArray() << 0;
}

void HexTest::decodes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(int, errorCode);

    // The secret decoder gets the UTF-8 bytes of the same text, so both paths see identical input.
    const QByteArray utf8 = text.toUtf8();
    if (errorCode < 0) {
        QCOMPARE(hexToBytes(text), bytes);
        QCOMPARE(hexToSecretBytes(utf8).view(), QByteArrayView(bytes));
        return;
    }
    const QString description =
        errorCode == 0 ? QStringLiteral("Hex string must have an even length") : QStringLiteral("Invalid hex string");
    // Both decoders must throw the same domain, code and description. QFAIL catches a decode that
    // returned instead of throwing.
    for (const bool secret : {false, true}) {
        try {
            if (secret)
                hexToSecretBytes(utf8);
            else
                hexToBytes(text);
            QFAIL("decoding succeeded");
        } catch (const DomainError& e) {
            QCOMPARE(e.domain(), QStringLiteral("HexError"));
            QCOMPARE(e.code(), errorCode);
            QCOMPARE(e.description(), description);
        }
    }
}

void HexTest::convertsBytesToText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("ascii") << QByteArray("abc") << QStringLiteral("abc");
    QTest::newRow("chinese") << QByteArray::fromHex("e697a0e6b395") << QStringLiteral("无法");
    QTest::newRow("four-byte sequence") << QByteArray::fromHex("f09f9880") << QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("byte-order mark kept") << QByteArray::fromHex("efbbbf41") << QStringLiteral("\uFEFFA");
    QTest::newRow("NUL is text") << QByteArray::fromHex("0041") << QString(QChar(0)) + QLatin1Char('A');
    // An invalid sequence turns the whole input into hex, not just the bad bytes.
    QTest::newRow("not utf-8") << QByteArray::fromHex("ff0010") << QStringLiteral("ff0010");
    QTest::newRow("leading zeros kept") << QByteArray::fromHex("800102") << QStringLiteral("800102");
    QTest::newRow("truncated sequence") << QByteArray::fromHex("41e697") << QStringLiteral("41e697");
    QTest::newRow("overlong slash") << QByteArray::fromHex("c0af") << QStringLiteral("c0af");
    QTest::newRow("encoded surrogate") << QByteArray::fromHex("eda080") << QStringLiteral("eda080");
    QTest::newRow("beyond U+10FFFF") << QByteArray::fromHex("f4908080") << QStringLiteral("f4908080");
}

void HexTest::convertsBytesToText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(bytesToString(bytes), text);
}

void HexTest::invalidUtf8RoundTripsThroughHex()
{
    auto* random = QRandomGenerator::global();
    for (int i = 0; i < 500; ++i) {
        // Lengths run from 1 to 64 bytes, since bounded(64) returns 0 to 63.
        QByteArray bytes(1 + random->bounded(64), Qt::Uninitialized);
        for (char& b : bytes)
            b = char(random->bounded(256));
        // This one byte forces the hex path in bytesToString, so hexToBytes must restore the bytes
        // exactly.
        bytes[random->bounded(int(bytes.size()))] = char(0xff); // never valid UTF-8
        QCOMPARE(hexToBytes(bytesToString(bytes)), bytes);
    }
}

QTEST_GUILESS_MAIN(HexTest)
#include "tst_hex.moc"
