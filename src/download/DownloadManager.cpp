/*
 * Keeps the download items in a list sorted by key and runs them from the main thread. Add files
 * each item under its credential-free, upper-cased URL key. Refresh walks FQueued, and StartItem
 * gives each item it starts a new TNewHttp and either a pooled worker thread or a new one. A
 * QTimer set to 1000 ms calls DoTimer, which starts items whose retry pause has ended, cuts
 * stalled connections, re-applies the bandwidth share, trims idle workers and refreshes. Deleted
 * items are freed only in RemoveDeletedItems, once they are no longer Busy. While FUpdateCount is
 * above zero, Refresh and StartItem start nothing.
 */
#include "download/DownloadManager.h"

#include "core/FileUtils.h"
#include "core/PasswordScrambler.h"
#include "core/ProgramSettings.h"
#include "download/Throttler.h"
#include "url/UrlUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

namespace {

// Larger reads are not capped: at that share a read of the default size is under a second.
constexpr int kMaxCappedShare = 16384;

} // namespace

TDownloadManager::TDownloadManager(QObject* parent, const QString& cookieFile)
    : QObject(parent),
      FCookieJar(std::make_unique<TCookieJar>(cookieFile)),
      FTempDirectory(IncludeTrailingPathDelimiter(QDir::tempPath())),
      FUserAgent(QStringLiteral("Mozilla/5.0 (compatible; %1/%2; +%3)")
                     .arg(ProductName, Settings.ShortVersion.isEmpty() ? QStringLiteral("4.0") : Settings.ShortVersion,
                          MakerSiteUrl)),
      FReferer(MakerSiteUrl)
{
    // The initial value comes from the program settings; the owner may change the public field
    // later, and each new client copies it in CreateHttpClient.
    VerifyCertificates = Settings.VerifyTlsCertificates;
    FTimer.setInterval(1000);
    // DoTimer runs directly on the timer's thread, which is the main thread that owns the manager.
    connect(&FTimer, &QTimer::timeout, this, &TDownloadManager::DoTimer, Qt::DirectConnection);
    FTimer.start();
}

