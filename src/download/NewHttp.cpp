#include "download/NewHttp.h"

#include "core/AnsiCodec.h"
#include "download/ContentDecoder.h"
#include "download/HttpDate.h"
#include "url/UrlUtils.h"

#include <QIODevice>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QUrl>

#include <curl/curl.h>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <mutex>

namespace {

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TCurlDeleter
{
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

using TCurlHandle = std::unique_ptr<CURL, TCurlDeleter>;

constexpr long kReceiveBufferSize = 65536;

struct TMultiDeleter
{
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

using TMultiHandle = std::unique_ptr<CURLM, TMultiDeleter>;

// Idle connections a thread keeps: one per place its requests go to, for a site whose pictures
// come from a few other hosts.
constexpr long kIdleConnectionsPerThread = 4;

// An answer that ends or repeats the request (an error, a redirect, a login asked for) has its
// body read and dropped up to this size, so its connection serves the next request; a larger
// one costs less to close.
constexpr qint64 kDrainLimit = 65536;

// TLS sessions and name lookups shared by every thread: a new connection to a host another
// thread talks to resumes its TLS session instead of a full handshake.
CURLSH* Share()
{
    static std::mutex locks[CURL_LOCK_DATA_LAST];
    static CURLSH* const share = [] {
        CURLSH* s = curl_share_init();
        curl_share_setopt(s, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void*) {
            locks[data].lock();
        });
        curl_share_setopt(s, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void*) { locks[data].unlock(); });
        curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        return s;
    }();
    return share;
}

} // namespace

constexpr int kHeaderFields = 7;

// The request header lines of the thread's last request, with the values they were made from:
// requests one after another mostly send the same ones, and building the list costs more than
// comparing the values.
struct THeaderList
{
    std::array<QString, kHeaderFields> Values;
    curl_slist* List = nullptr;
    THeaderList() = default;
    THeaderList(const THeaderList&) = delete;
    THeaderList& operator=(const THeaderList&) = delete;
    ~THeaderList() { curl_slist_free_all(List); }
    void Clear()
    {
        curl_slist_free_all(std::exchange(List, nullptr));
        Values = {};
    }
    void Add(const QByteArray& line) { List = curl_slist_append(List, line.constData()); }
};

// What the requests of one thread share. The transfer loop keeps the connections that answers
// left open (keep-alive, body read to its end) for the thread's next request to the same
// scheme, host, port, proxy and TLS settings: curl matches them. Connections are per thread,
// not shared between threads, as curl's shared connection pool is not safe across threads.
//
// Thread: the owning thread does everything; Disconnect of a client running here shuts the
// sockets down from another thread, under Lock.
struct TThreadConnections
{
    QMutex Lock;
    QList<int> Sockets;         // open on this thread, in use or idle
    TNewHttp* Current = nullptr; // the client whose request runs here
    THeaderList Headers;
    // The handle of the thread's last request: making it anew costs more than fetching a small file.
    TCurlHandle Spare;
    // The thread's transfer loop and connection cache. Driven here rather than by
    // curl_easy_perform, whose loop also watches a wake-up socket nobody uses here and polls
    // once before there is anything to wait for. Declared last, so it closes its connections
    // while the members above still take their sockets.
    TMultiHandle Multi;

    CURLM* Loop()
    {
        if (!Multi) {
            Multi.reset(curl_multi_init());
            if (Multi)
                curl_multi_setopt(Multi.get(), CURLMOPT_MAXCONNECTS, kIdleConnectionsPerThread);
        }
        return Multi.get();
    }

    void ShutdownAll()
    {
        QMutexLocker lock(&Lock);
        for (const int fd : std::as_const(Sockets))
            ::shutdown(fd, SHUT_RDWR);
    }
};

