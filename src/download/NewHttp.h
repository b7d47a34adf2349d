#pragma once

#include "core/Exception.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class QIODevice;
class TContentDecoder;
struct TThreadConnections;

// A connection failed: refused, reset, cut short, closed by Disconnect, or TLS refused. Final
// when another attempt would fail the same way: a certificate refused, an answer that cannot be
// read.
class EHttpConnectionError : public Exception
{
public:
    explicit EHttpConnectionError(const QString& message, bool final = false) : Exception(message), FFinal(final) {}
    bool Final() const { return FFinal; }

private:
    bool FFinal;
};

// The server answered with a status that ends the request: 4xx or 5xx not ignored, or a
// redirect that is not followed. The message is the status line.
class EHttpProtocolError : public Exception
{
public:
    EHttpProtocolError(int statusCode, const QString& statusLine) : Exception(statusLine), FStatusCode(statusCode) {}
    int StatusCode() const { return FStatusCode; }

private:
    int FStatusCode;
};

// The body could not be stored where it goes (the disk is full, the file or its folder went
// away): a fault of this machine, not of the server. The message is the system's reason.
class EWriteError : public Exception
{
public:
    using Exception::Exception;
};

// Sees every piece of a body as it is received, on the reading thread, before it is decoded;
// the bandwidth throttler sleeps here.
class TConnectionIntercept
{
public:
    virtual ~TConnectionIntercept() = default;
    virtual void Receive(qint64 length) = 0;
};

// How connections reach the network. The password is in the clear: the caller unscrambles it.
struct THttpProxy
{
    enum TKind { pkNone, pkHttp, pkSocks4, pkSocks4a, pkSocks5 };

    TKind Kind = pkNone;
    QString Host;
    int Port = 0;
    QString UserName; // empty: no authentication
    QString Password;
};

// The request headers and credentials of a client. Empty texts send no header.
struct THttpRequest
{
    QString Accept;
    QString UserAgent;
    QString Referer;
    QString Connection;
    QString AcceptLanguage;
    QString AcceptEncoding;
    bool BasicAuthentication = false; // send the credentials with the first request
    QString UserName;
    QString Password;
};

// The last response read.
struct THttpResponse
{
    int StatusCode = 0;    // 0 while there is none
    QString StatusLine;    // "HTTP/1.1 200 OK"
    QList<QPair<QByteArray, QByteArray>> Headers;
    qint64 ContentLength = -1; // -1 when not given
    QString ContentType;
    QString ContentEncoding;
    QString ContentDisposition;
    QString Location;
    QDateTime LastModified; // invalid when not given or not readable
    bool KeepAlive = false;

    // The first header of that name (case-insensitive); empty when absent.
    QByteArray Header(QByteArrayView name) const;
};

// The HTTP/HTTPS client of one download attempt, over libcurl.
//
// Requests: the URL is sent as the program escapes it, not as curl would: the query is first
// percent-decoded, then path and query are escaped byte-wise (8-bit code page) by the rules
// below, and curl sends that target unchanged. Redirects and authentication retries are passes
// of one DoRequest; every Set-Cookie of every response is collected in order. "gzip" and
// "deflate" bodies are decoded; any other content encoding is kept as received. TLS (1.2 and
// later) verifies the server's certificate against the system store unless VerifyCertificates
// is switched off. Proxies: HTTP (CONNECT for https) and SOCKS 4, 4a and 5, with or without
// user name and password. The request's login goes only to the site of the first request (or
// of a URL that carries its own), never to a site a redirect leads to; the Cookie header only
// to the first request's host.
//
// Connections: an answer read to its end whose server allows keep-alive leaves its connection
// open, and the next request of the same thread to the same scheme, host, port, proxy and TLS
// settings takes it (whichever client makes it). A connection that died while idle is found
// out, and the request sent again once on a new one. Nothing else is reused: an error, a cut,
// a Disconnect, an answer that says "close", a request whose Connection header says "close" or
// a body not read to its end closes the connection (and, but for an answer of the server, the
// thread's other idle ones). Short bodies of answers that are not kept (errors, redirects, a
// login asked for) are read and dropped for that. New connections resume TLS sessions of any
// thread. CloseIdleConnections closes the calling thread's idle connections; a thread's end
// closes them too.
//
// Ownership: owns its Set-Cookie list and intercept; the content and response streams are the
// caller's. The curl handle and the connections belong to the calling thread, kept for its
// next request.
//
// Thread: one thread at a time calls DoRequest/Get and everything else; the events are raised
// on that thread. Disconnect and Connected may be called from any thread.
class TNewHttp
{
public:
    TNewHttp();
    ~TNewHttp();
    TNewHttp(const TNewHttp&) = delete;
    TNewHttp& operator=(const TNewHttp&) = delete;

    THttpRequest& Request() { return FRequest; }
    const THttpResponse& Response() const { return FResponse; }
    // The URL of the current pass: the requested one, or where redirects led.
    const QString& Url() const { return FUrl; }

