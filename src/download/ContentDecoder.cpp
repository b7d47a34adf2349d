#include "download/ContentDecoder.h"

#include "core/Exception.h"

#include <zlib.h>

struct TContentDecoder::TStream
{
    z_stream Z {};
    bool Open = false;

    void Init(int windowBits)
    {
        if (inflateInit2(&Z, windowBits) != Z_OK)
            throw EContentDecodingError(QStringLiteral("Cannot start decoding the content"));
        Open = true;
    }
    ~TStream()
    {
        if (Open)
            inflateEnd(&Z);
    }
};

TContentDecoder::TContentDecoder(QByteArrayView contentEncoding)
{
    const QByteArray encoding = contentEncoding.trimmed().toByteArray().toLower();
    if (encoding == "gzip" || encoding == "x-gzip")
        FMode = mdGzip;
    else if (encoding == "deflate")
        FMode = mdDeflate;
    if (FMode == mdPassThrough)
        return;
    FStream = std::make_unique<TStream>();
    if (FMode == mdGzip)
        FStream->Init(15 + 16);
}

TContentDecoder::~TContentDecoder() = default;

QByteArray TContentDecoder::Feed(QByteArrayView data)
{
    if (FMode == mdPassThrough)
        return data.toByteArray();
    if (FMode == mdDeflate && !FStream->Open) {
        // A zlib header is two bytes whose big-endian value is a multiple of 31 with method 8;
        // anything else is a raw deflate stream.
        FHead += data;
        if (FHead.size() < 2)
            return {};
        const int cmf = uchar(FHead[0]);
        const int flg = uchar(FHead[1]);
        FStream->Init((cmf & 0x0F) == 8 && (cmf * 256 + flg) % 31 == 0 ? 15 : -15);
        const QByteArray head = std::exchange(FHead, {});
        return Inflate(head);
    }
    return Inflate(data);
}

QByteArray TContentDecoder::Inflate(QByteArrayView data)
{
    z_stream& z = FStream->Z;
    QByteArray out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    char buffer[32768];
    const auto name = [this] { return FMode == mdGzip ? QStringLiteral("gzip") : QStringLiteral("deflate"); };
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof buffer - z.avail_out);
        out.append(buffer, produced);
        // Checked while inflating, so one small piece cannot fill the memory before it returns.
        FBytesOut += produced;
        const qint64 consumed = FBytesIn + data.size() - z.avail_in;
        if (FBytesOut > RatioFreeBytes && FBytesOut > MaxRatio * consumed)
            throw EContentDecodingError(
                QStringLiteral("The %1 content expands more than %2 times").arg(name()).arg(MaxRatio));
        if (rc == Z_STREAM_END) {
            // Concatenated gzip members continue the body; after a deflate stream nothing may follow.
            if (FMode != mdGzip || z.avail_in == 0)
                break;
            inflateReset(&z);
        } else if (rc == Z_BUF_ERROR) {
            break; // all input taken, nothing more to give until the next piece
        } else if (rc != Z_OK) {
            throw EContentDecodingError(QStringLiteral("Error decoding the %1 content").arg(name()));
        }
    } while (z.avail_in > 0 || z.avail_out == 0);
    FBytesIn += data.size();
    return out;
}
