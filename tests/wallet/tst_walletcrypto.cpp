/*
 * Tests the wallet decryption primitives (PBKDF2-HMAC-SHA256, AES-CFB128 decryption and PKCS#7
 * padding removal) against fixed answers, then runs decryptPrivateKey end to end. decryptsWallet
 * builds a wallet file from a WalletRecipe with walletFileContent and decodes it back with
 * decodeWalletData. It can then overwrite cipher_data fields as text before decrypting. Each row
 * expects either the recipe's seed or an Error whose description starts with a given phrase. Where
 * several fields are bad, the row also fixes which one is reported. A final test requires that
 * random passwords each throw.
 */
#include "WalletFixture.h"
#include "wallet/Errors.h"
#include "wallet/WalletCrypto.h"
#include "wallet/WalletFile.h"

#include <QRandomGenerator>
#include <QtTest>

// Registering WalletRecipe lets it be a QTest data column. The macro must be at global scope, so
// it sits outside the namespaces opened below.
Q_DECLARE_METATYPE(pevra::test::WalletRecipe)

using namespace pevra;
using namespace pevra::test;

class WalletCryptoTest : public QObject
{
    Q_OBJECT

private slots:
    void pbkdf2KnownAnswers_data();
    void pbkdf2KnownAnswers();
    void aesCfbKnownAnswers_data();
    void aesCfbKnownAnswers();
    void pkcs7Padding_data();
    void pkcs7Padding();
    void decryptsWallet_data();
    void decryptsWallet();
    void wrongPasswordsAlwaysEndInAnError();
};

namespace {

// Copies plain test bytes into SecretBytes, so the data rows can stay ordinary QByteArrays.
SecretBytes secret(const QByteArray& bytes)
{
    return SecretBytes::copyOf(bytes);
}

} // namespace

void WalletCryptoTest::pbkdf2KnownAnswers_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    // The rows add qint64(...) explicitly because QFETCH requires the exact column type, and a
    // plain int literal would not match.
    QTest::addColumn<qint64>("iterations");
    QTest::addColumn<QByteArray>("key");

    // RFC 7914, section 11.
    QTest::newRow("rfc7914 c=1") << QByteArray("passwd") << QByteArray("salt") << qint64(1)
                                 << QByteArray::fromHex(
                                        "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                                        "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    // Eighty thousand iterations make this row noticeably slower than the others.
    QTest::newRow("rfc7914 c=80000") << QByteArray("Password") << QByteArray("NaCl") << qint64(80000)
                                     << QByteArray::fromHex(
                                            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                                            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
    // The widely published SHA-256 counterparts of RFC 6070.
    QTest::newRow("c=1 32 bytes") << QByteArray("password") << QByteArray("salt") << qint64(1)
                                  << QByteArray::fromHex(
                                         "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    QTest::newRow("c=4096 32 bytes") << QByteArray("password") << QByteArray("salt") << qint64(4096)
                                     << QByteArray::fromHex(
                                            "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
}

void WalletCryptoTest::pbkdf2KnownAnswers()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(qint64, iterations);
    QFETCH(QByteArray, key);
    // The requested length is taken from the expected key, so the 64-byte and 32-byte rows
    // exercise both output lengths.
    QCOMPARE(pbkdf2HmacSha256(secret(password), salt, iterations, key.size()).view(), QByteArrayView(key));
}

void WalletCryptoTest::aesCfbKnownAnswers_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("cipherText");

    // NIST SP 800-38A, F.3.14, F.3.16 and F.3.18 (CFB128 decryption); same IV and plaintext for all three.
    QTest::newRow("AES-128") << QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c")
                             << QByteArray::fromHex("3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
                                                    "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6");
    QTest::newRow("AES-192") << QByteArray::fromHex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b")
                             << QByteArray::fromHex("cdc80d6fddf18cab34c25909c99a417467ce7f7f81173621961a2b70171d3d7a"
                                                    "2e1e8a1dd59b88b1c8e60fed1efac4c9c05f9f9ca9834fa042ae8fba584b09ff");
    QTest::newRow("AES-256") << QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4")
                             << QByteArray::fromHex("dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
                                                    "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471");
}

void WalletCryptoTest::aesCfbKnownAnswers()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, cipherText);
    // The IV and plaintext are the same for every row, so only the key and cipher text vary.
    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plaintext =
        QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                            "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    // The result is compared as a view of the SecretBytes, because the function returns secret
    // memory rather than a QByteArray.
    QCOMPARE(aesCfb128Decrypt(secret(key), iv, cipherText).view(), QByteArrayView(plaintext));
    // CFB is a stream mode: a partial last segment decrypts to the same prefix.
    QCOMPARE(aesCfb128Decrypt(secret(key), iv, cipherText.first(37)).view(), QByteArrayView(plaintext.first(37)));
    // An IV one byte short must throw.
    QVERIFY_THROWS_EXCEPTION(CryptoError, aesCfb128Decrypt(secret(key), iv.first(15), cipherText));
    // A key one byte short must also throw: 16 becomes 15, 24 becomes 23 and 32 becomes 31, none
    // of which is an AES key length.
    QVERIFY_THROWS_EXCEPTION(CryptoError, aesCfb128Decrypt(secret(key.chopped(1)), iv, cipherText));
}

