#pragma once

#include <QByteArray>
#include <QImage>

namespace pevra::test {

/// Content for the preview and its decoder, made in memory.

QByteArray png(const QImage& image);
/// Incompressible pixels, the same on every run.
QImage noise(int width, int height);
/// A valid small PNG whose header claims 100000×100000 pixels (with a matching checksum).
QByteArray pngClaimingHugeSize();
/// Two 4×4 frames, black for 100 ms then white for 200 ms.
QByteArray twoFrameGif();
/// Letter-sized pages, each with a black block and a line of text.
QByteArray pdf(int pages);

} // namespace pevra::test