namespace {

thread_local TThreadConnections tConnections;

// Runs one transfer to its end on the thread's loop.
CURLcode Transfer(CURL* handle)
{
    CURLM* multi = tConnections.Loop();
    if (!multi || curl_multi_add_handle(multi, handle) != CURLM_OK)
        return CURLE_OUT_OF_MEMORY;
    int running = 1;
    CURLMcode mc = CURLM_OK;
    while (true) {
        mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK || !running)
            break;
        int ready = 0;
        mc = curl_multi_wait(multi, nullptr, 0, 1000, &ready);
        // With no socket to watch (a name being looked up, a pause), this wait returns at
        // once; the poll variant sleeps until curl's next timeout instead of spinning.
        if (mc == CURLM_OK && ready == 0)
            mc = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        if (mc != CURLM_OK)
            break;
    }
    CURLcode rc = mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_RECV_ERROR;
    if (mc == CURLM_OK) {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left))
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == handle)
                rc = msg->data.result;
    }
    curl_multi_remove_handle(multi, handle);
    return rc;
}

bool KeepInPath(uchar b)
{
    return b > ' ' && b < 128 && b != '#' && b != '*' && b != '+' && b != '<' && b != '>';
}

bool KeepInQuery(uchar b)
{
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '&' || b == '='
        || b == '-' || b == '.' || b == '_';
}

