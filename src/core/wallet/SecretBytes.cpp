/*
 * Manages secret buffers in libsodium's guarded heap: allocation zero-fills, moves hand the
 * pointer over and leave the source empty, truncation wipes the dropped tail, and destruction
 * frees through sodium_free.
 */
#include "wallet/SecretBytes.h"

#include <QStringEncoder>

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

namespace pevra {

void ensureSodium()
{
    static std::once_flag once;
    static bool ok = false;
    // call_once runs sodium_init a single time even with concurrent callers; if it failed, every
    // later call throws again without retrying.
    std::call_once(once, [] { ok = sodium_init() >= 0; });
    if (!ok)
        throw std::runtime_error("libsodium could not be initialised");
}

SecretBytes::SecretBytes(qsizetype size)
{
    if (size < 0)
        throw std::bad_alloc();
    // A zero-size buffer keeps a null pointer and never touches libsodium.
    if (size == 0)
        return;
    ensureSodium();
    m_data = static_cast<unsigned char*>(sodium_malloc(static_cast<size_t>(size)));
    if (!m_data)
        throw std::bad_alloc();
    std::memset(m_data, 0, static_cast<size_t>(size));
    m_size = size;
}

SecretBytes::~SecretBytes()
{
    if (m_data)
        sodium_free(m_data); // wipes the whole allocation
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    if (this != &other) {
        if (m_data)
            sodium_free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SecretBytes SecretBytes::copyOf(QByteArrayView bytes)
{
    SecretBytes result(bytes.size());
    if (!bytes.isEmpty())
        std::memcpy(result.m_data, bytes.data(), static_cast<size_t>(bytes.size()));
    return result;
}

SecretBytes SecretBytes::fromUtf8(QStringView text)
{
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // requiredSpace gives an upper bound on the encoded size; the buffer is then cut to the bytes
    // actually written.
    SecretBytes result(encoder.requiredSpace(text.size()));
    if (result.isEmpty())
        return result;
    char* begin = reinterpret_cast<char*>(result.m_data);
    char* end = encoder.appendToBuffer(begin, text);
    result.truncate(end - begin);
    return result;
}

void SecretBytes::truncate(qsizetype size) noexcept
{
    if (size >= 0 && size < m_size) {
        // Wipes the dropped tail so no readable secret stays past the new end; negative or
        // non-shrinking sizes change nothing.
        sodium_memzero(m_data + size, static_cast<size_t>(m_size - size));
        m_size = size;
    }
}

bool operator==(const SecretBytes& a, const SecretBytes& b) noexcept
{
    // Only the contents go through sodium_memcmp; the lengths are compared plainly first, and two
    // empty buffers are equal without reading their null pointers.
    if (a.m_size != b.m_size)
        return false;
    return a.m_size == 0 || sodium_memcmp(a.m_data, b.m_data, static_cast<size_t>(a.m_size)) == 0;
}

} // namespace pevra
