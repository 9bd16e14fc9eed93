#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace pevra::test {

/// A throwaway home folder: HOME and the XDG folders point into a fresh temporary directory for as long
/// as the object lives, so nothing touches the real home.
class TestHome
{
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString dataHome() const;

    /// Writes `content` as the wallet file, creating its folders.
    QString writeWalletFile(const QByteArray& content) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[4];
};

} // namespace pevra::test
