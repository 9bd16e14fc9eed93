// The hex decoder, both ways in: hex text as a string and as UTF-8 bytes into wiping memory. For valid
// UTF-8 the two must agree, byte for byte or error for error.
#include "wallet/Errors.h"
#include "wallet/Hex.h"

#include <cstdint>
#include <cstdlib>

using namespace pevra;

namespace {

struct Outcome
{
    QByteArray bytes;
    int errorCode = -1;
};

template<typename F> Outcome run(F decode)
{
    Outcome outcome;
    try {
        outcome.bytes = decode();
    } catch (const DomainError& e) {
        outcome.errorCode = e.code();
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(data, qsizetype(size));
    const Outcome fromText = run([&] { return hexToBytes(QString::fromUtf8(input)); });
    if (!input.isValidUtf8())
        return 0;
    const Outcome fromUtf8 = run([&] { return hexToSecretBytes(input).view().toByteArray(); });
    if (fromText.errorCode != fromUtf8.errorCode || fromText.bytes != fromUtf8.bytes)
        std::abort();
    (void)bytesToString(input);
    return 0;
}
