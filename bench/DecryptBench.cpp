// Prints how fast and in how much extra memory an attachment is opened file to file, against libsodium opening
// the same bytes in memory, and how fast the companion tool seals against crypto_secretbox_easy in memory.
//
// Usage: pevra-bench-decrypt [--dir DIR] [--runs N] [--sizes MiB,...] [--seal-mib MiB]
// DIR (default: the current folder) must be on the disk under test, not tmpfs; it needs room for twice the
// largest size plus a little. Every file is made and removed in a fresh folder inside it.
//
// Ceiling: the faster of libsodium opening the sealed bytes already in memory in the file open's 1 MiB chunks
// into chunk buffers touched beforehand, and crypto_secretbox_open_easy into a touched whole-size buffer. The
// ratio is ceiling time / file-to-file time (warm cache, final data sync included); on a shared machine the
// best-vs-best figure and the processor-time ratio (all threads of the file open against the one thread of the
// chunked ceiling) are the steadier ones. The disk alone (the same bytes written durably with no cipher) bounds
// what any file to file open can reach on this machine: when it is slower than the ceiling, the ratio is the disk's.
// Extra memory: /proc/self/clear_refs "5" resets VmHWM to the current RSS just before the call, and VmHWM afterwards
// minus that RSS is the most the call ever added, helper threads' stacks included (page cache is not counted: it is not
// the process's memory).
#include "AttachmentFixture.h"
#include "attachments/DecryptionJob.h"
#include "attachments/Secretbox.h"
#include "wallet/Errors.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sodium.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

using namespace pevra;

namespace {

constexpr qint64 mib = qint64(1) << 20;
constexpr qint64 chunkSize = mib; // as the file open reads and writes
constexpr int outputSlots = 4;    // as many chunk buffers as the file open keeps

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "pevra-bench-decrypt: %s\n", what);
    std::exit(1);
}

void check(bool ok, const char* what)
{
    if (!ok)
        fail(what);
}

// Resident memory from the kernel: VmRSS now, and VmHWM, the peak since the last reset. Writing "5" to
// clear_refs sets the peak back to the current size, so peak - current-at-reset is what a call added on top.
qint64 statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

qint64 resetPeakKiB()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    check(clear.open(QIODevice::WriteOnly) && clear.write("5") == 1, "cannot reset the peak RSS (clear_refs)");
    clear.close();
    return statusKiB("VmRSS:");
}

// Processor time of the whole process, all threads, so that what a call costs shows beside how long it took.
double cpuSeconds()
{
    rusage usage{};
    check(::getrusage(RUSAGE_SELF, &usage) == 0, "getrusage");
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Anonymous memory, touched so that page faults are not part of any measurement.
class TouchedBuffer
{
public:
    explicit TouchedBuffer(qint64 size)
        : m_size(size_t(std::max<qint64>(size, 1)))
    {
        void* p = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        check(p != MAP_FAILED, "out of memory");
        m_data = static_cast<unsigned char*>(p);
        std::fill_n(m_data, m_size, 0x5a);
    }
    ~TouchedBuffer() { ::munmap(m_data, m_size); }
    Q_DISABLE_COPY_MOVE(TouchedBuffer)
    unsigned char* data() const { return m_data; }

private:
    size_t m_size;
    unsigned char* m_data;
};

void readWhole(const QString& path, unsigned char* data, qint64 size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    check(fd >= 0, "cannot open a bench file");
    for (qint64 done = 0; done < size;) {
        const ssize_t n = ::pread(fd, data + done, size_t(size - done), off_t(done));
        check(n > 0, "cannot read a bench file");
        done += n;
    }
    ::close(fd);
}

// Plain bytes that do not repeat within the file: one random MiB with a per-chunk counter in front.
void writePlainFile(const QString& path, qint64 size)
{
    QByteArray block(chunkSize, Qt::Uninitialized);
    randombytes_buf(block.data(), size_t(block.size()));
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::NewOnly), "cannot create a bench file");
    for (qint64 done = 0, k = 0; done < size; done += chunkSize, ++k) {
        std::memcpy(block.data(), &k, sizeof k);
        const qint64 n = std::min(chunkSize, size - done);
        check(file.write(block.constData(), n) == n, "cannot write a bench file");
    }
}