void WalletCryptoTest::pkcs7Padding_data()
{
    QTest::addColumn<QByteArray>("padded");
    QTest::addColumn<QByteArray>("expected"); // null: refused

    // The last byte gives the pad length: 0x01 removes one byte, leaving "abc".
    QTest::newRow("one byte") << QByteArray("abc\x01") << QByteArray("abc");
    // A pad value of 16 removes a whole 16-byte block of padding.
    QTest::newRow("full block") << (QByteArray("0123456789abcdef") + QByteArray(16, 16))
                                << QByteArray("0123456789abcdef");
    // Four bytes of 0x04 leave an empty but non-null array, so this row counts as success.
    QTest::newRow("all padding") << QByteArray(4, 4) << QByteArray("");
    // A null input is refused, since it has no last byte to read as a pad length.
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // A pad byte of zero is refused, even though removing zero bytes would leave the text as it
    // is.
    QTest::newRow("zero") << QByteArray("abc\x00", 4) << QByteArray();
    // A pad value of 17 is refused although the input is 17 bytes long, because it exceeds one
    // block.
    QTest::newRow("above a block") << QByteArray(17, 17) << QByteArray();
    // A pad value of 3 with only 2 bytes present would run past the start of the buffer.
    QTest::newRow("longer than the text") << QByteArray("\x03\x03", 2) << QByteArray();
    // The last byte claims 3 bytes of padding, but those bytes are 02 03 03, so they are not all
    // equal to the pad value.
    QTest::newRow("inconsistent") << QByteArray("ab\x02\x03\x03", 5) << QByteArray();
}

void WalletCryptoTest::pkcs7Padding()
{
    QFETCH(QByteArray, padded);
    QFETCH(QByteArray, expected);
    SecretBytes bytes = secret(padded);
    // A null expected value marks refusal. isNull is used rather than isEmpty so that the "all
    // padding" row, which expects an empty result, still counts as success.
    if (expected.isNull()) {
        QVERIFY_THROWS_EXCEPTION(CryptoError, removePkcs7Padding(bytes));
    } else {
        // Padding is removed in place, so the same SecretBytes is inspected afterwards.
        removePkcs7Padding(bytes);
        QCOMPARE(bytes.view(), QByteArrayView(expected));
    }
}

