// The streaming secretbox open against libsodium's one-shot open. Input: a mode byte, a 32-byte key, a
// 24-byte nonce, then the rest. Mode even: the rest is taken as a sealed box. Mode odd: the rest is sealed
// first, so that opening succeeds and the streamed output can be compared at any length.
#include "attachments/Secretbox.h"
#include "platform/Error.h"

#include <QBuffer>

#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace pevra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t header = 1 + crypto_secretbox_KEYBYTES + crypto_secretbox_NONCEBYTES;
    if (size < header || sodium_init() < 0)
        return 0;
    const bool sealFirst = data[0] & 1;
    const SecretBytes key = SecretBytes::copyOf(QByteArrayView(data + 1, crypto_secretbox_KEYBYTES));
    const QByteArray nonce(reinterpret_cast<const char*>(data + 1 + crypto_secretbox_KEYBYTES),
                           crypto_secretbox_NONCEBYTES);
    const auto* nonceBytes = reinterpret_cast<const unsigned char*>(nonce.constData());
    QByteArray sealed(reinterpret_cast<const char*>(data + header), qsizetype(size - header));
    if (sealFirst) {
        QByteArray box(sealed.size() + crypto_secretbox_MACBYTES, Qt::Uninitialized);
        if (crypto_secretbox_easy(reinterpret_cast<unsigned char*>(box.data()),
                                  reinterpret_cast<const unsigned char*>(sealed.constData()),
                                  static_cast<unsigned long long>(sealed.size()), nonceBytes, key.data()) != 0)
            std::abort();
        sealed = box;
    }

    QByteArray expected(qMax<qsizetype>(sealed.size() - crypto_secretbox_MACBYTES, 0), Qt::Uninitialized);
    const bool oneShotOpens =
        sealed.size() >= qsizetype(crypto_secretbox_MACBYTES) &&
        crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(expected.data()),
                                   reinterpret_cast<const unsigned char*>(sealed.constData()),
                                   static_cast<unsigned long long>(sealed.size()), nonceBytes, key.data()) == 0;
    if (sealFirst && !oneShotOpens)
        std::abort();

    QBuffer in(&sealed);
    QByteArray streamed;
    QBuffer out(&streamed);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        std::abort();
    bool streamOpens = true;
    try {
        openSecretboxStream(in, sealed.size(), out, key, nonce);
    } catch (const Error&) {
        streamOpens = false;
    }
    if (streamOpens != oneShotOpens || (oneShotOpens && streamed != expected))
        std::abort();
    return 0;
}
