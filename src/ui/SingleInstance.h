#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// One running program per user. The first instance holds a lock file and listens on a local
// socket named "SKARVOMTX-" + the user id, both in the user's private temporary folder; a later
// start finds the lock taken, asks the first instance to show itself and ends.
//
// Messages on the socket: "show" brings the window to the front, "close" closes it.
//
// Thread: main thread; signals are raised on it.
class TSingleInstance : public QObject
{
    Q_OBJECT
public:
    // The folder defaults to UserTempDir().
    explicit TSingleInstance(const QString& dir = QString(), QObject* parent = nullptr);
    ~TSingleInstance() override;

    // Takes the lock; false when another live instance holds it.
    bool Claim();
    // Answers later starts; needs the application object.
    void Listen();
    // Whether another live process holds the lock.
    bool IsHeldByOther();
    // Waits while another process holds the lock, trying up to the given number of times with
    // the pause between; true when the lock became free.
    bool WaitForRelease(int tries = 50, int pauseMs = 200);
    // Sends a message to the running instance; false when none answered.
    bool Send(const QString& message, int timeoutMs = 2000);

    QString ServerName() const;

Q_SIGNALS:
    void ShowRequested();
    void CloseRequested();

private:
    void OnNewConnection();

    QString FDir;
    std::unique_ptr<QLockFile> FLock;
    QLocalServer* FServer = nullptr;
};
