#include "download/DownloadItem.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "download/ContentDecoder.h"
#include "download/DownloadManager.h"
#include "download/NewHttp.h"
#include "download/PartFile.h"
#include "download/Throttler.h"
#include "url/UrlUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace {

const QString kGet = QStringLiteral("GET");
const QString kHead = QStringLiteral("HEAD");

// Whether another attempt would fail the same way.
bool IsFinalFailure(const std::exception& e)
{
    if (const auto* connection = dynamic_cast<const EHttpConnectionError*>(&e))
        return connection->Final();
    return dynamic_cast<const EContentDecodingError*>(&e) != nullptr;
}

// "404 Not Found" rather than the whole status line; other errors say it in their message.
QString FailureReason(const std::exception& e)
{
    if (const auto* protocol = dynamic_cast<const EHttpProtocolError*>(&e)) {
        const QString line = protocol->Message().trimmed();
        const qsizetype space = line.indexOf(u' ');
        if (line.startsWith(u"HTTP/") && space > 0)
            return line.mid(space + 1);
        return line.isEmpty() ? QStringLiteral("HTTP status %1").arg(protocol->StatusCode()) : line;
    }
    return ExceptionMessage(e);
}

// Also a dangling symbolic link: writing through it would create its target.
bool NameTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool IsReservedDeviceName(const QString& name)
{
    static const QStringList fixed = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("CLOCK$"), QStringLiteral("NUL")};
    const QString upper = name.toUpper();
    if (fixed.contains(upper))
        return true;
    return upper.size() == 4 && (upper.startsWith(u"COM") || upper.startsWith(u"LPT")) && upper[3] >= u'1'
        && upper[3] <= u'9';
}

// Removes enclosing double or single quotes; doubled quotes inside stand for one.
QString Dequoted(const QString& s)
{
    if (s.size() < 2 || (s.front() != u'"' && s.front() != u'\'') || s.back() != s.front())
        return s;
    const QString quote(s.front());
    return s.mid(1, s.size() - 2).replace(quote + quote, quote);
}

// Moves the file to the name wanted, or to the first free name made from it when that is taken;
// creates the folder when it is missing. The move itself checks the name and never replaces a
// file. Returns the name moved to; empty when the move failed.
QString MoveToFreeName(const QString& from, const QString& wantedName)
{
    const QByteArray source = QFile::encodeName(from);
    const qsizetype slash = wantedName.lastIndexOf(u'/');
    const QString wanted = wantedName.left(slash + 1) + FitFileName(wantedName.mid(slash + 1));
    QString target = wanted;
    bool folderMade = false;
    while (true) {
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, QFile::encodeName(target).constData(), RENAME_NOREPLACE)
            == 0)
            return target;
        const int error = errno;
        if (error == EEXIST) {
            const QString next = MakeFreeFileName(wanted, "-%.3d");
            if (next == target)
                return {};
            target = next;
        } else if (error == ENOENT && !folderMade) {
            folderMade = true;
            ForceDirectories(QFileInfo(target).path());
        } else if (error == EINVAL || error == EXDEV || error == ENOSYS) {
            // A file system that cannot move without replacing, or another file system: checked
            // first, then moved (copied across file systems).
            ForceDirectories(QFileInfo(target).path());
            target = MakeFreeFileName(target, "-%.3d");
            return QFile::rename(from, target) ? target : QString();
        } else {
            return {};
        }
    }
}

} // namespace

