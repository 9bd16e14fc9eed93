#include <QtTest>

class SandboxTest : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(SandboxTest)
#include "tst_sandbox.moc"
