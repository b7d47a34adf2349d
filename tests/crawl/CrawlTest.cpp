/*
 * Runs end-to-end crawls against the local test server through CrawlTest. SiteTest serves a small
 * three-level site, with a file link and content on a second host name. FeatureTest builds a page
 * per case for a single feature. Each case sets pages, files, StartUrls and settings, then Run
 * starts or resumes and waits until the project stops. Where a case repeats inside one test, it
 * resets the project and empties the destination first, and it reads server requests only from the
 * count taken before its run.
 */
#include "crawl/BrowserLinkExtractor.h"
#include "crawl/CrawlFixture.h"

#include <QStringEncoder>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// A small website: three page levels with a picture each, a file link on the first page, and
// a page and a picture on another site.
class SiteTest : public CrawlTest
{
protected:
    void SetUp() override
    {
        CrawlTest::SetUp();
        // "EXT" becomes the same server under the "localhost" name, so ext.html and the e pictures
        // count as another site. f1.jpg is reached by a link, not an image tag.
        Page("/index.html", "<html><head><title>Home</title></head><body>"
                            "<a href=\"a.html\">a</a> <img src=\"img/i1.png\">"
                            "<a href=\"files/f1.jpg\">file</a>"
                            "<a href=\"EXT/ext.html\">other site</a> <img src=\"EXT/img/e1.png\">"
                            "</body></html>");
        Page("/a.html", "<img src=\"img/i2.png\"><a href=\"b.html\">b</a>");
        Page("/b.html", "<img src=\"img/i3.png\">");
        Page("/ext.html", "<img src=\"img/e2.png\">");
        Pictures({"/img/i1.png", "/img/i2.png", "/img/i3.png", "/img/e1.png", "/img/e2.png"});
        // The body is not a picture; only the content type says JPEG.
        File("/files/f1.jpg", "jpeg bytes", "image/jpeg");
        StartUrls = {Url("/index.html")};
    }

    void StopAndResume(int connections);
};

