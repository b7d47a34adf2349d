/*
 * Runs whole crawl projects against the test server with the browser-based page parser, checking
 * which files are downloaded and which pages are parsed. BrowserCrawlTest lays the CrawlTest
 * fixture over the browser settings. SetUp saves the settings, lets CrawlTest replace them, puts
 * back the two store passwords and installs a TSKLinkExtractor whose PageParseEnd signal records
 * each parsed page's path in ParsedPages. TearDown undoes these steps in reverse order. Gallery,
 * PagedGallery and Names build the pages and the sorted file lists that the tests compare with
 * Files().
 */
#include "BrowserTestSupport.h"

#include "browser/AppExtension.h"
#include "browser/BrowserRuntime.h"
#include "browser/Chromium.h"
#include "browser/LinkExtractor.h"
#include "browser/frmBrowserDialog.h"
#include "core/ProgramSettings.h"
#include "crawl/CrawlFixture.h"

#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// A gallery whose pictures exist only once its script has run.
const QByteArray kScriptGallery = R"(<html><body><div id="g"></div><script>
for (let i = 1; i <= 4; ++i) {
  const a = document.createElement('a');
  a.href = '/big' + i + '.png';
  const img = document.createElement('img');
  img.src = '/thumb' + i + '.png';
  a.appendChild(img);
  document.getElementById('g').appendChild(a);
}
</script></body></html>)";

// Five items at first; each time the bottom is reached, five more come from the server.
const QByteArray kEndlessGallery = R"(<html><body><div id="list"></div><script>
let next = 1;
let loading = false;
function add(names) {
  for (const n of names) {
    const d = document.createElement('div');
    d.style.height = '400px';
    d.innerHTML = '<img src="/item' + n + '.png">';
    document.getElementById('list').appendChild(d);
  }
}
function more() {
  if (loading || next > 4)
    return;
  loading = true;
  fetch('/more.json?page=' + next++).then(r => r.json()).then(function (names) { add(names); loading = false; });
}
add([1, 2, 3, 4, 5]);
window.addEventListener('scroll', function () {
  if (window.innerHeight + window.scrollY >= document.body.scrollHeight - 100)
    more();
});
</script></body></html>)";

// Page n holds pn-1.png and pn-2.png and, unless it is the last page, a pager link to page n+1.
// For example, PagedGallery(2, 3) links to /paged3.html, while PagedGallery(3, 3) has no pager.
QByteArray PagedGallery(int page, int pages)
{
    QByteArray html = "<html><body>";
    for (int i = 1; i <= 2; ++i)
        html += QStringLiteral("<img src='/p%1-%2.png'>").arg(page).arg(i).toLatin1();
    if (page < pages)
        html += QStringLiteral("<div class='pager'><a href='/paged%1.html'>Next &raquo;</a></div>").arg(page + 1).toLatin1();
    return html + "</body></html>";
}

// Sorts as strings, because the tests compare Files() with sorted lists. Names("item%d.png", 1,
// 25) therefore puts item10.png before item2.png.
QStringList Names(const char* format, int from, int to)
{
    QStringList names;
    for (int i = from; i <= to; ++i)
        names << QString::asprintf(format, i);
    names.sort();
    return names;
}

// A project crawling the test server with the real browser parser. The browser tests share
// their program settings (data folder, store keys) with the rest of the program: the crawl
// fixture's own settings are laid over them for a test and taken off after.
class BrowserCrawlTest : public CrawlTest
{
protected:
    void SetUp() override
    {
        // Order matters here: the browser settings and AppExtension must exist, and Settings must
        // be saved, before CrawlTest::SetUp overwrites them. The data and scripts store passwords
        // are then taken back from the saved copy.
        EnsureBrowserSettings();
        AppExtension();
        FSaved = Settings;
        CrawlTest::SetUp();
        Settings.DataDBPassword = FSaved.DataDBPassword;
        Settings.ScriptsDBPassword = FSaved.ScriptsDBPassword;
        // Cookies of other tests stay out of the downloads' requests.
        BrowserProfile()->cookieStore()->deleteAllCookies();
        // The extractor must stay alive until TearDown detaches it from Projects, and only then is
        // it freed.
        Extractor = std::make_unique<TSKLinkExtractor>();
        Projects.SetLinkExtractor(Extractor.get());
        TVQProjectSettings& s = Project->Settings();
        s.SetPageParser(ppChromium);
        // Two browser instances and a scan depth of 1 are the starting values; single tests change
        // them.
        s.SetChromiumInstances(2);
        s.SetScanDepth(1);
        // The extractor is the connection's context, so the connection ends when the extractor is
        // reset.
        QObject::connect(Extractor.get(), &TSKLinkExtractor::PageParseEnd, Extractor.get(),
                         [this](TSKChromium* instance) { ParsedPages << QUrl(instance->Url()).path(); });
    }

