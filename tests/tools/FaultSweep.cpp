// Fails the file system calls of a decryption, a trashing, a permanent delete, a wallet read and unlock and a
// `pevra-seal attach` one at a time (through strace's fault injection) and checks what is left on disk and what
// the user is told. Then kills a decryption and a trashing at each of their calls and lists the folder as the next
// start would; and replays each recorded trace as a power cut after every call, keeping only what was synced.
//
// The child sets itself up first and only then lets strace attach: strace counts calls per thread from the
// moment it attaches, so "the N-th read" is the N-th read of the operation, not of the dynamic loader.

#include "AttachmentFixture.h"
#include "JobRunner.h"
#include "SealCommands.h"
#include "WalletFixture.h"
#include "attachments/AttachmentsFolder.h"
#include "attachments/FolderListing.h"
#include "attachments/KeyEnvelope.h"
#include "attachments/Secretbox.h"
#include "platform/NotificationBus.h"
#include "platform/Trash.h"
#include "wallet/Errors.h"
#include "wallet/KeyDerivation.h"
#include "wallet/WalletDataStore.h"
#include "wallet/WalletFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

using namespace pevra;

namespace {

// Fixture names: the sealed attachment and its key file carry the number that fileId holds, as
// sealAttachment names them, and the loose file is the one trashing and deleting act on.
const QString attachmentName = QStringLiteral("report.pdf.1712345678_pevra");
const QString keyName = QStringLiteral(".1712345678");
const QString plainName = QStringLiteral("report.pdf");
const QString looseName = QStringLiteral("notes.txt");
const QString sealedInput = QStringLiteral("input/photo.jpg");
// Paths relative to a home copy; seal reads the wallet and the password file from them.
const QString walletPath = QStringLiteral(".local/share/PevraApp/walletData.json");
const QString passwordPath = QStringLiteral("password.txt");
constexpr quint64 fileId = 1712345678;
// A few chunks of the decryption's pipeline, so that its reader and writer loop more than once.
constexpr qsizetype plainSize = (5 << 20) / 2;

// Calls that touch files or descriptors; anything else the operation makes (locks, memory, clocks) is left alone.
const QStringList fileCalls = {
    QStringLiteral("openat"),
    QStringLiteral("open"),
    QStringLiteral("creat"),
    QStringLiteral("read"),
    QStringLiteral("pread64"),
    QStringLiteral("readv"),
    QStringLiteral("preadv"),
    QStringLiteral("preadv2"),
    QStringLiteral("write"),
    QStringLiteral("pwrite64"),
    QStringLiteral("pwritev"),
    QStringLiteral("pwritev2"),
    QStringLiteral("fsync"),
    QStringLiteral("fdatasync"),
    QStringLiteral("sync_file_range"),
    QStringLiteral("rename"),
    QStringLiteral("renameat"),
    QStringLiteral("renameat2"),
    QStringLiteral("link"),
    QStringLiteral("linkat"),
    QStringLiteral("unlink"),
    QStringLiteral("unlinkat"),
    QStringLiteral("rmdir"),
    QStringLiteral("mkdir"),
    QStringLiteral("mkdirat"),
    QStringLiteral("close"),
    QStringLiteral("fstat"),
    QStringLiteral("newfstatat"),
    QStringLiteral("stat"),
    QStringLiteral("lstat"),
    QStringLiteral("statx"),
    QStringLiteral("flock"),
    QStringLiteral("fcntl"),
    QStringLiteral("getdents64"),
    QStringLiteral("lseek"),
    QStringLiteral("ftruncate"),
    QStringLiteral("fallocate"),
    QStringLiteral("access"),
    QStringLiteral("faccessat"),
    QStringLiteral("faccessat2"),
    QStringLiteral("readlink"),
    QStringLiteral("readlinkat"),
    QStringLiteral("fchmod"),
    QStringLiteral("copy_file_range"),
    QStringLiteral("sendfile"),
};

// An errno that strace can inject, by the name strace takes and the value the child would see.
struct Errno
{
    const char* name;
    int code;
};
// EINTR must stay last and EEXIST at index 6. The bounded sweep takes errnos[turn % (errnoCount -
// 1)] for the ordinary errors, errnos[errnoCount - 1] as the interruption, and errnos[6] for the
// taken name.
const Errno errnos[] = {{"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EIO", EIO},       {"EROFS", EROFS},
                        {"EACCES", EACCES}, {"EXDEV", EXDEV},   {"EEXIST", EEXIST}, {"EINTR", EINTR}};
constexpr int errnoCount = int(std::size(errnos));

// The child's sign that strace is attached and tampering: getppid never fails on its own.
const char handshake[] = "getppid:error=EPERM";

// Uses the same layout as TestHome, so the application code finds its data, configuration and
// cache under the given home.
void setHome(const QString& home)
{
    const QByteArray native = QFile::encodeName(home);
    qputenv("HOME", native);
    qputenv("XDG_DATA_HOME", native + "/.local/share");
    qputenv("XDG_CONFIG_HOME", native + "/.config");
    qputenv("XDG_CACHE_HOME", native + "/.cache");
}

QByteArray plainBytes()
{
    QByteArray plain(plainSize, Qt::Uninitialized);
    // Deterministic content: byte i is the low 8 bits of i * 7 + i / 4096, so byte 4097 is 28679 +
    // 1 = 28680, which is 8 modulo 256.
    for (qsizetype i = 0; i < plainSize; ++i)
        plain[i] = char(i * 7 + i / 4096);
    return plain;
}

QByteArray fileHash(const QString& path)
{
    QFile file(path);
    // A file that does not open gives an empty array, which no 32-byte SHA-256 result equals.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// ---- child ----

// The answer goes out on a descriptor of its own (what the operation prints goes to /dev/null), with writev,
// which no operation here uses, so that a failed write cannot swallow it.
int answerFd = STDOUT_FILENO;

// Newlines inside the answer become spaces, so the parent, which reads up to the first newline,
// gets each report as one line; writev is retried only on EINTR.
void report(const QString& line)
{
    QByteArray bytes = line.toUtf8().replace('\n', ' ') + '\n';
    iovec part{bytes.data(), size_t(bytes.size())};
    while (::writev(answerFd, &part, 1) < 0 && errno == EINTR) {
    }
}

// The curve private key that the wallet recipe's seed derives to; it is the reference for the
// wallet unlock and for opening what a seal wrote.
QByteArray expectedCurveKey()
{
    const SecretBytes curve = deriveCurvePrivateKey(SecretBytes::copyOf(test::WalletRecipe().seed));
    return QByteArray(curve.view().data(), curve.view().size());
}

// Runs in the child process. It sets up everything the operation needs without tracing, waits for
// strace's handshake, and then runs exactly one operation, reporting ok with the resulting path or
// failed with the message the user would see.
int runChild(const QString& operation, const QString& home)
{
    setHome(home);
    qunsetenv("DBUS_SESSION_BUS_ADDRESS"); // the notification stays in this process
    int argc = 1;
    char name[] = "pevra-fault-sweep";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // Created now so its setup happens before strace attaches, outside the counted calls.
    NotificationBus::instance();
    const QString folder = attachmentsFolderPath();
    // The answer descriptor is a close-on-exec copy of stdout, numbered 10 or above, taken before
    // stdout is pointed at /dev/null.
    answerFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 10);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(devNull, STDOUT_FILENO);
    ::close(devNull);
    // Ignoring SIGXFSZ turns a write past the file size limit into an EFBIG error instead of a
    // killed process.
    std::signal(SIGXFSZ, SIG_IGN); // as pevra-seal has it

    ensureSodium();
    std::shared_ptr<const SecretBytes> key;
    // decrypt needs the unlocked key before tracing starts; the wallet operation does its own
    // unlock under tracing.
    if (operation == QStringLiteral("decrypt")) {
        const WalletData unlocked =
            WalletDataStore::unlockedWalletData(readWalletFile(), SecretBytes::fromUtf8(test::WalletRecipe().password));
        key = unlocked.curvePriKey;
    }
    const QByteArray curveKey = expectedCurveKey();
    // Everything from here on is the operation: strace attaches now.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
    report(QStringLiteral("ready"));
    QElapsedTimer waited;
    waited.start();
    // Calls getppid directly until it fails. The parent's strace injects EPERM into getppid, so
    // the first failure means strace is attached and already injecting.
    while (::syscall(SYS_getppid) != -1) {
        if (waited.elapsed() > 30000) {
            report(QStringLiteral("failed no tracer came"));
            ::_exit(3);
        }
        ::usleep(1000);
    }

    QString line;
    if (operation == QStringLiteral("decrypt")) {
        // Turns the event loop even if an injected failure swallows the wake-up of a posted result.
        QTimer tick;
        tick.start(5);
        // Uses runJob's default nonce and its 60 s timeout.
        const test::JobEnding ending = test::runJob(folder + u'/' + attachmentName, key);
        line = ending.finished() ? QStringLiteral("ok ") + ending.text : QStringLiteral("failed ") + ending.alert();
    } else if (operation == QStringLiteral("trash")) {
        const TrashResult result = moveToTrash(folder + u'/' + looseName);
        // What the list's alert says.
        line = result.outcome == TrashResult::trashed
                   ? QStringLiteral("ok ") + result.pathInTrash
                   : QStringLiteral("failed ") + trashFailedMessage(folder + u'/' + looseName, result.reason);
    } else if (operation == QStringLiteral("delete")) {
        QString error;
        // deletePermanently reports through its error argument, which deleteFailedMessage turns
        // into the text the user would see.
        line = deletePermanently(folder + u'/' + looseName, &error)
                   ? QString(QStringLiteral("ok ") + folder + u'/' + looseName)
                   : QString(QStringLiteral("failed ") + deleteFailedMessage(folder + u'/' + looseName, error));
    } else if (operation == QStringLiteral("wallet")) {
        try {
            const WalletData unlocked = WalletDataStore::unlockedWalletData(
                readWalletFile(), SecretBytes::fromUtf8(test::WalletRecipe().password));
            // A missing key, or one differing from the seed's derivation, is reported apart from a
            // failure, so a silently wrong unlock can be counted.
            const bool right = unlocked.curvePriKey &&
                               unlocked.curvePriKey->view() == QByteArrayView(curveKey.constData(), curveKey.size());
            line = right ? QStringLiteral("ok ") + walletFilePath() : QStringLiteral("wrong key from the wallet");
        } catch (const Error& error) {
            line = QStringLiteral("failed ") + error.description();
        }
    } else if (operation == QStringLiteral("seal")) {
        try {
            // Runs the seal command's attach with the wallet, the password file, the input file
            // and the attachments folder, as a command line would pass them.
            seal::attachCommand({QStringLiteral("pevra-seal attach"), QStringLiteral("--wallet"),
                                 home + u'/' + walletPath, QStringLiteral("--password-file"),
                                 home + u'/' + passwordPath, home + u'/' + sealedInput, folder});
            line = QStringLiteral("ok ") + folder;
        } catch (const seal::UsageError& error) {
            line = QStringLiteral("failed ") + error.message;
        } catch (const Error& error) {
            line = QStringLiteral("failed ") + error.description();
        }
    } else {
        line = QStringLiteral("failed unknown operation");
    }
    report(line);
    ::_exit(0); // nothing more: the answer is out, and no teardown is under test
}

// ---- parent ----

struct Operation
{
    // One operation under test: the template home copied for each run, and what the recorded
    // undisturbed run showed.
    QString name;
    QString templateHome;
    QString folder;           // the attachments folder, relative to the home
    QMap<QString, int> calls; // most calls of each name made by one thread of the operation
    // The undisturbed run's full trace, and what its home held before it.
    QString traceHome;
    QString tracePath;
    QHash<QString, bool> before; // absolute path → is a folder
};

// One place to disturb: the occurrence-th call of that name, either failed with error or, when
// error is null, killed there. persistent makes every later call of that name fail too.
struct Point
{
    const Operation* operation;
    QString call;
    int occurrence;
    const Errno* error; // null: killed there
    bool persistent;
};

// Counts what one run did wrong, by kind, with a line for each finding.
struct Faults
{
    // losses are user files changed or gone; halves are real names holding less than the whole;
    // leftovers are new files that should not remain; silent is ok without the result; wrong is a
    // bad answer or message; orphans are Trash info files without their file.
    int losses = 0, halves = 0, leftovers = 0, silent = 0, wrong = 0, orphans = 0;
    QStringList what;

