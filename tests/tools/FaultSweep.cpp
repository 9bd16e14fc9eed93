// Fails the file system calls of a decryption, a trashing and a permanent delete one at a time (through strace's
// fault injection) and checks what is left on disk and what the user is told.
//
// The child sets itself up first and only then lets strace attach: strace counts calls per thread from the
// moment it attaches, so "the N-th read" is the N-th read of the operation, not of the dynamic loader.

#include "AttachmentFixture.h"
#include "JobRunner.h"
#include "WalletFixture.h"
#include "attachments/AttachmentsFolder.h"
#include "attachments/FolderListing.h"
#include "platform/NotificationBus.h"
#include "platform/Trash.h"
#include "wallet/KeyDerivation.h"
#include "wallet/WalletDataStore.h"
#include "wallet/WalletFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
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
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

using namespace pevra;

namespace {

const QString attachmentName = QStringLiteral("report.pdf.1712345678_pevra");
const QString keyName = QStringLiteral(".1712345678");
const QString plainName = QStringLiteral("report.pdf");
const QString looseName = QStringLiteral("notes.txt");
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

struct Errno
{
    const char* name;
    int code;
};
const Errno errnos[] = {{"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EIO", EIO},       {"EROFS", EROFS},
                        {"EACCES", EACCES}, {"EXDEV", EXDEV},   {"EEXIST", EEXIST}, {"EINTR", EINTR}};
constexpr int errnoCount = int(std::size(errnos));

// The child's sign that strace is attached and tampering: getppid never fails on its own.
const char handshake[] = "getppid:error=EPERM";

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
    for (qsizetype i = 0; i < plainSize; ++i)
        plain[i] = char(i * 7 + i / 4096);
    return plain;
}

QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// ---- child ----

// writev, which no operation here uses, so that a failed write cannot swallow the answer.
void report(const QString& line)
{
    QByteArray bytes = line.toUtf8().replace('\n', ' ') + '\n';
    iovec part{bytes.data(), size_t(bytes.size())};
    while (::writev(STDOUT_FILENO, &part, 1) < 0 && errno == EINTR) {
    }
}

int runChild(const QString& operation, const QString& home)
{
    setHome(home);
    qunsetenv("DBUS_SESSION_BUS_ADDRESS"); // the notification stays in this process
    int argc = 1;
    char name[] = "pevra-fault-sweep";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    NotificationBus::instance();
    const QString folder = attachmentsFolderPath();

    std::shared_ptr<const SecretBytes> key;
    if (operation == QStringLiteral("decrypt")) {
        ensureSodium();
        const WalletData unlocked =
            WalletDataStore::unlockedWalletData(readWalletFile(), SecretBytes::fromUtf8(test::WalletRecipe().password));
        key = unlocked.curvePriKey;
    }
    // Everything from here on is the operation: strace attaches now.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
    report(QStringLiteral("ready"));
    QElapsedTimer waited;
    waited.start();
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
        const test::JobEnding ending = test::runJob(folder + u'/' + attachmentName, key);
        line = ending.finished() ? QStringLiteral("ok ") + ending.text : QStringLiteral("failed ") + ending.alert();
    } else if (operation == QStringLiteral("trash")) {
        const TrashResult result = moveToTrash(folder + u'/' + looseName);
        line = result.outcome == TrashResult::trashed ? QStringLiteral("ok ") + result.pathInTrash
                                                      : QStringLiteral("failed ") + result.reason;
    } else if (operation == QStringLiteral("delete")) {
        QString error;
        line = deletePermanently(folder + u'/' + looseName, &error)
                   ? QString(QStringLiteral("ok ") + folder + u'/' + looseName)
                   : QString(QStringLiteral("failed ") + error);
    } else {
        line = QStringLiteral("failed unknown operation");
    }
    report(line);
    ::_exit(0); // nothing more: the answer is out, and no teardown is under test
}

// ---- parent ----

