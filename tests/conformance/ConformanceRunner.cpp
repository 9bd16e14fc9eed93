// Runs a vectors file made by an independent implementation through the application's own code paths
// and reports each failing case, a line per section and the totals.
#include "JobRunner.h"
#include "PrivateSessionBus.h"
#include "TestHome.h"
#include "attachments/AttachmentsFolder.h"
#include "attachments/KeyEnvelope.h"
#include "platform/NotificationBus.h"
#include "platform/StandardFolders.h"
#include "wallet/Errors.h"
#include "wallet/Hex.h"
#include "wallet/WalletDataStore.h"
#include "wallet/WalletFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <map>

using namespace pevra;

namespace {

/// The verdict on one case: `failure` is empty when it passed.
struct Verdict
{
    // Null on a passing verdict, because pass() leaves both fields default-constructed; passed()
    // tests only this field.
    QString expected;
    QString got;
    bool passed() const { return expected.isNull(); }
    static Verdict pass() { return {}; }
    static Verdict fail(QString expected, QString got) { return {std::move(expected), std::move(got)}; }
};

using CaseRunner = std::function<Verdict(const QJsonObject&)>;

// Writes the text as UTF-8 with a newline to stdout, so FAIL lines, notes and totals all go to the
// same stream in order.
void printLine(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

// Gives lowercase hex, which is why every expected hex string taken from the file is lower-cased
// before it is compared.
QString hexOf(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toHex());
}

// Formats an exception the way the expectations are built: a DomainError as domain, code and
// quoted description (for example domain "hex", code 2 and description "bad" give hex 2 "bad"),
// any other Error as its quoted description, and anything else as "exception " followed by what().
QString describe(const std::exception& error)
{
    // DomainError is tested inside the Error branch, before the fallback to the plain quoted
    // description.
    if (const auto* ours = dynamic_cast<const Error*>(&error)) {
        if (const auto* domain = dynamic_cast<const DomainError*>(ours))
            return QStringLiteral("%1 %2 %3")
                .arg(domain->domain())
                .arg(domain->code())
                .arg(quoted(domain->description()));
        return quoted(ours->description());
    }
    return QStringLiteral("exception ") + QString::fromUtf8(error.what());
}

// Runs the event loop until `done` or a generous time-out.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QEventLoop loop;
    QTimer poll;
    // The timer polls the condition every millisecond and stops the loop as soon as it holds.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // The single-shot timer ends the loop after timeoutMs even if the condition never holds.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(1);
    // When the condition already holds, the loop is not entered at all.
    if (!done())
        loop.exec();
    // The condition is checked again after the loop, so a loop ended by the time-out returns false
    // unless the condition became true in the meantime.
    return done();
}

// Lets every main-thread step that is already queued run.
void drainQueuedSteps()
{
    QEventLoop loop;
    // The quit is queued behind the events that are already posted, so exec() returns only after
    // those have been delivered.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    loop.exec();
}

// Both sides are built as text. On success the result is "bytes " followed by lowercase hex; on an
// exception it is describe()'s form. An error expected by the file is formatted the same way, as
// domain, code and quoted description, so a case that expects bytes but throws fails with the
// error text as the result it got.
Verdict runHexToBytes(const QJsonObject& c)
{
    const QString text = c[QStringLiteral("text")].toString();
    QString got;
    try {
        got = QStringLiteral("bytes ") + hexOf(hexToBytes(text));
    } catch (const std::exception& e) {
        got = describe(e);
    }
    QString expected;
    if (c.contains(QStringLiteral("error"))) {
        const QJsonObject error = c[QStringLiteral("error")].toObject();
        expected = QStringLiteral("%1 %2 %3")
                       .arg(error[QStringLiteral("domain")].toString())
                       .arg(error[QStringLiteral("code")].toInt())
                       .arg(quoted(error[QStringLiteral("description")].toString()));
    } else {
        // Lower-cased to match hexOf's output: for example "0A" becomes "bytes 0a".
        expected = QStringLiteral("bytes ") + c[QStringLiteral("bytes")].toString().toLower();
    }
    return got == expected ? Verdict::pass() : Verdict::fail(expected, got);
}