    // Takes a pointer to the counter to raise, so one call both counts and describes a finding.
    void add(int Faults::*counter, const QString& text)
    {
        ++(this->*counter);
        what.append(text);
    }
    // orphans are left out of the total: the error sweep folds them into leftovers itself, while
    // the crash pass only reports them.
    int total() const { return losses + halves + leftovers + silent + wrong; }
};

// Sums Faults across runs from the worker threads. The mutex guards runs and the counters; the
// finding texts are not kept.
struct Tally
{
    int runs = 0;
    Faults faults;
    std::mutex mutex;

    void count(const Faults& found)
    {
        const std::lock_guard lock(mutex);
        ++runs;
        faults.losses += found.losses;
        faults.halves += found.halves;
        faults.leftovers += found.leftovers;
        faults.silent += found.silent;
        faults.wrong += found.wrong;
        faults.orphans += found.orphans;
    }
};

struct RunResult
{
    // True only for a normal exit with code 0 within the time allowed.
    bool exited = false;
    qint64 pid = 0;
    QString line; // the child's answer
    QString stderrText;
};

QString self;
QString sweepRoot;
// A counter shared by the worker threads, so that each copy gets its own folder name.
std::atomic<int> copies{0};

QString freshCopy(const Operation& operation)
{
    // fetch_add gives each caller a distinct number (run-0, run-1 and so on) without a lock.
    const QString target = sweepRoot + QStringLiteral("/run-%1").arg(copies.fetch_add(1));
    // cp -a keeps modes and times, so each copy matches the template in more than its bytes.
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), operation.templateHome, target}) != 0)
        qFatal("cannot copy the fixture home");
    return target;
}

