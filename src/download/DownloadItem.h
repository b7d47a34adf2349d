#pragma once

#include "download/ParsedLinks.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QSize>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;
class TDownloadManager;
class TDownloadItemThread;
class TNewHttp;

enum TDownloadPhase { dpStopped, dpWait, dpQueued, dpStarting, dpHead, dpGet, dpDone, dpFailed };

enum TDownloadStreamType {
    dsFile,  // into a ".part" file in the destination folder, moved to its name at the end
    dsMemory // into memory (pages that are parsed)
};

// One URL to fetch into a file in a destination folder or into memory.
//
// Each attempt runs on a worker thread of its own (a TDownloadItemThread, reused once idle) with
// a fresh HTTP client made by the download manager: one GET, whose headers are shown to the owner (done "HEAD")
// before the body is read, so the owner may still delete the item, rename its target or switch
// it to memory. A file body is written to a ".part" file in the destination folder and moved to
// a free name at the end; the name never leaves the destination folder. Every step reaches the
// owner as an event of the manager (see TDownloadManager for the list and the threads).
//
// Ownership: the manager owns an item from Add on and frees it (after OnDeleteItem) once it was
// deleted and its attempt has ended. The item owns its parsed links and the download stream of
// the running attempt; the manager owns the HTTP client.
//
// Thread: every member is for the main thread. While an attempt runs, the owner changes the
// target (RenameTo, LocalDir, DownloadStreamType) only inside the item's own notifications,
// where the worker waits for it. Never wait for an item's worker (Stop(true), Queue) inside a
// notification of that same item: the worker is waiting for the handler to return.
class TDownloadItem
{
public:
    TDownloadItem();
    // Stops and waits for a running attempt.
    ~TDownloadItem();
    TDownloadItem(const TDownloadItem&) = delete;
    TDownloadItem& operator=(const TDownloadItem&) = delete;

    // Queues the item (phase dpQueued) for the manager to start when a connection is free.
    // False when it is started already or has no URL or owner. A URL given replaces the item's.
    bool Start(const QString& url = {});
    // Cuts the running attempt (not reported as failed; its ".part" file is removed) and sets
    // the phase dpStopped. With wait, returns only when the worker has ended.
    void Stop(bool wait);
    // Queues the item again after its pause (phase dpWait).
    void Wait();
    // Stops it (waiting) and queues it at once.
    void Queue();
    // Stops it without waiting and marks it for removal by the manager's timer.
    void Del();
    // Moves the finished file to the path given, or to the first free name made from it;
    // creates its folder. Returns whether the file is now there.
    bool MoveFileTo(const QString& newFileName);

    TDownloadManager* Owner() const { return FOwner; }
    // The client of the running attempt; null between attempts.
    TNewHttp* HTTPClient() const { return FHttpClient; }
    // -1 when not in the manager's list.
    int Index() const;

    const QString& Url() const { return FUrl; }
    // Ignored while the item is started; a followed redirect replaces the URL.
    void SetUrl(const QString& url);
    int UniqueID() const { return FUniqueID; }
    // The file name wanted, relative to LocalDir (sub-folders allowed); empty: from the URL.
    // Absolute paths and ".." segments are dropped when the name is used.
    const QString& RenameTo() const { return FRenameTo; }
    void SetRenameTo(const QString& name) { FRenameTo = name; }
    // The destination folder, with a trailing delimiter.
    const QString& LocalDir() const { return FLocalDir; }
    void SetLocalDir(const QString& dir);
    // The finished file's path.
    const QString& FileName() const { return FFileName; }
    // The finished file's size, and what ReadImageSize gives for it, both known from writing
    // it (see TPartFile::HeadImageSize), from done "GET" on: its handler need not look at the
    // file again. -1 and nullopt when not known (a memory item).
    qint64 FileSize() const { return FFileSize; }
    std::optional<QSize> FileImageSize() const { return FFileImageSize; }
    // The ".part" file of the current attempt.
    const QString& TempFileName() const { return FTempFileName; }
    const QString& UserAgent() const { return FUserAgent; }
    void SetUserAgent(const QString& userAgent) { FUserAgent = userAgent; }
    // Sent without user name and password.
    const QString& Referer() const { return FReferer; }
    void SetReferer(const QString& referer) { FReferer = referer; }
    // The cookies of another store (a browser's) sent with every request of the item, asked per
    // address so that a redirect to another site gets that site's. Called on the item's worker
    // thread; set it before Start.
    using TCookieSource = std::function<QString(const QString& url)>;
    void SetCookieSource(TCookieSource source) { FCookieSource = std::move(source); }
    // Seconds (manager ticks) to wait after a failed attempt; the manager's value on Add.
    int PauseBetweenAttempts() const { return FPauseBetweenAttempts; }
    void SetPauseBetweenAttempts(int seconds) { FPauseBetweenAttempts = seconds; }
    TDownloadStreamType DownloadStreamType() const { return FDownloadStreamType; }
    // Ignored while a download stream exists.
    void SetDownloadStreamType(TDownloadStreamType type);

