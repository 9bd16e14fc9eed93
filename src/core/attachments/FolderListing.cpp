#include "attachments/FolderListing.h"

#include "attachments/AttachmentName.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace pevra {

namespace {

constexpr size_t prefixLength = sizeof(scratchFilePrefix) - 1;
constexpr size_t suffixLength = sizeof(scratchFileSuffix) - 1;
constexpr size_t scratchNameLength = prefixLength + scratchFileIdDigits + suffixLength;

// Only the lowercase digits scratchFileName() writes: a name we did not make is never ours to remove.
bool isLowerHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

bool isScratchFileName(QStringView name)
{
    if (size_t(name.size()) != scratchNameLength || !name.startsWith(QLatin1StringView(scratchFilePrefix)) ||
        !name.endsWith(QLatin1StringView(scratchFileSuffix)))
        return false;
    const QStringView digits = name.mid(qsizetype(prefixLength), scratchFileIdDigits);
    return std::all_of(digits.begin(), digits.end(), [](QChar c) { return isLowerHexDigit(c.unicode()); });
}

bool isScratchFileName(const char* name)
{
    if (std::strlen(name) != scratchNameLength || std::strncmp(name, scratchFilePrefix, prefixLength) != 0 ||
        std::strcmp(name + prefixLength + scratchFileIdDigits, scratchFileSuffix) != 0)
        return false;
    return std::all_of(name + prefixLength, name + prefixLength + scratchFileIdDigits,
                       [](char c) { return isLowerHexDigit(char16_t(c)); });
}

QString scratchFileName(quint64 id)
{
    return QLatin1StringView(scratchFilePrefix) +
           QStringLiteral("%1").arg(id, scratchFileIdDigits, 16, QLatin1Char('0')) +
           QLatin1StringView(scratchFileSuffix);
}

bool recordOrigin(int fd, const QString& fileId)
{
    const QByteArray id = fileId.toUtf8();
    return ::fsetxattr(fd, originAttribute, id.constData(), size_t(id.size()), 0) == 0;
}

namespace {

// "notes(2).txt" → "notes.txt": the name a numbered copy was numbered from. A leading dot starts no extension.
QString unnumberedName(const QString& name)
{
    qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        dot = name.size();
    const QStringView base = QStringView(name).left(dot);
    if (!base.endsWith(u')'))
        return name;
    const qsizetype open = base.lastIndexOf(u'(');
    if (open <= 0 || open + 2 > base.size() - 1)
        return name;
    const QStringView digits = base.sliced(open + 1, base.size() - open - 2);
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return name;
    return name.left(open) + name.mid(dot);
}

// Reads the origin of each regular file that an attachment in the listing would decrypt to.
void readOrigins(const QString& folder, std::vector<FolderEntry>& entries)
{
    QSet<QString> plainNames;
    for (const FolderEntry& entry : entries)
        if (const QString plain = plainNameOf(entry.name); !plain.isEmpty())
            plainNames.insert(plain);
    if (plainNames.isEmpty())
        return;
    const QByteArray prefix = QFile::encodeName(folder) + '/';
    char value[64];
    for (FolderEntry& entry : entries) {
        if (entry.isFolder || entry.isLink || isAttachmentName(entry.name) ||
            !plainNames.contains(unnumberedName(entry.name)))
            continue;
        const ssize_t length = ::lgetxattr(QByteArray(prefix + QFile::encodeName(entry.name)).constData(),
                                           originAttribute, value, sizeof value);
        if (length >= 0)
            entry.origin = QString::fromUtf8(value, length);
        else
            entry.originUnknown = errno == ENOTSUP;
    }
}

} // namespace

bool sweepScratchFile(int dirFd, const char* name)
{
    const Descriptor file{::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0)
        return false;
    struct stat held
    {
    };
    if (::fstat(file.fd, &held) != 0 || !S_ISREG(held.st_mode))
        return false;
    // A writer holds its lock from creation to the end: a lock we get means nobody is writing.
    if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    // Remove the name only while it still names what we hold (it may have been moved into place meanwhile).
    struct stat named
    {
    };
    if (::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != held.st_dev ||
        named.st_ino != held.st_ino)
        return false;
    return ::unlinkat(dirFd, name, 0) == 0;
}

std::vector<FolderEntry> listFolderEntries(const QString& folder, QString* error, const std::atomic<bool>* cancelled)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(QFile::encodeName(folder).constData()), &::closedir);
    if (!dir) {
        if (error)
            *error = systemError(errno);
        return {};
    }
    const int dirFd = ::dirfd(dir.get());
    std::vector<FolderEntry> entries;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (cancelled && (entries.size() & 1023) == 0 && cancelled->load(std::memory_order_relaxed)) {
            if (error)
                *error = systemError(ECANCELED);
            return {};
        }
        const char* name = entry->d_name;
        if (name[0] == '.') { // hidden entries, "." and ".." among them
            if ((entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) && isScratchFileName(name))
                sweepScratchFile(dirFd, name);
            errno = 0;
            continue;
        }
        struct stat info
        {
        };
        if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) { // gone since readdir saw it
                errno = 0;
                continue;
            }
            info = {}; // listed without details rather than not at all
        }
        FolderEntry& added = entries.emplace_back();
        added.name = QFile::decodeName(name);
        added.size = qint64(info.st_size);
        added.modified = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
        added.isFolder = S_ISDIR(info.st_mode);
        added.isLink = S_ISLNK(info.st_mode);
        errno = 0;
    }
    if (errno != 0) {
        if (error)
            *error = systemError(errno);
        return {};
    }
    readOrigins(folder, entries);
    if (error)
        *error = QString();
    return entries;
}

