#include "download/Throttler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <chrono>

void TVQThrottler::Receive(qint64 length)
{
    const int rate = FBytesPerSec;
    if (rate <= 0 || length <= 0)
        return;
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        return;
    // Microseconds rather than whole milliseconds: at high rates the rounding of short sleeps
    // would otherwise let the connection run several percent over its share.
    const std::chrono::microseconds pause(length * 1000000 / rate);
    QDeadlineTimer deadline(pause, Qt::PreciseTimer);
    QMutexLocker lock(&FLock);
    while (!FInterrupted && !deadline.hasExpired())
        FWake.wait(&FLock, deadline);
}

void TVQThrottler::Interrupt()
{
    QMutexLocker lock(&FLock);
    FInterrupted = true;
    FWake.wakeAll();
}