struct Operation
{
    QString name;
    QString templateHome;
    QString folder;           // the attachments folder, relative to the home
    QMap<QString, int> calls; // most calls of each name made by one thread of the operation
};

struct Point
{
    const Operation* operation;
    QString call;
    int occurrence;
    const Errno* error;
    bool persistent;
};

struct Tally
{
    int runs = 0, losses = 0, halves = 0, leftovers = 0, silent = 0, wrong = 0;
    std::mutex mutex;
};

struct RunResult
{
    bool exited = false;
    qint64 pid = 0;
    QString line; // the child's answer
    QString stderrText;
};

QString self;
QString sweepRoot;
std::atomic<int> copies{0};

QString freshCopy(const Operation& operation)
{
    const QString target = sweepRoot + QStringLiteral("/run-%1").arg(copies.fetch_add(1));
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
        result.line = QStringLiteral("(child did not start)");
        return result;
    }
    QByteArray out;
    while (!out.contains('\n') && child.waitForReadyRead(20000))
        out += child.readAllStandardOutput();
    if (!out.startsWith("ready\n")) {
        child.kill();
        child.waitForFinished();
        result.line = QStringLiteral("(child not ready: %1)").arg(QString::fromUtf8(out));
        return result;
    }
    out.remove(0, 6);
    result.pid = child.processId();
    QProcess strace;
    strace.start(QStringLiteral("strace"), QStringList{QStringLiteral("-f"), QStringLiteral("-qq"),
                                                       QStringLiteral("-p"), QString::number(child.processId())} +
                                               straceArgs);
    const bool done = child.waitForFinished(60000);
    if (!done) {
        child.kill();
        child.waitForFinished();
    }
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

// Calls of interest per thread of the operation, from a full trace.
bool record(Operation& operation)
{
    const QString home = freshCopy(operation);
    const QString tracePath = home + QStringLiteral(".trace");
    const RunResult run = runTraced(operation.name, home,
                                    {QStringLiteral("-y"), QStringLiteral("-o"), tracePath, QStringLiteral("-e"),
                                     QStringLiteral("inject=") + QLatin1StringView(handshake)});
    if (!run.exited || !run.line.startsWith(QStringLiteral("ok "))) {
        std::printf("%s: the undisturbed run did not succeed: %s %s\n", qPrintable(operation.name),
                    qPrintable(run.line), qPrintable(run.stderrText));
        return false;
    }
    QFile trace(tracePath);
    if (!trace.open(QIODevice::ReadOnly)) {
        std::printf("%s: no trace\n", qPrintable(operation.name));
        return false;
    }
    QHash<qint64, QHash<QString, int>> perThread;
    QSet<qint64> working; // threads that touched the attachments folder
    static const QRegularExpression callLine(QStringLiteral("^(\\d+)\\s+([a-z0-9_]+)\\("));
    while (!trace.atEnd()) {
        const QString text = QString::fromUtf8(trace.readLine());
        const QRegularExpressionMatch match = callLine.match(text);
        if (!match.hasMatch())
            continue;
        const qint64 tid = match.captured(1).toLongLong();
        ++perThread[tid][match.captured(2)];
        if (text.contains(QStringLiteral("PevraAttachments")))
            working.insert(tid);
    }
    // Trashing and deleting run on the calling thread; a decryption on its worker and the pipeline's threads,
    // not on the threads that only wait for events.
    for (auto thread = perThread.cbegin(); thread != perThread.cend(); ++thread) {
        const bool mainThread = thread.key() == run.pid;
        if (operation.name == QStringLiteral("decrypt") ? (mainThread || !working.contains(thread.key())) : !mainThread)
            continue;
        for (auto call = thread->cbegin(); call != thread->cend(); ++call)
            if (fileCalls.contains(call.key()))
                operation.calls[call.key()] = std::max(operation.calls.value(call.key()), call.value());
    }
    if (operation.calls.isEmpty())
        std::printf("%s: no file calls in the trace\n", qPrintable(operation.name));
    return !operation.calls.isEmpty();
}