QByteArray Escaped(const QByteArray& bytes, bool (*keep)(uchar))
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = uchar(c);
        if (keep(b)) {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

// A header value as bytes; line breaks and NULs are dropped so no value can add a header.
QByteArray HeaderValue(const QString& value)
{
    QByteArray bytes = UrlBytes(value);
    bytes.removeIf([](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    return bytes;
}

// Failures that another attempt would meet again: the certificate is not trusted, the answer
// cannot be read as HTTP, the address cannot be used.
bool FinalError(CURLcode rc)
{
    switch (rc) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return true;
    default:
        return false;
    }
}

bool HasToken(QByteArrayView list, QByteArrayView token)
{
    // Read in place: every response asks this of its headers.
    while (!list.isEmpty()) {
        const qsizetype comma = list.indexOf(',');
        const QByteArrayView item = (comma < 0 ? list : list.first(comma)).trimmed();
        if (item.compare(token, Qt::CaseInsensitive) == 0)
            return true;
        list = comma < 0 ? QByteArrayView() : list.sliced(comma + 1);
    }
    return false;
}

} // namespace

QByteArray THttpResponse::Header(QByteArrayView name) const
{
    for (const auto& h : Headers)
        if (h.first.size() == name.size() && QByteArrayView(h.first).compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

// Where and how one pass connects.
struct TNewHttp::TTarget
{
    QByteArray CurlUrl;       // "scheme://host:port/"; the path is sent as RequestTarget
    QByteArray RequestTarget; // origin form, or absolute form through an HTTP proxy
    QString Origin;           // scheme, host and port, to keep credentials with their site
    QByteArray Host;          // to keep cookies with their host
    bool HasUserInfo = false;
    QString UserName;
    QString Password;
};

// The state of one pass, shared with the curl callbacks.
struct TNewHttp::TPass
{
    CURL* Handle = nullptr;
    QIODevice* Content = nullptr;
    QIODevice* Source = nullptr;
    QString Method;
    QList<int> IgnoreReplies;
    bool CanAuthenticate = false;
    bool SendCredentials = false;
    bool SendCookie = false;
    TOutcome Outcome = ocNone;
    QIODevice* Sink = nullptr;
    std::unique_ptr<TContentDecoder> Decoder;
    qint64 Received = 0;
    qint64 Kept = 0; // decoded body bytes
    bool WorkBegun = false;
    bool Draining = false;  // the body of an answer that is not kept is read to keep the connection
    bool Connected = false; // OnConnected was raised for this pass
    char ErrorText[CURL_ERROR_SIZE] = {};
};

// The curl callbacks, with the exact signatures curl calls them with.
struct TNewHttpCallbacks
{
    static size_t Header(char* data, size_t size, size_t count, void* self)
    {
        return static_cast<TNewHttp*>(self)->HeaderLine(QByteArrayView(data, qsizetype(size * count))) ? size * count
                                                                                                       : 0;
    }

    static size_t Write(char* data, size_t size, size_t count, void* self)
    {
        return static_cast<TNewHttp*>(self)->Body(QByteArrayView(data, qsizetype(size * count))) ? size * count : 0;
    }

    static size_t Read(char* data, size_t size, size_t count, void* self)
    {
        const qint64 got = static_cast<TNewHttp*>(self)->FPass->Source->read(data, qint64(size * count));
        return got < 0 ? CURL_READFUNC_ABORT : size_t(got);
    }

    static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<TNewHttp*>(self)->FDisconnecting ? 1 : 0;
    }

    // Sockets are the thread's, not the client's: an idle connection outlives the client that
    // opened it, and curl closes it with the data given here.
    static curl_socket_t OpenSocket(void* connections, curlsocktype, curl_sockaddr* address)
    {
        auto* c = static_cast<TThreadConnections*>(connections);
        const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd < 0)
            return CURL_SOCKET_BAD;
        QMutexLocker lock(&c->Lock);
        // Checked under the lock Disconnect shuts sockets down with: a socket is either refused
        // here or listed in time to be shut down.
        if (c->Current && c->Current->FDisconnecting) {
            ::close(fd);
            return CURL_SOCKET_BAD;
        }
        c->Sockets.append(fd);
        return fd;
    }

    static int CloseSocket(void* connections, curl_socket_t fd)
    {
        auto* c = static_cast<TThreadConnections*>(connections);
        {
            QMutexLocker lock(&c->Lock);
            c->Sockets.removeOne(fd);
        }
        return ::close(fd);
    }

    // Runs once the connection is made or taken from the idle ones, before the request is sent.
    static int Prereq(void* self, char*, char*, int, int)
    {
        auto* http = static_cast<TNewHttp*>(self);
        if (!std::exchange(http->FPass->Connected, true)) {
            http->FConnected = true;
            if (http->OnConnected)
                http->Guard([http] { http->OnConnected(*http); });
        }
        return CURL_PREREQFUNC_OK;
    }
};

TNewHttp::TNewHttp()
{
    GlobalInit();
}

TNewHttp::~TNewHttp() = default;

void TNewHttp::SetIntercept(std::unique_ptr<TConnectionIntercept> intercept)
{
    FIntercept = std::move(intercept);
}

void TNewHttp::Get(const QString& url, QIODevice* content)
{
    DoRequest(QStringLiteral("GET"), url, nullptr, content);
}

QByteArray TNewHttp::RequestTarget(const QString& url)
{
    const qsizetype hash = url.indexOf(u'#');
    const TUrlComponents c = SplitUrl(DecodeQueryPart(hash < 0 ? url : url.first(hash), true));
    QByteArray target = Escaped(UrlBytes(c.Path.isEmpty() ? QStringLiteral("/") : c.Path), KeepInPath);
    // Extra starts at the "?"; a "#" after it came from an escape and belongs to the query.
    const QStringView query = QStringView(c.Extra).sliced(qMin<qsizetype>(1, c.Extra.size()));
    if (!query.isEmpty())
        target += '?' + Escaped(UrlBytes(query), KeepInQuery);
    return target;
}

TNewHttp::TTarget TNewHttp::Prepare(const QString& url) const
{
    const TUrlComponents c = SplitUrl(url);
    const QString scheme = c.Scheme.toLower();
    const bool tls = scheme == u"https";
    if (!tls && scheme != u"http")
        throw Exception(QStringLiteral("Unknown protocol in %1").arg(url));
    if (c.Host.isEmpty())
        throw Exception(QStringLiteral("No host in %1").arg(url));
    const int defaultPort = tls ? 443 : 80;
    bool portOk = true;
    const int port = c.Port.isEmpty() ? defaultPort : c.Port.toInt(&portOk);
    if (!portOk || port <= 0 || port > 65535)
        throw Exception(QStringLiteral("Invalid port in %1").arg(url));

    const QString hostText = DecodeUrlComponent(c.Host);
    QByteArray host = QUrl::toAce(hostText);
    if (host.isEmpty())
        host = hostText.toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const QByteArray hostPort = host + ':' + QByteArray::number(port);

    TTarget t;
    t.CurlUrl = (tls ? "https://" : "http://") + hostPort + '/';
    t.Origin = QString::fromLatin1(t.CurlUrl);
    t.Host = host.toLower();
    t.RequestTarget = RequestTarget(url);
    if (Proxy.Kind == THttpProxy::pkHttp && !tls)
        t.RequestTarget = "http://" + (port == defaultPort ? host : hostPort) + t.RequestTarget;
    t.HasUserInfo = !c.UserName.isEmpty();
    t.UserName = DecodeUrlComponent(c.UserName);
    t.Password = DecodeUrlComponent(c.Password);
    return t;
}

void TNewHttp::DoRequest(const QString& method, const QString& url, QIODevice* source, QIODevice* content,
                         const QList<int>& ignoreReplies)
{
    FDisconnecting = false;
    FCallbackError = nullptr;
    FContentCut = false;
    FResponse = THttpResponse();
    FUrl = url;
    QString currentMethod = method;
    QIODevice* currentSource = source;
    const qint64 sourceStart = source ? source->pos() : 0;
    int redirects = 0;
    bool authenticated = false;
    QString firstOrigin;
    QByteArray firstHost;

    TThreadConnections& connections = tConnections;
    TCurlHandle handle = std::move(connections.Spare);
    if (!handle) {
        handle.reset(curl_easy_init());
        if (!handle)
            throw EHttpConnectionError(QStringLiteral("Cannot create an HTTP connection"));
        curl_easy_setopt(handle.get(), CURLOPT_SHARE, Share());
    }
    Bind(&connections);
    // A connection is left open only by an answer read to its end, which curl keeps when the
    // server allows it. Whatever else ends the request (a cut, a stop, an error other than the
    // server's answer) may have left one in a state nobody can tell: the thread's idle
    // connections are closed then.
    bool clean = false;
    const auto release = qScopeGuard([&] {
        Bind(nullptr);
        connections.Spare = std::move(handle);
        if (!clean || FDisconnecting)
            connections.Multi.reset();
    });
    TPass pass;
    while (true) {
        const TTarget target = Prepare(FUrl);
        if (firstOrigin.isEmpty()) {
            firstOrigin = target.Origin;
            firstHost = target.Host;
        }
        if (target.HasUserInfo) {
            FRequest.UserName = target.UserName;
            FRequest.Password = target.Password;
        }
        // Credentials go only to the site they were given for, never to where a redirect leads.
        const bool ownSite = target.Origin == firstOrigin || target.HasUserInfo;
        const bool haveLogin = ownSite && !FRequest.UserName.isEmpty();
        const bool sendCredentials = haveLogin && (FRequest.BasicAuthentication || authenticated);

        pass = TPass();
        pass.Handle = handle.get();
        pass.Content = content;
        pass.Source = currentSource;
        pass.Method = currentMethod;
        pass.IgnoreReplies = ignoreReplies;
        pass.CanAuthenticate = haveLogin && !sendCredentials;
        pass.SendCredentials = sendCredentials;
        // The cookies were chosen for the first host; another host a redirect leads to gets none.
        pass.SendCookie = target.Host == firstHost;
        if (currentSource)
            currentSource->seek(sourceStart);
        FPass = &pass;
        try {
            Perform(pass, target);
        } catch (...) {
            FPass = nullptr;
            throw;
        }
        FPass = nullptr;

        if (pass.Outcome == ocAborted || pass.Outcome == ocBody)
            break;
        if (pass.Outcome == ocAuthenticate) {
            authenticated = true;
            continue;
        }
        const int status = FResponse.StatusCode;
        if (pass.Outcome == ocRedirect && !FResponse.Location.isEmpty() && ++redirects <= RedirectMaximum) {
            QString dest = FResponse.Location;
            bool handled = HandleRedirects;
            QString nextMethod = currentMethod;
            if ((status == 303 && currentMethod != u"HEAD") || ((status == 301 || status == 302) && currentMethod == u"POST"))
                nextMethod = QStringLiteral("GET");
            if (OnRedirect)
                OnRedirect(*this, dest, redirects, handled, nextMethod);
            if (handled) {
                FUrl = CombineUrl(FUrl, dest).value_or(dest);
                if (nextMethod != currentMethod)
                    currentSource = nullptr;
                currentMethod = nextMethod;
                continue;
            }
        }
        RethrowCallbackError();
        clean = true;
        throw EHttpProtocolError(status, FResponse.StatusLine);
    }
    RethrowCallbackError();
    clean = true;
}

void TNewHttp::Bind(TThreadConnections* connections)
{
    TThreadConnections* c = connections ? connections : FConnections;
    {
        QMutexLocker lock(&c->Lock);
        c->Current = connections ? this : nullptr;
    }
    QMutexLocker lock(&FSocketLock);
    FConnections = connections;
}

void TNewHttp::Perform(TPass& pass, const TTarget& target)
{
    CURL* h = pass.Handle;
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, pass.ErrorText);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_URL, target.CurlUrl.constData());
    curl_easy_setopt(h, CURLOPT_REQUEST_TARGET, target.RequestTarget.constData());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Bodies arrive as sent; the program decodes gzip and deflate itself and keeps the rest.
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, VerifyCertificates ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, VerifyCertificates ? 2L : 0L);
    const QByteArray trusted = TrustedCertificates.toLocal8Bit();
    if (!trusted.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, trusted.constData());
    // Unless a throttle sets the size, reads are larger than curl's default: a small file comes
    // in one piece, and a large one in fewer reads and writes.
    const long bufferSize = ReceiveBufferSize > 0 ? ReceiveBufferSize : FIntercept ? 0 : kReceiveBufferSize;
    if (bufferSize > 0)
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, bufferSize);
    if (LowSpeedLimit > 0 && LowSpeedTime > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, long(LowSpeedLimit));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(LowSpeedTime));
    }

    const QByteArray method = pass.Method.toLatin1();
    if (method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (pass.Source) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(pass.Source->size() - pass.Source->pos()));
    }
    if (method != "GET" && method != "HEAD" && !(method == "POST" && pass.Source))
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.constData());
    // A plain request without a body leaves in one write, which Nagle's algorithm never holds
    // back; curl's switch to turn it off would cost a system call per connection.
    if (!pass.Source && Proxy.Kind == THttpProxy::pkNone && target.CurlUrl.startsWith("http:"))
        curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 0L);

    static const QString kNone;
    const std::pair<const char*, const QString*> fields[kHeaderFields] = {
        {"Accept", &FRequest.Accept},
        {"User-Agent", &FRequest.UserAgent},
        {"Referer", &FRequest.Referer},
        {"Connection", &FRequest.Connection},
        {"Accept-Language", &FRequest.AcceptLanguage},
        {"Accept-Encoding", &FRequest.AcceptEncoding},
        {"Cookie", pass.SendCookie ? &Cookie : &kNone},
    };
    THeaderList& headers = tConnections.Headers;
    bool same = headers.List != nullptr;
    for (int i = 0; i < kHeaderFields && same; ++i)
        same = *fields[i].second == headers.Values[size_t(i)];
    if (!same) {
        headers.Clear();
        for (int i = 0; i < kHeaderFields; ++i) {
            const auto& [name, value] = fields[i];
            headers.Values[size_t(i)] = *value;
            if (!value->isEmpty())
                headers.Add(QByteArray(name) + ": " + HeaderValue(*value));
        }
        headers.Add("Expect:");
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.List);

    const QByteArray user = FRequest.UserName.toUtf8();
    const QByteArray password = FRequest.Password.toUtf8();
    if (pass.SendCredentials) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    }

    static const long proxyTypes[] = {0, CURLPROXY_HTTP, CURLPROXY_SOCKS4, CURLPROXY_SOCKS4A, CURLPROXY_SOCKS5_HOSTNAME};
    const QByteArray proxyHost = Proxy.Host.toUtf8();
    const QByteArray proxyUser = Proxy.UserName.toUtf8();
    const QByteArray proxyPassword = Proxy.Password.toUtf8();
    // An empty proxy also keeps curl from taking one from the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, Proxy.Kind == THttpProxy::pkNone ? "" : proxyHost.constData());
    if (Proxy.Kind != THttpProxy::pkNone) {
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, proxyTypes[Proxy.Kind]);
        curl_easy_setopt(h, CURLOPT_PROXYPORT, long(Proxy.Port));
        curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!proxyUser.isEmpty()) {
            curl_easy_setopt(h, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyUser.constData());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
        }
    }

    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &TNewHttpCallbacks::Header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TNewHttpCallbacks::Write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TNewHttpCallbacks::Progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &TNewHttpCallbacks::OpenSocket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &tConnections);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &TNewHttpCallbacks::CloseSocket);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &tConnections);
    // A request that says "close" gets no connection back, whatever the server answers.
    if (HasToken(FRequest.Connection.toLatin1(), "close"))
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &TNewHttpCallbacks::Prereq);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &TNewHttpCallbacks::Read);
    curl_easy_setopt(h, CURLOPT_READDATA, this);

    const CURLcode rc = Transfer(h);
    if (pass.WorkBegun && OnWorkEnd)
        Guard([this] { OnWorkEnd(*this); });
    // The pass lets go of its connection: closed, or left open for the next request.
    if (pass.Connected) {
        FConnected = false;
        if (OnDisconnected)
            Guard([this] { OnDisconnected(*this); });
    }
    RethrowCallbackError();
    const bool stoppedByUs =
        rc == CURLE_WRITE_ERROR && ((pass.Outcome != ocNone && pass.Outcome != ocBody) || FContentCut);
    if ((rc == CURLE_OK && pass.Outcome != ocNone) || stoppedByUs)
        return;
    if (FDisconnecting)
        throw EHttpConnectionError(QStringLiteral("Connection closed."));
    const QString detail = QString::fromLocal8Bit(pass.ErrorText);
    throw EHttpConnectionError(detail.isEmpty() ? QString::fromLatin1(curl_easy_strerror(rc)) : detail,
                               FinalError(rc));
}

