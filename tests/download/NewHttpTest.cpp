#include "download/ContentDecoder.h"
#include "download/NewHttp.h"
#include "support/HttpTestServer.h"
#include "support/Sandbox.h"
#include "support/ProxyTestServers.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// Fetches the URL and returns the body that reached the content stream.
QByteArray Fetch(TNewHttp& http, const QString& url, const QList<int>& ignoreReplies = {})
{
    QBuffer content;
    content.open(QIODevice::WriteOnly);
    http.DoRequest(QStringLiteral("GET"), url, nullptr, &content, ignoreReplies);
    return content.data();
}

// The exception a call throws, or none.
template <typename E, typename F>
std::optional<E> ErrorOf(F f)
{
    try {
        f();
    } catch (const E& e) {
        return e;
    }
    return std::nullopt;
}

TEST(NewHttp, EscapesTheRequestTargetByTheProgramsRules)
{
    THttpTestServer server;
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"/p?a=%2f%3a", "/p?a=%2F%3A"},            // lower-case escapes become upper-case
        {u"/p?a=%2F", "/p?a=%2F"},                  // an escaped "/" stays escaped
        {u"/p?a=b/c", "/p?a=b%2Fc"},                // a raw "/" in the query is escaped
        {u"/p?a=x%26y=z", "/p?a=x&y=z"},            // "%26" in a value becomes a separator
        {u"/p?q=a+b c~", "/p?q=a%2Bb%20c%7E"},      // the query rule escapes all but a few
        {u"/p?a=100%25", "/p?a=100%25"},            // a decoded "%" is escaped again
        {u"/a%20b", "/a%20b"},                      // escapes in a path are kept
        {u"/a b", "/a%20b"},                        // a space in a path is escaped
        {u"/a+b", "/a%2Bb"},                        // so is "+"
        {u"/a%zz*<>", "/a%zz%2A%3C%3E"},            // a stray "%" stays in a path
        {u"/caf\u00C3\u00A9?q=\u00C3\u00A9", "/caf%C3%A9?q=%C3%A9"}, // UTF-8 bytes of a page link
        {u"/\u6F22", "/%E6%BC%A2"},                 // beyond the code page: its UTF-8 bytes
        {u"/p?x=1#frag", "/p?x=1"},                 // the fragment is not sent
        {u"/p?x=%23y", "/p?x=%23y"},                // an escaped "#" stays in the query
        {u"", "/"},
    };
    for (const auto& [path, target] : cases) {
        TNewHttp http;
        Fetch(http, server.Url().chopped(1) + QString::fromUtf16(path), {404});
        EXPECT_EQ(server.LastRequest().Target, QByteArray(target)) << QString::fromUtf16(path).toStdString();
    }
}

