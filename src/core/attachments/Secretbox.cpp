#include "attachments/Secretbox.h"

#include "platform/FileSystem.h"
#include "wallet/Errors.h"

#include <QFileDevice>
#include <QIODevice>

#include <sodium.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

namespace pevra {

namespace {

constexpr qsizetype tagSize = crypto_secretbox_MACBYTES; // 16
constexpr qsizetype blockSize = 64;                      // one Salsa20 key-stream block
constexpr qsizetype polyKeySize = 32; // the head of block 0 keys Poly1305; cipher byte 0 is stream byte 32
constexpr qsizetype chunkSize = qsizetype(1) << 20; // ~1 ms of work: cancel is noticed well within 100 ms
constexpr int ringChunks = 6;                       // read ahead, transform, write behind: 6 MiB in all
constexpr qint64 directAlignment = 4096;            // what direct writes need of offsets, lengths and memory

StreamIoError endedEarly()
{
    return StreamIoError(false, 0);
}

void checkSizes(const SecretBytes& key, QByteArrayView nonce)
{
    if (key.size() != crypto_secretbox_KEYBYTES || nonce.size() != crypto_secretbox_NONCEBYTES)
        throw CryptoError(QStringLiteral("Secretbox open failed: the key must be 32 bytes and the nonce 24 bytes"));
}

CryptoError tooShort()
{
    return CryptoError(QStringLiteral("Secretbox open failed: the sealed data is shorter than 16 bytes"));
}

CryptoError notAuthentic()
{
    return CryptoError(QStringLiteral("Secretbox open failed: the data does not authenticate"));
}

// libsodium's secretbox taken apart so that it can run over a file chunk by chunk: HSalsa20 gives the subkey;
// the first 32 bytes of Salsa20 key-stream block 0 key Poly1305 and the cipher text is XORed with the stream
// from byte 32 on; the authenticator covers the cipher text. Chunks may end anywhere.
class SecretboxCipher final
{
public:
    enum class Direction { open, seal };

    SecretboxCipher(Direction direction, const SecretBytes& key, QByteArrayView nonce)
        : m_direction(direction)
        , m_subkey(crypto_stream_salsa20_KEYBYTES)
        , m_poly(sizeof(crypto_onetimeauth_poly1305_state))
        , m_block(blockSize)
    {
        // sodium_malloc places a block at the end of its page, so a multiple of 16 bytes keeps the state aligned.
        static_assert(sizeof(crypto_onetimeauth_poly1305_state) % 16 == 0);
        ensureSodium();
        const auto* n = reinterpret_cast<const unsigned char*>(nonce.data());
        std::copy_n(n + 16, sizeof m_nonce, m_nonce);
        SecretBytes polyKey(crypto_onetimeauth_poly1305_KEYBYTES);
        if (crypto_core_hsalsa20(m_subkey.data(), n, key.data(), nullptr) != 0 ||
            crypto_stream_salsa20(polyKey.data(), static_cast<unsigned long long>(polyKey.size()), m_nonce,
                                  m_subkey.data()) != 0 ||
            crypto_onetimeauth_poly1305_init(state(), polyKey.data()) != 0)
            throw notAuthentic();
    }

    /// The next `size` bytes, from `in` to `out` (which may be the same place).
    void update(const unsigned char* in, unsigned char* out, qsizetype size)
    {
        if (m_direction == Direction::open)
            authenticate(in, size);
        applyKeyStream(in, out, size, m_position);
        if (m_direction == Direction::seal)
            authenticate(out, size);
        m_position += static_cast<quint64>(size);
    }

    // The two halves of update(), for callers that run them on different threads (each half on one thread at a
    // time): the authenticator takes the cipher text in order; the key stream goes to any part by its position.

    /// Adds the next `size` bytes of cipher text to the authenticator.
    void authenticate(const unsigned char* cipher, qsizetype size) noexcept
    {
        if (size > 0 && crypto_onetimeauth_poly1305_update(state(), cipher, static_cast<unsigned long long>(size)) != 0)
            m_failed = true;
    }

