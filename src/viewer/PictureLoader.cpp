/*
 * Decodes pictures upright for the preview and the thumbnails. LoadPic opens the file, and when it
 * starts with the JPEG start bytes it first scans the whole data with JpegIsComplete, rejecting a
 * file cut short, and then rewinds. A QImageReader with auto-transform then decodes it. For a
 * JPEG, ReduceJpegForBox first asks the reader for an exact 1/2, 1/4 or 1/8 size, with the halving
 * count chosen by JpegReductions. The real size reported back comes from the header, turned
 * upright, so it stays the full size even when the decoder reduced the picture.
 */
#include "viewer/PictureLoader.h"

#include "core/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Every Qt transformation that includes a quarter turn, Rotate270 and the mirrored turns among
// them, carries the Rotate90 bit, so this one test tells whether width and height trade places.
bool SwapsSides(QImageIOHandler::Transformations t)
{
    return t & QImageIOHandler::TransformationRotate90;
}

// peek leaves the read position at 0, so the reader that follows still starts at the first byte.
bool IsJpegFile(QFile& file, QByteArray* head = nullptr)
{
    const QByteArray start = file.peek(2);
    if (head)
        *head = start;
    return start.size() == 2 && uchar(start[0]) == 0xFF && uchar(start[1]) == 0xD8;
}

} // namespace

// Halves the size, rounding up, while each half still covers the fitted size. Example: 4000x3000
// in a 600x600 box gives scale 0.15 and fitted 600x450; 2000x1500 and 1000x750 cover it, 500x375
// does not, so the result is 2. A scale capped at 1 keeps a picture smaller than the box at 0.
int JpegReductions(QSize size, int maxW, int maxH)
{
    const double scale = std::min({1.0, double(maxW) / size.width(), double(maxH) / size.height()});
    // The epsilon keeps a product like 6000 * (160 / 6000) from rounding up past the whole number.
    const auto side = [scale](int length) { return int(std::ceil(length * scale - 1e-9)); };
    const QSize fitted(side(size.width()), side(size.height()));
    int k = 0;
    while (k < 3) {
        const QSize half((size.width() + 1) / 2, (size.height() + 1) / 2);
        if (half.width() < fitted.width() || half.height() < fitted.height())
            break;
        size = half;
        ++k;
    }
    return k;
}

void ReduceJpegForBox(QImageReader& reader, QSize stored, int maxW, int maxH)
{
    if (maxW <= 0 || maxH <= 0 || !stored.isValid() || stored.isEmpty())
        return;
    // The decoder reduces the stored picture, before it is turned upright: the box turns with it.
    const bool swap = SwapsSides(reader.transformation());
    const int k = JpegReductions(stored, swap ? maxH : maxW, swap ? maxW : maxH);
    // The JPEG reader turns an exact 1/2^k size into the decoder's own scaling.
    if (k > 0)
        reader.setScaledSize(QSize((stored.width() + (1 << k) - 1) >> k, (stored.height() + (1 << k) - 1) >> k));
}

// Walks the marker segments after the start bytes. Standalone markers take two bytes, other
// segments are skipped by their big-endian length, and after 0xDA the scan data is searched for
// the next real marker. The result is true only when 0xD9 is reached; running out of data anywhere
// gives false.
bool JpegIsComplete(QByteArrayView data)
{
    const auto* p = reinterpret_cast<const uchar*>(data.data());
    const qsizetype n = data.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return false;
    qsizetype i = 2;
    while (i + 1 < n) {
        if (p[i] != 0xFF || p[i + 1] == 0xFF) {
            ++i; // fill bytes, or stray bytes between segments that decoders skip as well
            continue;
        }
        const uchar marker = p[i + 1];
        if (marker == 0xD9)
            return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        if (i + 3 >= n)
            return false;
        // The stored length counts its own two bytes but not the marker, hence the extra 2.
        i += 2 + ((p[i + 2] << 8) | p[i + 3]);
        if (marker != 0xDA)
            continue;
        // Entropy-coded data runs to the next marker that is neither a stuffed 0xFF nor a restart.
        while (i < n) {
            const void* ff = std::memchr(p + i, 0xFF, size_t(n - i));
            if (!ff)
                return false;
            i = static_cast<const uchar*>(ff) - p;
            if (i + 1 >= n)
                return false;
            const uchar next = p[i + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                i += 2;
                continue;
            }
            if (next == 0xFF) {
                ++i;
                continue;
            }
            // i is left on the marker, so the outer loop handles it, whether it is the end marker
            // or the next segment or scan.
            break;
        }
    }
    return false;
}

QImage LoadPic(const QString& fileName, int maxW, int maxH, QSize* realSize)
{
    QFile file(fileName);
    if (!file.exists())
        throw Exception(QStringLiteral("File \"%1\" not exists.").arg(fileName));
    const Exception invalid(QStringLiteral("Invalid image file \"%1\"").arg(fileName));
    if (!file.open(QIODevice::ReadOnly))
        throw invalid;
    const bool jpeg = IsJpegFile(file);
    if (jpeg) {
        // Mapped, so a large photo is not copied just to find its end marker.
        const qint64 size = file.size();
        // With an empty file or a failed map the data is read instead.
        uchar* bytes = size > 0 ? file.map(0, size) : nullptr;
        const bool complete = bytes ? JpegIsComplete(QByteArrayView(bytes, size)) : JpegIsComplete(file.readAll());
        if (bytes)
            file.unmap(bytes);
        if (!complete)
            throw invalid;
        // The reader must start at the first byte again after readAll moved the position.
        file.seek(0);
    }

    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const bool swap = SwapsSides(reader.transformation());
    const QSize stored = reader.size();
    if (jpeg)
        ReduceJpegForBox(reader, stored, maxW, maxH);
    QImage image = reader.read();
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        throw invalid;
    if (realSize)
        *realSize = jpeg && stored.isValid() ? (swap ? stored.transposed() : stored) : image.size();
    return image;
}

// Reads only the header, so no pixels are decoded.
QSize UprightPictureSize(const QString& fileName)
{
    QImageReader reader(fileName);
    const QSize size = reader.size();
    return size.isValid() && SwapsSides(reader.transformation()) ? size.transposed() : size;
}
