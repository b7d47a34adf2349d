/*
 * Tests THtmlParser and the tokenizer TCopyParser beneath it. Reports sets a tag callback and
 * collects each tag with its attributes, so most cases compare a page with the reports it yields.
 * Other tests read parser state after a parse: Title, AnchorText and RedirectUrl. They also check
 * what carries over from one parse to the next and the buffer limit that throws "Line too long".
 * The last two tests drive TCopyParser directly and compare its tokens with the bytes it copies to
 * output.
 */
#include "core/Exception.h"
#include "html/CopyParser.h"
#include "html/HtmlParser.h"
#include "html/Printers.h"

#include <gtest/gtest.h>

namespace {

// Every reported tag as "TAG" or "TAG: line | line".
QStringList Reports(THtmlParser& parser, const QByteArray& page)
{
    QStringList reports;
    // The callback stays on the parser after this returns. Calling Reports again on the same
    // parser replaces it. A null or empty attribute list gives the bare tag name.
    parser.SetOnHtmlTag([&](const QString& tag, const THtmlAttributes* attributes) {
        reports.append(attributes && attributes->Count() ? tag + QStringLiteral(": ") + attributes->Lines().join(QStringLiteral(" | ")) : tag);
    });
    parser.ParsePage(page);
    return reports;
}

QStringList Reports(const QByteArray& page)
{
    THtmlParser parser;
    return Reports(parser, page);
}

QStringList L(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

struct TTagCase
{
    const char* Name;
    QByteArray Page;
    QStringList Expected;
};

TEST(HtmlParser, ReportsTags)
{
    // Tag names are upper-cased and closing tags start with "/". Values lose their quotes.
    // "value=" with nothing after it is dropped, while alt="" is kept. A refresh META is reported
    // as REFRESH. Byte 0 stops the parse.
    const TTagCase cases[] = {
        {"names upper-cased, attributes as written", "<ImG SrC=a.jpg>x</IMG>", L({"IMG: SrC=a.jpg", "/IMG"})},
        {"blanks around = and quoted blank", "<img src = \"a b.jpg\" alt='x'>", L({"IMG: src=a b.jpg | alt=x"})},
        {"quoted values without a blank between", "<a href=\"x\"title='y'>", L({"A: href=x | title=y"})},
        {"line break inside quotes is dropped", "<img alt=\"one\r\ntwo\" src=a.jpg>", L({"IMG: alt=onetwo | src=a.jpg"})},
        {"line break does not separate attributes", "<img alt=x\nsrc=a.jpg>", L({"IMG: alt=xsrc=a.jpg"})},
        {"bare name, empty quoted value, empty value", "<input disabled alt=\"\" value=>", L({"INPUT: disabled | alt="})},
        {"unmatched quote runs to the tag end", "<img alt=\"x src=a.jpg>", L({"IMG: alt=\"x src=a.jpg"})},
        {"unterminated tag runs to the end", "<p>text<img src=a.jpg", L({"P", "IMG: src=a.jpg"})},
        {"blanks before names and after /", "< b>x< / b >", L({"B", "/B"})},
        {"script hides tags", "<script type=x>if (a < b) s = \"<img src=in.jpg>\";</b></script><img src=out.jpg>",
         L({"SCRIPT: type=x", "/SCRIPT", "IMG: src=out.jpg"})},
        {"unclosed script hides the rest", "<script>x<img src=a.jpg></b>", L({"SCRIPT"})},
        {"comment hides a tag", "<!-- <img src=a.jpg> --><p>", L({"P"})},
        {"comment with > inside", "<!-- a > b <img src=a.jpg> --><p>", L({"P"})},
        {"unterminated comment", "<!-- <img src=a.jpg>", L({})},
        {"declaration is page text", "<!DOCTYPE html><p>", L({"P"})},
        {"digit and 8-bit names are text", "<1img src=a> <\xE9img> <_x> <p>", L({"P"})},
        {"byte 0 ends the page", QByteArray("<a href=1>\0<img src=2>", 22), L({"A: href=1"})},
        {"refresh", "<meta http-equiv=\" Refresh \" content=\"0; URL=page2.html\">",
         L({"REFRESH: http-equiv= Refresh  | content=0; URL=page2.html"})},
        {"other META", "<meta name=x content=y>", L({"META: name=x | content=y"})},
    };
    for (const TTagCase& c : cases)
        EXPECT_EQ(Reports(c.Page), c.Expected) << c.Name;
}

// The target is the text after "url=", with quotes removed, or after the semicolon when there is
// no "url=". The result is empty when content holds only a delay or the header is not refresh, in
// any letter case.
TEST(HtmlParser, RefreshTargets)
{
    const struct
    {
        QByteArray Page;
        const char* Expected;
    } cases[] = {
        {"<meta http-equiv=Refresh content=\"0; URL=page2.html\">", "page2.html"},
        {"<META HTTP-EQUIV=\"REFRESH\" CONTENT=\"5\">", ""},
        {"<meta http-equiv=refresh content=\"5;\">", ""},
        {"<meta http-equiv=refresh content=\"3;url='a b.html'\">", "a b.html"},
        {"<meta http-equiv=refresh content=\"1; /next\">", "/next"},
        {"<meta http-equiv=content-type content=\"text/html; charset=x\">", ""},
    };
    for (const auto& c : cases) {
        THtmlParser parser;
        parser.ParsePage(c.Page);
        EXPECT_EQ(parser.RedirectUrl(), QString::fromUtf8(c.Expected)) << c.Page.constData();
    }
}

// Blank runs and line breaks collapse to one blank and are trimmed. Entities stay as written, and
// bytes that are not valid UTF-8 are read as Latin-1, so \xE9 becomes é.
TEST(HtmlParser, TitleAndAnchorText)
{
    const struct
    {
        const char* Name;
        QByteArray Page;
        const char* Title;
        const char* Anchor;
    } cases[] = {
        {"lines and blanks collapse, UTF-8, entities kept",
         "<title>\n  Caf\xC3\xA9   au\tlait\r\n &amp; co </title>", "Caf\xC3\xA9 au lait &amp; co", ""},
        {"8-bit text that is not UTF-8", "<title>Caf\xE9</title>", "Caf\xC3\xA9", ""},
        {"tags inside the anchor leave blanks", "<a href=x>One<b>two</b> <i>three</i></a>", "", "One two three"},
        {"unclosed A moves the capture into the title", "<title>Page <a href=x>link text</title> rest</a>",
         "link text", ""},
        {"last title wins", "<title>one</title><title>two</title>", "two", ""},
        {"empty elements", "<title></title><a href=x></a>", "", ""},
        {"first tag of the page", "<title>T</title>", "T", ""},
    };
    for (const auto& c : cases) {
        THtmlParser parser;
        // ParsePage returns true for these non-empty pages, while an empty string gives false in
        // the next test.
        EXPECT_TRUE(parser.ParsePage(c.Page)) << c.Name;
        EXPECT_EQ(parser.Title(), QString::fromUtf8(c.Title)) << c.Name;
        EXPECT_EQ(parser.AnchorText(), QString::fromUtf8(c.Anchor)) << c.Name;
    }
}

TEST(HtmlParser, StateAcrossParses)
{
    THtmlParser parser;
    parser.Parse(QStringLiteral("<title>T</title><a>keep</a><meta http-equiv=refresh content=1;url=x>"));
    EXPECT_EQ(parser.Title(), u"T");
    EXPECT_EQ(parser.RedirectUrl(), u"x");

    // An empty page clears the title and refresh target; the anchor text stays.
    EXPECT_FALSE(parser.Parse(QString()));
    EXPECT_EQ(Reports(parser, QByteArray()), QStringList());
    EXPECT_TRUE(parser.Title().isEmpty());
    EXPECT_TRUE(parser.RedirectUrl().isEmpty());
    EXPECT_EQ(parser.AnchorText(), u"keep");

    // A script left open does not hide the tags of the next page.
    Reports(parser, "<script>");
    EXPECT_EQ(Reports(parser, "<img src=a>"), L({"IMG: src=a"}));
}

TEST(HtmlParser, HtmlSourceIsTakenByteForByte)
{
    THtmlParser parser;
    // Characters of the 8-bit code page come back as the same characters in attribute values.
    parser.SetHtmlSource({QStringLiteral(u"<title>x</title>"), QStringLiteral(u"<img src=\"caf\u00E9 \u20AC.jpg\">")});
    QStringList values;
    parser.SetOnHtmlTag([&](const QString& tag, const THtmlAttributes* attributes) {
        // The lookup uses the upper-case name while the page wrote "src", so Value matches names
        // whatever their case.
        if (tag == u"IMG")
            values.append(attributes->Value(u"SRC"));
    });
    EXPECT_TRUE(parser.Parse());
    EXPECT_EQ(values, QStringList{QStringLiteral(u"caf\u00E9 \u20AC.jpg")});
    EXPECT_EQ(parser.Title(), u"x");
}

TEST(HtmlParser, LineTooLong)
{
    // 20000 bytes with no line break are more than the default buffer holds, so the parse throws.
    QByteArray page = "<p>" + QByteArray(20000, 'x') + "<img src=a.jpg>";
    THtmlParser parser;
    try {
        parser.ParsePage(page);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Line too long");
    }
    // A buffer larger than the whole page lets the same page through.
    parser.SetBufferSize(page.size() + 1024);
    EXPECT_EQ(Reports(parser, page), L({"P", "IMG: src=a.jpg"}));

    // Nothing after a byte 0 is read, so it cannot be too long.
    THtmlParser ended;
    EXPECT_EQ(Reports(ended, QByteArray("<p>\0", 4) + page), L({"P"}));

    // Many short lines pass through a small buffer with the same result as a large one.
    QByteArray lines;
    // Each of the 200 anchors gives an A and a /A report, 400 in all. The anchor text "page\n199"
    // of the last one collapses to "page 199".
    for (int i = 0; i < 200; ++i)
        lines += "<a href=\"p" + QByteArray::number(i) + ".html\">page\n" + QByteArray::number(i) + "</a>\n";
    THtmlParser small;
    small.SetBufferSize(40);
    const QStringList expected = Reports(parser, lines);
    EXPECT_EQ(Reports(small, lines), expected);
    EXPECT_EQ(small.AnchorText(), u"page 199");
    EXPECT_EQ(expected.size(), 400);
}

TEST(CopyParser, TokensBlanksAndOutput)
{
    TCopyOutput output;
    output.Keep();
    // Keep makes the output retain what is copied, so Kept can return it. The constructor already
    // reads the first token, copying only the blanks before it.
    TCopyParser parser(QByteArrayView("  ab_1 9\xE9<\n>x"), output, 1024);
    EXPECT_EQ(parser.Token(), toIdentifier);
    EXPECT_EQ(parser.TokenBytes(), "ab_1");
    EXPECT_EQ(output.Kept(0, output.Position()), "  ") << "the first token is not copied";
    // A digit and an 8-bit byte come back as tokens of their own byte value. TokenString reads
    // 0xE9 as Latin-1 é.
    EXPECT_EQ(parser.NextToken(), '9');
    EXPECT_EQ(parser.NextToken(), 0xE9);
    EXPECT_EQ(parser.TokenString(), QStringLiteral(u"\u00E9"));
    EXPECT_EQ(output.Kept(0, output.Position()), "   9\xE9");
    // Skipped tokens are not copied: the output is unchanged here and at the end.
    EXPECT_EQ(parser.SkipToken(false), '<');
    // SkipToToken returns the bytes passed over. Moving past the newline makes SourceLine 2.
    EXPECT_EQ(parser.SkipToToken(toIdentifier), "\n>");
    EXPECT_EQ(parser.TokenBytes(), "x");
    EXPECT_EQ(parser.SourceLine(), 2);
    EXPECT_EQ(parser.NextToken(), toEndOfInput);
    // At end of input, skipping to any token returns nothing.
    EXPECT_EQ(parser.SkipToToken('>'), "");
    EXPECT_EQ(output.Kept(0, output.Position()), "   9\xE9");
}

TEST(CopyParser, CopyToTokenMatchesNextToken)
{
    const QByteArray text = "one two\n<b> 3 <\n";
    for (int token : {int('<'), int('b'), toEndOfInput}) {
        TCopyOutput fast, slow;
        fast.Keep();
        slow.Keep();
        // A buffer of 8 is half the 16-byte text, so both parsers refill while working.
        // CopyToToken must leave the same output, token and token bytes as a plain NextToken loop.
        TCopyParser a(text, fast, 8), b(text, slow, 8);
        a.CopyToToken(token);
        while (b.Token() != token && b.Token() != toEndOfInput)
            b.NextToken();
        EXPECT_EQ(fast.Kept(0, fast.Position()), slow.Kept(0, slow.Position())) << token;
        EXPECT_EQ(a.Token(), b.Token());
        EXPECT_EQ(a.TokenBytes(), b.TokenBytes());
    }
}

} // namespace