    TDownloadPhase Phase() const { return FPhase; }
    // In phase dpStarting, dpHead or dpGet.
    bool Started() const { return FPhase == dpStarting || FPhase == dpHead || FPhase == dpGet; }
    bool Stopped() const { return FStopped; }
    bool Deleted() const { return FDeleted; }
    // The body's destination during an attempt (a file while the body arrives, or a buffer for
    // dsMemory until the attempt ends); null when there is none. Read it inside the item's
    // notifications.
    QIODevice* DownloadStream() const { return FDownloadStream.get(); }
    // The body of a memory item so far; empty for a file item.
    QByteArray MemoryData() const;
    qint64 BytesReceived() const { return FBytesReceived; }
    // The answer's Content-Length; -1 when not known.
    qint64 BytesTotal() const { return FBytesTotal; }
    // Where this attempt's body starts in the stream; always 0 (no resuming).
    qint64 StartPosition() const { return 0; }
    int UsedAttempts() const { return FUsedAttempts; }
    // The last attempt failed in a way another attempt would meet again (a certificate refused,
    // a name the file system refuses, a file past its size limit, a body that cannot be decoded
    // or expands beyond reason, an answer that cannot be read): the manager makes no other.
    bool FinalFailure() const { return FFinalFailure; }
    // The last attempt's file reached its size limit while it arrived: the transfer stopped
    // there and nothing was kept (a final failure). A refusal rather than a fault of the server.
    bool SizeRefused() const { return FSizeRefused; }
    // Why the last attempt failed, as a person reads it: the status ("404 Not Found"), the
    // connection's error (a name not resolved, a connection refused, a certificate refused) or
    // the write that failed with its path. Empty after an attempt that did not fail.
    const QString& ErrorText() const { return FErrorText; }
    // The last attempt failed because its file could not be written (a full disk, a folder gone
    // or made read-only): this machine's fault, so it is final, and the owner stops rather than
    // fail every other file the same way. Its ".part" file is removed.
    bool WriteFailed() const { return FWriteFailed; }
    // The page's body passed the manager's MaxPageSize: it holds the first MaxPageSize bytes
    // and the rest was not read. From done "GET" on (and in OnDoneInThread).
    bool PageCut() const { return FPageCut; }
    const QDateTime& TimeStarted() const { return FTimeStarted; }
    TParsedLinks& ParsedLinks() { return FParsedLinks; }

    // For the owner; the engine does not use them (the crawl keeps its project in Data2 and
    // the scan depth in Data3).
    void* Data1 = nullptr;
    void* Data2 = nullptr;
    int Data3 = 0;
    int TotalSeconds = 0;
    // Give the file the answer's Last-Modified time.
    bool RestoreFileDateTime = false;
    // Not throttled by the bandwidth limit.
    bool Unlimited = false;
    // A file of this many bytes or more is refused, as soon as they arrive (SizeRefused); 0:
    // the manager's MaxFileSize. Set it by done "HEAD" at the latest. Pages have MaxPageSize.
    qint64 SizeLimit = 0;

private:
    friend class TDownloadManager;
    friend class TDownloadItemThread;

    void SetPhase(TDownloadPhase phase);
    // The attempt is still running or not yet wound up (worker or client present).
    bool Busy() const { return FThread || FHttpClient; }
    void DisconnectClient();
    // Main thread, in the attempt's last notification.
    void ThreadTerminated();
    // Main thread: the ".part" name, and the buffer of a memory item.
    void CreateDownloadStream();
    // Worker: creates the ".part" file, its folder when missing, and takes the next free name
    // when the name is taken. 0, or the errno of the failure.
    int OpenTempFile();

    // Worker thread.
    void Execute();
    void RunAttempt(TNewHttp& http);
    void PostDone(const QString& fileName, qint64 fileSize = -1, std::optional<QSize> imageSize = {});
    // Fails the attempt for good: the file reached its size limit.
    void RefuseSize();
    // Marks the attempt failed for the reason the error gives.
    void Fail(const std::exception& e);
    // Marks the attempt failed for good: its file could not be written.
    void FailWrite(const QString& reason);
    // url: the request's, without credentials and normalised.
    void PrepareHeaders(TNewHttp& http, const QString& url);
    void StoreNewCookies(TNewHttp& http, const QString& url);
    bool Terminating() const;
    // Runs f on the main thread, after the notifications posted so far; the worker waits.
    void Sync(const std::function<void()>& f);
    // A notification that needs no answer: it goes with the next Sync, which follows soon.
    void Post(std::function<void()> f);
    void HookClient(TNewHttp& http);
    bool HeadersArrived(TNewHttp& http);
    void Redirected(QString& dest, int& numRedirect, bool& handled);
    void WorkBegin(qint64 countMax); // main thread, with the headers
    void Work(qint64 count);
    void WorkEnd();

