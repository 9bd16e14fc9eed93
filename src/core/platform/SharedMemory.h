#pragma once

#include "platform/FileSystem.h"

#include <QByteArrayView>
#include <QString>

namespace pevra {

/// Anonymous memory behind a descriptor that a child process inherits and maps: it is never a file on any
/// disk and goes when the last descriptor and mapping go.

/// A read-only copy of `bytes`, sealed so that nobody can write, grow or shrink it once handed over.
/// Returns an invalid handle with `error` set on failure.
FileHandle sealedMemoryCopy(QByteArrayView bytes, QString* error);

/// `size` bytes of zeroed memory to share; pages are only made as they are touched.
FileHandle sharedMemory(qint64 size, QString* error);

/// A read-only shared mapping of `size` bytes of `fd`, unmapped when it goes.
class MappedMemory final
{
public:
    MappedMemory() noexcept = default;
    MappedMemory(int fd, qint64 size, QString* error);
    ~MappedMemory();
    MappedMemory(MappedMemory&& other) noexcept;
    MappedMemory& operator=(MappedMemory&& other) noexcept;
    MappedMemory(const MappedMemory&) = delete;
    MappedMemory& operator=(const MappedMemory&) = delete;

    const uchar* data() const noexcept { return m_data; }
    qint64 size() const noexcept { return m_size; }
    bool isValid() const noexcept { return m_data != nullptr; }

private:
    uchar* m_data = nullptr;
    qint64 m_size = 0;
};

} // namespace pevra
