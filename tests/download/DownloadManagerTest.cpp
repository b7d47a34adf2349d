/*
 * Tests TDownloadManager against a local test HTTP server: part files, how many items run and in
 * which order, retries, size limits, file naming, redirects, cookies, passwords and proxies,
 * bandwidth sharing, progress, stopping, TLS and reuse of connections. The fixture gives the
 * manager a 40 ms tick and a one-tick pause between attempts, logs the main events and flags any
 * event raised off the main thread, which the destructor checks. Enqueue adds and starts an item
 * in the sandbox folder, and WaitSettled waits until every item has reached done, failed or
 * stopped and nothing is started. Manager is the last member, so it is destroyed while Events and
 * the flag still exist.
 */
#include "core/PasswordScrambler.h"
#include "download/DownloadManager.h"
#include "download/Throttler.h"
#include "support/HttpTestServer.h"
#include "support/ProxyTestServers.h"
#include "support/Sandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

bool OnMainThread()
{
    // An event counts as on the main thread only when raised on the application object's thread.
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

QStringList FilesIn(const QString& dir)
{
    // Folders are listed as well, so a left-over subfolder shows up as much as a left-over file;
    // names come sorted.
    return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// A manager with short time constants, an event log and a destination folder.
class DownloadManagerTest : public ::testing::Test
{
protected:
    DownloadManagerTest()
    {
        // Short ticks keep retries and stall checks fast; the pause is one tick.
        Manager.SetTickInterval(40);
        Manager.SetPauseBetweenAttempts(1);
        // 1000 ticks of 40 ms is 40 seconds, so no stall fires unless a test lowers it.
        Manager.StallTicks = 1000;
        InstallHandlers();
    }

    ~DownloadManagerTest() override
    {
        EXPECT_FALSE(EventOffMainThread);
        // Handlers a test installed may refer to its locals; the manager's end still raises events.
        InstallHandlers();
        // These four are cleared rather than reinstalled, since a test's own handlers for them may
        // capture its locals.
        Manager.OnRedirect = {};
        Manager.OnGetPassword = {};
        Manager.SetOnDoneInThread({});
        Manager.SetOnGetCookies({});
    }

    // Records the main events in Events and notes any event raised off the main thread.
    void InstallHandlers()
    {
        // The event is recorded even when off the main thread; the flag is what reports it.
        const auto note = [this](const QString& event) {
            if (!OnMainThread())
                EventOffMainThread = true;
            Events << event;
        };
        Manager.OnStart = [=](TDownloadItem&, const QString& method) { note(QStringLiteral("start ") + method); };
        Manager.OnDone = [=](TDownloadItem&, const QString& method) { note(QStringLiteral("done ") + method); };
        Manager.OnAttemptFailed = [=](TDownloadItem&, const QString&) { note(QStringLiteral("attempt failed")); };
        Manager.OnFailed = [=](TDownloadItem&, const QString&) { note(QStringLiteral("failed")); };
        Manager.OnDeleteItem = [=](TDownloadManager&, TDownloadItem&) { note(QStringLiteral("deleted")); };
        // A generic lambda fits each of the other handlers whatever their arguments, and only
        // checks the thread.
        const auto other = [this](auto&&...) {
            if (!OnMainThread())
                EventOffMainThread = true;
        };
        Manager.OnPhaseChanged = other;
        Manager.OnWorkBegin = other;
        Manager.OnWork = other;
        Manager.OnWorkEnd = other;
        Manager.OnConnected = other;
        Manager.OnDisconnected = other;
    }

    // Adds and starts an item for the URL; setup runs before it may start.
    TDownloadItem* Enqueue(const QString& url, const std::function<void(TDownloadItem&)>& setup = {})
    {
        // The item is prepared fully before Add, so the manager first sees it with its URL, folder
        // and the test's settings.
        auto* item = new TDownloadItem;
        item->SetUrl(url);
        item->SetLocalDir(Box.Path());
        // Setup runs after the folder is set, so it may replace it.
        if (setup)
            setup(*item);
        Manager.Add(item);
        item->Start();
        return item;
    }

    // No attempt runs and none is due.
    bool Settled() const
    {
        // An item waiting for its next attempt is not in one of these phases, so it keeps the
        // manager unsettled.
        for (int i = 0; i < Manager.Count(); ++i)
            if (const TDownloadPhase p = Manager.Items(i)->Phase(); p != dpDone && p != dpFailed && p != dpStopped)
                return false;
        // The phases alone are not enough: a worker may still hold a started item.
        return Manager.StartedItems() == 0;
    }

    bool WaitSettled(int timeoutMs = 10000) { return WaitFor([this] { return Settled(); }, timeoutMs); }

    QStringList EventsWithout(const QString& prefix) const
    {
        QStringList list;
        for (const QString& e : Events)
            if (!e.startsWith(prefix))
                list << e;
        return list;
    }

    THttpTestServer Server;
    TSandbox Box;
    // Before the manager: its destruction still raises events.
    QStringList Events;
    // Atomic because the handlers may run on worker threads.
    std::atomic<bool> EventOffMainThread {false};
    TDownloadManager Manager;
};

TEST_F(DownloadManagerTest, DownloadsAFileThroughAPartFile)
{
    // Last-Modified is only applied because the item sets RestoreFileDateTime below.
    TTestReply reply = TTestReply::Text("picture bytes", "image/jpeg");
    reply.With("Last-Modified", "Tue, 15 Nov 1994 08:12:31 GMT");
    reply.ChunkSize = 5; // slow enough to look at the folder while it arrives
    reply.DelayMs = 30;
    Server.On("/img/photo.jpg", reply);
    QString partFile;
    QStringList filesWhileDownloading;
    Manager.OnWork = [&](TDownloadItem& item, qint64) {
        // Only the first progress notice is used: it comes while the body is still arriving.
        if (!partFile.isEmpty())
            return;
        partFile = item.TempFileName();
        filesWhileDownloading = FilesIn(Box.Path());
    };
    TDownloadItem* item = Enqueue(Server.Url("/img/photo.jpg"), [](TDownloadItem& i) {
        i.RestoreFileDateTime = true;
        // The referer carries a login; the request further down must send it without one.
        i.SetReferer(QStringLiteral("http://ann:pw@127.0.0.1/page.html"));
    });

    ASSERT_TRUE(WaitSettled());
    // Every download is a HEAD followed by a GET.
    EXPECT_EQ(Events, QStringList({"start HEAD", "done HEAD", "start GET", "done GET"}));
    EXPECT_EQ(item->Phase(), dpDone);
    EXPECT_EQ(item->FileName(), Box.File(QStringLiteral("photo.jpg")));
    EXPECT_EQ(Box.Read(QStringLiteral("photo.jpg")), "picture bytes");
    EXPECT_EQ(QFileInfo(item->FileName()).lastModified().toUTC(),
              QDateTime(QDate(1994, 11, 15), QTime(8, 12, 31), Qt::UTC));
    EXPECT_EQ(FilesIn(Box.Path()), QStringList({"photo.jpg"}));
    // The part name is the final name, a dot, the item's unique ID as eight upper-case hex digits,
    // and ".part": an ID of 26 gives "0000001A".
    const QString id = QStringLiteral("%1").arg(uint(item->UniqueID()), 8, 16, QChar(u'0')).toUpper();
    EXPECT_EQ(partFile, Box.File(QStringLiteral("photo.jpg.") + id + QStringLiteral(".part")));
    // While data arrives the folder holds only the part file, never the final name.
    EXPECT_EQ(filesWhileDownloading, QStringList({QFileInfo(partFile).fileName()}));

    const TTestRequest request = Server.LastRequest();
    EXPECT_EQ(request.Header("Connection"), "keep-alive");
    EXPECT_EQ(request.Header("Referer"), "http://127.0.0.1/page.html");
    EXPECT_EQ(request.Header("Accept-Encoding"), "gzip, deflate");
    EXPECT_EQ(request.Header("User-Agent"), Manager.UserAgent().toLatin1());
    // No HTTP client remains once the attempt has ended.
    EXPECT_EQ(Manager.HttpCount(), 0) << "the client is released with its attempt";
}

TEST_F(DownloadManagerTest, LeavesAPartFileOfTheSameNameAlone)
{
    Server.On("/p.jpg", TTestReply::Text("new", "image/jpeg"));
    // The item is added before the stale file is written, so its unique ID, and thus its part
    // name, is known in advance.
    auto* item = new TDownloadItem;
    item->SetUrl(Server.Url("/p.jpg"));
    item->SetLocalDir(Box.Path());
    Manager.Add(item);
    const QString id = QStringLiteral("%1").arg(uint(item->UniqueID()), 8, 16, QChar(u'0')).toUpper();
    const QString stale = QStringLiteral("p.jpg.") + id + QStringLiteral(".part");
    Box.Write(stale, "stale");
    QString partFile;
    Manager.OnWork = [&](TDownloadItem& i, qint64) { partFile = i.TempFileName(); };
    item->Start();

    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(Events, QStringList({"start HEAD", "done HEAD", "start GET", "done GET"}));
    EXPECT_EQ(Box.Read(QStringLiteral("p.jpg")), "new");
    EXPECT_EQ(Box.Read(stale), "stale");
    // Instead of overwriting the stale part file the manager numbers its own: "-001" goes before
    // ".part".
    EXPECT_EQ(partFile, Box.File(QStringLiteral("p.jpg.") + id + QStringLiteral("-001.part")));
}

TEST_F(DownloadManagerTest, RunsAtMostMaxConcurrentsInKeyOrder)
{
    // Three 400-byte pieces 25 ms apart keep each download busy long enough for several to
    // overlap.
    TTestReply slow = TTestReply::Text(QByteArray(1200, 'x'), "image/png");
    slow.ChunkSize = 400;
    slow.DelayMs = 25;
    QStringList urls;
    for (int i = 0; i < 20; ++i) {
        const QByteArray path = "/f" + QByteArray::number(i).rightJustified(2, '0') + ".png";
        Server.On(path, slow);
        urls << Server.Url(path);
    }
    QStringList started;
    int mostRunning = 0;
    int doneWhenSixthStarted = -1;
    int done = 0;
    // The handler counts items as they start and finish and keeps the highest number running at
    // once.
    Manager.OnPhaseChanged = [&](TDownloadManager& dm, TDownloadItem& item) {
        if (item.Phase() == dpStarting) {
            started << item.Url();
            if (started.size() == 6)
                doneWhenSixthStarted = done;
        }
        done += item.Phase() == dpDone;
        mostRunning = std::max(mostRunning, dm.StartedItems());
    };
    // Between BeginUpdate and EndUpdate nothing starts, so all twenty are queued before the first
    // runs.
    Manager.BeginUpdate();
    // Added in shuffled order; the URLs sort as f00 to f19, and that is the order they must start
    // in.
    for (int i : {7, 3, 19, 0, 12, 5, 18, 1, 9, 14, 2, 16, 11, 4, 8, 17, 6, 13, 10, 15})
        Enqueue(urls[i]);
    Manager.EndUpdate();

    ASSERT_TRUE(WaitSettled(20000));
    EXPECT_EQ(started, urls) << "queued items start in the order of their keys";
    EXPECT_EQ(mostRunning, 5);
    EXPECT_GE(doneWhenSixthStarted, 1) << "the sixth waits until one has finished";
    EXPECT_EQ(done, 20);
}

TEST_F(DownloadManagerTest, IgnoresASecondItemWithTheSameKey)
{
    Server.On("/a.jpg", TTestReply::Text("a", "image/jpeg"));
    Manager.BeginUpdate();
    TDownloadItem* first = Enqueue(Server.Url("/a.jpg"));
    // The upper-case path and the URL with a login give the same key as the first item, so both
    // are twins.
    for (const QString& url : {Server.Url("/A.JPG"), QStringLiteral("http://ann:pw@127.0.0.1:%1/a.jpg").arg(Server.Port())}) {
        auto* twin = new TDownloadItem;
        twin->SetUrl(url);
        // Add gives 0 for each twin and the list keeps one item.
        EXPECT_EQ(Manager.Add(twin), 0);
        EXPECT_TRUE(twin->Start());
        EXPECT_EQ(twin->Phase(), dpStopped) << "an item outside the list never runs";
        EXPECT_EQ(twin->Index(), -1);
    }
    EXPECT_EQ(Manager.Count(), 1);
    // Lookup by URL also ignores the login and the case of the path.
    EXPECT_EQ(Manager.IndexByUrl(QStringLiteral("http://bob:x@127.0.0.1:%1/A.jpg").arg(Server.Port())), 0);
    Manager.EndUpdate();

    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(first->Phase(), dpDone);
    // The twins never reach the server.
    EXPECT_EQ(Server.Requests().size(), 1);
}

TEST_F(DownloadManagerTest, RetriesByStatusWhileAttemptsRemain)
{
    // Three attempts in all, for the statuses that are retried.
    Manager.SetAttempts(3);
    struct
    {
        int Status;
        int Requests;
    } cases[] = {{503, 3}, {500, 3}, {408, 3}, {429, 3}, {400, 3}, {449, 3}, {404, 1}, {403, 1}, {302, 1}};
    for (const auto& c : cases) {
        const QByteArray path = "/status" + QByteArray::number(c.Status);
        TTestReply reply = TTestReply::Text("no", "text/plain");
        reply.Status = c.Status;
        if (c.Status == 302)
            reply.With("Location", "/elsewhere"); // no OnRedirect handler: not followed
        Server.On(path, reply);
        // Events are cleared per case, while the request count is taken as a difference because
        // the server keeps counting.
        Events.clear();
        const int before = int(Server.Requests().size());
        TDownloadItem* item = Enqueue(Server.Url(path));
        ASSERT_TRUE(WaitSettled()) << c.Status;
        QStringList expected;
        // Each failing attempt ends at its HEAD, so no GET appears.
        for (int i = 1; i < c.Requests; ++i)
            expected << QStringLiteral("start HEAD") << QStringLiteral("attempt failed");
        expected << QStringLiteral("start HEAD") << QStringLiteral("failed");
        EXPECT_EQ(Events, expected) << c.Status;
        EXPECT_EQ(Server.Requests().size() - before, c.Requests) << c.Status;
        EXPECT_EQ(item->Phase(), dpFailed);
        EXPECT_EQ(item->UsedAttempts(), c.Requests);
    }
    EXPECT_EQ(FilesIn(Box.Path()), QStringList());
}

TEST_F(DownloadManagerTest, RetriesAConnectionFailureAfterThePause)
{
    Manager.SetAttempts(2);
    Manager.SetPauseBetweenAttempts(3);
    int failedAt = -1;
    int restartedAt = -1;
    Manager.OnAttemptFailed = [&](TDownloadItem&, const QString&) { failedAt = Manager.Ticks(); };
    Manager.OnStart = [&](TDownloadItem&, const QString& method) {
        if (method == u"HEAD" && failedAt >= 0)
            restartedAt = Manager.Ticks();
    };
    // Port 1 on the local host is expected to refuse the connection.
    TDownloadItem* item = Enqueue(QStringLiteral("http://127.0.0.1:1/closed.jpg"));
    ASSERT_TRUE(WaitSettled());
    // A refused connection is retried, unlike a 404.
    EXPECT_EQ(item->UsedAttempts(), 2);
    // The start notification travels with the attempt's end, which a busy machine may deliver a
    // tick or two late; the retry itself must never come before the pause is over.
    EXPECT_GE(restartedAt - failedAt, 3);
    EXPECT_LE(restartedAt - failedAt, 6);
}

TEST_F(DownloadManagerTest, FailsStalledAndTruncatedBodies)
{
    Manager.SetAttempts(2);
    // 400 ms: short enough for the test, long enough that a busy machine's slow answer to a
    // request that does arrive is not taken for a stall.
    Manager.StallTicks = 10;
    TTestReply stalled = TTestReply::Text(QByteArray(1000, 's'), "image/jpeg");
    // The answer's headers come and then no body, so the HEAD succeeds and the GET stalls.
    stalled.StallAfter = 0; // headers, then nothing
    Server.On("/stalled.jpg", stalled);
    std::atomic<int> truncatedRequests {0};
    Server.On("/cut.jpg", [&](const TTestRequest&) {
        TTestReply reply = TTestReply::Text(QByteArray(1000, 'c'), "image/jpeg");
        // Only the first request is cut short, at 600 of 1000 bytes; the second attempt gets the
        // whole body.
        if (++truncatedRequests == 1)
            reply.CutAfter = 600;
        return reply;
    });

    Enqueue(Server.Url("/stalled.jpg"));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(EventsWithout(QStringLiteral("start")),
              QStringList({"done HEAD", "attempt failed", "done HEAD", "failed"}));
    // The stalled GET's part file is removed with the failure.
    EXPECT_EQ(FilesIn(Box.Path()), QStringList()) << "no .part file is left";

    Events.clear();
    TDownloadItem* cut = Enqueue(Server.Url("/cut.jpg"));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(EventsWithout(QStringLiteral("start")),
              QStringList({"done HEAD", "attempt failed", "done HEAD", "done GET"}));
    EXPECT_EQ(Box.Read(QStringLiteral("cut.jpg")), QByteArray(1000, 'c'));
    // The cut body costs an attempt: it failed instead of being kept as a shorter file.
    EXPECT_EQ(cut->UsedAttempts(), 2);
}

// Failures another attempt would meet again are reported at once: the manager makes no second
// attempt however many are allowed. A slow server may do better next time.
TEST_F(DownloadManagerTest, RetriesOnlyWhatMaySucceedNextTime)
{
    Manager.SetAttempts(3);
    THttpTestServer tls(THttpTestServer::tpTls);
    tls.On("/secure.jpg", TTestReply::Text("secure", "image/jpeg"));
    Server.On("/bomb.svgz", TTestReply::GzipBomb("image/svg+xml"));
    TTestReply endless = TTestReply::Text({}, "image/png");
    endless.Endless = QByteArray(65536, 'p');
    endless.NoContentLength = true;
    Server.On("/endless.png", endless);
    TTestReply large = TTestReply::Text(QByteArray(300000, 'l'), "image/png");
    Server.On("/large.png", large);

    // Cases: an untrusted TLS certificate, a gzip bomb, an endless body past the item's own limit,
    // and a body past the manager's limit; only the last two count as refused for their size.
    const struct
    {
        QString Url;
        qint64 SizeLimit;
        qint64 ManagerLimit;
        bool SizeRefused;
    } cases[] = {
        {tls.Url("/secure.jpg"), 0, 0, false},
        {Server.Url("/bomb.svgz"), 0, 0, false},
        {Server.Url("/endless.png"), 1000 * 1024, 0, true},
        {Server.Url("/large.png"), 0, 200000, true}, // known from the headers
    };
    for (const auto& c : cases) {
        Events.clear();
        // The manager's limit is set per case, so only the large file meets a limit of 200000
        // bytes.
        Manager.MaxFileSize = c.ManagerLimit;
        TDownloadItem* item = Enqueue(c.Url, [&](TDownloadItem& i) { i.SizeLimit = c.SizeLimit; });
        ASSERT_TRUE(WaitSettled(20000)) << c.Url.toStdString();
        EXPECT_EQ(EventsWithout(QStringLiteral("start")).last(), u"failed") << c.Url.toStdString();
        EXPECT_EQ(item->UsedAttempts(), 1) << c.Url.toStdString();
        EXPECT_TRUE(item->FinalFailure()) << c.Url.toStdString();
        EXPECT_EQ(item->SizeRefused(), c.SizeRefused) << c.Url.toStdString();
        EXPECT_EQ(FilesIn(Box.Path()), QStringList()) << "nothing is kept of " << c.Url.toStdString();
        if (c.SizeLimit > 0) {
            // The received count must stay below the limit plus 1 MiB, so the transfer is cut near
            // the limit instead of reading on.
            EXPECT_LT(item->BytesReceived(), c.SizeLimit + (1 << 20)) << "the transfer stops at the limit";
        }
    }
    // The untrusted server saw one connection: the failure is not tried again.
    EXPECT_EQ(tls.ConnectionCount(), 1);
    EXPECT_EQ(Server.Requests().size(), 3);

    // A folder path longer than the file system takes: the name is refused at every attempt.
    Server.On("/refused.png", TTestReply::Text("png", "image/png"));
    Events.clear();
    // Seventeen folders of 250 characters plus their separators come to over 4250 characters below
    // the sandbox.
    const QString tooDeep = Box.Path() + QStringList(17, QString(250, u'd')).join(u'/');
    TDownloadItem* refused = Enqueue(Server.Url("/refused.png"), [&](TDownloadItem& i) { i.SetLocalDir(tooDeep); });
    ASSERT_TRUE(WaitSettled(20000));
    // The HEAD succeeds and the failure comes when the file is to be made.
    EXPECT_EQ(EventsWithout(QStringLiteral("start")), QStringList({"done HEAD", "failed"}));
    EXPECT_TRUE(refused->FinalFailure());
    EXPECT_EQ(refused->UsedAttempts(), 1);

    // A trickle is cut by the low-speed limit, and tried again.
    Manager.SetAttempts(2);
    // The item is cut when data arrives too slowly for LowSpeedTime; unlike the cases above,
    // another attempt is made.
    Manager.LowSpeedTime = 1;
    Server.On("/trickle.png", TTestReply::Trickle("image/png", 10));
    Events.clear();
    TDownloadItem* slow = Enqueue(Server.Url("/trickle.png"));
    ASSERT_TRUE(WaitSettled(20000));
    EXPECT_EQ(EventsWithout(QStringLiteral("start")),
              QStringList({"done HEAD", "attempt failed", "done HEAD", "failed"}));
    // A slow server is not a final failure.
    EXPECT_FALSE(slow->FinalFailure());
}

TEST_F(DownloadManagerTest, KeepsThePageUpToItsLimit)
{
    TTestReply endless = TTestReply::Text("<a href=x>", "text/html");
    endless.Endless = QByteArray(4096, ' ');
    endless.Chunked = true;
    Server.On("/endless.html", endless);
    // The page's limit comes from the manager; the item's SizeLimit of 10 would refuse a file much
    // earlier.
    Manager.MaxPageSize = 100000;
    QByteArray page;
    Manager.OnDone = [&](TDownloadItem& item, const QString& method) {
        Events << QStringLiteral("done ") + method;
        // Switching to memory in the HEAD's handler is what makes the GET keep the page instead of
        // writing a file.
        if (method == u"HEAD")
            item.SetDownloadStreamType(dsMemory);
        else
            page = item.MemoryData();
    };
    std::atomic<bool> cutSeenOnWorker {false};
    // The cut is already visible to the handler that runs on the worker thread.
    Manager.SetOnDoneInThread([&](TDownloadItem& item, const QString&) { cutSeenOnWorker = item.PageCut(); });
    TDownloadItem* item = Enqueue(Server.Url("/endless.html"), [](TDownloadItem& i) { i.SizeLimit = 10; });
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(EventsWithout(QStringLiteral("start")), QStringList({"done HEAD", "done GET"}));
    EXPECT_TRUE(item->PageCut());
    EXPECT_TRUE(cutSeenOnWorker);
    // Cut exactly at the limit instead of failing.
    EXPECT_EQ(page.size(), 100000) << "a page's own limit is the manager's, not the file's";
    EXPECT_TRUE(page.startsWith("<a href=x>"));
}

TEST_F(DownloadManagerTest, ReportsAnswersWithoutBodyAndLetsTheOwnerDeclineTheBody)
{
    TTestReply noContent;
    noContent.Status = 204;
    Server.On("/empty", noContent);
    TTestReply endless = TTestReply::Text(QByteArray(5000, 'e'), "image/jpeg");
    // The body stops after 100 of its 5000 bytes, so a GET on it would never finish.
    endless.StallAfter = 100; // read to the end, this body would never finish
    Server.On("/unwanted.jpg", endless);

    TDownloadItem* empty = Enqueue(Server.Url("/empty"));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(Events, QStringList({"start HEAD", "done HEAD", "start GET", "done GET"}));
    EXPECT_EQ(empty->Phase(), dpDone);
    // A 204 answer finishes the GET without a file.
    EXPECT_EQ(FilesIn(Box.Path()), QStringList()) << "nothing is written";

    // A 200 answer without a byte: the item deletes itself and no file is reported.
    Events.clear();
    Server.On("/nothing.jpg", TTestReply::Text("", "image/jpeg"));
    Enqueue(Server.Url("/nothing.jpg"));
    // Done is awaited by the list shrinking back to the one item left from the 204 case.
    ASSERT_TRUE(WaitFor([&] { return Manager.Count() == 1; }));
    EXPECT_EQ(Events, QStringList({"start HEAD", "done HEAD", "start GET", "deleted"}));
    EXPECT_EQ(FilesIn(Box.Path()), QStringList());

    Events.clear();
    Manager.OnDone = [&](TDownloadItem& item, const QString& method) {
        Events << QStringLiteral("done ") + method;
        // Deleting the item in the HEAD's handler means no GET is made, so the stalled body is
        // never read.
        item.Del();
    };
    Enqueue(Server.Url("/unwanted.jpg"));
    ASSERT_TRUE(WaitFor([&] { return Manager.Count() == 1; }));
    EXPECT_EQ(Events, QStringList({"start HEAD", "done HEAD", "deleted"}));
    EXPECT_EQ(FilesIn(Box.Path()), QStringList());
}

TEST_F(DownloadManagerTest, NamesFilesInsideTheDestination)
{
    // Each body is "data " and the path, so a file's size tells which URL it came from.
    const auto serve = [&](const QByteArray& path, const QByteArray& disposition) {
        TTestReply reply = TTestReply::Text("data " + path, "image/jpeg");
        if (!disposition.isEmpty())
            reply.With("Content-Disposition", disposition);
        Server.On(path, reply);
        return Server.Url(path);
    };
    // A file already in the way of one of the names below.
    Box.Write(QStringLiteral("con.jpg"), "taken");
    const struct
    {
        QString Url;
        QString RenameTo;
        QString File;
    } cases[] = {
        {serve("/quoted", "attachment; filename=\"my photo.jpg\""), {}, QStringLiteral("my photo.jpg")},
        {serve("/extended", "attachment; filename*=UTF-8''na%C3%AFve.jpg"), {}, QStringLiteral("na%C3%AFve.jpg")},
        {serve("/word/only.jpg", "attachment"), {}, QStringLiteral("only.jpg")},
        {serve("/up", "attachment; filename=\"../../x\""), {}, QStringLiteral("x")},
        {serve("/abs", "attachment; filename=/etc/x"), {}, QStringLiteral("x-001")},
        {serve("/owner", "attachment; filename=server.jpg"), QStringLiteral("mine.jpg"), QStringLiteral("mine.jpg")},
        {serve("/owner-up", ""), QStringLiteral("../../escape.jpg"), QStringLiteral("escape.jpg")},
        {serve("/sub", ""), QStringLiteral("/sub/dir/in.jpg"), QStringLiteral("sub/dir/in.jpg")},
        {serve("/a/same.jpg", ""), {}, QStringLiteral("same.jpg")},
        {serve("/b/same.jpg", ""), {}, QStringLiteral("same-001.jpg")},
        {serve("/c/same.jpg", ""), {}, QStringLiteral("same-002.jpg")},
        {serve("/d/con.jpg", ""), {}, QStringLiteral("con123.jpg")},
    };
    for (const auto& c : cases) {
        auto* item = new TDownloadItem;
        item->SetUrl(c.Url);
        item->SetLocalDir(Box.Path());
        item->SetRenameTo(c.RenameTo);
        Manager.Add(item);
        item->Start();
        // Items run one at a time, so each case sees the files the earlier cases left.
        ASSERT_TRUE(WaitSettled()) << c.Url.toStdString();
        EXPECT_EQ(item->FileName(), Box.File(c.File)) << c.Url.toStdString();
        // The body's size is 5 plus the path's length, worked out from the URL's length past the
        // server's base: "/quoted" gives 12.
        EXPECT_EQ(QFile(Box.File(c.File)).size(), 5 + (c.Url.size() - Server.Url().size() + 1));
    }
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(Box.Path()).path() + QStringLiteral("/escape.jpg")));
}

