/*
 * Searches another process's memory for byte patterns on Linux. readableRegions parses
 * /proc/<pid>/smaps into address ranges and notes which ones VmFlags marks dd. findNeedles reads
 * each kept range from /proc/<pid>/mem with pread and reports every occurrence of each needle,
 * with its address and the mapping's name.
 */
#include "MemoryScan.h"

#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <unistd.h>

namespace pevra::test {

namespace {

struct Region
{
    quintptr start = 0;
    quintptr end = 0;
    QString description;
    bool dontDump = false; // left out of core files (libsodium's guarded allocations)
};

QList<Region> readableRegions(qint64 pid)
{
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    QList<Region> regions;
    const QList<QByteArray> lines = smaps.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // simplified() turns runs of blanks into single spaces, so a header line splits into
        // range, permissions, offset, device, inode and, when present, the mapping's name.
        const QList<QByteArray> fields = line.simplified().split(' ');
        static const QRegularExpression header(QStringLiteral("^[0-9a-f]+-[0-9a-f]+$"));
        if (fields.size() >= 5 && header.match(QString::fromLatin1(fields[0])).hasMatch()) {
            const QList<QByteArray> range = fields[0].split('-');
            Region region;
            region.start = range[0].toULongLong(nullptr, 16);
            region.end = range[1].toULongLong(nullptr, 16);
            // A header with no sixth field is anonymous memory.
            region.description = QString::fromUtf8(fields.size() > 5 ? fields[5] : QByteArray("[anon]"));
            if (fields[1].startsWith('r') && !region.description.startsWith(u"[vvar") &&
                !region.description.startsWith(u"[vsyscall"))
                regions << region;
            else
                regions << Region{}; // placeholder keeps VmFlags attached to the right region
        } else if (line.startsWith("VmFlags:") && !regions.isEmpty()) {
            // A VmFlags line follows its region's header, so it belongs to the last entry,
            // placeholder or not.
            regions.last().dontDump = line.split(' ').contains("dd");
        }
    }
    // Drops the placeholders, whose end stays 0.
    regions.removeIf([](const Region& r) { return r.end == 0; });
    return regions;
}

} // namespace

QStringList findNeedles(qint64 pid, const QList<Needle>& needles, bool withUndumped, qint64* scanned)
{
    QStringList found;
    const int fd = ::open(qPrintable(QStringLiteral("/proc/%1/mem").arg(pid)), O_RDONLY);
    if (fd < 0)
        return {QStringLiteral("cannot open /proc/%1/mem").arg(pid)};
    *scanned = 0;
    QByteArray buffer;
    for (const Region& region : readableRegions(pid)) {
        if (region.dontDump && !withUndumped)
            continue;
        // One buffer is reused across regions and resized to each one.
        buffer.resize(qsizetype(region.end - region.start));
        const ssize_t got = ::pread(fd, buffer.data(), size_t(buffer.size()), off_t(region.start));
        // A region that reads as nothing, or fails to read, is skipped rather than ending the
        // scan.
        if (got <= 0)
            continue;
        *scanned += got;
        const QByteArrayView view(buffer.constData(), got);
        for (const Needle& needle : needles) {
            // Searching again from at + 1 also finds overlapping matches: needle aa in aaa is
            // found at 0 and at 1.
            for (qsizetype at = view.indexOf(needle.bytes); at >= 0; at = view.indexOf(needle.bytes, at + 1))
                found << QStringLiteral("%1 at 0x%2 in %3%4")
                             .arg(needle.name)
                             .arg(region.start + quintptr(at), 0, 16)
                             .arg(region.description, region.dontDump ? QStringLiteral(" (not dumped)") : QString());
        }
    }
    ::close(fd);
    return found;
}

QByteArray utf16(const QString& text)
{
    // Two bytes per UTF-16 unit, in host byte order, so a QString's copy of a secret can be looked
    // for in memory.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

} // namespace pevra::test
