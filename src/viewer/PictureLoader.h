#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>

// Picture decoding shared by the preview and the thumbnails. Pictures come out upright: the
// EXIF orientation of a JPEG is applied, and sizes are reported as the picture is seen.
// Thread: pure functions, any thread.

// The number of halvings (0 to 3: 1/2, 1/4, 1/8) the JPEG decoder may apply to a picture of size
// so that it still covers the picture fitted into a box of maxW x maxH: the reduced picture is
// never scaled up for the box, and no more pixels are decoded than the box shows.
int JpegReductions(QSize size, int maxW, int maxH);

// Has reader, which reads a JPEG whose stored (not yet upright) size is stored, decode it at the
// largest reduction for a box of maxW x maxH in which it is shown upright. Nothing without a box.
void ReduceJpegForBox(QImageReader& reader, QSize stored, int maxW, int maxH);

// Whether the JPEG data reaches its end-of-image marker. A file cut short decodes into a
// picture whose lower part is grey; such files count as broken.
bool JpegIsComplete(QByteArrayView data);

// Decodes the picture, upright. With maxW x maxH > 0 a JPEG is decoded at the largest
// reduction for that box. realSize receives the picture's upright size before reduction.
// Throws Exception: "File "%s" not exists." for a missing file, "Invalid image file "%s"" for
// one that does not decode (a JPEG cut short included).
QImage LoadPic(const QString& fileName, int maxW, int maxH, QSize* realSize = nullptr);

// The upright size of a picture from its header (EXIF orientation applied), invalid when the
// file is not a picture the readers know.
QSize UprightPictureSize(const QString& fileName);