QString MakeFreeFileName(const QString& fileName, const char* suffixFormat)
{
    const qsizetype slash = std::max(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'));
    const QString folder = fileName.left(slash + 1);
    const QString name = fileName.mid(slash + 1);
    QString result = folder + FitFileName(name);
    if (!NameTaken(result))
        return result;
    const qsizetype dot = name.lastIndexOf(u'.');
    QString base = dot < 0 ? name : name.left(dot);
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    const qsizetype firstDot = base.indexOf(u'.');
    const qsizetype deviceEnd = firstDot < 0 ? base.size() : firstDot;
    if (IsReservedDeviceName(base.left(deviceEnd)))
        base.insert(deviceEnd, QStringLiteral("123"));
    result = folder + FitFileName(base + extension);
    for (int n = 1; NameTaken(result); ++n)
        result = folder + FitFileName(base + extension, QString::asprintf(suffixFormat, n));
    return result;
}

QString ContentDispositionFileName(const QString& header)
{
    QString s = header.trimmed();
    const qsizetype word = s.toLower().indexOf(u"filename");
    if (word < 0)
        return {};
    s = s.mid(word + 8);
    s = s.mid(s.indexOf(u'=') + 1);
    const qsizetype semicolon = s.indexOf(u';');
    if (semicolon >= 0)
        s.truncate(semicolon);
    const qsizetype charset = s.indexOf(u"UTF-8''");
    if (charset >= 0)
        s.remove(charset, 7);
    s = Dequoted(s.trimmed());
    // A server names a file, never a folder: "../../x" or "/etc/x" must not leave the destination.
    s = s.mid(std::max(s.lastIndexOf(u'/'), s.lastIndexOf(u'\\')) + 1);
    // Control characters (a NUL would end the name early on the disk) become "-", as they do in
    // names the crawl makes.
    for (QChar& c : s)
        if (c.unicode() < 32 || c.unicode() == 127)
            c = u'-';
    return s == u"." || s == u".." ? QString() : s;
}

QString ContainedRelativePath(const QString& path)
{
    QStringList kept;
    for (const QString& segment : QString(path).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts))
        if (segment != u"." && segment != u"..")
            kept += FitFileName(segment);
    return kept.join(u'/');
}

// ---- TDownloadItem, main thread

TDownloadItem::TDownloadItem() = default;

TDownloadItem::~TDownloadItem()
{
    if (FThread)
        Stop(true);
}

int TDownloadItem::Index() const
{
    return FOwner ? FOwner->IndexOf(this) : -1;
}

void TDownloadItem::SetUrl(const QString& url)
{
    if (!Started())
        FUrl = url;
}

void TDownloadItem::SetLocalDir(const QString& dir)
{
    FLocalDir = IncludeTrailingPathDelimiter(dir);
}

void TDownloadItem::SetDownloadStreamType(TDownloadStreamType type)
{
    if (!FDownloadStream)
        FDownloadStreamType = type;
}

QByteArray TDownloadItem::MemoryData() const
{
    const auto* buffer = qobject_cast<const QBuffer*>(FDownloadStream.get());
    return buffer ? buffer->data() : QByteArray();
}

void TDownloadItem::SetPhase(TDownloadPhase phase)
{
    if (!FListed || phase == FPhase)
        return;
    if (FPhase == dpQueued)
        FOwner->FQueued.erase({FKey, this});
    if (phase == dpQueued)
        FOwner->FQueued.insert({FKey, this});
    FPhase = phase;
    FOwner->PhaseChanged(*this);
}

bool TDownloadItem::Start(const QString& url)
{
    if (Started())
        return false;
    FBytesReceived = 0;
    FBytesTotal = -1;
    FCheckBytesReceived = 0;
    FCheckTimeout = 0;
    SetDownloadStreamType(dsFile);
    if (!url.isEmpty())
        FUrl = url;
    if (FUrl.isEmpty() || !FOwner)
        return false;
    SetPhase(dpQueued);
    return true;
}

void TDownloadItem::Stop(bool wait)
{
    // A stopped item that was queued or set waiting again still has to leave the queue.
    const bool alreadyStopped = FStopped && FPhase != dpQueued && FPhase != dpWait;
    if (!alreadyStopped) {
        FStopped = true;
        DisconnectClient();
        FTerminate = true;
        SetPhase(dpStopped);
    }
    while (wait && FThread)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TDownloadItem::Wait()
{
    if (Started()) {
        Stop(false);
        FStopped = false;
    }
    if (!FUrl.isEmpty() && FOwner) {
        FStartTime = FOwner->Ticks() + FPauseBetweenAttempts;
        SetPhase(dpWait);
    }
}

void TDownloadItem::Queue()
{
    if (Started())
        Stop(true);
    if (!FUrl.isEmpty() && FOwner)
        SetPhase(dpQueued);
}

void TDownloadItem::Del()
{
    Stop(false);
    FDeleted = true;
    if (FOwner && FListed && !Busy())
        FOwner->ScheduleRemoval();
}

bool TDownloadItem::MoveFileTo(const QString& newFileName)
{
    if (QString::compare(newFileName, FFileName, Qt::CaseInsensitive) == 0)
        return true;
    if (!QFileInfo::exists(FFileName))
        return false;
    const QString target = MoveToFreeName(FFileName, newFileName);
    if (target.isEmpty())
        return false;
    FFileName = target;
    return true;
}

void TDownloadItem::DisconnectClient()
{
    if (!FHttpClient)
        return;
    FHttpClient->Disconnect();
    if (auto* throttler = dynamic_cast<TVQThrottler*>(FHttpClient->Intercept()))
        throttler->Interrupt();
}

void TDownloadItem::CreateDownloadStream()
{
    FTempFileCreated = false;
    // A file item's worker creates the file exclusively, which checks that the name is free; a
    // memory item never writes one, so its name is not looked up on the disk at all.
    FTempFileName = FOwner->TempFileBaseName(*this, FUrlFileName);
    if (FDownloadStreamType == dsMemory) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->open(QIODevice::ReadWrite);
        FDownloadStream = std::move(buffer);
    }
}

