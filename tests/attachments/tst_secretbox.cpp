/*
 * Compares the streaming secretbox routines with libsodium's one-shot calls. streamsMatchOneShot
 * seals a file and opens through QBuffer devices and through file descriptors, across many sizes
 * and tampered bytes. It requires identical bytes and identical error text, file offsets moved by
 * exactly the bytes used, and O_DIRECT not left set. The other tests drive openSecretboxFile
 * through StreamControl or plain calls: they check that cancelling stops between chunks, that
 * write failures carry their errno in a StreamIoError, and that a truncated input is a read error.
 * All files share one QTemporaryDir and are reused by name, row after row.
 */
#include "AttachmentFixture.h"
#include "attachments/Secretbox.h"
#include "wallet/Errors.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sodium.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <optional>

using namespace pevra;
using namespace pevra::test;

// The streaming opens, over a device and file to file, must agree byte for byte and refusal for refusal with
// libsodium's one-shot open; the streaming seal with its one-shot seal.
class SecretboxTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void streamsMatchOneShot_data();
    void streamsMatchOneShot();
    void cancelStopsBetweenChunks_data();
    void cancelStopsBetweenChunks();
    void failedWriteSaysWhy_data();
    void failedWriteSaysWhy();
    void shortInputIsAReadError();

private:
    // Reused file names are rewritten with truncation by writeFile, or opened with O_TRUNC, so no
    // row sees bytes left by an earlier one.
    QTemporaryDir m_dir;
};

namespace {

// 1 << 20 = 1048576 bytes.
constexpr qint64 mib = 1 << 20;

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(size));
    return bytes;
}

// A file descriptor closed on scope exit.
class Fd
{
public:
    // Takes ownership of a raw descriptor. A negative value from a failed open is kept but never
    // closed.
    explicit Fd(int fd)
        : m_fd(fd)
    {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Copy and move are disabled, so exactly one object closes each descriptor.
    Q_DISABLE_COPY_MOVE(Fd)
    int get() const { return m_fd; }

private:
    int m_fd;
};

int openFile(const QString& path, int flags)
{
    // O_CLOEXEC keeps the descriptor out of any child process. Mode 0600 only applies when O_CREAT
    // is in the flags.
    return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0600);
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    // Gives an empty array when the file cannot be opened, which then fails every comparison in
    // this file, since the expected content always holds at least a 16-byte tag.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // Truncates, so a reused path holds exactly the given content, and succeeds only if every byte
    // was written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

} // namespace

void SecretboxTest::initTestCase()
{
    ensureSodium();
    QVERIFY(m_dir.isValid());
    // failedWriteSaysWhy lowers RLIMIT_FSIZE. A write past that limit raises SIGXFSZ, which would
    // end the process. Ignored, the write fails with EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN); // as the application does: an over-large write is an error, not death
}

void SecretboxTest::streamsMatchOneShot_data()
{
    QTest::addColumn<qint64>("plainSize");
    QTest::addColumn<int>("tamper"); // -1: none; otherwise the sealed byte whose lowest bit is flipped

    // Sizes on either side of multiples of 16 and 32, including 0, where the sealed form is the
    // 16-byte tag alone.
    for (qint64 size : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 95, 96, 97})
        QTest::addRow("%lld bytes", size) << size << -1;
    // Chunks hold 1 MiB of cipher text; key-stream blocks start 32 bytes into the cipher text; four chunks
    // fill the file open's ring, so a fifth reuses the first slot.
    for (qint64 boundary : {mib, 32 + mib, 2 * mib, 4 * mib})
        for (qint64 delta : {-1, 0, 1})
            QTest::addRow("boundary %lld %+lld", boundary, delta) << boundary + delta << -1;
    // 9 MiB + 7 needs ten chunks, more than twice the four-slot ring.
    QTest::newRow("ring reused") << 9 * mib + 7 << -1;
    auto* random = QRandomGenerator::global();
    for (int i = 0; i < 3; ++i) {
        // Below 3 MiB and different on each run. The row name carries the size, so a failing size
        // can be seen.
        const qint64 size = random->bounded(3 * int(mib));
        QTest::addRow("random %lld bytes", size) << size << -1;
    }
    // The sealed form is the 16-byte tag and then the cipher text. Index 0 is in the tag and 16 is
    // the first cipher byte. For 1000 plain bytes the sealed size is 1016, so 1015 is the last
    // byte.
    QTest::newRow("flipped tag bit") << qint64(1000) << 0;
    QTest::newRow("flipped first cipher bit") << qint64(1000) << 16;
    QTest::newRow("flipped last cipher bit") << qint64(1000) << 1015;
    // mib + 100 plain bytes seal to mib + 116, so the last byte is mib + 115, just past the first
    // chunk. Likewise 5 MiB + 3 seals to 5 MiB + 19, last byte 5 MiB + 18.
    QTest::newRow("flipped last bit beyond a chunk") << qint64(mib + 100) << int(mib + 115);
    QTest::newRow("flipped last bit beyond the ring") << 5 * mib + 3 << int(5 * mib + 18);
}