TDownloadManager::~TDownloadManager()
{
    // The timer is stopped and an update is begun first, so no tick or Refresh starts a new
    // attempt while the items are being torn down.
    FTimer.stop();
    BeginUpdate();
    DeleteAll();
    // Workers may still be waiting for the main thread; they end only while events are handled.
    while (true) {
        RemoveDeletedItems();
        if (FItems.isEmpty() && FUnlisted.isEmpty())
            break;
        // Blocks until an event arrives, such as a worker's blocking call to the main thread, so
        // the loop does not spin.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // The raw idle pointers are dropped before FWorkers destroys the threads they point to.
    FIdleWorkers.clear();
    FWorkers.clear();
}

QString TDownloadManager::ItemKey(const QString& url)
{
    // Two URLs that differ only in user name, password or letter case give the same key and
    // therefore count as one item.
    QString key = StripUrlCredentials(url);
    // Every Add makes a key: ASCII, by far the most common, is done without the Unicode tables.
    if (!std::all_of(key.cbegin(), key.cend(), [](QChar c) { return c.unicode() < 0x80; }))
        return key.toUpper();
    for (QChar& c : key)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return key;
}

int TDownloadManager::Add(TDownloadItem* item)
{
    item->FOwner = this;
    item->FUniqueID = GetUniqueID();
    item->FUserAgent = FUserAgent;
    item->FPauseBetweenAttempts = FPauseBetweenAttempts;
    const QString key = ItemKey(item->Url());
    // Binary search over the keys, which stay sorted because every insertion goes through this
    // lower_bound position.
    const auto at = std::lower_bound(FItems.cbegin(), FItems.cend(), key,
                                     [](const TEntry& e, const QString& k) { return e.Key < k; });
    const int index = int(at - FItems.cbegin());
    if (at != FItems.cend() && at->Key == key) {
        // A duplicate gets an ID but no key, is not added to FUniqueIDs and is not listed. The
        // index returned is the index of the item already listed.
        FUnlisted.append(item);
        return index;
    }
    FItems.insert(index, {key, item});
    item->FKey = key;
    FUniqueIDs.insert(item->FUniqueID);
    item->FListed = true;
    Raise(OnAddItem, *this, *item);
    // The handler may have changed the list.
    return index < Count() && Items(index) == item ? index : IndexOf(item);
}

int TDownloadManager::GetUniqueID() const
{
    while (true) {
        // bounded returns 0..2147483626, so IDs range from 10 to 2147483636. The result is retried
        // until it clashes with neither a listed item nor an unlisted duplicate.
        const int id = 10 + int(QRandomGenerator::global()->bounded(2147483627u));
        if (!FUniqueIDs.contains(id)
            && std::none_of(FUnlisted.cbegin(), FUnlisted.cend(), [id](const TDownloadItem* i) { return i->FUniqueID == id; }))
            return id;
    }
}

void TDownloadManager::Delete(int index)
{
    Items(index)->Del();
}

void TDownloadManager::DeleteAll()
{
    // Deleting raises events whose handlers may change the list, so each pass starts again
    // from the end until every item is stopped.
    bool again = true;
    while (again) {
        again = false;
        // Restarts from the end after each Del, because the events Del raises may reorder or
        // shrink the list.
        for (int i = Count() - 1; i >= 0; --i)
            if (!Items(i)->Stopped()) {
                Items(i)->Del();
                again = true;
                break;
            }
    }
    // The check i < Count() keeps the index valid if a Del handler removed several items at once.
    for (int i = Count() - 1; i >= 0; --i)
        if (i < Count())
            Items(i)->Del();
}

void TDownloadManager::UndeleteAll()
{
    // Only listed items are affected; an item already removed and freed in RemoveDeletedItems
    // cannot be brought back.
    for (const TEntry& e : std::as_const(FItems))
        e.Item->FDeleted = false;
}

void TDownloadManager::StopAll()
{
    // Also returns early during the destructor, which holds an update for the whole teardown.
    if (IsUpdating())
        return;
    BeginUpdate();
    // Disconnecting first makes the workers' blocked reads fail, so the items' Stop calls do not
    // wait on an open transfer.
    for (const auto& client : std::as_const(FHttpClients))
        client->Disconnect();
    for (const auto& worker : std::as_const(FWorkers))
        worker->CloseIdleConnections();
    for (int i = Count() - 1; i >= 0; --i)
        if (i < Count())
            Items(i)->Stop(false);
    // Ending the update refreshes. Queued items that Stop did not take out of FQueued may then
    // start again.
    EndUpdate(true);
}

void TDownloadManager::BeginUpdate()
{
    ++FUpdateCount;
}

void TDownloadManager::EndUpdate(bool refresh)
{
    // Extra EndUpdate calls do not drive the count below zero, and only the outermost call can
    // refresh.
    if (FUpdateCount > 0 && --FUpdateCount == 0 && refresh)
        Refresh();
}

void TDownloadManager::WaitForDeletedItems()
{
    // Returns only once every listed item has been removed, so a deleted item that is still Busy
    // keeps it waiting.
    while (!FItems.isEmpty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TDownloadManager::WaitForStoppedItems()
{
    const auto running = [this] {
        return std::any_of(FItems.cbegin(), FItems.cend(), [](const TEntry& e) { return e.Item->Busy(); });
    };
    while (running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int TDownloadManager::IndexOf(const TDownloadItem* item) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems.at(i).Item == item)
            return i;
    return -1;
}

int TDownloadManager::IndexByUniqueID(int id) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems.at(i).Item->FUniqueID == id)
            return i;
    return -1;
}

int TDownloadManager::IndexByUrl(const QString& url) const
{
    const QString key = ItemKey(url);
    const auto at = std::lower_bound(FItems.cbegin(), FItems.cend(), key,
                                     [](const TEntry& e, const QString& k) { return e.Key < k; });
    return at != FItems.cend() && at->Key == key ? int(at - FItems.cbegin()) : -1;
}

void TDownloadManager::Refresh()
{
    // FRefreshing stops recursion when a handler raised during StartItem calls Refresh again.
    if (FRefreshing || IsUpdating())
        return;
    FRefreshing = true;
    // For example, with FMaxConcurrents at 5 and 3 attempts started, at most 2 items start in this
    // pass.
    int free = FMaxConcurrents - FStartedItems;
    // The queued items in list order, without walking the done ones. Handlers raised while
    // starting may queue or remove items: the next one is looked up after each start.
    std::pair<QString, TDownloadItem*> last;
    for (bool first = true; free >= 1; first = false) {
        // Searching from the last started pair each time stays valid even if handlers erased that
        // pair or inserted others; items added before it are left for the next pass.
        const auto next = first ? FQueued.begin() : FQueued.upper_bound(last);
        if (next == FQueued.end())
            break;
        last = *next;
        StartItem(*last.second);
        --free;
    }
    FRefreshing = false;
    // Also raised when nothing was queued, so the owner can supply more work.
    if (FStartedItems < FMaxConcurrents)
        Raise(OnMoreItemsNeeded, *this);
}

void TDownloadManager::StartItem(TDownloadItem& item)
{
    if (IsUpdating() || item.Started() || item.Busy() || item.Url().isEmpty() || !item.FOwner)
        return;
    // Counted before any handler runs, so a nested Refresh sees this slot as taken.
    ++FStartedItems;
    item.FStopped = false;
    TNewHttp& client = CreateHttpClient(item);
    item.SetPhase(dpStarting);

    QString login;
    QString password;
    // The login and password come only from the handler; an empty login turns basic authentication
    // off.
    Raise(OnGetPassword, *this, item.Url(), login, password);
    client.Request().UserName = login;
    client.Request().Password = password;
    client.Request().BasicAuthentication = !login.isEmpty();
    client.Proxy = FProxy;

    // A handler above may have stopped or deleted the item.
    if (item.FStopped) {
        ReleaseHttpClient(&client);
        item.FHttpClient = nullptr;
        --FStartedItems;
        return;
    }
    TDownloadItemThread* thread = nullptr;
    if (FIdleWorkers.empty()) {
        FWorkers.push_back(std::make_unique<TDownloadItemThread>());
        thread = FWorkers.back().get();
        thread->IdleConnectionTime = IdleConnectionTime;
        // The worker blocks until the main thread has run its call, which is why the destructor
        // must keep processing events.
        connect(thread, &TDownloadItemThread::MainThreadCall, this,
                [](const TDownloadItemThread::TMainThreadCall* call) { (*call)(); }, Qt::BlockingQueuedConnection);
        thread->start();
    } else {
        thread = FIdleWorkers.back();
        FIdleWorkers.pop_back();
    }
    item.FThread = thread;
    item.FTerminate = false;
    item.FProgressInterval = ProgressInterval;
    item.FTimeStarted = QDateTime::currentDateTimeUtc();
    // The item's fields are all set before Assign hands it to the worker thread.
    thread->Assign(item);
}

TNewHttp& TDownloadManager::CreateHttpClient(TDownloadItem& item)
{
    auto client = std::make_unique<TNewHttp>();
    client->VerifyCertificates = VerifyCertificates;
    client->TrustedCertificates = TrustedCertificates;
    client->AllowCookies = true;
    client->LowSpeedLimit = LowSpeedLimit;
    client->LowSpeedTime = LowSpeedTime;
    // Clients created while there is no limit, or for Unlimited items, get no throttler, so a
    // limit set later never applies to them.
    if (!item.Unlimited && FMaxBytesPerSec > 0) {
        client->SetIntercept(std::make_unique<TVQThrottler>());
        UpdateThrottle(*client);
        // No single read may bring more than about two seconds' worth of the share, so the
        // sleeps stay short and the rate even.
        const int share = FMaxBytesPerSec / FMaxConcurrents;
        // For example, a 50000 B/s limit over 5 connections gives a share of 10000 and a
        // 20000-byte receive buffer. A share above 16384 leaves the buffer at its default size.
        if (share > 0 && share <= kMaxCappedShare)
            client->ReceiveBufferSize = 2 * share;
        // The throttle must not make a connection too slow to live.
        if (LowSpeedLimit > 0)
            client->LowSpeedLimit = std::max(std::min(LowSpeedLimit, share / 2), 1);
    }
    item.HookClient(*client);
    item.FHttpClient = client.get();
    FHttpClients.push_back(std::move(client));
    return *FHttpClients.back();
}

void TDownloadManager::ReleaseHttpClient(TNewHttp* client)
{
    // Destroys the client; the caller clears any pointer the item still holds to it.
    std::erase_if(FHttpClients, [client](const auto& c) { return c.get() == client; });
}

void TDownloadManager::ReleaseWorker(TDownloadItemThread& thread)
{
    thread.Release();
    // The worker goes back to the pool, and the next StartItem takes it from the back of
    // FIdleWorkers.
    FIdleWorkers.push_back(&thread);
}

void TDownloadManager::Guarded(const std::function<void()>& f)
{
    try {
        f();
    } catch (...) {
        // Shown by the application's handler, as an error of any other event would be.
        QMetaObject::invokeMethod(
            this, [error = std::current_exception()] { std::rethrow_exception(error); }, Qt::QueuedConnection);
    }
}

void TDownloadManager::UpdateThrottle(TNewHttp& client) const
{
    // A client without a throttler is left as it is.
    if (auto* throttler = dynamic_cast<TVQThrottler*>(client.Intercept()))
        throttler->SetBytesPerSec(FMaxBytesPerSec / FMaxConcurrents);
}

void TDownloadManager::DoTimer()
{
    RemoveDeletedItems();
    ++FTicks;

    for (int i = 0; i < Count(); ++i) {
        TDownloadItem& item = *Items(i);
        // "At or before": a pause of 0 would otherwise never end.
        if (item.FPhase == dpWait && item.FStartTime <= FTicks) {
            item.FStartTime = 0;
            item.Start();
        }
    }

    for (int i = Count() - 1; i >= 0; --i) {
        TDownloadItem& item = *Items(i);
        if (!item.Started())
            continue;
        const qint64 received = item.FBytesReceived;
        if (received != item.FCheckBytesReceived) {
            item.FCheckBytesReceived = received;
            item.FCheckTimeout = 0;
        } else if (++item.FCheckTimeout == StallTicks) {
            // The blocked read fails and the attempt counts as failed. One cut per tick.
            item.DisconnectClient();
            break;
        }
    }

    for (const auto& client : std::as_const(FHttpClients))
        UpdateThrottle(*client);
    // Idle workers beyond the connections allowed are not worth keeping. A worker is released
    // inside its own last notification, and ending it waits for it: only those back waiting.
    for (qsizetype i = qsizetype(FIdleWorkers.size()) - 1; i >= 0 && int(FIdleWorkers.size()) > FMaxConcurrents; --i) {
        TDownloadItemThread* idle = FIdleWorkers[size_t(i)];
        if (!idle->Waiting())
            continue;
        FIdleWorkers.erase(FIdleWorkers.begin() + i);
        // Destroying the unique_ptr ends the worker thread, which is why only waiting workers are
        // removed.
        std::erase_if(FWorkers, [idle](const auto& w) { return w.get() == idle; });
    }
    Refresh();
}

void TDownloadManager::RemoveDeletedItems()
{
    const auto removable = [](const TDownloadItem* item) { return item->FDeleted && !item->Busy(); };
    QList<TDownloadItem*> doomed;
    for (int i = Count() - 1; i >= 0; --i)
        if (removable(Items(i)))
            doomed << Items(i);
    if (!doomed.isEmpty()) {
        // OnDeleteItem handlers may undelete the item or restart it, so removable is checked again
        // below before anything is freed.
        for (TDownloadItem* item : std::as_const(doomed))
            Raise(OnDeleteItem, *this, *item);
        // One pass over the list: a crawl deletes thousands of items a second.
        const QSet<TDownloadItem*> candidates(doomed.cbegin(), doomed.cend());
        QList<TDownloadItem*> gone;
        FItems.removeIf([&](const TEntry& e) {
            if (!candidates.contains(e.Item) || !removable(e.Item))
                return false;
            gone << e.Item;
            return true;
        });
        for (TDownloadItem* item : std::as_const(gone)) {
            FUniqueIDs.remove(item->FUniqueID);
            // The item is also taken out of FQueued and FUniqueIDs, so no later Refresh or
            // GetUniqueID can reach the freed pointer.
            FQueued.erase({item->FKey, item});
            item->FListed = false;
            delete item;
        }
    }
    // Duplicates refused by Add are freed here once no worker is using them.
    for (qsizetype i = FUnlisted.size() - 1; i >= 0; --i)
        if (!FUnlisted.at(i)->Busy())
            delete FUnlisted.takeAt(i);
}

void TDownloadManager::ScheduleRemoval()
{
    // A second request made before the queued call has run adds nothing: the flag makes one call
    // serve all requests.
    if (std::exchange(FRemovalScheduled, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FRemovalScheduled = false;
            RemoveDeletedItemsNow();
        },
        Qt::QueuedConnection);
}

void TDownloadManager::RemoveDeletedItemsNow()
{
    RemoveDeletedItems();
    Refresh();
}

void TDownloadManager::AttemptFailed(TDownloadItem& item)
{
    // No answer at all (a connection failure) counts like a server error.
    const int status = item.FHttpClient ? quint16(item.FHttpClient->Response().StatusCode) : 0;
    // 3xx answers count as client-side here, so an unfollowed redirect is not retried.
    const bool clientSide = status >= 300 && status < 500;
    const bool retryable =
        (!clientSide || status == 400 || status == 408 || status == 429 || status == 449) && !item.FinalFailure();
    if (item.UsedAttempts() < FAttempts && retryable) {
        Raise(OnAttemptFailed, item, item.FFailedMethod);
        item.Wait();
    } else {
        Raise(OnFailed, item, item.FFailedMethod);
    }
}

void TDownloadManager::PhaseChanged(TDownloadItem& item)
{
    Raise(OnPhaseChanged, *this, item);
    Refresh();
}

QString TDownloadManager::GetTempFileName(const TDownloadItem& item)
{
    // "index.html" is the name used when the URL has no file name of its own.
    const QString name = TempFileBaseName(item, FileNameFromUrl(item.Url(), QStringLiteral("index.html"), false));
    // The name is made free under the mutex, so two threads asking at once cannot pick the same
    // free name.
    QMutexLocker lock(&FLock);
    return MakeFreeFileName(name, "-%.3d");
}

QString TDownloadManager::TempFileBaseName(const TDownloadItem& item, const QString& urlFileName) const
{
    char16_t id[8];
    // Most significant nibble first: for example, ID 255 becomes "000000FF".
    for (uint i = 0, value = uint(item.UniqueID()); i < 8; ++i, value >>= 4)
        id[7 - i] = u"0123456789ABCDEF"[value & 15];
    // The ID and ".part" take 14 bytes, and a taken name gets a number: the URL's name gives way.
    constexpr qsizetype kPartNameBytes = 14 + 5;
    // Only the URL's file name is shortened; the folder, the ID and ".part" are always appended in
    // full.
    QString name = item.LocalDir() + FitFileName(urlFileName, {}, MaxFileNameBytes - kPartNameBytes);
    name += u'.';
    name += QStringView(id, 8);
    name += QStringLiteral(".part");
    return name;
}

void TDownloadManager::SetProxyParams(const TDMProxyParams& params)
{
    THttpProxy proxy;
    if (params.UseProxy == 1 || params.UseProxy == 2) {
        // UseProxy 2 chooses SOCKS, with Version clamped to 0..2 as an index into this table. Any
        // UseProxy other than 1 or 2 leaves a default THttpProxy.
        static const THttpProxy::TKind socks[] = {THttpProxy::pkSocks4, THttpProxy::pkSocks4a, THttpProxy::pkSocks5};
        proxy.Kind = params.UseProxy == 1 ? THttpProxy::pkHttp : socks[std::clamp(params.Version, 0, 2)];
        proxy.Host = params.Host;
        proxy.Port = params.Port;
        proxy.UserName = params.UserID;
        if (!params.UserID.isEmpty() && !params.Password.isEmpty())
            proxy.Password = UnscramblePassword(params.Password);
    }
    // Assigned only after UnscramblePassword has succeeded, so a throw leaves the old settings in
    // place.
    FProxyParams = params;
    // Connections kept for the next items were made with the old settings.
    if (proxy.Kind != FProxy.Kind || proxy.Host != FProxy.Host || proxy.Port != FProxy.Port
        || proxy.UserName != FProxy.UserName || proxy.Password != FProxy.Password)
        for (const auto& worker : std::as_const(FWorkers))
            worker->CloseIdleConnections();
    // Only attempts started after this take the new proxy, in StartItem.
    FProxy = proxy;
}

void TDownloadManager::SetMaxConcurrents(int count)
{
    // The bandwidth share is the limit divided by this number.
    count = std::max(count, 1);
    if (count == FMaxConcurrents)
        return;
    FMaxConcurrents = count;
    Refresh();
}

void TDownloadManager::SetPauseBetweenAttempts(int seconds)
{
    // A value of 0 or less becomes a pause of 1 tick.
    FPauseBetweenAttempts = std::max(seconds, 1);
}

void TDownloadManager::SetTempDirectory(const QString& dir)
{
    // Requests are ignored while any attempt is counted as started.
    if (FStartedItems == 0)
        FTempDirectory = IncludeTrailingPathDelimiter(dir);
}