// Each row changes one thing of a valid wallet; `error` is the start of the expected description.
void WalletCryptoTest::decryptsWallet_data()
{
    QTest::addColumn<WalletRecipe>("recipe");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("fileOverride"); // "field=value" written into cipher_data instead
    QTest::addColumn<QString>("error");        // empty: success

    // The default recipe is a valid wallet, and every row below changes at most one thing about
    // it.
    const WalletRecipe valid;
    const QString right = valid.password;
    // Copies the valid recipe and applies one change, so rows never share edits.
    auto with = [&](auto change) {
        WalletRecipe r = valid;
        change(r);
        return r;
    };
    // The seed as lowercase hex; 32 bytes give 64 characters, which the key-text rows below
    // lengthen or shorten.
    const QString seedHex = QString::fromLatin1(valid.seed.toHex());

    QTest::newRow("AES-256") << valid << right << QString() << QString();
    // key_size counts 32-bit words: 4 gives a 128-bit key and 6 a 192-bit one, while 5 is refused
    // further down.
    QTest::newRow("AES-128") << with([](WalletRecipe& r) { r.keySize = 4; }) << right << QString() << QString();
    QTest::newRow("AES-192") << with([](WalletRecipe& r) { r.keySize = 6; }) << right << QString() << QString();
    // Upper-case hex in the decrypted key text is accepted as well.
    QTest::newRow("upper-case key text") << with([&](WalletRecipe& r) { r.plaintext = seedHex.toUpper().toLatin1(); })
                                         << right << QString() << QString();
    // The recipe is encrypted under an empty password, and an empty password is then typed, so
    // empty passwords work.
    QTest::newRow("empty password") << with([](WalletRecipe& r) { r.password.clear(); }) << QString() << QString()
                                    << QString();
    // The same non-ASCII text is both the recipe password and the typed one, so the match depends
    // on UTF-8 encoding being used on both sides.
    QTest::newRow("non-ascii password is taken as UTF-8")
        << with([](WalletRecipe& r) { r.password = QStringLiteral("пароль 密码 🔑"); })
        << QStringLiteral("пароль 密码 🔑") << QString() << QString();
    // Salts of any length are accepted, from none at all to 200 bytes.
    QTest::newRow("empty salt") << with([](WalletRecipe& r) { r.salt.clear(); }) << right << QString() << QString();
    QTest::newRow("long salt") << with([](WalletRecipe& r) { r.salt = QByteArray(200, 'x'); }) << right << QString()
                               << QString();

    // Noise where the padding should be is what a wrong password gives; it says so in plain words.
    QTest::newRow("wrong password") << valid << right + u'x' << QString() << QStringLiteral("wrong password");
    // A trailing space is kept as part of the password, so it fails like any other wrong
    // character.
    QTest::newRow("password is not trimmed") << valid << right + u' ' << QString() << QStringLiteral("wrong password");
    // 64 hex characters plus a line feed make 65, an odd length, and the key text is not trimmed
    // first.
    QTest::newRow("key text with line end")
        << with([&](WalletRecipe& r) { r.plaintext = (seedHex + u'\n').toLatin1(); }) << right << QString()
        << QStringLiteral("Hex string must have an even length");
    QTest::newRow("key text with CR LF") << with([&](WalletRecipe& r) {
        r.plaintext = (seedHex + QStringLiteral("\r\n")).toLatin1();
    }) << right << QString() << QStringLiteral("Hex string must have an even length");
    // The length stays even, but 'x' is not a hex digit.
    QTest::newRow("key text with 0x") << with([&](WalletRecipe& r) {
        r.plaintext = (QStringLiteral("0x") + seedHex).toLatin1();
    }) << right << QString() << QStringLiteral("Invalid hex string");
    // 62 hex characters decode to 31 bytes, which passes the hex checks and reaches the Ed25519
    // size check.
    QTest::newRow("31-byte key") << with([&](WalletRecipe& r) { r.plaintext = seedHex.left(62).toLatin1(); }) << right
                                 << QString() << QStringLiteral("Invalid Ed25519 private key size");
    // Appending "00" gives 66 characters, which decode to 33 bytes.
    QTest::newRow("33-byte key") << with([&](WalletRecipe& r) { r.plaintext = (seedHex + u"00").toLatin1(); }) << right
                                 << QString() << QStringLiteral("Invalid Ed25519 private key size");
    // 64 bytes of 0xFF are not valid UTF-8, so decoding fails before any hex parsing.
    QTest::newRow("plaintext not UTF-8") << with([](WalletRecipe& r) {
        r.plaintext = QByteArray::fromHex("ff").repeated(64);
    }) << right << QString() << QStringLiteral("Unable to decode decrypted data as UTF-8");
    // Replacing the first character with é keeps the text valid UTF-8 but not hex.
    QTest::newRow("non-ASCII key text") << with([&](WalletRecipe& r) {
        r.plaintext = (u"é" + seedHex.mid(1)).toUtf8();
    }) << right << QString() << QStringLiteral("Invalid hex string");
    // rawPadding stores the plaintext exactly as given. 64 bytes, then fifteen 0x10 bytes, then
    // 0x11 make 80 bytes. The final 0x11 (17) exceeds a block, and padding errors are reported as
    // a wrong password.
    QTest::newRow("bad padding") << with([&](WalletRecipe& r) {
        r.plaintext = seedHex.toLatin1() + QByteArray(15, 16) + '\x11';
        r.rawPadding = true;
    }) << right << QString() << QStringLiteral("wrong password");
    // The override empties cipher_txt. The "*" only requires some error, whatever its wording.
    QTest::newRow("empty cipher text") << valid << right << QStringLiteral("cipher_txt=") << QStringLiteral("*");
    // The IV must be exactly 16 bytes: both 15 and 17 zero bytes are refused.
    QTest::newRow("iv of 15 bytes") << valid << right << QStringLiteral("iv=") + QStringLiteral("00").repeated(15)
                                    << QStringLiteral("Invalid AES initialization vector");
    QTest::newRow("iv of 17 bytes") << valid << right << QStringLiteral("iv=") + QStringLiteral("00").repeated(17)
                                    << QStringLiteral("Invalid AES initialization vector");
    QTest::newRow("key_size 5") << with([](WalletRecipe& r) { r.keySize = 5; }) << right << QString()
                                << QStringLiteral("Invalid key_size 5");
    QTest::newRow("key_size 0") << with([](WalletRecipe& r) { r.keySize = 0; }) << right << QString()
                                << QStringLiteral("Invalid key_size 0");
    // Only the prefix is checked here, so the spelling of the huge number in the message does not
    // matter.
    QTest::newRow("key_size 2^62") << with([](WalletRecipe& r) { r.keySize = qint64(1) << 62; }) << right << QString()
                                   << QStringLiteral("Invalid key_size");
    QTest::newRow("iterations 0") << with([](WalletRecipe& r) { r.iterations = 0; }) << right << QString()
                                  << QStringLiteral("Invalid iterations 0");
    QTest::newRow("iterations negative") << with([](WalletRecipe& r) { r.iterations = -1; }) << right << QString()
                                         << QStringLiteral("Invalid iterations -1");
    // The message shows the bound as 10000000, so one above maxWalletIterations is reported with
    // both the value and the allowed range.
    QTest::newRow("iterations above the bound")
        << with([](WalletRecipe& r) { r.iterations = maxWalletIterations + 1; }) << right << QString()
        << QStringLiteral("Invalid iterations 10000001: must be between 1 and 10000000");
    // The fields are decoded in the order salt, iv, cipher text; the first bad one is reported.
    QTest::newRow("odd salt before bad iv") << valid << right << QStringLiteral("salt=abc;iv=zz;cipher_txt=q")
                                            << QStringLiteral("Hex string must have an even length");
    // The salt is left valid, and "zz" has an even length but is not hex, so the iv error is
    // reported before the odd-length cipher text.
    QTest::newRow("bad iv before odd cipher text")
        << valid << right << QStringLiteral("iv=zz;cipher_txt=q") << QStringLiteral("Invalid hex string");
    // key_size 7 is invalid, but the odd-length cipher text "0" is reported first, so the hex
    // fields are checked before key_size.
    QTest::newRow("bad hex before bad key_size")
        << with([](WalletRecipe& r) { r.keySize = 7; }) << right << QStringLiteral("cipher_txt=0")
        << QStringLiteral("Hex string must have an even length");
}