// Runs the child on `home` under strace with `straceArgs`; the child waits for strace before it starts.
RunResult runTraced(const QString& operation, const QString& home, const QStringList& straceArgs)
{
    RunResult result;
    QProcess child;
    child.start(self, {QStringLiteral("--child"), operation, home});
    if (!child.waitForStarted(10000)) {
        // A child that never starts, or never says ready, leaves exited false and an explanatory
        // line, which judgeAnswer counts as no proper answer.
        result.line = QStringLiteral("(child did not start)");
        return result;
    }
    QByteArray out;
    // Waits for the child's first line, the ready sign it writes once its setup is done.
    while (!out.contains('\n') && child.waitForReadyRead(20000))
        out += child.readAllStandardOutput();
    if (!out.startsWith("ready\n")) {
        child.kill();
        child.waitForFinished();
        result.line = QStringLiteral("(child not ready: %1)").arg(QString::fromUtf8(out));
        return result;
    }
    // Drops the 6 bytes of ready and its newline, keeping anything read after them.
    out.remove(0, 6);
    result.pid = child.processId();
    QProcess strace;
    // -f follows the operation's threads, -qq quiets the attach and exit messages, and -p attaches
    // to the waiting child; the caller's arguments add the injections.
    strace.start(QStringLiteral("strace"), QStringList{QStringLiteral("-f"), QStringLiteral("-qq"),
                                                       QStringLiteral("-p"), QString::number(child.processId())} +
                                               straceArgs);
    // The child gets 60 s for its operation; a hung child is killed and its answer marked.
    const bool done = child.waitForFinished(60000);
    if (!done) {
        child.kill();
        child.waitForFinished();
    }
    // strace should end along with its tracee; it is killed if it lingers past 10 s.
    if (!strace.waitForFinished(10000)) {
        strace.kill();
        strace.waitForFinished();
    }
    out += child.readAllStandardOutput();
    result.exited = done && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    result.line = QString::fromUtf8(out).trimmed();
    result.stderrText = QString::fromUtf8(child.readAllStandardError() + strace.readAllStandardError()).trimmed();
    if (!done)
        result.line = QStringLiteral("(hung) ") + result.line;
    return result;
}

// Every path under `root`, with whether it is a folder.
QHash<QString, bool> scanTree(const QString& root)
{
    QHash<QString, bool> paths;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Symbolic links count as files, even when they point at folders.
        paths.insert(path, it.fileInfo().isDir() && !it.fileInfo().isSymLink());
    }
    return paths;
}

// Calls of interest per thread of the operation, from a full trace.
bool record(Operation& operation)
{
    // Runs the operation once with a full trace and only the handshake injection, so the counts
    // describe an undisturbed run; -y prints the path behind each descriptor.
    const QString home = freshCopy(operation);
    operation.traceHome = home;
    operation.before = scanTree(home);
    operation.tracePath = home + QStringLiteral(".trace");
    const RunResult run = runTraced(operation.name, home,
                                    {QStringLiteral("-y"), QStringLiteral("-o"), operation.tracePath,
                                     QStringLiteral("-e"), QStringLiteral("inject=") + QLatin1StringView(handshake)});
    // A run that does not succeed undisturbed leaves nothing to compare against, so the sweep
    // stops.
    if (!run.exited || !run.line.startsWith(QStringLiteral("ok "))) {
        std::printf("%s: the undisturbed run did not succeed: %s %s\n", qPrintable(operation.name),
                    qPrintable(run.line), qPrintable(run.stderrText));
        return false;
    }
    QFile trace(operation.tracePath);
    if (!trace.open(QIODevice::ReadOnly)) {
        std::printf("%s: no trace\n", qPrintable(operation.name));
        return false;
    }
    QHash<qint64, QHash<QString, int>> perThread;
    QSet<qint64> working; // threads that touched the home
    // Under -f each line starts with the thread id, then the call name and its opening
    // parenthesis; resumed halves do not match, so no call is counted twice.
    static const QRegularExpression callLine(QStringLiteral("^(\\d+)\\s+([a-z0-9_]+)\\("));
    while (!trace.atEnd()) {
        const QString text = QString::fromUtf8(trace.readLine());
        const QRegularExpressionMatch match = callLine.match(text);
        if (!match.hasMatch())
            continue;
        const qint64 tid = match.captured(1).toLongLong();
        ++perThread[tid][match.captured(2)];
        // A thread counts as working on the operation once any of its lines mentions the home.
        if (text.contains(home))
            working.insert(tid);
    }
    // A decryption runs on its worker and the pipeline's threads, while the main thread only turns the event
    // loop; the other operations run on the calling thread, sealing with the pipeline's threads beside it.
    for (auto thread = perThread.cbegin(); thread != perThread.cend(); ++thread) {
        const bool mainThread = thread.key() == run.pid;
        // For trash, the main thread counts even if it never names the home; for decrypt, only a
        // non-main thread that names it counts.
        const bool ours = operation.name == QStringLiteral("decrypt") ? !mainThread && working.contains(thread.key())
                                                                      : mainThread || working.contains(thread.key());
        if (!ours)
            continue;
        // Keeps, for each call name, the largest count any single thread made, since strace's
        // when= counts calls per thread.
        for (auto call = thread->cbegin(); call != thread->cend(); ++call)
            if (fileCalls.contains(call.key()))
                operation.calls[call.key()] = std::max(operation.calls.value(call.key()), call.value());
    }
    if (operation.calls.isEmpty())
        std::printf("%s: no file calls in the trace\n", qPrintable(operation.name));
    return !operation.calls.isEmpty();
}

// A message counts as having words when it holds a run of at least three letters, in any script.
bool hasWords(const QString& message)
{
    static const QRegularExpression word(QStringLiteral("\\p{L}{3,}"));
    return word.match(message).hasMatch();
}

QStringList entries(const QString& folder)
{
    // Names only, hidden ones included, without . and ..
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Regular files under `root` (relative path → SHA-256).
QMap<QString, QByteArray> fileHashes(const QString& root)
{
    // Relative paths make the maps of a template and of its copy comparable key by key.
    QMap<QString, QByteArray> hashes;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        hashes.insert(QDir(root).relativeFilePath(path), fileHash(path));
    }
    return hashes;
}

// The plain bytes of a sealed attachment and its key file, or nothing when they do not open.
std::optional<QByteArray> openSealed(const QString& attachment, const QString& keyFile)
{
    // Opens the pair through the application's own key parsing and secretbox code, with the curve
    // key derived from the recipe's seed.
    QFile key(keyFile), sealed(attachment);
    if (!key.open(QIODevice::ReadOnly) || !sealed.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        const QByteArray curve = expectedCurveKey();
        const AttachmentKey opened = parseKey(QString::fromUtf8(key.readAll()), SecretBytes::copyOf(curve));
        const SecretBytes plain = openSecretbox(sealed.readAll(), opened.contentKey, opened.contentNonce.view());
        return plain.view().toByteArray();
    } catch (const Error&) {
        return std::nullopt;
    }
}

struct Expected
{
    QMap<QString, QByteArray> before; // the template's files
    QByteArray plainHash;             // what a decryption writes and a seal seals
};