TEST_F(SiteTest, ScanDepthAndOtherSites)
{
    struct TCase
    {
        int Depth;
        bool ExternalFiles;
        bool ExternalPages;
        QStringList Files;
        QStringList PagesNotFetched;
    };
    // The largest int, standing for unlimited depth.
    const int whole = 2147483647;
    // Depth 2 fetches a.html but not b.html. Turning external files off loses e1.png, and turning
    // external pages on (with external depth 1) fetches ext.html and adds e2.png.
    const TCase cases[] = {
        // Depth 1: the starting page's files only; the page link on the last level is dropped
        // while the file link next to it is fetched.
        {1, true, false, {"e1.png", "f1.jpg", "i1.png"}, {"/a.html", "/ext.html"}},
        {2, true, false, {"e1.png", "f1.jpg", "i1.png", "i2.png"}, {"/b.html", "/ext.html"}},
        {whole, true, false, {"e1.png", "f1.jpg", "i1.png", "i2.png", "i3.png"}, {"/ext.html"}},
        {1, false, false, {"f1.jpg", "i1.png"}, {"/a.html", "/ext.html"}},
        {1, true, true, {"e1.png", "e2.png", "f1.jpg", "i1.png"}, {"/a.html"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.Depth << " files " << c.ExternalFiles << " pages "
                                        << c.ExternalPages);
        // Without the reset and the emptied folder, files kept by an earlier case would be adopted
        // or skipped instead of fetched.
        Project->Reset();
        QDir(Dest()).removeRecursively();
        const int before = int(Server.Requests().size());
        TVQProjectSettings& s = Project->Settings();
        s.SetScanDepth(c.Depth);
        s.SetExternalFiles(c.ExternalFiles);
        s.SetExternalPages(c.ExternalPages);
        s.SetExtScanDepth(1);
        ASSERT_TRUE(Run());
        EXPECT_EQ(Project->Status(), psFinished);
        EXPECT_EQ(Files(), c.Files);
        EXPECT_EQ(FilesOnDisk(), c.Files);
        const QStringList asked = RequestedPaths().mid(before);
        for (const QString& page : c.PagesNotFetched)
            EXPECT_FALSE(asked.contains(page)) << page.toStdString();
        // The starting page is fetched exactly once per run.
        EXPECT_EQ(asked.count(QStringLiteral("/index.html")), 1);
        // A run that finishes leaves no resume files behind.
        EXPECT_FALSE(WorkingFilesExist());
    }
    // The fixture's OnFailed handler collects failed URLs; no case may add any.
    EXPECT_EQ(Failed, QStringList());
}

TEST_F(SiteTest, FilesOfEarlierRunsAreNotFetchedAgain)
{
    ASSERT_TRUE(Run());
    ASSERT_EQ(Requests("/img/i1.png"), 1);
    EXPECT_EQ(Project->FilesDownloaded(), 3);
    ASSERT_TRUE(Run());
    // Files in the list from the first run are not asked for again, while the starting page is
    // fetched again, and the downloaded count covers only the current run.
    EXPECT_EQ(Requests("/img/i1.png"), 1);
    EXPECT_EQ(Requests("/index.html"), 2);
    EXPECT_EQ(Project->FilesDownloaded(), 0);
    EXPECT_EQ(Files().size(), 3);
}

// Stops the run after two files (by the file limit), resumes it and checks that nothing kept
// before the stop was fetched again and nothing is missing at the end.
void SiteTest::StopAndResume(int connections)
{
    Manager->SetMaxConcurrents(connections);
    // The three level pictures are 4000 bytes sent in 1000-byte chunks with a 20 ms delay setting,
    // so downloads are still running when the limit stops the run.
    for (const char* path : {"/img/i1.png", "/img/i2.png", "/img/i3.png"}) {
        TTestReply slow = TTestReply::Text(Png(200, 200, 4000), "image/png");
        slow.ChunkSize = 1000;
        slow.DelayMs = 20;
        Server.On(path, slow);
    }
    TVQProjectSettings& s = Project->Settings();
    s.SetScanDepth(2147483647);
    // Every name comes from the counter, so the resumed run must carry on numbering; the final
    // check demands five files named "pic" plus three digits.
    s.SetIntFileName(QStringLiteral("pic{AutoNo}"));
    s.SetExtFileName(QStringLiteral("pic{AutoNo}"));
    // The file limit stops the run after two files.
    s.SetApplyDownloadLimits(true);
    s.SetMaxFileCount(2);
    Project->StopDelayMs = 0;
    ASSERT_TRUE(Run());
    ASSERT_EQ(Project->Status(), psStopped);
    ASSERT_TRUE(Project->CanRestart());
    const QStringList before = Files();
    // Files finishing while the stop is on its way are kept too.
    ASSERT_GE(before.size(), 2);
    ASSERT_LT(before.size(), 5);
    // Requests per path before the resume, for comparing afterwards.
    QMap<QString, int> asked;
    for (const TTestRequest& r : Server.Requests())
        ++asked[QString::fromLatin1(r.Path())];
    QStringList keptUrls;
    for (int i = 0; i < Project->FileList().Count(); ++i)
        keptUrls << Project->FileList().Url(i);

    s.SetApplyDownloadLimits(false);
    QList<int> progress;
    // The progress callback must report at least three values, starting at -1 and ending at 101.
    ASSERT_TRUE(Run(true, [&](int value, const QString&) { progress << value; }));
    ASSERT_GE(progress.size(), 3);
    EXPECT_EQ(progress.first(), -1);
    EXPECT_EQ(progress.last(), 101);
    EXPECT_EQ(Project->Status(), psFinished);
    const QStringList after = Files();
    EXPECT_EQ(after.size(), 5);
    EXPECT_EQ(FilesOnDisk(), after);
    for (const QString& name : after)
        EXPECT_TRUE(name.startsWith(QStringLiteral("pic")) && name.size() == QStringLiteral("pic001.png").size())
            << name.toStdString();
    // Each URL kept before the stop has the same request count after the resume, so it was not
    // fetched again.
    for (const QString& url : keptUrls) {
        const QByteArray path = QUrl(url).path().toLatin1();
        EXPECT_EQ(Requests(path), asked.value(QString::fromLatin1(path))) << url.toStdString();
    }
    EXPECT_FALSE(WorkingFilesExist());
}

TEST_F(SiteTest, StopAndResumeOneConnection)
{
    StopAndResume(1);
}

TEST_F(SiteTest, StopAndResumeThreeConnections)
{
    StopAndResume(3);
}

TEST_F(SiteTest, ResumeRebuildsWhatOlderQueueFilesLack)
{
    Manager->SetMaxConcurrents(1);
    TVQProjectSettings& s = Project->Settings();
    s.SetScanDepth(2147483647);
    s.SetApplyDownloadLimits(true);
    s.SetMaxFileCount(1);
    Project->StopDelayMs = 0;
    ASSERT_TRUE(Run());
    ASSERT_EQ(Project->Status(), psStopped);
    // Older versions wrote no queued-link file and no media count at the end of the queue.
    ASSERT_TRUE(QFile::remove(Project->WorkingFileName(QStringLiteral(".skq"))));
    const QString queueFile = Project->WorkingFileName(QStringLiteral(".skr"));
    // The sandbox helpers take paths relative to the sandbox, so the sandbox path and its
    // separator are cut off; the queue file uses CRLF line ends.
    QStringList lines = QString::fromUtf8(Box.Read(queueFile.mid(Box.Path().size() + 1))).split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 4);
    ASSERT_TRUE(lines.contains(QStringLiteral("ImageCount")));
    // Keeps the lines before "ImageCount", dropping that line and everything after it.
    lines = lines.mid(0, lines.indexOf(QStringLiteral("ImageCount")));
    Box.Write(queueFile.mid(Box.Path().size() + 1), lines.join(QStringLiteral("\r\n")).toUtf8());

    s.SetApplyDownloadLimits(false);
    ASSERT_TRUE(Run(true));
    EXPECT_EQ(Project->Status(), psFinished);
    EXPECT_EQ(Files(), QStringList({"e1.png", "f1.jpg", "i1.png", "i2.png", "i3.png"}));
    // The starting page was not fetched again by the resume, though the queue lacked its newer
    // parts.
    EXPECT_EQ(Requests("/index.html"), 1);
}

