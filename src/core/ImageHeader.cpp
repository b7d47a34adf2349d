#include "core/ImageHeader.h"

#include <QFile>
#include <QThread>

namespace {

// The first read of a file; a JPEG whose frame header it does not hold gets a second one.
constexpr qsizetype kFirstRead = 64 * 1024;
// Every format but JPEG has its size within these first bytes (WebP's VP8 header is the last).
constexpr qsizetype kFixedHeaderBytes = 30;

bool IsJpeg(QByteArrayView d)
{
    return d.size() >= 3 && quint8(d[0]) == 0xFF && quint8(d[1]) == 0xD8 && quint8(d[2]) == 0xFF;
}

quint32 Be16(QByteArrayView d, qsizetype at)
{
    return (quint32(quint8(d[at])) << 8) | quint8(d[at + 1]);
}

quint32 Le16(QByteArrayView d, qsizetype at)
{
    return (quint32(quint8(d[at + 1])) << 8) | quint8(d[at]);
}

quint32 Be32(QByteArrayView d, qsizetype at)
{
    return (Be16(d, at) << 16) | Be16(d, at + 2);
}

quint32 Le24(QByteArrayView d, qsizetype at)
{
    return Le16(d, at) | (quint32(quint8(d[at + 2])) << 16);
}

quint32 Le32(QByteArrayView d, qsizetype at)
{
    return Le16(d, at) | (Le16(d, at + 2) << 16);
}

QSize Checked(qint64 w, qint64 h)
{
    return w > 0 && h > 0 && w <= 0xFFFFFF && h <= 0xFFFFFF ? QSize(int(w), int(h)) : QSize();
}

QSize JpegSize(QByteArrayView d)
{
    qsizetype at = 2;
    while (at + 4 <= d.size()) {
        if (quint8(d[at]) != 0xFF)
            return {};
        const quint8 marker = quint8(d[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // Markers without a length: TEM, RST0-7.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const qsizetype length = Be16(d, at + 2);
        if (length < 2)
            return {};
        // SOF0-15, except DHT (C4), JPG (C8) and DAC (CC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (at + 9 > d.size())
                return {};
            return Checked(Be16(d, at + 7), Be16(d, at + 5));
        }
        if (marker == 0xD9 || marker == 0xDA) // end of image, start of scan: no frame header
            return {};
        at += 2 + length;
    }
    return {};
}

QSize WebpSize(QByteArrayView d)
{
    if (d.size() < 30)
        return {};
    const QByteArrayView chunk = d.sliced(12, 4);
    if (chunk == "VP8 ") {
        // Key frame: 3-byte frame tag, start code 9D 01 2A, then 14-bit width and height.
        if (quint8(d[23]) != 0x9D || quint8(d[24]) != 0x01 || quint8(d[25]) != 0x2A)
            return {};
        return Checked(Le16(d, 26) & 0x3FFF, Le16(d, 28) & 0x3FFF);
    }
    if (chunk == "VP8L") {
        if (quint8(d[20]) != 0x2F)
            return {};
        const quint32 bits = Le32(d, 21);
        return Checked((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (chunk == "VP8X")
        return Checked(qint64(Le24(d, 24)) + 1, qint64(Le24(d, 27)) + 1);
    return {};
}

QSize BmpSize(QByteArrayView d)
{
    if (d.size() < 26)
        return {};
    const quint32 headerSize = Le32(d, 14);
    if (headerSize == 12) // OS/2 core header: 16-bit sizes
        return Checked(Le16(d, 18), Le16(d, 20));
    // The height is negative for top-down pictures.
    const qint32 width = qint32(Le32(d, 18));
    const qint32 height = qint32(Le32(d, 22));
    return Checked(width, height < 0 ? -qint64(height) : height);
}

} // namespace

QSize ImageHeaderSize(QByteArrayView d)
{
    if (d.size() >= 4 && IsJpeg(d))
        return JpegSize(d);
    if (d.size() >= 24 && d.startsWith("\x89PNG\r\n\x1A\n") && d.sliced(12, 4) == "IHDR")
        return Checked(Be32(d, 16), Be32(d, 20));
    if (d.size() >= 10 && (d.startsWith("GIF87a") || d.startsWith("GIF89a")))
        return Checked(Le16(d, 6), Le16(d, 8));
    if (d.size() >= 2 && d.startsWith("BM"))
        return BmpSize(d);
    if (d.size() >= 16 && d.startsWith("RIFF") && d.sliced(8, 4) == "WEBP")
        return WebpSize(d);
    return {};
}

QSize ReadImageSize(const QString& fileName)
{
    QFile file(fileName);
    // Another program (a virus scanner) may hold a file that was just written.
    for (int attempt = 0; attempt < 3 && !file.open(QIODevice::ReadOnly); ++attempt)
        QThread::msleep(50);
    if (!file.isOpen())
        return {};
    QByteArray head = file.read(kFirstRead);
    QSize size = ImageHeaderSize(head);
    // A JPEG's frame header may follow large metadata segments.
    if (!size.isValid() && IsJpeg(head) && file.size() > head.size()) {
        head += file.read(ImageHeaderReach - kFirstRead);
        size = ImageHeaderSize(head);
    }
    return size;
}

bool ImageHeaderSizeFinal(QByteArrayView start, QSize size)
{
    return size.isValid() || start.size() >= ImageHeaderReach || (start.size() >= kFixedHeaderBytes && !IsJpeg(start));
}
