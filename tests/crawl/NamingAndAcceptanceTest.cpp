/*
 * Tests a project's rules for naming saved files, filtering URLs and accepting links and pages,
 * and the link extraction of a downloaded page. RulesTest gives every test one project with a
 * destination folder, a starting page and an allowed path. PathFor builds a download item from a
 * URL and a referer, runs it through TargetFolder, TargetFileName and ApplyAutoNumber in that
 * order, and cuts off the destination prefix. The tests then change settings on that project and
 * check what MatchesUrlFilters, AcceptLink, ShouldScanPage and NormalizeLink answer. The last test
 * calls ExtractPageLinks directly with its own rules and no project.
 */
#include "crawl/CrawlFixture.h"
#include "crawl/DestinationNaming.h"
#include "crawl/PageExtraction.h"
#include "download/ParsedLinks.h"
#include "url/UrlUtils.h"

#include <gtest/gtest.h>

namespace {

// Naming and link rules of a project whose starting page is http://www.site.com/gallery/.
class RulesTest : public ProjectFolderTest
{
protected:
    void SetUp() override
    {
        // The base fixture runs first, so that Box exists before the destination folder is taken
        // from it.
        ProjectFolderTest::SetUp();
        Project.SetDestinationDir(Box.File(QStringLiteral("dest")));
        Project.WorkLinks().Add(QStringLiteral("http://www.site.com/gallery/index.html"));
        Project.AllowedPaths().Add(QStringLiteral("http://www.site.com/gallery/"));
        // Clearing the exclude filters means no test starts with an exclusion it did not add
        // itself; UrlFilters adds its own.
        Project.Settings().ExcludeFilters().Clear();
        // With image/jpeg wanted, a marked ".jpg" link is taken as a file in LinkGateAndVariants
        // while a marked ".zip" link is not.
        Project.Settings().MimeTypes().Add(QStringLiteral("image/jpeg"));
    }

    // The trailing slash makes mid(Dest().size()) leave a relative path with no leading separator.
    QString Dest() const { return Box.File(QStringLiteral("dest")) + u'/'; }

    // The final path of a file: folder, name and number, relative to the destination folder.
    QString PathFor(const QString& url, const QString& referer = QStringLiteral("http://www.site.com/gallery/index.html"))
    {
        // A local item stands in for a real download; only its URL and referer feed the templates.
        TDownloadItem item;
        item.SetUrl(url);
        item.SetReferer(referer);
        // The number is applied to the whole path after folder and name are joined, because
        // numbering counts per folder (see AutoNumbersCountPerFolder).
        const QString path = Project.ApplyAutoNumber(Project.TargetFolder(item) + Project.TargetFileName(item));
        // A path outside the destination fails the calling test here, and is still returned so the
        // comparison reports it too.
        EXPECT_TRUE(path.startsWith(Dest())) << path.toStdString();
        return path.mid(Dest().size());
    }