TEST(NewHttp, SendsHeadersCookieAndCredentials)
{
    THttpTestServer server;
    TTestReply secret = TTestReply::Text("secret");
    secret.BasicAuth = "ann:pa ss";
    server.On("/secret", secret);

    TNewHttp http;
    http.Request().UserAgent = QStringLiteral("Skarvo test");
    http.Request().Referer = QStringLiteral("http://r/\r\nX-Injected: 1");
    http.Request().AcceptEncoding = QStringLiteral("gzip, deflate, br");
    http.Cookie = QStringLiteral("a=1; b=2");
    EXPECT_EQ(Fetch(http, QStringLiteral("http://ann:pa%20ss@127.0.0.1:%1/secret").arg(server.Port())), "secret");
    const QList<TTestRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2) << "the first answer asks for the login, the second pass sends it";
    EXPECT_FALSE(requests[0].HasHeader("Authorization"));
    EXPECT_EQ(requests[1].Header("Authorization"), "Basic " + QByteArray("ann:pa ss").toBase64());
    for (const TTestRequest& r : requests) {
        EXPECT_EQ(r.Header("Cookie"), "a=1; b=2");
        EXPECT_EQ(r.Header("User-Agent"), "Skarvo test");
        EXPECT_EQ(r.Header("Referer"), "http://r/X-Injected: 1");
        EXPECT_FALSE(r.HasHeader("X-Injected"));
        EXPECT_EQ(r.Header("Accept-Encoding"), "gzip, deflate, br");
    }

    // With basic authentication on, the login goes with the first request.
    TNewHttp eager;
    eager.Request().BasicAuthentication = true;
    eager.Request().UserName = QStringLiteral("ann");
    eager.Request().Password = QStringLiteral("pa ss");
    EXPECT_EQ(Fetch(eager, server.Url("/secret")), "secret");
    EXPECT_EQ(server.Requests().size(), 3);

    TNewHttp wrong;
    wrong.Request().BasicAuthentication = true;
    wrong.Request().UserName = QStringLiteral("ann");
    const auto error = ErrorOf<EHttpProtocolError>([&] { Fetch(wrong, server.Url("/secret")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->StatusCode(), 401);
}

// Requests one after another on a thread each send their own headers, whether a value is set,
// changed, cleared or set again.
TEST(NewHttp, EachRequestSendsItsOwnHeaders)
{
    THttpTestServer server;
    server.On("/", TTestReply::Text("ok"));
    struct TCase
    {
        const char* Referer;
        const char* Cookie;
    };
    const TCase cases[] = {{"http://a/", "a=1"}, {"http://a/", "a=1"}, {"http://b/", "a=1"},
                           {"http://b/", ""},    {"", "b=2"},          {"http://a/", "a=1"}};
    for (const TCase& c : cases) {
        TNewHttp http;
        http.Request().Referer = QString::fromLatin1(c.Referer);
        http.Cookie = QString::fromLatin1(c.Cookie);
        Fetch(http, server.Url("/"));
        const TTestRequest r = server.LastRequest();
        EXPECT_EQ(r.HasHeader("Referer"), *c.Referer != 0) << c.Referer << " " << c.Cookie;
        EXPECT_EQ(r.Header("Referer"), QByteArray(c.Referer));
        EXPECT_EQ(r.HasHeader("Cookie"), *c.Cookie != 0) << c.Referer << " " << c.Cookie;
        EXPECT_EQ(r.Header("Cookie"), QByteArray(c.Cookie));
    }
}

TEST(NewHttp, FollowsRedirectsAndCollectsEveryCookie)
{
    THttpTestServer server;
    TTestReply first = TTestReply::Redirect(302, "/final");
    first.With("Set-Cookie", "a=1; Path=/");
    server.On("/start", first);
    TTestReply final = TTestReply::Text("done");
    final.With("Set-Cookie", "b=2");
    final.With("Set-Cookie", "c=3; HttpOnly");
    server.On("/final", final);

    TNewHttp http;
    http.HandleRedirects = true;
    QStringList seen;
    http.OnRedirect = [&](TNewHttp&, QString& dest, int& count, bool& handled, QString& method) {
        seen << QStringLiteral("%1 %2 %3 %4").arg(dest).arg(count).arg(handled).arg(method);
    };
    EXPECT_EQ(Fetch(http, server.Url("/start")), "done");
    EXPECT_EQ(seen, QStringList{QStringLiteral("/final 1 1 GET")});
    EXPECT_EQ(http.SetCookies(), (QStringList{"a=1; Path=/", "b=2", "c=3; HttpOnly"}));
    EXPECT_EQ(http.Url(), server.Url("/final"));
    EXPECT_EQ(http.Response().StatusCode, 200);

    // Not followed: the redirect is the answer, as an error carrying its status.
    TNewHttp plain;
    const auto error = ErrorOf<EHttpProtocolError>([&] { Fetch(plain, server.Url("/start")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->StatusCode(), 302);
    EXPECT_EQ(plain.Response().Location, u"/final");
    EXPECT_EQ(plain.SetCookies(), QStringList{"a=1; Path=/"});

    // A handler may send the client elsewhere.
    TNewHttp redirected;
    redirected.HandleRedirects = true;
    redirected.OnRedirect = [&](TNewHttp&, QString& dest, int&, bool&, QString&) { dest = server.Url("/other"); };
    server.On("/other", TTestReply::Text("other"));
    EXPECT_EQ(Fetch(redirected, server.Url("/start")), "other");
}

TEST(NewHttp, StopsAfterFifteenRedirects)
{
    THttpTestServer server;
    server.On("/loop", TTestReply::Redirect(301, "/loop"));
    TNewHttp http;
    http.HandleRedirects = true;
    const auto error = ErrorOf<EHttpProtocolError>([&] { Fetch(http, server.Url("/loop")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->StatusCode(), 301);
    EXPECT_EQ(server.Requests().size(), 16);
}

TEST(NewHttp, PostsAndTurnsSeeOtherIntoGet)
{
    THttpTestServer server;
    server.On("/form", TTestReply::Redirect(303, "/thanks"));
    server.On("/thanks", TTestReply::Text("thanks"));
    QBuffer source;
    source.setData("name=value");
    source.open(QIODevice::ReadOnly);
    QBuffer content;
    content.open(QIODevice::WriteOnly);
    TNewHttp http;
    http.HandleRedirects = true;
    http.DoRequest(QStringLiteral("POST"), server.Url("/form"), &source, &content);
    EXPECT_EQ(content.data(), "thanks");
    const QList<TTestRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].Method, "POST");
    EXPECT_EQ(requests[0].Body, "name=value");
    EXPECT_EQ(requests[1].Method, "GET");
    EXPECT_TRUE(requests[1].Body.isEmpty());
}

TEST(NewHttp, HeaderHookDecidesBeforeTheBody)
{
    THttpTestServer server;
    // The body never comes: a client that waited for it would hang.
    TTestReply stalled = TTestReply::Text(QByteArray(1000, 'x'));
    stalled.StallAfter = 0;
    server.On("/big", stalled);
    server.On("/page", TTestReply::Text("page"));

    TNewHttp http;
    int calls = 0;
    http.OnAfterRetrieveHeaders = [&](TNewHttp& sender) {
        ++calls;
        EXPECT_EQ(sender.Response().ContentLength, 1000);
        return false;
    };
    EXPECT_EQ(Fetch(http, server.Url("/big")), QByteArray());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(http.Response().StatusCode, 200);
    EXPECT_FALSE(http.Connected());

    // The body's stream can be named once the headers are known.
    TNewHttp named;
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    named.OnAfterRetrieveHeaders = [&](TNewHttp& sender) {
        sender.ResponseStream = &target;
        return true;
    };
    EXPECT_EQ(Fetch(named, server.Url("/page")), QByteArray());
    EXPECT_EQ(target.data(), "page");
}

TEST(NewHttp, ExposesTheResponseHeaders)
{
    THttpTestServer server;
    server.On("/file", TTestReply::Text("hello", "image/jpeg")
                           .With("Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT")
                           .With("Content-Disposition", "attachment; filename=\"caf\xC3\xA9 b.jpg\""));
    TTestReply chunked = TTestReply::Text("hello");
    chunked.Chunked = true;
    server.On("/chunked", chunked);

    TNewHttp http;
    EXPECT_EQ(Fetch(http, server.Url("/file")), "hello");
    const THttpResponse& r = http.Response();
    EXPECT_EQ(r.StatusCode, 200);
    EXPECT_EQ(r.StatusLine, u"HTTP/1.1 200 OK");
    EXPECT_EQ(r.ContentLength, 5);
    EXPECT_EQ(r.ContentType, u"image/jpeg");
    EXPECT_EQ(r.ContentDisposition, QStringLiteral(u"attachment; filename=\"caf\u00E9 b.jpg\""));
    EXPECT_EQ(r.LastModified, QDateTime(QDate(2015, 10, 21), QTime(7, 28), Qt::UTC));
    EXPECT_TRUE(r.KeepAlive);

    http.Request().Connection = QStringLiteral("close");
    EXPECT_EQ(Fetch(http, server.Url("/chunked")), "hello");
    EXPECT_EQ(http.Response().ContentLength, -1);
    EXPECT_FALSE(http.Response().LastModified.isValid());
    EXPECT_FALSE(http.Response().KeepAlive);
}

TEST(NewHttp, DecodesGzipAndDeflateAndKeepsOtherEncodings)
{
    THttpTestServer server;
    const QByteArray text = QByteArray("Skarvo downloads whole websites. ").repeated(200);
    struct
    {
        const char* Path;
        TTestReply::TEncoding Encoding;
        bool Chunked;
    } cases[] = {
        {"/gzip", TTestReply::enGzip, false},
        {"/gzip-chunked", TTestReply::enGzip, true},
        {"/deflate", TTestReply::enDeflate, false},
        {"/raw-deflate", TTestReply::enRawDeflate, true},
    };
    for (const auto& c : cases) {
        TTestReply reply = TTestReply::Text(text);
        reply.Encoding = c.Encoding;
        reply.Chunked = c.Chunked;
        reply.ChunkSize = 100;
        server.On(c.Path, reply);
        TNewHttp http;
        EXPECT_EQ(Fetch(http, server.Url(c.Path)), text) << c.Path;
    }

    const QByteArray brotli("\x1b\x03\x00\xf8\xa5\x40\x42\x02", 8);
    TTestReply br = TTestReply::Text(brotli);
    br.With("Content-Encoding", "br");
    server.On("/br", br);
    TNewHttp http;
    EXPECT_EQ(Fetch(http, server.Url("/br")), brotli);
    EXPECT_EQ(http.Response().ContentEncoding, u"br");

    TTestReply broken = TTestReply::Text("this is not gzip");
    broken.With("Content-Encoding", "gzip");
    server.On("/broken", broken);
    EXPECT_THROW(Fetch(http, server.Url("/broken")), Exception);
}

TEST(NewHttp, ReportsErrorsWithTheirStatus)
{
    THttpTestServer server;
    TNewHttp http;
    const auto notFound = ErrorOf<EHttpProtocolError>([&] { Fetch(http, server.Url("/missing")); });
    ASSERT_TRUE(notFound);
    EXPECT_EQ(notFound->StatusCode(), 404);
    EXPECT_EQ(notFound->Message(), u"HTTP/1.1 404 Not Found");
    EXPECT_EQ(Fetch(http, server.Url("/missing"), {404}), "not found") << "ignored replies are read";

    TTestReply cut = TTestReply::Text(QByteArray(1000, 'x'));
    cut.CutAfter = 600;
    server.On("/cut", cut);
    EXPECT_THROW(Fetch(http, server.Url("/cut")), EHttpConnectionError);

    quint16 closedPort;
    {
        THttpTestServer gone;
        closedPort = gone.Port();
    }
    TNewHttp refused;
    EXPECT_THROW(Fetch(refused, QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)), EHttpConnectionError);
    EXPECT_EQ(refused.Response().StatusCode, 0);
    EXPECT_THROW(Fetch(refused, QStringLiteral("ftp://127.0.0.1/")), Exception);
}

// Hostile bodies end early: a body past the size wanted is cut there without an error, a
// compressed body that expands beyond reason fails, a trickle is cut by the low-speed limit.
TEST(NewHttp, BoundsWhatABodyCosts)
{
    THttpTestServer server;
    TTestReply endless = TTestReply::Text("<html>", "text/html");
    endless.Endless = QByteArray(4096, 'e');
    endless.Chunked = true;
    server.On("/endless", endless);
    TNewHttp http;
    http.MaxContentSize = 100000;
    const QByteArray kept = Fetch(http, server.Url("/endless"));
    EXPECT_EQ(kept.size(), 100000);
    EXPECT_TRUE(kept.startsWith("<html>eee"));
    EXPECT_TRUE(http.ContentCut());
    server.On("/short", TTestReply::Text(QByteArray(100000, 's')));
    EXPECT_EQ(Fetch(http, server.Url("/short")).size(), 100000) << "a body of exactly the size is whole";
    EXPECT_FALSE(http.ContentCut());

    server.On("/bomb", TTestReply::GzipBomb("text/html"));
    TNewHttp bombed;
    QBuffer content;
    content.open(QIODevice::WriteOnly);
    const auto error = ErrorOf<EContentDecodingError>(
        [&] { bombed.DoRequest(QStringLiteral("GET"), server.Url("/bomb"), nullptr, &content); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Message(), u"The gzip content expands more than 100 times");
    EXPECT_GE(content.size(), TContentDecoder::RatioFreeBytes);
    EXPECT_LT(content.size(), 8 * TContentDecoder::RatioFreeBytes);

    // Text compresses far less than a hundredfold: it decodes whole however large it is.
    QByteArray text;
    for (int i = 0; text.size() < 3 * TContentDecoder::RatioFreeBytes; ++i)
        text += "<p>Picture " + QByteArray::number(i * 7919 % 100003) + "</p>\n";
    TTestReply large = TTestReply::Text(text);
    large.Encoding = TTestReply::enGzip;
    server.On("/large", large);
    EXPECT_EQ(Fetch(http, server.Url("/large", "localhost")).size(), qMin<qsizetype>(text.size(), 100000));
    TNewHttp unlimited;
    EXPECT_EQ(Fetch(unlimited, server.Url("/large")), text);

    server.On("/trickle", TTestReply::Trickle("image/png", 10));
    TNewHttp slow;
    slow.LowSpeedLimit = 100;
    slow.LowSpeedTime = 1;
    const auto tooSlow = ErrorOf<EHttpConnectionError>([&] { Fetch(slow, server.Url("/trickle")); });
    ASSERT_TRUE(tooSlow);
    EXPECT_FALSE(tooSlow->Final()) << "a slow server may be faster next time";
}

class TCountingIntercept : public TConnectionIntercept
{
public:
    explicit TCountingIntercept(qint64& total) : FTotal(total) {}
    void Receive(qint64 length) override { FTotal += length; }

private:
    qint64& FTotal;
};

TEST(NewHttp, RaisesTransferEvents)
{
    THttpTestServer server;
    TTestReply slow = TTestReply::Text(QByteArray(3000, 'x'));
    slow.ChunkSize = 1000;
    slow.DelayMs = 20;
    server.On("/slow", slow);

    TNewHttp http;
    QStringList events;
    qint64 intercepted = 0;
    http.SetIntercept(std::make_unique<TCountingIntercept>(intercepted));
    http.OnConnected = [&](TNewHttp& sender) { events << QStringLiteral("connected %1").arg(sender.Connected()); };
    http.OnDisconnected = [&](TNewHttp&) { events << QStringLiteral("disconnected"); };
    http.OnWorkBegin = [&](TNewHttp&, qint64 max) { events << QStringLiteral("begin %1").arg(max); };
    qint64 last = 0;
    http.OnWork = [&](TNewHttp&, qint64 count) {
        EXPECT_GT(count, last);
        last = count;
    };
    http.OnWorkEnd = [&](TNewHttp&) { events << QStringLiteral("end %1").arg(last); };
    EXPECT_EQ(Fetch(http, server.Url("/slow")).size(), 3000);
    EXPECT_EQ(events, (QStringList{"connected 1", "begin 3000", "end 3000", "disconnected"}));
    EXPECT_EQ(intercepted, 3000);
}

TEST(NewHttp, DisconnectFromAnotherThreadEndsAStalledRead)
{
    THttpTestServer server;
    TTestReply stalled = TTestReply::Text(QByteArray(1000, 'x'));
    stalled.StallAfter = 10;
    server.On("/stall", stalled);

    TNewHttp http;
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            Fetch(http, server.Url("/stall"));
        } catch (...) {
            error = std::current_exception();
        }
    });
    const bool connected = WaitFor([&] { return http.Connected() && server.Requests().size() == 1; });
    http.Disconnect();
    worker.join();
    ASSERT_TRUE(connected);
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), EHttpConnectionError);
    EXPECT_FALSE(http.Connected());
}

