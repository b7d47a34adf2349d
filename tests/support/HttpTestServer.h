#pragma once

#include "support/TestTcpServer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

using THeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as the test server read it off the wire.
struct TTestRequest
{
    QByteArray Method;
    QByteArray Target; // exactly as sent: "/a%20b?x=1", or absolute through a proxy
    THeaderList Headers;
    QByteArray Body;
    int Connection = 0; // number of the connection it came on, counted from 1

    QByteArray Path() const;  // Target up to the "?"
    QByteArray Query() const; // Target after the "?"
    // The first header of that name (case-insensitive); empty when absent.
    QByteArray Header(const QByteArray& name) const;
    bool HasHeader(const QByteArray& name) const;
};

// What the test server answers for a path. The defaults give "200 OK" with the body and a
// Content-Length; each field changes one thing.
struct TTestReply
{
    enum TEncoding { enNone, enGzip, enDeflate, enRawDeflate };

    int Status = 200;
    QByteArray Body;
    THeaderList Headers;         // sent as given, in order (Set-Cookie may repeat)
    TEncoding Encoding = enNone; // compresses Body and sends the Content-Encoding
    bool Chunked = false;        // chunked transfer, ChunkSize bytes per chunk (all at once if 0)
    bool NoContentLength = false; // the body ends with the connection
    qsizetype ChunkSize = 0;     // with DelayMs: a slow body, ChunkSize bytes per write
    int DelayMs = 0;             // pause before each body write
    qsizetype CutAfter = -1;     // closes the connection after this many body bytes, unannounced
    bool CloseAfter = false;     // closes the connection after the answer without saying so, as a
                                 // server does with a keep-alive connection it stops waiting on
    bool Drop = false;           // closes the connection without answering
    qsizetype StallAfter = -1;   // sends this many body bytes, then nothing until the client goes
    QByteArray BasicAuth;        // "user:password" the request must carry, else 401
    // After Body, sent over and over (paced like Body) until the client goes: an endless body.
    // Give it Chunked or NoContentLength.
    QByteArray Endless;

    // Adds a header; returns the reply, so calls can be chained.
    TTestReply& With(const QByteArray& name, const QByteArray& value);

    static TTestReply Text(const QByteArray& body, const QByteArray& contentType = "text/html");
    static TTestReply Redirect(int status, const QByteArray& location);
    // An endless chunked gzip body of zeros, about a thousand times smaller than it decodes.
    static TTestReply GzipBomb(const QByteArray& contentType);
    // An endless chunked body of the type, bytesPerSecond bytes a second in one-byte writes.
    static TTestReply Trickle(const QByteArray& contentType, int bytesPerSecond);
};

using TTestHandler = std::function<TTestReply(const TTestRequest&)>;

// An HTTP/1.1 server on 127.0.0.1 (or another loopback address), scripted per path, with keep-alive. An unknown path gets
// 404. With TLS it presents a self-signed certificate made when the server starts.
//
// Thread: configure it and read what it recorded from the test's thread at any time; requests
// are served on the server's own threads (see TTestTcpServer), handlers run there too.
class THttpTestServer : public TTestTcpServer
{
public:
    enum TTransport { tpPlain, tpTls };

    explicit THttpTestServer(TTransport transport = tpPlain,
                             const QByteArray& certificateNames = "DNS:localhost,IP:127.0.0.1");
    // A plain server on another loopback address, such as "127.0.0.2": another host.
    explicit THttpTestServer(const QByteArray& address);
    ~THttpTestServer() override;

    // The reply for a path (the request target up to any "?"); replaces an earlier one.
    void On(const QByteArray& path, const TTestReply& reply);
    void On(const QByteArray& path, TTestHandler handler);

    // "http://127.0.0.1:port/path" (its own address unless host is given), or https with TLS.
    QString Url(const QByteArray& path = "/", const QByteArray& host = {}) const;
    // The certificate file to trust, with TLS.
    QString CertificateFile() const;

    QList<TTestRequest> Requests() const;
    // How many requests each path has had so far.
    QHash<QByteArray, int> RequestCounts() const;
    // The paths that had requests by the counts given and have had more since.
    QList<QByteArray> RequestedAgain(const QHash<QByteArray, int>& before) const;
    // The last request received; empty when none.
    TTestRequest LastRequest() const;

protected:
    void Serve(TTestSocket& socket) override;

private:
    bool Answer(TTestSocket& socket, const TTestRequest& request);

    std::unique_ptr<TTestCertificate> FCertificate;
    mutable QMutex FDataLock;
    QHash<QByteArray, TTestHandler> FHandlers;
    QList<TTestRequest> FRequests;
};

// Reads a request line and headers (the text up to the blank line).
TTestRequest ParseRequestHead(const QByteArray& head);

// Compresses as a gzip member (windowBits 31), zlib stream (15) or raw deflate (-15).
QByteArray Compressed(const QByteArray& data, int windowBits);
