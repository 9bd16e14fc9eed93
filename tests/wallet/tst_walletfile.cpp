/*
 * Tests the wallet file layer: where walletFilePath points, how readWalletFile and
 * decodeWalletData turn JSON into WalletData, and which documents, fields, integers and file sizes
 * they refuse. Valid documents come from walletJson or walletFileContent of a WalletRecipe. Bad
 * documents are made by editing that JSON at a dotted path, or by replacing text in its compact
 * form. Errors are checked by their type, DecodingError or FileError, and by whether the
 * description names the offending field or limit.
 */
#include "TestHome.h"
#include "WalletFixture.h"
#include "wallet/Errors.h"
#include "wallet/WalletFile.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QtTest>

using namespace pevra;
using namespace pevra::test;

class WalletFileTest : public QObject
{
    Q_OBJECT

private slots:
    void locatesFileInDataHome();
    void readsValidFileAndDropsUnknownKeys();
    void refusesBadField_data();
    void refusesBadField();
    void readsIntegers_data();
    void readsIntegers();
    void refusesDocumentsThatAreNotWallets_data();
    void refusesDocumentsThatAreNotWallets();
    void missingFileFailsAndCreatesNothing();
    void unreadablePathFails();
    void sizeLimitIsOneMebibyte_data();
    void sizeLimitIsOneMebibyte();
};

namespace {

// Lists every entry under root, hidden ones included and at any depth, sorted so two listings
// compare equal regardless of iteration order.
QStringList entriesUnder(const QString& root)
{
    QStringList all;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next();
    all.sort();
    return all;
}

QByteArray toJson(const QJsonObject& object)
{
    // Compact output has no spaces, which the id marker in readsIntegers depends on.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Applies `change` to the value at a dotted path ("cipher_data.iv") of the wallet object.
QJsonObject edited(QJsonObject root, const QString& path, const std::function<void(QJsonObject&, QString)>& change)
{
    // Only one level of nesting is handled: a path like "cipher_data.iv" uses the first two parts
    // and ignores any further ones.
    const QStringList parts = path.split(u'.');
    if (parts.size() == 1) {
        change(root, parts[0]);
        return root;
    }
    // toObject returns a copy, so the edited object must be written back into root.
    QJsonObject inner = root[parts[0]].toObject();
    change(inner, parts[1]);
    root[parts[0]] = inner;
    return root;
}

} // namespace

void WalletFileTest::locatesFileInDataHome()
{
    TestHome home;
    // TestHome points XDG_DATA_HOME at its data folder, and the app folder and file name are
    // appended to it.
    QCOMPARE(walletFilePath(), home.dataHome() + QStringLiteral("/PevraApp/walletData.json"));
    qunsetenv("XDG_DATA_HOME"); // the XDG default then applies
    QCOMPARE(walletFilePath(), home.path() + QStringLiteral("/.local/share/PevraApp/walletData.json"));
}

void WalletFileTest::readsValidFileAndDropsUnknownKeys()
{
    TestHome home;
    WalletRecipe recipe;
    recipe.ethAddress.clear(); // an empty address is not an error
    QJsonObject json = walletJson(recipe);
    json[QStringLiteral("extra")] = QJsonArray{1, 2};
    json[QStringLiteral("priKey")] = QStringLiteral("00").repeated(32); // keys are never read from the file
    json[QStringLiteral("curvePriKey")] = QStringLiteral("00").repeated(32);
    QJsonObject cipher = json[QStringLiteral("cipher_data")].toObject();
    // Unknown keys are ignored at every level, including inside cipher_data and address.
    cipher[QStringLiteral("mode")] = QStringLiteral("cfb");
    json[QStringLiteral("cipher_data")] = cipher;
    QJsonObject address = json[QStringLiteral("address")].toObject();
    address[QStringLiteral("label")] = QJsonObject{{QStringLiteral("x"), true}};
    json[QStringLiteral("address")] = address;
    home.writeWalletFile(toJson(json));

    const WalletData wallet = readWalletFile();
    QCOMPARE(wallet.address.pevraAddress, recipe.pevraAddress);
    QCOMPARE(wallet.address.ethAddress, QString());
    // The cipher fields are kept as hex text, not decoded bytes.
    QCOMPARE(wallet.cipherData.cipherTxt, QString::fromLatin1(encryptWalletPlaintext(recipe).toHex()));
    QCOMPARE(wallet.cipherData.iv, QString::fromLatin1(recipe.iv.toHex()));
    QCOMPARE(wallet.cipherData.salt, QString::fromLatin1(recipe.salt.toHex()));
    QCOMPARE(wallet.cipherData.keySize, recipe.keySize);
    QCOMPARE(wallet.cipherData.iterations, recipe.iterations);
    QCOMPARE(wallet.version, 1);
    // version and id come from the fixture's JSON unchanged.
    QCOMPARE(wallet.id, qint64(1712345678901));
    QVERIFY(!wallet.priKey);
    QVERIFY(!wallet.curvePriKey);
}

void WalletFileTest::refusesBadField_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("how");