TEST_F(DownloadManagerTest, MovesAFinishedFile)
{
    Server.On("/m.jpg", TTestReply::Text("m", "image/jpeg"));
    TDownloadItem* item = Enqueue(Server.Url("/m.jpg"));
    ASSERT_TRUE(WaitSettled());
    // The target name is already taken by another file.
    Box.Write(QStringLiteral("sorted/m.jpg"), "taken");
    EXPECT_TRUE(item->MoveFileTo(Box.File(QStringLiteral("sorted/m.jpg"))));
    // The move numbers the name instead of overwriting.
    EXPECT_EQ(item->FileName(), Box.File(QStringLiteral("sorted/m-001.jpg")));
    EXPECT_EQ(Box.Read(QStringLiteral("sorted/m-001.jpg")), "m");
    // A move to the current file's own name in another case succeeds.
    EXPECT_TRUE(item->MoveFileTo(Box.File(QStringLiteral("SORTED/M-001.JPG")))) << "the same name, in other case";
    EXPECT_TRUE(QFile::remove(item->FileName()));
    // Once the file is gone there is nothing to move.
    EXPECT_FALSE(item->MoveFileTo(Box.File(QStringLiteral("gone.jpg"))));
}

TEST_F(DownloadManagerTest, KeepsPagesInMemory)
{
    Server.On("/page.html", TTestReply::Text("<a href=x>"));
    QByteArray parsed;
    bool parsedOnWorker = false;
    QByteArray seenWhenDone;
    Manager.OnDone = [&](TDownloadItem& item, const QString& method) {
        Events << QStringLiteral("done ") + method;
        if (method == u"HEAD")
            item.SetDownloadStreamType(dsMemory);
        else
            seenWhenDone = item.MemoryData();
    };
    // The in-thread handler runs on the worker for the GET; it reads the page and adds a link
    // before the main thread's OnDone sees them.
    Manager.SetOnDoneInThread([&](TDownloadItem& item, const QString& method) {
        parsedOnWorker = !OnMainThread() && method == u"GET";
        parsed = item.DownloadStream()->readAll();
        item.ParsedLinks().Add(QStringLiteral("x"), 0);
    });
    TDownloadItem* item = Enqueue(Server.Url("/page.html"));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(Events, QStringList({"start HEAD", "done HEAD", "start GET", "done GET"}));
    EXPECT_TRUE(parsedOnWorker);
    EXPECT_EQ(parsed, "<a href=x>");
    EXPECT_EQ(seenWhenDone, "<a href=x>");
    EXPECT_EQ(item->ParsedLinks().Count(), 1);
    // A page still has a part name although nothing is written.
    EXPECT_TRUE(item->TempFileName().endsWith(QStringLiteral(".part")));
    EXPECT_EQ(FilesIn(Box.Path()), QStringList()) << "a page is never written to disk";
}