TEST(NewHttp, VerifiesCertificatesUnlessTold)
{
    THttpTestServer tls(THttpTestServer::tpTls);
    tls.On("/", TTestReply::Text("secure"));

    TNewHttp strict;
    const auto refused = ErrorOf<EHttpConnectionError>([&] { Fetch(strict, tls.Url()); });
    ASSERT_TRUE(refused) << "a self-signed certificate is refused";
    EXPECT_TRUE(refused->Final()) << "and would be again";

    TNewHttp trusting;
    trusting.TrustedCertificates = tls.CertificateFile();
    EXPECT_EQ(Fetch(trusting, tls.Url()), "secure");
    EXPECT_EQ(Fetch(trusting, tls.Url("/", "localhost")), "secure");

    TNewHttp unchecked;
    unchecked.VerifyCertificates = false;
    EXPECT_EQ(Fetch(unchecked, tls.Url()), "secure");

    // A trusted certificate made out for another name is refused all the same.
    THttpTestServer other(THttpTestServer::tpTls, "DNS:other.example");
    other.On("/", TTestReply::Text("other"));
    TNewHttp wrongName;
    wrongName.TrustedCertificates = other.CertificateFile();
    EXPECT_THROW(Fetch(wrongName, other.Url()), EHttpConnectionError);
}