void TDownloadItem::ThreadTerminated()
{
    FOwner->ReleaseWorker(*std::exchange(FThread, nullptr));
    FDownloadStream.reset();
    // The client stays until the failure is handled: handlers read its answer, and the item
    // cannot start again while it has one. The attempt is wound up even when a handler throws.
    std::exception_ptr error;
    if (FFailed && !FStopped) {
        try {
            SetPhase(dpFailed);
            FOwner->AttemptFailed(*this);
        } catch (...) {
            error = std::current_exception();
        }
    }
    TDownloadManager* owner = FOwner;
    owner->ReleaseHttpClient(std::exchange(FHttpClient, nullptr));
    --owner->FStartedItems;
    const bool remove = FDeleted && FListed;
    owner->Refresh();
    // Nothing holds a deleted item any more: it goes now, in this last call, rather than in
    // another pass of the event loop (which costs a wake-up per file). This may free the item.
    if (remove)
        owner->RemoveDeletedItemsNow();
    if (error)
        std::rethrow_exception(error);
}

// ---- Worker thread

void TDownloadItem::Sync(const std::function<void()>& f)
{
    if (FPending.empty()) {
        FThread->RunOnMainThread(f);
        return;
    }
    std::vector<std::function<void()>> pending;
    pending.swap(FPending);
    FThread->RunOnMainThread([&] {
        for (const auto& p : pending)
            p();
        if (f)
            f();
    });
    // The room is kept for the next notifications.
    pending.clear();
    FPending.swap(pending);
}

void TDownloadItem::Post(std::function<void()> f)
{
    FPending.push_back(std::move(f));
}

bool TDownloadItem::Terminating() const
{
    return FStopped || FTerminate;
}

void TDownloadItem::HookClient(TNewHttp& http)
{
    http.HandleRedirects = true;
    http.OnAfterRetrieveHeaders = [this](TNewHttp& h) { return HeadersArrived(h); };
    http.OnRedirect = [this](TNewHttp&, QString& dest, int& numRedirect, bool& handled, QString&) {
        Redirected(dest, numRedirect, handled);
    };
    http.OnConnected = [this](TNewHttp&) { Post([this] { TDownloadManager::Raise(FOwner->OnConnected, *this); }); };
    // Closing comes at the end of a transfer or pass, right before another notification.
    http.OnDisconnected = [this](TNewHttp&) { Post([this] { TDownloadManager::Raise(FOwner->OnDisconnected, *this); }); };
    http.OnWork = [this](TNewHttp&, qint64 count) { Work(count); };
    http.OnWorkEnd = [this](TNewHttp&) { WorkEnd(); };
}

void TDownloadItem::Execute()
{
    TNewHttp& http = *FHttpClient;
    FFailed = false;
    FFinalFailure = false;
    FSizeRefused = false;
    FWriteFailed = false;
    FErrorText.clear();
    FPageCut = false;
    FBodyLimit = 0;
    FFailedMethod.clear();
    FWireBytes = 0;
    FStoredCookies = 0;
    FWorkBegun = false;
    FProgressPending = false;
    FClock.start();
    ++FUsedAttempts;
    try {
        RunAttempt(http);
    } catch (const std::exception& e) {
        Fail(e);
    } catch (...) {
        FFailed = true;
    }
    if (FFailed && FFailedMethod.isEmpty())
        FFailedMethod = kGet;

    // A failed or stopped attempt leaves nothing behind. A memory body stays readable for the
    // done notification. The client has closed or kept its connection as the answer allowed.
    if (qobject_cast<TPartFile*>(FDownloadStream.get()))
        FDownloadStream.reset();
    if (FTempFileCreated && QFile::exists(FTempFileName))
        QFile::remove(FTempFileName);

    // One last call delivers what is pending (done "GET" among it) and ends the attempt on the
    // main thread, which may hand this worker its next item at once. The item may be freed
    // as soon as the call returns.
    std::vector<std::function<void()>> pending;
    pending.swap(FPending);
    TDownloadManager* owner = FOwner;
    FThread->RunOnMainThread([this, owner, &pending] {
        for (const auto& notify : pending)
            owner->Guarded(notify);
        owner->Guarded([this] { ThreadTerminated(); });
    });
}

