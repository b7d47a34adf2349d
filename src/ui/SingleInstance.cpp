#include "ui/SingleInstance.h"

#include "core/FileUtils.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <csignal>
#include <cerrno>
#include <unistd.h>

TSingleInstance::TSingleInstance(const QString& dir, QObject* parent)
    : QObject(parent), FDir(IncludeTrailingPathDelimiter(dir.isEmpty() ? UserTempDir() : dir))
{
}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::ServerName() const
{
    // A full path keeps the socket in the private folder instead of the shared /tmp.
    return FDir + QStringLiteral("SKARVOMTX-") + QString::number(::getuid());
}

bool TSingleInstance::IsHeldByOther()
{
    if (FLock && FLock->isLocked())
        return false;
    // Reads the owner without taking the lock: a probe that locked, even briefly, could make
    // an instance starting at that moment believe another one runs.
    QLockFile probe(ServerName() + QStringLiteral(".lock"));
    qint64 pid = 0;
    QString host, app;
    if (!probe.getLockInfo(&pid, &host, &app) || pid <= 0 || pid == QCoreApplication::applicationPid())
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

bool TSingleInstance::WaitForRelease(int tries, int pauseMs)
{
    for (int i = 0; i < tries; ++i) {
        if (!IsHeldByOther())
            return true;
        QThread::msleep(pauseMs);
    }
    return !IsHeldByOther();
}

bool TSingleInstance::Claim()
{
    // Only a live owner counts: the lock of a crashed instance is taken over.
    FLock = std::make_unique<QLockFile>(ServerName() + QStringLiteral(".lock"));
    FLock->setStaleLockTime(0);
    if (!FLock->tryLock(0)) {
        FLock.reset();
        return false;
    }
    return true;
}

void TSingleInstance::Listen()
{
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(ServerName());
    FServer->listen(ServerName());
    connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
}

bool TSingleInstance::Send(const QString& message, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(message.toUtf8() + '\n');
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return sent;
}

void TSingleInstance::OnNewConnection()
{
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine().trimmed();
                if (line == "show")
                    Q_EMIT ShowRequested();
                else if (line == "close")
                    Q_EMIT CloseRequested();
            }
        });
    }
}