    /// XORs the key stream for cipher bytes [position, position + size) into `in`, giving `out`.
    void applyKeyStream(const unsigned char* in, unsigned char* out, qsizetype size, quint64 position)
    {
        quint64 streamPosition = position + polyKeySize;
        while (size > 0) {
            const quint64 counter = streamPosition / blockSize;
            const qsizetype offset = qsizetype(streamPosition % blockSize);
            qsizetype n;
            if (offset == 0 && size >= blockSize) {
                n = size - size % blockSize;
                if (crypto_stream_salsa20_xor_ic(out, in, static_cast<unsigned long long>(n), m_nonce, counter,
                                                 m_subkey.data()) != 0)
                    throw notAuthentic();
            } else {
                // A part of one block: run the whole block over a copy and keep the part.
                n = std::min(size, blockSize - offset);
                sodium_memzero(m_block.data(), blockSize);
                std::copy_n(in, n, m_block.data() + offset);
                if (crypto_stream_salsa20_xor_ic(m_block.data(), m_block.data(), blockSize, m_nonce, counter,
                                                 m_subkey.data()) != 0)
                    throw notAuthentic();
                std::copy_n(m_block.data() + offset, n, out);
            }
            in += n;
            out += n;
            size -= n;
            streamPosition += static_cast<quint64>(n);
        }
    }

    /// Whether `tag` authenticates everything seen (open).
    bool verify(const unsigned char* tag)
    {
        unsigned char computed[tagSize];
        finish(computed);
        return crypto_verify_16(computed, tag) == 0;
    }

    /// The authenticator of everything sealed (seal).
    void finish(unsigned char* tag)
    {
        if (m_failed || crypto_onetimeauth_poly1305_final(state(), tag) != 0)
            throw notAuthentic();
    }

private:
    crypto_onetimeauth_poly1305_state* state()
    {
        return reinterpret_cast<crypto_onetimeauth_poly1305_state*>(m_poly.data());
    }

    Direction m_direction;
    unsigned char m_nonce[crypto_stream_salsa20_NONCEBYTES]; // the nonce's last 8 bytes, used under the subkey
    SecretBytes m_subkey;
    SecretBytes m_poly;  // crypto_onetimeauth_poly1305_state: it holds the one-time key
    SecretBytes m_block; // plain bytes pass through it
    quint64 m_position = 0;
    bool m_failed = false;
};

QString deviceName(const QIODevice& device)
{
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    return file ? file->fileName() : QStringLiteral("stream");
}

void readFully(QIODevice& in, unsigned char* data, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        const qint64 n = in.read(reinterpret_cast<char*>(data) + done, size - done);
        if (n <= 0)
            throw FileError(deviceName(in), n < 0 ? in.errorString() : QStringLiteral("the file ended early"));
        done += n;
    }
}

void writeFully(QIODevice& out, const unsigned char* data, qsizetype size)
{
    if (size > 0 && out.write(reinterpret_cast<const char*>(data), size) != size)
        throw FileError(deviceName(out), out.errorString());
}

// 0, or the errno of the failure; -1 when the file ends first.
int preadFully(int fd, unsigned char* data, qsizetype size, qint64 offset)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return -1;
        data += n;
        size -= n;
        offset += n;
    }
    return 0;
}

int pwriteFully(int fd, const unsigned char* data, qsizetype size, qint64 offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        data += n;
        size -= n;
        offset += n;
    }
    return 0;
}

[[noreturn]] void throwIo(bool write, int error)
{
    if (error < 0)
        throw endedEarly();
    throw StreamIoError(write, error);
}

// Starts writing a range back to the disk at once, without waiting: the disk works while we go on, the final
// data sync finds only the last few chunks still in flight, and dirty pages never pile up into a long stall.
int writeBack(int fd, qint64 offset, qint64 size)
{
#if defined(__linux__)
    while (::sync_file_range(fd, off_t(offset), off_t(size), SYNC_FILE_RANGE_WRITE) != 0) {
        if (errno == EINTR)
            continue;
        // Devices and pipes have nothing to write back.
        return errno == ESPIPE || errno == EINVAL ? 0 : errno;
    }
#else
    Q_UNUSED(fd);
    Q_UNUSED(offset);
    Q_UNUSED(size);
#endif
    return 0;
}

qint64 currentOffset(int fd, bool write)
{
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    if (offset < 0)
        throw StreamIoError(write, errno);
    return offset;
}

