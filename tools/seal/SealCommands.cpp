/*
 * Implements the three pevra-seal subcommands and the dispatcher that picks one of them.
 * runCommand removes the subcommand name from the argument list and calls walletCommand,
 * attachCommand or notifyCommand. It turns any UsageError or core error they throw into a message
 * on standard error and an exit code. Each command builds its own QCommandLineParser, checks it
 * with parseOrExplain, reads passwords and seeds through readSecret, and hands the real work to
 * the sealing library. walletCommand writes a password-encrypted wallet file, and attachCommand
 * decrypts a wallet's key to seal a file for it. attachCommand and notifyCommand both announce the
 * resulting path on the notification bus.
 */
#include "SealCommands.h"

#include "AttachmentSealing.h"
#include "WalletSealing.h"
#include "attachments/AttachmentsFolder.h"
#include "attachments/KeyEnvelope.h"
#include "platform/FileSystem.h"
#include "platform/NotificationBus.h"
#include "wallet/Errors.h"
#include "wallet/KeyDerivation.h"
#include "wallet/WalletCrypto.h"
#include "wallet/WalletFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pevra::seal {

// Printed for help and for an unknown or missing subcommand; the options of one command come from
// that command's parser instead.
const char* const usage =
    "usage: pevra-seal wallet --password-file F [--seed-file S] [--iterations N] [--key-size 4|6|8]\n"
    "                         [--address A] OUT\n"
    "       pevra-seal attach --wallet W --password-file F INPUT [FOLDER]\n"
    "       pevra-seal notify PATH\n"
    "\n"
    "Passwords and seeds are read from files (\"-\" reads standard input), never from the command line.\n"
    "Run \"pevra-seal COMMAND --help\" for the options of one command.\n";

namespace {

// Writes the text as UTF-8 with no line end added, so callers supply their own.
void print(FILE* stream, const QString& text)
{
    std::fputs(text.toUtf8().constData(), stream);
}

// A secret from a file or standard input; one trailing line end is not part of it.
QByteArray readSecret(const QString& path, const char* what)
{
    QFile file;
    // A lone "-" reads standard input instead of a file; a failure while opening or while reading
    // becomes a UsageError that names what was being read and from where.
    const bool opened =
        path == u"-" ? file.open(stdin, QIODevice::ReadOnly) : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened)
        throw UsageError{
            QStringLiteral("cannot read the %1 from %2: %3").arg(QString::fromLatin1(what), path, file.errorString())};
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw UsageError{
            QStringLiteral("cannot read the %1 from %2: %3").arg(QString::fromLatin1(what), path, file.errorString())};
    // Only one line end is removed, "\n" first and then "\r": "pw\r\n" gives "pw", while "pw\n\n"
    // keeps "pw\n".
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    return bytes;
}

// Returns the fallback when the option is absent. A value that is present must parse whole as a
// 64-bit integer, so "1e5" or "10k" is a UsageError rather than a silent default.
qint64 integerOption(const QCommandLineParser& parser, const QString& name, qint64 fallback)
{
    if (!parser.isSet(name))
        return fallback;
    bool ok = false;
    const qint64 value = parser.value(name).toLongLong(&ok);
    if (!ok)
        throw UsageError{QStringLiteral("--%1 needs a whole number, not \"%2\"").arg(name, parser.value(name))};
    return value;
}

// Adds --help itself, so callers declare only their own options. Help goes to standard output and
// ends the process with status 0 before the positional count is checked. A parse error, or a
// positional count outside positionalMin..positionalMax, throws UsageError.
void parseOrExplain(QCommandLineParser& parser, const QStringList& arguments, int positionalMin, int positionalMax)
{
    parser.addHelpOption();
    if (!parser.parse(arguments))
        throw UsageError{parser.errorText()};
    if (parser.isSet(QStringLiteral("help"))) {
        print(stdout, parser.helpText());
        std::exit(0);
    }
    const qsizetype n = parser.positionalArguments().size();
    if (n < positionalMin || n > positionalMax)
        throw UsageError{QStringLiteral("wrong number of arguments; see --help")};
}

