/*
 * Tests for TLinkExtractor, which scans HTML bytes, resolves each listed tag attribute against the
 * page or BASE address and reports it to the OnLink handler, while also filling an optional list
 * of links and exposing the page title and meta refresh target. The Extract helper builds a fresh
 * extractor for each call and records every handler event as one "TAG|link|anchor|image" string.
 * It returns those events with the link list and the ExtractPage result, so the table-driven cases
 * compare whole event sequences in order. Later tests cover the tag tables, title and refresh,
 * buffer limits and independent extractors on several threads.
 */
#include "core/Exception.h"
#include "html/LinkExtractor.h"
#include "html/Printers.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

const QString kPage = QStringLiteral("http://example.com/dir/page.html");

struct TResult
{
    bool Extracted = false;
    QStringList Events; // "TAG|link|anchor text|image"
    QStringList Links;
};

// A null tags pointer leaves the extractor's default tag table in place, because SetTags is called
// only for an explicit list. A new extractor per call keeps the events of one page out of the
// next, which the thread test relies on.
TResult Extract(const QByteArray& page, const QString& baseUrl = kPage, const QStringList* tags = nullptr)
{
    TResult result;
    TLinkExtractor extractor;
    if (tags)
        extractor.SetTags(*tags);
    extractor.SetBaseUrl(baseUrl);
    extractor.SetOnLink([&](TLinkExtractor* sender, const QString& link, const QString& tag, const QString& anchor,
                            const QString& img) {
        // Each event must name this extractor as its sender, not another instance.
        EXPECT_EQ(sender, &extractor);
        result.Events.append(QStringList{tag, link, anchor, img}.join(u'|'));
    });
    // ExtractPage returns false for an empty page, as EmptyPageAndLongLines expects.
    result.Extracted = extractor.ExtractPage(page, &result.Links);
    return result;
}