    TVQProject Project;
};

// Each case sets the same folder and name template for internal and external links, so the result
// does not depend on which kind the URL is taken for.
TEST_F(RulesTest, NamingTemplates)
{
    // Titles are looked up by page URL; the referer of a case decides whether the "titled" page's
    // title is used or "unknown" is put in.
    Project.UrlTitles().Add(QStringLiteral("http://www.site.com/gallery/titled.html"), QStringLiteral("Summer: Beach?"));
    struct TCase
    {
        const char* Folder;
        const char* Name;
        const char* Url;
        const char* Referer;
        const char* Expected;
    };
    const TCase cases[] = {
        {"", "{FileName}", "http://www.site.com/a/b/c.jpg", "", "c.jpg"},
        {"{UrlPath}", "{FileName}", "http://www.site.com/a/b/c.jpg", "", "a/b/c.jpg"},
        {"{Domain}\\{UrlPath}", "{FileName}", "http://www.site.com/a/c.jpg", "", "site.com/a/c.jpg"},
        {"", "{UrlParam:id}", "http://www.site.com/a/c.jpg?id=42&x=1", "", "42.jpg"},
        {"", "x{UrlParam:id}", "http://www.site.com/a/c.jpg", "", "x.jpg"},
        {"{Unknown}", "{FileName}", "http://www.site.com/c.jpg", "", "{Unknown}/c.jpg"},
        {"", "{PageTitle}", "http://www.site.com/c.jpg", "http://www.site.com/gallery/untitled.html", "unknown.jpg"},
        {"", "{title}", "http://www.site.com/c.jpg", "http://www.site.com/gallery/titled.html", "Summer- Beach.jpg"},
        {"{RefDomain}", "{FileType}_{FileExt}", "http://www.site.com/c.jpg", "http://other.org/p.html",
         "other.org/image_jpg.jpg"},
        {"", "a??::b", "http://www.site.com/c.jpg", "", "a-b.jpg"},
        // Values never climb out of the destination folder.
        {"{UrlParam:d}", "{UrlParam:n}", "http://www.site.com/c.jpg?d=../../etc&n=..", "", "etc/...jpg"},
        {"/abs/{UrlParam:d}", "{FileName}", "http://www.site.com/c.jpg?d=..\\..\\x", "", "abs/x/c.jpg"},
    };
    // The loop reuses one project, so each case must set all four templates again.
    for (const TCase& c : cases) {
        Project.Settings().SetIntLinksPath(QString::fromUtf8(c.Folder));
        Project.Settings().SetIntFileName(QString::fromUtf8(c.Name));
        Project.Settings().SetExtLinksPath(QString::fromUtf8(c.Folder));
        Project.Settings().SetExtFileName(QString::fromUtf8(c.Name));
        // An empty referer in a case stands for the site's root page, not for no referer at all.
        const QString referer = *c.Referer ? QString::fromUtf8(c.Referer) : QStringLiteral("http://www.site.com/");
        EXPECT_EQ(PathFor(QString::fromUtf8(c.Url), referer), QString::fromUtf8(c.Expected)) << c.Folder << " " << c.Name;
    }
}

// {AutoNo} counts in three digits from 001, separately for each folder: the second file in
// "gallery" gets 002, the first in "gallery/more" starts again at 001.
TEST_F(RulesTest, AutoNumbersCountPerFolder)
{
    Project.Settings().SetIntLinksPath(QStringLiteral("{UrlPath}"));
    Project.Settings().SetIntFileName(QStringLiteral("pic{AutoNo}"));
    EXPECT_EQ(PathFor(QStringLiteral("http://www.site.com/gallery/x.jpg")), u"gallery/pic001.jpg");
    EXPECT_EQ(PathFor(QStringLiteral("http://www.site.com/gallery/y.jpg")), u"gallery/pic002.jpg");
    EXPECT_EQ(PathFor(QStringLiteral("http://www.site.com/gallery/more/z.jpg")), u"gallery/more/pic001.jpg");
    // A path with nothing to number passes through unchanged.
    EXPECT_EQ(Project.ApplyAutoNumber(QStringLiteral("/d/plain.jpg")), u"/d/plain.jpg");
}

// MatchesUrlFilters with false checks the exclude filters and with true the restrictive ones, as
// the two halves of this test use them.
TEST_F(RulesTest, UrlFilters)
{
    TStrList& exclude = Project.Settings().ExcludeFilters();
    // A plain filter is matched as a substring without regard to case: "thumb" catches "/THUMBS/".
    exclude.Add(QStringLiteral("thumb"));
    // The ":regex:" filter is anchored with "$" and still matches "a.gif" in lower case, while
    // "a.gif.jpg" does not end in ".gif" and passes.
    exclude.Add(QStringLiteral(":regex: \\.GIF$"));
    const auto excluded = [this](const char* url) { return Project.MatchesUrlFilters(QString::fromUtf8(url), false); };
    EXPECT_TRUE(excluded("http://www.site.com/THUMBS/a.jpg"));
    EXPECT_TRUE(excluded("http://www.site.com/a.gif"));
    EXPECT_FALSE(excluded("http://www.site.com/a.gif.jpg"));
    EXPECT_FALSE(excluded("http://www.site.com/"));
    // With main pages ignored, a site's root with or without the slash and its index or default
    // page all count as excluded, while the gallery folder does not.
    Project.Settings().SetIgnoreMainPage(true);
    for (const char* url : {"http://www.site.com/", "http://www.site.com", "http://www.site.com/index.html",
                            "http://www.site.com/default.asp?x=1"})
        EXPECT_TRUE(excluded(url)) << url;
    EXPECT_FALSE(excluded("http://www.site.com/gallery/"));
    // Main pages of other sites count only when their pages are followed.
    EXPECT_FALSE(excluded("http://other.org/"));
    Project.Settings().SetExternalPages(true);
    EXPECT_TRUE(excluded("http://other.org/"));
    // Restrictive filters also match without regard to case: "gallery" matches "/Gallery/x".
    Project.Settings().RestrictiveFilters().Add(QStringLiteral("gallery"));
    EXPECT_TRUE(Project.MatchesUrlFilters(QStringLiteral("http://www.site.com/Gallery/x"), true));
    EXPECT_FALSE(Project.MatchesUrlFilters(QStringLiteral("http://www.site.com/"), true));
}

// AcceptLink's second argument is the page the link was found on, empty for the first group, and
// its third is set to whether the link is taken as a file.
TEST_F(RulesTest, LinkGateAndVariants)
{
    bool isFile = false;
    // Known URLs are recognised without "www." and without the trailing "/".
    Project.ProcessedUrls().Add(UrlKey(QStringLiteral("http://www.site.com/gallery/done")));
    EXPECT_FALSE(Project.AcceptLink(QStringLiteral("http://site.com/gallery/done/"), {}, isFile));
    EXPECT_FALSE(Project.AcceptLink(QStringLiteral("http://user:pw@www.site.com/gallery/done"), {}, isFile));
    EXPECT_TRUE(Project.AcceptLink(QStringLiteral("http://www.site.com/gallery/new.html"), {}, isFile));
    EXPECT_FALSE(isFile);
    // The trailing "*" marks a link as a file; the jpg is taken as one because the project wants
    // image/jpeg.
    EXPECT_TRUE(Project.AcceptLink(QStringLiteral("http://www.site.com/gallery/pic.jpg*"), {}, isFile));
    EXPECT_TRUE(isFile);
    // The mark alone does not make a file of a type the project does not want.
    EXPECT_TRUE(Project.AcceptLink(QStringLiteral("http://www.site.com/gallery/pic.zip*"), {}, isFile));
    EXPECT_FALSE(isFile);
    // Links that are not web addresses are refused.
    EXPECT_FALSE(Project.AcceptLink(QStringLiteral("mailto:x@site.com"), {}, isFile));

    const QString page = QStringLiteral("http://www.site.com/gallery/index.html");
    TVQProjectSettings& s = Project.Settings();
    s.SetExternalFiles(false);
    // With external files off, a file on another host is refused even though it was found on the
    // project's own page.
    EXPECT_FALSE(Project.AcceptLink(QStringLiteral("http://cdn.net/p.jpg"), page, isFile));
    s.SetExternalFiles(true);
    EXPECT_TRUE(Project.AcceptLink(QStringLiteral("http://cdn.net/p.jpg"), page, isFile));
    // The maker's own sites are never crawled, not even their files.
    EXPECT_FALSE(Project.AcceptLink(QStringLiteral("https://skarvo.brivane.example/logo.jpg*"), page, isFile));
    EXPECT_FALSE(Project.AcceptLink(QStringLiteral("http://www.brivane.example/a.jpg*"), page, isFile));
    // A page on another host is refused when found on the project's page, but accepted when the
    // page it was found on is on that same host.
    EXPECT_FALSE(Project.AcceptLink(QStringLiteral("http://cdn.net/p.html"), page, isFile));
    EXPECT_TRUE(Project.AcceptLink(QStringLiteral("http://cdn.net/p.html"), QStringLiteral("http://cdn.net/q.html"), isFile));
    s.SetExternalPages(true);
    EXPECT_TRUE(Project.AcceptLink(QStringLiteral("http://cdn.net/p.html"), page, isFile));

    // With upper folders forbidden, pages outside the starting folder are refused, files there are
    // still accepted, and subfolders of the starting folder stay open.
    s.SetNoUpperFolders(true);
    EXPECT_FALSE(Project.AcceptLink(QStringLiteral("http://www.site.com/other/p.html"), page, isFile));
    EXPECT_TRUE(Project.AcceptLink(QStringLiteral("http://www.site.com/other/p.jpg"), page, isFile));
    EXPECT_TRUE(Project.AcceptLink(QStringLiteral("http://www.site.com/gallery/sub/p.html"), page, isFile));

    EXPECT_EQ(TVQProject::NormalizeLink(QStringLiteral("www.x.com/a#frag")), u"http://www.x.com/a");
    EXPECT_EQ(TVQProject::NormalizeLink(QStringLiteral("HTTPS://x.com/")), u"HTTPS://x.com/");
    EXPECT_EQ(TVQProject::NormalizeLink(QStringLiteral("MailTo:a@b")), u"");
    EXPECT_EQ(TVQProject::NormalizeLink(QString()), u"");
}

// A second argument of 0 stops the scan, while 1 and -1 both allow it.
TEST_F(RulesTest, PageGate)
{
    TVQProjectSettings& s = Project.Settings();
    const QString inside = QStringLiteral("http://www.site.com/gallery/p.html");
    EXPECT_TRUE(Project.ShouldScanPage(inside, 1));
    EXPECT_TRUE(Project.ShouldScanPage(inside, -1));
    EXPECT_FALSE(Project.ShouldScanPage(inside, 0));
    // An outside page is scanned only once external pages are switched on.
    EXPECT_FALSE(Project.ShouldScanPage(QStringLiteral("http://cdn.net/p.html"), 1));
    s.SetExternalPages(true);
    EXPECT_TRUE(Project.ShouldScanPage(QStringLiteral("http://cdn.net/p.html"), 1));
    s.SetNoUpperFolders(true);
    EXPECT_FALSE(Project.ShouldScanPage(QStringLiteral("http://www.site.com/p.html"), 1));
    // With restrictive filters on, only matching pages are scanned, except the starting page
    // index.html, which stays scanned without containing "wanted".
    s.SetIsRestrictiveFilters(true);
    s.RestrictiveFilters().Add(QStringLiteral("wanted"));
    EXPECT_FALSE(Project.ShouldScanPage(inside, 1));
    EXPECT_TRUE(Project.ShouldScanPage(QStringLiteral("http://www.site.com/gallery/wanted.html"), 1));
    EXPECT_TRUE(Project.ShouldScanPage(QStringLiteral("http://www.site.com/gallery/index.html"), 1));
}

// Each regex rule pairs a pattern with a template in which "{$1}" is its first capture; the first
// rule turns an onclick handler into a link relative to the page.
TEST(PageExtraction, TypesTitleRulesAndEmbeddedAddresses)
{
    TCrawlRules rules;
    rules.AllowedPaths << QStringLiteral("http://site.com/");
    rules.RegexRules.emplace_back(QRegularExpression(QStringLiteral("show\\('([^']+)'\\)"),
                                                     QRegularExpression::CaseInsensitiveOption),
                                  QStringLiteral("{$1}"));
    rules.RegexRules.emplace_back(QRegularExpression(QStringLiteral("xmlns=\"([^\"]+)\"")), QStringLiteral("{$1}"));
    // Traced results below: the frame is reported twice with two types, the image inside a link
    // comes before that link, the refresh target loses "#top", and the percent-encoded address in
    // the /go link is decoded both inside that link and as a link of its own.
    const QByteArray page = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><title>T</title>"
                            "<meta http-equiv=\"refresh\" content=\"5;url=next.html#top\">"
                            "<frameset><frame src=\"f.html\"></frameset>"
                            "<a href=\"big.html\"><img src=\"small.jpg\"></a>"
                            "<a href=\"http://other.com/x.html\"><img src=\"http://other.com/o.jpg\"></a>"
                            "<span onclick=\"SHOW('pics/p.jpg')\">"
                            "<a href=\"/go?url=http%3A%2F%2Fdest.com%2Fz.jpg\">go</a>";
    TParsedLinks links;
    ExtractPageLinks(rules, QStringLiteral("http://site.com/dir/page.html"), page, links);
    // Count, LinkType and Links are read after switching to the extract mode.
    links.SetMode(plmExtract);
    QStringList got;
    for (int i = 0; i < links.Count(); ++i)
        got << QStringLiteral("%1 %2").arg(links.LinkType(i)).arg(links.Links(i));
    const QStringList expected = {
        "3 http://site.com/dir/f.html",
        "0 http://site.com/dir/f.html",
        "1 http://site.com/dir/small.jpg",
        "2 http://site.com/dir/big.html",
        "1 http://other.com/o.jpg",
        "0 http://other.com/x.html",
        "0 http://site.com/go?url=http://dest.com/z.jpg",
        "15 T",
        "4 http://site.com/dir/next.html",
        "0 http://site.com/dir/pics/p.jpg",
        "0 http://dest.com/z.jpg",
    };
    EXPECT_EQ(got, expected);

    // A page without a refresh reports none.
    TParsedLinks plain;
    // A plain page gives just its image and its title, in that order.
    ExtractPageLinks(rules, QStringLiteral("http://site.com/p.html"), "<title>P</title><img src=\"a.jpg\">", plain);
    plain.SetMode(plmExtract);
    ASSERT_EQ(plain.Count(), 2);
    EXPECT_EQ(plain.LinkType(0), ltImage);
    EXPECT_EQ(plain.LinkType(1), ltPageTitle);
}

} // namespace