bool hasWords(const QString& message)
{
    static const QRegularExpression word(QStringLiteral("\\p{L}{3,}"));
    return word.match(message).hasMatch();
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void check(const Point& point, const QString& home, const RunResult& run, const QByteArray& plainHash,
           const QByteArray& sourceHash, const QByteArray& keyHash, Tally& tally)
{
    const Operation& op = *point.operation;
    const QString folder = home + u'/' + op.folder;
    const bool ok = run.exited && run.line.startsWith(QStringLiteral("ok "));
    const bool failed = run.exited && run.line.startsWith(QStringLiteral("failed "));
    const QString message = failed ? run.line.mid(7) : QString();
    QStringList faults;
    int losses = 0, halves = 0, leftovers = 0, silent = 0, wrong = 0;
    const auto fault = [&](int& counter, const QString& what) {
        ++counter;
        faults.append(what);
    };

    if (!run.exited || (!ok && !failed))
        fault(wrong, QStringLiteral("no proper answer: %1 %2").arg(run.line, run.stderrText.left(300)));
    static const QStringList interruptible = {
        QStringLiteral("read"),      QStringLiteral("pread64"),  QStringLiteral("readv"),   QStringLiteral("preadv"),
        QStringLiteral("write"),     QStringLiteral("pwrite64"), QStringLiteral("pwritev"), QStringLiteral("fsync"),
        QStringLiteral("fdatasync"), QStringLiteral("close")};
    // Only calls that can wait are interrupted by a signal; the others never see EINTR outside this sweep.
    if (point.error->code == EINTR && failed && interruptible.contains(point.call))
        fault(wrong, QStringLiteral("EINTR failed the operation: ") + message);

    if (op.name == QStringLiteral("decrypt")) {
        if (fileHash(folder + u'/' + attachmentName) != sourceHash || fileHash(folder + u'/' + keyName) != keyHash)
            fault(losses, QStringLiteral("the attachment or its key file changed"));
        static const QRegularExpression published(QStringLiteral("^report(\\(\\d+\\))?\\.pdf$"));
        QStringList whole;
        for (const QString& name : entries(folder)) {
            if (name == attachmentName || name == keyName)
                continue;
            if (!published.match(name).hasMatch()) {
                fault(leftovers, QStringLiteral("left behind: ") + name);
            } else if (fileHash(folder + u'/' + name) != plainHash) {
                fault(halves, QStringLiteral("%1 holds %2 bytes, not the plain file")
                                  .arg(name)
                                  .arg(QFileInfo(folder + u'/' + name).size()));
            } else {
                whole.append(name);
            }
        }
        if (ok) {
            const QString written = run.line.mid(3);
            if (!whole.contains(QFileInfo(written).fileName()) || QFileInfo(written).path() != folder)
                fault(silent, QStringLiteral("ok, but %1 is not the whole plain file").arg(written));
        }
        // The step that failed may be the key file's, which the alert then names.
        if (failed && !message.contains(plainName) && !message.contains(keyName))
            fault(wrong, QStringLiteral("the alert names no file of the user's: ") + message);
        // The injected clash leaves the name free, so the next free name is the same one again.
        if (point.call == QStringLiteral("renameat2") && point.error->code == EEXIST && !point.persistent && !ok)
            fault(wrong, QStringLiteral("a taken name did not lead to the next free one: ") + run.line);
    } else {
        const QString source = folder + u'/' + looseName;
        const bool atSource = QFileInfo::exists(source);
        if (atSource && fileHash(source) != sourceHash)
            fault(losses, QStringLiteral("the file changed in place"));
        for (const QString& name : entries(folder))
            if (name != looseName)
                fault(leftovers, QStringLiteral("left behind: ") + name);
        const QString trash = home + QStringLiteral("/.local/share/Trash");
        const QStringList files = entries(trash + QStringLiteral("/files"));
        const QStringList infos = entries(trash + QStringLiteral("/info"));
        int inTrash = 0;
        for (const QString& name : files) {
            if (!infos.contains(name + QStringLiteral(".trashinfo")))
                fault(halves, QStringLiteral("in the Trash without its info: ") + name);
            if (fileHash(trash + QStringLiteral("/files/") + name) == sourceHash)
                ++inTrash;
            else
                fault(losses, QStringLiteral("the Trash holds a damaged copy: ") + name);
        }
        for (const QString& info : infos)
            if (!files.contains(info.chopped(10)))
                fault(leftovers, QStringLiteral("an info file without its file: ") + info);
        if (op.name == QStringLiteral("trash")) {
            if (!atSource && inTrash == 0)
                fault(losses, QStringLiteral("the file is neither in place nor in the Trash"));
            if (ok && (atSource || inTrash != 1))
                fault(silent, QStringLiteral("ok, but the file is not (only) in the Trash"));
            if (failed && !atSource)
                fault(wrong, QStringLiteral("failed, but the file was moved anyway: ") + message);
        } else {
            if (ok && atSource)
                fault(silent, QStringLiteral("ok, but the file is still there"));
            if (!files.isEmpty())
                fault(leftovers, QStringLiteral("a permanent delete put something in the Trash"));
        }
    }
    if (failed && !hasWords(message))
        fault(wrong, QStringLiteral("the message has no words: ") + message);

    const std::lock_guard lock(tally.mutex);
    ++tally.runs;
    tally.losses += losses;
    tally.halves += halves;
    tally.leftovers += leftovers;
    tally.silent += silent;
    tally.wrong += wrong;
    if (!faults.isEmpty())
        std::printf(
            "FAULT %s %s#%d %s %s -> %s\n    %s\n", qPrintable(op.name), qPrintable(point.call), point.occurrence,
            point.error->name, point.persistent ? "persistent" : "once", qPrintable(run.line),
            qPrintable((faults.size() > 4 ? faults.mid(0, 3) << QStringLiteral("(and %1 more)").arg(faults.size() - 3)
                                          : faults)
                           .join(QStringLiteral("\n    "))));
}

QString makeTemplate(const QString& operation)
{
    const QString home = sweepRoot + QStringLiteral("/template-") + operation;
    QDir().mkpath(home);
    setHome(home);
    const QString folder = ensureAttachmentsFolder();
    if (operation == QStringLiteral("decrypt")) {
        const test::WalletRecipe recipe;
        QDir().mkpath(home + QStringLiteral("/.local/share/PevraApp"));
        QFile wallet(home + QStringLiteral("/.local/share/PevraApp/walletData.json"));
        const QByteArray content = test::walletFileContent(recipe);
        if (!wallet.open(QIODevice::WriteOnly) || wallet.write(content) != content.size())
            qFatal("cannot write the wallet");
        const SecretBytes curve = deriveCurvePrivateKey(SecretBytes::copyOf(recipe.seed));
        const QByteArray walletPublic = test::curvePublicKey(QByteArray(curve.view().data(), curve.view().size()));
        test::sealAttachment(folder, QStringLiteral("report.pdf"), plainBytes(), walletPublic, envelopeNonce(), fileId);
    } else {
        QFile loose(folder + u'/' + looseName);
        if (!loose.open(QIODevice::WriteOnly) || loose.write(plainBytes().left(4096)) != 4096)
            qFatal("cannot write the file");
    }
    return home;
}

int runSweep(bool full, int jobs)
{
    QTemporaryDir root;
    if (!root.isValid())
        qFatal("no temporary folder");
    sweepRoot = root.path();
    ensureSodium();
    const QByteArray savedHome = qgetenv("HOME");

    QElapsedTimer clock;
    clock.start();
    std::vector<Operation> operations;
    for (const QString& name : {QStringLiteral("decrypt"), QStringLiteral("trash"), QStringLiteral("delete")}) {
        Operation op;
        op.name = name;
        op.templateHome = makeTemplate(name);
        op.folder = QDir(op.templateHome).relativeFilePath(attachmentsFolderPath());
        if (!record(op))
            return 2;
        QStringList seen;
        for (auto call = op.calls.cbegin(); call != op.calls.cend(); ++call)
            seen.append(QStringLiteral("%1×%2").arg(call.key()).arg(call.value()));
        std::printf("%s: %s\n", qPrintable(name), qPrintable(seen.join(u' ')));
        operations.push_back(std::move(op));
    }
    qputenv("HOME", savedHome);

    // Every point with every errno when full; else the first, middle and last call of each name, with errnos
    // taken in turn so that each name and each errno is met, plus EINTR and the taken name at the publishing move.
    std::vector<Point> points;
    int turn = 0;
    for (const Operation& op : operations) {
        for (auto call = op.calls.cbegin(); call != op.calls.cend(); ++call) {
            const int count = call.value();
            std::vector<int> occurrences;
            if (full) {
                for (int n = 1; n <= count; ++n)
                    occurrences.push_back(n);
            } else {
                occurrences = {1, (count + 1) / 2, count};
                occurrences.erase(std::unique(occurrences.begin(), occurrences.end()), occurrences.end());
            }
            for (const int n : occurrences) {
                std::vector<const Errno*> chosen;
                if (full) {
                    for (const Errno& error : errnos)
                        chosen.push_back(&error);
                } else {
                    chosen = {&errnos[turn % (errnoCount - 1)], &errnos[errnoCount - 1]};
                    ++turn;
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

    QHash<QString, QByteArray> sourceHash, keyHash;
    for (const Operation& op : operations) {
        const QString folder = op.templateHome + u'/' + op.folder;
        sourceHash[op.name] =
            fileHash(folder + u'/' + (op.name == QStringLiteral("decrypt") ? attachmentName : looseName));
        keyHash[op.name] = fileHash(folder + u'/' + keyName);
    }
    const QByteArray plainHash = QCryptographicHash::hash(plainBytes(), QCryptographicHash::Sha256);

    Tally tally;
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < points.size();) {
            const Point& point = points[i];
            const QString home = freshCopy(*point.operation);
            const QString when =
                QString::number(point.occurrence) + (point.persistent ? QStringLiteral("+") : QString());
            const RunResult run =
                runTraced(point.operation->name, home,
                          {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-e"),
                           QStringLiteral("trace=%1,getppid").arg(point.call), QStringLiteral("-e"),
                           QStringLiteral("inject=%1:error=%2:when=%3")
                               .arg(point.call, QLatin1StringView(point.error->name), when),
                           QStringLiteral("-e"), QStringLiteral("inject=") + QLatin1StringView(handshake)});
            check(point, home, run, plainHash, sourceHash[point.operation->name], keyHash[point.operation->name],
                  tally);
            QDir(home).removeRecursively();
        }
    };
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j)
        workers.emplace_back(work);
    for (std::thread& worker : workers)
        worker.join();

    std::printf("fault sweep: %d runs (points × errnos), %d losses, %d half-written names, %d leftovers, "
                "%d silent failures, %d wrong messages (%.1f s)\n",
                tally.runs, tally.losses, tally.halves, tally.leftovers, tally.silent, tally.wrong,
                double(clock.elapsed()) / 1000.0);
    std::fflush(stdout);
    return tally.losses + tally.halves + tally.leftovers + tally.silent + tally.wrong == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    bool full = false;
    int jobs = std::max(1, int(std::thread::hardware_concurrency()));
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--full") == 0) {
            full = true;
        } else if (std::strcmp(argv[i], "--jobs") == 0 && i + 1 < argc) {
            jobs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: pevra-fault-sweep [--full] [--jobs N] | --child decrypt|trash|delete HOME\n");
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    self = QCoreApplication::applicationFilePath();
    QProcess probe;
    probe.start(QStringLiteral("strace"), {QStringLiteral("-V")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0) {
        std::printf("fault sweep: strace is not available\n");
        return 2;
    }
    return runSweep(full, jobs);
}
