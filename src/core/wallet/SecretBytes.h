#pragma once

#include <QByteArrayView>
#include <QStringView>
#include <QtGlobal>

namespace pevra {

/// Move-only byte buffer for keys, passwords and opened key material. It lives in libsodium's guarded
/// memory and is wiped when freed, so a secret never lingers in a heap block we no longer own.
class SecretBytes final
{
public:
    SecretBytes() noexcept = default;
    /// A zero-filled buffer of `size` bytes. Throws std::bad_alloc when guarded memory is exhausted.
    explicit SecretBytes(qsizetype size);
    ~SecretBytes();

    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    static SecretBytes copyOf(QByteArrayView bytes);
    /// The UTF-8 bytes of `text`, encoded straight into wiping memory.
    static SecretBytes fromUtf8(QStringView text);

    SecretBytes clone() const { return copyOf(view()); }

    unsigned char* data() noexcept { return m_data; }
    const unsigned char* data() const noexcept { return m_data; }
    qsizetype size() const noexcept { return m_size; }
    bool isEmpty() const noexcept { return m_size == 0; }
    QByteArrayView view() const noexcept { return {m_data, m_size}; }

    /// Shortens the visible length; the bytes beyond stay allocated and are wiped on free.
    void truncate(qsizetype size) noexcept;

    /// Constant-time comparison.
    friend bool operator==(const SecretBytes& a, const SecretBytes& b) noexcept;

private:
    unsigned char* m_data = nullptr;
    qsizetype m_size = 0;
};

/// Initialises libsodium once per process. Throws std::runtime_error if it cannot be initialised.
void ensureSodium();

} // namespace pevra
