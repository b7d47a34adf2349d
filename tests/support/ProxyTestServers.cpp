#include "support/ProxyTestServers.h"

#include "support/HttpTestServer.h"

#include <QMutexLocker>

#include <sys/socket.h>
#include <unistd.h>

namespace {

bool IsLoopbackName(const QByteArray& host)
{
    return host == "127.0.0.1" || host.compare("localhost", Qt::CaseInsensitive) == 0;
}

// Splits "host:port"; port 0 when missing or bad.
void SplitHostPort(const QByteArray& text, QByteArray& host, quint16& port)
{
    // lastIndexOf keeps the colons of a bracketed IPv6 literal in host. "localhost:8080" gives
    // port 8080, "localhost" gives 0, and "localhost:x" gives 0 because toUShort fails.
    const qsizetype colon = text.lastIndexOf(':');
    host = colon < 0 ? text : text.first(colon);
    port = colon < 0 ? 0 : text.sliced(colon + 1).toUShort();
}

quint16 BigEndian16(const QByteArray& two)
{
    // Network byte order: the bytes 0x1F 0x90 give 8080, and fewer than two bytes give 0.
    return two.size() < 2 ? 0 : quint16((uchar(two[0]) << 8) | uchar(two[1]));
}

QByteArray DottedQuad(const QByteArray& four)
{
    QByteArray text;
    for (qsizetype i = 0; i < four.size(); ++i)
        text += (i ? "." : "") + QByteArray::number(uchar(four[i]));
    return text;
}

} // namespace

QList<TProxyRequest> TTestProxy::Requests() const
{
    QMutexLocker lock(&FDataLock);
    return FRequests;
}

void TTestProxy::Record(const TProxyRequest& request)
{
    QMutexLocker lock(&FDataLock);
    FRequests += request;
}

THttpTestProxy::THttpTestProxy(const QByteArray& credentials) : FCredentials(credentials)
{
    Start();
}

THttpTestProxy::~THttpTestProxy()
{
    Stop();
}