// A file id not yet used in the folder, from the current time in milliseconds.
quint64 freeFileId(const QString& folder, const QString& name)
{
    // Starts at the current time and steps up by one until neither the key file ".<id>" nor the
    // attachment "<name>.<id>_pevra" exists; if ".1000" is taken, 1001 is tried next. writeNewFile
    // still refuses to replace any entry that exists by the time it writes.
    quint64 id = quint64(QDateTime::currentMSecsSinceEpoch());
    while (QFileInfo::exists(folder + QStringLiteral("/.") + QString::number(id)) ||
           QFileInfo::exists(folder + u'/' + name + u'.' + QString::number(id) + QStringLiteral("_pevra")))
        ++id;
    return id;
}

} // namespace

// Needs exactly one OUT path and --password-file; without other options it uses 100000 iterations
// and an 8-word key. Salt and IV are always random, and the file is written readable and writable
// by its owner only.
int walletCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes a new wallet file, its Ed25519 key encrypted with the password."));
    parser.addOptions({
        {QStringLiteral("password-file"), QStringLiteral("Read the password from <file> (\"-\": standard input)."),
         QStringLiteral("file")},
        {QStringLiteral("seed-file"),
         QStringLiteral("Use the 32-byte seed written as 64 hex digits in <file>; a fresh one otherwise."),
         QStringLiteral("file")},
        {QStringLiteral("iterations"), QStringLiteral("PBKDF2 iterations (default 100000)."), QStringLiteral("n")},
        {QStringLiteral("key-size"), QStringLiteral("AES key size in 32-bit words: 4, 6 or 8 (default 8)."),
         QStringLiteral("words")},
        {QStringLiteral("address"), QStringLiteral("The Pevra address shown at sign-in."), QStringLiteral("text")},
    });
    parser.addPositionalArgument(QStringLiteral("OUT"),
                                 QStringLiteral("The wallet file to write; it must not exist yet."));
    parseOrExplain(parser, arguments, 1, 1);
    if (!parser.isSet(QStringLiteral("password-file")))
        throw UsageError{QStringLiteral("--password-file is required")};

    sealing::WalletRecipe recipe;
    recipe.password = QString::fromUtf8(readSecret(parser.value(QStringLiteral("password-file")), "password"));
    recipe.iterations = integerOption(parser, QStringLiteral("iterations"), 100000);
    recipe.keySize = integerOption(parser, QStringLiteral("key-size"), 8);
    // Both ranges are checked here, so a wallet file is never written with a key size or iteration
    // count the command refuses.
    if (recipe.keySize != 4 && recipe.keySize != 6 && recipe.keySize != 8)
        throw UsageError{QStringLiteral("--key-size must be 4, 6 or 8")};
    if (recipe.iterations < 1 || recipe.iterations > maxWalletIterations)
        throw UsageError{QStringLiteral("--iterations must be between 1 and %1").arg(maxWalletIterations)};
    if (parser.isSet(QStringLiteral("seed-file"))) {
        // fromHex skips characters that are not hex digits, so the seed is re-encoded and compared
        // with the lowercased input. "AB12…" passes, but a stray "g" changes the round trip. An
        // odd digit count can never match, since toHex always gives an even count.
        const QByteArray hex = readSecret(parser.value(QStringLiteral("seed-file")), "seed").trimmed();
        recipe.seed = QByteArray::fromHex(hex);
        if (recipe.seed.size() != 32 || recipe.seed.toHex() != hex.toLower())
            throw UsageError{QStringLiteral("the seed file must hold 64 hex digits")};
    } else {
        // Fills the recipe's seed buffer in place at the size it already has; the next two lines
        // do the same for salt and IV.
        randombytes_buf(recipe.seed.data(), size_t(recipe.seed.size()));
    }
    randombytes_buf(recipe.salt.data(), size_t(recipe.salt.size()));
    randombytes_buf(recipe.iv.data(), size_t(recipe.iv.size()));
    // The signing key pair is needed here only to derive the addresses written into the file.
    const SigningKeyPair pair = signingKeyPair(SecretBytes::copyOf(recipe.seed));
    // Without --address, the Pevra address is "pevra1" plus the first 38 hex digits of the public
    // key. The eth address always takes the last 40 digits, so both follow from the seed.
    recipe.pevraAddress = parser.isSet(QStringLiteral("address"))
                              ? parser.value(QStringLiteral("address"))
                              : QStringLiteral("pevra1") + QString::fromLatin1(pair.publicKey.toHex().left(38));
    recipe.ethAddress = QStringLiteral("0x") + QString::fromLatin1(pair.publicKey.toHex().right(40));

    const QString out = parser.positionalArguments().first();
    // writeNewFile builds the file under a hidden scratch name and renames it only if OUT does not
    // exist yet, so an existing wallet is never overwritten.
    sealing::writeNewFile(out, sealing::walletFileContent(recipe), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    print(stdout, QStringLiteral("wrote %1 for %2\n").arg(out, recipe.pevraAddress));
    return 0;
}

