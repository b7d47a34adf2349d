#pragma once

#include "download/NewHttp.h"

#include <QMutex>
#include <QWaitCondition>

#include <atomic>

// The bandwidth limit of one connection: after each piece of a body arrives, the reading
// thread sleeps as long as that piece takes at BytesPerSec, so the connection averages that
// rate. There is no central scheduler: the download manager gives each throttled connection an
// equal share of the total limit and caps its receive buffer, so no single sleep runs long.
//
// Thread: Receive runs on the thread that reads the connection (never sleeps on the main
// thread); SetBytesPerSec and Interrupt may be called from any thread.
class TVQThrottler : public TConnectionIntercept
{
public:
    int BytesPerSec() const { return FBytesPerSec; }
    // 0 or less: no limit.
    void SetBytesPerSec(int value) { FBytesPerSec = value; }

    void Receive(qint64 length) override;

    // Ends a running sleep and every later one: the connection is being cut, and a stop must
    // not wait for the sleep.
    void Interrupt();

private:
    std::atomic<int> FBytesPerSec {0};
    QMutex FLock;
    QWaitCondition FWake;
    bool FInterrupted = false;
};