// What a run left under `home`, whatever it said. `source` is the file that may be moved or removed.
void judgeFiles(const Operation& op, const QString& home, const Expected& expected, Faults& faults)
{
    // Checks every template file against its hash, then sorts every new file by operation into a
    // published plain file, a sealed attachment, a lone key file, Trash content or a leftover.
    const QString folder = op.folder;
    const QString source = folder + u'/' + looseName;
    const QMap<QString, QByteArray> after = fileHashes(home);
    const bool movesSource = op.name == QStringLiteral("trash") || op.name == QStringLiteral("delete");
    for (auto file = expected.before.cbegin(); file != expected.before.cend(); ++file) {
        // Trash and delete may remove the loose file; if it is still there, it must be unchanged.
        if (movesSource && file.key() == source && !after.contains(source))
            continue;
        if (after.value(file.key()) != file.value())
            faults.add(&Faults::losses, file.key() + QStringLiteral(" changed or went"));
    }
    // Names a decryption may publish: report.pdf, or a numbered free name such as report(2).pdf.
    static const QRegularExpression published(QStringLiteral("^report(\\(\\d+\\))?\\.pdf$"));
    static const QRegularExpression sealedName(QStringLiteral("^photo\\.jpg\\.(\\d+)_pevra$"));
    const QString trash = QStringLiteral(".local/share/Trash/");
    int inTrash = 0;
    for (auto file = after.cbegin(); file != after.cend(); ++file) {
        const QString& path = file.key();
        if (expected.before.contains(path))
            continue;
        const QString name = QFileInfo(path).fileName();
        const bool inFolder = QFileInfo(path).path() == folder;
        if (op.name == QStringLiteral("decrypt") && inFolder && published.match(name).hasMatch()) {
            if (file.value() != expected.plainHash)
                faults.add(&Faults::halves, QStringLiteral("%1 holds %2 bytes, not the plain file")
                                                .arg(name)
                                                .arg(QFileInfo(home + u'/' + path).size()));
        } else if (op.name == QStringLiteral("seal") && inFolder && sealedName.match(name).hasMatch()) {
            // The number captured from the sealed name gives the key file: id 42 pairs with .42 in
            // the same folder.
            const QString keyFile = folder + QStringLiteral("/.") + sealedName.match(name).captured(1);
            const std::optional<QByteArray> plain = openSealed(home + u'/' + path, home + u'/' + keyFile);
            if (!plain || QCryptographicHash::hash(*plain, QCryptographicHash::Sha256) != expected.plainHash)
                faults.add(&Faults::halves, name + QStringLiteral(" does not open to the sealed file"));
        } else if (op.name == QStringLiteral("seal") && inFolder && name.startsWith(u'.') &&
                   !name.endsWith(QStringLiteral(".partial"))) {
            // A hidden name other than a .partial scratch file is taken as a key file; .42 is
            // paired by any file in the folder whose name ends in 42 followed by the sealed
            // suffix.
            bool paired = false;
            for (auto other = after.cbegin(); other != after.cend(); ++other)
                paired = paired || (QFileInfo(other.key()).path() == folder &&
                                    other.key().endsWith(name.mid(1) + QStringLiteral("_pevra")));
            if (!paired)
                faults.add(&Faults::leftovers, QStringLiteral("a key file without its attachment: ") + name);
        } else if (op.name == QStringLiteral("trash") && path.startsWith(trash + QStringLiteral("files/"))) {
            ++inTrash;
            if (file.value() != expected.before.value(source))
                faults.add(&Faults::losses, QStringLiteral("the Trash holds a damaged copy: ") + name);
            if (!after.contains(trash + QStringLiteral("info/") + name + QStringLiteral(".trashinfo")))
                faults.add(&Faults::halves, QStringLiteral("in the Trash without its info: ") + name);
        } else if (op.name == QStringLiteral("trash") && path.startsWith(trash + QStringLiteral("info/"))) {
            // chopped(10) strips .trashinfo, so notes.txt.trashinfo needs notes.txt under files.
            if (!after.contains(trash + QStringLiteral("files/") + name.chopped(10)))
                faults.add(&Faults::orphans, QStringLiteral("an info file without its file: ") + name);
        } else {
            // Anything else that is new, a scratch file included, is a leftover.
            faults.add(&Faults::leftovers, QStringLiteral("left behind: ") + path);
        }
    }
    if (op.name == QStringLiteral("trash") && !after.contains(source) && inTrash == 0)
        faults.add(&Faults::losses, QStringLiteral("the file is neither in place nor in the Trash"));
}

// What the child answered, against what it left.
void judgeAnswer(const Point& point, const QString& home, const RunResult& run, const Expected& expected,
                 Faults& faults)
{
    // Checks the answer on its own terms (a proper ok or failed line, no EINTR failure, a message
    // with words that names one of the user's files) and against the files the run left.
    const Operation& op = *point.operation;
    const bool ok = run.exited && run.line.startsWith(QStringLiteral("ok "));
    const bool failed = run.exited && run.line.startsWith(QStringLiteral("failed "));
    // mid(7) drops the failed prefix and its space.
    const QString message = failed ? run.line.mid(7) : QString();
    // A wrong-key line is a silent failure rather than a malformed answer, so it is checked first.
    if (op.name == QStringLiteral("wallet") && run.line.startsWith(QStringLiteral("wrong key")))
        faults.add(&Faults::silent, QStringLiteral("unlocked to the wrong key"));
    else if (!run.exited || (!ok && !failed))
        faults.add(&Faults::wrong, QStringLiteral("no proper answer: %1 %2").arg(run.line, run.stderrText.left(300)));
    static const QStringList interruptible = {
        QStringLiteral("read"),      QStringLiteral("pread64"),  QStringLiteral("readv"),   QStringLiteral("preadv"),
        QStringLiteral("write"),     QStringLiteral("pwrite64"), QStringLiteral("pwritev"), QStringLiteral("fsync"),
        QStringLiteral("fdatasync"), QStringLiteral("close")};
    // Only calls that can wait are interrupted by a signal; the others never see EINTR outside this sweep.
    if (point.error->code == EINTR && failed && interruptible.contains(point.call))
        faults.add(&Faults::wrong, QStringLiteral("EINTR failed the operation: ") + message);
    // Catches empty messages and ones made only of codes, such as a bare errno number.
    if (failed && !hasWords(message))
        faults.add(&Faults::wrong, QStringLiteral("the message has no words: ") + message);

    const QString folder = home + u'/' + op.folder;
    const QString source = folder + u'/' + looseName;
    const bool atSource = QFileInfo::exists(source);
    const QStringList trashed = entries(home + QStringLiteral("/.local/share/Trash/files"));
    // The user's files each operation may name; a failure names one of them.
    QStringList names;
    if (op.name == QStringLiteral("decrypt")) {
        names = {plainName, keyName, attachmentName};
        // Every file other than the attachment and its key whose bytes are the whole plain file.
        QStringList whole;
        for (const QString& name : entries(folder))
            if (name != attachmentName && name != keyName && fileHash(folder + u'/' + name) == expected.plainHash)
                whole.append(name);
        // ok must name a path in the attachments folder whose file is one of those whole copies.
        if (ok &&
            (!whole.contains(QFileInfo(run.line.mid(3)).fileName()) || QFileInfo(run.line.mid(3)).path() != folder))
            faults.add(&Faults::silent, QStringLiteral("ok, but %1 is not the whole plain file").arg(run.line.mid(3)));
        if (failed && !whole.isEmpty())
            faults.add(&Faults::wrong, QStringLiteral("failed, but the plain file was written: ") + whole.join(u' '));
        // The injected clash leaves the name free, so the next free name is the same one again.
        if (point.call == QStringLiteral("renameat2") && point.error->code == EEXIST && !point.persistent && !ok)
            faults.add(&Faults::wrong, QStringLiteral("a taken name did not lead to the next free one: ") + run.line);
    } else if (op.name == QStringLiteral("trash")) {
        names = {looseName};
        // After ok, exactly one entry must be in Trash/files and none at the source.
        if (ok && (atSource || trashed.size() != 1))
            faults.add(&Faults::silent, QStringLiteral("ok, but the file is not (only) in the Trash"));
        if (failed && !atSource)
            faults.add(&Faults::wrong, QStringLiteral("failed, but the file was moved anyway: ") + message);
    } else if (op.name == QStringLiteral("delete")) {
        names = {looseName};
        if (ok && atSource)
            faults.add(&Faults::silent, QStringLiteral("ok, but the file is still there"));
        // Checked whatever the answer: a permanent delete that fails must not put the file in the
        // Trash either.
        if (!trashed.isEmpty())
            faults.add(&Faults::leftovers, QStringLiteral("a permanent delete put something in the Trash"));
    } else if (op.name == QStringLiteral("wallet")) {
        names = {QStringLiteral("walletData.json")};
    } else if (op.name == QStringLiteral("seal")) {
        // The key file is the user's too: its path names it.
        names = {QStringLiteral("photo.jpg"), QStringLiteral("walletData.json"), passwordPath, op.folder};
        const QStringList inFolder = entries(folder);
        // The folder counts as sealed when any name in it ends with the sealed suffix.
        const bool sealed = std::any_of(inFolder.cbegin(), inFolder.cend(),
                                        [](const QString& name) { return name.endsWith(QStringLiteral("_pevra")); });
        if (ok && !sealed)
            faults.add(&Faults::silent, QStringLiteral("ok, but nothing was sealed"));
        if (failed && sealed)
            faults.add(&Faults::wrong, QStringLiteral("failed, but the file was sealed: ") + message);
    }
    // For seal, a message such as failed cannot read walletData.json passes, while failed disk
    // full would be counted.
    if (failed &&
        std::none_of(names.cbegin(), names.cend(), [&](const QString& name) { return message.contains(name); }))
        faults.add(&Faults::wrong, QStringLiteral("the message names no file of the user's: ") + message);
}