// The wallet's private key is decrypted first, so a wrong password fails before the input or the
// folder is touched. The X25519 form of that key gives the public key that the envelope is sealed
// to.
int attachCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Seals a file for a wallet into the attachments folder and announces it."));
    parser.addOptions({
        {QStringLiteral("wallet"), QStringLiteral("The wallet file to seal for."), QStringLiteral("file")},
        {QStringLiteral("password-file"),
         QStringLiteral("Read the wallet's password from <file> (\"-\": standard input)."), QStringLiteral("file")},
    });
    parser.addPositionalArgument(QStringLiteral("INPUT"), QStringLiteral("The file to seal."));
    parser.addPositionalArgument(QStringLiteral("FOLDER"),
                                 QStringLiteral("Where to put it (default: the attachments folder)."),
                                 QStringLiteral("[FOLDER]"));
    parseOrExplain(parser, arguments, 1, 2);
    if (!parser.isSet(QStringLiteral("wallet")) || !parser.isSet(QStringLiteral("password-file")))
        throw UsageError{QStringLiteral("--wallet and --password-file are required")};

    const WalletData wallet = decodeWalletData(readWalletFileContent(parser.value(QStringLiteral("wallet"))));
    const SecretBytes password =
        SecretBytes::copyOf(readSecret(parser.value(QStringLiteral("password-file")), "password"));
    SecretBytes priKey;
    try {
        priKey = decryptPrivateKey(password, wallet.cipherData);
    } catch (const Error& error) {
        throw WalletError::decryptionFailed(error); // a wrong password, most likely
    }
    const SecretBytes curve = deriveCurvePrivateKey(priKey);

    const QString input = parser.positionalArguments().at(0);
    // Checked before opening: opening a FIFO would wait for a writer.
    if (QFileInfo info(input); info.exists() && !info.isFile())
        throw UsageError{QStringLiteral("%1 is not a regular file").arg(input)};
    QFile in(input);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw UsageError{QStringLiteral("cannot read %1: %2").arg(input, in.errorString())};
    // Without FOLDER, ensureAttachmentsFolder supplies the default. In either case stat must
    // succeed and report a directory, or a UsageError with the system's reason is thrown.
    const QString folder =
        parser.positionalArguments().size() > 1 ? parser.positionalArguments().at(1) : ensureAttachmentsFolder();
    if (struct stat info{}; ::stat(QFile::encodeName(folder).constData(), &info) != 0)
        throw UsageError{QStringLiteral("cannot use the folder %1: %2").arg(folder, systemErrorText(errno))};
    else if (!S_ISDIR(info.st_mode))
        throw UsageError{QStringLiteral("%1 is not a folder").arg(folder)};
    // Only the input's file name is kept, without its folder: "/tmp/a.pdf" becomes
    // "<folder>/a.pdf.<id>_pevra".
    const QString name = QFileInfo(input).fileName();

    // Progress is for a person watching; a log or a pipe gets the result line alone.
    StreamControl control;
    // shown stays -1 when standard error is not a terminal. The newline steps below test it to
    // know whether a progress line is still open.
    int shown = -1;
    if (::isatty(STDERR_FILENO) == 1) {
        control.progress = [&](qint64 done, qint64 total) {
            // The line is redrawn only when the whole percentage changes: 50 of 200 bytes shows
            // 25%, and an empty file (total 0) shows 100%.
            const int percent = total > 0 ? int(done * 100 / total) : 100;
            if (percent != shown)
                print(stderr, QStringLiteral("\rsealing %1: %2%").arg(name).arg(percent));
            shown = percent;
        };
    }
    sealing::SealedAttachment sealed;
    try {
        sealed = sealing::sealAttachmentFile(folder, name, in, sealing::curvePublicKey(curve.view().toByteArray()),
                                             envelopeNonce(), freeFileId(folder, name), control);
    } catch (...) {
        if (shown >= 0)
            print(stderr, QStringLiteral("\n")); // the error gets a line of its own
        throw;
    }
    if (shown >= 0)
        print(stderr, QStringLiteral("\n"));
    // The path is announced only after both files are in place, and flush sends the post before
    // the process exits.
    auto& bus = NotificationBus::instance();
    bus.post(fileMovedNotification, {{QStringLiteral("path"), sealed.path}});
    bus.flush();
    print(stdout, sealed.path + u'\n');
    return 0;
}

