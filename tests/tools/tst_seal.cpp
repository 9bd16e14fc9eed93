/*
 * Runs the pevra-seal command-line tool as a child process in a fresh temporary directory and
 * checks its results with the application's own wallet and attachment code. A wallet file the tool
 * writes is decoded and unlocked with decodeWalletData and decryptPrivateKey. A file it seals is
 * decrypted through test::runJob with the derived curve key and compared byte for byte. seal()
 * runs one command and collects its exit code and both output streams, write() places input files,
 * and entries() takes a snapshot of the directory so that refused commands can be shown to leave
 * nothing behind.
 */
#include "JobRunner.h"
#include "PrivateSessionBus.h"
#include "TestHome.h"
#include "platform/NotificationBus.h"
#include "wallet/KeyDerivation.h"
#include "wallet/WalletCrypto.h"
#include "wallet/WalletFile.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

using namespace pevra;

PEVRA_TEST_PRIVATE_SESSION_BUS

// The companion tool against the application's own reading and decryption.
class SealToolTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void walletUnlocksWithTheApplicationsCode_data();
    void walletUnlocksWithTheApplicationsCode();
    void attachmentDecryptsToTheSameBytes();
    void attachShowsProgressOnATerminal();
    void refusesBadInput_data();
    void refusesBadInput();

private:
    // Result of one tool run. exitCode is -1 when the process did not exit normally, so a crash
    // never reads as exit code 0.
    struct Run
    {
        int exitCode;
        QString out;
        QString err;
    };
    Run seal(const QStringList& arguments, const QByteArray& input = {});
    QString write(const QString& name, const QByteArray& content);
    QStringList entries() const;

    // init() replaces this before every test function, which deletes the previous directory, so no
    // test sees another test's files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void SealToolTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
}

SealToolTest::Run SealToolTest::seal(const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    // Relative arguments such as w.json and pw resolve against the temporary directory.
    process.setWorkingDirectory(m_dir->path());
    process.start(QStringLiteral(PEVRA_SEAL_PATH), arguments);
    // Closing the write channel gives the tool end of input, so a tool reading its password from
    // "-" does not wait for more.
    process.write(input);
    process.closeWriteChannel();
    // A hang aborts the whole test binary after 60 seconds instead of failing one row.
    if (!process.waitForFinished(60000))
        qFatal("pevra-seal did not finish");
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

QString SealToolTest::write(const QString& name, const QByteArray& content)
{
    QFile file(m_dir->filePath(name));
    // A short write also aborts, since every later check assumes the file holds exactly content.
    // The absolute path is returned.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write");
    return file.fileName();
}

QStringList SealToolTest::entries() const
{
    // Hidden entries are included and the list is sorted, so a leftover temporary file of any name
    // shows up, and the listing order does not matter.
    QStringList names = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

void SealToolTest::walletUnlocksWithTheApplicationsCode_data()
{
    // keySize goes straight to --key-size and is compared with the decoded cipherData. The row
    // names pair 4 with AES-128 and 8 with AES-256.
    QTest::addColumn<int>("iterations");
    QTest::addColumn<int>("keySize");

    QTest::newRow("500 iterations, AES-128") << 500 << 4;
    QTest::newRow("100,001 iterations, AES-256") << 100001 << 8; // above the count the tool once sealed with
}

void SealToolTest::walletUnlocksWithTheApplicationsCode()
{
    QFETCH(int, iterations);
    QFETCH(int, keySize);
    const QByteArray seed = QByteArray::fromHex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
    // The seed file holds the hex digits followed by a line end, so the tool has to accept the
    // trailing newline.
    write(QStringLiteral("seed"), seed.toHex() + '\n');
    // The password arrives on standard input through "-". The decryption below uses it without its
    // newline, and the non-ASCII letter makes both sides agree on its UTF-8 bytes.
    const Run run = seal({QStringLiteral("wallet"), QStringLiteral("--password-file"), QStringLiteral("-"),
                          QStringLiteral("--seed-file"), QStringLiteral("seed"), QStringLiteral("--key-size"),
                          QString::number(keySize), QStringLiteral("--iterations"), QString::number(iterations),
                          QStringLiteral("--address"), QStringLiteral("pevra1qme"), QStringLiteral("w.json")},
                         "pass wörd\n");
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QFile file(m_dir->filePath(QStringLiteral("w.json")));
    // The wallet must not be readable by group or others. Other permission bits are not checked
    // here.
    QCOMPARE(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const WalletData wallet = decodeWalletData(file.readAll());
    QCOMPARE(wallet.address.pevraAddress, QStringLiteral("pevra1qme"));
    QCOMPARE(wallet.cipherData.keySize, keySize);
    QCOMPARE(wallet.cipherData.iterations, iterations);
    // Unlocking with the application's code must give back exactly the seed that went in.
    QCOMPARE(decryptPrivateKey(SecretBytes::fromUtf8(u"pass wörd"), wallet.cipherData).view(), QByteArrayView(seed));
}

void SealToolTest::attachmentDecryptsToTheSameBytes()
{
    write(QStringLiteral("pw"), "secret\n");
    QVERIFY(seal({QStringLiteral("wallet"), QStringLiteral("--password-file"), QStringLiteral("pw"),
                  QStringLiteral("--iterations"), QStringLiteral("100"), QStringLiteral("w.json")})
                .exitCode == 0);
    // 2 MiB plus 300000 is 2,397,152 bytes: two full chunks and a partial third.
    QByteArray content(2 * (1 << 20) + 300000, Qt::Uninitialized); // across the sealing's 1 MiB chunks
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 + (i >> 8));
    write(QStringLiteral("report.pdf"), content);
    QDir(m_dir->path()).mkdir(QStringLiteral("folder"));

    QStringList announced;
    // Each announcement's path is recorded so it can be matched against the path the tool prints.
    connect(&NotificationBus::instance(), &NotificationBus::posted, this,
            [&](const QString&, const UserInfo& info) { announced << info.value(QStringLiteral("path")); });
    const Run run = seal({QStringLiteral("attach"), QStringLiteral("--wallet"), QStringLiteral("w.json"),
                          QStringLiteral("--password-file"), QStringLiteral("pw"), QStringLiteral("report.pdf"),
                          m_dir->filePath(QStringLiteral("folder"))});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.err, QString()); // no progress when standard error is not a terminal
    // Standard output carries the sealed path plus a line end. The path must lie in folder, start
    // with the input's name and a dot, and end in _pevra.
    const QString sealedPath = run.out.trimmed();
    QVERIFY(sealedPath.startsWith(m_dir->filePath(QStringLiteral("folder/report.pdf."))));
    QVERIFY(sealedPath.endsWith(QStringLiteral("_pevra")));
    // QTRY_VERIFY keeps processing events until the announcement arrives or its timeout ends.
    QTRY_VERIFY(announced.contains(sealedPath));

    // Unlock the way the application does, then decrypt as the row's action does.
    QFile walletFile(m_dir->filePath(QStringLiteral("w.json")));
    QVERIFY(walletFile.open(QIODevice::ReadOnly));
    const WalletData wallet = decodeWalletData(walletFile.readAll());
    // This is the same password as in the pw file, without its newline.
    const SecretBytes priKey = decryptPrivateKey(SecretBytes::fromUtf8(u"secret"), wallet.cipherData);
    test::TestHome home; // the key file is looked up in the attachments folder
    QDir().mkpath(home.path() + QStringLiteral("/Documents"));
    // The link makes the temporary folder appear as the attachments folder under the test home,
    // where the job looks for the key file.
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("folder")),
                        home.path() + QStringLiteral("/Documents/PevraAttachments")));
    // Only the sealed file's name is kept and placed under the linked folder. The job gets the
    // curve key derived from the wallet's private key.
    const test::JobEnding ending =
        test::runJob(home.path() + QStringLiteral("/Documents/PevraAttachments/") + sealedPath.section(u'/', -1),
                     std::make_shared<const SecretBytes>(deriveCurvePrivateKey(priKey)));
    // On failure the job's alert text is printed. On success ending.text holds the path of the
    // decrypted file.
    QVERIFY2(ending.finished(), qPrintable(ending.alert()));
    QFile plain(ending.text);
    QVERIFY(plain.open(QIODevice::ReadOnly));
    QCOMPARE(plain.readAll(), content);
}

