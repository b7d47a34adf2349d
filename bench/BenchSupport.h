#pragma once

// What the benchmarks that fetch from a local nginx share: free ports, starting programs,
// measuring them, and nginx itself.

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>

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

// nginx serving root/www on 127.0.0.1, with its files in root; stopped when destroyed.
class TNginx
{
public:
    // With types, file extensions give the Content-Type (nginx's mime.types); else every file
    // is application/octet-stream.
    TNginx(const QString& root, bool types) : FPort(FreePort())
    {
        const QString conf = root + QStringLiteral("/nginx.conf");
        QFile file(conf);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("daemon off;\nworker_processes 2;\npid %1/nginx.pid;\nerror_log %1/error.log;\n"
                                  "events { worker_connections 1024; }\n"
                                  "http {\n%3  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
                                  "  keepalive_requests 100000;\n"
                                  "  default_type application/octet-stream;\n  client_body_temp_path %1/tmp;\n"
                                  "  proxy_temp_path %1/tmp;\n  fastcgi_temp_path %1/tmp;\n  uwsgi_temp_path %1/tmp;\n"
                                  "  scgi_temp_path %1/tmp;\n"
                                  "  server { listen 127.0.0.1:%2; root %1/www; }\n}\n")
                       .arg(root)
                       .arg(FPort)
                       .arg(types ? QStringLiteral("  include /etc/nginx/mime.types;\n") : QString())
                       .toUtf8());
        file.close();
        FPid = Spawn({QStringLiteral("nginx"), QStringLiteral("-p"), root, QStringLiteral("-c"), conf});
        QElapsedTimer waited;
        waited.start();
        while (FPid > 0 && !CanConnect(FPort) && waited.elapsed() < 10000)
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

    bool Running() const { return FPid > 0 && CanConnect(FPort); }
    quint16 Port() const { return FPort; }

private:
    quint16 FPort;
    pid_t FPid = -1;
};

} // namespace bench