    // 11 paths, each broken in 4 ways, give 44 rows.
    const QStringList paths{QStringLiteral("address"),
                            QStringLiteral("address.pevra_address"),
                            QStringLiteral("address.eth_address"),
                            QStringLiteral("cipher_data"),
                            QStringLiteral("cipher_data.cipher_txt"),
                            QStringLiteral("cipher_data.iv"),
                            QStringLiteral("cipher_data.salt"),
                            QStringLiteral("cipher_data.key_size"),
                            QStringLiteral("cipher_data.iterations"),
                            QStringLiteral("version"),
                            QStringLiteral("id")};
    for (const QString& path : paths)
        for (const char* how : {"missing", "null", "mistyped", "misspelt"})
            QTest::addRow("%s %s", qPrintable(path), how) << path << QString::fromLatin1(how);
}

void WalletFileTest::refusesBadField()
{
    QFETCH(QString, path);
    QFETCH(QString, how);

    const QJsonObject json = edited(walletJson(WalletRecipe()), path, [&](QJsonObject& object, const QString& key) {
        const QJsonValue old = object[key];
        if (how == u"missing") {
            object.remove(key);
        } else if (how == u"null") {
            object[key] = QJsonValue::Null;
        } else if (how == u"misspelt") { // names are matched exactly
            object.remove(key);
            object[key.toUpper()] = old;
        } else {
            // A string is replaced by the number 7, and anything else, including the address and
            // cipher_data objects, by the string "7".
            object[key] = old.isString() ? QJsonValue(7) : QJsonValue(QStringLiteral("7"));
        }
    });
    try {
        decodeWalletData(toJson(json));
        QFAIL("decoding succeeded");
    } catch (const DecodingError& e) {
        // The description must quote the full dotted path, for example "cipher_data.iv", not just
        // the last key.
        QVERIFY2(e.description().contains(u'"' + path + u'"'), qPrintable(e.description()));
    }
}

void WalletFileTest::readsIntegers_data()
{
    QTest::addColumn<QByteArray>("literal");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<qint64>("value");

    QTest::newRow("zero") << QByteArray("0") << true << qint64(0);
    QTest::newRow("negative") << QByteArray("-5") << true << qint64(-5);
    // Both ends of the qint64 range are accepted exactly.
    QTest::newRow("largest") << QByteArray("9223372036854775807") << true << std::numeric_limits<qint64>::max();
    QTest::newRow("smallest") << QByteArray("-9223372036854775808") << true << std::numeric_limits<qint64>::min();
    // A fraction with no remainder counts as the whole number 8.
    QTest::newRow("whole fraction") << QByteArray("8.0") << true << qint64(8);
    // One past the qint64 maximum is refused rather than wrapped.
    QTest::newRow("beyond 64 bits") << QByteArray("9223372036854775808") << false << qint64(0);
    QTest::newRow("fraction") << QByteArray("8.5") << false << qint64(0);
    // 1e19 exceeds the roughly 9.22e18 maximum of qint64.
    QTest::newRow("exponent beyond 64 bits") << QByteArray("1e19") << false << qint64(0);
    QTest::newRow("boolean") << QByteArray("true") << false << qint64(0);
}