void setOffset(int fd, qint64 offset, bool write)
{
    if (::lseek(fd, off_t(offset), SEEK_SET) < 0)
        throw StreamIoError(write, errno);
}

bool cancelled(const StreamControl& control)
{
    return control.cancel && control.cancel->load(std::memory_order_relaxed);
}

// What the writer does to each chunk, in order, just before writing it: work that needs the finished bytes, done
// there rather than on the transforming thread.
using BeforeWrite = std::function<void(const unsigned char*, qsizetype)>;

// Moves `size` bytes from one file to another through a transformation, in chunks, with three threads at work:
// a reader fills a small ring of chunk buffers ahead, the calling thread transforms them in place, and a writer
// writes behind, several finished chunks in one request when the disk lags. The writer writes past the page
// cache (O_DIRECT) where the output allows it: on a virtual machine filling fresh page-cache pages can cost
// more than the cipher itself, while a direct write costs almost no processor time; what goes through the page
// cache is pushed to the disk as it goes. The caller makes the data durable at the end.
class ChunkPipeline final
{
public:
    ChunkPipeline(int inFd, qint64 inOffset, int outFd, qint64 outOffset, qint64 size, BeforeWrite beforeWrite = {})
        : m_beforeWrite(std::move(beforeWrite))
        , m_inFd(inFd)
        , m_inOffset(inOffset)
        , m_outFd(outFd)
        , m_outOffset(outOffset)
        , m_size(size)
        , m_lead(outOffset % directAlignment)
        , m_chunks(size <= chunkSize - m_lead ? (size > 0 ? 1 : 0)
                                              : 1 + (size - (chunkSize - m_lead) + chunkSize - 1) / chunkSize)
        , m_ringBytes(size_t(std::min<qint64>(m_chunks, ringChunks) * chunkSize))
    {
        if (m_chunks == 0)
            return;
        void* ring = ::mmap(nullptr, m_ringBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (ring == MAP_FAILED)
            throw std::bad_alloc();
        m_ring = static_cast<unsigned char*>(ring);
#if defined(MADV_DONTDUMP)
        ::madvise(m_ring, m_ringBytes, MADV_DONTDUMP); // plain text stays out of core dumps where it can
#endif
        // Fresh pages are slow to fault in; do it before the work starts, not in the middle of the pipe.
        sodium_memzero(m_ring, m_ringBytes);
        if (::posix_fadvise(inFd, off_t(inOffset), off_t(size), POSIX_FADV_SEQUENTIAL) != 0) {
            // Only advice: reading works without it.
        }
        m_outFlags = ::fcntl(outFd, F_GETFL);
        m_directAllowed = m_outFlags >= 0;
        m_directOn = m_directAllowed && (m_outFlags & O_DIRECT) != 0;
        try {
            m_reader = std::thread([this] { readLoop(); });
            m_writer = std::thread([this] { writeLoop(); });
        } catch (...) {
            stop();
            throw;
        }
    }

    ~ChunkPipeline()
    {
        stop();
    }

    Q_DISABLE_COPY_MOVE(ChunkPipeline)

    /// Passes every chunk, in order and in place, through `transform(data, size, position)` on this thread;
    /// returns once all is written.
    template<typename Transform>
    void run(Transform&& transform, const StreamControl& control, qint64 progressBase, qint64 progressTotal)
    {
        for (qint64 k = 0; k < m_chunks; ++k) {
            if (cancelled(control))
                throw StreamCancelled();
            waitFor(control, [&] { return m_read > k; });
            const qsizetype size = chunkLength(k);
            transform(chunkData(k), size, chunkStart(k));
            {
                std::lock_guard lock(m_mutex);
                ++m_transformed;
            }
            m_writerWake.notify_one();
            if (control.progress)
                control.progress(progressBase + chunkStart(k) + size, progressTotal);
        }
        waitFor(control, [&] { return m_written == m_chunks; });
        if (cancelled(control))
            throw StreamCancelled();
    }

private:
    // The first chunk is short by the output's lead, so that every later one starts on a block of the output
    // and on a page of the ring: a direct write of several chunks then needs every part aligned.
    qint64 chunkStart(qint64 k) const
    {
        return k == 0 ? 0 : chunkSize - m_lead + (k - 1) * chunkSize;
    }
    unsigned char* chunkData(qint64 k) const
    {
        return m_ring + (k % ringChunks) * chunkSize + (k == 0 ? m_lead : 0);
    }
    qsizetype chunkLength(qint64 k) const
    {
        return qsizetype(std::min<qint64>(k == 0 ? chunkSize - m_lead : chunkSize, m_size - chunkStart(k)));
    }

    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_readerWake.notify_one();
        m_writerWake.notify_one();
        if (m_reader.joinable())
            m_reader.join();
        if (m_writer.joinable())
            m_writer.join();
        if (m_directAllowed && m_directOn != ((m_outFlags & O_DIRECT) != 0))
            ::fcntl(m_outFd, F_SETFL, m_outFlags); // as the caller opened it
        if (m_ring) {
            sodium_memzero(m_ring, m_ringBytes);
            ::munmap(m_ring, m_ringBytes);
            m_ring = nullptr;
        }
    }

