#pragma once

#include <QImage>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

class QImageReader;

namespace pevra::preview {

/// One answer line, without its "\n".
using Say = std::function<void(const QByteArray& line)>;

/// A document the helper renders page by page.
class Document
{
public:
    virtual ~Document() = default;
    /// Answers a render request with a "page" or "failed" line.
    virtual QByteArray render(int index, int widthPx) = 0;
};

/// Decodes the content and answers for it as PreviewProtocol.h says. Needs a QGuiApplication.
class Decoder
{
public:
    /// `content` and `pixels` must outlive the decoder; `nameHint` only helps guess the type.
    Decoder(QByteArrayView content, const QString& nameHint, uchar* pixels, qint64 pixelBytes, Say say);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    /// The answers sent unasked: what the content is, its frames or its pages.
    void describe();
    /// One request line, answered with one line.
    void answer(QByteArrayView request);

private:
    bool describeImage();
    QImage directTarget(QImageReader& reader) const;
    bool describePdf();
    bool describeText();
    void sayFailed(const QString& reason);

    QByteArrayView m_content;
    QString m_nameHint;
    uchar* m_pixels;
    qint64 m_pixelsSize;
    Say m_say;
    std::unique_ptr<Document> m_document;
};

/// Answer words from free text: printable ASCII only, single spaces, never empty.
QByteArray protocolWords(const QString& text);

} // namespace pevra::preview