TEST_F(DownloadManagerTest, FollowsRedirectsOnlyWhenTheHandlerSaysSo)
{
    Server.On("/old.jpg", TTestReply::Redirect(301, "/new/pic.jpg"));
    Server.On("/older.jpg", TTestReply::Redirect(302, "/new/pic.jpg"));
    Server.On("/new/pic.jpg", TTestReply::Text("moved", "image/jpeg"));

    // Without an OnRedirect handler the redirect is not followed.
    TDownloadItem* kept = Enqueue(Server.Url("/older.jpg"));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(Events, QStringList({"start HEAD", "failed"})) << "Handled left true: not followed, not retried";
    EXPECT_EQ(Server.Requests().size(), 1);
    // The failed item holds no client.
    EXPECT_EQ(kept->HTTPClient(), nullptr);

    Events.clear();
    QString seenDest;
    // The handler sees the absolute destination, the redirect count and the method; setting
    // handled to false lets the manager follow.
    Manager.OnRedirect = [&](TDownloadItem&, QString& dest, int& count, bool& handled, QString& method) {
        seenDest = QStringLiteral("%1 %2 %3").arg(dest).arg(count).arg(method);
        handled = false;
    };
    TDownloadItem* moved = Enqueue(Server.Url("/old.jpg"));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(seenDest, Server.Url("/new/pic.jpg") + QStringLiteral(" 1 GET"));
    EXPECT_EQ(Events.last(), QStringLiteral("done GET"));
    // The item takes the new URL, and the file its name.
    EXPECT_EQ(moved->Url(), Server.Url("/new/pic.jpg"));
    EXPECT_EQ(Box.Read(QStringLiteral("pic.jpg")), "moved");
}