void printFaults(const Point& point, const QString& line, const Faults& faults)
{
    // A run whose only findings are orphans prints nothing, since total leaves orphans out.
    if (faults.total() == 0)
        return;
    // More than four findings show the first three and a count: seven findings show three lines
    // and (and 4 more).
    const QStringList shown = faults.what.size() > 4
                                  ? faults.what.mid(0, 3) << QStringLiteral("(and %1 more)").arg(faults.what.size() - 3)
                                  : faults.what;
    // Prints the point as the operation, call#occurrence, the errno or SIGKILL, and once or
    // persistent, followed by the answer.
    std::printf("FAULT %s %s#%d %s %s -> %s\n    %s\n", qPrintable(point.operation->name), qPrintable(point.call),
                point.occurrence, point.error ? point.error->name : "SIGKILL",
                point.error ? (point.persistent ? "persistent" : "once") : "", qPrintable(line),
                qPrintable(shown.join(QStringLiteral("\n    "))));
    std::fflush(stdout);
}

// ---- the power-cut model ----

// One completed call of a recorded trace.
struct Call
{
    // A call's name, its arguments as strace printed them, and its result, which is -1 when the
    // call failed or the result is not a number.
    QString name;
    QStringList args;
    qint64 result = -1;
};

// Splits the arguments of a call at the top-level commas.
QStringList splitArguments(const QString& text)
{
    // Tracks quotes and bracket depth, so commas inside strings, arrays, structs and -y's <path>
    // suffixes stay in their argument: openat(AT_FDCWD</h>, "a,b", O_RDONLY) splits into three
    // parts.
    QStringList parts;
    QString current;
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            current.append(c);
            // A backslash inside a string copies the next character too, so an escaped quote does
            // not end the string.
            if (c == u'\\' && i + 1 < text.size())
                current.append(text.at(++i));
            else if (c == u'"')
                quoted = false;
            continue;
        }
        if (c == u'"')
            quoted = true;
        else if (c == u'(' || c == u'[' || c == u'{' || c == u'<')
            ++depth;
        else if (c == u')' || c == u']' || c == u'}' || c == u'>')
            --depth;
        else if (c == u',' && depth == 0) {
            parts.append(current.trimmed());
            current.clear();
            continue;
        }
        current.append(c);
    }
    if (!current.trimmed().isEmpty())
        parts.append(current.trimmed());
    return parts;
}

std::vector<Call> readTrace(const QString& path)
{
    // Turns an strace -f -y output file into completed calls, in the order they finished, joining
    // each unfinished start with its resumed end by thread id.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression unfinished(
        QStringLiteral("^(\\d+)\\s+([a-z0-9_]+)\\((.*) <unfinished \\.\\.\\.>$"));
    static const QRegularExpression resumed(QStringLiteral("^(\\d+)\\s+<\\.\\.\\. ([a-z0-9_]+) resumed>(.*)$"));
    static const QRegularExpression whole(QStringLiteral("^(\\d+)\\s+([a-z0-9_]+)\\((.*)$"));
    QHash<QString, QString> pending; // thread → the start of its unfinished call
    std::vector<Call> calls;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        QString name, rest;
        // An unfinished call's arguments wait under its thread until the resumed line brings the
        // rest.
        if (const QRegularExpressionMatch m = unfinished.match(line); m.hasMatch()) {
            pending.insert(m.captured(1), m.captured(3));
            continue;
        }
        if (const QRegularExpressionMatch r = resumed.match(line); r.hasMatch()) {
            name = r.captured(2);
            rest = pending.take(r.captured(1)) + r.captured(3);
        } else if (const QRegularExpressionMatch w = whole.match(line); w.hasMatch()) {
            name = w.captured(2);
            rest = w.captured(3);
        } else {
            continue;
        }
        // Resumed calls line their results up in a column: ")      = 0".
        static const QRegularExpression equals(QStringLiteral("\\)\\s+= "));
        // The last match of ")  = " is taken, so the same characters inside a quoted argument
        // cannot cut the call short.
        qsizetype end = -1, after = -1;
        for (QRegularExpressionMatchIterator it = equals.globalMatch(rest); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            end = m.capturedStart();
            after = m.capturedEnd();
        }
        if (end < 0)
            continue;
        Call call;
        call.name = name;
        call.args = splitArguments(rest.left(end));
        const QString result = rest.mid(after);
        bool number = false;
        // The result is the first word, cut at any -y path: 3</tmp/x> gives 3, and -1 ENOENT (...)
        // gives -1.
        call.result = result.section(u' ', 0, 0).section(u'<', 0, 0).toLongLong(&number);
        if (!number)
            call.result = -1;
        calls.push_back(std::move(call));
    }
    return calls;
}

// "3</a/b>" → 3 and "/a/b"; "AT_FDCWD" → -100 and the working folder.
std::pair<int, QString> descriptor(const QString& arg)
{
    const qsizetype open = arg.indexOf(u'<');
    const QString head = open < 0 ? arg : arg.left(open);
    const QString path = open < 0 ? QString() : arg.mid(open + 1).chopped(1);
    // Without a -y path, the sweep's own working folder is used.
    if (head == QStringLiteral("AT_FDCWD"))
        return {AT_FDCWD, path.isEmpty() ? QDir::currentPath() : path};
    return {head.toInt(), path};
}

QString stringArgument(const QString& arg)
{
    // Drops the surrounding quotes and undoes the two escapes for quote and backslash; any other
    // escape stays as printed.
    QString text = arg.mid(1, arg.size() - 2);
    text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    text.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    return text;
}

