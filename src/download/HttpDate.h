#pragma once

#include <QByteArrayView>
#include <QDateTime>

// Reads the dates of HTTP headers (Last-Modified, Expires of cookies) with the lenient rules of
// RFC 6265, section 5.1.1, which accept every date form servers are seen to send. Returns a
// UTC date-time, or an invalid one when the text holds no complete, existing date.
//
// Thread: pure, any thread.
QDateTime ParseHttpDate(QByteArrayView text);