TEST_F(DownloadManagerTest, SendsCookiesOfEarlierAnswersAndAsksTheOwner)
{
    Manager.SetAttempts(2);
    // The redirect sets a cookie that the later attempt on /busy must carry.
    TTestReply redirect = TTestReply::Redirect(302, "/busy");
    redirect.With("Set-Cookie", "sid=42; Path=/");
    Server.On("/start.jpg", redirect);
    std::atomic<int> busy {0};
    Server.On("/busy", [&](const TTestRequest&) {
        TTestReply reply = TTestReply::Text("ok", "image/jpeg");
        // The first /busy request gets a 503 and the item tries again.
        if (++busy == 1)
            reply.Status = 503;
        return reply;
    });
    Manager.OnRedirect = [](TDownloadItem&, QString&, int&, bool& handled, QString&) { handled = false; };
    bool cookiesOnWorker = true;
    // The owner's handler runs on the worker for each request and appends its own cookie to what
    // the jar gives.
    Manager.SetOnGetCookies([&](TDownloadItem&, QString& cookies) {
        cookiesOnWorker = cookiesOnWorker && !OnMainThread();
        cookies += cookies.isEmpty() ? QStringLiteral("extra=1") : QStringLiteral("; extra=1");
    });
    Enqueue(Server.Url("/start.jpg"));
    ASSERT_TRUE(WaitSettled());

    QStringList sent;
    for (const TTestRequest& r : Server.Requests())
        sent << QString::fromLatin1(r.Path() + " " + r.Header("Cookie"));
    // The followed redirect made /busy the item's URL; its next attempt carries the cookie.
    EXPECT_EQ(sent, QStringList({"/start.jpg extra=1", "/busy extra=1", "/busy sid=42; extra=1"}));
    EXPECT_TRUE(cookiesOnWorker);
    // The redirect's cookie is in the manager's jar, for any path on the host.
    EXPECT_EQ(Manager.CookieJar().Cookies(Server.Url("/anything")), QStringLiteral("sid=42"));
}