    // Waits for the reader or writer, looking at the cancel flag every few milliseconds.
    template<typename Ready> void waitFor(const StreamControl& control, Ready ready)
    {
        std::unique_lock lock(m_mutex);
        while (!ready() && m_error == 0) {
            if (cancelled(control))
                throw StreamCancelled();
            m_cipherWake.wait_for(lock, std::chrono::milliseconds(10));
        }
        if (!ready())
            throwIo(m_errorIsWrite, m_error);
    }

    void fail(int error, bool write)
    {
        if (m_error == 0) {
            m_error = error;
            m_errorIsWrite = write;
        }
        m_stop = true;
        m_readerWake.notify_one();
        m_writerWake.notify_one();
    }

    void readLoop()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop && m_read < m_chunks) {
            if (m_read - m_written >= ringChunks) {
                m_readerWake.wait(lock);
                continue;
            }
            const qint64 k = m_read;
            lock.unlock();
            const int error = preadFully(m_inFd, chunkData(k), chunkLength(k), m_inOffset + chunkStart(k));
            lock.lock();
            if (error != 0) {
                fail(error, false);
                break;
            }
            ++m_read;
            m_cipherWake.notify_one();
        }
        m_cipherWake.notify_one();
    }

    void writeLoop()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop && m_written < m_chunks) {
            if (m_written == m_transformed) {
                m_writerWake.wait(lock);
                continue;
            }
            const qint64 first = m_written;
            const qint64 end = m_transformed;
            lock.unlock();
            if (m_beforeWrite)
                for (qint64 k = first; k < end; ++k)
                    m_beforeWrite(chunkData(k), chunkLength(k));
            const int error = writeChunks(first, end);
            lock.lock();
            if (error != 0) {
                fail(error, true);
                break;
            }
            m_written = end;
            m_readerWake.notify_one();
            m_cipherWake.notify_one();
        }
        m_cipherWake.notify_one();
    }

    // Chunks first..end-1 in one request. Direct writes need block-aligned offsets and lengths (the ring's
    // buffers are page-aligned already), so a range's unaligned ends go through the page cache.
    int writeChunks(qint64 first, qint64 end)
    {
        iovec parts[ringChunks];
        int count = 0;
        qint64 bytes = 0;
        for (qint64 k = first; k < end; ++k) {
            parts[count++] = {chunkData(k), size_t(chunkLength(k))};
            bytes += chunkLength(k);
        }
        const qint64 from = m_outOffset + chunkStart(first);
        const qint64 to = from + bytes;
        qint64 directFrom = (from + directAlignment - 1) / directAlignment * directAlignment;
        qint64 directTo = to / directAlignment * directAlignment;
        if (!m_directAllowed || directFrom >= directTo)
            directFrom = directTo = to;
        if (const int error = writeSpan(parts, count, from, from, directFrom, false))
            return error;
        if (const int error = writeSpan(parts, count, from, directFrom, directTo, true))
            return error;
        return writeSpan(parts, count, from, directTo, to, false);
    }

    // Writes file offsets [from, to) of the parts, which start at file offset `base`.
    int writeSpan(const iovec* parts, int count, qint64 base, qint64 from, qint64 to, bool direct)
    {
        if (from >= to)
            return 0;
        if (direct != m_directOn) {
            const int flags = direct ? (m_outFlags | O_DIRECT) : (m_outFlags & ~O_DIRECT);
            if (::fcntl(m_outFd, F_SETFL, flags) == 0)
                m_directOn = direct;
            else if (direct)
                return refuseDirect(parts, count, base, from, to); // e.g. a file system without direct I/O
            else
                return errno;
        }
        const int error = pwritevFully(parts, count, to - from, from, from - base);
        if (direct && error == EINVAL)
            return refuseDirect(parts, count, base, from, to);
        if (error != 0 || direct)
            return error;
        return writeBack(m_outFd, from, to - from);
    }

    int refuseDirect(const iovec* parts, int count, qint64 base, qint64 from, qint64 to)
    {
        m_directAllowed = false;
        return writeSpan(parts, count, base, from, to, false);
    }

    // Writes `bytes` of the parts, after skipping `skip` bytes of them, at `offset`.
    int pwritevFully(const iovec* parts, int count, qint64 bytes, qint64 offset, qint64 skip)
    {
        iovec local[ringChunks];
        int n = 0;
        for (int i = 0; i < count; ++i) {
            const qint64 length = qint64(parts[i].iov_len);
            if (skip >= length) {
                skip -= length;
                continue;
            }
            local[n++] = {static_cast<unsigned char*>(parts[i].iov_base) + skip, size_t(length - skip)};
            skip = 0;
        }
        // Trim to `bytes`.
        qint64 left = bytes;
        int used = 0;
        while (used < n && left > 0) {
            local[used].iov_len = size_t(std::min<qint64>(qint64(local[used].iov_len), left));
            left -= qint64(local[used].iov_len);
            ++used;
        }
        iovec* next = local;
        while (bytes > 0) {
            const ssize_t written = ::pwritev(m_outFd, next, used, off_t(offset));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                return errno;
            if (written == 0)
                return EIO;
            bytes -= written;
            offset += written;
            for (qint64 done = written; done > 0;) {
                if (done >= qint64(next->iov_len)) {
                    done -= qint64(next->iov_len);
                    ++next;
                    --used;
                } else {
                    next->iov_base = static_cast<unsigned char*>(next->iov_base) + done;
                    next->iov_len -= size_t(done);
                    done = 0;
                }
            }
        }
        return 0;
    }

    const BeforeWrite m_beforeWrite;
    const int m_inFd;
    const qint64 m_inOffset;
    const int m_outFd;
    const qint64 m_outOffset;
    const qint64 m_size;
    const qint64 m_lead; // how far the output starts into a block
    const qint64 m_chunks;
    const size_t m_ringBytes;
    unsigned char* m_ring = nullptr;
    // Only the writer changes these once the threads run.
    int m_outFlags = -1;
    bool m_directAllowed = false;
    bool m_directOn = false;

    std::mutex m_mutex;
    std::condition_variable m_readerWake;
    std::condition_variable m_writerWake;
    std::condition_variable m_cipherWake;
    qint64 m_read = 0;        // chunks read into the ring
    qint64 m_transformed = 0; // chunks transformed in place
    qint64 m_written = 0;     // chunks written out; their ring slots are free again
    int m_error = 0;          // errno of the failed read or write; -1 when the input ended early
    bool m_errorIsWrite = false;
    bool m_stop = false;
    std::thread m_reader;
    std::thread m_writer;
};

} // namespace

