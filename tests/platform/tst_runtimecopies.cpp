/*
 * Tests decryption of attachments into runtime copies. Each test seals attachments with a random
 * wallet key into a TestHome attachments folder and points XDG_RUNTIME_DIR at a fresh tmpfs folder
 * under /dev/shm, whose pevra subfolder holds one private folder per copy. The tests check modes
 * and contents, removal that never follows links, sweeping after a killed run, refusal when the
 * runtime folder is off memory or the name is bad, and that a failed decryption leaves nothing.
 * init skips a test unless /dev/shm is tmpfs, and cleanup sweeps the copies and restores the
 * variable. With holdCopyVariable set, the binary instead acts as a child that holds a copy.
 */
#include "AttachmentFixture.h"
#include "TestHome.h"
#include "attachments/AttachmentDecryption.h"
#include "attachments/AttachmentsFolder.h"
#include "platform/RuntimeCopies.h"
#include "wallet/Errors.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <linux/magic.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace pevra;
using namespace pevra::test;

namespace {

// Set in the environment of a child run that makes a copy, says where, and waits to be killed.
constexpr char holdCopyVariable[] = "PEVRA_TEST_HOLD_RUNTIME_COPY";

// A path that statfs cannot read counts as not in memory.
bool onTmpfs(const QString& path)
{
    struct statfs info
    {
    };
    return ::statfs(QFile::encodeName(path).constData(), &info) == 0 && quint32(info.f_type) == quint32(TMPFS_MAGIC);
}

// lstat describes a link itself, not its target; the result keeps permission, setuid, setgid and
// sticky bits, or is -1 when nothing is there.
int modeOf(const QString& path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// Hidden and system entries are included and sorted, so a comparison catches stray dotfiles or
// dangling links regardless of listing order.
QStringList entriesOf(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Ends the test run on any open or write failure, since later checks would then mean nothing.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Runs in the child: it makes a copy, writes 7 bytes so the copy is partial, then prints and
// flushes the path so the parent's readLine sees it. It then pauses until killed; on failure it
// prints the error to stderr, which the parent forwards, and exits 1.
int holdCopyUntilKilled()
{
    QString error;
    RuntimeCopy copy = createRuntimeCopy(QStringLiteral("held.txt"), &error);
    if (!copy.handle.isOpen() || ::write(copy.handle.fd(), "partial", 7) != 7) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", QFile::encodeName(copy.path).constData());
    std::fflush(stdout);
    for (;;)
        ::pause();
}

} // namespace

// The life of a copy opened without keeping: made private and whole, gone on removal, never on disk.
class RuntimeCopiesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void copyIsPrivateAndWhole_data();
    void copyIsPrivateAndWhole();
    void removalNeverFollowsLinks();
    void killedRunIsSweptAtStart();
    void folderNotInMemoryIsRefused_data();
    void folderNotInMemoryIsRefused();
    void badNameIsRefused_data();
    void badNameIsRefused();
    void failureLeavesNothingBehind_data();
    void failureLeavesNothingBehind();

private:
    SealedAttachment seal(const QString& name, const QByteArray& plain);
    QString decryptCopy(const SealedAttachment& sealed, const StreamControl& control = {}) const;
    QString topFolder() const { return m_runtime->path() + QStringLiteral("/pevra"); }

    // Home and runtime folder are rebuilt for each test; the key pair lasts the whole run.
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::shared_ptr<const SecretBytes> m_key;
    QByteArray m_walletPublic;
    QString m_folder;
    QByteArray m_savedRuntimeDir;
};

// One random wallet secret per run: its public part seals attachments and the secret opens them.
void RuntimeCopiesTest::initTestCase()
{
    ensureSodium();
    QByteArray secret(32, Qt::Uninitialized);
    randombytes_buf(secret.data(), 32);
    m_walletPublic = curvePublicKey(secret);
    m_key = std::make_shared<const SecretBytes>(SecretBytes::copyOf(secret));
    // Saved once so each cleanup can put the variable back, or unset it if it was null.
    m_savedRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
}

void RuntimeCopiesTest::init()
{
    if (!onTmpfs(QStringLiteral("/dev/shm")))
        QSKIP("/dev/shm is not tmpfs here");
    m_home = std::make_unique<TestHome>();
    m_folder = ensureAttachmentsFolder();
    // Created under /dev/shm so the runtime folder is in memory, which init has just checked.
    m_runtime = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/pevra-runtime-XXXXXX"));
    QVERIFY(m_runtime->isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
}

void RuntimeCopiesTest::cleanup()
{
    // The sweep runs while XDG_RUNTIME_DIR still names this test's folder, so it acts there and
    // nowhere else.
    removeRuntimeCopies();
    if (m_savedRuntimeDir.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_savedRuntimeDir);
    m_runtime.reset();
    m_home.reset();
}

SealedAttachment RuntimeCopiesTest::seal(const QString& name, const QByteArray& plain)
{
    // The nonce and 1712345678 must match what decryptCopy passes back, or the envelope will not
    // open.
    return sealAttachment(m_folder, name, plain, m_walletPublic, envelopeNonce(), 1712345678);
}

QString RuntimeCopiesTest::decryptCopy(const SealedAttachment& sealed, const StreamControl& control) const
{
    return decryptAttachmentCopy(sealed.path, QStringLiteral("1712345678"), *m_key, envelopeNonce(), control);
}

void RuntimeCopiesTest::copyIsPrivateAndWhole_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<int>("earlierTopMode"); // 0: no top folder yet

    QTest::newRow("small") << QStringLiteral("notes.txt") << QByteArray("plain words") << 0;
    // Several chunks, written with O_DIRECT where tmpfs takes it.
    QByteArray big(5 * (1 << 20) + 3, Qt::Uninitialized);
    randombytes_buf(big.data(), size_t(big.size()));
    QTest::newRow("several chunks") << QStringLiteral("big.bin") << big << 0;
    QTest::newRow("empty") << QStringLiteral("empty.txt") << QByteArray() << 0;
    // A top folder made earlier with mode 0755 must end up at 0700 once a copy is made.
    QTest::newRow("top folder open to others") << QStringLiteral("a b.pdf") << QByteArray("%PDF") << 0755;
}

void RuntimeCopiesTest::copyIsPrivateAndWhole()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, plain);
    QFETCH(int, earlierTopMode);
    if (earlierTopMode) {
        QVERIFY(QDir().mkdir(topFolder()));
        QCOMPARE(::chmod(QFile::encodeName(topFolder()).constData(), mode_t(earlierTopMode)), 0);
    }
    const SealedAttachment sealed = seal(name, plain);
    // Snapshot of the attachments folder before decrypting, to prove the copy writes nothing
    // there.
    const QStringList attachments = entriesOf(m_folder);

    const QString path = decryptCopy(sealed);
    const QString sub = QFileInfo(path).path();
    QCOMPARE(QFileInfo(path).fileName(), name);
    // The copy lives at top/<own folder>/<name>, one level below the top folder.
    QCOMPARE(QFileInfo(sub).path(), topFolder());
    QCOMPARE(runtimeCopiesFolder(), topFolder());
    QCOMPARE(modeOf(path), 0400);
    QCOMPARE(modeOf(sub), 0700);
    QCOMPARE(modeOf(topFolder()), 0700);
    QFile copy(path);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QVERIFY(copy.readAll() == plain);
    copy.close();
    QCOMPARE(entriesOf(m_folder), attachments); // nothing beside the attachment

    // A second copy of the same attachment gets its own folder and keeps the name.
    const QString second = decryptCopy(sealed);
    QVERIFY(QFileInfo(second).path() != sub);
    QCOMPARE(QFileInfo(second).fileName(), name);

    // Removing one copy removes its whole folder and leaves the other copy's folder alone.
    removeRuntimeCopy(path);
    QVERIFY(!QFileInfo::exists(sub));
    QCOMPARE(entriesOf(topFolder()), QStringList{QFileInfo(second).dir().dirName()});
    removeRuntimeCopy(second);
    QCOMPARE(entriesOf(topFolder()), QStringList());
}