void TDownloadItem::RunAttempt(TNewHttp& http)
{
    const QString url = NormalizeUrl(StripUrlCredentials(FUrl));
    PrepareHeaders(http, url);
    if (Terminating())
        return;
    // Phase, start and connection need no answer: they reach the owner together with the
    // headers (or the end of the attempt), still in order and before the worker goes on. Each
    // round trip to the main thread costs more than fetching a small file.
    Post([this] {
        if (FStopped)
            return;
        SetPhase(dpHead);
        TDownloadManager::Raise(FOwner->OnStart, *this, kHead);
    });

    try {
        http.Get(url, nullptr);
        // Compared with the bytes as sent: a compressed body may decode to fewer bytes than its
        // Content-Length.
        const qint64 length = http.Response().ContentLength;
        if (!FDeleted && FDownloadStream && length >= 0 && FWireBytes < length && !http.ContentCut()) {
            FFailed = true;
            FErrorText = QStringLiteral("The connection closed before the whole body arrived.");
        }
    } catch (const std::exception& e) {
        Fail(e);
    }
    StoreNewCookies(http, http.Url());
    if (FFailed || Terminating())
        return;
    if (http.ContentCut()) {
        if (FDownloadStreamType == dsFile) {
            RefuseSize();
            return;
        }
        FPageCut = true;
    }

    const bool empty = FDownloadStream && FDownloadStream->pos() == 0;
    if (empty && !FDeleted)
        Sync([this] { Del(); });

    if (FDownloadStreamType == dsMemory) {
        if (FDownloadStream)
            FDownloadStream->seek(0);
        if (const TDMMethodEvent parse = FOwner->OnDoneInThread())
            parse(*this, kGet);
        PostDone({});
        return;
    }

    auto* file = qobject_cast<TPartFile*>(FDownloadStream.get());
    qint64 fileSize = -1;
    std::optional<QSize> imageSize;
    if (file) {
        const QDateTime lastModified = http.Response().LastModified;
        if (!file->Flush())
            throw EWriteError(file->errorString());
        if (RestoreFileDateTime && lastModified.isValid())
            file->SetFileTime(lastModified);
        fileSize = file->pos();
        imageSize = file->HeadImageSize();
    }
    if (empty)
        return;
    QString target;
    if (file) {
        const QString name = ContainedRelativePath(FRenameTo);
        const QString wanted = FLocalDir + (name.isEmpty() ? FUrlFileName : name);
        target = MoveToFreeName(FTempFileName, wanted);
        // Closed, and so unlocked, only under its final name: a finished file is never taken
        // for the leftover of a download that died.
        file->close();
        // Reported as a failed attempt rather than as done with a file that is not there.
        if (target.isEmpty())
            throw Exception(QStringLiteral("Cannot move %1 to %2").arg(FTempFileName, wanted));
        FTempFileCreated = false;
    }
    PostDone(target, fileSize, imageSize);
}

void TDownloadItem::RefuseSize()
{
    FFailed = true;
    FFinalFailure = true;
    FSizeRefused = true;
    FErrorText = QStringLiteral("The file is larger than its size limit.");
}

void TDownloadItem::Fail(const std::exception& e)
{
    if (const auto* write = dynamic_cast<const EWriteError*>(&e)) {
        FailWrite(write->Message());
        return;
    }
    FFailed = true;
    FFinalFailure = FFinalFailure || IsFinalFailure(e);
    if (FErrorText.isEmpty())
        FErrorText = FailureReason(e);
}

void TDownloadItem::FailWrite(const QString& reason)
{
    FFailed = true;
    FFinalFailure = true;
    FWriteFailed = true;
    FErrorText = QStringLiteral("Cannot write %1: %2").arg(FTempFileName, reason);
}

void TDownloadItem::PostDone(const QString& fileName, qint64 fileSize, std::optional<QSize> imageSize)
{
    Post([this, fileName, fileSize, imageSize] {
        if (!fileName.isEmpty())
            FFileName = fileName;
        FFileSize = fileSize;
        FFileImageSize = imageSize;
        if (FDownloadStream && FDownloadStreamType == dsMemory)
            FDownloadStream->seek(0);
        SetPhase(dpDone);
        TDownloadManager::Raise(FOwner->OnDone, *this, kGet);
    });
}