void SealToolTest::attachShowsProgressOnATerminal()
{
    write(QStringLiteral("pw"), "secret\n");
    QVERIFY(seal({QStringLiteral("wallet"), QStringLiteral("--password-file"), QStringLiteral("pw"),
                  QStringLiteral("--iterations"), QStringLiteral("100"), QStringLiteral("w.json")})
                .exitCode == 0);
    // 3 MiB plus 5 bytes is 3,145,733 bytes. After the first 1 MiB chunk the share is 1,048,576 /
    // 3,145,733, just over 33%, the first value checked below.
    write(QStringLiteral("big.bin"), QByteArray(3 * (1 << 20) + 5, 'x'));
    QDir(m_dir->path()).mkdir(QStringLiteral("folder"));

    // Standard error on a terminal, standard output still a pipe.
    int master = -1;
    int terminal = -1;
    // The child writes to the terminal end, and the test reads what it shows from the master end.
    QVERIFY(::openpty(&master, &terminal, nullptr, nullptr, nullptr) == 0);
    // With non-blocking reads, drain returns when nothing is waiting instead of stalling the wait
    // loop.
    QVERIFY(::fcntl(master, F_SETFL, O_NONBLOCK) == 0);
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    // This runs in the child before exec, so only standard error is replaced and standard output
    // stays a QProcess pipe. The parent then closes its own copy of the terminal end.
    process.setChildProcessModifier([terminal] { ::dup2(terminal, STDERR_FILENO); });
    process.start(QStringLiteral(PEVRA_SEAL_PATH),
                  {QStringLiteral("attach"), QStringLiteral("--wallet"), QStringLiteral("w.json"),
                   QStringLiteral("--password-file"), QStringLiteral("pw"), QStringLiteral("big.bin"),
                   m_dir->filePath(QStringLiteral("folder"))});
    ::close(terminal);
    QByteArray shown;
    const auto drain = [&] {
        char buffer[4096];
        // The loop stops once read returns zero or less, that is, when nothing is waiting or the
        // terminal is gone.
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, n);
    };
    // Draining every 20 ms keeps the terminal buffer from filling, which could otherwise block the
    // child's writes to standard error.
    while (!process.waitForFinished(20))
        drain();
    // A last pass collects anything written just before exit.
    drain();
    ::close(master);

    QCOMPARE(process.exitCode(), 0);
    QVERIFY(process.readAllStandardOutput().trimmed().endsWith("_pevra"));
    // Each update starts with a carriage return, so it overwrites the same terminal line. The raw
    // output is printed if either value is missing.
    QVERIFY2(shown.contains("\rsealing big.bin: 33%") && shown.contains("\rsealing big.bin: 100%"), shown.constData());
}