bool TNewHttp::Guard(const std::function<void()>& f)
{
    try {
        f();
        return true;
    } catch (...) {
        if (!FCallbackError)
            FCallbackError = std::current_exception();
        return false;
    }
}

void TNewHttp::RethrowCallbackError()
{
    if (FCallbackError)
        std::rethrow_exception(std::exchange(FCallbackError, nullptr));
}

bool TNewHttp::HeaderLine(QByteArrayView line)
{
    // Trailers of a chunked body come after the final headers were handled; they are not headers
    // of a new response.
    if (FPass->Outcome == ocBody)
        return true;
    if (line.startsWith("HTTP/")) {
        FResponse = THttpResponse();
        // Room for a usual answer's headers at once, rather than growing the list line by line.
        FResponse.Headers.reserve(16);
        const QByteArrayView statusLine = line.trimmed();
        FResponse.StatusLine = FromAnsi(statusLine);
        // The code is the second word.
        const qsizetype space = statusLine.indexOf(' ');
        QByteArrayView code = space < 0 ? QByteArrayView() : statusLine.sliced(space + 1);
        if (const qsizetype end = code.indexOf(' '); end >= 0)
            code.truncate(end);
        FResponse.StatusCode = code.toInt();
        return true;
    }
    if (line.trimmed().isEmpty())
        return EndOfHeaders();
    if ((line.startsWith(' ') || line.startsWith('\t')) && !FResponse.Headers.isEmpty()) {
        FResponse.Headers.last().second += ' ' + line.trimmed().toByteArray();
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return true;
    const QByteArray name = line.first(colon).trimmed().toByteArray();
    const QByteArray value = line.sliced(colon + 1).trimmed().toByteArray();
    FResponse.Headers.append({name, value});
    if (AllowCookies && name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
        FSetCookies += FromAnsi(value);
    return true;
}

bool TNewHttp::EndOfHeaders()
{
    THttpResponse& r = FResponse;
    if (r.StatusCode < 200)
        return true; // an interim answer; the final one follows
    bool lengthOk = false;
    r.ContentLength = r.Header("Content-Length").toLongLong(&lengthOk);
    if (!lengthOk || HasToken(r.Header("Transfer-Encoding"), "chunked"))
        r.ContentLength = -1;
    r.ContentType = FromAnsi(r.Header("Content-Type"));
    r.ContentEncoding = FromAnsi(r.Header("Content-Encoding"));
    r.ContentDisposition = DecodeUtf8OrAnsi(r.Header("Content-Disposition"));
    r.Location = FromAnsi(r.Header("Location"));
    r.LastModified = ParseHttpDate(r.Header("Last-Modified"));
    const QByteArray connection = r.Header("Connection");
    r.KeepAlive = r.StatusLine.startsWith(u"HTTP/1.0") ? HasToken(connection, "keep-alive")
                                                       : !HasToken(connection, "close");

    TPass& pass = *FPass;
    bool goOn = true;
    if (OnAfterRetrieveHeaders && !Guard([&] { goOn = OnAfterRetrieveHeaders(*this); }))
        return false;
    if (!goOn) {
        pass.Outcome = ocAborted;
        return false;
    }
    const int status = r.StatusCode;
    if ((status >= 200 && status < 300) || pass.IgnoreReplies.contains(status)) {
        pass.Outcome = ocBody;
        pass.Sink = ResponseStream ? ResponseStream : pass.Content;
        if (!Guard([&] { pass.Decoder = std::make_unique<TContentDecoder>(r.Header("Content-Encoding")); }))
            return false;
        pass.WorkBegun = true;
        return !OnWorkBegin || Guard([&] { OnWorkBegin(*this, r.ContentLength); });
    }
    if (status >= 300 && status < 400)
        pass.Outcome = ocRedirect;
    else if (status == 401 && pass.CanAuthenticate && r.Header("WWW-Authenticate").trimmed().toLower().startsWith("basic"))
        pass.Outcome = ocAuthenticate;
    else
        pass.Outcome = ocError;
    // The body of an answer that ends or repeats the request is not needed; a short one is
    // read all the same, so that the connection can be kept.
    pass.Draining = r.ContentLength >= 0 && r.ContentLength <= kDrainLimit && r.KeepAlive;
    return pass.Draining;
}

bool TNewHttp::Body(QByteArrayView data)
{
    if (FDisconnecting)
        return false;
    TPass& pass = *FPass;
    if (pass.Draining)
        return true;
    pass.Received += data.size();
    bool cut = false;
    const bool ok = Guard([&] {
        if (FIntercept)
            FIntercept->Receive(data.size());
        // A body kept as received is written from curl's buffer, without a copy.
        QByteArray decoded;
        QByteArrayView piece = data;
        if (pass.Decoder->Decodes()) {
            decoded = pass.Decoder->Feed(data);
            piece = decoded;
        }
        if (MaxContentSize >= 0 && pass.Kept + piece.size() > MaxContentSize) {
            piece.truncate(MaxContentSize - pass.Kept);
            cut = true;
        }
        pass.Kept += piece.size();
        if (pass.Sink && !piece.isEmpty() && pass.Sink->write(piece.data(), piece.size()) != piece.size())
            throw EWriteError(pass.Sink->errorString());
        if (OnWork)
            OnWork(*this, pass.Received);
    });
    FContentCut = cut;
    return ok && !cut;
}

void TNewHttp::Disconnect()
{
    // Set before the sockets are looked at: a socket opened from now on is refused.
    FDisconnecting = true;
    QMutexLocker lock(&FSocketLock);
    // Idle connections of the thread go too; none of them is reused after a cut anyway.
    if (FConnections)
        FConnections->ShutdownAll();
}

bool TNewHttp::Connected() const
{
    return FConnected;
}

void TNewHttp::CloseIdleConnections()
{
    tConnections.Multi.reset();
}