int TDownloadItem::OpenTempFile()
{
    auto file = std::make_unique<TPartFile>();
    int error = file->Create(FTempFileName, true);
    if (error == ENOENT && ForceDirectories(QFileInfo(FTempFileName).path()))
        error = file->Create(FTempFileName, true);
    if (error == EEXIST) {
        // Left from elsewhere: the first free name, made by the manager under its lock.
        Sync([this] { FTempFileName = FOwner->GetTempFileName(*this); });
        error = file->Create(FTempFileName, false);
    }
    if (error != 0)
        return error;
    FTempFileCreated = true;
    FDownloadStream = std::move(file);
    return 0;
}

void TDownloadItem::PrepareHeaders(TNewHttp& http, const QString& url)
{
    THttpRequest& r = http.Request();
    r.Accept = QStringLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    r.UserAgent = FUserAgent;
    r.Referer = StripUrlCredentials(FReferer);
    // The connection is kept for the worker's next item when the server allows it.
    r.Connection = QStringLiteral("keep-alive");
    r.AcceptLanguage = QStringLiteral("en-US;q=0.7,en;q=0.3");
    // No "br": the client does not decode it, and the file would be stored compressed.
    r.AcceptEncoding = QStringLiteral("gzip, deflate");
    QString cookies = FOwner->CookieJar().Cookies(url, true);
    if (FCookieSource)
        cookies = MergeCookieHeaders(FCookieSource(url), cookies);
    if (const TDMSetCookiesEvent handler = FOwner->OnGetCookies())
        handler(*this, cookies);
    http.Cookie = cookies;
}

void TDownloadItem::StoreNewCookies(TNewHttp& http, const QString& url)
{
    const QStringList& all = http.SetCookies();
    if (all.size() <= FStoredCookies)
        return;
    FOwner->CookieJar().SetCookies(url, all.mid(FStoredCookies));
    FStoredCookies = all.size();
}

bool TDownloadItem::HeadersArrived(TNewHttp& http)
{
    if (Terminating())
        return false;
    const THttpResponse& response = http.Response();
    const QString name = ContentDispositionFileName(response.ContentDisposition);
    const int status = response.StatusCode;
    const bool success = status >= 200 && status < 300;
    if (name.isEmpty() && !success)
        return true;
    bool readBody = true;
    bool openFile = false;
    // Worked out here for the ".part" and final names: the main thread serves every worker.
    if (status == 200)
        FUrlFileName = FileNameFromUrl(FUrl, QStringLiteral("index.html"), false);
    Sync([&] {
        if (!name.isEmpty() && FRenameTo.isEmpty())
            FRenameTo = name;
        if (!success)
            return;
        TDownloadManager::Raise(FOwner->OnDone, *this, kHead);
        if (FDeleted || FStopped) {
            readBody = false;
            return;
        }
        // Other 2xx answers (204, 206, ...) have their body discarded.
        openFile = status == 200;
        FBodyLimit = FDownloadStreamType == dsMemory ? FOwner->MaxPageSize
            : SizeLimit > 0                          ? SizeLimit
                                                     : FOwner->MaxFileSize;
        if (openFile)
            CreateDownloadStream();
        SetPhase(dpGet);
        TDownloadManager::Raise(FOwner->OnStart, *this, kGet);
        WorkBegin(response.ContentLength);
    });
    if (readBody && FBodyLimit > 0 && FDownloadStreamType == dsFile && response.ContentLength >= FBodyLimit) {
        RefuseSize();
        return false;
    }
    // The file is made here rather than on the main thread, which serves every worker.
    if (readBody && openFile && FDownloadStreamType == dsFile) {
        if (const int error = OpenTempFile(); error != 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(error));
            // A name the file system refuses (a path too long for it, characters it does not
            // take) is refused again at every attempt, but only for this file. Any other
            // reason is the disk's or the folder's, which every other file would meet too.
            if (error == ENAMETOOLONG || error == EINVAL || error == EILSEQ) {
                FFailed = true;
                FFinalFailure = true;
                FErrorText = QStringLiteral("Cannot create %1: %2").arg(FTempFileName, reason);
            } else {
                FailWrite(reason);
            }
            return false;
        }
    }
    if (readBody && FDownloadStream)
        http.ResponseStream = FDownloadStream.get();
    // A file past its limit is refused; a page is read up to its limit and parsed so far.
    http.MaxContentSize = FBodyLimit <= 0 ? -1 : FDownloadStreamType == dsFile ? FBodyLimit - 1 : FBodyLimit;
    return readBody;
}

