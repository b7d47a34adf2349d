/*
 * Tests the pool of browser instances in TSKLinkExtractor against pages served locally. The
 * fixture logs each event callback as an "<event> <path>" line in Log and each reported item as
 * "tag path referer-path depth" in Items. The tests then check order and counts by searching these
 * lists. They cover queuing when every instance is busy, taking each address once per run,
 * replacing an instance after five pages, aborting, page time limits, failed loads, and how
 * referers and popups are reported.
 */
#include "BrowserTestSupport.h"

#include "browser/AppExtension.h"
#include "browser/Chromium.h"
#include "browser/LinkExtractor.h"
#include "support/HttpTestServer.h"
#include "support/Sandbox.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The extractor against pages of the test server, with every event written down in order as
// "<event> <path>".
class LinkExtractorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureBrowserSettings();
        Extractor = std::make_unique<TSKLinkExtractor>();
        TBrowserExtractorEvents events;
        // Entries keep only the URL path, so they can be compared without the server's host and
        // port.
        const auto path = [](const QString& url) { return QUrl(url).path(); };
        events.OnAddDownloadItem = [this, path](const QString& url, const QString& ref, const QString& tag,
                                                const QString&, int depth, bool) {
            // Example: an <img src='/pic.png'> found on /c.html at depth 1 is logged as "img
            // /pic.png /c.html 1".
            Items << QStringLiteral("%1 %2 %3 %4").arg(tag, path(url), path(ref)).arg(depth);
        };
        events.OnDone = [this] { Log << QStringLiteral("done"); };
        events.OnPageLoadStart = [this, path](const QString& url) { Log << QStringLiteral("load ") + path(url); };
        events.OnPageParseStart = [this, path](const QString& url) { Log << QStringLiteral("start ") + path(url); };
        events.OnPageParseEnd = [this, path](const QString& url) { Log << QStringLiteral("end ") + path(url); };
        events.OnPageParseAbort = [this, path](const QString& url) { Log << QStringLiteral("abort ") + path(url); };
        Extractor->SetEvents(events);
        // The extractor is set running in SetUp, before any test calls Parse.
        Extractor->Run();
        // Every page has the same body with one image, so each parsed page reports exactly one img
        // item.
        for (const char* page : {"/a.html", "/b.html", "/c.html", "/d.html", "/e.html", "/f.html", "/g.html"})
            Server.On(page, TTestReply::Text("<html><body><img src='/pic.png'></body></html>"));
    }

    void TearDown() override
    {
        // The browsers are cleared before the extractor is destroyed.
        Extractor->ClearBrowsers();
        Extractor.reset();
    }

    // Passes depth 1. The tests expect true only when an instance takes the page at once, and
    // false both when the page is queued and when it is refused.
    bool Parse(const QByteArray& path, const QString& referer = {})
    {
        return Extractor->Parse(Server.Url(path), referer, 1, {});
    }

    bool WaitIdle(int timeoutMs = 20000)
    {
        return WaitFor([this] { return !Extractor->Busy(); }, timeoutMs);
    }

    // Counts exact matches only, so "end /a.html" does not also count "end /a.html?x".
    qsizetype Count(const QString& entry) const { return Log.count(entry); }

    THttpTestServer Server;
    std::unique_ptr<TSKLinkExtractor> Extractor;
    QStringList Log;
    QStringList Items;
};

} // namespace

TEST_F(LinkExtractorTest, PagesWaitForAFreeInstanceAndAreTakenOnce)
{
    Extractor->AddBrowsers(2);
    EXPECT_TRUE(Parse("/a.html"));
    EXPECT_TRUE(Parse("/b.html"));
    // Both instances are busy, so /c.html waits in the queue and Parse returns false.
    EXPECT_FALSE(Parse("/c.html"));
    EXPECT_EQ(Extractor->QueueLength(), 1);
    // Taken once per run, whatever the letter case.
    EXPECT_FALSE(Parse("/A.HTML"));
    // The upper-case address is refused outright, not queued, so the length stays 1.
    EXPECT_EQ(Extractor->QueueLength(), 1);

    ASSERT_TRUE(WaitIdle());
    // The queued page may load only after one of the first two pages has ended.
    const qsizetype firstEnd = std::min(Log.indexOf(QStringLiteral("end /a.html")), Log.indexOf(QStringLiteral("end /b.html")));
    const qsizetype third = Log.indexOf(QStringLiteral("load /c.html"));
    ASSERT_GE(firstEnd, 0);
    EXPECT_GT(third, firstEnd);
    EXPECT_EQ(Count(QStringLiteral("end /c.html")), 1);
    EXPECT_EQ(Log.last(), u"done");
    EXPECT_EQ(Count(QStringLiteral("done")), 1);
    // The queued page's item carries that page as its referer.
    EXPECT_TRUE(Items.contains(QStringLiteral("img /pic.png /c.html 1")));
}