Verdict runBytesToString(const QJsonObject& c)
{
    // QByteArray::fromHex skips characters that are not hex digits while it decodes the case's
    // input.
    const QByteArray bytes = QByteArray::fromHex(c[QStringLiteral("bytes")].toString().toLatin1());
    const QString expected = c[QStringLiteral("text")].toString();
    const QString got = bytesToString(bytes);
    // Both sides are quoted on failure, so leading or trailing blanks show in the report.
    return got == expected ? Verdict::pass() : Verdict::fail(quoted(expected), quoted(got));
}

// Reads the file the way the application does (through a temporary home) and signs in through the store.
Verdict runWallet(const QJsonObject& c)
{
    const QJsonObject expect = c[QStringLiteral("expect")].toObject();
    // The temporary home is kept for the whole case, so the file written here, readWalletFile and
    // the store all work inside it.
    const test::TestHome home;
    home.writeWalletFile(c[QStringLiteral("file")].toString().toUtf8());

    try {
        // A load failure ends the case here. It passes only when the case names a loadError and
        // the thrown Error's description contains that text; an exception that is not an Error
        // fails.
        readWalletFile();
    } catch (const std::exception& e) {
        if (!expect.contains(QStringLiteral("loadError")))
            return Verdict::fail(QStringLiteral("the file to load"), QStringLiteral("load error ") + describe(e));
        const QString field = expect[QStringLiteral("loadError")].toString();
        const auto* ours = dynamic_cast<const Error*>(&e);
        if (!ours || !ours->description().contains(field))
            return Verdict::fail(QStringLiteral("a load error naming ") + quoted(field), describe(e));
        return Verdict::pass();
    }
    // A case that expects a load error fails when the file loads.
    if (expect.contains(QStringLiteral("loadError")))
        return Verdict::fail(QStringLiteral("a load error"), QStringLiteral("the file loaded"));

    WalletDataStore store;
    bool loaded = false;
    // Loading reports completion through the callback, so the case waits for the flag on the event
    // loop, up to the 30-second default.
    store.loadWalletData([&](const WalletData&) { loaded = true; });
    if (!waitUntil([&] { return loaded; }))
        return Verdict::fail(QStringLiteral("the store to load the wallet"), QStringLiteral("no completion"));

    QString got;
    try {
        // After decryptWallet, drainQueuedSteps lets the queued main-thread steps run before
        // walletData() is read, so keys published by such a step are seen.
        store.decryptWallet(SecretBytes::fromUtf8(c[QStringLiteral("password")].toString()));
        drainQueuedSteps();
        const std::optional<WalletData> wallet = store.walletData();
        // Both keys must be present. Otherwise the result is "no keys published", which cannot
        // match the expected key pair.
        if (!wallet || !wallet->priKey || !wallet->curvePriKey)
            got = QStringLiteral("no keys published");
        else
            got = QStringLiteral("priKey %1 curvePriKey %2")
                      .arg(hexOf(wallet->priKey->view()), hexOf(wallet->curvePriKey->view()));
    } catch (const WalletError& e) {
        // A WalletError is checked against signInError exactly, or against signInErrorPrefix as a
        // prefix. If the case gives neither, the error falls through and is compared with the
        // expected keys, which it cannot match.
        got = QStringLiteral("sign-in error ") + quoted(e.description());
        if (expect.contains(QStringLiteral("signInError"))) {
            const QString d = expect[QStringLiteral("signInError")].toString();
            return e.description() == d ? Verdict::pass()
                                        : Verdict::fail(QStringLiteral("sign-in error ") + quoted(d), got);
        }
        if (expect.contains(QStringLiteral("signInErrorPrefix"))) {
            const QString d = expect[QStringLiteral("signInErrorPrefix")].toString();
            return e.description().startsWith(d)
                       ? Verdict::pass()
                       : Verdict::fail(QStringLiteral("sign-in error starting with ") + quoted(d), got);
        }
    } catch (const std::exception& e) {
        // Any other exception is likewise compared with the expected keys and fails.
        got = describe(e);
    }
    const QString expected = QStringLiteral("priKey %1 curvePriKey %2")
                                 .arg(expect[QStringLiteral("priKey")].toString().toLower(),
                                      expect[QStringLiteral("curvePriKey")].toString().toLower());
    // A case with no priKey, and no sign-in expectation that returned above, reports its whole
    // expect object in compact JSON as the expectation.
    if (!expect.contains(QStringLiteral("priKey")))
        return Verdict::fail(QString::fromUtf8(QJsonDocument(expect).toJson(QJsonDocument::Compact)), got);
    return got == expected ? Verdict::pass() : Verdict::fail(expected, got);
}