TEST_F(SiteTest, PageLimitStopsTheRun)
{
    TVQProjectSettings& s = Project->Settings();
    s.SetScanDepth(2147483647);
    s.SetApplyDownloadLimits(true);
    s.SetMaxPageCount(1);
    Project->StopDelayMs = 0;
    Manager->SetMaxConcurrents(1);
    ASSERT_TRUE(Run());
    EXPECT_EQ(Project->Status(), psStopped);
    // With one connection and a limit of one page, the run stops after the starting page and never
    // reaches b.html.
    EXPECT_EQ(Project->PagesFetched(), 1);
    EXPECT_EQ(Requests("/b.html"), 0);
}

TEST_F(SiteTest, FirstScanWebsiteFetchesPagesBeforePictures)
{
    // One connection makes the request order the same as the order the crawl takes its work.
    Manager->SetMaxConcurrents(1);
    Project->Settings().SetScanDepth(2147483647);
    const auto order = [this](bool siteFirst) {
        Project->Reset();
        QDir(Dest()).removeRecursively();
        const int before = int(Server.Requests().size());
        Project->Settings().SetFirstScanWebsite(siteFirst);
        EXPECT_TRUE(Run());
        const QStringList asked = RequestedPaths().mid(before);
        // Positions of the deepest page and of the first picture among this run's requests.
        return std::make_pair(asked.indexOf(QStringLiteral("/b.html")), asked.indexOf(QStringLiteral("/img/i1.png")));
    };
    const auto [pageFirst, imageFirst] = order(true);
    EXPECT_LT(pageFirst, imageFirst);
    const auto [page, image] = order(false);
    EXPECT_GT(page, image);
}

TEST_F(SiteTest, SecondProjectWaitsInTheQueue)
{
    // A second project on the same download manager.
    Projects.CreateNewProject(Manager.get());
    TVQProject* other = Projects.Items(1);
    other->StartUrls().Add(Url("/a.html"));
    Project->StartUrls().Add(Url("/index.html"));
    ASSERT_TRUE(Project->Start());
    ASSERT_TRUE(other->Start());
    // A project started while another runs waits as queued and does not count as started.
    EXPECT_EQ(other->Status(), psQueued);
    EXPECT_FALSE(other->Started());
    other->Stop();
    EXPECT_EQ(other->Status(), psStopped);
    ASSERT_TRUE(WaitFor([this] { return !Project->Started(); }, 20000));
    // When the first project ends, no project is left running.
    EXPECT_EQ(Projects.StartedProject(), nullptr);
}

class FeatureTest : public CrawlTest
{
};

