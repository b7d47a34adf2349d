#pragma once

#include "core/ProxyParams.h"
#include "download/CookieJar.h"
#include "download/DownloadItem.h"
#include "download/NewHttp.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <set>
#include <vector>

// Event types. The sender comes first: the manager, or the item the event is about.
using TDMDownloadItemEvent = std::function<void(TDownloadManager& sender, TDownloadItem& item)>;
using TDMNotifyEvent = std::function<void(TDownloadManager& sender)>;
using TDMItemNotifyEvent = std::function<void(TDownloadItem& sender)>;
using TDMMethodEvent = std::function<void(TDownloadItem& sender, const QString& method)>;
using TDMRedirectEvent =
    std::function<void(TDownloadItem& sender, QString& dest, int& numRedirect, bool& handled, QString& method)>;
using TDMWorkBeginEvent = std::function<void(TDownloadItem& sender, qint64 workCountMax)>;
using TDMWorkEvent = std::function<void(TDownloadItem& sender, qint64 workCount)>;
using TDMGetPasswordEvent =
    std::function<void(TDownloadManager& sender, const QString& url, QString& login, QString& password)>;
using TDMSetCookiesEvent = std::function<void(TDownloadItem& sender, QString& cookies)>;

// The one scheduler of all downloads of the program.
//
// It holds the download items, ordered by key (the URL without user name and password,
// upper-cased; a second item with a key already listed is not inserted), and starts queued
// items in key order on worker threads, at most MaxConcurrents at a time. A failed attempt is
// retried after PauseBetweenAttempts ticks while attempts remain, for connection errors, 5xx
// and 400/408/429/449 answers; other answers, and failures another attempt would meet again
// (TDownloadItem::FinalFailure), fail at once. A connection that received nothing
// for StallTicks ticks is cut (a failed attempt). The total bandwidth limit is shared equally
// among MaxConcurrents connections by a TVQThrottler on each (items marked Unlimited excepted).
// Proxy settings, the site password (OnGetPassword) and the cookie jar are applied to every
// attempt. Each worker keeps the connection its last answer left open for its next attempt
// (see TNewHttp) while it has work, for IdleConnectionTime after, or until StopAll, a lower
// MaxConcurrents (the workers beyond it end at the next tick) or the manager's end.
//
// Ownership: owns its items (from Add on), their HTTP clients, the worker threads (idle ones are
// kept for the next attempts, up to MaxConcurrents), the cookie jar and the timer.
// The owner of the manager saves the cookie jar (CookieJar().Save()) when it sees fit.
//
// Thread: every member is for the main thread, which must run an event loop. Every event is
// raised on the main thread, the worker waiting until the handler returns (so a handler may
// delete the item, rename its target or switch it to memory and the worker sees it), in the
// order the worker produced them; except OnDoneInThread and OnGetCookies, which run on the
// item's worker thread and are therefore set through their setters. Events that need no answer
// (start "HEAD", connected, disconnected, work end) travel with the worker's next call, so they
// arrive with the headers or the end of the attempt; progress (OnWork) comes at most every
// ProgressInterval.
class TDownloadManager : public QObject
{
    Q_OBJECT
public:
    explicit TDownloadManager(QObject* parent = nullptr, const QString& cookieFile = {});
    // Deletes every item and waits until their workers have ended.
    ~TDownloadManager() override;

    // Takes the item, gives it a unique ID and the manager's user agent, attempts and pause,
    // and lists it under its key. Returns its index, or the index of the listed item with the
    // same key: the new item is then not listed, never starts, and is freed at the next tick.
    int Add(TDownloadItem* item);
    // The item stops and is removed (and freed) once its worker has let go of it, soon after
    // the handler that deleted it returns.
    void Delete(int index);
    // Deletes every item, stopping the running ones first.
    void DeleteAll();
    // Takes the deleted mark off every item still listed.
    void UndeleteAll();
    // Stops every item, queued and waiting ones included, and closes the connections kept open
    // for the next items. Nothing while updating.
    void StopAll();
    // While updating (nested), no item is started; the outermost EndUpdate refreshes on request.
    void BeginUpdate();
    void EndUpdate(bool refresh = true);
    bool IsUpdating() const { return FUpdateCount > 0; }
    // Run the event loop until every item is removed / no attempt runs any more.
    void WaitForDeletedItems();
    void WaitForStoppedItems();
    // Starts queued items in key order while connections are free, then raises
    // OnMoreItemsNeeded when some are still free.
    void Refresh();

