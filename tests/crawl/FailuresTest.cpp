#include "crawl/CrawlFixture.h"

#include "core/Exception.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// An address on 127.0.0.1 where nothing listens: connections to it are refused.
QString RefusedUrl(const QByteArray& path)
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QString::fromLatin1(path));
}

// Files this process writes may not grow past the limit while it lives: the disk "fills".
class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FSaved);
        rlimit limit = FSaved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &FSaved); }

private:
    rlimit FSaved {};
};

// A failure is shown as one, never as a completed download.
class FailuresTest : public CrawlTest
{
protected:
    void SetUp() override
    {
        CrawlTest::SetUp();
        Manager->SetMaxConcurrents(1);
        StartUrls = {Url("/index.html")};
    }

    QStringList FailedUrls()
    {
        QStringList urls;
        for (const TFailure& f : Project->Failures().All())
            urls << f.Url;
        urls.sort();
        return urls;
    }

    const TFailure* FailureOf(const QString& url)
    {
        const int index = Project->Failures().IndexOf(url);
        return index < 0 ? nullptr : &Project->Failures().Items(index);
    }

    // Starts and expects the start to be refused with a message holding every part given.
    void ExpectRefusedStart(const QStringList& parts)
    {
        Project->StartUrls().Clear();
        for (const QString& u : std::as_const(StartUrls))
            Project->StartUrls().Add(u);
        try {
            Project->Start();
            ADD_FAILURE() << "the start was not refused";
        } catch (const Exception& e) {
            for (const QString& part : parts)
                EXPECT_TRUE(e.Message().contains(part)) << e.Message().toStdString();
        }
        EXPECT_FALSE(Project->Started());
        EXPECT_TRUE(Server.Requests().isEmpty());
    }
};