TEST_F(DownloadManagerTest, AsksForTheSitePasswordAndUsesProxies)
{
    TTestReply secret = TTestReply::Text("secret", "image/jpeg");
    secret.BasicAuth = "ann:pw";
    Server.On("/secret.jpg", secret);
    QString askedFor;
    // The handler fills in the login and password for the URL it is asked about.
    Manager.OnGetPassword = [&](TDownloadManager&, const QString& url, QString& login, QString& password) {
        askedFor = url;
        login = QStringLiteral("ann");
        password = QStringLiteral("pw");
    };

    THttpTestProxy httpProxy("user:proxy pw");
    // The proxy's password is given scrambled, and the proxy must receive it in the clear inside
    // Basic credentials.
    Manager.SetProxyParams({1, QStringLiteral("127.0.0.1"), httpProxy.Port(), 0, QStringLiteral("user"),
                            ScramblePassword(QStringLiteral("proxy pw"))});
    Enqueue(Server.Url("/secret.jpg"));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(askedFor, Server.Url("/secret.jpg"));
    EXPECT_EQ(Box.Read(QStringLiteral("secret.jpg")), "secret");
    ASSERT_EQ(httpProxy.Requests().size(), 1);
    EXPECT_EQ(httpProxy.Requests()[0].Credentials, "Basic " + QByteArray("user:proxy pw").toBase64());
    EXPECT_EQ(Server.Requests().size(), 1) << "the login goes with the first request";

    TSocksTestProxy socks("sam", "socks pw");
    Manager.SetProxyParams({2, QStringLiteral("127.0.0.1"), socks.Port(), 2, QStringLiteral("sam"),
                            ScramblePassword(QStringLiteral("socks pw"))});
    // The host name "localhost" makes a new key for the same file, and the name gets "-001"
    // because secret.jpg exists.
    TDownloadItem* viaSocks = Enqueue(Server.Url("/secret.jpg", "localhost"));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(viaSocks->FileName(), Box.File(QStringLiteral("secret-001.jpg")));
    ASSERT_EQ(socks.Requests().size(), 1);
    EXPECT_EQ(socks.Requests()[0].Method, "SOCKS5");
    EXPECT_EQ(socks.Requests()[0].Credentials, "sam:socks pw");
}

