/*
 * Scripted HTTP/1.1 test server. Serve reads each request head off a connection, parses it with
 * ParseRequestHead, reads any Content-Length body, records the request under FDataLock and passes
 * it to Answer. Answer looks up the handler that On registered for the request's path, or builds a
 * 404 text reply when there is none. It then applies Basic auth, compression, framing and the
 * reply's fault fields, writes head and body, and tells Serve whether the connection stays open
 * for another request. TTestReply's factories build common replies, including an endless gzip body
 * and a slowly dripped body, and recorded requests are read back as copies taken under the same
 * lock.
 */
#include "support/HttpTestServer.h"

#include <QMutexLocker>
#include <QThread>

#include <zlib.h>

namespace {

// Codes not listed still get a well-formed status line, with the word "Status" as the reason.
QByteArray ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Case-insensitive, as header names are; Answer uses it on the reply's headers so a Content-Length
// the test set itself is not added a second time.
bool HasHeaderIn(const THeaderList& headers, const QByteArray& name)
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// Everything before the first '?', or the whole target when there is none; "/a?x=1?y" gives "/a".
QByteArray TTestRequest::Path() const
{
    const qsizetype q = Target.indexOf('?');
    return q < 0 ? Target : Target.first(q);
}

// Only the first '?' splits, so "/a?x=1?y" yields "x=1?y"; a trailing "?" yields an empty array,
// the same as no query at all.
QByteArray TTestRequest::Query() const
{
    const qsizetype q = Target.indexOf('?');
    return q < 0 ? QByteArray() : Target.sliced(q + 1);
}

// Linear scan in the order received, so when a name repeats the earliest value wins.
QByteArray TTestRequest::Header(const QByteArray& name) const
{
    for (const auto& h : Headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool TTestRequest::HasHeader(const QByteArray& name) const
{
    return HasHeaderIn(Headers, name);
}

TTestReply& TTestReply::With(const QByteArray& name, const QByteArray& value)
{
    Headers.emplaceBack(name, value);
    return *this;
}

// Status keeps its default of 200, and the Content-Type is the first header in the list.
TTestReply TTestReply::Text(const QByteArray& body, const QByteArray& contentType)
{
    TTestReply reply;
    reply.Body = body;
    reply.Headers.emplaceBack("Content-Type", contentType);
    return reply;
}

// No body and no Content-Type, so Answer sends "Content-Length: 0".
TTestReply TTestReply::Redirect(int status, const QByteArray& location)
{
    TTestReply reply;
    reply.Status = status;
    reply.Headers.emplaceBack("Location", location);
    return reply;
}

TTestReply TTestReply::GzipBomb(const QByteArray& contentType)
{
    // Segments ended by a sync flush start on a byte boundary; the second one only refers back to
    // zeros, so repeating it forever continues the stream.
    const QByteArray zeros(1 << 20, '\0');
    // windowBits 31 makes deflate write a gzip header rather than a zlib one.
    z_stream z {};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    const auto segment = [&] {
        // Sized by deflateBound so one deflate call takes in the whole megabyte of zeros; the
        // unused tail of the buffer is then cut off.
        QByteArray out(int(deflateBound(&z, uLong(zeros.size()))), Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        z.avail_in = uInt(zeros.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, Z_SYNC_FLUSH);
        out.truncate(out.size() - qsizetype(z.avail_out));
        return out;
    };
    // The first segment carries the gzip header and goes out as the Body, and the second is the
    // repeatable part; neither finishes the stream, so the client never receives a gzip trailer.
    TTestReply reply = Text(segment(), contentType);
    reply.Endless = segment();
    // The stream is abandoned rather than finished, because only the two captured segments are
    // needed.
    deflateEnd(&z);
    reply.Headers.emplaceBack("Content-Encoding", "gzip");
    reply.Chunked = true;
    return reply;
}

TTestReply TTestReply::Trickle(const QByteArray& contentType, int bytesPerSecond)
{
    TTestReply reply = Text({}, contentType);
    // The Body is empty, so the single byte "t", repeated by Answer's Endless loop, is the whole
    // payload, sent as one chunk per byte.
    reply.Endless = "t";
    reply.Chunked = true;
    reply.ChunkSize = 1;
    // Whole milliseconds: 4 bytes a second gives 250 ms, 3 gives 333 ms (slightly faster than
    // asked), and anything above 1000 gives 0, which means no pacing.
    reply.DelayMs = 1000 / bytesPerSecond;
    return reply;
}

// Copes with both CRLF and bare LF line ends because every line is trimmed. A short request line
// leaves Method or Target empty through value(). Header lines without a colon, or starting with
// one, are skipped, and repeated names are all kept in order.
TTestRequest ParseRequestHead(const QByteArray& head)
{
    TTestRequest request;
    const QList<QByteArray> lines = head.trimmed().split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    request.Method = requestLine.value(0);
    request.Target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.Headers.emplaceBack(lines[i].first(colon).trimmed(), lines[i].sliced(colon + 1).trimmed());
    }
    return request;
}

// Compresses in one shot: the buffer sized by deflateBound lets Z_FINISH complete in a single
// call, and the result is then cut to total_out.
QByteArray Compressed(const QByteArray& data, int windowBits)
{
    z_stream z {};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// The certificate exists before Start so the listener can present it; for plain transport
// FCertificate stays null, which is how Url and CertificateFile tell the two modes apart.
THttpTestServer::THttpTestServer(TTransport transport, const QByteArray& certificateNames)
{
    if (transport == tpTls)
        FCertificate = std::make_unique<TTestCertificate>(certificateNames);
    Start(FCertificate.get());
}

THttpTestServer::THttpTestServer(const QByteArray& address)
{
    Start(nullptr, address);
}

// Stop runs in this destructor's body, so it completes while FHandlers and FRequests still exist,
// before any member is destroyed.
THttpTestServer::~THttpTestServer()
{
    Stop();
}

// The reply is captured by value, so every request to the path gets a copy of the same reply, and
// later changes to the caller's object have no effect.
void THttpTestServer::On(const QByteArray& path, const TTestReply& reply)
{
    On(path, [reply](const TTestRequest&) { return reply; });
}

// Guarded because serving threads look handlers up at the same time; registering a path again
// replaces its handler.
void THttpTestServer::On(const QByteArray& path, TTestHandler handler)
{
    QMutexLocker lock(&FDataLock);
    FHandlers.insert(path, std::move(handler));
}

QString THttpTestServer::Url(const QByteArray& path, const QByteArray& host) const
{
    return QStringLiteral("%1://%2:%3%4")
        .arg(FCertificate ? QStringLiteral("https") : QStringLiteral("http"),
             QString::fromLatin1(host.isEmpty() ? Address() : host))
        .arg(Port())
        .arg(QString::fromLatin1(path));
}

QString THttpTestServer::CertificateFile() const
{
    return FCertificate ? FCertificate->PemFile() : QString();
}

// Returns a copy, so callers can iterate without holding the lock while serving threads keep
// appending.
QList<TTestRequest> THttpTestServer::Requests() const
{
    QMutexLocker lock(&FDataLock);
    return FRequests;
}

// Counts by Path(), so query strings are ignored and "/a?x=1" and "/a" are counted together.
QHash<QByteArray, int> THttpTestServer::RequestCounts() const
{
    QHash<QByteArray, int> counts;
    for (const TTestRequest& request : Requests())
        ++counts[request.Path()];
    return counts;
}

// Only paths present in before are checked, so a path first requested after the snapshot is not
// reported; before {"/a":1, "/b":2} with now {"/a":2, "/b":2, "/c":1} gives ["/a"].
QList<QByteArray> THttpTestServer::RequestedAgain(const QHash<QByteArray, int>& before) const
{
    const QHash<QByteArray, int> now = RequestCounts();
    QList<QByteArray> again;
    for (auto i = before.cbegin(); i != before.cend(); ++i)
        if (now.value(i.key()) > i.value())
            again << i.key();
    return again;
}

TTestRequest THttpTestServer::LastRequest() const
{
    QMutexLocker lock(&FDataLock);
    return FRequests.isEmpty() ? TTestRequest() : FRequests.last();
}

// Keep-alive loop with one pass per request on the same connection. It ends when the peer closes
// (empty head), when the server stops, or when Answer returns false.
void THttpTestServer::Serve(TTestSocket& socket)
{
    while (!Stopping()) {
        const QByteArray head = socket.ReadUntil("\r\n\r\n");
        if (head.isEmpty())
            return;
        TTestRequest request = ParseRequestHead(head);
        request.Connection = socket.Serial();
        // A missing or non-numeric Content-Length parses to 0, so no body is read, and chunked
        // request bodies are not decoded.
        const qsizetype length = request.Header("Content-Length").toLongLong();
        if (length > 0)
            request.Body = socket.ReadExact(length);
        {
            // Recorded before answering, so a test still sees the request when the reply drops or
            // stalls the connection.
            QMutexLocker lock(&FDataLock);
            FRequests += request;
        }
        if (!Answer(socket, request))
            return;
    }
}

bool THttpTestServer::Answer(TTestSocket& socket, const TTestRequest& request)
{
    TTestHandler handler;
    {
        QMutexLocker lock(&FDataLock);
        // The handler is copied out under the lock and called without it, so a slow handler blocks
        // neither registration nor other connections.
        handler = FHandlers.value(request.Path());
    }
    TTestReply reply = handler ? handler(request) : TTestReply::Text("not found", "text/plain");
    if (!handler)
        reply.Status = 404;
    // Checked after the handler has run, so the handler still sees unauthenticated requests; on a
    // mismatch the whole reply, including Drop, is replaced by a 401 challenge.
    if (!reply.BasicAuth.isEmpty() && request.Header("Authorization") != "Basic " + reply.BasicAuth.toBase64()) {
        reply = TTestReply::Text("login first", "text/plain");
        reply.Status = 401;
        reply.Headers.emplaceBack("WWW-Authenticate", "Basic realm=\"test\"");
    }

    // Returning false makes Serve return, which ends the connection before a single byte is
    // written.
    if (reply.Drop)
        return false;
    QByteArray body = reply.Body;
    THeaderList headers = reply.Headers;
    // Indexed by TEncoding: enGzip gives 31 (gzip wrapper), enDeflate gives 15 (zlib wrapper) and
    // enRawDeflate gives -15 (no wrapper); the guard below keeps the enNone entry from being read.
    static const int windowBits[] = {0, 31, 15, -15};
    if (reply.Encoding != TTestReply::enNone) {
        body = Compressed(body, windowBits[reply.Encoding]);
        headers.emplaceBack("Content-Encoding", reply.Encoding == TTestReply::enGzip ? "gzip" : "deflate");
    }
    // Only NoContentLength or the client's own "Connection: close" is announced; CutAfter and
    // CloseAfter close the connection without saying so.
    const bool announceClose =
        reply.NoContentLength || request.Header("Connection").compare("close", Qt::CaseInsensitive) == 0;
    const bool close = announceClose || reply.CutAfter >= 0 || reply.CloseAfter;
    // Chunked takes precedence over NoContentLength.
    if (reply.Chunked)
        headers.emplaceBack("Transfer-Encoding", "chunked");
    else if (!reply.NoContentLength && !HasHeaderIn(headers, "Content-Length"))
        headers.emplaceBack("Content-Length", QByteArray::number(body.size()));
    if (announceClose)
        headers.emplaceBack("Connection", "close");

    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.Status) + ' ' + ReasonPhrase(reply.Status) + "\r\n";
    for (const auto& h : headers)
        head += h.first + ": " + h.second + "\r\n";
    head += "\r\n";
    if (!socket.Write(head))
        return false;
    // A HEAD request gets only the head, which still carries the Content-Length of the full body.
    if (request.Method == "HEAD")
        return !close;

    // Writes data[0, limit) in steps of ChunkSize, or all at once when ChunkSize is 0. With limit
    // 10 and ChunkSize 4 the pieces are 4, 4 and 2 bytes, each framed as hex length plus CRLF when
    // chunked. It returns true early if the server stops.
    const auto send = [&](const QByteArray& data, qsizetype limit) {
        const qsizetype step = reply.ChunkSize > 0 ? reply.ChunkSize : qMax<qsizetype>(limit, 1);
        for (qsizetype at = 0; at < limit && !Stopping(); at += step) {
            if (reply.DelayMs > 0)
                QThread::msleep(reply.DelayMs);
            const QByteArray piece = data.sliced(at, qMin(step, limit - at));
            const QByteArray framed =
                reply.Chunked ? QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n" : piece;
            if (!socket.Write(framed))
                return false;
        }
        return true;
    };
    qsizetype limit = body.size();
    // CutAfter and StallAfter each cap how much of the body is sent; when both are set, the
    // smaller one wins.
    if (reply.CutAfter >= 0)
        limit = qMin(limit, reply.CutAfter);
    if (reply.StallAfter >= 0)
        limit = qMin(limit, reply.StallAfter);
    if (!send(body, limit))
        return false;
    // An endless body never ends the response, so the connection is always given up afterwards.
    if (!reply.Endless.isEmpty()) {
        while (!Stopping() && send(reply.Endless, reply.Endless.size())) {
        }
        return false;
    }
    if (reply.StallAfter >= 0) {
        // Keeps the connection open, sending nothing, until the client closes it or the server
        // stops.
        socket.WaitClosed(Stopping());
        return false;
    }
    // The closing zero-length chunk is withheld after CutAfter, so the cut looks like a truncated
    // response.
    if (reply.Chunked && reply.CutAfter < 0 && !socket.Write("0\r\n\r\n"))
        return false;
    // true keeps Serve reading the next request on this connection.
    return !close;
}