void WalletCryptoTest::decryptsWallet()
{
    QFETCH(WalletRecipe, recipe);
    QFETCH(QString, password);
    QFETCH(QString, fileOverride);
    QFETCH(QString, error);

    // The wallet goes through encoding and decoding first, so the overrides replace text in the
    // decoded struct rather than in JSON.
    WalletData wallet = decodeWalletData(walletFileContent(recipe));
    // An empty override yields no parts, so the decoded wallet is used unchanged.
    for (const QString& assignment : fileOverride.split(u';', Qt::SkipEmptyParts)) {
        // Everything after the first '=' is the value, so "cipher_txt=" sets an empty string.
        const QString field = assignment.section(u'=', 0, 0), value = assignment.section(u'=', 1);
        (field == u"salt" ? wallet.cipherData.salt
         : field == u"iv" ? wallet.cipherData.iv
                          : wallet.cipherData.cipherTxt) = value;
    }

    try {
        const SecretBytes key = decryptPrivateKey(SecretBytes::fromUtf8(password), wallet.cipherData);
        // Reaching this point is a failure when the row expected an error.
        QVERIFY2(error.isEmpty(), "decryption succeeded");
        QCOMPARE(key.view(), QByteArrayView(recipe.seed));
    } catch (const Error& e) {
        // An unexpected error fails the row and prints the actual description.
        QVERIFY2(!error.isEmpty(), qPrintable(e.description()));
        // A "*" row accepts any description.
        if (error != u"*")
            QVERIFY2(e.description().startsWith(error), qPrintable(e.description()));
        // Error descriptions must never echo the password. The empty password is exempt, since
        // every string contains it.
        QVERIFY(!e.description().contains(password) || password.isEmpty());
    }
}

void WalletCryptoTest::wrongPasswordsAlwaysEndInAnError()
{
    WalletRecipe recipe;
    // One PBKDF2 iteration keeps the 300 derivations below fast.
    recipe.iterations = 1;
    const CipherData cipher = decodeWalletData(walletFileContent(recipe)).cipherData;
    auto* random = QRandomGenerator::global();
    for (int i = 0; i < 300; ++i) {
        // Each password is a random 64-bit number written in base 36, and every one of them must
        // throw an Error rather than yield a key.
        const QString password = QString::number(random->generate64(), 36);
        QVERIFY_THROWS_EXCEPTION(Error, decryptPrivateKey(SecretBytes::fromUtf8(password), cipher));
    }
}

QTEST_GUILESS_MAIN(WalletCryptoTest)
#include "tst_walletcrypto.moc"
