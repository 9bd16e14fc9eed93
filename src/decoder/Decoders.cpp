/*
 * Turns the bytes of an arbitrary file into a preview and reports it through the `say` callback as
 * short protocol lines, while pixels go into a shared block. describe() tries an image, then a
 * PDF, then text. An image is written out at once as one "image" line per frame, followed by
 * "end". A PDF or text becomes a Document, announced with its page count and one "pagesize" line
 * per page. That Document is kept, so answer() can serve later "render" requests, each drawing one
 * page at the start of the shared block. Text is decoded from a byte-order mark, UTF-8 or
 * windows-1252, checked for binary content, cut into chunks and paginated onto Letter-size pages.
 */
#include "Decoders.h"

#include "PreviewProtocol.h"

#include <QBuffer>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QMetaEnum>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfDocument>
#include <QStringDecoder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

namespace pevra::preview {

namespace {

using namespace Qt::StringLiterals;

// An animation of tiny frames could otherwise fill the answer channel.
constexpr int maxFrames = 1000;
// SVG renders at the size the file asks for.
constexpr int maxSvgSide = 4096;
// However narrow a page, it is rendered no taller than this.
constexpr int maxPageSide = 32768;

// Text pages: US Letter in points, as a printed listing would be.
constexpr QSizeF textPage(612, 792);
// The margin in points on each side, so a line is 612 − 96 = 516 points wide and a page holds 792
// − 96 = 696 points of lines.
constexpr qreal textMargin = 48;
constexpr qreal textFontSize = 10;
// A tab advances to the next multiple of eight columns.
constexpr int tabWidth = 8;
// Paragraphs are laid out in pieces of about this many characters: one megabyte on a single line must not stall.
constexpr qsizetype chunkSize = 4096;
// Tabs may grow the text; beyond this it counts as truncated.
constexpr qsizetype maxPreparedText = 2 * textLimit;

// Rounds up to a multiple of 8, so each frame starts on an 8-byte boundary: 13 becomes 16, and 16
// stays 16.
qint64 alignedOffset(qint64 offset)
{
    return (offset + 7) & ~qint64(7);
}

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

QByteArray pointsWord(qreal value)
{
    return QByteArray::number(value, 'f', 2);
}

// The order is width, height, bytes per line, offset, for both "image" and "page" lines.
QByteArray geometryWords(const QImage& image, qint64 offset)
{
    return number(image.width()) + ' ' + number(image.height()) + ' ' + number(image.bytesPerLine()) + ' ' +
           number(offset);
}

// Copies a frame, already in the protocol's format, into the shared memory.
bool place(const QImage& image, uchar* pixels, qint64 pixelBytes, qint64 offset)
{
    const qint64 bytes = qint64(image.bytesPerLine()) * image.height();
    // Comparing against pixelBytes − offset, not offset + bytes, keeps the sum from overflowing.
    if (image.isNull() || offset < 0 || bytes > pixelBytes - offset)
        return false;
    std::memcpy(pixels + offset, image.constBits(), size_t(bytes));
    return true;
}

// The largest size of a page this wide at most that fits the shared memory and the side cap.
QSize fittedPageSize(QSizeF points, int widthPx, qint64 pixelBytes)
{
    // Written as a negated test, so NaN sizes are refused as well as zero or negative ones.
    if (!(points.width() > 0 && points.height() > 0))
        return {};
    qreal width = std::clamp(widthPx, 1, maxRenderWidth);
    // The page's aspect ratio is kept. For example, 612×792 points at 800 px wide gives 800 × 792
    // / 612 ≈ 1035.3 px tall, if maxRenderWidth allows 800.
    qreal height = width * points.height() / points.width();
    // At 4 bytes per pixel, a 4 MiB block and an 800 px width allow 4194304 / 3200 ≈ 1310.7 rows,
    // so the 1035-row page above fits unchanged.
    const qreal maxHeight = std::min<qreal>(maxPageSide, qreal(pixelBytes) / (width * 4));
    if (height > maxHeight) {
        width = width * maxHeight / height;
        height = maxHeight;
    }
    // Truncated toward zero, but never below 1×1.
    return QSize(std::max(1, int(width)), std::max(1, int(height)));
}

QByteArray pageLine(int index, const QImage& image)
{
    // The offset is always 0, because each page is drawn at the start of the block and replaces
    // the previous one.
    return "page " + number(index) + ' ' + geometryWords(image, 0);
}

class PdfDocument final : public Document
{
public:
    PdfDocument(QByteArrayView content, uchar* pixels, qint64 pixelBytes)
        : m_pixels(pixels)
        , m_pixelsSize(pixelBytes)
    {
        // fromRawData does not copy, so `content` must outlive this object.
        m_buffer.setData(QByteArray::fromRawData(content.data(), content.size()));
        m_buffer.open(QIODevice::ReadOnly);
    }