TEST_F(DownloadManagerTest, SharesTheBandwidthLimitAmongConnections)
{
    Server.On("/share.jpg", TTestReply::Text("x", "image/jpeg"));
    struct
    {
        int Connections;
        bool Unlimited;
        int Share;
        int Buffer;
    } cases[] = {{5, false, 20480, 0}, {20, false, 5120, 10240}, {5, true, 0, 0}};
    for (const auto& c : cases) {
        Manager.SetMaxBytesPerSec(102400);
        Manager.SetMaxConcurrents(c.Connections);
        int share = -1;
        int buffer = -1;
        Manager.OnDone = [&](TDownloadItem& item, const QString& method) {
            if (method != u"HEAD")
                return;
            // The throttler sits in the client's intercept; it is read after the HEAD, while the
            // client is there.
            const auto* throttler = dynamic_cast<TVQThrottler*>(item.HTTPClient()->Intercept());
            share = throttler ? throttler->BytesPerSec() : 0;
            buffer = item.HTTPClient()->ReceiveBufferSize;
        };
        auto* item = new TDownloadItem;
        item->SetUrl(Server.Url("/share.jpg"));
        item->SetLocalDir(Box.Path());
        item->Unlimited = c.Unlimited;
        Manager.Add(item);
        item->Start();
        ASSERT_TRUE(WaitSettled());
        EXPECT_EQ(share, c.Share) << c.Connections;
        EXPECT_EQ(buffer, c.Buffer) << c.Connections;
        // Deleting the item lets the next case add the same URL, which would otherwise be a twin.
        Manager.Delete(item->Index());
        ASSERT_TRUE(WaitFor([&] { return Manager.Count() == 0; }));
    }
}

// The second download comes over the first one's connection, and is held all the same.
TEST_F(DownloadManagerTest, HoldsOneDownloadNearTheLimit)
{
    // 600 KiB at 400 KiB per second should take about 1.5 seconds per file.
    constexpr int limit = 400 * 1024;
    Server.On("/large1.bin", TTestReply::Text(QByteArray(600 * 1024, 'L'), "application/octet-stream"));
    Server.On("/large2.bin", TTestReply::Text(QByteArray(600 * 1024, 'M'), "application/octet-stream"));
    Manager.SetMaxConcurrents(1);
    Manager.SetMaxBytesPerSec(limit);
    QElapsedTimer clock;
    QList<qint64> elapsed;
    // Timing runs from the first to the last byte of each transfer.
    Manager.OnWorkBegin = [&](TDownloadItem&, qint64) { clock.start(); };
    Manager.OnWorkEnd = [&](TDownloadItem&) { elapsed << clock.elapsed(); };
    Enqueue(Server.Url("/large1.bin"));
    Enqueue(Server.Url("/large2.bin"));
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(elapsed.size(), 2);
    // Both files went over one connection.
    EXPECT_EQ(Server.ConnectionCount(), 1);
    for (const qint64 ms : elapsed) {
        ASSERT_GT(ms, 0);
        // Bytes per second from the elapsed milliseconds: 1500 ms gives 409600.
        const double rate = 600.0 * 1024 * 1000 / double(ms);
        // The limit must hold; a busy machine may only make the transfer slower than the limit.
        EXPECT_LE(rate, limit * 1.15) << ms << " ms";
        EXPECT_GE(rate, limit * 0.6) << ms << " ms";
    }
}