// One request per connection; the forwarded request carries "Connection: close", so the exchange
// through the proxy ends after one response.
void THttpTestProxy::Serve(TTestSocket& socket)
{
    const QByteArray head = socket.ReadUntil("\r\n\r\n");
    if (head.isEmpty())
        return;
    const TTestRequest parsed = ParseRequestHead(head);
    TProxyRequest request;
    request.Method = parsed.Method;
    request.Target = parsed.Target;
    request.Credentials = parsed.Header("Proxy-Authorization");
    THeaderList forwarded;
    // Drops Connection and headers starting with "Proxy-" (that prefix is matched
    // case-sensitively) and forwards every other header in order.
    for (const auto& h : parsed.Headers)
        if (!h.first.startsWith("Proxy-") && h.first.compare("Connection", Qt::CaseInsensitive) != 0)
            forwarded += h;

    // Wrong or missing credentials are recorded, with Accepted still false, before the 407 goes
    // out.
    if (!FCredentials.isEmpty() && request.Credentials != "Basic " + FCredentials.toBase64()) {
        Record(request);
        socket.Write("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"proxy\"\r\n"
                     "Content-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }

    const bool tunnel = request.Method == "CONNECT";
    QByteArray authority = request.Target;
    QByteArray path = "/";
    if (!tunnel) {
        authority = request.Target.sliced(request.Target.indexOf("://") + 3);
        const qsizetype slash = authority.indexOf('/');
        if (slash >= 0) {
            path = authority.sliced(slash);
            authority.truncate(slash);
        }
    }
    QByteArray host;
    quint16 port = 0;
    SplitHostPort(authority, host, port);
    // Forwarded HTTP defaults to port 80, while a CONNECT without a port stays at 0 and is
    // refused.
    if (!tunnel && port == 0)
        port = 80;
    request.Accepted = IsLoopbackName(host) && port != 0;
    // Recorded before connecting, so a connection to the target that then fails still shows
    // Accepted as true.
    Record(request);
    const int target = request.Accepted ? ConnectLoopback(port) : -1;
    if (target < 0) {
        socket.Write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    QByteArray first;
    if (tunnel) {
        socket.Write("HTTP/1.1 200 Connection established\r\n\r\n");
    } else {
        first = request.Method + ' ' + path + " HTTP/1.1\r\n";
        for (const auto& h : forwarded)
            first += h.first + ": " + h.second + "\r\n";
        first += "Connection: close\r\n\r\n";
        // A request body announced by Content-Length is read and sent together with the head;
        // without that header toLongLong gives 0.
        first += socket.ReadExact(parsed.Header("Content-Length").toLongLong());
    }
    // Bytes the client sent early that already sit in the socket's buffer must go first, or the
    // relay would lose them.
    first += socket.TakeBuffered();
    // The relay starts only if the whole first block reached the target.
    if (::send(target, first.constData(), first.size(), MSG_NOSIGNAL) == first.size())
        RelayBytes(socket.Fd(), target, Stopping());
    ::close(target);
}

TSocksTestProxy::TSocksTestProxy(const QByteArray& userName, const QByteArray& password)
    : FUserName(userName), FPassword(password)
{
    Start();
}

TSocksTestProxy::~TSocksTestProxy()
{
    Stop();
}


void TSocksTestProxy::Serve(TTestSocket& socket)
{
    // The first byte selects the protocol version; any other value ends the connection without a
    // reply.
    const QByteArray version = socket.ReadExact(1);
    if (version == "\x04")
        ServeSocks4(socket);
    else if (version == "\x05")
        ServeSocks5(socket);
}

// Takes request by value, sets Target to host:port and limits Accepted to loopback names before
// recording; returns the connected descriptor, or -1.
int TSocksTestProxy::Open(TProxyRequest request, const QByteArray& host, quint16 port)
{
    request.Target = host + ':' + QByteArray::number(port);
    request.Accepted = request.Accepted && IsLoopbackName(host);
    Record(request);
    return request.Accepted ? ConnectLoopback(port) : -1;
}

void TSocksTestProxy::Tunnel(TTestSocket& socket, int target)
{
    const QByteArray early = socket.TakeBuffered();
    if (::send(target, early.constData(), early.size(), MSG_NOSIGNAL) == early.size())
        RelayBytes(socket.Fd(), target, Stopping());
    ::close(target);
}

void TSocksTestProxy::ServeSocks4(TTestSocket& socket)
{
    // Command, port and IPv4 address, then the user id up to a zero byte.
    const QByteArray fixed = socket.ReadExact(7);
    // The user id runs up to its terminating zero byte, which chopped(1) removes.
    const QByteArray userId = socket.ReadUntil(QByteArray(1, '\0')).chopped(1);
    if (fixed.size() < 7)
        return;
    const quint16 port = BigEndian16(fixed.sliced(1, 2));
    const QByteArray ip = fixed.sliced(3, 4);
    TProxyRequest request;
    request.Credentials = userId;
    QByteArray host;
    // SOCKS 4a: the address 0.0.0.x (x not 0) says a host name follows.
    if (ip.startsWith(QByteArray(3, '\0')) && ip[3] != '\0') {
        request.Method = "SOCKS4A";
        host = socket.ReadUntil(QByteArray(1, '\0')).chopped(1);
    } else {
        request.Method = "SOCKS4";
        host = DottedQuad(ip);
    }
    // Only command 1 is served, and the user id must match when a user name was configured; SOCKS
    // 4 has no use for the password.
    request.Accepted = fixed[0] == '\x01' && (FUserName.isEmpty() || userId == FUserName);
    const int target = Open(request, host, port);
    QByteArray reply("\x00\x5A", 2);
    if (target < 0)
        reply[1] = '\x5B';
    // Echoes the requested port and address back after the two status bytes.
    reply += fixed.sliced(1, 6);
    socket.Write(reply);
    if (target >= 0)
        Tunnel(socket, target);
}

void TSocksTestProxy::ServeSocks5(TTestSocket& socket)
{
    const QByteArray count = socket.ReadExact(1);
    if (count.isEmpty())
        return;
    const QByteArray methods = socket.ReadExact(uchar(count[0]));
    // The method needed depends only on whether a user name was configured; a client that does not
    // offer it gets a refusal.
    const char wanted = FUserName.isEmpty() ? '\x00' : '\x02';
    if (!methods.contains(wanted)) {
        socket.Write(QByteArray("\x05\xFF", 2));
        return;
    }
    socket.Write(QByteArray("\x05", 1) + wanted);

    TProxyRequest request;
    request.Method = "SOCKS5";
    request.Accepted = true;
    if (wanted == '\x02') {
        // RFC 1929: version 1, user name and password, each after its length byte.
        const QByteArray header = socket.ReadExact(2);
        const QByteArray user = socket.ReadExact(header.size() == 2 ? uchar(header[1]) : 0);
        const QByteArray passwordLength = socket.ReadExact(1);
        const QByteArray password = socket.ReadExact(passwordLength.isEmpty() ? 0 : uchar(passwordLength[0]));
        // Recorded as "user:password" even when rejected.
        request.Credentials = user + ':' + password;
        if (user != FUserName || password != FPassword) {
            request.Accepted = false;
            Record(request);
            socket.Write(QByteArray("\x01\x01", 2));
            return;
        }
        socket.Write(QByteArray("\x01\x00", 2));
    }

    const QByteArray head = socket.ReadExact(4);
    if (head.size() < 4)
        return;
    QByteArray host;
    // The address type byte decides how the address is read: four bytes as a dotted quad, a
    // length-prefixed name, or else sixteen bytes shown as bracketed hex, which IsLoopbackName
    // never accepts.
    if (head[3] == '\x01') {
        host = DottedQuad(socket.ReadExact(4));
    } else if (head[3] == '\x03') {
        const QByteArray length = socket.ReadExact(1);
        host = socket.ReadExact(length.isEmpty() ? 0 : uchar(length[0]));
    } else {
        host = "[" + socket.ReadExact(16).toHex() + "]";
    }
    const quint16 port = BigEndian16(socket.ReadExact(2));
    // Only command 1 is accepted; the earlier Accepted = true matters only for the record of a
    // failed login.
    request.Accepted = head[1] == '\x01';
    const int target = Open(request, host, port);
    // A fixed reply whose second byte is replaced when no connection to the target was made.
    QByteArray reply("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    if (target < 0)
        reply[1] = '\x02';
    socket.Write(reply);
    if (target >= 0)
        Tunnel(socket, target);
}