void RuntimeCopiesTest::removalNeverFollowsLinks()
{
    // The outside folder lies in the working directory, off the runtime folder, and gets mode 0755
    // so a later chmod through a link would show.
    QTemporaryDir outside(QDir::currentPath() + QStringLiteral("/outside-XXXXXX"));
    QVERIFY(outside.isValid());
    const QString kept = outside.filePath(QStringLiteral("kept.txt"));
    writeFile(kept, "not ours to remove");
    QCOMPARE(::chmod(QFile::encodeName(outside.path()).constData(), 0755), 0);

    const QString copy = decryptCopy(seal(QStringLiteral("a.txt"), "a"));
    const QString sub = QFileInfo(copy).path();
    // Links to the outside stand in the top folder and in a copy's folder; a folder without write access too.
    QVERIFY(QFile::link(outside.path(), topFolder() + QStringLiteral("/outside")));
    QVERIFY(QFile::link(outside.path(), sub + QStringLiteral("/outside")));
    QVERIFY(QFile::link(kept, sub + QStringLiteral("/kept.txt")));
    QVERIFY(QDir().mkpath(sub + QStringLiteral("/locked/inner")));
    writeFile(sub + QStringLiteral("/locked/inner/x"), "x");
    QCOMPARE(::chmod(QFile::encodeName(sub + QStringLiteral("/locked")).constData(), 0500), 0);

    // The sweep must delete the links themselves and the read-only locked subtree, keep the top
    // folder at 0700, and leave the outside folder's file in place.
    removeRuntimeCopies();
    QCOMPARE(entriesOf(topFolder()), QStringList());
    QCOMPARE(modeOf(topFolder()), 0700);
    QCOMPARE(entriesOf(outside.path()), QStringList{QStringLiteral("kept.txt")});

    // A link standing in for the top folder is neither used nor followed.
    QVERIFY(QDir(topFolder()).removeRecursively());
    QVERIFY(QFile::link(outside.path(), topFolder()));
    QString error;
    const RuntimeCopy refused = createRuntimeCopy(QStringLiteral("b.txt"), &error);
    QVERIFY(!refused.handle.isOpen());
    QVERIFY2(error.contains(QStringLiteral("not a private folder of yours")), qPrintable(error));
    removeRuntimeCopies();
    QVERIFY(QFileInfo(topFolder()).isSymLink());
    QCOMPARE(entriesOf(outside.path()), QStringList{QStringLiteral("kept.txt")});
    QCOMPARE(modeOf(outside.path()), 0755); // not chmod'ed through the link
}

