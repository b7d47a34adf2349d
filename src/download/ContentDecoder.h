#pragma once

#include "core/Exception.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

// A compressed body that cannot be decoded, or that expands beyond reason (a "zip bomb"): the
// same bytes would fail again, so it is not worth another attempt.
class EContentDecodingError : public Exception
{
public:
    using Exception::Exception;
};

// Decodes an HTTP body by its Content-Encoding while it arrives: "gzip" (and "x-gzip") and
// "deflate" (zlib-wrapped as the standard says, or raw as some servers send it). Any other
// encoding, and a list of several, is passed through as received. A body may decode to at
// most MaxRatio times its compressed size once its first RatioFreeBytes are out: a few
// kilobytes of crafted data must not expand into gigabytes.
//
// Thread: one object serves one body on one thread.
class TContentDecoder
{
public:
    explicit TContentDecoder(QByteArrayView contentEncoding);
    ~TContentDecoder();
    TContentDecoder(const TContentDecoder&) = delete;
    TContentDecoder& operator=(const TContentDecoder&) = delete;

    // Whether the body is decoded (false: Feed returns its input).
    bool Decodes() const { return FMode != mdPassThrough; }

    // The decoded bytes of the next piece of the body. Throws EContentDecodingError when the
    // data is not valid for the encoding or expands past the ratio.
    QByteArray Feed(QByteArrayView data);

    static constexpr qint64 MaxRatio = 100;
    static constexpr qint64 RatioFreeBytes = 1 << 20;

private:
    enum TMode { mdPassThrough, mdGzip, mdDeflate };
    struct TStream;

    QByteArray Inflate(QByteArrayView data);

    TMode FMode = mdPassThrough;
    std::unique_ptr<TStream> FStream;
    QByteArray FHead; // first bytes of a deflate body, kept until its wrapping is known
    qint64 FBytesIn = 0;  // compressed bytes consumed by earlier pieces
    qint64 FBytesOut = 0; // decoded bytes given out
};