TEST_F(DownloadManagerTest, CoalescesProgressButDeliversTheLastCount)
{
    TTestReply slow = TTestReply::Text(QByteArray(4000, 'p'), "image/jpeg");
    // 40 pieces of 100 bytes.
    slow.ChunkSize = 100;
    slow.DelayMs = 8;
    Server.On("/slow.jpg", slow);
    // Progress is passed on at most once per 100 ms.
    Manager.ProgressInterval = 100;
    QList<qint64> counts;
    Manager.OnWork = [&](TDownloadItem&, qint64 count) { counts << count; };
    Enqueue(Server.Url("/slow.jpg"));
    ASSERT_TRUE(WaitSettled());
    ASSERT_FALSE(counts.isEmpty());
    EXPECT_LE(counts.size(), 8) << "40 pieces over about 320 ms";
    // Whatever was skipped, the final count reaches the owner.
    EXPECT_EQ(counts.last(), 4000);
}

TEST_F(DownloadManagerTest, StopAllStopsQueuedAndWaitingItems)
{
    // Five attempts with a two-tick pause keep the failing item waiting between attempts.
    Manager.SetAttempts(5);
    Manager.SetPauseBetweenAttempts(2);
    TTestReply failing;
    failing.Status = 503;
    Server.On("/wait.jpg", failing);
    TTestReply stalled = TTestReply::Text(QByteArray(100, 's'), "image/jpeg");
    // After 10 of 100 bytes the body stops, so the item stays in its GET.
    stalled.StallAfter = 10;
    Server.On("/running.jpg", stalled);
    Server.On("/queued.jpg", TTestReply::Text("q", "image/jpeg"));

    Manager.SetMaxConcurrents(2);
    TDownloadItem* waiting = Enqueue(Server.Url("/a/wait.jpg").replace(QStringLiteral("/a/"), QStringLiteral("/")));
    ASSERT_TRUE(WaitFor([&] { return waiting->Phase() == dpWait; }));
    TDownloadItem* running = Enqueue(Server.Url("/running.jpg"));
    ASSERT_TRUE(WaitFor([&] { return running->Phase() == dpGet; }));
    Manager.BeginUpdate();
    TDownloadItem* queued = Enqueue(Server.Url("/queued.jpg"));
    // EndUpdate(false) ends the update without starting the item, which stays queued.
    Manager.EndUpdate(false);
    ASSERT_EQ(queued->Phase(), dpQueued);

    // All three are stopped at once, whichever phase they were in.
    Manager.StopAll();
    for (TDownloadItem* item : {waiting, running, queued})
        EXPECT_EQ(item->Phase(), dpStopped);
    // Waits for the workers to give up the stopped items.
    Manager.WaitForStoppedItems();
    const qsizetype requests = Server.Requests().size();
    // Eight ticks leave time for any retry or queued start that was still due.
    QTest::qWait(8 * Manager.TickInterval());
    EXPECT_EQ(Server.Requests().size(), requests) << "nothing starts again";
    EXPECT_EQ(Events.count(QStringLiteral("failed")), 0);
    EXPECT_EQ(FilesIn(Box.Path()), QStringList());

    // A stopped item can be started again.
    EXPECT_TRUE(queued->Start());
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(queued->Phase(), dpDone);
}

TEST_F(DownloadManagerTest, VerifiesTlsWithTheTrustedCertificates)
{
    THttpTestServer tls(THttpTestServer::tpTls);
    tls.On("/secure.jpg", TTestReply::Text("secure", "image/jpeg"));
    Manager.SetAttempts(1);
    // One attempt, so the refusal is final at once.
    TDownloadItem* refused = Enqueue(tls.Url("/secure.jpg"));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(refused->Phase(), dpFailed) << "a self-signed certificate is not trusted";

    Manager.TrustedCertificates = tls.CertificateFile();
    // The same item is started again, now with the certificate trusted.
    refused->Start();
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(Box.Read(QStringLiteral("secure.jpg")), "secure");
}


// Workers keep their connections for the next items, unless the answers say "close".
TEST_F(DownloadManagerTest, ReusesTheConnectionsAnswersAllow)
{
    // Two at a time, so a worker that keeps its connection can reuse it for the next items.
    Manager.SetMaxConcurrents(2);
    for (const bool close : {false, true}) {
        // A new server per round, so its connection count covers that round only.
        THttpTestServer server;
        for (int i = 0; i < 20; ++i) {
            TTestReply reply = TTestReply::Text("picture " + QByteArray::number(i), "image/jpeg");
            if (close)
                reply.With("Connection", "close");
            server.On("/p" + QByteArray::number(i) + ".jpg", reply);
            Enqueue(server.Url("/p" + QByteArray::number(i) + ".jpg"));
        }
        ASSERT_TRUE(WaitSettled());
        // Events are not cleared between rounds: the second round's count includes the first's 20.
        EXPECT_EQ(Events.count(QStringLiteral("done GET")), close ? 40 : 20);
        if (close)
            EXPECT_EQ(server.ConnectionCount(), 20);
        else
            EXPECT_LE(server.ConnectionCount(), 2);
    }
}