// A run killed while it held a copy: a sweep leaves the copy while that run lives, and takes it afterwards.
void RuntimeCopiesTest::killedRunIsSweptAtStart()
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(holdCopyVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // The child's stderr is forwarded, so its failure message shows in this test's output.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    // Waits up to 10 s for the child's path line, or for the child to exit early, without blocking
    // forever.
    QVERIFY(QTest::qWaitFor([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; }, 10000));
    const QString path = QString::fromLocal8Bit(child.readLine()).trimmed();
    QVERIFY2(QFileInfo(path).path().startsWith(topFolder() + u'/'), qPrintable(path));

    // While the holding process lives, its copy survives a sweep.
    removeRuntimeCopies();
    QVERIFY(QFileInfo::exists(path));

    // SIGKILL leaves the child no chance to remove its copy, so only the next sweep can take it.
    QCOMPARE(::kill(pid_t(child.processId()), SIGKILL), 0);
    QVERIFY(child.waitForFinished());
    QVERIFY(QFileInfo::exists(path));
    removeRuntimeCopies();
    QCOMPARE(entriesOf(topFolder()), QStringList());
}

void RuntimeCopiesTest::folderNotInMemoryIsRefused_data()
{
    QTest::addColumn<QByteArray>("runtimeDir"); // null: unset; "disk": a folder in the build tree
    QTest::addColumn<QString>("words");

    QTest::newRow("unset") << QByteArray() << QStringLiteral("Your session has no private folder in memory");
    QTest::newRow("relative") << QByteArray("run/user") << QStringLiteral("Your session has no private folder");
    QTest::newRow("on disk") << QByteArray("disk") << QStringLiteral("is not in memory");
}

void RuntimeCopiesTest::folderNotInMemoryIsRefused()
{
    QFETCH(QByteArray, runtimeDir);
    QFETCH(QString, words);
    // Made in every row, so the last checks can show nothing was written into it.
    QTemporaryDir disk(QDir::currentPath() + QStringLiteral("/runtime-XXXXXX"));
    QVERIFY(disk.isValid());
    if (runtimeDir.isNull()) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else if (runtimeDir == "disk") {
        // The on-disk row only means something when the build tree is neither tmpfs nor relative.
        if (onTmpfs(disk.path()) || QFileInfo(disk.path()).isRelative())
            QSKIP("the build tree is in memory here");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(disk.path()));
    } else {
        qputenv("XDG_RUNTIME_DIR", runtimeDir);
    }
    const SealedAttachment sealed = seal(QStringLiteral("notes.txt"), "plain");
    const QStringList attachments = entriesOf(m_folder);

    QString error;
    // The refusal sentence must end with a full stop, and the same sentence must come from
    // createRuntimeCopy and from the RuntimeCopyError that decryptCopy throws.
    QVERIFY(!runtimeFolderInMemory(&error));
    QVERIFY2(error.contains(words), qPrintable(error));
    const QString sentence = error;
    QVERIFY(sentence.endsWith(u'.'));
    const RuntimeCopy copy = createRuntimeCopy(QStringLiteral("notes.txt"), &error);
    QVERIFY(!copy.handle.isOpen());
    QCOMPARE(error, sentence);
    try {
        decryptCopy(sealed);
        QFAIL("a copy was made on a folder that is not in memory");
    } catch (const RuntimeCopyError& refused) {
        QCOMPARE(refused.description(), sentence);
    }
    QCOMPARE(entriesOf(disk.path()), QStringList());
    QCOMPARE(entriesOf(m_folder), attachments);
    // A refused runtime folder must not send copies to /tmp instead.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/pevra")));
}