TEST(NewHttp, FollowsARedirectFromHttpToHttps)
{
    THttpTestServer tls(THttpTestServer::tpTls);
    tls.On("/secure", TTestReply::Text("secure"));
    THttpTestServer plain;
    plain.On("/", TTestReply::Redirect(301, tls.Url("/secure", "localhost").toLatin1()));

    TNewHttp http;
    http.HandleRedirects = true;
    http.TrustedCertificates = tls.CertificateFile();
    EXPECT_EQ(Fetch(http, plain.Url()), "secure");
    EXPECT_EQ(tls.Requests().size(), 1);
    // The login and cookies given for the first site are not handed to another a redirect leads to.
    TNewHttp withLogin;
    withLogin.HandleRedirects = true;
    withLogin.TrustedCertificates = tls.CertificateFile();
    withLogin.Request().BasicAuthentication = true;
    withLogin.Request().UserName = QStringLiteral("ann");
    withLogin.Cookie = QStringLiteral("sid=1");
    EXPECT_EQ(Fetch(withLogin, plain.Url()), "secure");
    EXPECT_TRUE(plain.LastRequest().HasHeader("Authorization"));
    EXPECT_EQ(plain.LastRequest().Header("Cookie"), "sid=1");
    EXPECT_FALSE(tls.LastRequest().HasHeader("Authorization"));
    EXPECT_FALSE(tls.LastRequest().HasHeader("Cookie"));
}