void TDownloadItem::Redirected(QString& dest, int& numRedirect, bool& handled)
{
    StoreNewCookies(*FHttpClient, FHttpClient->Url());
    QString target = CombineUrl(FUrl, dest).value_or(dest);
    bool notFollowed = true;
    QString method = kGet;
    Sync([&] {
        TDownloadManager::Raise(FOwner->OnRedirect, *this, target, numRedirect, notFollowed, method);
        FUrl = target;
    });
    dest = target;
    handled = !notFollowed;
}

void TDownloadItem::WorkBegin(qint64 countMax)
{
    FBytesTotal = countMax;
    FWorkBegun = true;
    FLastProgress = FClock.elapsed();
    try {
        TDownloadManager::Raise(FOwner->OnWorkBegin, *this, countMax);
    } catch (...) {
        // The owner's display of the size is not worth the download.
    }
}

void TDownloadItem::Work(qint64 count)
{
    if (Terminating())
        throw Exception(QStringLiteral("Download stopped"));
    FWireBytes = count;
    FBytesReceived = count;
    // A synchronous notification per piece would make the main thread the bottleneck of a
    // fast transfer; progress in between is merged into the next one.
    const qint64 now = FClock.elapsed();
    if (now - FLastProgress < FProgressInterval) {
        FProgressPending = true;
        return;
    }
    FLastProgress = now;
    FProgressPending = false;
    Sync([this, count] { TDownloadManager::Raise(FOwner->OnWork, *this, count); });
}

void TDownloadItem::WorkEnd()
{
    if (!FWorkBegun)
        return;
    // The end of the body is followed at once by the done or failure notification.
    const bool pending = std::exchange(FProgressPending, false);
    const qint64 count = FWireBytes;
    Post([this, pending, count] {
        if (pending)
            TDownloadManager::Raise(FOwner->OnWork, *this, count);
        TDownloadManager::Raise(FOwner->OnWorkEnd, *this);
    });
}

// ---- TDownloadItemThread

TDownloadItemThread::~TDownloadItemThread()
{
    Quit();
}

void TDownloadItemThread::Assign(TDownloadItem& item)
{
    FItem = &item;
    QMutexLocker lock(&FLock);
    FJob = &item;
    FWake.wakeOne();
}

bool TDownloadItemThread::Waiting()
{
    QMutexLocker lock(&FLock);
    return FWaiting && !FJob;
}

void TDownloadItemThread::Quit()
{
    {
        QMutexLocker lock(&FLock);
        FQuit = true;
        FWake.wakeOne();
    }
    wait();
}

void TDownloadItemThread::CloseIdleConnections()
{
    QMutexLocker lock(&FLock);
    FCloseIdle = true;
    FWake.wakeOne();
}

void TDownloadItemThread::run()
{
    // The connections of the last attempt may be open for the next one.
    bool idleConnections = false;
    while (true) {
        TDownloadItem* item = nullptr;
        bool closeIdle = false;
        {
            QMutexLocker lock(&FLock);
            FWaiting = true;
            while (!FJob && !FQuit && !FCloseIdle) {
                // Kept for a next item that comes soon, not for ever.
                const QDeadlineTimer deadline =
                    idleConnections ? QDeadlineTimer(IdleConnectionTime) : QDeadlineTimer(QDeadlineTimer::Forever);
                if (!FWake.wait(&FLock, deadline) && !FJob && !FQuit)
                    FCloseIdle = true;
            }
            FWaiting = false;
            closeIdle = std::exchange(FCloseIdle, false);
            if (!FJob && !closeIdle)
                return;
            item = std::exchange(FJob, nullptr);
        }
        if (closeIdle) {
            TNewHttp::CloseIdleConnections();
            idleConnections = false;
        }
        if (item) {
            item->Execute();
            idleConnections = true;
        }
    }
}

void TDownloadItemThread::RunOnMainThread(const TMainThreadCall& f)
{
    std::exception_ptr error;
    const TMainThreadCall call = [&] {
        try {
            f();
        } catch (...) {
            error = std::current_exception();
        }
    };
    Q_EMIT MainThreadCall(&call);
    if (error)
        std::rethrow_exception(error);
}