void RuntimeCopiesTest::badNameIsRefused_data()
{
    QTest::addColumn<QString>("name");
    // Names that are empty, dot, dot-dot, contain a slash, climb upward or hold a NUL must all be
    // refused.
    QTest::newRow("empty") << QString();
    QTest::newRow("dot") << QStringLiteral(".");
    QTest::newRow("dot dot") << QStringLiteral("..");
    QTest::newRow("slash") << QStringLiteral("a/b");
    QTest::newRow("climbing") << QStringLiteral("../../escape");
    QTest::newRow("nul") << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
}

void RuntimeCopiesTest::badNameIsRefused()
{
    QFETCH(QString, name);
    QString error;
    const RuntimeCopy copy = createRuntimeCopy(name, &error);
    QVERIFY(!copy.handle.isOpen());
    QVERIFY(copy.path.isEmpty());
    QVERIFY(!error.isEmpty());
    QCOMPARE(entriesOf(topFolder()), QStringList());
    // The climbing name must leave nothing called escape in the runtime folder.
    QCOMPARE(entriesOf(m_runtime->path()).filter(QStringLiteral("escape")), QStringList());
}

void RuntimeCopiesTest::failureLeavesNothingBehind_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("wrong wallet key") << QStringLiteral("key");
    QTest::newRow("tampered content") << QStringLiteral("tampered");
    QTest::newRow("cancelled") << QStringLiteral("cancelled");
    // "..17_pevra" would be the plain file "..": refused, not written one folder up.
    QTest::newRow("plain name dot dot") << QStringLiteral("dots");
}

void RuntimeCopiesTest::failureLeavesNothingBehind()
{
    QFETCH(QString, failure);
    // 3 MiB of random content, so progress reports arrive before the stream ends.
    QByteArray plain(3 * (1 << 20), Qt::Uninitialized);
    randombytes_buf(plain.data(), size_t(plain.size()));
    // For the dots row the attachment's own name is "..".
    const SealedAttachment sealed =
        seal(failure == u"dots" ? QStringLiteral("..") : QStringLiteral("report.bin"), plain);
    if (failure == u"tampered") { // the last byte: everything is written before the check fails
        QFile file(sealed.path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(file.size() - 1));
        char last = 0;
        QVERIFY(file.getChar(&last));
        QVERIFY(file.seek(file.size() - 1));
        QVERIFY(file.putChar(char(last ^ 1)));
    }
    // In the cancelled row, the first progress report with done above zero raises the flag,
    // stopping the stream partway.
    std::atomic<bool> cancel{false};
    StreamControl control;
    control.cancel = &cancel;
    control.progress = [&](qint64 done, qint64) {
        if (failure == u"cancelled" && done > 0)
            cancel = true;
    };
    QByteArray otherKey(32, Qt::Uninitialized);
    randombytes_buf(otherKey.data(), 32);
    const SecretBytes wrongKey = SecretBytes::copyOf(otherKey);

    try {
        // The key row decrypts directly with a random wrong key and no stream control.
        if (failure == u"key")
            decryptAttachmentCopy(sealed.path, QStringLiteral("1712345678"), wrongKey, envelopeNonce());
        else
            decryptCopy(sealed, control);
        QFAIL("the copy was made");
    } catch (const CryptoError&) {
        QVERIFY(failure == u"key" || failure == u"tampered");
    } catch (const StreamCancelled&) {
        QCOMPARE(failure, QStringLiteral("cancelled"));
    } catch (const RuntimeCopyError& refused) {
        QCOMPARE(failure, QStringLiteral("dots"));
        QVERIFY2(refused.description().contains(QStringLiteral("“..”")), qPrintable(refused.description()));
    }
    // At most an empty pevra folder may remain in the runtime folder, with no partial copy inside
    // it.
    const QStringList left = entriesOf(m_runtime->path());
    QVERIFY2(left.isEmpty() || left == QStringList{QStringLiteral("pevra")}, qPrintable(left.join(u' ')));
    QCOMPARE(entriesOf(topFolder()), QStringList());
}

int main(int argc, char** argv)
{
    // Checked before QCoreApplication exists, so the holding child never runs the suite.
    if (qEnvironmentVariableIsSet(holdCopyVariable))
        return holdCopyUntilKilled();
    QCoreApplication app(argc, argv);
    RuntimeCopiesTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_runtimecopies.moc"
