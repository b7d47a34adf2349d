/*
 * Checks that image dimensions are read from the first bytes of the data alone. A table of
 * hand-built JPEG, PNG, GIF, BMP and three WebP headers is paired with expected sizes, and cut,
 * non-image and empty input must give an invalid QSize. A second test reads a file whose JPEG
 * frame header lies behind large metadata segments, and also reads a file that does not exist.
 */
#include "core/ImageHeader.h"
#include "crawl/CrawlFixture.h"

#include <gtest/gtest.h>

namespace {

// Each int is narrowed to one char, so values above 127 keep their low byte.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray d;
    for (const int v : values)
        d += char(v);
    return d;
}

TEST(ImageHeader, Formats)
{
    // JPEG: an APP0 segment, then a baseline frame header of 640 x 480.
    const QByteArray jpeg = Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0x11, 0x08,
                                   0x01, 0xE0, 0x02, 0x80, 0x03});
    const QByteArray gif = QByteArray("GIF89a") + Bytes({0x20, 0x03, 0x58, 0x02});
    QByteArray bmp = QByteArray("BM") + QByteArray(12, '\0') + Bytes({40, 0, 0, 0, 0x10, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF});
    const QByteArray riff = QByteArray("RIFF") + QByteArray(4, '\0') + QByteArray("WEBP");
    const QByteArray vp8 = riff + "VP8 " + QByteArray(4, '\0') + Bytes({0, 0, 0, 0x9D, 0x01, 0x2A, 0x90, 0x01, 0x2C, 0x01});
    const QByteArray vp8l = riff + "VP8L" + QByteArray(4, '\0') + Bytes({0x2F, 0x63, 0xC0, 0x0A, 0x00}) + QByteArray(8, '\0');
    const QByteArray vp8x = riff + "VP8X" + QByteArray(4, '\0') + QByteArray(4, '\0') + Bytes({0xFF, 0x03, 0, 0xFF, 0x01, 0});
    struct TCase
    {
        const char* Name;
        QByteArray Data;
        QSize Size;
    };
    // Cut data must yield an invalid size rather than a guess from partial bytes.
    const TCase cases[] = {
        {"jpeg", jpeg, QSize(640, 480)},
        {"jpeg cut", jpeg.left(14), QSize()},
        {"png", Png(123, 45), QSize(123, 45)},
        {"png cut", Png(123, 45).left(20), QSize()},
        {"gif", gif, QSize(800, 600)},
        {"bmp top-down", bmp, QSize(16, 16)},
        {"webp lossy", vp8 + QByteArray(4, '\0'), QSize(400, 300)},
        {"webp lossless", vp8l, QSize(100, 44)},
        {"webp extended", vp8x, QSize(1024, 512)},
        {"text", "<html>", QSize()},
        {"empty", {}, QSize()},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ImageHeaderSize(c.Data), c.Size) << c.Name;
}

TEST(ImageHeader, JpegFrameBehindLargeMetadata)
{
    TSandbox box;
    QByteArray jpeg = Bytes({0xFF, 0xD8});
    // A JPEG segment length counts its own two bytes, so each of these APP1 segments carries
    // 0xFFFF - 2 bytes of payload, the largest a segment can hold.
    for (int i = 0; i < 3; ++i)
        jpeg += Bytes({0xFF, 0xE1, 0xFF, 0xFF}) + QByteArray(0xFFFF - 2, 'm');
    jpeg += Bytes({0xFF, 0xC2, 0x00, 0x11, 0x08, 0x00, 0x20, 0x00, 0x40, 0x03}) + QByteArray(100, '\0');
    EXPECT_EQ(ReadImageSize(box.Write(QStringLiteral("big.jpg"), jpeg)), QSize(64, 32));
    // A missing file gives an invalid size instead of failing.
    EXPECT_EQ(ReadImageSize(box.File(QStringLiteral("missing.jpg"))), QSize());
}

} // namespace