    int Count() const { return int(FItems.size()); }
    TDownloadItem* Items(int index) const { return FItems.at(index).Item; }
    int IndexOf(const TDownloadItem* item) const;
    int IndexByUniqueID(int id) const;
    int IndexByUrl(const QString& url) const;
    // HTTP clients alive (one per running attempt).
    int HttpCount() const { return int(FHttpClients.size()); }
    // Items whose attempt runs.
    int StartedItems() const { return FStartedItems; }
    // Ticks counted since creation.
    int Ticks() const { return FTicks; }

    // The ".part" name of the item's current attempt: its folder, its URL's file name, its ID
    // in 8 hexadecimal digits and ".part"; made free when taken.
    QString GetTempFileName(const TDownloadItem& item);

    TCookieJar& CookieJar() { return *FCookieJar; }

    // Settings, set by the main window from the program settings.
    const TDMProxyParams& ProxyParams() const { return FProxyParams; }
    // Throws Exception when the scrambled password cannot be read.
    void SetProxyParams(const TDMProxyParams& params);
    const QString& UserAgent() const { return FUserAgent; }
    void SetUserAgent(const QString& userAgent) { FUserAgent = userAgent; }
    const QString& Referer() const { return FReferer; }
    void SetReferer(const QString& referer) { FReferer = referer; }
    int Attempts() const { return FAttempts; }
    void SetAttempts(int attempts) { FAttempts = attempts; }
    int MaxConcurrents() const { return FMaxConcurrents; }
    // At least 1; refreshes when it changes.
    void SetMaxConcurrents(int count);
    // Bytes per second for all connections together; 0 or less: unlimited. Running
    // connections take a new value at the next tick.
    int MaxBytesPerSec() const { return FMaxBytesPerSec; }
    void SetMaxBytesPerSec(int bytesPerSec) { FMaxBytesPerSec = bytesPerSec; }
    // In ticks (seconds); at least 1.
    int PauseBetweenAttempts() const { return FPauseBetweenAttempts; }
    void SetPauseBetweenAttempts(int seconds);
    // The system's temporary folder with a trailing delimiter; kept while items run. The engine
    // does not use it (".part" files are made in each item's folder).
    const QString& TempDirectory() const { return FTempDirectory; }
    void SetTempDirectory(const QString& dir);
    // HTTPS: check server certificates (from the program settings at creation), against this
    // PEM file when set, else the system store.
    bool VerifyCertificates = true;
    QString TrustedCertificates;

    // What a download may cost. A page is kept in memory up to MaxPageSize bytes and parsed so
    // far (TDownloadItem::PageCut); a file whose item sets no SizeLimit is refused when it
    // reaches MaxFileSize bytes (TDownloadItem::SizeRefused). 0: no limit. A transfer slower
    // than LowSpeedLimit bytes a second for LowSpeedTime seconds fails (0: no limit); where the
    // bandwidth share is lower, half the share is the limit.
    qint64 MaxPageSize = 16 << 20;
    qint64 MaxFileSize = 0;
    int LowSpeedLimit = 100;
    int LowSpeedTime = 60;

    // Time constants; tests shorten them.
    int TickInterval() const { return FTimer.interval(); }
    void SetTickInterval(int ms) { FTimer.setInterval(ms); }
    // Ticks without received bytes after which a connection is cut.
    int StallTicks = 60;
    // How long a worker with nothing to do keeps its connections open for the next item (ms).
    int IdleConnectionTime = 60000;
    // Progress notifications of one worker are at least this far apart (ms); the ones in
    // between are merged into the next, and the last count always arrives.
    int ProgressInterval = 10;

    // Events, raised on the main thread (see the class comment).
    TDMDownloadItemEvent OnAddItem;     // at the end of Add, when the item was listed
    TDMDownloadItemEvent OnDeleteItem;  // just before a deleted item is removed and freed
    TDMDownloadItemEvent OnPhaseChanged;
    TDMMethodEvent OnStart;             // "HEAD": an attempt starts; "GET": the body download starts
    TDMMethodEvent OnDone;              // "HEAD": 2xx headers arrived; "GET": the download finished
    TDMMethodEvent OnFailed;            // an attempt failed and no other will be made
    TDMMethodEvent OnAttemptFailed;     // an attempt failed and another is scheduled
    // Handled arrives true; the redirect is followed only when the handler clears it. The
    // handler may change the destination (which becomes the item's URL) and the count.
    TDMRedirectEvent OnRedirect;
    TDMWorkBeginEvent OnWorkBegin;      // errors the handler throws are ignored
    TDMWorkEvent OnWork;                // bytes received so far
    TDMItemNotifyEvent OnWorkEnd;
    TDMItemNotifyEvent OnConnected;
    TDMItemNotifyEvent OnDisconnected;
    TDMNotifyEvent OnMoreItemsNeeded;   // after Refresh, when connections are still free
    TDMGetPasswordEvent OnGetPassword;  // an item is about to start