void SecretboxTest::streamsMatchOneShot()
{
    QFETCH(qint64, plainSize);
    QFETCH(int, tamper);

    const QByteArray key = randomBytes(32);
    const QByteArray nonce = randomBytes(24);
    const QByteArray plain = randomBytes(plainSize);
    // The reference: plainSize + 16 bytes that every streaming path is measured against.
    QByteArray sealed = sealSecretbox(plain, key, nonce); // crypto_secretbox_easy
    const SecretBytes secretKey = SecretBytes::copyOf(key);

    // The file seal gives libsodium's bytes exactly. The input starts past some unrelated bytes; the output at
    // the start (written past the page cache where the file system allows) or past some bytes (through it).
    for (const QByteArray& before : {QByteArray(), QByteArray("12345")}) {
        // Tampering changes `sealed` only after this loop, but the file seal is checked only on
        // untampered rows. The break skips both passes.
        if (tamper >= 0)
            break;
        const QString plainPath = m_dir.filePath(QStringLiteral("plain"));
        const QString sealedPath = m_dir.filePath(QStringLiteral("sealed"));
        // "head" and "tail" around the plain text: reading must start at offset 4, the current
        // position, and take exactly plainSize bytes, leaving "tail" unread.
        QVERIFY(writeFile(plainPath, "head" + plain + "tail"));
        QVERIFY(writeFile(sealedPath, before));
        Fd in(openFile(plainPath, O_RDONLY));
        Fd out(openFile(sealedPath, O_WRONLY));
        // lseek returns the new offset, so each comparison both moves and checks the position.
        QVERIFY(::lseek(in.get(), 4, SEEK_SET) == 4 && ::lseek(out.get(), before.size(), SEEK_SET) == before.size());
        sealSecretboxFile(in.get(), plainSize, out.get(), secretKey, nonce);
        // Both offsets must have advanced by exactly the bytes consumed and produced: 4 +
        // plainSize on input, and the prefix plus plainSize + 16 on output.
        QCOMPARE(::lseek(in.get(), 0, SEEK_CUR), 4 + plainSize);
        QCOMPARE(::lseek(out.get(), 0, SEEK_CUR), before.size() + sealed.size());
        QCOMPARE(::fcntl(out.get(), F_GETFL) & O_DIRECT, 0); // the caller's flags back as they were
        QVERIFY(contentOf(sealedPath) == before + sealed);
    }

    // Flips the lowest bit of one sealed byte, after the file-seal check.
    if (tamper >= 0)
        sealed[tamper] = char(sealed[tamper] ^ 1);

    // Stays empty when the one-shot open succeeds, so comparing it with the streaming errors also
    // covers success.
    QString oneShotError;
    QByteArray oneShot;
    try {
        oneShot = openSecretbox(sealed, secretKey, nonce).view().toByteArray();
    } catch (const CryptoError& e) {
        oneShotError = e.description();
    }

    // QBuffer devices over the sealed bytes and the output array. The stream open is told the
    // exact sealed size.
    QBuffer in(&sealed);
    QByteArray streamed;
    QBuffer out(&streamed);
    QVERIFY(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
    QString streamError;
    try {
        openSecretboxStream(in, sealed.size(), out, secretKey, nonce);
    } catch (const CryptoError& e) {
        streamError = e.description();
    }

    // Equal even when both are empty. On a tampered row, the streaming open must refuse with
    // libsodium's own message.
    QCOMPARE(streamError, oneShotError);
    if (tamper >= 0)
        QVERIFY(!streamError.isEmpty());
    else
        QVERIFY(oneShot == plain && streamed == plain);

    const QString sealedPath = m_dir.filePath(QStringLiteral("in"));
    QVERIFY(writeFile(sealedPath, "xyz" + sealed + "trailing bytes that are not read"));
    for (const QByteArray& before : {QByteArray(), QByteArray("ab")}) {
        const QString openedPath = m_dir.filePath(QStringLiteral("out"));
        QVERIFY(writeFile(openedPath, before));
        Fd inFd(openFile(sealedPath, O_RDONLY));
        Fd outFd(openFile(openedPath, O_WRONLY));
        QVERIFY(::lseek(inFd.get(), 3, SEEK_SET) == 3 &&
                ::lseek(outFd.get(), before.size(), SEEK_SET) == before.size());
        // Records each reported `done`. Every report must give the sealed size as `total`.
        QList<qint64> progress;
        StreamControl control;
        control.progress = [&](qint64 done, qint64 total) {
            QCOMPARE(total, qint64(sealed.size()));
            progress << done;
        };
        QString fileError;
        try {
            openSecretboxFile(inFd.get(), sealed.size(), outFd.get(), secretKey, nonce, control);
        } catch (const CryptoError& e) {
            fileError = e.description();
        }
        QCOMPARE(fileError, oneShotError);
        // Checked before the `continue`, so the flags must be restored on failing rows too.
        QCOMPARE(::fcntl(outFd.get(), F_GETFL) & O_DIRECT, 0);
        if (tamper >= 0)
            continue;
        QVERIFY(contentOf(openedPath) == before + plain);
        QCOMPARE(::lseek(inFd.get(), 0, SEEK_CUR), 3 + sealed.size());
        QCOMPARE(::lseek(outFd.get(), 0, SEEK_CUR), before.size() + plainSize);
        // About once a chunk, rising to the total.
        QVERIFY(progress.size() >= (plainSize + mib - 1) / mib && progress.size() <= plainSize / mib + 2);
        // Each report must rise above the previous one, or above 16 for the first, and by at most
        // 1 MiB.
        for (qsizetype i = 0; i < progress.size(); ++i)
            QVERIFY(progress[i] > (i > 0 ? progress[i - 1] : 16) &&
                    progress[i] - (i > 0 ? progress[i - 1] : 16) <= mib);
        // An empty plain text need not report the total.
        if (plainSize > 0)
            QCOMPARE(progress.last(), qint64(sealed.size()));
    }
}

void SecretboxTest::cancelStopsBetweenChunks_data()
{
    QTest::addColumn<int>("cancelAfterChunks"); // 0: cancelled before it starts

    QTest::newRow("before the first chunk") << 0;
    QTest::newRow("after the first chunk") << 1;
    QTest::newRow("with the ring full") << 5;
}

void SecretboxTest::cancelStopsBetweenChunks()
{
    QFETCH(int, cancelAfterChunks);
    const QByteArray key = randomBytes(32);
    const QByteArray nonce = randomBytes(24);
    // 16 MiB seals into sixteen chunks, so every cancel point lands well before the end.
    const QByteArray sealed = sealSecretbox(randomBytes(16 * mib), key, nonce);
    const QString sealedPath = m_dir.filePath(QStringLiteral("cancel-in"));
    QVERIFY(writeFile(sealedPath, sealed));
    Fd in(openFile(sealedPath, O_RDONLY));
    Fd out(openFile(m_dir.filePath(QStringLiteral("cancel-out")), O_WRONLY | O_CREAT | O_TRUNC));

    // Set from the start for row 0. Otherwise the progress callback sets it on the Nth report, and
    // the test then expects exactly N reports: cancellation is checked before the next chunk is
    // reported.
    std::atomic<bool> cancel = cancelAfterChunks == 0;
    int chunks = 0;
    StreamControl control;
    control.cancel = &cancel;
    control.progress = [&](qint64, qint64) {
        if (++chunks == cancelAfterChunks)
            cancel = true;
    };
    QString error;
    try {
        openSecretboxFile(in.get(), sealed.size(), out.get(), SecretBytes::copyOf(key), nonce, control);
    } catch (const StreamCancelled& e) {
        error = e.description();
    }
    // A run that finishes without throwing leaves `error` empty and fails here.
    QCOMPARE(error, QStringLiteral("cancelled"));
    QCOMPARE(chunks, cancelAfterChunks); // not one chunk more
}

void SecretboxTest::failedWriteSaysWhy_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<qint64>("sizeLimit"); // RLIMIT_FSIZE while writing; 0: none
    QTest::addColumn<int>("errorNumber");

    // Every write to /dev/full fails with ENOSPC.
    QTest::newRow("full device") << QStringLiteral("/dev/full") << qint64(0) << ENOSPC;
    // 3 MiB is a whole number of chunks. 3 MiB + 12345 is not, so one write crosses the limit
    // partway.
    QTest::newRow("over the file size limit") << QString() << 3 * mib << EFBIG;
    // The write that crosses the limit comes back short; the rest is tried again and then refused.
    QTest::newRow("short write at the file size limit") << QString() << 3 * mib + 12345 << EFBIG;
}