// The envelope nonce the file's cases were sealed with; the build's own when the file names none.
QString g_envelopeNonce;

// The text form of an opened key: the quoted prefix and lowercase hex of the content key and
// nonce, compared whole against the same form built from the case.
QString attachmentKeyText(const AttachmentKey& key)
{
    return QStringLiteral("prefix %1 contentKey %2 contentNonce %3")
        .arg(quoted(key.prefix), hexOf(key.contentKey.view()), hexOf(key.contentNonce.view()));
}

// Shared by keyMaterial and envelopes: the success form or an exact or any error.
Verdict judgeKey(const QJsonObject& expect, const std::function<AttachmentKey()>& open)
{
    // errorText stays null when open() succeeds, which is what the errorAny check tests.
    QString got;
    QString errorText;
    try {
        got = attachmentKeyText(open());
    } catch (const std::exception& e) {
        got = QStringLiteral("error ") + describe(e);
        if (const auto* ours = dynamic_cast<const Error*>(&e))
            errorText = ours->description();
        else
            errorText = QString::fromUtf8(e.what());
    }
    // errorAny passes on any exception and fails on success.
    if (expect[QStringLiteral("errorAny")].toBool())
        return errorText.isNull() ? Verdict::fail(QStringLiteral("an error"), got) : Verdict::pass();
    // An exact error needs the Error's description, or what() for other exceptions, to equal the
    // text exactly.
    if (expect.contains(QStringLiteral("error"))) {
        const QString d = expect[QStringLiteral("error")].toString();
        return errorText == d ? Verdict::pass() : Verdict::fail(QStringLiteral("error ") + quoted(d), got);
    }
    // Built in the same shape as attachmentKeyText with the hex lower-cased; after an exception
    // the result starts with "error ", so it cannot match.
    const QString expected = QStringLiteral("prefix %1 contentKey %2 contentNonce %3")
                                 .arg(quoted(expect[QStringLiteral("prefix")].toString()),
                                      expect[QStringLiteral("contentKey")].toString().toLower(),
                                      expect[QStringLiteral("contentNonce")].toString().toLower());
    return got == expected ? Verdict::pass() : Verdict::fail(expected, got);
}

Verdict runKeyMaterial(const QJsonObject& c)
{
    const QString text = c[QStringLiteral("text")].toString();
    // open() runs inside judgeKey's try, so an exception from parsing becomes the case's error
    // result.
    return judgeKey(c[QStringLiteral("expect")].toObject(), [&] { return parseKeyMaterial(text); });
}

SecretBytes secretFromHex(const QJsonValue& value)
{
    // The hex text is decoded and then copied into SecretBytes.
    return SecretBytes::copyOf(QByteArray::fromHex(value.toString().toLatin1()));
}

Verdict runEnvelope(const QJsonObject& c)
{
    const QString keyText = c[QStringLiteral("keyText")].toString();
    // The key is decoded before the call. The nonce is the one main chose: the file's, or the
    // build's.
    const SecretBytes curvePriKey = secretFromHex(c[QStringLiteral("curvePriKey")]);
    return judgeKey(c[QStringLiteral("expect")].toObject(),
                    [&] { return parseKey(keyText, curvePriKey, g_envelopeNonce); });
}