// Replays a recorded operation as a power cut after each of its calls: a file's data survives only up to its last
// data sync, a name only as its folder stood at that folder's last sync. Every cut must keep the sources and leave
// under each real name either nothing or the whole file.
void modelPowerCuts(const Operation& op, Tally& tally)
{
    // A node is one file or folder: lastWrite is the step of its last data change, and syncs holds
    // the steps of its fsync or fdatasync calls.
    struct Node
    {
        bool folder = false;
        bool initial = false;
        int lastWrite = -1;
        std::vector<int> syncs;
    };
    // At step, the path comes to name node.
    struct NameChange
    {
        int step;
        int node; // -1: the name went
    };
    std::vector<Node> nodes;
    QHash<QString, int> named;                       // path → node, as the run goes
    QHash<QString, int> initial;                     // path → node, before the run
    QHash<QString, std::vector<NameChange>> changes; // path → its changes, in order
    QHash<QString, std::vector<int>> folderSyncs;
    // Maps descriptor numbers to nodes as the trace opens, duplicates and closes them.
    QHash<int, int> fds;
    const QString home = op.traceHome;
    // Only paths under the home copy get a change history; names elsewhere are followed but never
    // judged.
    const auto under = [&](const QString& path) { return path.startsWith(home + u'/'); };
    const auto newNode = [&](bool folder, bool isInitial) {
        nodes.push_back({folder, isInitial, -1, {}});
        return int(nodes.size() - 1);
    };
    // Every path the home held before the run starts as an initial node, which counts as durable.
    for (auto entry = op.before.cbegin(); entry != op.before.cend(); ++entry) {
        const int node = newNode(entry.value(), true);
        named.insert(entry.key(), node);
        initial.insert(entry.key(), node);
    }
    // Resolves a directory argument and a quoted name to a clean absolute path; an absolute name
    // ignores the directory.
    const auto pathAt = [&](const QString& dirArg, const QString& nameArg) {
        const QString name = stringArgument(nameArg);
        if (name.startsWith(u'/'))
            return QDir::cleanPath(name);
        return QDir::cleanPath(descriptor(dirArg).second + u'/' + name);
    };
    const auto nameGoes = [&](int step, const QString& path) {
        named.remove(path);
        if (under(path))
            changes[path].push_back({step, -1});
    };
    // Every name change under the home is kept with its step, in trace order, so a cut can replay
    // changes up to a folder sync.
    const auto nameComes = [&](int step, const QString& path, int node) {
        named.insert(path, node);
        if (under(path))
            changes[path].push_back({step, node});
    };
    // The node behind a descriptor argument, or -1 for one the trace never opened.
    const auto nodeOf = [&](const QString& arg) { return fds.value(descriptor(arg).first, -1); };

    const std::vector<Call> calls = readTrace(op.tracePath);
    QStringList sourcesWritten;
    for (int step = 0; step < int(calls.size()); ++step) {
        const Call& call = calls[size_t(step)];
        const QStringList& a = call.args;
        // Failed calls changed nothing and are skipped.
        if (call.result < 0)
            continue;
        if ((call.name == QStringLiteral("openat") && a.size() >= 3) ||
            (call.name == QStringLiteral("open") && a.size() >= 2)) {
            // openat carries a directory, a name and flags; open carries a name and flags relative
            // to the working folder.
            const bool at = call.name == QStringLiteral("openat");
            const QString path = at ? pathAt(a[0], a[1]) : pathAt(QStringLiteral("AT_FDCWD"), a[0]);
            const QString flags = a[at ? 2 : 1];
            int node = named.value(path, -1);
            // An unseen path gets a new node: a created one if O_CREAT was given, otherwise one
            // taken as present before the run.
            if (node < 0) {
                node =
                    newNode(flags.contains(QStringLiteral("O_DIRECTORY")), !flags.contains(QStringLiteral("O_CREAT")));
                if (flags.contains(QStringLiteral("O_CREAT")))
                    nameComes(step, path, node);
                else
                    named.insert(path, node); // outside what was scanned: as it was
            } else if (flags.contains(QStringLiteral("O_TRUNC"))) {
                // O_TRUNC on a known file is a data change at this step.
                nodes[size_t(node)].lastWrite = step;
            }
            fds.insert(int(call.result), node);
        } else if (call.name == QStringLiteral("close") && !a.isEmpty()) {
            fds.remove(descriptor(a[0]).first);
        } else if ((call.name == QStringLiteral("fcntl") && a.size() >= 2 &&
                    a[1].startsWith(QStringLiteral("F_DUPFD"))) ||
                   call.name == QStringLiteral("dup")) {
            // A duplicate shares its original's node; an unknown original gives -1.
            fds.insert(int(call.result), nodeOf(a[0]));
        } else if (QStringList{QStringLiteral("write"), QStringLiteral("pwrite64"), QStringLiteral("writev"),
                               QStringLiteral("pwritev"), QStringLiteral("pwritev2"), QStringLiteral("ftruncate"),
                               QStringLiteral("fallocate")}
                       .contains(call.name) &&
                   !a.isEmpty()) {
            if (const int node = nodeOf(a[0]); node >= 0) {
                nodes[size_t(node)].lastWrite = step;
                // An initial file under the home that receives writes is recorded as written in
                // place, which counts as a loss.
                if (nodes[size_t(node)].initial && under(descriptor(a[0]).second))
                    sourcesWritten.append(descriptor(a[0]).second);
            }
        } else if ((call.name == QStringLiteral("copy_file_range") && a.size() >= 3) ||
                   (call.name == QStringLiteral("sendfile") && !a.isEmpty())) {
            // copy_file_range writes to its third argument and sendfile to its first.
            if (const int node = nodeOf(a[call.name == QStringLiteral("sendfile") ? 0 : 2]); node >= 0)
                nodes[size_t(node)].lastWrite = step;
        } else if ((call.name == QStringLiteral("fsync") || call.name == QStringLiteral("fdatasync")) && !a.isEmpty()) {
            if (const int node = nodeOf(a[0]); node >= 0) {
                nodes[size_t(node)].syncs.push_back(step);
                // Syncing a folder descriptor also records the step against the folder's path,
                // which decides when the name changes in that folder survive.
                if (nodes[size_t(node)].folder)
                    folderSyncs[QDir::cleanPath(descriptor(a[0]).second)].push_back(step);
            }
        } else if (call.name.startsWith(QStringLiteral("rename"))) {
            const bool at = call.name != QStringLiteral("rename");
            const QString from = at ? pathAt(a.value(0), a.value(1)) : pathAt(QStringLiteral("AT_FDCWD"), a.value(0));
            const QString to = at ? pathAt(a.value(2), a.value(3)) : pathAt(QStringLiteral("AT_FDCWD"), a.value(1));
            // The name moves with its node: the source path goes, and the target names the same
            // node, or -1 if the source was never seen.
            const int node = named.value(from, -1);
            nameGoes(step, from);
            nameComes(step, to, node);
        } else if (call.name == QStringLiteral("unlink") || call.name == QStringLiteral("unlinkat") ||
                   call.name == QStringLiteral("rmdir")) {
            nameGoes(step, call.name == QStringLiteral("unlinkat") ? pathAt(a.value(0), a.value(1))
                                                                   : pathAt(QStringLiteral("AT_FDCWD"), a.value(0)));
        } else if (call.name == QStringLiteral("linkat") && a.size() >= 4) {
            const QString from = pathAt(a[0], a[1]);
            // With an empty name, pathAt returns the descriptor's own path, so a link made from an
            // open descriptor takes its node from fds.
            const int node = from == descriptor(a[0]).second ? nodeOf(a[0]) : named.value(from, -1);
            nameComes(step, pathAt(a[2], a[3]), node);
        } else if (call.name == QStringLiteral("mkdir") || call.name == QStringLiteral("mkdirat")) {
            nameComes(step,
                      call.name == QStringLiteral("mkdirat") ? pathAt(a.value(0), a.value(1))
                                                             : pathAt(QStringLiteral("AT_FDCWD"), a.value(0)),
                      newNode(true, false));
        }
    }

    // The paths to judge: everything present before the run and every path under the home that
    // changed.
    QSet<QString> paths;
    for (auto it = initial.cbegin(); it != initial.cend(); ++it)
        paths.insert(it.key());
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        paths.insert(it.key());
    const QString folder = home + u'/' + op.folder;
    const QString trashFiles = home + QStringLiteral("/.local/share/Trash/files/");
    const QString trashInfo = home + QStringLiteral("/.local/share/Trash/info/");
    const QString source = folder + u'/' + looseName;
    Faults faults;
    // Writes into a source are losses wherever a cut falls.
    for (const QString& path : sourcesWritten)
        faults.add(&Faults::losses, QStringLiteral("written in place: ") + path);

    int cuts = 0;
    // cut runs from 0, before any call, to calls.size(), after the last, so n calls give n + 1
    // cuts.
    for (int cut = 0; cut <= int(calls.size()); ++cut) {
        ++cuts;
        // What each name holds after a power cut right after call `cut - 1`.
        const auto lastSync = [&](const QString& dir) {
            int last = -1;
            for (const int step : folderSyncs.value(dir))
                if (step < cut)
                    last = std::max(last, step);
            return last;
        };
        // A path holds what its last change before its folder's last sync gave it, or its initial
        // node if no change qualifies, and -1 if its folder holds nothing. A rename at step 10
        // survives a cut at 20 only if the folder was synced at a step from 11 to 19.
        std::function<int(const QString&)> held = [&](const QString& path) -> int {
            if (path == home)
                return 0;
            const QString dir = QFileInfo(path).path();
            if (dir != home && held(dir) < 0)
                return -1;
            const int synced = lastSync(dir);
            int node = initial.value(path, -1);
            for (const NameChange& change : changes.value(path))
                if (change.step < synced)
                    node = change.node;
            return node;
        };
        // A new file counts as complete only if one of its syncs lies after its last write and
        // before the cut; with a write at 5 and an fsync at 8, that means cuts from 9 on. Initial
        // files and folders always count as complete.
        const auto complete = [&](int node) {
            const Node& n = nodes[size_t(node)];
            if (n.initial || n.folder)
                return true;
            return n.lastWrite >= 0 &&
                   std::any_of(n.syncs.cbegin(), n.syncs.cend(), [&](int s) { return s > n.lastWrite && s < cut; });
        };
        // Maps each surviving node to the path it is held under; a node held under two names keeps
        // only one of them.
        QHash<int, QString> whereIs;
        for (const QString& path : paths)
            if (const int node = held(path); node >= 0)
                whereIs.insert(node, path);
        QStringList found;
        for (auto it = initial.cbegin(); it != initial.cend(); ++it) {
            if (nodes[size_t(it.value())].folder)
                continue;
            const QString at = whereIs.value(it.value());
            // The loose file may be found in Trash/files after a trashing, or nowhere after a
            // delete; every other initial file must be at its own path.
            const bool moved = it.key() == source && (op.name == QStringLiteral("trash")
                                                          ? at.startsWith(trashFiles)
                                                          : op.name == QStringLiteral("delete") && at.isEmpty());
            if (at != it.key() && !moved)
                found.append(QStringLiteral("lost ") + QDir(home).relativeFilePath(it.key()));
        }
        for (const QString& path : paths) {
            const int node = held(path);
            if (node < 0 || nodes[size_t(node)].initial)
                continue;
            const QString name = QFileInfo(path).fileName();
            // Hidden .partial names are scratch files and may be half-written; every other new
            // name must hold nothing or a complete file.
            const bool scratch = name.startsWith(u'.') && name.endsWith(QStringLiteral(".partial"));
            if (!scratch && !complete(node))
                found.append(QStringLiteral("half-written ") + QDir(home).relativeFilePath(path));
            if (path.startsWith(trashFiles)) {
                // A Trash entry also needs its .trashinfo held and complete at the same cut.
                const int info = held(trashInfo + name + QStringLiteral(".trashinfo"));
                if (info < 0 || !complete(info))
                    found.append(QStringLiteral("in the Trash without its info: ") + name);
            }
        }
        for (const QString& what : std::as_const(found))
            faults.add(what.startsWith(QStringLiteral("lost")) ? &Faults::losses : &Faults::halves,
                       QStringLiteral("cut after call %1: %2").arg(cut).arg(what));
    }
    if (faults.total() != 0)
        std::printf("POWER CUT %s:\n    %s\n", qPrintable(op.name),
                    qPrintable(faults.what.mid(0, 6).join(QStringLiteral("\n    "))));
    // The power-cut model counts only losses and half-written names, and its runs are cuts, not
    // processes.
    const std::lock_guard lock(tally.mutex);
    tally.runs += cuts;
    tally.faults.losses += faults.losses;
    tally.faults.halves += faults.halves;
}