    // Returns why the document could not be opened, or nothing.
    QString load()
    {
        // A local event loop waits for the asynchronous load, so load() returns only when the
        // document is settled.
        QEventLoop loop;
        const auto settled = [this] {
            return m_document.status() == QPdfDocument::Status::Ready ||
                   m_document.status() == QPdfDocument::Status::Error;
        };
        QObject::connect(&m_document, &QPdfDocument::statusChanged, &loop, [&] {
            if (settled())
                loop.quit();
        });
        // Loading from a device may finish at once or later, from the event loop.
        m_document.load(&m_buffer);
        // If the load has already settled, exec() is skipped, because no further statusChanged
        // would come to quit the loop.
        if (!settled())
            loop.exec();
        if (m_document.status() == QPdfDocument::Status::Ready)
            return {};
        // The reason is the enumerator's name, which protocolWords() later turns into
        // protocol-safe text.
        return QString::fromLatin1(QMetaEnum::fromType<QPdfDocument::Error>().valueToKey(int(m_document.error())));
    }

    int pageCount() const { return m_document.pageCount(); }
    QSizeF pageSize(int index) const { return m_document.pagePointSize(index); }

    QByteArray render(int index, int widthPx) override
    {
        // The index arrives unchecked from answer(), so the range is checked here.
        if (index < 0 || index >= pageCount())
            return "failed no such page";
        const QSize size = fittedPageSize(pageSize(index), widthPx, m_pixelsSize);
        if (size.isEmpty())
            return "failed page without size";
        QPdfDocumentRenderOptions options;
        options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
        QImage image = m_document.render(index, size, options);
        if (image.isNull())
            return "failed page not rendered";
        // Converted to the protocol's pixel format before it is copied into the block.
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
        if (!place(image, m_pixels, m_pixelsSize, 0))
            return "failed page too large";
        return pageLine(index, image);
    }

private:
    uchar* m_pixels;
    qint64 m_pixelsSize;
    // Declared first, gone last: the document reads from it.
    QBuffer m_buffer;
    QPdfDocument m_document;
};

class TextDocument final : public Document
{
public:
    TextDocument(QString text, uchar* pixels, qint64 pixelBytes)
        : m_text(std::move(text))
        , m_pixels(pixels)
        , m_pixelsSize(pixelBytes)
        , m_font(QFontDatabase::systemFont(QFontDatabase::FixedFont))
    {
        // Laid out in points, unhinted, so that a page breaks the same at every width it is rendered at.
        m_font.setPixelSize(int(textFontSize));
        m_font.setHintingPreference(QFont::PreferNoHinting);
        m_font.setKerning(false);
        // Replaces the default of textFontSize with the font's real line spacing.
        m_lineHeight = QFontMetricsF(m_font).lineSpacing();
        cutIntoChunks();
        paginate();
    }

    int pageCount() const { return int(m_pages.size()); }

