#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace pevra::test {

/// Bytes looked for in another process's memory, and the name a finding reports.
struct Needle
{
    QString name;
    QByteArray bytes;
};

/// Where each needle occurs in the readable memory of `pid` (which must be dumpable and ours); regions a core
/// file would leave out (libsodium's guarded allocations) are read only when `withUndumped` is set. `scanned`
/// receives the bytes read.
QStringList findNeedles(qint64 pid, const QList<Needle>& needles, bool withUndumped, qint64* scanned);

/// The UTF-16 bytes of `text`, as a QString holds them.
QByteArray utf16(const QString& text);

} // namespace pevra::test
