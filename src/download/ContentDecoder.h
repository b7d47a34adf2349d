#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

// Decodes an HTTP body by its Content-Encoding while it arrives: "gzip" (and "x-gzip") and
// "deflate" (zlib-wrapped as the standard says, or raw as some servers send it). Any other
// encoding, and a list of several, is passed through as received.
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

    // The decoded bytes of the next piece of the body. Throws Exception when the data is not
    // valid for the encoding.
    QByteArray Feed(QByteArrayView data);

private:
    enum TMode { mdPassThrough, mdGzip, mdDeflate };
    struct TStream;

    QByteArray Inflate(QByteArrayView data);

    TMode FMode = mdPassThrough;
    std::unique_ptr<TStream> FStream;
    QByteArray FHead; // first bytes of a deflate body, kept until its wrapping is known
};