FolderIndex::FolderIndex(std::vector<FolderEntry> entries)
{
    // Hashes first: most comparisons end on an integer instead of two names. 32 bits of them are kept, so that the
    // comparison need not hash every name again; equal hashes fall back to the names.
    struct Key
    {
        quint32 hash;
        quint32 index;
    };
    std::vector<Key> order;
    order.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        order.push_back({quint32(qHash(entries[i].name)), quint32(i)});
    std::sort(order.begin(), order.end(), [&entries](const Key& a, const Key& b) {
        if (a.hash != b.hash)
            return a.hash < b.hash;
        return entries[a.index].name < entries[b.index].name;
    });
    // A fresh vector of the exact size: a listing's own has up to twice the room it needs.
    m_entries.reserve(entries.size());
    m_hashes.reserve(entries.size());
    for (const Key& key : order) {
        m_entries.push_back(std::move(entries[key.index]));
        m_hashes.push_back(key.hash);
    }
}

FolderChange diffFolderEntries(const FolderIndex& before, const FolderIndex& after)
{
    FolderChange change;
    const auto& was = before.m_entries;
    const auto& is = after.m_entries;
    size_t old = 0, now = 0;
    while (old < was.size() || now < is.size()) {
        if (now == is.size()) {
            change.removed << was[old].name;
            ++old;
            continue;
        }
        if (old == was.size()) {
            change.added.push_back(is[now]);
            ++now;
            continue;
        }
        const FolderEntry& a = was[old];
        const FolderEntry& b = is[now];
        const quint32 oldHash = before.m_hashes[old];
        const quint32 nowHash = after.m_hashes[now];
        const int order = oldHash != nowHash ? (oldHash < nowHash ? -1 : 1) : QString::compare(a.name, b.name);
        if (order < 0) {
            change.removed << a.name;
            ++old;
        } else if (order > 0) {
            change.added.push_back(b);
            ++now;
        } else {
            // The names are equal already: only the details are left to compare.
            if (a.size != b.size || a.modified != b.modified || a.isFolder != b.isFolder || a.isLink != b.isLink ||
                a.origin != b.origin || a.originUnknown != b.originUnknown)
                change.changed.push_back(b);
            ++old;
            ++now;
        }
    }
    return change;
}

} // namespace pevra