void SealToolTest::refusesBadInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    const QString pw = QStringLiteral("--password-file");
    // Each row runs after refusesBadInput has created pw, wrong and w.json, so the rows can name
    // those files.
    QTest::newRow("no command") << QStringList() << QStringLiteral("usage: pevra-seal");
    QTest::newRow("unknown command") << QStringList{QStringLiteral("seal")} << QStringLiteral("usage: pevra-seal");
    QTest::newRow("wallet without password") << QStringList{QStringLiteral("wallet"), QStringLiteral("new.json")}
                                             << QStringLiteral("--password-file is required");
    QTest::newRow("wallet over an existing file")
        << QStringList{QStringLiteral("wallet"), pw, QStringLiteral("pw"), QStringLiteral("w.json")}
        << QStringLiteral("already exists");
    QTest::newRow("key size 5") << QStringList{QStringLiteral("wallet"), pw,
                                               QStringLiteral("pw"),     QStringLiteral("--key-size"),
                                               QStringLiteral("5"),      QStringLiteral("new.json")}
                                << QStringLiteral("--key-size must be 4, 6 or 8");
    QTest::newRow("iterations 0") << QStringList{QStringLiteral("wallet"), pw,
                                                 QStringLiteral("pw"),     QStringLiteral("--iterations"),
                                                 QStringLiteral("0"),      QStringLiteral("new.json")}
                                  << QStringLiteral("--iterations must be between");
    // The pw file serves as the seed file, and its text is not 64 hex digits.
    QTest::newRow("bad seed") << QStringList{QStringLiteral("wallet"), pw,
                                             QStringLiteral("pw"),     QStringLiteral("--seed-file"),
                                             QStringLiteral("pw"),     QStringLiteral("new.json")}
                              << QStringLiteral("64 hex digits");
    QTest::newRow("attach, wrong password")
        << QStringList{QStringLiteral("attach"), QStringLiteral("--wallet"), QStringLiteral("w.json"), pw,
                       QStringLiteral("wrong"),  QStringLiteral("pw"),       QStringLiteral(".")}
        << QStringLiteral("Decrypt wallet failed：");
    QTest::newRow("attach, missing input")
        << QStringList{QStringLiteral("attach"), QStringLiteral("--wallet"),    QStringLiteral("w.json"), pw,
                       QStringLiteral("pw"),     QStringLiteral("nothing.txt"), QStringLiteral(".")}
        << QStringLiteral("cannot read nothing.txt");
    // "." is the temporary directory itself: it exists but is not a regular file.
    QTest::newRow("attach, input not a regular file")
        << QStringList{QStringLiteral("attach"), QStringLiteral("--wallet"), QStringLiteral("w.json"), pw,
                       QStringLiteral("pw"),     QStringLiteral("."),        QStringLiteral(".")}
        << QStringLiteral(". is not a regular file");
    QTest::newRow("notify without path") << QStringList{QStringLiteral("notify")}
                                         << QStringLiteral("wrong number of arguments");
}

void SealToolTest::refusesBadInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // Every row starts from the same files, including the wallet needed by the attach rows and the
    // existing-file row.
    write(QStringLiteral("pw"), "secret\n");
    write(QStringLiteral("wrong"), "not it\n");
    QVERIFY(seal({QStringLiteral("wallet"), QStringLiteral("--password-file"), QStringLiteral("pw"),
                  QStringLiteral("--iterations"), QStringLiteral("100"), QStringLiteral("w.json")})
                .exitCode == 0);
    QFile wallet(m_dir->filePath(QStringLiteral("w.json")));
    QVERIFY(wallet.open(QIODevice::ReadOnly));
    const QByteArray walletBefore = wallet.readAll();
    // The listing and the wallet's bytes are taken before the refused command and compared
    // afterwards.
    const QStringList before = entries();

    const Run run = seal(arguments);
    QVERIFY(run.exitCode != 0);
    // The expected message only has to appear somewhere in standard error.
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QCOMPARE(entries(), before); // nothing written, not even half
    // The still-open wallet file is reread from the start to compare its contents after the run.
    wallet.seek(0);
    QCOMPARE(wallet.readAll(), walletBefore);
}

QTEST_GUILESS_MAIN(SealToolTest)
#include "tst_seal.moc"