// A connection the server closed while it was idle, found out before or after the request went
// out on it, costs no attempt; one that breaks in the middle of a body fails the attempt as
// before, and the next attempt gets a new connection.
TEST_F(DownloadManagerTest, TellsADeadIdleConnectionFromAFailedAttempt)
{
    Manager.SetMaxConcurrents(1);
    Manager.SetAttempts(2);
    std::atomic<int> bCalls {0};
    std::atomic<int> eCalls {0};
    Server.On("/a.jpg", TTestReply::Text("a", "image/jpeg"));
    // The first /b request is dropped without an answer on the connection that /a left open.
    Server.On("/b.jpg", [&](const TTestRequest&) {
        TTestReply reply = TTestReply::Text("b", "image/jpeg");
        reply.Drop = ++bCalls == 1;
        return reply;
    });
    TTestReply closing = TTestReply::Text("c", "image/jpeg");
    // The server closes the connection after answering /c, so /d needs a new one.
    closing.CloseAfter = true;
    Server.On("/c.jpg", closing);
    Server.On("/d.jpg", TTestReply::Text("d", "image/jpeg"));
    Server.On("/e.jpg", [&](const TTestRequest&) {
        TTestReply reply = TTestReply::Text(QByteArray(1000, 'e'), "image/jpeg");
        // /e's first body is cut at 600 bytes, a failure in the middle of a body.
        if (++eCalls == 1)
            reply.CutAfter = 600;
        return reply;
    });
    // Started one after another in key order.
    QList<TDownloadItem*> items;
    for (const char* name : {"/a.jpg", "/b.jpg", "/c.jpg", "/d.jpg", "/e.jpg"})
        items << Enqueue(Server.Url(name));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(Events.count(QStringLiteral("done GET")), 5);
    EXPECT_EQ(Events.count(QStringLiteral("attempt failed")), 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(items[i]->UsedAttempts(), 1) << i;
    EXPECT_EQ(items[4]->UsedAttempts(), 2);
    EXPECT_EQ(Box.Read(QStringLiteral("e.jpg")), QByteArray(1000, 'e'));
    QStringList connections;
    for (const TTestRequest& r : Server.Requests())
        connections << QStringLiteral("%1 %2").arg(QString::fromLatin1(r.Path())).arg(r.Connection);
    // Traced: /b tries again on connection 2 at no cost, /d opens connection 3 after /c's close,
    // and /e's second attempt takes connection 4.
    EXPECT_EQ(connections,
              QStringList({"/a.jpg 1", "/b.jpg 1", "/b.jpg 2", "/c.jpg 2", "/d.jpg 3", "/e.jpg 3", "/e.jpg 4"}));
}

TEST_F(DownloadManagerTest, NeverReusesAStoppedConnection)
{
    TTestReply slow = TTestReply::Text(QByteArray(4000, 's'), "image/jpeg");
    slow.ChunkSize = 100;
    slow.DelayMs = 10;
    Server.On("/slow.jpg", slow);
    bool stopped = false;
    // The first progress notice stops the item in the middle of its body.
    Manager.OnWork = [&](TDownloadItem& item, qint64) {
        if (!std::exchange(stopped, true))
            item.Stop(false);
    };
    TDownloadItem* item = Enqueue(Server.Url("/slow.jpg"));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(item->Phase(), dpStopped);
    item->Start();
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(item->Phase(), dpDone);
    const QList<TTestRequest> requests = Server.Requests();
    ASSERT_EQ(requests.size(), 2);
    // The restarted item's request goes over a new connection.
    EXPECT_EQ(requests[1].Connection, 2);
}

// Connections kept for the next items close when the work is stopped and when fewer
// connections are allowed.
TEST_F(DownloadManagerTest, ClosesKeptConnectionsOnStopAndFewerConnections)
{
    Manager.SetMaxConcurrents(3);
    for (const char* name : {"/a.jpg", "/b.jpg", "/c.jpg", "/d.jpg", "/e.jpg", "/f.jpg"})
        Server.On(name, TTestReply::Text(name, "image/jpeg"));
    // The round parameter gives each round's URLs new keys, so they are not twins of the first
    // round's.
    const auto fetchAll = [&](const QString& round) {
        for (const char* name : {"/a.jpg", "/b.jpg", "/c.jpg", "/d.jpg", "/e.jpg", "/f.jpg"})
            Enqueue(Server.Url(name) + QStringLiteral("?round=") + round);
        return WaitSettled();
    };
    ASSERT_TRUE(fetchAll(QStringLiteral("1")));
    // After the round the workers keep at least one connection open.
    EXPECT_GE(Server.OpenConnections(), 1);
    Manager.StopAll();
    EXPECT_TRUE(WaitFor([&] { return Server.OpenConnections() == 0; }));

    ASSERT_TRUE(fetchAll(QStringLiteral("2")));
    Manager.SetMaxConcurrents(1);
    // Lowering the allowed connections closes the extra ones.
    EXPECT_TRUE(WaitFor([&] { return Server.OpenConnections() <= 1; }));
}

// A manager's end closes the connections its workers kept, and so does a while without work.
TEST(DownloadManagerConnections, CloseWithTheManagerAndWhenIdle)
{
    THttpTestServer server;
    server.On("/a.jpg", TTestReply::Text("a", "image/jpeg"));
    TSandbox box;
    // Outside the fixture there is no WaitSettled, so the helper waits for the GET's done event.
    const auto fetch = [&](TDownloadManager& manager) {
        bool done = false;
        manager.OnDone = [&](TDownloadItem&, const QString& method) { done = done || method == u"GET"; };
        auto* item = new TDownloadItem;
        item->SetUrl(server.Url("/a.jpg"));
        item->SetLocalDir(box.Path());
        manager.Add(item);
        item->Start();
        const bool ok = WaitFor([&] { return done; });
        manager.OnDone = {};
        return ok;
    };
    {
        TDownloadManager manager;
        ASSERT_TRUE(fetch(manager));
        EXPECT_TRUE(WaitFor([&] { return server.OpenConnections() == 1; }));
    }
    EXPECT_TRUE(WaitFor([&] { return server.OpenConnections() == 0; }));

    TDownloadManager idle;
    // A short idle time closes the connection after the download without the manager going away.
    idle.IdleConnectionTime = 100;
    ASSERT_TRUE(fetch(idle));
    EXPECT_TRUE(WaitFor([&] { return server.OpenConnections() == 0; }));
}
} // namespace

// An owner that counts the listed items learns that the last one is gone without waiting for a
// tick, whether it was deleted while its worker still held it or after the attempt.
TEST_F(DownloadManagerTest, RemovesDeletedItemsBeforeTheNextTick)
{
    // An hour-long tick: nothing in this test may wait for a tick.
    Manager.SetTickInterval(3600 * 1000);
    Server.On("/a.jpg", TTestReply::Text("a", "image/jpeg"));
    Server.On("/b.jpg", TTestReply::Text("b", "image/jpeg"));
    const int ticks = Manager.Ticks();
    // /a is deleted from its own done handler, while its worker may still hold it.
    Manager.OnDone = [&](TDownloadItem& item, const QString& method) {
        if (method == u"GET" && item.Url().endsWith(u"/a.jpg"))
            Manager.Delete(item.Index());
    };
    int countWhenMoreNeeded = -1;
    // The handler records how many items are listed when the manager asks for more.
    Manager.OnMoreItemsNeeded = [&](TDownloadManager& manager) { countWhenMoreNeeded = manager.Count(); };
    TDownloadItem* b = Enqueue(Server.Url("/b.jpg"));
    Enqueue(Server.Url("/a.jpg"));
    // /a leaves the list without a tick, and /b stays.
    ASSERT_TRUE(WaitFor([&] { return Manager.Count() == 1; }));
    EXPECT_EQ(Manager.Items(0), b);
    ASSERT_TRUE(WaitSettled());
    // /b is deleted after its attempt is over.
    Manager.Delete(b->Index());
    ASSERT_TRUE(WaitFor([&] { return countWhenMoreNeeded == 0; }));
    // The tick count did not move, so the removals happened without a tick.
    EXPECT_EQ(Manager.Ticks(), ticks);
    EXPECT_EQ(Events.count(QStringLiteral("deleted")), 2);
}