    void TearDown() override
    {
        // The project's run ends in CrawlTest::TearDown first. The extractor is then detached and
        // freed, and the saved settings are restored last.
        CrawlTest::TearDown();
        Projects.SetLinkExtractor(nullptr);
        Extractor.reset();
        Settings = FSaved;
    }

    void Gallery(const QByteArray& path, const QByteArray& html, const QStringList& pictures)
    {
        // Serves html at path, registers each picture as a downloadable file, and makes the page
        // the only start URL.
        Server.On(path, TTestReply::Text(html));
        for (const QString& p : pictures)
            File(u'/' + p.toLatin1());
        StartUrls = {Url(path)};
    }

    std::unique_ptr<TSKLinkExtractor> Extractor;
    QStringList ParsedPages;

private:
    TProgramSettings FSaved;
};

} // namespace

TEST_F(BrowserCrawlTest, ScriptBuiltGalleryNeedsTheBrowser)
{
    QStringList pictures = Names("big%d.png", 1, 4) + Names("thumb%d.png", 1, 4);
    pictures.sort();
    Gallery("/gallery.html", kScriptGallery, pictures);

    // The gallery's links exist only after its script runs, so the simple parser finds no files.
    // The browser parser then finds all eight files and parses the page exactly once, and only its
    // parse reaches ParsedPages.
    Project->Settings().SetPageParser(ppSimple);
    ASSERT_TRUE(Run());
    EXPECT_TRUE(Files().isEmpty());

    Project->Settings().SetPageParser(ppChromium);
    ASSERT_TRUE(Run());
    EXPECT_EQ(Project->Status(), psFinished);
    EXPECT_EQ(Files(), pictures);
    EXPECT_EQ(ParsedPages, QStringList({"/gallery.html"}));
}

TEST_F(BrowserCrawlTest, LazyAndEndlessGalleriesGiveEveryPicture)
{
    Gallery("/lazy.html", kLazyGallery, Names("lazy%d.png", 1, 12));
    ASSERT_TRUE(Run());
    EXPECT_EQ(Files(), Names("lazy%d.png", 1, 12));

    // Reads the number after '=' in the query: page 1 returns items 6 to 10 and page 4 returns 21
    // to 25. Together with the first 1 to 5, the four loads the page allows give item1 to item25.
    Server.On("/more.json", [](const TTestRequest& r) {
        const int page = r.Query().mid(r.Query().indexOf('=') + 1).toInt();
        QStringList names;
        for (int i = 1; i <= 5; ++i)
            names << QString::number(page * 5 + i);
        return TTestReply::Text('[' + names.join(u',').toLatin1() + ']', "application/json");
    });
    Gallery("/endless.html", kEndlessGallery, Names("item%d.png", 1, 25));
    ASSERT_TRUE(Run());
    // Files() still holds the lazy gallery's twelve files from the first run, so they are part of
    // the expected list.
    QStringList expected = Names("lazy%d.png", 1, 12) + Names("item%d.png", 1, 25);
    expected.sort();
    EXPECT_EQ(Files(), expected);
}

TEST_F(BrowserCrawlTest, PagedGalleryIsFollowedOnlyWhenAsked)
{
    for (int page = 1; page <= 3; ++page)
        Server.On(QStringLiteral("/paged%1.html").arg(page).toLatin1(), TTestReply::Text(PagedGallery(page, 3)));
    QStringList all;
    for (int page = 1; page <= 3; ++page)
        for (int i = 1; i <= 2; ++i)
            all << QStringLiteral("p%1-%2.png").arg(page).arg(i);
    for (const QString& p : all)
        File(u'/' + p.toLatin1());
    StartUrls = {Url("/paged1.html")};

    // At scan depth 1 without multi-page handling, only page 1's two pictures are downloaded. With
    // multi-page handling on, the pager links are followed through all three pages, and page 3 is
    // parsed only once.
    ASSERT_TRUE(Run());
    EXPECT_EQ(Files(), QStringList({"p1-1.png", "p1-2.png"}));

    Project->Settings().SetHandleMultiPage(true);
    ASSERT_TRUE(Run());
    EXPECT_EQ(Files(), all);
    EXPECT_EQ(ParsedPages.count(QStringLiteral("/paged3.html")), 1);
}