    // Worker-thread events: a memory item's body just before done "GET" (the crawl parses the
    // page here), and the Cookie header before the request (the handler may change it).
    TDMMethodEvent OnDoneInThread() const { return FOnDoneInThread.Get(); }
    void SetOnDoneInThread(TDMMethodEvent handler) { FOnDoneInThread.Set(std::move(handler)); }
    TDMSetCookiesEvent OnGetCookies() const { return FOnGetCookies.Get(); }
    void SetOnGetCookies(TDMSetCookiesEvent handler) { FOnGetCookies.Set(std::move(handler)); }

private:
    friend class TDownloadItem;

    struct TEntry
    {
        QString Key;
        TDownloadItem* Item;
    };

    // Raises an event through a copy of the handler: the handler may replace itself.
    template <typename Handler, typename... Args>
    static void Raise(const Handler& handler, Args&&... args)
    {
        if (const Handler h = handler)
            h(std::forward<Args>(args)...);
    }

    static QString ItemKey(const QString& url);
    // GetTempFileName's name before it is made free; urlFileName is the item's URL's file name.
    QString TempFileBaseName(const TDownloadItem& item, const QString& urlFileName) const;
    int GetUniqueID() const;
    void StartItem(TDownloadItem& item);
    TNewHttp& CreateHttpClient(TDownloadItem& item);
    void ReleaseHttpClient(TNewHttp* client);
    void ReleaseWorker(TDownloadItemThread& thread);
    // Runs a notification at the end of an attempt; an error it throws goes to the event loop
    // instead of stopping the attempt's wind-up.
    void Guarded(const std::function<void()>& f);
    void UpdateThrottle(TNewHttp& client) const;
    void DoTimer();
    void RemoveDeletedItems();
    // Removes the deleted items, then refreshes: an owner that counts the listed items sees the
    // last one go without waiting for the tick. Now, or once the event loop is back.
    void RemoveDeletedItemsNow();
    void ScheduleRemoval();
    void AttemptFailed(TDownloadItem& item);
    void PhaseChanged(TDownloadItem& item);

    QMutex FLock; // the making of temporary names
    QList<TEntry> FItems;
    QList<TDownloadItem*> FUnlisted; // duplicates refused by Add, freed at the next tick
    std::vector<std::unique_ptr<TNewHttp>> FHttpClients;
    std::vector<std::unique_ptr<TDownloadItemThread>> FWorkers;
    std::vector<TDownloadItemThread*> FIdleWorkers;
    std::unique_ptr<TCookieJar> FCookieJar;
    QTimer FTimer;
    QString FTempDirectory;
    QString FUserAgent;
    QString FReferer;
    int FAttempts = 3;
    int FMaxConcurrents = 5;
    int FTicks = 0;
    int FPauseBetweenAttempts = 5;
    int FStartedItems = 0;
    std::set<std::pair<QString, TDownloadItem*>> FQueued; // listed items in phase dpQueued, in list order
    QSet<int> FUniqueIDs;   // of the listed items
    int FUpdateCount = 0;
    bool FRefreshing = false;
    bool FRemovalScheduled = false;
    int FMaxBytesPerSec = 0;
    TDMProxyParams FProxyParams;
    THttpProxy FProxy; // FProxyParams in the client's terms, password in the clear

    // A handler that workers call while the main thread may replace it.
    template <typename Handler>
    class TSharedHandler
    {
    public:
        Handler Get() const
        {
            QMutexLocker lock(&FLock);
            return FHandler;
        }
        void Set(Handler handler)
        {
            QMutexLocker lock(&FLock);
            FHandler = std::move(handler);
        }

    private:
        mutable QMutex FLock;
        Handler FHandler;
    };

    TSharedHandler<TDMMethodEvent> FOnDoneInThread;
    TSharedHandler<TDMSetCookiesEvent> FOnGetCookies;
};
