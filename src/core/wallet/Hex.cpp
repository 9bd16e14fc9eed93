#include "wallet/Hex.h"

#include "wallet/Errors.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace pevra {

namespace {

int digitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// One pair read as an unsigned base-16 number of at most two characters: two digits, "+" and a digit,
// or "-0". Returns -1 for anything else.
int pairValue(char16_t first, char16_t second)
{
    const int low = digitValue(second);
    if (low < 0)
        return -1;
    if (first == u'+')
        return low;
    if (first == u'-')
        return low == 0 ? 0 : -1;
    const int high = digitValue(first);
    return high < 0 ? -1 : high * 16 + low;
}

bool isPlainAscii(char16_t c)
{
    // CR is the one ASCII character that joins its neighbour (CR LF) into a single grapheme.
    return c < 0x80 && c != u'\r';
}

qsizetype graphemeCount(QStringView text)
{
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return isPlainAscii(c.unicode()); }))
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

template<typename Char, typename Out> void decodePairs(const Char* text, qsizetype length, Out* out)
{
    for (qsizetype i = 0; i < length; i += 2) {
        const int value = pairValue(static_cast<char16_t>(text[i]), static_cast<char16_t>(text[i + 1]));
        if (value < 0)
            throw DomainError::hexInvalid();
        out[i / 2] = static_cast<Out>(value);
    }
}

} // namespace

QByteArray hexToBytes(QStringView text)
{
    if (graphemeCount(text) % 2 != 0)
        throw DomainError::hexOddLength();
    // Past the count, any non-ASCII character or multi-character grapheme makes its pair fail.
    if (!std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; }))
        throw DomainError::hexInvalid();
    QByteArray bytes(text.size() / 2, Qt::Uninitialized);
    decodePairs(text.utf16(), text.size(), bytes.data());
    return bytes;
}

SecretBytes hexToSecretBytes(QByteArrayView utf8Text)
{
    const bool plain = std::all_of(utf8Text.begin(), utf8Text.end(),
                                   [](char c) { return isPlainAscii(static_cast<unsigned char>(c)); });
    if (!plain) {
        // Such text never decodes; let the general path pick the error by its grapheme count.
        hexToBytes(QString::fromUtf8(utf8Text));
        throw DomainError::hexInvalid();
    }
    if (utf8Text.size() % 2 != 0)
        throw DomainError::hexOddLength();
    SecretBytes bytes(utf8Text.size() / 2);
    decodePairs(utf8Text.data(), utf8Text.size(), bytes.data());
    return bytes;
}

QString bytesToString(QByteArrayView bytes)
{
    if (bytes.isValidUtf8()) {
        // Returned unchanged: a leading byte-order mark stays part of the text.
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        return decoder.decode(bytes);
    }
    return QString::fromLatin1(bytes.toByteArray().toHex());
}

} // namespace pevra