QStringList folderEntries(const QString& folder)
{
    // Lists every entry, hidden and system ones included, sorted so that the before and after
    // lists compare regardless of directory order.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Builds the attachments folder in a temporary home, unlocks the store with the case's key and runs the
// row's Decrypt action as the application does, as a job with the store's key; then checks the folder and
// the posted notifications.
Verdict runAttachment(const QJsonObject& c)
{
    const QJsonObject expect = c[QStringLiteral("expect")].toObject();
    const test::TestHome home;
    // The folder sits in the temporary home's documents folder; mkpath also creates any missing
    // parent folders.
    const QString folder = documentsFolder() + QStringLiteral("/PevraAttachments");
    QDir().mkpath(folder);
    const QJsonObject files = c[QStringLiteral("files")].toObject();
    // Each key of "files" is a file name and its value is the hex content. A failed open or write
    // fails the case before the store is touched.
    for (auto it = files.begin(); it != files.end(); ++it) {
        QFile file(folder + u'/' + it.key());
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromHex(it.value().toString().toLatin1())) < 0)
            return Verdict::fail(QStringLiteral("the case's files to be written"), file.errorString());
    }
    // The snapshot is taken after the case's own files are written, so only entries the decryption
    // adds count as new.
    const QStringList before = folderEntries(folder);

    WalletDataStore store;
    WalletData wallet;
    // A JSON null for curvePriKey leaves the wallet's curve key unset.
    if (!c[QStringLiteral("curvePriKey")].isNull())
        wallet.curvePriKey = std::make_shared<const SecretBytes>(secretFromHex(c[QStringLiteral("curvePriKey")]));
    store.setWalletData(wallet);

    auto& center = NotificationBus::instance();
    QStringList notifications;
    bool sentinelSeen = false;
    const QString sentinel = QStringLiteral("PevraConformanceSentinel");
    const QMetaObject::Connection connection =
        QObject::connect(&center, &NotificationBus::posted, [&](const QString& name, const UserInfo& info) {
            if (name == sentinel)
                sentinelSeen = true;
            else
                notifications << name + QStringLiteral(" path=") + info.value(QStringLiteral("path"));
        });
    // The key handed to the job is read back from the store, as the application passes the store's
    // key.
    const std::optional<WalletData> unlocked = store.walletData();
    const QString alert = test::runJob(folder + u'/' + c[QStringLiteral("decrypt")].toString(),
                                       unlocked ? unlocked->curvePriKey : nullptr, g_envelopeNonce)
                              .alert();
    // Posts arrive in order, so once our own sentinel is back every post of the decryption has arrived.
    center.post(sentinel);
    // Waits up to 10 seconds for the sentinel.
    const bool drained = waitUntil([&] { return sentinelSeen; }, 10000);
    // The handler captures locals by reference, so it is disconnected before they go out of scope,
    // and later posts are not recorded.
    QObject::disconnect(connection);
    if (!drained)
        return Verdict::fail(QStringLiteral("notifications to arrive"), QStringLiteral("the sentinel never came back"));

    const QStringList after = folderEntries(folder);
    // Each name in the earlier list removes one matching entry, which leaves only the entries the
    // job added.
    QStringList added = after;
    for (const QString& name : before)
        added.removeOne(name);
    // One text holds the alert, the new entries and the notifications, so a single comparison
    // checks all three and a failure reports all of them.
    const QString state =
        QStringLiteral("alert %1, new entries [%2], notifications [%3]")
            .arg(quoted(alert), added.join(QStringLiteral(", ")), notifications.join(QStringLiteral(", ")));

    // An alert case passes only when the message matches, no entry was added, nothing was posted
    // and the listing is unchanged; "{folder}" in the expected text stands for the case's folder
    // path.
    if (expect.contains(QStringLiteral("alert")) || expect.contains(QStringLiteral("alertPrefix"))) {
        const bool exact = expect.contains(QStringLiteral("alert"));
        const QString d = expect[exact ? QStringLiteral("alert") : QStringLiteral("alertPrefix")].toString().replace(
            QStringLiteral("{folder}"), folder);
        const bool messageOk = exact ? alert == d : alert.startsWith(d);
        if (messageOk && added.isEmpty() && notifications.isEmpty() && before == after)
            return Verdict::pass();
        return Verdict::fail(QStringLiteral("alert %1%2, no new entry, no notification")
                                 .arg(exact ? QString() : QStringLiteral("starting with "), quoted(d)),
                             state);
    }

    // A success case wants an empty alert, exactly one new entry named as written, and exactly one
    // fileMovedNotification whose path is the folder joined with notifiedPath.
    const QString written = expect[QStringLiteral("written")].toString();
    const QString notified = folder + u'/' + expect[QStringLiteral("notifiedPath")].toString();
    // For example, written "a.txt" and notifiedPath "a.txt" require the new entries to be [a.txt]
    // and the only notification to end in path=<folder>/a.txt.
    const QString expected = QStringLiteral("alert \"\", new entries [%1], notifications [%2 path=%3]")
                                 .arg(written, fileMovedNotification, notified);
    if (state != expected)
        return Verdict::fail(expected, state);
    QFile output(folder + u'/' + written);
    if (!output.open(QIODevice::ReadOnly))
        return Verdict::fail(QStringLiteral("a readable output"), output.errorString());
    const QByteArray content = output.readAll();
    // The output is compared as hex when the case gives its content, and otherwise through its
    // SHA-256; both expected values are lower-cased.
    if (expect.contains(QStringLiteral("content"))) {
        const QString want = expect[QStringLiteral("content")].toString().toLower();
        if (hexOf(content) != want)
            return Verdict::fail(QStringLiteral("content ") + want, QStringLiteral("content ") + hexOf(content));
    } else {
        const QString want = expect[QStringLiteral("contentSha256")].toString().toLower();
        const QString have = hexOf(QCryptographicHash::hash(content, QCryptographicHash::Sha256));
        if (have != want)
            return Verdict::fail(QStringLiteral("content SHA-256 ") + want, QStringLiteral("content SHA-256 ") + have);
    }
    return Verdict::pass();
}

} // namespace