TEST_F(BrowserCrawlTest, ManualLoginCookiesGoWithTheDownloads)
{
    Server.On("/login.html", TTestReply::Text("<html><body>welcome</body></html>")
                                 .With("Set-Cookie", "sid=secret; Path=/; HttpOnly"));
    Page("/index.html", "<img src='/member.png'>");
    File("/member.png");
    StartUrls = {Url("/index.html")};
    // Parsed classically: the login still counts for the downloads.
    Project->Settings().SetPageParser(ppSimple);
    Project->SetManualLogin(true);
    bool answer = false;
    QString loginUrl;
    // Opens a browser dialog on /login.html, whose reply sets an HttpOnly cookie, and presses
    // Continue or Cancel depending on answer.
    Project->SetOnManualLogin([&](TVQProject*, const QString& url, QString&, QString&) {
        loginUrl = url;
        return RunDialog(Url("/login.html"), [&](TfrmBrowserDialog& d) {
            (answer ? d.btnContinue : d.btnCancel)->click();
        });
    });

    // Cancel: nothing starts.
    Project->StartUrls().Add(Url("/index.html"));
    // When the login is cancelled, Start fails, the project stays stopped and index.html is never
    // requested.
    EXPECT_FALSE(Project->Start());
    EXPECT_EQ(Project->Status(), psStopped);
    EXPECT_EQ(loginUrl, Url("/index.html"));
    EXPECT_EQ(Requests("/index.html"), 0);

    answer = true;
    ASSERT_TRUE(Run());
    EXPECT_EQ(Files(), QStringList({"member.png"}));
    // Once the login is accepted, every request for the page and the picture carries the login
    // cookie, even though the simple parser fetched them.
    for (const TTestRequest& r : Server.Requests()) {
        if (r.Path() == "/member.png" || r.Path() == "/index.html") {
            EXPECT_EQ(r.Header("Cookie"), "sid=secret") << r.Path().constData();
        }
    }
}

TEST_F(BrowserCrawlTest, StopAndResumeLoseNothingAndParseNoPageTwice)
{
    // A chain of pages, each with two pictures, parsed one at a time.
    constexpr int kPages = 6;
    // The third page's download ends just as the run stops: its first answer waits until two
    // pages are parsed, and the stop comes before the program has taken that download in.
    QSemaphore gate;
    std::atomic<bool> held = false;
    // Releases the semaphore on any exit, so a failed ASSERT cannot leave the held request waiting
    // forever.
    const auto openGate = qScopeGuard([&gate] { gate.release(); });
    QStringList all;
    for (int page = 1; page <= kPages; ++page) {
        // The pictures are written by document.write, so only a parser that runs scripts sees
        // them.
        QByteArray html = QStringLiteral("<html><body><script>document.write(\"<img src='/c%1-1.png'><img src='/c%1-2.png'>\");"
                                         "</script>").arg(page).toLatin1();
        if (page < kPages)
            html += QStringLiteral("<a href='/chain%1.html'>on</a>").arg(page + 1).toLatin1();
        const QByteArray path = QStringLiteral("/chain%1.html").arg(page).toLatin1();
        const TTestReply reply = TTestReply::Text(html + "</body></html>");
        if (page == 3) {
            Server.On(path, [&gate, &held, reply](const TTestRequest& request) {
                // Only the first GET is held: held records that it was taken, so other methods and
                // later GETs pass straight through.
                if (request.Method == "GET" && !held.exchange(true))
                    gate.acquire();
                return reply;
            });
        } else {
            Server.On(path, reply);
        }
        all << QStringLiteral("c%1-1.png").arg(page) << QStringLiteral("c%1-2.png").arg(page);
    }
    all.sort();
    for (const QString& p : all)
        File(u'/' + p.toLatin1());
    Project->Settings().SetScanDepth(kPages + 1);
    // A single browser instance parses pages one at a time, which keeps the count at the stop
    // below six.
    Project->Settings().SetChromiumInstances(1);
    StartUrls = {Url("/chain1.html")};
    Project->StartUrls().Add(StartUrls.first());

    ASSERT_TRUE(Project->Start());
    // Waits until two pages are parsed and the page-3 request is held. The test then releases it,
    // waits 500 ms and stops the run before the program has taken that download in.
    ASSERT_TRUE(WaitFor([&] { return ParsedPages.size() >= 2 && held; }, 20000));
    gate.release();
    QThread::msleep(500);
    Project->Stop();
    ASSERT_EQ(Project->Status(), psStopped);
    EXPECT_LT(ParsedPages.size(), kPages);

    // Run(true) resumes the stopped project. ParsedPages keeps the pages from both runs, so the
    // sorted list equal to chain1 to chain6 shows that each page was parsed exactly once overall.
    ASSERT_TRUE(Run(true));
    EXPECT_EQ(Project->Status(), psFinished);
    EXPECT_EQ(Files(), all);
    QStringList pages = ParsedPages;
    pages.sort();
    EXPECT_EQ(pages, Names("/chain%d.html", 1, kPages));
}