TEST_F(FailuresTest, UnwritableDestinationStopsBeforeAnyRequest)
{
    Page("/index.html", "<img src=\"a.png\">");
    Pictures({"/a.png"});
    // Root writes anywhere the mode forbids: a folder below a regular file cannot exist.
    QFile blocker(Box.File(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString dest = blocker.fileName() + QStringLiteral("/dest/");
    Project->SetDestinationDir(dest);

    ExpectRefusedStart({blocker.fileName() + QStringLiteral("/dest"), QStringLiteral("Not a directory")});
    EXPECT_EQ(Project->Status(), psFailed);
    EXPECT_TRUE(Project->ErrorMessage().contains(QStringLiteral("Not a directory")));
}

TEST_F(FailuresTest, StartAddressThatIsNoWebAddressIsRefused)
{
    for (const QString& address : {QStringLiteral("just some words"), QStringLiteral("ftp://example.com/a.png"),
                                   QStringLiteral("http://")}) {
        StartUrls = {address};
        ExpectRefusedStart({address, QStringLiteral("not a web address")});
        EXPECT_EQ(Project->Status(), psStopped) << address.toStdString();
    }
}

TEST_F(FailuresTest, UnreachableStartAddressEndsInTheErrorStatus)
{
    THttpTestServer tls(THttpTestServer::tpTls);
    tls.On("/index.html", TTestReply::Text("<img src=\"a.png\">"));
    const struct
    {
        QString Start;
        QString Reason;
    } cases[] = {
        {Url("/missing.html"), QStringLiteral("404 Not Found")},
        {RefusedUrl("/index.html"), QStringLiteral("onnect")},
        {tls.Url("/index.html"), QStringLiteral("certificate")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Start.toStdString());
        StartUrls = {c.Start};
        ASSERT_TRUE(Run());
        EXPECT_EQ(Project->Status(), psFailed);
        EXPECT_TRUE(Project->ErrorMessage().contains(c.Start)) << Project->ErrorMessage().toStdString();
        EXPECT_TRUE(Project->ErrorMessage().contains(c.Reason)) << Project->ErrorMessage().toStdString();
        EXPECT_TRUE(Project->RunSummary(0).contains(Project->ErrorMessage()));
        EXPECT_FALSE(Project->RunSummary(0).contains(QStringLiteral("completed")));
    }
}

// A 404, a 503 past its attempts, a refused connection and a page cut at the size limit are
// listed with their reasons, kept with the project, and a retry fetches the one that is back.
TEST_F(FailuresTest, FailuresAreListedKeptAndRetried)
{
    Manager->SetAttempts(2);
    Manager->MaxPageSize = 4096;
    const QString refused = RefusedUrl("/gone.png");
    Page("/index.html", "<img src=\"ok.png\"><img src=\"missing.png\"><img src=\"busy.png\"><img src=\"" + refused.toLatin1()
                            + "\"><a href=\"long.html\">long</a>");
    Pictures({"/ok.png", "/first.png"});
    Server.On("/busy.png", TTestReply {.Status = 503, .Body = "busy"});
    Page("/long.html", "<img src=\"first.png\">" + QByteArray(8192, ' ') + "<img src=\"late.png\">");
    Project->Settings().SetScanDepth(2);

    ASSERT_TRUE(Run());
    EXPECT_EQ(Project->Status(), psFinished);
    EXPECT_EQ(Files(), QStringList({"first.png", "ok.png"}));
    QStringList expected = {refused, Url("/busy.png"), Url("/long.html"), Url("/missing.png")};
    expected.sort();
    EXPECT_EQ(FailedUrls(), expected);
    const TFailure* missing = FailureOf(Url("/missing.png"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->Reason, QStringLiteral("404 Not Found"));
    EXPECT_EQ(missing->Referer, Url("/index.html"));
    EXPECT_EQ(missing->Attempts, 1) << "a 404 is not tried again";
    EXPECT_LE(qAbs(missing->Time.secsTo(QDateTime::currentDateTimeUtc())), 60);
    EXPECT_EQ(FailureOf(Url("/busy.png"))->Attempts, 2);
    EXPECT_TRUE(FailureOf(Url("/busy.png"))->Reason.startsWith(QStringLiteral("503")));
    EXPECT_TRUE(FailureOf(refused)->Reason.contains(QStringLiteral("onnect")));
    EXPECT_TRUE(FailureOf(Url("/long.html"))->Reason.contains(QStringLiteral("4 KB")));
    EXPECT_EQ(Project->RunSummary(2), QStringLiteral("\"%1\" is completed. Downloaded 2 files, 4 failed.").arg(Project->Title()));

    // Kept across restarts: another project object reads them from the project's files.
    Project->SaveToFile(Project->BaseFileName());
    {
        TVQProject reloaded;
        reloaded.LoadFromFile(Project->BaseFileName());
        ASSERT_EQ(reloaded.Failures().Count(), 4);
        EXPECT_EQ(reloaded.Failures().Items(reloaded.Failures().IndexOf(Url("/busy.png"))).Attempts, 2);
    }

    // The missing picture is back; the others still fail and stay listed.
    File("/missing.png");
    const int okRequests = Requests("/ok.png");
    ASSERT_TRUE(Project->RetryFailed());
    ASSERT_TRUE(WaitFor([this] { return !Project->Started(); }, 20000));
    EXPECT_EQ(Project->Status(), psFinished);
    EXPECT_EQ(Files(), QStringList({"first.png", "missing.png", "ok.png"}));
    expected.removeOne(Url("/missing.png"));
    EXPECT_EQ(FailedUrls(), expected);
    EXPECT_EQ(Requests("/ok.png"), okRequests) << "what was downloaded is not fetched again";
}

// The disk refuses a file in the middle of a run (full, or the folder gone): the run stops with
// the path and the system's reason, no ".part" file stays, and Resume fetches the rest.
TEST_F(FailuresTest, WriteFailureStopsTheRunAndResumeCarriesOn)
{
    Page("/index.html", "<img src=\"a.png\"><img src=\"b.png\"><img src=\"c.png\">");
    File("/a.png", Png(200, 200, 1000));
    File("/b.png", Png(200, 200, 2 << 20));
    File("/c.png", Png(200, 200, 1000));
    Project->StopDelayMs = 0;
    const auto run = [this] { return Run(Project->CanRestart()); };

    {
        const TFileSizeLimit full(512 << 10);
        ASSERT_TRUE(run());
    }
    EXPECT_EQ(Project->Status(), psFailed);
    EXPECT_TRUE(Project->ErrorMessage().contains(Dest())) << Project->ErrorMessage().toStdString();
    EXPECT_TRUE(Project->ErrorMessage().contains(QStringLiteral("File too large")));
    EXPECT_EQ(FilesOnDisk(), QStringList({"a.png"})) << "the .part file of the failed write is removed";
    EXPECT_EQ(Project->Failures().Count(), 0) << "a fault of this machine is no failure of the address";
    EXPECT_EQ(Requests("/c.png"), 0);
    ASSERT_TRUE(Project->CanRestart());

    ASSERT_TRUE(run());
    EXPECT_EQ(Project->Status(), psFinished);
    EXPECT_EQ(FilesOnDisk(), QStringList({"a.png", "b.png", "c.png"}));
    EXPECT_EQ(Requests("/a.png"), 1);

    // The folder is taken away while a file is on its way: a file stands where it was.
    Project->Reset();
    Server.On("/b.png", [this](const TTestRequest&) {
        QDir(Dest()).removeRecursively();
        QFile blocker(Dest().chopped(1));
        blocker.open(QIODevice::WriteOnly);
        return TTestReply::Text(Png(200, 200, 1000), "image/png");
    });
    ASSERT_TRUE(run());
    EXPECT_EQ(Project->Status(), psFailed);
    EXPECT_TRUE(Project->ErrorMessage().contains(QStringLiteral("Not a directory"))) << Project->ErrorMessage().toStdString();
    QFile::remove(Dest().chopped(1));
    File("/b.png", Png(200, 200, 1000));
    ASSERT_TRUE(run());
    EXPECT_EQ(Project->Status(), psFinished);
    EXPECT_EQ(FilesOnDisk(), QStringList({"b.png", "c.png"})) << "a.png went with the folder";
}

} // namespace