struct Sealed
{
    QString path;
    qint64 size = 0;
    SecretBytes key;
    QByteArray nonce;
};

Sealed makeSealedFile(const QString& dir, qint64 plainSize)
{
    Sealed sealed{dir + QStringLiteral("/sealed.bin"), plainSize + crypto_secretbox_MACBYTES,
                  SecretBytes(crypto_secretbox_KEYBYTES), QByteArray(crypto_secretbox_NONCEBYTES, Qt::Uninitialized)};
    randombytes_buf(sealed.key.data(), size_t(sealed.key.size()));
    randombytes_buf(sealed.nonce.data(), size_t(sealed.nonce.size()));
    const QString plainPath = dir + QStringLiteral("/plain.bin");
    writePlainFile(plainPath, plainSize);
    QFile in(plainPath);
    QFile out(sealed.path);
    check(in.open(QIODevice::ReadOnly | QIODevice::Unbuffered) &&
              out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered),
          "cannot open the files to seal");
    sealSecretboxFile(in.handle(), plainSize, out.handle(), sealed.key, sealed.nonce);
    QFile::remove(plainPath);
    return sealed;
}

// The compute ceiling: libsodium opening the sealed bytes already in memory, chunk by chunk as the file open
// goes, into chunk buffers touched beforehand. Cipher chunks start 32 bytes in, on key-stream block bounds.
double chunkedCeilingSeconds(const unsigned char* sealed, qint64 sealedSize, const SecretBytes& key,
                             const QByteArray& nonce)
{
    const auto* n = reinterpret_cast<const unsigned char*>(nonce.constData());
    const unsigned char* tag = sealed;
    const unsigned char* cipher = sealed + crypto_secretbox_MACBYTES;
    const qint64 cipherSize = sealedSize - crypto_secretbox_MACBYTES;
    TouchedBuffer out(outputSlots * chunkSize);

    QElapsedTimer timer;
    timer.start();
    SecretBytes subkey(crypto_stream_salsa20_KEYBYTES);
    SecretBytes block0(64);
    crypto_onetimeauth_poly1305_state poly;
    const qint64 head = std::min<qint64>(32, cipherSize);
    check(crypto_core_hsalsa20(subkey.data(), n, key.data(), nullptr) == 0, "hsalsa20");
    std::copy_n(cipher, head, block0.data() + 32);
    check(crypto_stream_salsa20_xor(block0.data(), block0.data(), 64, n + 16, subkey.data()) == 0, "salsa20");
    check(crypto_onetimeauth_poly1305_init(&poly, block0.data()) == 0 &&
              crypto_onetimeauth_poly1305_update(&poly, cipher, static_cast<unsigned long long>(head)) == 0,
          "poly1305");
    std::copy_n(block0.data() + 32, head, out.data());
    quint64 counter = 1;
    for (qint64 done = head, k = 0; done < cipherSize; done += chunkSize, ++k) {
        const qint64 size = std::min(chunkSize, cipherSize - done);
        check(crypto_onetimeauth_poly1305_update(&poly, cipher + done, static_cast<unsigned long long>(size)) == 0 &&
                  crypto_stream_salsa20_xor_ic(out.data() + (k % outputSlots) * chunkSize, cipher + done,
                                               static_cast<unsigned long long>(size), n + 16, counter,
                                               subkey.data()) == 0,
              "chunk");
        counter += quint64(size / 64);
    }
    unsigned char computed[crypto_onetimeauth_poly1305_BYTES];
    check(crypto_onetimeauth_poly1305_final(&poly, computed) == 0, "poly1305 final");
    const double seconds = timer.nsecsElapsed() / 1e9;
    check(crypto_verify_16(computed, tag) == 0, "the in-memory ceiling did not authenticate");
    sodium_memzero(&poly, sizeof poly);
    return seconds;
}

// crypto_secretbox_open_easy over the whole sealed bytes into an output touched beforehand.
double oneShotOpenSeconds(const unsigned char* sealed, qint64 sealedSize, const SecretBytes& key,
                          const QByteArray& nonce)
{
    TouchedBuffer out(sealedSize);
    QElapsedTimer timer;
    timer.start();
    const int result =
        crypto_secretbox_open_easy(out.data(), sealed, static_cast<unsigned long long>(sealedSize),
                                   reinterpret_cast<const unsigned char*>(nonce.constData()), key.data());
    const double seconds = timer.nsecsElapsed() / 1e9;
    check(result == 0, "crypto_secretbox_open_easy refused the bench file");
    return seconds;
}