TEST_F(FeatureTest, ImageLinksAreScannedOnTheLastLevel)
{
    Page("/index.html", "<a href=\"big.html\"><img src=\"thumb.png\"></a>");
    Page("/big.html", "<img src=\"big.png\"><a href=\"next.html\">next</a>");
    Page("/next.html", "<img src=\"next.png\">");
    Pictures({"/thumb.png", "/big.png", "/next.png"});
    StartUrls = {Url("/index.html")};
    // With the rule on, a page linked through a picture on the last level is scanned for its
    // pictures; with it off, only the thumbnail is kept.
    for (const bool rule : {true, false}) {
        SCOPED_TRACE(rule);
        Project->Reset();
        QDir(Dest()).removeRecursively();
        Project->Settings().SetScanImageLinks(rule);
        ASSERT_TRUE(Run());
        EXPECT_EQ(Files(), rule ? QStringList({"big.png", "thumb.png"}) : QStringList({"thumb.png"}));
    }
    // Either way, links on that page are not followed.
    EXPECT_EQ(Requests("/next.html"), 0);
}

TEST_F(FeatureTest, FramesBecomeRootsAndRefreshReplacesOnlyRoots)
{
    Page("/frames.html", "<frameset><frame src=\"f/frame.html\"></frameset>");
    Page("/f/frame.html", "<img src=\"fi.png\"><a href=\"fa.html\">a</a>");
    Page("/f/fa.html", "<img src=\"fa.png\">");
    Page("/moved.html", "<meta http-equiv=\"refresh\" content=\"0; url=target.html\">"
                        "<a href=\"deep.html\">deep</a>");
    Page("/target.html", "<img src=\"t.png\"><a href=\"t2.html\">t2</a>");
    Page("/t2.html", "<img src=\"t2.png\">");
    Page("/deep.html", "<meta http-equiv=\"refresh\" content=\"0; url=deeptarget.html\">");
    Page("/deeptarget.html", "<img src=\"dt.png\">");
    Pictures({"/f/fi.png", "/f/fa.png", "/t.png", "/t2.png", "/dt.png"});
    // Two start addresses: a frameset and a page that refreshes at once.
    StartUrls = {Url("/frames.html"), Url("/moved.html")};
    Project->Settings().SetScanDepth(2);
    ASSERT_TRUE(Run());
    // The frame and the refresh target are roots with the project's depth 2; the refresh on
    // the deeper page is a link of the last level and is dropped.
    EXPECT_EQ(Files(), QStringList({"fa.png", "fi.png", "t.png", "t2.png"}));
    EXPECT_EQ(Requests("/deeptarget.html"), 0);
}

TEST_F(FeatureTest, UrlFilters)
{
    StartUrls = {Url("/index.html")};
    File("/anim.gif", "GIF89a\x10\0\x10\0", "image/gif");
    Page("/index.html", "<img src=\"keep.png\"><img src=\"Thumb_1.png\"><img src=\"anim.gif\">"
                        "<a href=\"gallery/g.html\">g</a><a href=\"misc/m.html\">m</a>"
                        "<a href=\"/\">home</a><a href=\"index.php\">home</a><a href=\"sub/x.html\">x</a>");
    Page("/gallery/g.html", "<img src=\"g.png\">");
    Page("/misc/m.html", "<img src=\"m.png\">");
    Page("/sub/x.html", "<img src=\"x.png\">");
    Pictures({"/keep.png", "/Thumb_1.png", "/gallery/g.png", "/misc/m.png", "/sub/x.png"});
    TVQProjectSettings& s = Project->Settings();
    s.SetScanDepth(2);
    // The "thumb" filter also drops Thumb_1.png, so the match ignores case; the regex filter drops
    // the GIF.
    s.ExcludeFilters().Add(QStringLiteral("thumb"));
    s.ExcludeFilters().Add(QStringLiteral(":regex: \\.gif$"));
    // Links to the site's main page, "/" and "index.php", are not followed, and the starting page
    // is still fetched once.
    s.SetIgnoreMainPage(true);
    ASSERT_TRUE(Run());
    EXPECT_EQ(Files(), QStringList({"g.png", "keep.png", "m.png", "x.png"}));
    EXPECT_EQ(Requests("/"), 0);
    EXPECT_EQ(Requests("/index.php"), 0);
    EXPECT_EQ(Requests("/index.html"), 1);

    // Restrictive filters: only the pages they name are scanned (and the starting page).
    Project->Reset();
    QDir(Dest()).removeRecursively();
    s.SetIsRestrictiveFilters(true);
    // With restrictive filters, only pages whose address matches "gallery" are scanned besides the
    // start page, so misc and sub are skipped.
    s.RestrictiveFilters().Add(QStringLiteral("gallery"));
    ASSERT_TRUE(Run());
    EXPECT_EQ(Files(), QStringList({"g.png", "keep.png"}));
}

