#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

struct ssl_st;
struct ssl_ctx_st;

// One accepted connection of a test server, plain or TLS. Reads are buffered, so a line-based
// protocol can be read and the rest handed on (see TakeBuffered).
//
// Thread: used by the one server thread that serves the connection; Shutdown may be called from
// any thread to wake a blocked read.
class TTestSocket
{
public:
    // serial: the number of the connection on its server, counted from 1.
    TTestSocket(int fd, ssl_st* ssl, int serial = 0);
    ~TTestSocket();
    TTestSocket(const TTestSocket&) = delete;
    TTestSocket& operator=(const TTestSocket&) = delete;

    int Fd() const { return FFd; }
    int Serial() const { return FSerial; }
    // Completes the TLS handshake; true at once for a plain socket.
    bool Handshake();

    // Reads up to and including the terminator; empty when the peer closed first or the text
    // grew past max bytes.
    QByteArray ReadUntil(const QByteArray& terminator, qsizetype max = 1 << 20);
    // Reads exactly n bytes; fewer when the peer closed.
    QByteArray ReadExact(qsizetype n);
    // Reads whatever arrives next (at least one byte), or empty at the end.
    QByteArray ReadSome();
    // Bytes read from the socket but not yet returned.
    QByteArray TakeBuffered();
    bool Write(const QByteArray& data);
    // Blocks until the peer closes the connection or stop becomes true.
    void WaitClosed(const std::atomic<bool>& stop);
    // Stops sending and receiving; a blocked read returns.
    void Shutdown();

private:
    bool Fill();

    int FFd;
    ssl_st* FSsl;
    int FSerial;
    QByteArray FBuffer;
};

// Copies bytes both ways between two plain sockets until one side closes or stop is set.
void RelayBytes(int a, int b, const std::atomic<bool>& stop);

// Opens a plain connection to 127.0.0.1 on the port; -1 on failure.
int ConnectLoopback(quint16 port);

// A self-signed certificate with its key, made when the object is created, and a TLS server
// context that presents it. The certificate's PEM file is what a client may trust.
class TTestCertificate
{
public:
    // altNames in OpenSSL's form, for example "DNS:localhost,IP:127.0.0.1".
    explicit TTestCertificate(const QByteArray& altNames = "DNS:localhost,IP:127.0.0.1");
    ~TTestCertificate();
    TTestCertificate(const TTestCertificate&) = delete;
    TTestCertificate& operator=(const TTestCertificate&) = delete;

    const QString& PemFile() const { return FPemFile; }
    ssl_ctx_st* Context() const { return FContext; }

private:
    QString FDir;
    QString FPemFile;
    ssl_ctx_st* FContext = nullptr;
};

// A TCP server on 127.0.0.1 (or another loopback address) with a port chosen by the system. It accepts on its own thread and
// serves each connection on a thread of its own, so a test may make blocking calls against it.
// Subclasses implement Serve; the destructor of a subclass must call Stop.
//
// Thread: construct, Start and Stop on the test's thread; Serve runs on connection threads.
class TTestTcpServer
{
public:
    virtual ~TTestTcpServer();

    quint16 Port() const { return FPort; }
    // The address it listens on, "127.0.0.1" unless Start was given another.
    const QByteArray& Address() const { return FAddress; }
    // Connections accepted so far.
    int ConnectionCount() const { return FConnectionCount; }
    // Connections accepted and not yet closed (by either side).
    int OpenConnections();

protected:
    TTestTcpServer() = default;
    // Listens and starts accepting; with a certificate every connection speaks TLS. Linux routes
    // all of 127.0.0.0/8 to the loopback interface, so "127.0.0.2" is a second local host.
    void Start(const TTestCertificate* certificate = nullptr, const QByteArray& address = "127.0.0.1");
    // Stops accepting, wakes and joins every connection thread. Safe to call twice.
    void Stop();
    // Serves one connection; returning closes it.
    virtual void Serve(TTestSocket& socket) = 0;
    // Set when the server stops; long waits in Serve poll it.
    const std::atomic<bool>& Stopping() const { return FStopping; }

private:
    struct TConnection
    {
        std::unique_ptr<TTestSocket> Socket;
        std::thread Thread;
        std::atomic<bool> Done {false};
    };

    void AcceptLoop();

    int FListenFd = -1;
    QByteArray FAddress;
    quint16 FPort = 0;
    const TTestCertificate* FCertificate = nullptr;
    std::thread FAcceptThread;
    std::atomic<bool> FStopping {false};
    std::atomic<int> FConnectionCount {0};
    QMutex FLock;
    std::list<std::unique_ptr<TConnection>> FConnections;
};
