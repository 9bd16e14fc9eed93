/*
 * Makes memory that lives only behind a descriptor, using memfd_create. createMemory opens the
 * descriptor close-on-exec and sets its length. sealedMemoryCopy fills it through the descriptor
 * and then seals it against further writing, growing, shrinking and sealing. sharedMemory returns
 * it unsealed. MappedMemory maps a descriptor read-only and shared, owns that mapping, and passes
 * it on when moved.
 */
#include "platform/SharedMemory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <utility>

namespace pevra {

namespace {

FileHandle createMemory(const char* name, unsigned flags, qint64 size, QString* error)
{
    FileHandle memory(::memfd_create(name, MFD_CLOEXEC | flags));
    // ftruncate sets the length; the bytes it adds read as zero. On any failure the descriptor is
    // closed as the handle goes out of scope, and the caller gets an invalid handle.
    if (!memory.isOpen() || ::ftruncate(memory.fd(), off_t(size)) != 0) {
        if (error)
            *error = systemErrorText(errno);
        return {};
    }
    return memory;
}

} // namespace

FileHandle sealedMemoryCopy(QByteArrayView bytes, QString* error)
{
    FileHandle memory = createMemory("pevra-content", MFD_ALLOW_SEALING, bytes.size(), error);
    if (!memory.isOpen())
        return {};
    // Written through the descriptor, not a mapping: a write seal refuses while a writable mapping exists.
    for (qsizetype done = 0; done < bytes.size();) {
        // An explicit offset lets a short write resume where it stopped: of 10 bytes with 6
        // written, the next pass writes 4 at offset 6.
        const ssize_t n = ::pwrite(memory.fd(), bytes.data() + done, size_t(bytes.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write is reported as ENOSPC, so a write that makes no progress ends the loop
        // instead of spinning.
        if (n <= 0) {
            if (error)
                *error = systemErrorText(n < 0 ? errno : ENOSPC);
            return {};
        }
        done += n;
    }
    // F_SEAL_SEAL comes with the others, so no seal can be added or changed after this call.
    if (::fcntl(memory.fd(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
        if (error)
            *error = systemErrorText(errno);
        return {};
    }
    return memory;
}

FileHandle sharedMemory(qint64 size, QString* error)
{
    return createMemory("pevra-pixels", 0, size, error);
}

MappedMemory::MappedMemory(int fd, qint64 size, QString* error)
{
    // A zero size makes mmap fail with EINVAL, which leaves the object invalid with `error` set.
    void* data = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        if (error)
            *error = systemErrorText(errno);
        return;
    }
    m_data = static_cast<uchar*>(data);
    m_size = size;
}

MappedMemory::~MappedMemory()
{
    if (m_data)
        ::munmap(m_data, size_t(m_size));
}

// The moved-from object is left invalid, so its destructor unmaps nothing.
MappedMemory::MappedMemory(MappedMemory&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{}

MappedMemory& MappedMemory::operator=(MappedMemory&& other) noexcept
{
    // Guards self-assignment, which would otherwise unmap the mapping it is about to keep.
    if (this != &other) {
        if (m_data)
            ::munmap(m_data, size_t(m_size));
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

} // namespace pevra