TEST_F(FeatureTest, RedirectTargetsPassTheLinkGate)
{
    // Another host that is really another server: its requests show what the crawl followed.
    THttpTestServer other("127.0.0.2");
    other.On("/x.png", TTestReply::Text(Png(200, 200), "image/png"));
    Page("/index.html", "<a href=\"r/other\">o</a><a href=\"r/here\">h</a><a href=\"r/tls\">t</a>");
    Server.On("/r/other", TTestReply::Redirect(302, other.Url("/x.png").toLatin1()));
    Server.On("/r/here", TTestReply::Redirect(302, "/pics/here.png"));
    // The TLS target is refused because HTTPS processing is off, so the other server never gets
    // /t.png.
    Server.On("/r/tls", TTestReply::Redirect(302, other.Url("/t.png").replace(u"http:"_qs, u"https:"_qs).toLatin1()));
    File("/pics/here.png");
    StartUrls = {Url("/index.html")};
    TVQProjectSettings& s = Project->Settings();
    s.SetScanDepth(2);
    s.SetProcessHttps(false);
    struct TCase
    {
        bool ExternalFiles;
        QString Exclude;
        QStringList Files;
        int OtherRequests;
    };
    // A target on another host needs external files on. Excluding the host or the target's name
    // refuses it, even though the redirect itself passed.
    const TCase cases[] = {
        {false, {}, {"here.png"}, 0},
        {true, u"127.0.0.2"_qs, {"here.png"}, 0},
        {true, u":regex:here\\.png$"_qs, {"x.png"}, 1},
        {true, {}, {"here.png", "x.png"}, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "external files " << c.ExternalFiles << " exclude " << c.Exclude.toStdString());
        Project->Reset();
        QDir(Dest()).removeRecursively();
        const int before = int(Server.Requests().size());
        const qsizetype otherBefore = other.Requests().size();
        s.SetExternalFiles(c.ExternalFiles);
        s.ExcludeFilters().Clear();
        if (!c.Exclude.isEmpty())
            s.ExcludeFilters().Add(c.Exclude);
        ASSERT_TRUE(Run());
        EXPECT_EQ(Files(), c.Files);
        EXPECT_EQ(FilesOnDisk(), c.Files);
        EXPECT_EQ(other.Requests().size() - otherBefore, c.OtherRequests);
        // Each redirect was asked for once: a refused target is not a failure to try again.
        const QStringList asked = RequestedPaths().mid(before);
        // Each redirect was asked for once: a refused target is not a failure to try again.
        for (const QString& path : {u"/r/other"_qs, u"/r/here"_qs, u"/r/tls"_qs})
            EXPECT_EQ(asked.count(path), 1) << path.toStdString();
    }
    EXPECT_EQ(Failed, QStringList());
}

TEST_F(FeatureTest, NoUpperFoldersKeepsPagesBelowTheStart)
{
    Page("/gallery/index.html", "<a href=\"../other/p.html\">up</a><a href=\"sub/p.html\">down</a>"
                                "<a href=\"../other/o.png\">file</a>");
    Page("/other/p.html", "<img src=\"op.png\">");
    Page("/gallery/sub/p.html", "<img src=\"gp.png\">");
    Pictures({"/other/op.png", "/gallery/sub/gp.png", "/other/o.png"});
    StartUrls = {Url("/gallery/index.html")};
    Project->Settings().SetScanDepth(2);
    Project->Settings().SetNoUpperFolders(true);
    ASSERT_TRUE(Run());
    // The page link up to /other/p.html is dropped, but the file link up to o.png is still
    // fetched, and the page below the start is scanned.
    EXPECT_EQ(Files(), QStringList({"gp.png", "o.png"}));
    EXPECT_EQ(Requests("/other/p.html"), 0);
}

