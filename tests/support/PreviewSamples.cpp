/*
 * Makes preview test content in memory: PNGs encoded through a QBuffer, seeded noise images, a PNG
 * with a rewritten header, a fixed GIF, and multi-page PDFs drawn with QPdfWriter.
 */
#include "PreviewSamples.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QtEndian>

#include <zlib.h>

namespace pevra::test {

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A fixed seed gives the same pixels on every run, and random pixels keep PNG compression from
    // shrinking the file.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y)
        random.fillRange(reinterpret_cast<quint32*>(image.scanLine(y)), width);
    return image;
}

QByteArray pngClaimingHugeSize()
{
    QByteArray bytes = png(noise(8, 8));
    // Signature (8), length (4), "IHDR" (4), then width and height; the chunk's checksum follows its 13 bytes.
    // Without a matching checksum libpng stops there and never looks at the size.
    qToBigEndian<quint32>(100000, bytes.data() + 16);
    qToBigEndian<quint32>(100000, bytes.data() + 20);
    const auto header = reinterpret_cast<const Bytef*>(bytes.constData() + 12);
    // The CRC covers the chunk type and its 13 data bytes, which are 17 bytes from offset 12. It
    // is stored right after them, at 12 + 17 = 29.
    qToBigEndian<quint32>(quint32(::crc32(::crc32(0, nullptr, 0), header, 17)), bytes.data() + 29);
    return bytes;
}

QByteArray twoFrameGif()
{
    // Written by hand: Qt writes no GIF.
    return QByteArray::fromHex("47494638396104000400800000000000ffffff21ff0b4e45545343415045322e300301000000"
                               "21f904000a0000002c000000000400040000020a040810204080000102050021f9040014000000"
                               "2c000000000400040000020a4c983061c28409132605003b");
}

QByteArray pdf(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        QPainter painter(&writer);
        for (int page = 0; page < pages; ++page) {
            // The first page already exists; newPage only adds the pages after it.
            if (page > 0)
                writer.newPage();
            painter.fillRect(QRect(0, 0, writer.width() / 2, writer.height() / 4), Qt::black);
            painter.drawText(QPointF(100, writer.height() / 2), QStringLiteral("Page %1").arg(page + 1));
        }
    }
    return bytes;
}

} // namespace pevra::test