    QByteArray render(int index, int widthPx) override
    {
        if (index < 0 || index >= pageCount())
            return "failed no such page";
        const QSize size = fittedPageSize(textPage, widthPx, m_pixelsSize);
        // The page image wraps the shared block directly, so painting writes the answer in place
        // without a copy.
        QImage page(m_pixels, size.width(), size.height(), size.width() * 4, QImage::Format_ARGB32_Premultiplied);
        page.fill(Qt::white);
        QPainter painter(&page);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        // From here on, coordinates are in points, so the page lays out the same at any pixel
        // width.
        painter.scale(size.width() / textPage.width(), size.height() / textPage.height());
        painter.setPen(Qt::black);
        qreal y = textMargin;
        QTextLayout layout;
        // −1 matches no chunk, so the first span always lays out its chunk.
        qsizetype laidOut = -1;
        for (const Span& span : m_pages[index]) {
            // Spans of the same chunk reuse the layout. A chunk that crosses a page break is laid
            // out again on the next page.
            if (span.chunk != laidOut)
                layOut(layout, laidOut = span.chunk);
            for (int line = span.firstLine; line < span.firstLine + span.lineCount; ++line) {
                layout.lineAt(line).draw(&painter, QPointF(textMargin, y));
                y += m_lineHeight;
            }
        }
        painter.end();
        return pageLine(index, page);
    }

private:
    struct Span
    {
        // Lines firstLine to firstLine + lineCount − 1 of one chunk's layout.
        qsizetype chunk;
        int firstLine;
        int lineCount;
    };

    static qreal lineWidth() { return textPage.width() - 2 * textMargin; }

    // Pieces end at a line end where one is near, else after a space, else anywhere but inside a surrogate pair.
    void cutIntoChunks()
    {
        const qsizetype size = m_text.size();
        qsizetype start = 0;
        // do/while, so empty text still yields one chunk {0, 0}.
        do {
            qsizetype end = std::min(size, start + chunkSize);
            qsizetype next = end;
            if (end < size) {
                const qsizetype lineEnd = m_text.lastIndexOf(QChar::LineSeparator, end - 1);
                const qsizetype space = m_text.lastIndexOf(u' ', end - 1);
                // A line end at least 1024 characters into the piece wins. It is left out of both
                // pieces, because `next` skips it. Failing that, a space at least 3072 characters
                // in is kept at the end of this piece.
                if (lineEnd >= start + chunkSize / 4) {
                    end = lineEnd;
                    next = lineEnd + 1;
                } else if (space >= start + chunkSize * 3 / 4) {
                    end = next = space + 1;
                } else if (m_text.at(end - 1).isHighSurrogate()) {
                    end = next = end - 1;
                }
            }
            m_chunks.append({start, end - start});
            start = next;
        } while (start < size);
    }

    void layOut(QTextLayout& layout, qsizetype chunk) const
    {
        layout.clearLayout();
        layout.setText(m_text.mid(m_chunks[chunk].first, m_chunks[chunk].second));
        layout.setFont(m_font);
        QTextOption option;
        // A run with no spaces that is wider than the line still breaks, at any character.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(lineWidth());
            // Every line sits at the origin; render() supplies the real position when it draws
            // each line.
            line.setPosition(QPointF());
        }
        layout.endLayout();
    }

    void paginate()
    {
        // For example, a line spacing of 12 points gives 696 / 12 = 58 lines. At least one line
        // per page is allowed, even with a huge font.
        const int linesPerPage = std::max(1, int((textPage.height() - 2 * textMargin) / m_lineHeight));
        QList<Span> page;
        int used = 0;
        QTextLayout layout;
        for (qsizetype chunk = 0; chunk < m_chunks.size(); ++chunk) {
            layOut(layout, chunk);
            const int lines = layout.lineCount();
            for (int first = 0; first < lines;) {
                // Takes only as many lines as the current page has room for, so a chunk's lines
                // can spill onto following pages.
                const int count = std::min(lines - first, linesPerPage - used);
                page.append({chunk, first, count});
                first += count;
                used += count;
                if (used == linesPerPage) {
                    m_pages.append(std::exchange(page, {}));
                    used = 0;
                }
            }
        }
        // A partly filled last page is kept, and empty text still gets one blank page.
        if (!page.isEmpty() || m_pages.isEmpty())
            m_pages.append(page);
    }