TEST(NewHttp, GoesThroughHttpProxies)
{
    THttpTestServer server;
    server.On("/file", TTestReply::Text("via proxy"));
    THttpTestServer tls(THttpTestServer::tpTls);
    tls.On("/file", TTestReply::Text("via tunnel"));
    THttpTestProxy proxy("user:secret");

    TNewHttp http;
    http.Proxy = {THttpProxy::pkHttp, QStringLiteral("127.0.0.1"), proxy.Port(), QStringLiteral("user"),
                  QStringLiteral("secret")};
    EXPECT_EQ(Fetch(http, server.Url("/file?q=1")), "via proxy");
    http.TrustedCertificates = tls.CertificateFile();
    EXPECT_EQ(Fetch(http, tls.Url("/file")), "via tunnel");

    const QList<TProxyRequest> requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].Method, "GET");
    EXPECT_EQ(requests[0].Target, server.Url("/file?q=1").toLatin1());
    EXPECT_EQ(requests[0].Credentials, "Basic " + QByteArray("user:secret").toBase64());
    EXPECT_EQ(requests[1].Method, "CONNECT");
    EXPECT_EQ(requests[1].Target, "127.0.0.1:" + QByteArray::number(tls.Port()));
    EXPECT_TRUE(requests[1].Accepted);
    EXPECT_EQ(server.LastRequest().Target, "/file?q=1");

    TNewHttp anonymous;
    anonymous.Proxy = {THttpProxy::pkHttp, QStringLiteral("127.0.0.1"), proxy.Port(), {}, {}};
    const auto error = ErrorOf<EHttpProtocolError>([&] { Fetch(anonymous, server.Url("/file")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->StatusCode(), 407);
}

TEST(NewHttp, GoesThroughSocksProxies)
{
    THttpTestServer server;
    server.On("/file", TTestReply::Text("via socks"));
    struct
    {
        THttpProxy::TKind Kind;
        QByteArray User, Password;
        QByteArray Method, Target, Credentials;
    } cases[] = {
        {THttpProxy::pkSocks4, "", "", "SOCKS4", "127.0.0.1", ""},
        {THttpProxy::pkSocks4, "ann", "", "SOCKS4", "127.0.0.1", "ann"},
        {THttpProxy::pkSocks4a, "", "", "SOCKS4A", "localhost", ""},
        {THttpProxy::pkSocks5, "", "", "SOCKS5", "localhost", ""},
        {THttpProxy::pkSocks5, "ann", "pw", "SOCKS5", "localhost", "ann:pw"},
    };
    for (const auto& c : cases) {
        TSocksTestProxy proxy(c.User, c.Password);
        TNewHttp http;
        http.Proxy = {c.Kind, QStringLiteral("127.0.0.1"), proxy.Port(), QString::fromLatin1(c.User),
                      QString::fromLatin1(c.Password)};
        const QString url = server.Url("/file", c.Method == "SOCKS4" ? "127.0.0.1" : "localhost");
        EXPECT_EQ(Fetch(http, url), "via socks") << c.Method.constData();
        const QList<TProxyRequest> requests = proxy.Requests();
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].Method, c.Method);
        EXPECT_EQ(requests[0].Target, c.Target + ':' + QByteArray::number(server.Port()));
        EXPECT_EQ(requests[0].Credentials, c.Credentials);
    }

    TSocksTestProxy guarded("ann", "pw");
    TNewHttp wrong;
    wrong.Proxy = {THttpProxy::pkSocks5, QStringLiteral("127.0.0.1"), guarded.Port(), QStringLiteral("ann"),
                   QStringLiteral("nope")};
    EXPECT_THROW(Fetch(wrong, server.Url("/file")), EHttpConnectionError);
    ASSERT_EQ(guarded.Requests().size(), 1);
    EXPECT_FALSE(guarded.Requests()[0].Accepted);
}

} // namespace

