#pragma once

#include <QtGlobal>

/// What the application and its sandboxed decoder, pevra-preview, say to each other.
///
/// The helper is started with the plain content on descriptor `contentFd` (read-only, a sealed memfd or the
/// plain file itself; its size is fstat's) and with shared memory on `pixelsFd` (a memfd of `pixelsSize`
/// bytes made by the application, which maps it read-only). Requests arrive as lines on standard input;
/// answers leave as lines on standard output. Every line is ASCII words separated by one space, ending "\n".
/// Pixels are QImage::Format_ARGB32_Premultiplied rows in the shared memory at the offset an answer names.
///
/// At start, unasked, the helper says what the content is, in one of these forms:
///   image <width> <height> <bytesPerLine> <offset> <delayMs>   one frame; an animation sends one per frame
///   end                                                        after the last frame
///   document <pdf|text> <pageCount> <truncated 0|1> <encoding|->
///   pagesize <index> <widthPt> <heightPt>                      one per page, then "end"
///   empty                                                      a file of no bytes
///   unknown <mimeType>                                         nothing it shows
///   failed <words>                                             it could not decode it (words are for the log)
/// Requests, for documents only, one at a time:
///   render <index> <widthPx>
/// answered by
///   page <index> <width> <height> <bytesPerLine> <offset>       always at offset 0, valid until the next request
///   failed <words>
/// End of input ends the helper.
///
/// Started with --wait, the helper locks itself in and warms up with no content yet; descriptor `contentFd`
/// is then unused and `handoverFd` is one end of a socket pair. The first line it reads is
///   content <percent-encoded name hint>
/// with the content's descriptor sent alongside over `handoverFd` (SCM_RIGHTS, one byte of data); from there
/// on it answers as above.
namespace pevra::preview {

inline constexpr int contentFd = 3;
inline constexpr int pixelsFd = 4;
inline constexpr int handoverFd = 5;
/// Enough for the largest image the allocation limit lets through, or the frames of an animation.
inline constexpr qint64 pixelsSize = qint64(512) << 20;
/// QImageReader::setAllocationLimit, in MiB: a decompression bomb is refused before it is decoded.
inline constexpr int imageAllocationLimitMiB = 256;
/// Larger attachments are not previewed at all.
inline constexpr qint64 maxContentSize = qint64(256) << 20;
/// Only the first MiB of a text is shown.
inline constexpr qint64 textLimit = qint64(1) << 20;
/// The widest page the helper renders, in pixels.
inline constexpr int maxRenderWidth = 8192;

} // namespace pevra::preview
