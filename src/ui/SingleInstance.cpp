/*
 * Keeps one instance per folder with a QLockFile and a QLocalServer, both named by
 * SingleInstanceName; the lock file is that name plus ".lock". A starting process calls Claim. If
 * Claim fails, the process can Send a message to the holder or WaitForRelease. The winner calls
 * Listen and turns the received "show" and "close" lines into signals.
 */
#include "ui/SingleInstance.h"

#include "core/FileUtils.h"
#include "core/InstanceLock.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>


TSingleInstance::TSingleInstance(const QString& dir, QObject* parent)
    : QObject(parent), FDir(IncludeTrailingPathDelimiter(dir.isEmpty() ? UserTempDir() : dir))
{
}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::ServerName() const
{
    return SingleInstanceName(FDir);
}

bool TSingleInstance::IsHeldByOther()
{
    // A lock that this object holds does not count as held by another process.
    if (FLock && FLock->isLocked())
        return false;
    // Any non-zero owner returned by LiveLockOwner counts as held.
    return LiveLockOwner(ServerName() + QStringLiteral(".lock")) != 0;
}

bool TSingleInstance::WaitForRelease(int tries, int pauseMs)
{
    // This makes up to the given number of checks with a pause after each, then one last check; 50
    // tries at 200 ms wait about 10 seconds.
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
    // A stale time of 0 turns off staleness by age, so only the death of its owner frees the lock.
    FLock->setStaleLockTime(0);
    // tryLock(0) does not wait; after a failure the object is dropped, so IsHeldByOther goes back
    // to reading the file.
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
    // removeServer clears a leftover socket of the same name, so listen can take the name.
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
    // Each message is one newline-ended line, which is what the receiver's canReadLine loop
    // expects.
    socket.write(message.toUtf8() + '\n');
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return sent;
}

void TSingleInstance::OnNewConnection()
{
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        // Each socket deletes itself once it disconnects.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // One read may carry several lines or part of one; only complete lines are handled,
            // and unknown lines are ignored.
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
