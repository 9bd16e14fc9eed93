#include "attachments/Secretbox.h"

#include "platform/FileSystem.h"
#include "wallet/Errors.h"

#include <QFileDevice>
#include <QIODevice>

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace pevra {

namespace {

constexpr qsizetype tagSize = crypto_secretbox_MACBYTES; // 16
constexpr qsizetype firstPart = 32;                      // cipher bytes covered by key-stream block 0
constexpr qsizetype chunkSize = qsizetype(1) << 20;      // a multiple of the 64-byte key-stream block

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

} // namespace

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

// libsodium's secretbox taken apart so that it can run over a file: HSalsa20 gives the subkey; key-stream
// block 0 gives the Poly1305 key (its first 32 bytes) and covers the first 32 cipher bytes; the rest is
// Salsa20 from block counter 1. The authenticator is compared only once every byte has been seen.
void openSecretboxStream(QIODevice& in, qint64 sealedSize, QIODevice& out, const SecretBytes& key, QByteArrayView nonce)
{
    checkSizes(key, nonce);
    if (sealedSize < tagSize)
        throw tooShort();
    ensureSodium();
    const auto* n = reinterpret_cast<const unsigned char*>(nonce.data());

    unsigned char tag[tagSize];
    readFully(in, tag, tagSize);

    SecretBytes subkey(crypto_stream_salsa20_KEYBYTES);
    SecretBytes polyKey(crypto_onetimeauth_poly1305_KEYBYTES);
    SecretBytes block0(64);
    SecretBytes chunk(chunkSize);
    crypto_onetimeauth_poly1305_state poly;
    if (crypto_core_hsalsa20(subkey.data(), n, key.data(), nullptr) != 0 ||
        crypto_stream_salsa20(polyKey.data(), polyKey.size(), n + 16, subkey.data()) != 0 ||
        crypto_onetimeauth_poly1305_init(&poly, polyKey.data()) != 0)
        throw notAuthentic();

    qint64 remaining = sealedSize - tagSize;
    quint64 blockCounter = 1;
    bool first = true;
    while (remaining > 0) {
        const qsizetype size = first ? std::min<qint64>(remaining, firstPart) : std::min<qint64>(remaining, chunkSize);
        readFully(in, chunk.data(), size);
        if (crypto_onetimeauth_poly1305_update(&poly, chunk.data(), static_cast<unsigned long long>(size)) != 0)
            throw notAuthentic();
        if (first) {
            // Block 0 behind the Poly1305 key's 32 bytes, exactly as the one-shot open lays it out.
            sodium_memzero(block0.data(), 64);
            std::copy_n(chunk.data(), size, block0.data() + firstPart);
            if (crypto_stream_salsa20_xor(block0.data(), block0.data(),
                                          static_cast<unsigned long long>(firstPart + size), n + 16,
                                          subkey.data()) != 0)
                throw notAuthentic();
            std::copy_n(block0.data() + firstPart, size, chunk.data());
        } else {
            if (crypto_stream_salsa20_xor_ic(chunk.data(), chunk.data(), static_cast<unsigned long long>(size), n + 16,
                                             blockCounter, subkey.data()) != 0)
                throw notAuthentic();
            blockCounter += static_cast<quint64>(size / 64);
        }
        writeFully(out, chunk.data(), size);
        remaining -= size;
        first = false;
    }

    unsigned char computed[tagSize];
    crypto_onetimeauth_poly1305_final(&poly, computed);
    sodium_memzero(&poly, sizeof poly);
    if (crypto_verify_16(computed, tag) != 0)
        throw notAuthentic();
}

StreamCancelled::StreamCancelled()
    : Error(QStringLiteral("cancelled"))
{}

StreamIoError::StreamIoError(bool isWrite, int errorNumber)
    : Error(systemErrorText(errorNumber))
    , m_isWrite(isWrite)
    , m_errorNumber(errorNumber)
{}

namespace {

// Plain descriptor I/O under the QIODevice the streaming open reads and writes, with the control's checks.
class ControlledDevice final : public QIODevice
{
public:
    ControlledDevice(int fd, qint64 total, const StreamControl& control)
        : m_fd(fd)
        , m_total(total)
        , m_control(control)
    {}

protected:
    qint64 readData(char* data, qint64 size) override
    {
        if (m_control.cancel && m_control.cancel->load(std::memory_order_relaxed))
            throw StreamCancelled();
        for (;;) {
            const ssize_t n = ::read(m_fd, data, size_t(size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw StreamIoError(false, errno);
            m_done += n;
            if (m_control.progress)
                m_control.progress(m_done, m_total);
            return n;
        }
    }
    qint64 writeData(const char* data, qint64 size) override
    {
        qint64 done = 0;
        while (done < size) {
            const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw StreamIoError(true, errno);
            done += n;
        }
        return done;
    }

private:
    int m_fd;
    qint64 m_total;
    qint64 m_done = 0;
    const StreamControl& m_control;
};

} // namespace

void openSecretboxFile(int inFd, qint64 sealedSize, int outFd, const SecretBytes& key, QByteArrayView nonce,
                       const StreamControl& control)
{
    ControlledDevice in(inFd, sealedSize, control);
    ControlledDevice out(outFd, sealedSize, StreamControl{});
    in.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    out.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    openSecretboxStream(in, sealedSize, out, key, nonce);
    if (::fdatasync(outFd) != 0)
        throw StreamIoError(true, errno);
}

} // namespace pevra