void SecretboxTest::failedWriteSaysWhy()
{
    QFETCH(QString, target);
    QFETCH(qint64, sizeLimit);
    QFETCH(int, errorNumber);
    const QByteArray key = randomBytes(32);
    const QByteArray nonce = randomBytes(24);
    // Six MiB of output passes both size limits.
    const QByteArray sealed = sealSecretbox(randomBytes(6 * mib), key, nonce);
    const QString sealedPath = m_dir.filePath(QStringLiteral("fail-in"));
    QVERIFY(writeFile(sealedPath, sealed));
    if (target.isEmpty())
        target = m_dir.filePath(QStringLiteral("fail-out"));
    Fd in(openFile(sealedPath, O_RDONLY));
    Fd out(openFile(target, O_WRONLY | O_CREAT | O_TRUNC));
    QVERIFY(out.get() >= 0);

    // The current limits are saved first, so they can be restored right after the call.
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    if (sizeLimit > 0) {
        rlimit limited = saved;
        limited.rlim_cur = rlim_t(sizeLimit);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    std::optional<StreamIoError> error;
    try {
        openSecretboxFile(in.get(), sealed.size(), out.get(), SecretBytes::copyOf(key), nonce);
    } catch (const StreamIoError& e) {
        // The exception is copied out, so the checks run only after the limit is restored.
        error = e;
    }
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &saved), 0);

    QVERIFY(error.has_value());
    QVERIFY(error->isWrite());
    QCOMPARE(error->errorNumber(), errorNumber);
    // The description must be the strerror text for that errno.
    QCOMPARE(error->description(), QString::fromLocal8Bit(std::strerror(errorNumber)));
}

void SecretboxTest::shortInputIsAReadError()
{
    const QByteArray key = randomBytes(32);
    const QByteArray nonce = randomBytes(24);
    const QByteArray sealed = sealSecretbox(randomBytes(2 * mib), key, nonce);
    const QString sealedPath = m_dir.filePath(QStringLiteral("short-in"));
    // The file is 10 bytes shorter than the size passed below, so the open runs out of input. That
    // must be a read error, not a crypto refusal.
    QVERIFY(writeFile(sealedPath, sealed.left(sealed.size() - 10)));
    Fd in(openFile(sealedPath, O_RDONLY));
    Fd out(openFile(m_dir.filePath(QStringLiteral("short-out")), O_WRONLY | O_CREAT | O_TRUNC));
    try {
        openSecretboxFile(in.get(), sealed.size(), out.get(), SecretBytes::copyOf(key), nonce);
        QFAIL("a short input was opened");
    } catch (const StreamIoError& e) {
        QVERIFY(!e.isWrite());
        QCOMPARE(e.description(), QStringLiteral("the file ended early"));
    }
}

QTEST_GUILESS_MAIN(SecretboxTest)
#include "tst_secretbox.moc"