    QString m_text;
    uchar* m_pixels;
    qint64 m_pixelsSize;
    QFont m_font;
    qreal m_lineHeight = textFontSize;
    // Each chunk as a (start, length) pair within m_text.
    QList<std::pair<qsizetype, qsizetype>> m_chunks;
    QList<QList<Span>> m_pages;
};

struct DecodedText
{
    QString text;
    QByteArray encoding;
    bool truncated = false;
};

// windows-1252 where it differs from Latin-1; the five bytes it leaves undefined keep their C1 code points.
constexpr char16_t windows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                          0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decodeWindows1252(QByteArrayView bytes)
{
    // The platform codec is used when it is available; the loop below applies only without one.
    QStringDecoder decoder("windows-1252", QStringDecoder::Flag::Stateless);
    if (decoder.isValid())
        return decoder.decode(bytes);
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = uchar(bytes[i]);
        // Bytes 0x80–0x9F go through the table; every other byte keeps its Latin-1 code point.
        text[i] = QChar(byte >= 0x80 && byte < 0xa0 ? windows1252High[byte - 0x80] : char16_t(byte));
    }
    return text;
}

// Where a prefix of UTF-8 must end not to cut a sequence in half.
qsizetype utf8Boundary(QByteArrayView bytes, qsizetype end)
{
    qsizetype lead = end;
    // Steps back over at most four trailing continuation bytes (10xxxxxx) to find the byte that
    // starts the last sequence.
    while (lead > 0 && end - lead < 4 && (uchar(bytes[lead - 1]) & 0xc0) == 0x80)
        --lead;
    if (lead == 0)
        return end;
    const auto first = uchar(bytes[lead - 1]);
    const qsizetype length = first >= 0xf0 ? 4 : first >= 0xe0 ? 3 : first >= 0xc0 ? 2 : 1;
    // For example, if the view ends with a byte from 0xE0–0xEF followed by one continuation byte,
    // the length is 3, but only 2 bytes are present, so the cut moves back before the lead byte.
    return end - (lead - 1) < length ? lead - 1 : end;
}

