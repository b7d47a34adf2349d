#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QString>

// Picture decoding shared by the preview and the thumbnails. Pictures come out upright: the
// EXIF orientation of a JPEG is applied, and sizes are reported as the picture is seen.
// Thread: pure functions, any thread.

// How the JPEG decoder may reduce a picture for a box.
enum TJpegReduction {
    jrCoverBox, // stay at least as large as the box in both directions (thumbnails)
    jrOverBox   // stay larger than the box in at least one direction (preview)
};

// The number of halvings (0 to 3: 1/2, 1/4, 1/8) the JPEG decoder applies to a picture of size
// for a box of maxW x maxH.
int JpegReductions(QSize size, int maxW, int maxH, TJpegReduction rule);

// Whether the JPEG data reaches its end-of-image marker. A file cut short decodes into a
// picture whose lower part is grey; such files count as broken.
bool JpegIsComplete(QByteArrayView data);

// Decodes the picture, upright. With maxW x maxH > 0 a JPEG is decoded at the largest
// reduction the rule allows. realSize receives the picture's upright size before reduction.
// Throws Exception: "File "%s" not exists." for a missing file, "Invalid image file "%s"" for
// one that does not decode (a JPEG cut short included).
QImage LoadPic(const QString& fileName, int maxW, int maxH, QSize* realSize = nullptr,
               TJpegReduction rule = jrOverBox);

// The upright size of a picture from its header (EXIF orientation applied), invalid when the
// file is not a picture the readers know.
QSize UprightPictureSize(const QString& fileName);
