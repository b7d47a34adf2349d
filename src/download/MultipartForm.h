#pragma once

#include <QByteArray>
#include <QStringList>

// The boundary between the parts of the form bodies the program posts.
inline const QByteArray MultipartBoundary = QByteArrayLiteral("---------------------------123456789");

// The Content-Type of a body made by MultipartFormBody.
QByteArray MultipartContentType();

// A multipart/form-data body: the plain fields (names[i] = values[i]) in order, then one part
// per file (field fileNames[i], the bytes of filePaths[i]), named "001-<file name>",
// "002-...", typed by the MIME table ("application/octet-stream" for an unknown extension).
// Text goes out in the 8-bit code page, every line ending in CR LF. Throws Exception when the
// lists do not come in pairs or a file cannot be read.
QByteArray MultipartFormBody(const QStringList& names, const QStringList& values, const QStringList& fileNames,
                             const QStringList& filePaths);