// Decodes the first textLimit bytes; nothing when they are not text.
std::optional<DecodedText> decodeText(QByteArrayView content)
{
    struct Bom
    {
        QByteArrayView bytes;
        QStringConverter::Encoding encoding;
        const char* name;
        int unit;
    };
    // UTF-32LE's mark starts with UTF-16LE's: the longer ones first.
    static const Bom boms[] = {
        {QByteArrayView("\xff\xfe\x00\x00", 4), QStringConverter::Utf32LE, "UTF-32LE", 4},
        {QByteArrayView("\x00\x00\xfe\xff", 4), QStringConverter::Utf32BE, "UTF-32BE", 4},
        {QByteArrayView("\xef\xbb\xbf", 3), QStringConverter::Utf8, "UTF-8", 1},
        {QByteArrayView("\xff\xfe", 2), QStringConverter::Utf16LE, "UTF-16LE", 2},
        {QByteArrayView("\xfe\xff", 2), QStringConverter::Utf16BE, "UTF-16BE", 2},
    };

    DecodedText result;
    result.truncated = content.size() > textLimit;
    const qsizetype limit = std::min<qsizetype>(content.size(), textLimit);
    const QByteArrayView shown = content.first(limit);

    const auto bom =
        std::find_if(std::begin(boms), std::end(boms), [&](const Bom& b) { return content.startsWith(b.bytes); });
    if (bom != std::end(boms)) {
        // The min keeps the slice in range when the limit is shorter than the mark.
        QByteArrayView units = shown.sliced(std::min(bom->bytes.size(), limit));
        // A trailing partial code unit is dropped.
        units.truncate(units.size() - units.size() % bom->unit);
        if (bom->unit == 1)
            units.truncate(utf8Boundary(units, units.size()));
        // A high surrogate whose partner lies past the limit.
        if (bom->unit == 2 && result.truncated && units.size() >= 2) {
            const bool little = bom->encoding == QStringConverter::Utf16LE;
            // The high byte of the last 16-bit unit is the final byte in little-endian order and
            // the one before it in big-endian. A mask result of 0xD8 marks a high surrogate.
            const auto high = uchar(units[units.size() - (little ? 1 : 2)]);
            if ((high & 0xfc) == 0xd8)
                units.chop(2);
        }
        QStringDecoder decoder(bom->encoding, QStringDecoder::Flag::Stateless);
        result.text = decoder.decode(units);
        result.encoding = bom->name;
    } else {
        // Only a truncated prefix is cut at a sequence boundary, so a sequence split by the limit
        // does not trigger the windows-1252 fallback.
        const QByteArrayView whole = result.truncated ? shown.first(utf8Boundary(shown, limit)) : shown;
        QStringDecoder utf8(QStringConverter::Utf8, QStringDecoder::Flag::Stateless);
        result.text = utf8.decode(whole);
        result.encoding = "UTF-8";
        if (utf8.hasError()) {
            // A single-byte encoding cannot split a character, so the whole shown prefix is
            // decoded.
            result.text = decodeWindows1252(shown);
            result.encoding = "windows-1252";
        }
    }

    // Binary that happens to decode: NULs, or more than a few control characters.
    qsizetype controls = 0;
    for (const QChar c : std::as_const(result.text)) {
        const char16_t u = c.unicode();
        // A single NUL anywhere marks the content as binary.
        if (u == 0)
            return std::nullopt;
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f' && u != '\v' && u != 0x1b && u != '\b') ||
            u == 0x7f)
            ++controls;
    }
    // The tolerance is 1% plus 2. For 500 characters, 7 control characters pass and 8 reject the
    // content.
    if (controls > result.text.size() / 100 + 2)
        return std::nullopt;
    return result;
}

// Plain text as it is laid out: line ends become line separators, tabs spaces, control characters visible.
QString preparedText(const QString& text, bool* truncated)
{
    QString prepared;
    // Room is reserved for about one extra character in eight, for tab expansion.
    prepared.reserve(text.size() + text.size() / 8);
    int column = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Checked before each character, so the final tab expansion can exceed the cap by a few
        // characters.
        if (prepared.size() >= maxPreparedText) {
            *truncated = true;
            break;
        }
        char16_t c = text[i].unicode();
        // A CR directly before LF is skipped, so CRLF yields one separator.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue;
        if (c == '\r' || c == '\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            prepared += QChar(QChar::LineSeparator);
            column = 0;
            continue;
        }
        if (c == '\t') {
            // Counts to the next tab stop. From column 3, five spaces reach column 8.
            const int spaces = tabWidth - column % tabWidth;
            prepared.append(QString(spaces, u' '));
            column += spaces;
            continue;
        }
        // C0 controls other than those handled above, DEL and C1 controls are drawn as the
        // replacement character.
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
            c = QChar::ReplacementCharacter;
        prepared += QChar(c);
        ++column;
    }
    // The line end that closes the last line opens no new one.
    if (prepared.endsWith(QChar(QChar::LineSeparator)))
        prepared.chop(1);
    return prepared;
}

} // namespace

