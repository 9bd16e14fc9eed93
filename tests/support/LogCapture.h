#pragma once

#include <QStringList>

namespace pevra::test {

/// Collects the lines written to the system log while it lives; other messages pass on as usual.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    /// How many lines equal `line`, or start with it when `prefix` is set.
    int count(const QString& line, bool prefix = false) const;
    void clear();
};

} // namespace pevra::test
