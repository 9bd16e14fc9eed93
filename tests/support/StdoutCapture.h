#pragma once

#include <QString>
#include <QTemporaryFile>

namespace pevra::test {

/// Sends this process's standard output into a file for as long as the object lives.
class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    /// The lines written so far.
    QStringList lines();

private:
    QTemporaryFile m_file;
    int m_savedFd = -1;
};

} // namespace pevra::test