QByteArray protocolWords(const QString& text)
{
    QByteArray words;
    for (const QChar c : text) {
        if (c.isSpace()) {
            // Leading whitespace is dropped, because no space is added while `words` is empty.
            if (!words.isEmpty() && !words.endsWith(' '))
                words += ' ';
        } else {
            words += c.unicode() > 0x20 && c.unicode() < 0x7f ? char(c.unicode()) : '?';
        }
        if (words.size() >= 200)
            break;
    }
    while (words.endsWith(' '))
        words.chop(1);
    return words.isEmpty() ? "unknown" : words;
}

Decoder::Decoder(QByteArrayView content, const QString& nameHint, uchar* pixels, qint64 pixelBytes, Say say)
    : m_content(content)
    , m_nameHint(nameHint)
    , m_pixels(pixels)
    , m_pixelsSize(pixelBytes)
    , m_say(std::move(say))
{}

Decoder::~Decoder() = default;

void Decoder::sayFailed(const QString& reason)
{
    m_say("failed " + protocolWords(reason));
}

void Decoder::describe()
{
    // Empty content gets its own answer and no "end".
    if (m_content.isEmpty()) {
        m_say("empty");
        return;
    }
    try {
        // The order matters: a describer that returns true has answered, including with a failure,
        // and the ones after it are skipped.
        if (describeImage() || describePdf() || describeText())
            return;
        const QByteArray data = QByteArray::fromRawData(m_content.data(), m_content.size());
        // Reports the MIME type guessed from both the name hint and the bytes.
        m_say("unknown " + protocolWords(QMimeDatabase().mimeTypeForFileNameAndData(m_nameHint, data).name()));
    } catch (const std::bad_alloc&) {
        sayFailed(u"out of memory"_s);
    }
}

// A still image whose pixels the decoder writes as they are shown is decoded straight into the shared block:
// no copy, and no second 48 MB for a 12-megapixel photo. RGB32 is premultiplied ARGB with an opaque alpha.
QImage Decoder::directTarget(QImageReader& reader) const
{
    // Animations, and images the reader would rotate or flip, take the normal path, because their
    // frames need a different size or several slots.
    if (reader.supportsAnimation() || reader.transformation() != QImageIOHandler::TransformationNone)
        return {};
    const QImage::Format format = reader.imageFormat();
    const QSize size = reader.size();
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied) || size.isEmpty())
        return {};
    const qint64 bytes = qint64(size.width()) * size.height() * 4;
    // The allocation limit still decides what is too large, as it does for an image the reader allocates.
    if (bytes > m_pixelsSize || bytes > (qint64(imageAllocationLimitMiB) << 20))
        return {};
    return QImage(m_pixels, size.width(), size.height(), qsizetype(size.width()) * 4, format);
}

