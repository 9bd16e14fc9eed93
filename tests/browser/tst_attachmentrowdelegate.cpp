/*
 * Checks the row painter's static helpers without any view. fileIconName and fileIcon map a file
 * name to an icon name and icon, and paintRow draws one Look into an offscreen image whose pixels
 * the tests then sample. Each paint test builds a Look and paints it through a QPainter that ends
 * before the image is read. It then compares colours within a tolerance, or counts exact accent
 * pixels. The icon rows also check isAttachmentName on the same names, so the encrypted icon and
 * the encrypted-name test must agree on every row.
 */
#include "attachments/AttachmentName.h"
#include "browser/AttachmentRowDelegate.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace pevra;

// How one file of the list looks: its icon, its frame, and the progress or mark on its right.
class AttachmentRowDelegateTest : public QObject
{
    Q_OBJECT

private slots:
    void iconPerKind_data();
    void iconPerKind();
    void paintsSelectionAndKeyboardFocus_data();
    void paintsSelectionAndKeyboardFocus();
    void progressBarGrowsWithTheJob();
};

void AttachmentRowDelegateTest::iconPerKind_data()
{
    // Columns are the file name, the icon name expected for it, and whether isAttachmentName must
    // take it as an encrypted attachment.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("encrypted");

    QTest::newRow("attachment") << QStringLiteral("report.pdf.1712345678_pevra") << QStringLiteral("logo") << true;
    // The second encrypted row differs in case and in the number of digits before the suffix, and
    // still expects logo and encrypted.
    QTest::newRow("attachment, upper case") << QStringLiteral("x.17_PEVRA") << QStringLiteral("logo") << true;
    // Case does not matter for known extensions: PDF, JPG and the lower-case jpeg and png rows all
    // expect their kind's icon.
    QTest::newRow("pdf, upper case") << QStringLiteral("scan.PDF") << QStringLiteral("doc-richtext") << false;
    QTest::newRow("photo") << QStringLiteral("photo.JPG") << QStringLiteral("photo") << false;
    QTest::newRow("jpeg") << QStringLiteral("a.jpeg") << QStringLiteral("photo") << false;
    QTest::newRow("png") << QStringLiteral("b.png") << QStringLiteral("photo") << false;
    // Only the last extension counts, and gz is not a known kind, so the plain doc icon is
    // expected.
    QTest::newRow("two extensions") << QStringLiteral("archive.tar.gz") << QStringLiteral("doc") << false;
    QTest::newRow("no extension") << QStringLiteral("README") << QStringLiteral("doc") << false;
    // A name that is only a dot and an extension is expected to fall back to doc, not the pdf
    // icon.
    QTest::newRow("hidden-looking name") << QStringLiteral(".pdf") << QStringLiteral("doc") << false;
    // The suffix must end the name to count: in the middle of a name it neither marks the file as
    // encrypted nor changes the icon.
    QTest::newRow("_pevra outside the extension") << QStringLiteral("x_pevra.txt") << QStringLiteral("doc") << false;
}

void AttachmentRowDelegateTest::iconPerKind()
{
    QFETCH(QString, name);
    QFETCH(QString, icon);
    QFETCH(bool, encrypted);
    QCOMPARE(AttachmentRowDelegate::fileIconName(name), icon);
    QCOMPARE(AttachmentRowDelegate::fileIconName(QStringLiteral("/some/folder.pdf/") + name), icon); // the name decides
    QCOMPARE(isAttachmentName(name), encrypted);
    // Two separate checks: an icon that is non-null but gives no image at 32 by 32 still fails the
    // second one.
    QVERIFY(!AttachmentRowDelegate::fileIcon(name).isNull());
    QVERIFY(!AttachmentRowDelegate::fileIcon(name).pixmap(32, 32).isNull());
}

