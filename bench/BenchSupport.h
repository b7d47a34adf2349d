#pragma once

// What the benchmarks that fetch from a local nginx share: free ports, starting programs,
// measuring them, and nginx itself.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

inline double Seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

inline quint16 FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline bool CanConnect(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Starts a program (found on PATH), its output sent to /dev/null when quiet; returns its
// process id, or -1.
inline pid_t Spawn(const QStringList& arguments, bool quiet = false)
{
    QList<QByteArray> bytes;
    for (const QString& a : arguments)
        bytes << a.toLocal8Bit();
    QList<char*> argv;
    for (QByteArray& b : bytes)
        argv << b.data();
    argv << nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

inline bool WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A work folder nginx's workers can read: they run as an unprivileged user when started by root.
inline void OpenToNginx(const QString& root)
{
    QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

// What a finished program cost.
struct TUsage
{
    double Wall = 0;   // seconds
    double Cpu = 0;    // user + system seconds
    double PeakMB = 0; // largest resident set
    bool Ok = false;   // ended normally with exit code 0
};

// Runs a program to its end; Ok is false and Wall 0 when it could not start.
inline TUsage Measure(const QStringList& arguments, bool quiet = true)
{
    TUsage result;
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = Spawn(arguments, quiet);
    if (pid < 0)
        return result;
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    result.Wall = double(clock.nsecsElapsed()) / 1e9;
    result.Cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    result.PeakMB = double(usage.ru_maxrss) / 1024.0;
    result.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

// The load average of the last minute: figures taken on a busy machine say so.
inline double LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readLine().split(' ').value(0).toDouble() : 0.0;
}

// The file descriptors this process has open.
inline int OpenDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

// The middle of the values (the mean of the two middle ones for an even count); 0 for none.
inline double Median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A certificate authority and a server certificate for 127.0.0.1 and localhost signed by it,
// made in dir with the openssl tool: a TLS server whose clients check certificates, as they
// do on the web. CaFile is what the clients trust.
struct TTestPki
{
    QString CaFile;
    QString CertificateFile;
    QString KeyFile;
    bool Ok = false;

    explicit TTestPki(const QString& dir)
        : CaFile(dir + QStringLiteral("/ca.pem")),
          CertificateFile(dir + QStringLiteral("/server.pem")),
          KeyFile(dir + QStringLiteral("/server.key"))
    {
        const QString caKey = dir + QStringLiteral("/ca.key");
        const QString request = dir + QStringLiteral("/server.csr");
        const QString extensions = dir + QStringLiteral("/server.ext");
        QFile ext(extensions);
        if (!ext.open(QIODevice::WriteOnly))
            return;
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
        ext.close();
        // ECDSA P-256, as most sites use now.
        const QStringList key = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                 QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        const auto openssl = [](const QStringList& arguments) {
            return Measure(QStringList {QStringLiteral("openssl")} + arguments).Ok;
        };
        Ok = openssl(QStringList {QStringLiteral("req"), QStringLiteral("-x509")} + key
                     + QStringList {QStringLiteral("-keyout"), caKey, QStringLiteral("-out"), CaFile,
                                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                    QStringLiteral("/CN=Skarvo Bench CA")})
            && openssl(QStringList {QStringLiteral("req")} + key
                       + QStringList {QStringLiteral("-keyout"), KeyFile, QStringLiteral("-out"), request,
                                      QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")})
            && openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
                        QStringLiteral("-CA"), CaFile, QStringLiteral("-CAkey"), caKey,
                        QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                        QStringLiteral("-extfile"), extensions, QStringLiteral("-out"), CertificateFile});
    }
};

// nginx serving root/www on 127.0.0.1, with its files in root; stopped when destroyed.
class TNginx
{
public:
    // With types, file extensions give the Content-Type (nginx's mime.types); else every file
    // is application/octet-stream. With a PKI it serves the same files over TLS on TlsPort too,
    // with a session cache as sites have.
    TNginx(const QString& root, bool types, const TTestPki* pki = nullptr) : FPort(FreePort())
    {
        const QString conf = root + QStringLiteral("/nginx.conf");
        QFile file(conf);
        if (!file.open(QIODevice::WriteOnly))
            return;
        QString tls;
        if (pki) {
            FTlsPort = FreePort();
            tls = QStringLiteral("  ssl_session_cache shared:SSL:10m;\n"
                                 "  server { listen 127.0.0.1:%1 ssl; root %2/www; ssl_certificate %3; "
                                 "ssl_certificate_key %4; }\n")
                      .arg(FTlsPort)
                      .arg(root, pki->CertificateFile, pki->KeyFile);
        }
        file.write(QStringLiteral("daemon off;\nworker_processes 2;\npid %1/nginx.pid;\nerror_log %1/error.log;\n"
                                  "events { worker_connections 1024; }\n"
                                  "http {\n%3  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
                                  "  keepalive_requests 100000;\n"
                                  "  default_type application/octet-stream;\n  client_body_temp_path %1/tmp;\n"
                                  "  proxy_temp_path %1/tmp;\n  fastcgi_temp_path %1/tmp;\n  uwsgi_temp_path %1/tmp;\n"
                                  "  scgi_temp_path %1/tmp;\n"
                                  "  server { listen 127.0.0.1:%2; root %1/www; }\n%4}\n")
                       .arg(root)
                       .arg(FPort)
                       .arg(types ? QStringLiteral("  include /etc/nginx/mime.types;\n") : QString(), tls)
                       .toUtf8());
        file.close();
        FPid = Spawn({QStringLiteral("nginx"), QStringLiteral("-p"), root, QStringLiteral("-c"), conf});
        QElapsedTimer waited;
        waited.start();
        while (FPid > 0 && !(CanConnect(FPort) && (!FTlsPort || CanConnect(FTlsPort))) && waited.elapsed() < 10000)
            QThread::msleep(20);
    }
    ~TNginx()
    {
        if (FPid > 0) {
            kill(FPid, SIGQUIT);
            waitpid(FPid, nullptr, 0);
        }
    }
    TNginx(const TNginx&) = delete;
    TNginx& operator=(const TNginx&) = delete;

    bool Running() const { return FPid > 0 && CanConnect(FPort) && (!FTlsPort || CanConnect(FTlsPort)); }
    quint16 Port() const { return FPort; }
    // With a PKI: the port of the TLS server.
    quint16 TlsPort() const { return FTlsPort; }

private:
    quint16 FPort;
    quint16 FTlsPort = 0;
    pid_t FPid = -1;
};

} // namespace bench