    TDownloadManager* FOwner = nullptr;
    TNewHttp* FHttpClient = nullptr;
    TDownloadItemThread* FThread = nullptr;
    bool FListed = false;
    QString FKey; // in the manager's list
    int FUniqueID = 0;
    QString FUrl;
    QString FRenameTo;
    QString FLocalDir;
    QString FFileName;
    qint64 FFileSize = -1;
    std::optional<QSize> FFileImageSize;
    QString FTempFileName;
    QString FUserAgent;
    QString FReferer;
    TCookieSource FCookieSource;
    std::atomic<bool> FStopped {false};
    std::atomic<bool> FTerminate {false}; // the running attempt is asked to end
    std::atomic<bool> FDeleted {false};
    TDownloadPhase FPhase = dpStopped;
    std::unique_ptr<QIODevice> FDownloadStream;
    TDownloadStreamType FDownloadStreamType = dsFile;
    int FCheckTimeout = 0;
    qint64 FCheckBytesReceived = 0;
    std::atomic<qint64> FBytesReceived {0};
    std::atomic<qint64> FBytesTotal {-1};
    std::atomic<int> FUsedAttempts {0};
    int FPauseBetweenAttempts = 30;
    int FStartTime = 0;
    QDateTime FTimeStarted;
    TParsedLinks FParsedLinks;

    // State of the running attempt, kept by the worker.
    QString FUrlFileName; // the file name the URL gives, set before the headers call
    bool FFailed = false;
    bool FFinalFailure = false;
    bool FSizeRefused = false;
    bool FWriteFailed = false;
    QString FErrorText;
    bool FPageCut = false;
    qint64 FBodyLimit = 0; // the body's size limit of this attempt; 0: none
    bool FTempFileCreated = false;
    QString FFailedMethod;
    qint64 FWireBytes = 0;      // body bytes as received, before decoding
    qsizetype FStoredCookies = 0; // Set-Cookie values of the client already in the cookie jar
    int FProgressInterval = 10;
    qint64 FLastProgress = 0;    // ms on the attempt's clock of the last progress notification
    bool FProgressPending = false;
    bool FWorkBegun = false;
    std::vector<std::function<void()>> FPending;
    QElapsedTimer FClock;
};

// A worker thread: runs the attempts it is given, one at a time, and then waits for the next.
// The manager keeps idle workers for reuse, so an attempt does not pay for a new thread, nor for
// a new connection when the last answer left one open (see TNewHttp).
//
// Thread: Assign, Quit and Item on the main thread; the attempt runs on this thread.
class TDownloadItemThread : public QThread
{
    Q_OBJECT
public:
    using TMainThreadCall = std::function<void()>;

    ~TDownloadItemThread() override;

    // Starts the item's attempt on this idle worker.
    void Assign(TDownloadItem& item);
    // The item whose attempt runs or just ended; null while idle.
    TDownloadItem* Item() const { return FItem; }
    // Marks the worker idle again (main thread, in the attempt's last notification).
    void Release() { FItem = nullptr; }
    // Whether the thread waits for an item (it may still be in its last notification when it
    // is released).
    bool Waiting();
    // Ends the thread once it is idle and waits for it; its idle connections close with it.
    void Quit();
    // Closes the connections the thread keeps for its next attempt, now if it is idle, else
    // once its attempt has ended.
    void CloseIdleConnections();
    // How long an idle thread keeps its connections open for a next attempt (ms). Set before start.
    int IdleConnectionTime = 60000;

    // Runs f on the main thread and waits until it returns; an exception it throws is thrown
    // here again. Worker thread.
    void RunOnMainThread(const TMainThreadCall& f);

Q_SIGNALS:
    // Connected with Qt::BlockingQueuedConnection to the manager.
    void MainThreadCall(const TDownloadItemThread::TMainThreadCall* call);

protected:
    void run() override;

private:
    TDownloadItem* FItem = nullptr;
    QMutex FLock;
    QWaitCondition FWake;
    TDownloadItem* FJob = nullptr;
    bool FQuit = false;
    bool FCloseIdle = false;
    bool FWaiting = false;
};

// The name itself when no file or folder of that name exists; otherwise the first free name
// made by putting suffixFormat (printf style, for example "-%.3d") applied to 1, 2, ... before
// the extension. A base name that is a reserved device name ("CON", "PRN", "AUX", "CLOCK$",
// "NUL", "COM1"-"COM9", "LPT1"-"LPT9") gets "123" after it first, so the files can be copied to
// systems that reserve them. Every name it gives fits the file system (FitFileName), the
// suffix included.
QString MakeFreeFileName(const QString& fileName, const char* suffixFormat);

// The file name a Content-Disposition header proposes ("attachment; filename=\"a b.jpg\"" gives
// "a b.jpg"; an extended "filename*=UTF-8''..." value is kept percent-encoded); empty when it
// names none. Only the last path segment is kept: a server cannot name a folder. Control
// characters are replaced by "-".
QString ContentDispositionFileName(const QString& header);

// A relative path that stays inside the folder it is put under: "\" and "/" both separate,
// empty, "." and ".." segments are dropped, "/" is written, and each segment is made to fit
// the file system (FitFileName).
QString ContainedRelativePath(const QString& path);
