/*
 * Converts between QString and the program's 8-bit code page one byte per character. Bytes below
 * 0x80 and from 0xA0 map to the character of the same value, and the 32 bytes 0x80..0x9F go
 * through one lookup table: read directly when decoding, searched when encoding. The helpers that
 * handle byte-order marks choose between the code page, UTF-8 and UTF-16 from the leading bytes,
 * or from whether UTF-8 decoding reports an error.
 */
#include "core/AnsiCodec.h"

#include <QStringDecoder>

#include <array>

namespace {

// Characters of bytes 0x80..0x9F; the rest of the code page is identical to Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Returns the byte of a character, or -1 when the code page has none.
int ByteOf(char16_t c)
{
    // This is the identity range, so U+00E9 gives 0xE9. Characters U+0080..U+009F fall through to
    // the table search, because those bytes are defined by the table instead.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    // A linear search over the 32 entries. The entry at index i stands for byte 0x80 + i, so a
    // match at index 3 gives 0x83.
    for (int i = 0; i < int(kHighControls.size()); ++i)
        if (kHighControls[i] == c)
            return 0x80 + i;
    return -1;
}

} // namespace

QString FromAnsi(QByteArrayView bytes)
{
    // Each byte yields one character, so the size is known in advance and the loop writes every
    // slot of the uninitialized buffer.
    QString result(bytes.size(), Qt::Uninitialized);
    QChar* out = result.data();
    for (char b : bytes) {
        // The unsigned cast keeps bytes from 0x80 upward positive, so u - 0x80 indexes inside the
        // table.
        const auto u = static_cast<unsigned char>(b);
        *out++ = QChar(u >= 0x80 && u < 0xA0 ? kHighControls[u - 0x80] : char16_t(u));
    }
    return result;
}

QByteArray ToAnsi(QStringView text)
{
    // One byte per UTF-16 unit, so the sizes match. Each half of a surrogate pair has no byte and
    // becomes its own '?'.
    QByteArray result(text.size(), Qt::Uninitialized);
    char* out = result.data();
    for (QChar c : text) {
        const int b = ByteOf(c.unicode());
        *out++ = static_cast<char>(b < 0 ? '?' : b);
    }
    return result;
}

bool IsAnsiText(QStringView text)
{
    for (QChar c : text)
        if (ByteOf(c.unicode()) < 0)
            return false;
    return true;
}

QString DecodeUtf8OrAnsi(QByteArrayView bytes)
{
    // The mark is cut before decoding so that it does not become a leading character of the text.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // Stateless decoding treats the input as one complete chunk, so hasError afterwards tells
    // whether any sequence was invalid UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return FromAnsi(bytes);
}

QByteArray ToAnsiOrUtf8(QStringView text)
{
    // The mark is what FromAnsiOrUtf8 keys on. Text that the code page holds entirely is written
    // without a mark.
    return IsAnsiText(text) ? ToAnsi(text) : QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString FromAnsiOrUtf8(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.sliced(3));
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(bytes.sliced(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE)(bytes.sliced(2));
    // With no mark the bytes are read as the code page, which accepts any byte, so this branch
    // cannot fail.
    return FromAnsi(bytes);
}
