// The key file's envelope and the key material it reveals. The material parser is also checked against
// itself: from a string and from UTF-8 bytes it must give the same answer.
#include "attachments/KeyEnvelope.h"
#include "wallet/Errors.h"

#include <cstdint>
#include <cstdlib>
#include <functional>

using namespace pevra;

namespace {

const SecretBytes& walletKey()
{
    static const SecretBytes key = [] {
        SecretBytes k(32);
        for (int i = 0; i < 32; ++i)
            k.data()[i] = static_cast<unsigned char>(0x40 + i);
        return k;
    }();
    return key;
}

QString outcome(const std::function<AttachmentKey()>& parse)
{
    try {
        const AttachmentKey key = parse();
        return key.prefix + u'|' + QString::fromLatin1(key.contentKey.view().toByteArray().toHex()) + u'|' +
               QString::fromLatin1(key.contentNonce.view().toByteArray().toHex());
    } catch (const Error& e) {
        return QStringLiteral("error: ") + e.description();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(data, qsizetype(size));
    const QString text = QString::fromUtf8(input);
    (void)outcome([&] { return parseKey(text, walletKey()); });
    const QString fromText = outcome([&] { return parseKeyMaterial(text); });
    if (input.isValidUtf8() && fromText != outcome([&] { return parseKeyMaterialUtf8(input); }))
        std::abort();
    return 0;
}