// A connection is kept for the thread's next request only after an answer read to its end that
// allows it; after anything else the next request opens a new one, and a connection the server
// closed while idle costs no error.
TEST(NewHttp, ReusesAConnectionOnlyAfterAWholeKeptAnswer)
{
    struct TCase
    {
        const char* Name;
        std::function<void(THttpTestServer&, TNewHttp&)> Setup; // before /first is fetched
        bool FirstFails;
        bool Reused; // /next comes on the connection of /first
    };
    const TCase cases[] = {
        {"a whole answer", {}, false, true},
        {"an error with a short body",
         [](THttpTestServer& s, TNewHttp&) {
             TTestReply missing = TTestReply::Text("missing");
             missing.Status = 404;
             s.On("/first", missing);
         },
         true, true},
        {"an answer that says close",
         [](THttpTestServer& s, TNewHttp&) { s.On("/first", TTestReply::Text("x").With("Connection", "close")); },
         false, false},
        {"a request that says close", [](THttpTestServer&, TNewHttp& h) { h.Request().Connection = QStringLiteral("close"); }, false,
         false},
        {"a body declined by the hook",
         [](THttpTestServer&, TNewHttp& h) { h.OnAfterRetrieveHeaders = [](TNewHttp&) { return false; }; }, false,
         false},
        {"a body cut at its size limit", [](THttpTestServer&, TNewHttp& h) { h.MaxContentSize = 10; }, false, false},
        {"a body cut by the server",
         [](THttpTestServer& s, TNewHttp&) {
             TTestReply cut = TTestReply::Text(QByteArray(1000, 'c'));
             cut.CutAfter = 600;
             s.On("/first", cut);
         },
         true, false},
        {"a server that closed the idle connection",
         [](THttpTestServer& s, TNewHttp&) {
             TTestReply closing = TTestReply::Text(QByteArray(1000, 'c'));
             closing.CloseAfter = true;
             s.On("/first", closing);
         },
         false, false},
    };
    for (const TCase& c : cases) {
        THttpTestServer server;
        server.On("/first", TTestReply::Text(QByteArray(1000, 'f')));
        server.On("/next", TTestReply::Text("next"));
        TNewHttp first;
        if (c.Setup)
            c.Setup(server, first);
        bool failed = false;
        try {
            Fetch(first, server.Url("/first"));
        } catch (const Exception&) {
            failed = true;
        }
        EXPECT_EQ(failed, c.FirstFails) << c.Name;
        EXPECT_FALSE(first.Connected()) << c.Name;
        TNewHttp next;
        EXPECT_EQ(Fetch(next, server.Url("/next")), "next") << c.Name;
        EXPECT_EQ(server.LastRequest().Connection, c.Reused ? 1 : 2) << c.Name;
        EXPECT_EQ(server.ConnectionCount(), c.Reused ? 1 : 2) << c.Name;
    }
}

