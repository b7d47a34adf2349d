/*
 * Implements a threaded loopback test server with buffered plain or TLS sockets, a byte relay, a
 * loopback connect helper and a self-signed certificate. Start binds and starts AcceptLoop, which
 * wraps each accepted fd (and an SSL object from the certificate's context) in a TTestSocket. It
 * then gives the socket a thread that handshakes, runs Serve, shuts the socket down and sets Done.
 * FConnections is guarded by FLock, and finished entries are joined when the next connection
 * arrives. Stop wakes accept and every connection before joining them.
 */
#include "support/TestTcpServer.h"

#include <QDir>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <stdexcept>

// The socket takes ownership: its destructor frees ssl and closes fd.
TTestSocket::TTestSocket(int fd, ssl_st* ssl, int serial) : FFd(fd), FSsl(ssl), FSerial(serial) {}

TTestSocket::~TTestSocket()
{
    if (FSsl)
        SSL_free(FSsl);
    ::close(FFd);
}

bool TTestSocket::Handshake()
{
    // SSL_accept returns 1 only for a completed handshake; on failure Serve is skipped.
    return !FSsl || SSL_accept(FSsl) == 1;
}

bool TTestSocket::Fill()
{
    char buf[16384];
    ssize_t got;
    if (FSsl)
        got = SSL_read(FSsl, buf, sizeof buf);
    else
        do
            got = ::recv(FFd, buf, sizeof buf, 0);
        while (got < 0 && errno == EINTR);
    // End of stream or any error counts as false; only plain reads retry EINTR.
    if (got <= 0)
        return false;
    FBuffer.append(buf, got);
    return true;
}

QByteArray TTestSocket::ReadUntil(const QByteArray& terminator, qsizetype max)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype at = FBuffer.indexOf(terminator, from);
        if (at >= 0) {
            const QByteArray result = FBuffer.first(at + terminator.size());
            FBuffer.remove(0, result.size());
            return result;
        }
        // The check comes before the next read, so the buffer may pass max by one chunk; the
        // unread bytes stay buffered.
        if (FBuffer.size() > max)
            return {};
        // The last terminator.size() - 1 bytes are scanned again, so a terminator split between
        // reads is found: with 10 bytes and a 4-byte terminator, scanning resumes at 7.
        from = qMax<qsizetype>(0, FBuffer.size() - terminator.size() + 1);
        if (!Fill())
            return {};
    }
}

QByteArray TTestSocket::ReadExact(qsizetype n)
{
    // Bytes past n stay buffered for the next read.
    while (FBuffer.size() < n && Fill()) {
    }
    const QByteArray result = FBuffer.first(qMin(n, FBuffer.size()));
    FBuffer.remove(0, result.size());
    return result;
}

QByteArray TTestSocket::ReadSome()
{
    // Buffered bytes are returned without blocking; only an empty buffer waits for the peer.
    if (FBuffer.isEmpty())
        Fill();
    return TakeBuffered();
}

QByteArray TTestSocket::TakeBuffered()
{
    QByteArray result;
    result.swap(FBuffer);
    return result;
}

bool TTestSocket::Write(const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        ssize_t sent;
        if (FSsl)
            sent = SSL_write(FSsl, data.constData() + done, int(data.size() - done));
        else
            sent = ::send(FFd, data.constData() + done, data.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) {
            // A partial send continues from done; EINTR is retried only on plain sockets.
            if (!FSsl && sent < 0 && errno == EINTR)
                continue;
            return false;
        }
        done += sent;
    }
    return true;
}

void TTestSocket::WaitClosed(const std::atomic<bool>& stop)
{
    while (!stop) {
        // The 20 ms timeout rechecks stop; anything the peer sends is read and discarded.
        pollfd p {FFd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            char buf[4096];
            if (::recv(FFd, buf, sizeof buf, 0) <= 0)
                return;
        }
    }
}

void TTestSocket::Shutdown()
{
    ::shutdown(FFd, SHUT_RDWR);
}

void RelayBytes(int a, int b, const std::atomic<bool>& stop)
{
    char buf[16384];
    while (!stop) {
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        if (::poll(p, 2, 20) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // Hang-up and error are read too, so recv returns 0 or -1 and ends the relay.
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const int from = i == 0 ? a : b;
            const int to = i == 0 ? b : a;
            const ssize_t got = ::recv(from, buf, sizeof buf, 0);
            // A short send also ends the relay; neither fd is closed here.
            if (got <= 0 || ::send(to, buf, got, MSG_NOSIGNAL) != got)
                return;
        }
    }
}