int main(int argc, char** argv)
{
    test::usePrivateSessionBus(); // nothing else on the bus posts while a case counts the notifications
    QCoreApplication app(argc, argv);
    // Exactly one argument, the vectors file. Usage and input errors exit with 2, which keeps them
    // apart from 1 for failing cases.
    if (argc != 2) {
        std::fprintf(stderr, "usage: pevra-conformance VECTORS.json\n");
        return 2;
    }
    QFile file(QFile::decodeName(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s: %s\n", argv[1], qPrintable(file.errorString()));
        return 2;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Anything other than a JSON object at the top, including text that fails to parse, exits with
    // 2.
    if (!document.isObject()) {
        std::fprintf(stderr, "%s is not a vectors file: %s\n", argv[1], qPrintable(parseError.errorString()));
        return 2;
    }
    const QJsonObject root = document.object();
    // toString falls back to the build's envelopeNonce() when the field is missing or is not a
    // string.
    g_envelopeNonce = root[QStringLiteral("envelopeNonce")].toString(envelopeNonce());
    if (g_envelopeNonce != envelopeNonce())
        printLine(QStringLiteral("note: the file's envelope nonce differs from this build's; using the file's"));

    // In the order the format lists them; a section missing from the file is skipped.
    const std::vector<std::pair<QString, CaseRunner>> sections{
        {QStringLiteral("hexToBytes"), runHexToBytes}, {QStringLiteral("bytesToString"), runBytesToString},
        {QStringLiteral("wallets"), runWallet},        {QStringLiteral("keyMaterial"), runKeyMaterial},
        {QStringLiteral("envelopes"), runEnvelope},    {QStringLiteral("attachments"), runAttachment},
    };

    // Totals across all sections; the per-section lines are collected and printed after every FAIL
    // line.
    int passed = 0, failed = 0;
    QStringList sectionLines;
    for (const auto& [name, run] : sections) {
        if (!root.contains(name))
            continue;
        int sectionPassed = 0, sectionFailed = 0;
        const QJsonArray cases = root[name].toArray();
        for (const QJsonValue& value : cases) {
            // An entry that is not an object becomes an empty object, so its name is empty and its
            // runner sees no fields.
            const QJsonObject c = value.toObject();
            const QString caseName = c[QStringLiteral("name")].toString();
            // A section whose runner is empty fails each of its cases with "none".
            Verdict verdict = run ? Verdict::pass()
                                  : Verdict::fail(QStringLiteral("a runner for this section"), QStringLiteral("none"));
            if (run) {
                try {
                    // A runner that throws fails only its own case, and the loop moves on.
                    verdict = run(c);
                } catch (const std::exception& e) {
                    verdict =
                        Verdict::fail(QStringLiteral("a verdict"), QStringLiteral("the runner failed: ") + describe(e));
                }
            }
            if (verdict.passed()) {
                ++sectionPassed;
            } else {
                ++sectionFailed;
                printLine(QStringLiteral("FAIL %1 %2: expected %3, got %4")
                              .arg(name, quoted(caseName), verdict.expected, verdict.got));
            }
        }
        sectionLines << QStringLiteral("%1: %2 passed, %3 failed").arg(name).arg(sectionPassed).arg(sectionFailed);
        passed += sectionPassed;
        failed += sectionFailed;
    }
    for (const QString& line : sectionLines)
        printLine(line);
    printLine(QStringLiteral("%1 passed, %2 failed").arg(passed).arg(failed));
    // Exits with 0 only when no case failed, which includes a file that has none of the sections.
    return failed == 0 ? 0 : 1;
}