// A kept connection the server closes just as the next request goes out: the request is sent
// again once on a new connection, without an error.
TEST(NewHttp, SendsARequestAgainWhenTheKeptConnectionDied)
{
    THttpTestServer server;
    server.On("/first", TTestReply::Text("first"));
    std::atomic<int> calls {0};
    server.On("/next", [&](const TTestRequest&) {
        TTestReply reply = TTestReply::Text("next");
        reply.Drop = ++calls == 1;
        return reply;
    });
    TNewHttp first;
    Fetch(first, server.Url("/first"));
    TNewHttp next;
    EXPECT_EQ(Fetch(next, server.Url("/next")), "next");
    const QList<TTestRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[1].Connection, 1);
    EXPECT_EQ(requests[2].Connection, 2);
}

// Redirects within a site keep their connection; one to another host gets a connection of its
// own, and neither the cookie nor the login goes there.
TEST(NewHttp, GivesAnotherHostNoConnectionCookieOrLogin)
{
    THttpTestServer server;
    server.On("/a", TTestReply::Redirect(302, "/b"));
    server.On("/b", TTestReply::Redirect(302, server.Url("/c", "localhost").toLatin1()));
    server.On("/c", TTestReply::Text("c"));
    TNewHttp http;
    http.HandleRedirects = true;
    http.Cookie = QStringLiteral("session=1");
    http.Request().UserName = QStringLiteral("ann");
    http.Request().Password = QStringLiteral("secret");
    http.Request().BasicAuthentication = true;
    EXPECT_EQ(Fetch(http, server.Url("/a")), "c");
    const QList<TTestRequest> r = server.Requests();
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0].Connection, 1);
    EXPECT_EQ(r[1].Connection, 1);
    EXPECT_TRUE(r[1].HasHeader("Cookie") && r[1].HasHeader("Authorization"));
    EXPECT_EQ(r[2].Connection, 2) << "the first host's connection is not used for another host";
    EXPECT_FALSE(r[2].HasHeader("Cookie"));
    EXPECT_FALSE(r[2].HasHeader("Authorization"));
}

// Over TLS a connection is kept as well, but only for a client that checks certificates the
// same way: a stricter client does not get the trusting one's connection.
TEST(NewHttp, KeepsCertificateChecksOnKeptConnections)
{
    THttpTestServer tls(THttpTestServer::tpTls);
    tls.On("/", TTestReply::Text("secure"));
    for (int i = 0; i < 2; ++i) {
        TNewHttp trusting;
        trusting.TrustedCertificates = tls.CertificateFile();
        EXPECT_EQ(Fetch(trusting, tls.Url()), "secure");
    }
    EXPECT_EQ(tls.ConnectionCount(), 1);

    TNewHttp strict;
    const auto refused = ErrorOf<EHttpConnectionError>([&] { Fetch(strict, tls.Url()); });
    ASSERT_TRUE(refused) << "the self-signed certificate is still refused";
    EXPECT_TRUE(refused->Final());
    TNewHttp unchecked;
    unchecked.VerifyCertificates = false;
    EXPECT_EQ(Fetch(unchecked, tls.Url()), "secure");
    EXPECT_EQ(tls.ConnectionCount(), 3);
}