// ---- fixtures and the driver ----

QString makeTemplate(const QString& operation)
{
    // Builds the home each run copies: the wallet for the operations that read it, the sealed
    // attachment for decrypt, the password and input files for seal, and a 4096-byte loose file
    // for trash and delete.
    const QString home = sweepRoot + QStringLiteral("/template-") + operation;
    QDir().mkpath(home);
    // The environment points here first, so the attachments folder is made under this home.
    setHome(home);
    const QString folder = ensureAttachmentsFolder();
    const auto write = [&](const QString& path, const QByteArray& content) {
        QDir().mkpath(QFileInfo(home + u'/' + path).path());
        QFile file(home + u'/' + path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
    };
    const test::WalletRecipe recipe;
    if (operation == QStringLiteral("decrypt") || operation == QStringLiteral("wallet") ||
        operation == QStringLiteral("seal"))
        write(walletPath, test::walletFileContent(recipe));
    if (operation == QStringLiteral("decrypt")) {
        const QByteArray curve = expectedCurveKey();
        // Seals to the public half of the recipe's curve key, so the wallet's own unlock can open
        // the attachment.
        test::sealAttachment(folder, plainName, plainBytes(), test::curvePublicKey(curve), envelopeNonce(), fileId);
    } else if (operation == QStringLiteral("seal")) {
        write(passwordPath, recipe.password.toUtf8() + '\n');
        write(sealedInput, plainBytes());
    } else if (operation != QStringLiteral("wallet")) {
        write(QDir(home).relativeFilePath(folder + u'/' + looseName), plainBytes().left(4096));
    }
    return home;
}

// Every point when full; else the first, middle and last call of each name.
std::vector<int> occurrencesOf(int count, bool full)
{
    std::vector<int> occurrences;
    if (full) {
        for (int n = 1; n <= count; ++n)
            occurrences.push_back(n);
    } else {
        // Count 7 gives 1, 4, 7; count 2 gives 1, 1, 2, which unique turns into 1, 2; count 1
        // gives just 1.
        occurrences = {1, (count + 1) / 2, count};
        occurrences.erase(std::unique(occurrences.begin(), occurrences.end()), occurrences.end());
    }
    return occurrences;
}

void runPoints(const std::vector<Point>& points, int jobs, const std::function<void(const Point&)>& work)
{
    // Workers take the next index from a shared atomic counter until the points run out, so each
    // point runs once and the load stays balanced.
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j)
        workers.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < points.size();)
                work(points[i]);
        });
    for (std::thread& worker : workers)
        worker.join();
}