TEST_F(LinkExtractorTest, AnInstanceIsReplacedAfterFivePages)
{
    Extractor->AddBrowsers(2);
    const TSKChromium* first = Extractor->Browser(0);
    const TSKChromium* second = Extractor->Browser(1);
    // One at a time, so the first instance takes every page.
    for (const char* page : {"/a.html", "/b.html", "/c.html", "/d.html", "/e.html"}) {
        // Waiting for idle after each page leaves the second instance unused, so the first
        // instance reaches a LoadCounter of 5.
        ASSERT_TRUE(Parse(page));
        ASSERT_TRUE(WaitIdle());
    }
    EXPECT_EQ(Extractor->Browser(0), first);
    EXPECT_EQ(first->LoadCounter(), 5);

    // The sixth page finds the first instance at its limit. The test expects that instance
    // removed, its successor appended after the second, and the page given to the second.
    ASSERT_TRUE(Parse("/f.html"));
    // The worn one is gone, a new one appended; the page went to the first free in list order.
    ASSERT_EQ(Extractor->BrowserCount(), 2);
    EXPECT_EQ(Extractor->Browser(0), second);
    EXPECT_TRUE(second->Busy());
    EXPECT_NE(Extractor->Browser(1), first);
    // The successor (made while the worn one was on its last page) parses its first page.
    const TSKChromium* successor = Extractor->Browser(1);
    ASSERT_TRUE(Parse("/g.html"));
    EXPECT_TRUE(successor->Busy());
    ASSERT_TRUE(WaitIdle());
    // The successor is fresh: /g.html is its first load.
    EXPECT_EQ(successor->LoadCounter(), 1);
    EXPECT_TRUE(Log.contains(QStringLiteral("end /g.html")));
}

TEST_F(LinkExtractorTest, AbortReachesEveryInstanceAndAParseAfterItWorks)
{
    // A page whose script never finishes by itself, only when the run is aborted.
    Extractor->WriteStore(QStringLiteral("custom_script"),
                          QStringLiteral("parser.parsePage = function () { return new Promise(function (done) {"
                                         " setInterval(function () { if (app.isProcessAborted()) done(); }, 50); }); };"));
    Extractor->AddBrowsers(2);
    ASSERT_TRUE(Parse("/a.html"));
    ASSERT_TRUE(Parse("/b.html"));
    ASSERT_FALSE(Parse("/c.html"));
    // Waits until both instances have started parsing, so the abort meets two busy instances.
    ASSERT_TRUE(WaitFor([this] { return Log.filter(QStringLiteral("start")).size() == 2; }, 20000));

    Log.clear();
    // Checked with no wait: Abort must empty the queue and report abort for each busy page before
    // it returns.
    Extractor->Abort();
    EXPECT_EQ(Extractor->QueueLength(), 0);
    EXPECT_EQ(Log.filter(QStringLiteral("abort")).size(), 2);
    // Each busy instance becomes free when its script gives up.
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(Log.contains(QStringLiteral("load /c.html")));

    // An empty custom_script restores the ordinary parser for the rest of the test.
    Extractor->WriteStore(QStringLiteral("custom_script"), QString());
    Log.clear();
    EXPECT_TRUE(Parse("/d.html"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(Log.contains(QStringLiteral("end /d.html")));
    // Pages of the aborted run stay taken until the next run.
    EXPECT_FALSE(Parse("/a.html"));
}

TEST_F(LinkExtractorTest, StalledAndFailedPagesDoNotHoldTheQueue)
{
    Extractor->WriteStore(QStringLiteral("custom_script"),
                          QStringLiteral("if (document.URL.indexOf('/a.html') >= 0)"
                                         " parser.parsePage = function () { return new Promise(function () {}); };"));
    // The promise for /a.html never settles, so only this 1.5 s limit ends that page.
    Extractor->PageTimeLimitMs = 1500;
    Extractor->AddBrowsers(1);
    ASSERT_TRUE(Parse("/a.html"));
    // Nothing listens there: the load fails.
    ASSERT_FALSE(Extractor->Parse(QStringLiteral("http://127.0.0.1:1/gone.html"), {}, 1, {}));
    // /b.html waits behind the stalled page and is parsed once the instance frees up.
    ASSERT_FALSE(Parse("/b.html"));
    ASSERT_TRUE(WaitIdle());
    Extractor->WriteStore(QStringLiteral("custom_script"), QString());

    // A timed-out page is reported as an abort and never as an end.
    EXPECT_EQ(Count(QStringLiteral("abort /a.html")), 1);
    EXPECT_EQ(Count(QStringLiteral("end /a.html")), 0);
    EXPECT_EQ(Count(QStringLiteral("end /b.html")), 1);
    // Neither the stall nor the failed load changes the number of instances.
    EXPECT_EQ(Extractor->BrowserCount(), 1);
    EXPECT_EQ(Log.last(), u"done");
}

TEST_F(LinkExtractorTest, RefererAndPopups)
{
    Server.On("/popup.html",
              TTestReply::Text("<html><body><script>window.open('/opened.html');</script></body></html>"));
    Server.On("/opened.html", TTestReply::Text("<html><body>opened</body></html>"));
    Extractor->AddBrowsers(1);
    // The second argument becomes the Referer header of the page's first request.
    ASSERT_TRUE(Parse("/popup.html", Server.Url("/from.html")));
    ASSERT_TRUE(WaitIdle());

    const QList<TTestRequest> requests = Server.Requests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.first().Header("Referer"), Server.Url("/from.html").toLatin1());
    // Reported, never opened.
    EXPECT_TRUE(Items.contains(QStringLiteral("newwindow /opened.html /popup.html 1")));
    for (const TTestRequest& r : requests)
        EXPECT_NE(r.Path(), "/opened.html");
}