// Builds a QStringList from UTF-8 literals so that expected event lists read as plain initializer
// lists.
QStringList L(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

// Each case states the full event list, and an empty list means nothing is reported. An anchor is
// reported at its closing tag with its entity-decoded text, its blanks collapsed, and the last
// image inside it, after that image's own event. Mailto, javascript, ftp and data addresses are
// dropped, a bare fragment reports the page itself, and other fragments are cut off.
TEST(LinkExtractor, ReportsLinks)
{
    const struct
    {
        const char* Name;
        QByteArray Page;
        QStringList Expected;
    } cases[] = {
        {"relative and root-relative", "<img src=\"pic.jpg\"><IMG SRC='/root.jpg'>",
         L({"IMG SRC|http://example.com/dir/pic.jpg||", "IMG SRC|http://example.com/root.jpg||"})},
        {"BASE affects the links after it",
         "<img src=a.jpg><base href=\"http://other.org/sub/\"><img src=b.jpg><base href=\"\"><img src=c.jpg>",
         L({"IMG SRC|http://example.com/dir/a.jpg||", "IMG SRC|http://other.org/sub/b.jpg||",
            "IMG SRC|http://example.com/dir/c.jpg||"})},
        {"relative BASE href resolves against the page", "<base href=\"/assets/\"><img src=c.jpg>",
         L({"IMG SRC|http://example.com/assets/c.jpg||"})},
        {"mailto, javascript and a bare fragment",
         "<a href=\"mailto:x@example.com\">m</a><a href=\"javascript:go()\">j</a><a href=\"#top\">t</a>",
         L({"A HREF|http://example.com/dir/page.html|t|"})},
        {"other schemes and fragments", "<img src=\"ftp://h/x.jpg\"><img src=\"data:image/png;base64,AA\"><img src=\"x.jpg#f\">",
         L({"IMG SRC|http://example.com/dir/x.jpg||"})},
        {"anchor wrapping an image", "<a href=\"big.jpg\"><img src=\"small.jpg\"> Big\n picture</a>",
         L({"IMG SRC|http://example.com/dir/small.jpg||",
            "A HREF|http://example.com/dir/big.jpg|Big picture|http://example.com/dir/small.jpg"})},
        {"second anchor replaces an unclosed first", "<a href=one.html>One <a href=two.html>Two</a>",
         L({"A HREF|http://example.com/dir/two.html|Two|"})},
        {"anchor still open at the end", "<a href=x.html>never closed", L({})},
        {"anchor text entities decoded", "<a href=x.html>Tom &amp; Jerry &lt;3</a>",
         L({"A HREF|http://example.com/dir/x.html|Tom & Jerry <3|"})},
        {"repeated src reports the first value twice", "<img src=first.jpg src=second.jpg>",
         L({"IMG SRC|http://example.com/dir/first.jpg||", "IMG SRC|http://example.com/dir/first.jpg||"})},
        {"scheme and host canonicalised", "<a href=\"HTTPS://Example.COM/a/../B c.html\">x</a>",
         L({"A HREF|https://example.com/B%20c.html|x|"})},
        {"script code and comments hide links",
         "<script src=s.js>document.write('<img src=in.jpg>')</script><!-- <img src=c.jpg> --><img src=out.jpg>",
         L({"SCRIPT SRC|http://example.com/dir/s.js||", "IMG SRC|http://example.com/dir/out.jpg||"})},
        {"several attributes of one tag in source order", "<object data=d.swf name=n codebase=/cb/>",
         L({"OBJECT DATA|http://example.com/dir/d.swf||", "OBJECT NAME|http://example.com/dir/n||",
            "OBJECT CODEBASE|http://example.com/cb/||"})},
        {"empty values and unlisted tags", "<img src=\"\"><video src=v.mp4><a name=top>x</a>", L({})},
    };
    // The case name goes into the failure message so that a broken row can be found.
    for (const auto& c : cases)
        EXPECT_EQ(Extract(c.Page).Events, c.Expected) << c.Name;
}

TEST(LinkExtractor, LinksListKeepsTheResolvedForm)
{
    // The event form decodes "&amp;" and percent-encodes the space, while the Links list keeps
    // both as written in the page, only resolved against the base.
    const TResult result = Extract("<a href=\"list.php?a=1&amp;b=2\">L</a><img src=\"a b.jpg\">");
    EXPECT_EQ(result.Events, L({"A HREF|http://example.com/dir/list.php?a=1&b=2|L|",
                                "IMG SRC|http://example.com/dir/a%20b.jpg||"}));
    // Reported in document order: the anchor at its closing tag, before the image.
    EXPECT_EQ(result.Links, L({"http://example.com/dir/list.php?a=1&amp;b=2", "http://example.com/dir/a b.jpg"}));
}

TEST(LinkExtractor, TagTables)
{
    // The page mixes tags from the default table with an attribute (data-src) and a tag (video)
    // that the table leaves out.
    const QByteArray page = "<script src=s.js></script><embed src=e.swf><img data-src=lazy.jpg src=a.jpg>"
                            "<form target=f.html><video src=v.mp4>";
    EXPECT_EQ(Extract(page).Events,
              L({"SCRIPT SRC|http://example.com/dir/s.js||", "EMBED SRC|http://example.com/dir/e.swf||",
                 "IMG SRC|http://example.com/dir/a.jpg||", "FORM TARGET|http://example.com/dir/f.html||"}));

    // With the eleven-entry crawl table, the SCRIPT and FORM attributes drop out and only EMBED
    // SRC and IMG SRC remain for this page.
    const QStringList crawl = CrawlLinkTags();
    EXPECT_EQ(crawl.size(), 11);
    EXPECT_EQ(Extract(page, kPage, &crawl).Events,
              L({"EMBED SRC|http://example.com/dir/e.swf||", "IMG SRC|http://example.com/dir/a.jpg||"}));

    // Commas or blanks, any case; a line without an attribute is ignored.
    const QStringList custom = {QStringLiteral("img, data-src src"), QStringLiteral("video")};
    // The data-src link comes first because that attribute stands first in the IMG tag, and the
    // bare "video" line adds nothing.
    EXPECT_EQ(Extract(page, kPage, &custom).Events,
              L({"IMG DATA-SRC|http://example.com/dir/lazy.jpg||", "IMG SRC|http://example.com/dir/a.jpg||"}));
}

TEST(LinkExtractor, TitleAndRefresh)
{
    // HtmlSource gives direct access to the lines Extract works on, so the page can be set line by
    // line without ExtractPage.
    TLinkExtractor extractor;
    extractor.SetBaseUrl(kPage);
    extractor.HtmlSource() = QStringList{QStringLiteral("<title>Caf\u00C3\u00A9</title>"),
                                         QStringLiteral("<meta http-equiv=refresh content=\"0; url=../next.html\">")};
    EXPECT_TRUE(extractor.Extract());
    EXPECT_EQ(extractor.Title(), QStringLiteral(u"Caf\u00E9")) << "UTF-8 bytes held one per character";
    // "../next.html" resolves against the page folder /dir/, one level up, to /next.html.
    EXPECT_EQ(extractor.RedirectUrl(), u"http://example.com/next.html");

    // The refresh target is about 2100 characters long; it is rejected, so RedirectUrl stays empty
    // even though extraction succeeds.
    const QByteArray tooLong = "<meta http-equiv=refresh content=\"0; url=/" + QByteArray(2100, 'x') + "\">";
    TLinkExtractor another;
    another.SetBaseUrl(kPage);
    EXPECT_TRUE(another.ExtractPage(tooLong));
    EXPECT_TRUE(another.RedirectUrl().isEmpty()) << "cannot be combined";

    // A refresh that names no address would lead back to the page itself.
    for (const QByteArray content : {"5", "5;", "5; url="}) {
        TLinkExtractor waiting;
        waiting.SetBaseUrl(kPage);
        EXPECT_TRUE(waiting.ExtractPage("<meta http-equiv=refresh content=\"" + content + "\">"));
        EXPECT_TRUE(waiting.RedirectUrl().isEmpty()) << content.constData();
    }
}

TEST(LinkExtractor, EmptyPageAndLongLines)
{
    const TResult empty = Extract(QByteArray());
    EXPECT_FALSE(empty.Extracted);
    EXPECT_TRUE(empty.Events.isEmpty());

    // This page holds one line of more than 20000 characters. With the default buffer ExtractPage
    // throws, while a buffer 1024 bytes larger than the page lets both images through.
    const QByteArray page = "<img src=a.jpg>" + QByteArray(20000, ' ') + "<img src=b.jpg>";
    TLinkExtractor extractor;
    extractor.SetBaseUrl(kPage);
    EXPECT_THROW(extractor.ExtractPage(page), Exception);
    QStringList links;
    TLinkExtractor sized;
    sized.SetBaseUrl(kPage);
    sized.SetBufferSize(page.size() + 1024);
    EXPECT_TRUE(sized.ExtractPage(page, &links));
    EXPECT_EQ(links.size(), 2);
}

TEST(LinkExtractor, ExtractorsOnSeveralThreads)
{
    // Three hundred lines, each an anchor wrapping an image, give 600 events: one IMG SRC and one
    // A HREF per line.
    QByteArray page;
    for (int i = 0; i < 300; ++i)
        page += "<a href=\"p" + QByteArray::number(i) + ".html\"><img src=\"i" + QByteArray::number(i) + ".jpg\">" +
                QByteArray::number(i) + "</a>\n";
    // The single-threaded run is the reference that every thread's results must equal.
    const QStringList expected = Extract(page).Events;
    ASSERT_EQ(expected.size(), 600);

    // Each thread checks its own results; a shared state between extractors would mix them up.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    // Each thread writes only its own counter, and the vector is never resized while the threads
    // run, so the counters need no locking.
    for (int& count : mismatches)
        threads.emplace_back([&page, &expected, &count] {
            for (int round = 0; round < 20; ++round)
                count += Extract(page).Events != expected;
        });
    for (auto& thread : threads)
        thread.join();
    // Each of the four threads must have matched in all twenty rounds.
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

} // namespace
