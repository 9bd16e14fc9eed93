/*
 * Swaps HOME and the three XDG folder variables for paths inside a temporary directory, and saves
 * the old values so the destructor can restore them.
 */
#include "TestHome.h"

#include <QDir>
#include <QFile>

namespace pevra::test {

namespace {
const char* const variables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
}

TestHome::TestHome()
{
    // The saved values keep their index in variables, so restoring walks both arrays in step.
    for (int i = 0; i < 4; ++i)
        m_saved[i] = qgetenv(variables[i]);
    const QByteArray home = QFile::encodeName(m_dir.path());
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
}

TestHome::~TestHome()
{
    for (int i = 0; i < 4; ++i) {
        // A variable whose saved value is null is unset; any other saved value is put back.
        if (m_saved[i].isNull())
            qunsetenv(variables[i]);
        else
            qputenv(variables[i], m_saved[i]);
    }
}

QString TestHome::dataHome() const
{
    return m_dir.path() + QStringLiteral("/.local/share");
}

QString TestHome::writeWalletFile(const QByteArray& content) const
{
    const QString folder = dataHome() + QStringLiteral("/PevraApp");
    // mkpath creates each missing folder along the path.
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/walletData.json");
    QFile file(path);
    // A short write counts as a failure and ends the test run.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write the test wallet file");
    return path;
}

} // namespace pevra::test