// Records each operation, then runs three passes: injected errors at the chosen call occurrences,
// SIGKILL at each point for decrypt and trash, and the power-cut model over the recorded traces.
// Returns 0 only when no pass counted a fault.
int runSweep(bool full, int jobs, bool keep)
{
    QTemporaryDir root;
    if (!root.isValid())
        qFatal("no temporary folder");
    // --keep leaves the templates and the recorded traces on disk.
    root.setAutoRemove(!keep);
    if (keep)
        std::printf("keeping %s\n", qPrintable(root.path()));
    sweepRoot = root.path();
    ensureSodium();
    // makeTemplate repoints HOME for each operation, so HOME is put back once all templates are
    // built.
    const QByteArray savedHome = qgetenv("HOME");

    QElapsedTimer clock;
    clock.start();
    std::vector<Operation> operations;
    QHash<QString, Expected> expected;
    const QByteArray plainHash = QCryptographicHash::hash(plainBytes(), QCryptographicHash::Sha256);
    for (const QString& name : {QStringLiteral("decrypt"), QStringLiteral("trash"), QStringLiteral("delete"),
                                QStringLiteral("wallet"), QStringLiteral("seal")}) {
        Operation op;
        op.name = name;
        op.templateHome = makeTemplate(name);
        // Stored relative to the home, so the same folder can be found in every copy.
        op.folder = QDir(op.templateHome).relativeFilePath(attachmentsFolderPath());
        expected.insert(name, {fileHashes(op.templateHome), plainHash});
        if (!record(op))
            return 2;
        QStringList seen;
        for (auto call = op.calls.cbegin(); call != op.calls.cend(); ++call)
            seen.append(QStringLiteral("%1×%2").arg(call.key()).arg(call.value()));
        std::printf("%s: %s\n", qPrintable(name), qPrintable(seen.join(u' ')));
        operations.push_back(std::move(op));
    }
    qputenv("HOME", savedHome);

    // Errnos taken in turn when bounded, so that each name and each errno is met, plus EINTR, and the taken
    // name at the publishing move.
    std::vector<Point> points, kills;
    int turn = 0;
    for (const Operation& op : operations) {
        // Only decrypt and trash are also killed at each point and then judged after a listing.
        const bool killed = op.name == QStringLiteral("decrypt") || op.name == QStringLiteral("trash");
        for (auto call = op.calls.cbegin(); call != op.calls.cend(); ++call) {
            for (const int n : occurrencesOf(call.value(), full)) {
                if (killed)
                    kills.push_back({&op, call.key(), n, nullptr, false});
                std::vector<const Errno*> chosen;
                if (full) {
                    for (const Errno& error : errnos)
                        chosen.push_back(&error);
                } else {
                    // Bounded runs take one errno by turn from all but the last, plus EINTR; turn
                    // 9 takes errnos[9 % 7], which is EIO.
                    chosen = {&errnos[turn % (errnoCount - 1)], &errnos[errnoCount - 1]};
                    ++turn;
                    // The first renameat2 also gets a taken name, which judgeAnswer expects the
                    // decryption to step past.
                    if (call.key() == QStringLiteral("renameat2") && n == 1)
                        chosen.push_back(&errnos[6]); // EEXIST
                }
                // An interruption without end is no fault to survive: a retry loop then rightly never ends.
                for (const Errno* error : chosen)
                    for (const bool persistent : {false, true})
                        if (!(persistent && error->code == EINTR))
                            points.push_back({&op, call.key(), n, error, persistent});
            }
        }
    }

    Tally sweep;
    // Each point runs in its own copy, traced only for its call and getppid. The error is injected
    // at the point's occurrence, or from that occurrence on when persistent, which the + suffix
    // selects.
    runPoints(points, jobs, [&](const Point& point) {
        const QString home = freshCopy(*point.operation);
        const QString when = QString::number(point.occurrence) + (point.persistent ? QStringLiteral("+") : QString());
        const RunResult run = runTraced(
            point.operation->name, home,
            {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-e"),
             QStringLiteral("trace=%1,getppid").arg(point.call), QStringLiteral("-e"),
             QStringLiteral("inject=%1:error=%2:when=%3").arg(point.call, QLatin1StringView(point.error->name), when),
             QStringLiteral("-e"), QStringLiteral("inject=") + QLatin1StringView(handshake)});
        Faults faults;
        const Expected& wanted = expected[point.operation->name];
        judgeAnswer(point, home, run, wanted, faults);
        judgeFiles(*point.operation, home, wanted, faults);
        // A failed trashing undoes itself: its info file goes too.
        faults.leftovers += faults.orphans;
        sweep.count(faults);
        printFaults(point, run.line, faults);
        // The copy is removed whether or not faults were found.
        QDir(home).removeRecursively();
    });
    std::printf("fault sweep: %d runs (points × errnos), %d losses, %d half-written names, %d leftovers, "
                "%d silent failures, %d wrong messages (%.1f s)\n",
                sweep.runs, sweep.faults.losses, sweep.faults.halves, sweep.faults.leftovers, sweep.faults.silent,
                sweep.faults.wrong, double(clock.elapsed()) / 1000.0);
    std::fflush(stdout);

    // Killed at each call, then the folder listed as the next start lists it, which sweeps scratch files.
    clock.restart();
    Tally crashes;
    std::atomic<int> killed{0};
    runPoints(kills, jobs, [&](const Point& point) {
        const QString home = freshCopy(*point.operation);
        const RunResult run =
            runTraced(point.operation->name, home,
                      {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-e"),
                       QStringLiteral("trace=%1,getppid").arg(point.call), QStringLiteral("-e"),
                       QStringLiteral("inject=%1:signal=SIGKILL:when=%2").arg(point.call).arg(point.occurrence),
                       QStringLiteral("-e"), QStringLiteral("inject=") + QLatin1StringView(handshake)});
        // Any answer other than ok or failed is counted as a kill at the injected call.
        if (!run.line.startsWith(QStringLiteral("ok ")) && !run.line.startsWith(QStringLiteral("failed ")))
            ++killed;
        listFolderEntries(home + u'/' + point.operation->folder);
        Faults faults;
        judgeFiles(*point.operation, home, expected[point.operation->name], faults);
        crashes.count(faults);
        printFaults(point, run.line, faults);
        QDir(home).removeRecursively();
    });
    std::printf("crash points: %d runs (%d killed at a call, then listed), %d losses, %d half-written names, "
                "%d leftovers (and %d info files without their file, which file managers skip) (%.1f s)\n",
                crashes.runs, killed.load(), crashes.faults.losses, crashes.faults.halves, crashes.faults.leftovers,
                crashes.faults.orphans, double(clock.elapsed()) / 1000.0);

    Tally cuts;
    for (const Operation& op : operations)
        modelPowerCuts(op, cuts);
    std::printf("power cuts: %d cuts (after each call of %zu recorded operations), %d losses, %d half-written "
                "names\n",
                cuts.runs, operations.size(), cuts.faults.losses, cuts.faults.halves);
    std::fflush(stdout);
    // Exits with 1 when any pass counted a fault; orphans from the crash pass do not count.
    return sweep.faults.total() + crashes.faults.total() + cuts.faults.total() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // The sweep runs itself with --child, an operation and a home for each traced run.
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    bool full = false, keep = false;
    // One worker per hardware thread by default, and at least one.
    int jobs = std::max(1, int(std::thread::hardware_concurrency()));
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--full") == 0) {
            full = true;
        } else if (std::strcmp(argv[i], "--keep") == 0) {
            keep = true;
        } else if (std::strcmp(argv[i], "--jobs") == 0 && i + 1 < argc) {
            jobs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: pevra-fault-sweep [--full] [--jobs N] [--keep]\n"
                                 "       pevra-fault-sweep --child decrypt|trash|delete|wallet|seal HOME\n");
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    self = QCoreApplication::applicationFilePath();
    // Checks that strace runs before any work starts, since every pass depends on it.
    QProcess probe;
    probe.start(QStringLiteral("strace"), {QStringLiteral("-V")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0) {
        std::printf("fault sweep: strace is not available\n");
        return 2;
    }
    return runSweep(full, jobs, keep);
}
