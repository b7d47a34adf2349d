#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

// The picture as a file of that format holds it ("PNG", "JPEG"); quality as QImage::save takes it.
inline QByteArray EncodedImage(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}
