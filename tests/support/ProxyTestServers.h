#pragma once

#include "support/TestTcpServer.h"

#include <QByteArray>
#include <QList>

// Test proxies on 127.0.0.1. They only ever connect to 127.0.0.1 ("localhost" is read as that),
// so a test can never reach another host through them; any other destination is refused.
//
// Thread: configure them before use and read what they recorded from the test's thread;
// connections are served on their own threads (see TTestTcpServer).

// What a proxy was asked for.
struct TProxyRequest
{
    QByteArray Method;      // HTTP proxy: "GET", "CONNECT", ...; SOCKS: "SOCKS4", "SOCKS4A", "SOCKS5"
    QByteArray Target;      // HTTP: the request target; SOCKS: host or address as sent, ":" and port
    QByteArray Credentials; // HTTP: the Proxy-Authorization value; SOCKS: the user id or "user:password"
    bool Accepted = false;  // whether the proxy let it through
};

// What both proxies share: the record of what they were asked.
class TTestProxy : public TTestTcpServer
{
public:
    QList<TProxyRequest> Requests() const;

protected:
    void Record(const TProxyRequest& request);

private:
    mutable QMutex FDataLock;
    QList<TProxyRequest> FRequests;
};

// An HTTP proxy: absolute-form requests are forwarded (one per connection) and CONNECT opens
// a tunnel. With credentials set, a request without the matching Basic Proxy-Authorization
// gets 407.
class THttpTestProxy : public TTestProxy
{
public:
    // credentials: "user:password" the client must send; empty for none.
    explicit THttpTestProxy(const QByteArray& credentials = {});
    ~THttpTestProxy() override;

protected:
    void Serve(TTestSocket& socket) override;

private:
    QByteArray FCredentials;
};

// A SOCKS proxy speaking versions 4, 4a and 5 (CONNECT only). With a user name set, SOCKS 4
// requests must carry it as their user id and SOCKS 5 clients must log in with user name and
// password (RFC 1929); without one, SOCKS 5 asks for no authentication.
class TSocksTestProxy : public TTestProxy
{
public:
    explicit TSocksTestProxy(const QByteArray& userName = {}, const QByteArray& password = {});
    ~TSocksTestProxy() override;

protected:
    void Serve(TTestSocket& socket) override;

private:
    void ServeSocks4(TTestSocket& socket);
    void ServeSocks5(TTestSocket& socket);
    // Records the request and, when accepted, connects to the destination; -1 when refused.
    int Open(TProxyRequest request, const QByteArray& host, quint16 port);
    void Tunnel(TTestSocket& socket, int target);

    QByteArray FUserName;
    QByteArray FPassword;
};
