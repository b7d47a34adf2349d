#pragma once

#include <QByteArrayView>
#include <QSize>
#include <QString>
#include <QtGlobal>

// A picture's width and height read from the first bytes of its file: JPEG (the first SOF
// segment), PNG (IHDR), GIF (logical screen), BMP (core and info headers) and WebP (VP8, VP8L,
// VP8X). An invalid QSize when the format is unknown or the header is cut short.
// Thread: pure functions, any thread.
QSize ImageHeaderSize(QByteArrayView data);

// The same for a file (up to 3 attempts to open it, for a file another program still holds).
QSize ReadImageSize(const QString& fileName);

// How far into a file ReadImageSize looks at most.
constexpr qsizetype ImageHeaderReach = 64 * 1024 + 4 * 1024 * 1024;

// Whether size = ImageHeaderSize(start) is what ReadImageSize gives for every file that begins
// with start: true unless the rest of the file could still hold the header (a JPEG's frame
// header may follow large metadata; the other formats' lie in the first bytes).
bool ImageHeaderSizeFinal(QByteArrayView start, QSize size);
