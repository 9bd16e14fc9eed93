#include <QtTest>

class RuntimecopiesTest : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(RuntimecopiesTest)
#include "tst_runtimecopies.moc"