TEST_F(FeatureTest, ContentTypesAndSizes)
{
    Page("/index.html", "<img src=\"photo.jpg\"><a href=\"123/\">folder</a><img src=\"small.png\">"
                        "<img src=\"tiny.png\"><img src=\"huge.png\"><img src=\"same.png\"><img src=\"gone.png\">"
                        "<a href=\"doc.pdf\">not wanted</a><img src=\"old.png\">");
    // Kept as photo.jpg though served as octet-stream.
    File("/photo.jpg", QByteArray(3000, 'j'), "application/octet-stream");
    // A folder address served as PNG is saved as 123.png, with its width read from the header.
    File("/123/", Png(300, 300, 3000), "image/png");
    File("/small.png", Png(300, 300, 500)); // below the minimum size
    File("/tiny.png", Png(50, 300, 3000));  // below the minimum width
    File("/huge.png", Png(300, 300, 9000)); // above the maximum size
    File("/same.png", Png(300, 300, 3000));
    File("/doc.pdf", QByteArray(3000, 'p'), "application/pdf");
    Server.On("/old.png", TTestReply::Redirect(302, "/new.png"));
    File("/new.png", Png(300, 300, 3000));
    // same.png is already on disk with the 3000-byte size the server reports.
    QDir().mkpath(Dest());
    // Already there with the same size: adopted, not downloaded.
    const QByteArray existing(3000, 'e');
    QFile same(Dest() + QStringLiteral("same.png"));
    ASSERT_TRUE(same.open(QIODevice::WriteOnly));
    same.write(existing);
    same.close();
    StartUrls = {Url("/index.html")};
    TVQProjectSettings& s = Project->Settings();
    // The folder URL looks like a page: it is fetched only above the last level.
    s.SetScanDepth(2);
    s.SetMinSize(1);
    // 500 bytes falls under the minimum of 1 and 9000 over the maximum of 8, while 3000 passes
    // both.
    s.SetMaxSize(8);
    s.SetMinWidth(100);
    s.SetMinHeight(100);
    ASSERT_TRUE(Run());
    // doc.pdf is dropped because its type is not in the list, and old.png is kept under its
    // redirect target's name.
    const QStringList kept = {"123.png", "new.png", "photo.jpg", "same.png"};
    EXPECT_EQ(Files(), kept);
    EXPECT_EQ(FilesOnDisk(), kept);
    TFileList& list = Project->FileList();
    const int adopted = list.IndexOf(Dest() + QStringLiteral("same.png"));
    ASSERT_GE(adopted, 0);
    // The file already on disk is adopted: not marked new and not overwritten.
    EXPECT_FALSE(list.IsNew(adopted));
    EXPECT_EQ(Box.Read(QStringLiteral("dest/same.png")), existing);
    const int folder = list.IndexOf(Dest() + QStringLiteral("123.png"));
    ASSERT_GE(folder, 0);
    EXPECT_EQ(list.Width(folder), 300);
    // Only photo.jpg, 123.png and new.png were downloaded.
    EXPECT_EQ(Project->FilesDownloaded(), 3);
}

TEST_F(FeatureTest, TwoAddressesWithOneNameAndSizeKeepBothFiles)
{
    // One connection: the first file is in the list before the second's headers arrive.
    Manager->SetMaxConcurrents(1);
    Page("/index.html", "<img src=\"x/p.png\"><img src=\"y/p.png\">");
    // Different pictures padded to the same 27 KiB, under the same file name.
    const QByteArray first = Png(200, 200, 27 * 1024);
    const QByteArray second = Png(300, 300, 27 * 1024);
    File("/x/p.png", first);
    File("/y/p.png", second);
    StartUrls = {Url("/index.html")};
    ASSERT_TRUE(Run());
    // The second file gets a numbered name, and each file holds its own address's bytes.
    ASSERT_EQ(Files(), QStringList({"p-001.png", "p.png"}));
    const TFileList& list = Project->FileList();
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_EQ(Box.Read(list.Strings(i).mid(Box.Path().size() + 1)), list.Url(i).endsWith(u"/x/p.png") ? first : second);
}

