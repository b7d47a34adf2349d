#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a call on the main thread, so the program can shut down
// in order (settings and projects saved) when the session ends or a user stops it from a
// terminal. Only one may exist at a time; it restores the default handlers when destroyed.
class TTerminationWatch : public QObject
{
    Q_OBJECT
public:
    explicit TTerminationWatch(std::function<void()> onTerminate, QObject* parent = nullptr);
    ~TTerminationWatch() override;

private:
    std::function<void()> FOnTerminate;
    QSocketNotifier* FNotifier = nullptr;
};