    // Value of the Cookie header for the requested host; empty sends none.
    QString Cookie;
    // Whether Set-Cookie headers are collected.
    bool AllowCookies = true;
    // Every Set-Cookie value received since the client was made, in arrival order.
    const QStringList& SetCookies() const { return FSetCookies; }
    // When set in OnAfterRetrieveHeaders, the body of that response is written here.
    QIODevice* ResponseStream = nullptr;

    // Whether redirects are followed (OnRedirect may decide otherwise), and how many.
    bool HandleRedirects = false;
    int RedirectMaximum = 15;

    THttpProxy Proxy;
    bool VerifyCertificates = true;
    // A PEM file of certificates to trust instead of the system store; empty: the system's.
    QString TrustedCertificates;

    // The body is kept up to this many decoded bytes; when more arrive the transfer ends there
    // without an error and ContentCut() is true. -1: no limit.
    qint64 MaxContentSize = -1;
    // Whether the last request's body passed MaxContentSize and was cut.
    bool ContentCut() const { return FContentCut; }
    // A transfer slower than LowSpeedLimit bytes a second for LowSpeedTime seconds fails: a
    // server that trickles a byte now and then would otherwise hold the connection for ever.
    // 0: no limit.
    int LowSpeedLimit = 0;
    int LowSpeedTime = 60;

    void SetIntercept(std::unique_ptr<TConnectionIntercept> intercept);
    TConnectionIntercept* Intercept() const { return FIntercept.get(); }
    // Largest piece read from the connection at once; 0 leaves curl's default.
    int ReceiveBufferSize = 0;

    // Called after the headers of each final response (redirects and errors included); false
    // aborts the request before the body, without an error.
    std::function<bool(TNewHttp& sender)> OnAfterRetrieveHeaders;
    // Called for a redirect with its location as sent; handled arrives as HandleRedirects and
    // the redirect is followed when it is true on return. The handler may change the location,
    // the count and the method.
    std::function<void(TNewHttp& sender, QString& dest, int& numRedirect, bool& handled, QString& method)>
        OnRedirect;
    std::function<void(TNewHttp& sender)> OnConnected;
    std::function<void(TNewHttp& sender)> OnDisconnected;
    // Body transfer: begin (Content-Length or -1), progress (bytes received), end.
    std::function<void(TNewHttp& sender, qint64 countMax)> OnWorkBegin;
    std::function<void(TNewHttp& sender, qint64 count)> OnWork;
    std::function<void(TNewHttp& sender)> OnWorkEnd;

    // GET into content (which may be null: the body is then dropped unless ResponseStream is set).
    void Get(const QString& url, QIODevice* content);
    // One request with its redirects and authentication retries. source, when given, is sent
    // as the body. Statuses in ignoreReplies are not errors. Throws EHttpConnectionError,
    // EHttpProtocolError, EContentDecodingError for a body that cannot be decoded or expands
    // beyond reason, or Exception for an unusable URL; returns normally when
    // OnAfterRetrieveHeaders aborted or the body was cut at MaxContentSize.
    void DoRequest(const QString& method, const QString& url, QIODevice* source, QIODevice* content,
                   const QList<int>& ignoreReplies = {});

    // Cuts the connection of a running request, whose read then fails. Any thread.
    void Disconnect();
    // Whether the running request holds a connection (from OnConnected to OnDisconnected). Any thread.
    bool Connected() const;

    // Closes the idle connections the calling thread keeps.
    static void CloseIdleConnections();

private:
    struct TPass;
    struct TTarget;
    friend struct TNewHttpCallbacks;
    enum TOutcome { ocNone, ocBody, ocAborted, ocRedirect, ocAuthenticate, ocError };

    // The request target the program sends for a URL: path escaped with the path rule
    // (space # * + < > controls and bytes from 128 up), query percent-decoded and escaped with
    // the query rule (all but letters, digits and & = - . _). The fragment is not sent.
    static QByteArray RequestTarget(const QString& url);
    TTarget Prepare(const QString& url) const;
    void Perform(TPass& pass, const TTarget& target);
    bool HeaderLine(QByteArrayView line);
    bool EndOfHeaders();
    bool Body(QByteArrayView data);
    // Runs an event handler inside a curl callback; an exception is kept for DoRequest to rethrow.
    bool Guard(const std::function<void()>& f);
    void RethrowCallbackError();
    // Makes the calling thread's connections this client's while its request runs (null: no more).
    void Bind(TThreadConnections* connections);

    THttpRequest FRequest;
    THttpResponse FResponse;
    QString FUrl;
    QStringList FSetCookies;
    std::unique_ptr<TConnectionIntercept> FIntercept;

    // State of the running pass, touched by the curl callbacks on the calling thread.
    TPass* FPass = nullptr;

    QMutex FSocketLock; // guards FConnections against Disconnect
    TThreadConnections* FConnections = nullptr;
    std::atomic<bool> FConnected {false};
    bool FContentCut = false;
    std::atomic<bool> FDisconnecting {false};
    std::exception_ptr FCallbackError;
};