StreamCancelled::StreamCancelled()
    : Error(QStringLiteral("cancelled"))
{}

StreamIoError::StreamIoError(bool write, int errorNumber)
    : Error(errorNumber == 0 ? QStringLiteral("the file ended early") : qt_error_string(errorNumber))
    , m_write(write)
    , m_errorNumber(errorNumber)
{}

SecretBytes openSecretbox(QByteArrayView sealed, const SecretBytes& key, QByteArrayView nonce)
{
    checkSizes(key, nonce);
    if (sealed.size() < tagSize)
        throw tooShort();
    ensureSodium();
    SecretBytes plain(sealed.size() - tagSize);
    // A zero-length open still needs a writable pointer.
    unsigned char dummy = 0;
    if (crypto_secretbox_open_easy(plain.isEmpty() ? &dummy : plain.data(),
                                   reinterpret_cast<const unsigned char*>(sealed.data()),
                                   static_cast<unsigned long long>(sealed.size()),
                                   reinterpret_cast<const unsigned char*>(nonce.data()), key.data()) != 0)
        throw notAuthentic();
    return plain;
}

void openSecretboxStream(QIODevice& in, qint64 sealedSize, QIODevice& out, const SecretBytes& key, QByteArrayView nonce)
{
    checkSizes(key, nonce);
    if (sealedSize < tagSize)
        throw tooShort();
    SecretboxCipher cipher(SecretboxCipher::Direction::open, key, nonce);
    unsigned char tag[tagSize];
    readFully(in, tag, tagSize);

    SecretBytes chunk(chunkSize);
    for (qint64 remaining = sealedSize - tagSize; remaining > 0;) {
        const qsizetype size = qsizetype(std::min<qint64>(remaining, chunkSize));
        readFully(in, chunk.data(), size);
        cipher.update(chunk.data(), chunk.data(), size);
        writeFully(out, chunk.data(), size);
        remaining -= size;
    }
    if (!cipher.verify(tag))
        throw notAuthentic();
}