void WalletFileTest::readsIntegers()
{
    QFETCH(QByteArray, literal);
    QFETCH(bool, accepted);
    QFETCH(qint64, value);

    QByteArray json = toJson(walletJson(WalletRecipe()));
    // The marker matches the fixture's id in compact JSON, and the check guards against a silent
    // no-op replacement.
    const QByteArray marker = "\"id\":1712345678901";
    QVERIFY(json.contains(marker));
    // Text replacement lets any spelling of a number reach the parser, including forms that
    // QJsonObject would never write.
    json.replace(marker, QByteArray(QByteArray("\"id\":") + literal));
    try {
        const WalletData wallet = decodeWalletData(json);
        QVERIFY(accepted);
        QCOMPARE(wallet.id, value);
    } catch (const Error& e) {
        QVERIFY2(!accepted, qPrintable(e.description()));
        // A refused id must name the field in the error.
        QVERIFY(e.description().contains(u"\"id\""));
    }
}

void WalletFileTest::refusesDocumentsThatAreNotWallets_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not json") << QByteArray("address: pevra1q");
    // Dropping the final brace leaves the document unterminated.
    QTest::newRow("truncated") << toJson(walletJson(WalletRecipe())).chopped(1);
    QTest::newRow("array") << QByteArray("[{\"address\":{}}]");
    QTest::newRow("string") << QByteArray("\"walletData\"");
    // address must be an object, so a string there is refused.
    QTest::newRow("address is a string") << QByteArray("{\"address\":\"pevra1q\"}");
}

void WalletFileTest::refusesDocumentsThatAreNotWallets()
{
    QFETCH(QByteArray, content);
    QVERIFY_THROWS_EXCEPTION(DecodingError, decodeWalletData(content));
}

void WalletFileTest::missingFileFailsAndCreatesNothing()
{
    TestHome home;
    const QStringList before = entriesUnder(home.path());
    try {
        readWalletFile();
        QFAIL("reading succeeded");
    } catch (const FileError& e) {
        // The error carries the path that was looked up.
        QCOMPARE(e.path(), walletFilePath());
        QVERIFY2(e.description().contains(QStringLiteral("walletData.json")), qPrintable(e.description()));
    }
    // A failed read creates no files or folders under the home.
    QCOMPARE(entriesUnder(home.path()), before);
}

void WalletFileTest::unreadablePathFails()
{
    TestHome home;
    // The path exists but is a folder, so reading it fails as a file error.
    QVERIFY(QDir().mkpath(walletFilePath())); // a folder where the file should be
    QVERIFY_THROWS_EXCEPTION(FileError, readWalletFile());
}

void WalletFileTest::sizeLimitIsOneMebibyte_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("accepted");
    // maxWalletFileSize is accepted exactly, and one byte more is refused; the message gives the
    // limit as 1048576 bytes.
    QTest::newRow("1 MiB") << maxWalletFileSize << true;
    QTest::newRow("1 MiB and a byte") << maxWalletFileSize + 1 << false;
}

void WalletFileTest::sizeLimitIsOneMebibyte()
{
    QFETCH(qint64, size);
    QFETCH(bool, accepted);
    TestHome home;
    QByteArray content = walletFileContent(WalletRecipe());
    // The padding brings the file to exactly the row's size, and JSON allows trailing whitespace,
    // so the content stays valid.
    content.append(QByteArray(size - content.size(), ' ')); // JSON takes trailing blanks
    home.writeWalletFile(content);
    try {
        QCOMPARE(readWalletFile().address.pevraAddress, WalletRecipe().pevraAddress);
        QVERIFY(accepted);
    } catch (const FileError& e) {
        QVERIFY2(!accepted, qPrintable(e.description()));
        QVERIFY(e.description().contains(QStringLiteral("larger than 1048576 bytes")));
    }
}

QTEST_GUILESS_MAIN(WalletFileTest)
#include "tst_walletfile.moc"