int ConnectLoopback(quint16 port)
{
    // SOCK_CLOEXEC keeps the fd out of programs a test starts.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

namespace {

void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

} // namespace

TTestCertificate::TTestCertificate(const QByteArray& altNames)
{
    QTemporaryDir dir;
    // The folder must outlive this local object; the destructor removes it.
    dir.setAutoRemove(false);
    FDir = dir.path();
    FPemFile = FDir + QStringLiteral("/certificate.pem");

    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    Check(key && cert, "key");
    // Version 2 means X.509 v3, which is needed for the alternative-name extension.
    X509_set_version(cert, 2);
    long serial = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
    // The mask keeps a random serial positive and within 31 bits.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial & 0x7fffffff);
    // Valid from an hour ago to seven days ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Skarvo test"), -1,
                               -1, 0);
    // Issuer equals subject, so the certificate is self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, altNames.constData());
    Check(ext && X509_add_ext(cert, ext, -1), "subject alternative names");
    X509_EXTENSION_free(ext);
    Check(X509_sign(cert, key, EVP_sha256()) > 0, "signature");

    BIO* bio = BIO_new_file(QFile::encodeName(FPemFile).constData(), "w");
    Check(bio && PEM_write_bio_X509(bio, cert), "PEM file");
    BIO_free(bio);

    FContext = SSL_CTX_new(TLS_server_method());
    Check(FContext && SSL_CTX_use_certificate(FContext, cert) == 1 && SSL_CTX_use_PrivateKey(FContext, key) == 1,
          "server context");
    SSL_CTX_set_min_proto_version(FContext, TLS1_2_VERSION);
    // The context holds its own references to the certificate and key, so the local ones can go.
    X509_free(cert);
    EVP_PKEY_free(key);
}

TTestCertificate::~TTestCertificate()
{
    SSL_CTX_free(FContext);
    QDir(FDir).removeRecursively();
}

TTestTcpServer::~TTestTcpServer()
{
    // Returns at once when a subclass destructor already stopped the server.
    Stop();
}

void TTestTcpServer::Start(const TTestCertificate* certificate, const QByteArray& address)
{
    // TLS writes to a client that hung up (one that refused the certificate, say) would raise
    // SIGPIPE and end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    FCertificate = certificate;
    FListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    FAddress = address;
    socklen_t len = sizeof addr;
    if (::inet_pton(AF_INET, address.constData(), &addr.sin_addr) != 1)
        throw std::runtime_error("test server: not an IPv4 address: " + address.toStdString());
    if (FListenFd < 0 || ::bind(FListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(FListenFd, 64) != 0 || ::getsockname(FListenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("test server: cannot listen on " + address.toStdString());
    // The socket was bound to port 0, so getsockname gives the port the system picked.
    FPort = ntohs(addr.sin_port);
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

void TTestTcpServer::AcceptLoop()
{
    while (!FStopping) {
        // Blocks until a client arrives; Stop's shutdown of the listening fd makes it fail and the
        // loop return.
        const int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // Counted from 1, even for a connection refused while stopping.
        const int serial = ++FConnectionCount;
        SSL* ssl = nullptr;
        if (FCertificate) {
            ssl = SSL_new(FCertificate->Context());
            SSL_set_fd(ssl, fd);
        }
        QMutexLocker lock(&FLock);
        // Stop may have begun while accept4 was returning; the temporary socket's destructor frees
        // ssl and closes fd.
        if (FStopping) {
            TTestSocket(fd, ssl).Shutdown();
            return;
        }
        // Finished connections are reaped here, so a long test does not pile up threads.
        for (auto it = FConnections.begin(); it != FConnections.end();) {
            if ((*it)->Done) {
                (*it)->Thread.join();
                it = FConnections.erase(it);
            } else
                ++it;
        }
        auto connection = std::make_unique<TConnection>();
        connection->Socket = std::make_unique<TTestSocket>(fd, ssl, serial);
        // The raw pointer stays valid: the list node is erased only after its thread is joined.
        TConnection* c = connection.get();
        FConnections.push_back(std::move(connection));
        // The thread is assigned under FLock, so reaping and Stop, which also take the lock,
        // always find it set.
        c->Thread = std::thread([this, c] {
            if (c->Socket->Handshake())
                Serve(*c->Socket);
            // Shut down even when Serve returned early, so the peer sees the end; the fd closes
            // when the entry is removed.
            c->Socket->Shutdown();
            c->Done = true;
        });
    }
}

int TTestTcpServer::OpenConnections()
{
    QMutexLocker lock(&FLock);
    return int(std::count_if(FConnections.cbegin(), FConnections.cend(), [](const auto& c) { return !c->Done; }));
}

void TTestTcpServer::Stop()
{
    // -1 means never started or already stopped, which makes a second call harmless.
    if (FListenFd < 0)
        return;
    FStopping = true;
    ::shutdown(FListenFd, SHUT_RDWR);
    if (FAcceptThread.joinable())
        FAcceptThread.join();
    ::close(FListenFd);
    FListenFd = -1;
    QMutexLocker lock(&FLock);
    // Every socket is shut down before any join, so all blocked reads wake together rather than
    // one at a time.
    for (auto& c : FConnections)
        c->Socket->Shutdown();
    for (auto& c : FConnections)
        c->Thread.join();
    // Destroys the sockets, closing their fds.
    FConnections.clear();
}
