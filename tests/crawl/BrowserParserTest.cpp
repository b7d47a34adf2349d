/*
 * Runs the crawl with a recording browser link extractor plugged into the project list.
 * TRecordingExtractor logs each call in order into Calls and holds every page given to Parse in
 * Pages until a test calls FinishPage. It keeps the events the crawl installs, and FinishPage uses
 * them to report a picture the way a page script would. The fixture serves one page whose classic
 * picture the simple parser finds, plus a second picture that only the browser reports. The cases
 * cover the call order, waiting for the browser, browser-only parsing, Stop, and what the resume
 * queue keeps.
 */
#include "crawl/BrowserLinkExtractor.h"
#include "crawl/CrawlFixture.h"

#include <QMap>

#include <gtest/gtest.h>

namespace {

// The browser parser is not part of this program yet: this stand-in records what the crawl asks
// of it and lets a test report what page scripts would find.
class TRecordingExtractor : public TBrowserLinkExtractor
{
public:
    // Records the URL, the depth and whether page text came with the call, and leaves the page
    // pending. Busy then stays true until FinishPage takes the page.
    bool Parse(const QString& url, const QString&, int scanDepth, const QString& html) override
    {
        Calls << QStringLiteral("Parse %1 %2%3").arg(url).arg(scanDepth).arg(html.isEmpty() ? "" : " with text");
        Pages << url;
        return true;
    }
    void Abort() override { Calls << QStringLiteral("Abort"); }
    void Run() override { Calls << QStringLiteral("Run"); }
    void Finish() override { Calls << QStringLiteral("Finish"); }
    bool Busy() const override { return !Pages.isEmpty(); }
    int QueueLength() const override { return 0; }
    // Each pending page is reported with a fixed referrer and depth 2, which
    // StopKeepsThePagesTheBrowserHadNotFinished expects to find in the resume queue.
    QList<TBrowserPage> PendingPages() const override
    {
        QList<TBrowserPage> pages;
        for (const QString& page : Pages)
            pages.append({page, QStringLiteral("http://ref.example/"), 2});
        return pages;
    }
    void SetAppQueuedLinks(int) override {}
    void AddBrowsers(int count) override { Calls << QStringLiteral("AddBrowsers %1").arg(count); }
    void ClearBrowsers() override { Calls << QStringLiteral("ClearBrowsers"); }
    void WriteStore(const QString& name, const QString& value) override
    {
        Calls << QStringLiteral("WriteStore ") + name;
        Store[name] = value;
    }
    // A fixed cookie, so a test can see whether the download of a browser-found file carries it.
    QString GetCookies(const QString&) override { return QStringLiteral("session=browser"); }
    void SetEvents(const TBrowserExtractorEvents& events) override { Events = events; }

    // The page script of the oldest page reports a picture, then its page is done.
    void FinishPage(const QString& picture)
    {
        // Takes the oldest pending page; Pages must not be empty here. The picture is reported,
        // then the page's end, then OnDone, all through the events the crawl installed.
        const QString page = Pages.takeFirst();
        Events.OnAddDownloadItem(picture, page, QStringLiteral("IMG"), QString(), 1, false);
        Events.OnPageParseEnd(page);
        Events.OnDone();
    }

    // Every call the crawl made, in order, as short text.
    QStringList Calls;
    QStringList Pages; // being parsed
    QMap<QString, QString> Store;
    TBrowserExtractorEvents Events;
};

class BrowserParserTest : public CrawlTest
{
protected:
    void SetUp() override
    {
        CrawlTest::SetUp();
        // The extractor must be installed before Start so the project uses it.
        Projects.SetLinkExtractor(&Extractor);
        Page("/index.html", "<img src=\"classic.png\">");
        Pictures({"/classic.png", "/scripted.png"});
        StartUrls = {Url("/index.html")};
        // Set on the project directly as well, because these tests call Start rather than Run, and
        // only Run copies StartUrls to the project.
        Project->StartUrls().Add(Url("/index.html"));
    }