struct FileOpenRun
{
    double seconds;
    double cpu;
    qint64 extraKiB;
};

// The file open as the decryption job calls it, into a new file beside the attachment, sync included.
FileOpenRun fileOpen(const Sealed& sealed, const QString& outPath)
{
    const int in = ::open(QFile::encodeName(sealed.path).constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(QFile::encodeName(outPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    check(in >= 0 && out >= 0, "cannot open the files to decrypt");
    std::atomic<bool> cancel = false;
    StreamControl control;
    control.cancel = &cancel;
    qint64 lastDone = 0;
    control.progress = [&](qint64 done, qint64) { lastDone = done; };
    const qint64 before = resetPeakKiB();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    openSecretboxFile(in, sealed.size, out, sealed.key, sealed.nonce, control);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;
    const qint64 extra = statusKiB("VmHWM:") - before;
    check(lastDone == sealed.size, "progress did not reach the total");
    ::close(in);
    ::close(out);
    QFile::remove(outPath);
    ::sync(); // the next run starts with nothing of this one still to write back
    return {seconds, cpu, extra};
}

// How long a cancel takes to stop a running open: the flag is raised mid-way, the open must throw.
double cancelLatencyMs(const Sealed& sealed, const QString& outPath)
{
    const int in = ::open(QFile::encodeName(sealed.path).constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(QFile::encodeName(outPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    check(in >= 0 && out >= 0, "cannot open the files to decrypt");
    std::atomic<bool> cancel = false;
    std::atomic<qint64> stoppedAt = -1;
    QElapsedTimer clock;
    clock.start();
    std::thread worker([&] {
        StreamControl control;
        control.cancel = &cancel;
        try {
            openSecretboxFile(in, sealed.size, out, sealed.key, sealed.nonce, control);
        } catch (const StreamCancelled&) {
            stoppedAt = clock.nsecsElapsed();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const qint64 raisedAt = clock.nsecsElapsed();
    cancel = true;
    worker.join();
    ::close(in);
    ::close(out);
    QFile::remove(outPath);
    ::sync();
    check(stoppedAt >= 0, "the open finished before it was cancelled");
    return (stoppedAt - raisedAt) / 1e6;
}

// The longest the main thread's event loop goes without turning while a decryption job opens `sealed`: the
// job runs as the application runs it, with its key file in the attachments folder of a home made for it, and
// a 1 ms timer ticks on this thread until the job reports its ending.
std::optional<double> longestMainThreadStallMs(const Sealed& sealed, const QString& folder)
{
    const QString home = folder + QStringLiteral("/home");
    const QString attachments = home + QStringLiteral("/Documents/PevraAttachments");
    check(QDir().mkpath(attachments), "cannot make the attachments folder");
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));

    QByteArray walletSecret(32, Qt::Uninitialized);
    randombytes_buf(walletSecret.data(), size_t(walletSecret.size()));
    const QByteArray material = "bench_" + sealed.key.view().toByteArray().toHex() + sealed.nonce.toHex();
    sealing::writeNewFile(attachments + QStringLiteral("/.42"),
                          sealing::sealEnvelope(material, sealing::curvePublicKey(walletSecret), envelopeNonce()));
    const QString attachment = attachments + QStringLiteral("/stall.bin.42_pevra");
    check(QFile::rename(sealed.path, attachment), "cannot move the sealed file into the attachments folder");

    DecryptionJob job(attachment, std::make_shared<const SecretBytes>(SecretBytes::copyOf(walletSecret)));
    QEventLoop loop;
    QString failure;
    QObject::connect(&job, &DecryptionJob::finished, &loop, &QEventLoop::quit);
    QObject::connect(&job, &DecryptionJob::failed, &loop, [&](const QString& message) {
        failure = message;
        loop.quit();
    });
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    ticker.start();
    job.start();
    loop.exec();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    QFile::rename(attachment, sealed.path); // back where the next run expects it
    QFile::remove(attachments + QStringLiteral("/stall.bin"));
    QFile::remove(attachments + QStringLiteral("/.42"));
    if (!failure.isEmpty())
        fail(qPrintable(failure));
    return longest / 1e6;
}

// The disk alone: the same number of bytes, already in memory, written to a new file in the same folder and made
// durable, as fast as this disk takes them (large direct writes, one data sync at the end; buffered where the
// file system refuses direct writes). No cipher can make a file to file open faster than this.
double durableWriteSeconds(const QString& path, qint64 size)
{
    constexpr qint64 block = 4 * mib;
    TouchedBuffer data(block);                   // page-aligned, as direct writes need
    randombytes_buf(data.data(), size_t(block)); // not zeros, which a thin disk might skip
    const QByteArray name = QFile::encodeName(path);
    // Opened before the clock starts, as the file open's files are.
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_DIRECT, 0600);
    if (fd < 0 && errno == EINVAL)
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    check(fd >= 0, "cannot make the disk's file");
    const auto cached = [fd] { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_DIRECT); };
    QElapsedTimer timer;
    timer.start();
    for (qint64 done = 0; done < size;) {
        const qint64 n = std::min(block, size - done);
        if (n % 4096 != 0 || done % 4096 != 0)
            cached(); // an unaligned part goes through the cache
        const ssize_t written = ::pwrite(fd, data.data(), size_t(n), off_t(done));
        if (written < 0 && errno == EINVAL && (::fcntl(fd, F_GETFL) & O_DIRECT) != 0) {
            cached(); // the file system takes no direct writes after all
            continue;
        }
        check(written > 0, "cannot write the disk's file");
        done += written;
    }
    check(::fdatasync(fd) == 0, "cannot sync the disk's file");
    const double seconds = timer.nsecsElapsed() / 1e9;
    ::close(fd);
    QFile::remove(path);
    ::sync();
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void benchDecrypt(const QString& dir, qint64 plainMiB, int runs, bool measureStall)
{
    const qint64 plainSize = plainMiB * mib;
    const Sealed sealed = makeSealedFile(dir, plainSize);
    const QString outPath = dir + QStringLiteral("/opened.bin");
    std::vector<double> ceilings, files, ratios, processorRatios, disks, diskShares;
    qint64 peakExtraKiB = 0;
    for (int run = 0; run < runs; ++run) {
        double chunked = 0, oneShot = 0, ceilingCpu = 0;
        {
            // The sealed bytes in memory, read from the file, which also keeps the file's pages warm.
            TouchedBuffer in(sealed.size);
            readWhole(sealed.path, in.data(), sealed.size);
            const double cpuBefore = cpuSeconds();
            chunked = chunkedCeilingSeconds(in.data(), sealed.size, sealed.key, sealed.nonce);
            ceilingCpu = cpuSeconds() - cpuBefore;
            oneShot = oneShotOpenSeconds(in.data(), sealed.size, sealed.key, sealed.nonce);
        }
        ::sync();
        const FileOpenRun file = fileOpen(sealed, outPath);
        files.push_back(file.seconds);
        peakExtraKiB = std::max(peakExtraKiB, file.extraKiB);
        ceilings.push_back(std::min(chunked, oneShot)); // the faster of the two is the ceiling
        ratios.push_back(ceilings.back() / file.seconds);
        processorRatios.push_back(ceilingCpu / file.cpu);
        disks.push_back(durableWriteSeconds(outPath, plainSize));
        diskShares.push_back(disks.back() / file.seconds);
        std::printf("  %5lld MiB run %d: file to file %.3f s (processor %.3f s), ceiling %.3f s (chunked %.3f s, "
                    "processor %.3f s; one-shot %.3f s), ratio %.2fx, extra memory %.1f MiB; disk alone %.3f s\n",
                    plainMiB, run + 1, file.seconds, file.cpu, ceilings.back(), chunked, ceilingCpu, oneShot,
                    ratios.back(), file.extraKiB / 1024.0, disks.back());
        std::fflush(stdout);
    }
    const double bestFile = *std::min_element(files.begin(), files.end());
    const double bestCeiling = *std::min_element(ceilings.begin(), ceilings.end());
    std::printf("decrypt %5lld MiB: ratio %.2fx median, %.2fx best run, %.2fx best vs best (file to file %.3f s "
                "median, %.3f s best = %.0f MiB/s; ceiling %.3f s median, %.3f s best); processor-time ratio %.2fx "
                "median; peak extra memory %.1f MiB\n",
                plainMiB, median(ratios), *std::max_element(ratios.begin(), ratios.end()), bestCeiling / bestFile,
                median(files), bestFile, plainMiB / bestFile, median(ceilings), bestCeiling, median(processorRatios),
                peakExtraKiB / 1024.0);
    std::printf("disk    %5lld MiB: writing the same bytes durably, with no cipher, takes %.3f s median (%.0f MiB/s), "
                "so this disk allows at most %.2fx of the ceiling; file to file runs at %.2f of the disk's own speed "
                "(median)\n",
                plainMiB, median(disks), plainMiB / median(disks), median(ceilings) / median(disks),
                median(diskShares));
    std::printf("cancel %5lld MiB: stopped %.1f ms after the flag was raised\n", plainMiB,
                cancelLatencyMs(sealed, outPath));
    if (measureStall) {
        const std::optional<double> stall = longestMainThreadStallMs(sealed, dir);
        if (stall)
            std::printf("main-thread stall, %lld MiB job: longest %.1f ms\n", plainMiB, *stall);
        else
            std::printf("main-thread stall, %lld MiB job: not measured yet (needs the decryption job)\n", plainMiB);
    }
    std::fflush(stdout);
    QFile::remove(sealed.path);
}

void benchSeal(const QString& dir, qint64 plainMiB, int runs)
{
    const qint64 plainSize = plainMiB * mib;
    const QString plainPath = dir + QStringLiteral("/big.bin");
    writePlainFile(plainPath, plainSize);
    const QByteArray walletSecret = QByteArray(32, '\x07');
    const QByteArray walletPublic = sealing::curvePublicKey(walletSecret);
    const QString nonceHex = QStringLiteral("3b567ef5d95f2b8f0a3e64b6f402be836654d53d46f2fc4f");
    std::vector<double> easies, attaches, ratios, disks, diskShares;
    qint64 peakExtraKiB = 0;
    for (int run = 0; run < runs; ++run) {
        {
            TouchedBuffer plain(plainSize);
            readWhole(plainPath, plain.data(), plainSize);
            TouchedBuffer sealed(plainSize + crypto_secretbox_MACBYTES);
            unsigned char key[crypto_secretbox_KEYBYTES];
            unsigned char nonce[crypto_secretbox_NONCEBYTES];
            randombytes_buf(key, sizeof key);
            randombytes_buf(nonce, sizeof nonce);
            QElapsedTimer timer;
            timer.start();
            const int result = crypto_secretbox_easy(sealed.data(), plain.data(),
                                                     static_cast<unsigned long long>(plainSize), nonce, key);
            easies.push_back(timer.nsecsElapsed() / 1e9);
            check(result == 0, "crypto_secretbox_easy failed");
        }
        ::sync();
        QFile input(plainPath);
        check(input.open(QIODevice::ReadOnly | QIODevice::Unbuffered), "cannot open the file to seal");
        const qint64 before = resetPeakKiB();
        const double cpuBefore = cpuSeconds();
        QElapsedTimer timer;
        timer.start();
        const sealing::SealedAttachment sealed =
            sealing::sealAttachmentFile(dir, QStringLiteral("big.bin"), input, walletPublic, nonceHex, 1000 + run);
        attaches.push_back(timer.nsecsElapsed() / 1e9);
        const double cpu = cpuSeconds() - cpuBefore;
        const qint64 extra = statusKiB("VmHWM:") - before;
        peakExtraKiB = std::max(peakExtraKiB, extra);
        QFile::remove(sealed.path);
        QFile::remove(sealed.keyPath);
        ::sync();
        ratios.push_back(easies.back() / attaches.back());
        disks.push_back(durableWriteSeconds(dir + QStringLiteral("/disk.bin"), plainSize + crypto_secretbox_MACBYTES));
        diskShares.push_back(disks.back() / attaches.back());
        std::printf("  seal %lld MiB run %d: pevra-seal attach path %.3f s (processor %.3f s), "
                    "crypto_secretbox_easy %.3f s, ratio %.2fx, extra memory %.1f MiB; disk alone %.3f s\n",
                    plainMiB, run + 1, attaches.back(), cpu, easies.back(), ratios.back(), extra / 1024.0,
                    disks.back());
        std::fflush(stdout);
    }
    const double bestAttach = *std::min_element(attaches.begin(), attaches.end());
    const double bestEasy = *std::min_element(easies.begin(), easies.end());
    std::printf("seal    %5lld MiB: ratio %.2fx median, %.2fx best run, %.2fx best vs best (attach path %.3f s "
                "median, %.3f s best; crypto_secretbox_easy %.3f s median, %.3f s best); peak extra memory %.1f "
                "MiB\n",
                plainMiB, median(ratios), *std::max_element(ratios.begin(), ratios.end()), bestEasy / bestAttach,
                median(attaches), bestAttach, median(easies), bestEasy, peakExtraKiB / 1024.0);
    std::printf("disk    %5lld MiB: writing the sealed bytes durably, with no cipher, takes %.3f s median, so this "
                "disk allows at most %.2fx of crypto_secretbox_easy; the attach path runs at %.2f of the disk's own "
                "speed (median)\n",
                plainMiB, median(disks), median(easies) / median(disks), median(diskShares));
    QFile::remove(plainPath);
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGXFSZ, SIG_IGN); // as the application: an over-large write fails with EFBIG
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({
        {QStringLiteral("dir"), QStringLiteral("Where to make the files (default: here)."), QStringLiteral("dir")},
        {QStringLiteral("runs"), QStringLiteral("Runs per size (default 3)."), QStringLiteral("n")},
        {QStringLiteral("sizes"), QStringLiteral("Attachment sizes in MiB (default 512,2048; 0: none)."),
         QStringLiteral("list")},
        {QStringLiteral("seal-mib"), QStringLiteral("Size sealed by the tool's path (default 1024; 0: skip)."),
         QStringLiteral("MiB")},
    });
    parser.addHelpOption();
    parser.process(app);
    ensureSodium();
    const int runs = std::max(
        1, parser.value(QStringLiteral("runs")).toInt() > 0 ? parser.value(QStringLiteral("runs")).toInt() : 3);
    std::vector<qint64> sizes{512, 2048};
    if (parser.isSet(QStringLiteral("sizes"))) {
        sizes.clear();
        for (const QString& size : parser.value(QStringLiteral("sizes")).split(u',', Qt::SkipEmptyParts))
            if (size.toLongLong() > 0)
                sizes.push_back(size.toLongLong());
    }
    const qint64 sealMiB =
        parser.isSet(QStringLiteral("seal-mib")) ? parser.value(QStringLiteral("seal-mib")).toLongLong() : 1024;

    const QString base =
        parser.isSet(QStringLiteral("dir")) ? parser.value(QStringLiteral("dir")) : QDir::currentPath();
    QTemporaryDir dir(base + QStringLiteral("/pevra-bench-XXXXXX"));
    check(dir.isValid(), "cannot make a folder for the bench files");
    struct statfs fs
    {
    };
    struct statvfs space
    {
    };
    check(::statfs(QFile::encodeName(dir.path()).constData(), &fs) == 0 &&
              ::statvfs(QFile::encodeName(dir.path()).constData(), &space) == 0,
          "cannot look at the bench folder's file system");
    const qint64 freeMiB = qint64(space.f_bavail) * qint64(space.f_frsize) / mib;
    const qint64 largest = std::max(sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end()), sealMiB);
    QFile loadAverage(QStringLiteral("/proc/loadavg"));
    const QByteArray load = loadAverage.open(QIODevice::ReadOnly) ? loadAverage.readAll().trimmed() : "?";
    std::printf("files in %s: %lld MiB free%s; load average %s\n", qPrintable(dir.path()), freeMiB,
                fs.f_type == TMPFS_MAGIC ? " (tmpfs: not the disk!)" : "", load.constData());
    check(freeMiB > 3 * largest + 512, "not enough free space for the bench files");

    for (const qint64 size : sizes)
        benchDecrypt(dir.path(), size, runs, size == 2048);
    if (sealMiB > 0)
        benchSeal(dir.path(), sealMiB, runs);
    return 0;
}
