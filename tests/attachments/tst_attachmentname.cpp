#include "attachments/AttachmentName.h"

#include <QtTest>

using namespace pevra;

// The four answers a name gets, side by side, where they part.
class AttachmentNameTest : public QObject
{
    Q_OBJECT

private slots:
    void eachRuleAsItsCallerNeedsIt_data();
    void eachRuleAsItsCallerNeedsIt();
};

namespace {

const QString notAPevraFile = QStringLiteral("This is not a Pevra file");

// A folder whose own name would pass every rule: only the file name may decide.
const QString folder = QStringLiteral("/home/u/Documents/box.5_pevra");

} // namespace

void AttachmentNameTest::eachRuleAsItsCallerNeedsIt_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isAttachment");
    QTest::addColumn<QString>("plainName");
    QTest::addColumn<QString>("outputName"); // the output candidate's file name, beside the attachment
    QTest::addColumn<QString>("fileId");     // empty: the check says "This is not a Pevra file"

    // The name is the row's tag.
    const auto row = [](const char* name, bool isAttachment, const char* plainName, const char* outputName,
                        const char* fileId) {
        QTest::newRow(name) << QString::fromUtf8(name) << isAttachment << QString::fromUtf8(plainName)
                            << QString::fromUtf8(outputName) << QString::fromUtf8(fileId);
    };
    row("report.pdf.1712345678_pevra", true, "report.pdf", "report.pdf", "1712345678");
    row("notes.17_pevra", true, "notes", "notes", "17");
    // Shown as attachments, Decrypt offered, but the check refuses them.
    row("report.PDF.17_PEVRA", true, "", "report.PDF.17_PEVRA", "");
    row("notes.draft_pevra", true, "notes", "notes", "");
    row("x._pevra", true, "x", "x", "");
    // Accepted with the first id in the name, whatever the extension says.
    row("7_pevra.x.1_Pevra", true, "", "7_pevra.x.1_Pevra", "7");
    row("a.12_pevra.34_pevra", true, "a.12_pevra", "a.12_pevra", "12");
    row("report.١٧_pevra", true, "report", "report", "١٧");
    // Not shown as attachments, yet a decryption asked for by path would go ahead.
    row("17_pevra.txt", false, "", "17_pevra.txt", "17");
    row(".17_pevra", false, "", ".17_pevra", "17");
    // Nothing to do with attachments.
    row("x_pevra.txt", false, "", "x_pevra.txt", "");
    row("report.pdf", false, "", "report.pdf", "");
    row("README", false, "", "README", "");
}

void AttachmentNameTest::eachRuleAsItsCallerNeedsIt()
{
    QFETCH(QString, name);
    QFETCH(bool, isAttachment);
    QFETCH(QString, plainName);
    QFETCH(QString, outputName);
    QFETCH(QString, fileId);
    const QString path = folder + u'/' + name;

    QCOMPARE(isAttachmentName(name), isAttachment);
    QCOMPARE(isAttachmentName(path), isAttachment);
    QCOMPARE(plainNameOf(name), plainName);
    QCOMPARE(outputCandidate(path), folder + u'/' + outputName);

    QString id = QStringLiteral("untouched");
    const QString message = checkAttachmentName(path, &id);
    if (fileId.isEmpty()) {
        QCOMPARE(message, notAPevraFile);
        QCOMPARE(id, QStringLiteral("untouched"));
    } else {
        QCOMPARE(message, QString());
        QCOMPARE(id, fileId);
    }
}

QTEST_GUILESS_MAIN(AttachmentNameTest)
#include "tst_attachmentname.moc"