    TRecordingExtractor Extractor;
};

TEST_F(BrowserParserTest, BothParsersWithStrictMode)
{
    Project->Settings().SetPageParser(ppBoth);
    ASSERT_TRUE(Project->Start());
    // The simple parser's picture is fetched while the browser still holds the page.
    ASSERT_TRUE(WaitFor([this] { return Files() == QStringList({"classic.png"}); }));
    EXPECT_EQ(Extractor.Pages, QStringList({Url("/index.html")}));
    // The browser still works on the page: the run goes on.
    ASSERT_TRUE(WaitFor([this] { return Project->QueuedLinks() == 0; }));
    EXPECT_TRUE(Project->Started());

    Extractor.FinishPage(Url("/scripted.png"));
    ASSERT_TRUE(WaitFor([this] { return !Project->Started(); }));
    EXPECT_EQ(Project->Status(), psFinished);
    EXPECT_EQ(Files(), QStringList({"classic.png", "scripted.png"}));
    for (const TTestRequest& r : Server.Requests()) {
        if (r.Path() == "/scripted.png") {
            // The picture the browser reported is requested with the browser's cookie.
            EXPECT_EQ(r.Header("Cookie"), "session=browser");
        }
    }

    // Browsers are cleared and three are added before Run. The page is handed over by URL at depth
    // 1 with no page text, and Finish and a final ClearBrowsers end the run.
    const QStringList expected = {"ClearBrowsers",
                                  "AddBrowsers 3",
                                  "WriteStore custom_script",
                                  "WriteStore project_info",
                                  "Run",
                                  "WriteStore handle-multi-page",
                                  "Parse " + Url("/index.html") + " 1",
                                  "Finish",
                                  "ClearBrowsers"};
    EXPECT_EQ(Extractor.Calls, expected);
    // The data file name and the project index as eight hex digits, as JSON.
    EXPECT_EQ(Extractor.Store.value("project_info"),
              QStringLiteral("{\"data_file\":\"%1.db3\",\"id\":\"%2\"}")
                  .arg(Project->BaseFileName(), Hex8(quint32(Project->Index()))));
}

TEST_F(BrowserParserTest, BrowserAloneLoadsTheStartingPages)
{
    Project->Settings().SetPageParser(ppChromium);
    ASSERT_TRUE(Project->Start());
    // In browser-only mode the starting page goes to the browser during Start itself, and the
    // server never sees a request for it.
    EXPECT_EQ(Extractor.Pages, QStringList({Url("/index.html")}));
    Extractor.FinishPage(Url("/scripted.png"));
    ASSERT_TRUE(WaitFor([this] { return !Project->Started(); }));
    EXPECT_EQ(Files(), QStringList({"scripted.png"}));
    EXPECT_EQ(Requests("/index.html"), 0);
}

TEST_F(BrowserParserTest, StopAbortsTheBrowser)
{
    Project->Settings().SetPageParser(ppBoth);
    ASSERT_TRUE(Project->Start());
    Project->Stop();
    EXPECT_EQ(Project->Status(), psStopped);
    // Stop aborts the browser, and clearing the browsers is the last call either way.
    EXPECT_TRUE(Extractor.Calls.contains(QStringLiteral("Abort")));
    EXPECT_EQ(Extractor.Calls.last(), u"ClearBrowsers");
}

TEST_F(BrowserParserTest, StopKeepsThePagesTheBrowserHadNotFinished)
{
    Project->Settings().SetPageParser(ppChromium);
    ASSERT_TRUE(Project->Start());
    // A second page left pending by the browser when the run stops.
    Extractor.Pages << Url("/second.html");
    Extractor.FinishPage(Url("/scripted.png"));
    ASSERT_TRUE(WaitFor([this] { return Files() == QStringList({"scripted.png"}); }));
    Project->Stop();
    ASSERT_EQ(Project->Status(), psStopped);

    // The page the browser was parsing comes back with its referrer and depth; the finished
    // one stays done.
    TResumeUrls queue;
    // The resume queue file keeps only the unfinished page, with the referrer and depth that
    // PendingPages reported.
    queue.LoadFromFile(Project->WorkingFileName(QStringLiteral(".skr")));
    ASSERT_EQ(queue.Count(), 1);
    EXPECT_EQ(queue.Strings(0), Url("/second.html"));
    EXPECT_EQ(queue.Referer(0), u"http://ref.example/");
    EXPECT_EQ(queue.ScanDepth(0), 2);
}

} // namespace