TEST_F(FeatureTest, AFileJustDownloadedUnderTheNameIsNotAdopted)
{
    // x/p.png is on disk under its final name but not yet reported when the headers of
    // y/p.png, of the same size, are handled. z.png holds the main thread meanwhile.
    Manager->SetMaxConcurrents(3);
    // The long interval keeps progress reports out of the timing this case sets up.
    Manager->ProgressInterval = 60000;
    Page("/index.html", "<img src=\"x/p.png\"><img src=\"y/p.png\"><img src=\"z.png\">");
    const QByteArray first = Png(200, 200, 27 * 1024);
    const QByteArray second = Png(300, 300, 27 * 1024);
    TTestReply slowBody = TTestReply::Text(first, "image/png");
    // x/p.png's body is held 1200 ms, y/p.png answers after 600 ms and z.png after 200 ms.
    slowBody.DelayMs = 1200;
    Server.On("/x/p.png", slowBody);
    const auto after = [](int ms, const QByteArray& body) {
        return [ms, body](const TTestRequest&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return TTestReply::Text(body, "image/png");
        };
    };
    Server.On("/y/p.png", after(600, second));
    Server.On("/z.png", after(200, Png(100, 100)));
    const QString firstFile = Dest() + QStringLiteral("p.png");
    // The HEAD of z.png blocks for up to 500 × 10 ms, until x/p.png exists on disk under its final
    // name.
    Manager->OnDone = [&](TDownloadItem& item, const QString& method) {
        if (method == u"HEAD" && item.Url().endsWith(u"/z.png"))
            for (int i = 0; i < 500 && !QFileInfo::exists(firstFile); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    StartUrls = {Url("/index.html")};
    ASSERT_TRUE(Run());
    ASSERT_EQ(Files(), QStringList({"p-001.png", "p.png", "z.png"}));
    const TFileList& list = Project->FileList();
    for (int i = 0; i < list.Count(); ++i) {
        if (!list.Url(i).endsWith(u"/p.png"))
            continue;
        EXPECT_EQ(Box.Read(list.Strings(i).mid(Box.Path().size() + 1)), list.Url(i).endsWith(u"/x/p.png") ? first : second);
    }
}

TEST_F(FeatureTest, NonLatinLinksOfUtf8PagesAreFetched)
{
    const QByteArray html = "<title>\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE</title>"
                            "<img src=\"\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE" "1.png\">";
    const QString text = QString::fromUtf8(html);
    // UTF-16 little-endian with a byte-order mark.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const struct
    {
        const char* Name;
        QByteArray Body;
        QByteArray Type;
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + html, "text/html"},
        {"UTF-16 byte-order mark", utf16.encode(text), "text/html"},
        {"charset header", html, "text/html; charset=utf-8"},
        {"META charset", "<meta charset=\"utf-8\">" + html, "text/html"},
    };
    // The link is asked for in percent-encoded UTF-8.
    File("/%D1%84%D0%BE%D1%82%D0%BE1.png");
    StartUrls = {Url("/index.html")};
    // The name shows both the page title and the link's own name.
    Project->Settings().SetIntFileName(QStringLiteral("{PageTitle} {FileName}"));
    int asked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Project->Reset();
        QDir(Dest()).removeRecursively();
        Server.On("/index.html", TTestReply::Text(c.Body, c.Type));
        ASSERT_TRUE(Run());
        // Each case adds exactly one request for the picture.
        EXPECT_EQ(Requests("/%D1%84%D0%BE%D1%82%D0%BE1.png"), ++asked);
        EXPECT_EQ(Files(), QStringList({QString::fromUtf8("\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE \xD1\x84\xD0\xBE\xD1\x82\xD0\xBE" "1.png")}));
    }
}

TEST_F(FeatureTest, RefreshThatOnlyWaitsIsNoLink)
{
    Page("/index.html", "<meta http-equiv=\"refresh\" content=\"5\"><img src=\"w.png\">");
    File("/w.png");
    StartUrls = {Url("/index.html")};
    ASSERT_TRUE(Run());
    EXPECT_EQ(Files(), QStringList({"w.png"}));
    // A refresh with only a delay and no URL is not taken as a link to "5".
    EXPECT_EQ(Requests("/5"), 0);
}