void openSecretboxFile(int inFd, qint64 sealedSize, int outFd, const SecretBytes& key, QByteArrayView nonce,
                       const StreamControl& control)
{
    checkSizes(key, nonce);
    if (sealedSize < tagSize)
        throw tooShort();
    const qint64 inOffset = currentOffset(inFd, false);
    const qint64 outOffset = currentOffset(outFd, true);
    const qint64 plainSize = sealedSize - tagSize;
    SecretboxCipher cipher(SecretboxCipher::Direction::open, key, nonce);
    unsigned char tag[tagSize];
    if (const int error = preadFully(inFd, tag, tagSize, inOffset))
        throwIo(false, error);
    {
        // The whole cipher on this thread: when the disk bounds the open anyway, a third busy thread only takes
        // processor time from the window (its longest stall during a 2 GiB open went from about 5 to 10-23 ms).
        ChunkPipeline pipeline(inFd, inOffset + tagSize, outFd, outOffset, plainSize);
        pipeline.run([&](unsigned char* chunk, qsizetype size, qint64) { cipher.update(chunk, chunk, size); }, control,
                     tagSize, sealedSize);
    }
    if (!cipher.verify(tag))
        throw notAuthentic(); // nothing to make durable: the caller discards what was written
    if (const int error = syncFileData(outFd))
        throw StreamIoError(true, error);
    setOffset(inFd, inOffset + sealedSize, false);
    setOffset(outFd, outOffset + plainSize, true);
}

void sealSecretboxFile(int inFd, qint64 plainSize, int outFd, const SecretBytes& key, QByteArrayView nonce,
                       const StreamControl& control)
{
    checkSizes(key, nonce);
    const qint64 inOffset = currentOffset(inFd, false);
    const qint64 outOffset = currentOffset(outFd, true);
    SecretboxCipher cipher(SecretboxCipher::Direction::seal, key, nonce);
    {
        // The cipher text goes after the place of the authenticator, which is known only at the end.
        // The authenticator runs on the writer's thread as the cipher text goes out, the key stream on this one: the
        // companion tool has no window to share the processors with.
        ChunkPipeline pipeline(
            inFd, inOffset, outFd, outOffset + tagSize, plainSize,
            [&cipher](const unsigned char* chunk, qsizetype size) { cipher.authenticate(chunk, size); });
        pipeline.run([&](unsigned char* chunk, qsizetype size,
                         qint64 position) { cipher.applyKeyStream(chunk, chunk, size, quint64(position)); },
                     control, 0, plainSize);
    }
    unsigned char tag[tagSize];
    cipher.finish(tag);
    if (int error = pwriteFully(outFd, tag, tagSize, outOffset); error != 0 || (error = syncFileData(outFd)) != 0)
        throw StreamIoError(true, error);
    setOffset(inFd, inOffset + plainSize, false);
    setOffset(outFd, outOffset + tagSize + plainSize, true);
}

} // namespace pevra