// Posts the given path as it is, without checking that it exists. It refuses to run without a
// session bus, because announcing is the command's only job.
int notifyCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Announces a file in the attachments folder with FileMovedNotification."));
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("The file to announce."));
    parseOrExplain(parser, arguments, 1, 1);
    auto& bus = NotificationBus::instance();
    if (!bus.isConnectedToBus())
        throw UsageError{QStringLiteral("no D-Bus session bus to announce on")};
    bus.post(fileMovedNotification, {{QStringLiteral("path"), parser.positionalArguments().first()}});
    bus.flush();
    return 0;
}

// Removes the subcommand from the list and renames argv[0], so each parser's help and errors read
// "pevra-seal attach …". With no subcommand, command is empty and the usage text goes to standard
// error with status 2. Exit codes are 0 for success, 2 for a UsageError or unknown command, and 1
// for a core Error or std::exception.
int runCommand(QStringList arguments)
{
    const QString command = arguments.value(1);
    if (arguments.size() > 1) {
        arguments.removeAt(1);
        arguments[0] = QStringLiteral("pevra-seal ") + command; // as the usage line shows it
    }
    try {
        if (command == u"wallet")
            return walletCommand(arguments);
        if (command == u"attach")
            return attachCommand(arguments);
        if (command == u"notify")
            return notifyCommand(arguments);
        if (command == u"--help" || command == u"-h" || command == u"help") {
            std::fputs(usage, stdout);
            return 0;
        }
        std::fputs(usage, stderr);
        return 2;
    } catch (const UsageError& error) {
        print(stderr, QStringLiteral("pevra-seal: %1\n").arg(error.message));
        return 2;
    } catch (const Error& error) {
        print(stderr, QStringLiteral("pevra-seal: %1\n").arg(error.description()));
        return 1;
    } catch (const std::exception& error) {
        print(stderr, QStringLiteral("pevra-seal: %1\n").arg(QString::fromUtf8(error.what())));
        return 1;
    }
}

} // namespace pevra::seal
