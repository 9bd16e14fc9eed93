/*
 * Redirects file descriptor 1 into a temporary file and back again, flushing stdio's buffer at
 * each switch so that output lands on the side it was written for.
 */
#include "StdoutCapture.h"

#include <cstdio>
#include <unistd.h>

namespace pevra::test {

StdoutCapture::StdoutCapture()
{
    if (!m_file.open())
        qFatal("cannot create the capture file");
    std::fflush(stdout);
    m_savedFd = ::dup(STDOUT_FILENO);
    ::dup2(m_file.handle(), STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture()
{
    std::fflush(stdout);
    ::dup2(m_savedFd, STDOUT_FILENO);
    ::close(m_savedFd);
}

QStringList StdoutCapture::lines()
{
    std::fflush(stdout);
    m_file.seek(0);
    return QString::fromUtf8(m_file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace pevra::test