void AttachmentRowDelegateTest::paintsSelectionAndKeyboardFocus_data()
{
    // Columns are the selected and focus flags of the Look, and the colours expected inside the
    // row and on its top edge.
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("focus");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("edge"); // the middle of the top edge

    // Selection turns both the fill and the border peach, so no separate edge shows. Keyboard
    // focus draws the accent border over either fill.
    const QColor peach(0xFF, 0xEF, 0xE7), white(Qt::white), grey(0xEE, 0xF0, 0xF1), accent(0xF1, 0x86, 0x52);
    QTest::newRow("plain") << false << false << white << grey;
    QTest::newRow("selected: no border") << true << false << peach << peach;
    QTest::newRow("keyboard focus") << false << true << white << accent;
    QTest::newRow("selected, keyboard focus") << true << true << peach << accent;
}

void AttachmentRowDelegateTest::paintsSelectionAndKeyboardFocus()
{
    QFETCH(bool, selected);
    QFETCH(bool, focus);
    QFETCH(QColor, fill);
    QFETCH(QColor, edge);
    // ARGB32 filled transparent, so pixels the painter never touches keep alpha 0, which the last
    // check relies on.
    QImage image(400, 80, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    AttachmentRowDelegate::Look look;
    look.name = QStringLiteral("report.pdf");
    look.isSelected = selected;
    look.hasFocus = focus;
    {
        // The painter lives in its own block, so painting is finished before the pixels are read.
        QPainter painter(&image);
        // The row starts at y = 8. So y = 8 is its top edge, y = 12 lies four pixels inside it,
        // and y = 3 lies above it.
        AttachmentRowDelegate::paintRow(&painter, QRect(0, 8, 400, AttachmentRowDelegate::height), look);
    }
    // A difference of under 24 per channel allows for antialiasing at the sampled pixels.
    const auto near = [](QColor a, QColor b) {
        return qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24 && qAbs(a.blue() - b.blue()) < 24;
    };
    const QColor inside = image.pixelColor(300, 8 + 4);
    const QColor top = image.pixelColor(300, 8);
    QVERIFY2(near(inside, fill), qPrintable(inside.name()));
    QVERIFY2(near(top, edge), qPrintable(top.name()));
    QCOMPARE(image.pixelColor(300, 3).alpha(), 0); // nothing outside the row's frame
}

void AttachmentRowDelegateTest::progressBarGrowsWithTheJob()
{
    // Counts the pixels in the accent colour: the bar and the percentage of a running job, nothing otherwise.
    const auto accentPixels = [](bool hasJob, double progress, bool decrypted) {
        // A white background cannot match the accent exactly, so only pixels the painter draws in
        // that colour are counted.
        QImage image(400, 80, QImage::Format_ARGB32);
        image.fill(Qt::white);
        AttachmentRowDelegate::Look look;
        look.name = QStringLiteral("report.pdf.1712345678_pevra");
        look.details = QStringLiteral("2 MB · just now");
        look.hasJob = hasJob;
        look.progress = progress;
        look.isDecrypted = decrypted;
        {
            QPainter painter(&image);
            AttachmentRowDelegate::paintRow(&painter, QRect(0, 8, 400, AttachmentRowDelegate::height), look);
        }
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y) == QColor(0xF1, 0x86, 0x52);
        return count;
    };
    // Without a job, neither a plain row nor a decrypted row may show any accent pixel.
    QCOMPARE(accentPixels(false, 0, false), 0);
    QCOMPARE(accentPixels(false, 0, true), 0); // the mark is quiet
    // A negative progress is the waiting state. The values 0, 0.5 and 1 trace the bar from its
    // start to its end.
    const int waiting = accentPixels(true, -1, false), started = accentPixels(true, 0, false),
              half = accentPixels(true, 0.5, false), done = accentPixels(true, 1, false);
    QVERIFY(waiting > 0); // "Waiting", in the accent colour, over an empty bar
    // Each half of the job must add more than 60 accent pixels, so the bar's length follows
    // progress rather than showing a fixed mark. All three counts are printed on failure.
    QVERIFY2(half > started + 60 && done > half + 60,
             qPrintable(QStringLiteral("%1 %2 %3").arg(started).arg(half).arg(done)));
}

QTEST_MAIN(AttachmentRowDelegateTest)
#include "tst_attachmentrowdelegate.moc"