TEST_F(FeatureTest, NamingTemplatesEndToEnd)
{
    Page("/index.html", "<img src=\"pics/a/x.png?id=42\"><img src=\"EXT/ext/y.png\"><img src=\"show.php\">");
    File("/pics/a/x.png");
    File("/ext/y.png");
    File("/show.php", Png(200, 200), "image/png");
    StartUrls = {Url("/index.html")};
    TVQProjectSettings& s = Project->Settings();
    s.SetIntLinksPath(QStringLiteral("{UrlPath}"));
    s.SetIntFileName(QStringLiteral("{UrlParam:id}"));
    s.SetExtLinksPath(QStringLiteral("{Domain}\\{UrlPath}"));
    s.SetExtFileName(QStringLiteral("{PageTitle}"));
    ASSERT_TRUE(Run());
    // The page has no title. show.php serves a picture, but its URL names a page type, which
    // wins: a page link on the last level.
    EXPECT_EQ(Files(), QStringList({"localhost/ext/unknown.png", "pics/a/42.png"}));
    EXPECT_EQ(Requests("/show.php"), 0);
}

TEST_F(FeatureTest, StartingAddressPatternsExpand)
{
    Pictures({"/p1.png", "/p2.png", "/p3.png"});
    // The range pattern expands to three start addresses, and each becomes a work link.
    StartUrls = {Url("/p[1-3].png")};
    ASSERT_TRUE(Run());
    EXPECT_EQ(Files(), QStringList({"p1.png", "p2.png", "p3.png"}));
    EXPECT_EQ(Project->WorkLinks().Count(), 3);
}

TEST_F(FeatureTest, CustomParserRule)
{
    Page("/index.html", "<span onclick=\"showPic('pics/p1.png')\">one</span>");
    File("/pics/p1.png");
    StartUrls = {Url("/index.html")};
    // Entries are read as a pattern followed by its template, where {$1} is the pattern's first
    // capture.
    Project->Settings().RegexList().Add(QStringLiteral("showPic\\('([^']+)'\\)"));
    Project->Settings().RegexList().Add(QStringLiteral("{$1}"));
    ASSERT_TRUE(Run());
    EXPECT_EQ(Files(), QStringList({"p1.png"}));
}

TEST_F(FeatureTest, LastItemFailingStillFinishes)
{
    // missing.png has no reply set on the server, so its download fails.
    Page("/index.html", "<img src=\"ok.png\"><img src=\"missing.png\">");
    File("/ok.png");
    StartUrls = {Url("/index.html")};
    Manager->SetMaxConcurrents(1);
    ASSERT_TRUE(Run());
    EXPECT_EQ(Project->Status(), psFinished);
    EXPECT_EQ(Files(), QStringList({"ok.png"}));
    // The failure reaches the front end's handler, and the run still finishes and cleans up its
    // resume files.
    EXPECT_EQ(Failed, QStringList({Url("/missing.png")}));
    EXPECT_FALSE(WorkingFilesExist());
}

TEST_F(FeatureTest, RefusedLoginStopsTheRun)
{
    Page("/index.html", "<img src=\"i.png\">");
    Project->StartUrls().Add(Url("/index.html"));
    Project->SetManualLogin(true);
    QString asked;
    // Refusing the manual login ends Start before any request, leaving the project stopped and
    // able to restart.
    Project->SetOnManualLogin([&](TVQProject*, const QString& url, QString&, QString&) {
        asked = url;
        return false;
    });
    EXPECT_FALSE(Project->Start());
    EXPECT_EQ(asked, Url("/index.html"));
    EXPECT_EQ(Project->Status(), psStopped);
    EXPECT_TRUE(Project->CanRestart());
    EXPECT_EQ(Requests("/index.html"), 0);
}

TEST_F(FeatureTest, BrowserParserWithoutBrowser)
{
    Page("/index.html", "<img src=\"i.png\">");
    File("/i.png");
    StartUrls = {Url("/index.html")};
    Project->StartUrls().Add(StartUrls.first());
    // Browser-only parsing with no extractor installed makes Start throw.
    Project->Settings().SetPageParser(ppChromium);
    try {
        Project->Start();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), BrowserParserMissingMessage());
    }
    EXPECT_EQ(Project->Status(), psStopped);
    EXPECT_FALSE(Project->Started());
    // Both parsers without a browser still run, with the simple parser alone.
    Project->Settings().SetPageParser(ppBoth);
    ASSERT_TRUE(Run());
    EXPECT_EQ(Files(), QStringList({"i.png"}));
}

} // namespace