bool Decoder::describeImage()
{
    const QByteArray data = QByteArray::fromRawData(m_content.data(), m_content.size());
    const QMimeDatabase mimes;
    // Only what looks like an image meets the image decoders: formats without a signature would take anything.
    const bool byContent = mimes.mimeTypeForData(data).name().startsWith("image/"_L1);
    if (!byContent && !mimes.mimeTypeForFileNameAndData(m_nameHint, data).name().startsWith("image/"_L1))
        return false;

    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(imageAllocationLimitMiB);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return false;
    const QByteArray format = reader.format();
    if (format.startsWith("svg")) {
        const QSize size = reader.size();
        if (size.width() > maxSvgSide || size.height() > maxSvgSide)
            reader.setScaledSize(size.scaled(maxSvgSide, maxSvgSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }

    qint64 offset = 0;
    int frames = 0;
    while (frames < maxFrames) {
        QImage frame = directTarget(reader);
        // A null `frame` makes the reader allocate; a direct target makes it decode into the
        // shared block.
        if (!reader.read(&frame))
            break;
        const int delay = std::max(0, reader.nextImageDelay());
        // The reader decoded straight into the block, so there is nothing to copy and only one
        // frame to report.
        if (frames == 0 && frame.constBits() == m_pixels) {
            m_say("image " + geometryWords(frame, 0) + ' ' + number(delay));
            ++frames;
            break;
        }
        frame.convertTo(QImage::Format_ARGB32_Premultiplied);
        // An animation too long for the shared memory shows the frames that fit.
        if (!place(frame, m_pixels, m_pixelsSize, offset))
            break;
        m_say("image " + geometryWords(frame, offset) + ' ' + number(delay));
        // The next frame starts after this one, rounded up to 8 bytes.
        offset = alignedOffset(offset + qint64(frame.bytesPerLine()) * frame.height());
        ++frames;
        // A still image stops after its first frame.
        if (!reader.supportsAnimation())
            break;
    }
    if (frames > 0) {
        m_say("end");
        return true;
    }
    // What the content's own signature calls an image is a broken one; a name alone may have been wrong.
    if (!byContent)
        return false;
    // The content itself claims to be an image, so its decode failure is the answer.
    sayFailed(QString::fromLatin1(format) + u' ' + reader.errorString());
    return true;
}

bool Decoder::describePdf()
{
    // PDF readers accept the header anywhere in the first kilobyte.
    if (!m_content.first(std::min<qsizetype>(m_content.size(), 1024)).contains("%PDF-"))
        return false;
    auto document = std::make_unique<PdfDocument>(m_content, m_pixels, m_pixelsSize);
    const QString error = document->load();
    if (!error.isEmpty()) {
        sayFailed(u"pdf "_s + error);
        return true;
    }
    const int pages = document->pageCount();
    if (pages <= 0) {
        sayFailed(u"pdf without pages"_s);
        return true;
    }
    // The "0 -" fills the places where a text document gives its truncation flag and encoding.
    m_say("document pdf " + number(pages) + " 0 -");
    for (int i = 0; i < pages; ++i) {
        const QSizeF size = document->pageSize(i);
        m_say("pagesize " + number(i) + ' ' + pointsWord(size.width()) + ' ' + pointsWord(size.height()));
    }
    m_say("end");
    // Kept so that later render requests can be served; a failed or page-less PDF keeps no
    // document.
    m_document = std::move(document);
    return true;
}

bool Decoder::describeText()
{
    std::optional<DecodedText> decoded = decodeText(m_content);
    if (!decoded)
        return false;
    bool truncated = decoded->truncated;
    const QByteArray encoding = decoded->encoding;
    // preparedText() may also set `truncated` when tab expansion reaches maxPreparedText.
    auto document = std::make_unique<TextDocument>(preparedText(decoded->text, &truncated), m_pixels, m_pixelsSize);
    // Frees the decoded text, since the document holds its own prepared copy.
    decoded.reset();
    const int pages = document->pageCount();
    m_say("document text " + number(pages) + ' ' + (truncated ? "1 " : "0 ") + encoding);
    for (int i = 0; i < pages; ++i)
        m_say("pagesize " + number(i) + ' ' + pointsWord(textPage.width()) + ' ' + pointsWord(textPage.height()));
    m_say("end");
    m_document = std::move(document);
    return true;
}

void Decoder::answer(QByteArrayView request)
{
    try {
        const QList<QByteArray> words = request.toByteArray().split(' ');
        bool indexOk = false;
        bool widthOk = false;
        const int index = words.value(1).toInt(&indexOk);
        const int width = words.value(2).toInt(&widthOk);
        // Only "render <index> <width>" with exactly three words and a positive width is accepted;
        // the index range is checked by the document.
        if (words.size() != 3 || words[0] != "render" || !indexOk || !widthOk || width <= 0) {
            sayFailed(u"bad request"_s);
            return;
        }
        if (!m_document) {
            sayFailed(u"not a document"_s);
            return;
        }
        // Any of the document's answers, "page" or "failed", goes out as it is.
        m_say(m_document->render(index, width));
    } catch (const std::bad_alloc&) {
        sayFailed(u"out of memory"_s);
    }
}

} // namespace pevra::preview
