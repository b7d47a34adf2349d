/*
 * Tests TCookieJar: domain and path matching, Secure and HttpOnly, replacement and expiry, saving
 * lasting cookies to a file that other processes also save to, use from several threads, and
 * carrying a redirect's cookie to the next request with TNewHttp; also ParseHttpDate. Q and Set
 * turn C strings into a SetCookies call for the URL of the page that sent them. Cookies returns
 * the Cookie header value, pairs joined by "; ", and leaves out HttpOnly ones when its second
 * argument is false.
 */
#include "core/ProgramSettings.h"
#include "download/CookieJar.h"
#include "download/HttpDate.h"
#include "download/NewHttp.h"
#include "support/HttpTestServer.h"
#include "support/Sandbox.h"

#include <QBuffer>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

QString Q(const char* s)
{
    return QString::fromLatin1(s);
}

void Set(TCookieJar& jar, const char* url, std::initializer_list<const char*> values)
{
    QStringList list;
    for (const char* v : values)
        list += Q(v);
    jar.SetCookies(Q(url), list);
}

TEST(CookieJar, MatchesDomainsLikeRfc6265)
{
    TCookieJar jar;
    Set(jar, "http://www.example.com/a/b.html",
        {"wide=1; Domain=.Example.COM; Path=/", "host=2", "other=3; Domain=other.com", "suffix=4; Domain=com",
         "sub=5; Domain=img.www.example.com"});
    Set(jar, "http://shop.example.co.uk/", {"uk=6; Domain=co.uk", "shop=7; Domain=example.co.uk"});
    Set(jar, "http://co.uk/", {"self=8; Domain=co.uk"});
    // A Domain on a numeric address is refused.
    Set(jar, "http://127.0.0.1/", {"ip=9; Domain=0.0.1"});

    const std::pair<const char*, const char*> cases[] = {
        {"http://www.example.com/a/x", "host=2; wide=1"},
        {"http://img.example.com/a/x", "wide=1"},
        {"http://example.com/", "wide=1"},
        {"http://badexample.com/a/x", ""},
        {"http://other.com/", ""},
        {"http://x.com/", ""},
        {"http://img.www.example.com/a/x", "wide=1"},
        {"http://www.example.co.uk/", "shop=7"},
        {"http://other.co.uk/", ""},
        {"http://co.uk/", "self=8"},
        {"http://www.co.uk/", ""},
        {"http://127.0.0.1/", ""},
    };
    for (const auto& [url, cookies] : cases)
        EXPECT_EQ(jar.Cookies(Q(url)), Q(cookies)) << url;
}

TEST(CookieJar, MatchesPathsSecureAndHttpOnly)
{
    TCookieJar jar;
    Set(jar, "https://h.com/docs/page.html",
        {"def=1", "root=2; Path=/", "docs=3; Path=/docs/", "bad=4; Path=relative", "sec=5; Secure",
         "js=6; HttpOnly; Path=/"});
    // Order is longest path first, then creation order: "docs" has "/docs/", then def, bad and sec
    // share the default "/docs" (the relative path is replaced by it), then root and js at "/".
    EXPECT_EQ(jar.Cookies(Q("https://h.com/docs/x")), Q("docs=3; def=1; bad=4; sec=5; root=2; js=6"));
    EXPECT_EQ(jar.Cookies(Q("http://h.com/docs")), Q("def=1; bad=4; root=2; js=6")) << "no Secure cookie over http";
    // "/docsx" does not match the path "/docs", so only the "/" cookies go.
    EXPECT_EQ(jar.Cookies(Q("http://h.com/docsx")), Q("root=2; js=6"));
    EXPECT_EQ(jar.Cookies(Q("http://h.com/"), false), Q("root=2")) << "HttpOnly left out on request";
}

TEST(CookieJar, ReplacesAndExpires)
{
    TCookieJar jar;
    Set(jar, "http://h.com/", {"a=1", "b=2", "c=3; Max-Age=3600"});
    // A value with Max-Age=0 or a past Expires removes the cookie, and a new value of a kept name
    // replaces the old one.
    Set(jar, "http://h.com/", {"a=10", "b=; Max-Age=0", "c=; Expires=Thu, 01 Jan 1970 00:00:00 GMT"});
    EXPECT_EQ(jar.Cookies(Q("http://h.com/")), Q("a=10"));
    // Max-Age wins over Expires, whichever comes first.
    Set(jar, "http://h.com/", {"d=4; Max-Age=0; Expires=Fri, 01 Jan 2100 00:00:00 GMT",
                               "e=5; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=60", "junk", "=x"});
    EXPECT_EQ(jar.Cookies(Q("http://h.com/")), Q("a=10; e=5"));
}

TEST(CookieJar, KeepsPersistentCookiesInAnOwnerOnlyFile)
{
    TSandbox box;
    const QString file = box.File(QStringLiteral("cookies.txt"));
    {
        TCookieJar jar(file);
        // The session cookie has neither Max-Age nor Expires, so it is not saved.
        Set(jar, "https://www.h.com/", {"session=1", "keep=2; Max-Age=3600; Domain=h.com; Secure",
                                        "js=3; HttpOnly; Expires=Fri, 01 Jan 2100 00:00:00 GMT"});
        jar.Save();
    }
    EXPECT_EQ(PosixMode(file), 0600);
    TCookieJar jar(file);
    EXPECT_EQ(jar.Cookies(Q("https://img.h.com/")), Q("keep=2"));
    EXPECT_EQ(jar.Cookies(Q("https://www.h.com/")), Q("keep=2; js=3"));
    EXPECT_EQ(jar.Cookies(Q("https://www.h.com/"), false), Q("keep=2"));
    // Saved lines use the tab-separated cookie file form: domain, whether subdomains match, path,
    // secure, expiry time, name and value, with "#HttpOnly_" in front of the domain of an HttpOnly
    // cookie.
    EXPECT_TRUE(box.Read(QStringLiteral("cookies.txt")).contains("#HttpOnly_www.h.com\tFALSE\t/\tFALSE\t4102444800\tjs\t3"));
    EXPECT_EQ(TCookieJar::DefaultFileName(), Settings.AppDataDir + QStringLiteral("cookies.txt"));
}

// The Cookie header's pairs in name order.
QStringList Pairs(const TCookieJar& jar, const char* url)
{
    // Sorting makes the comparison ignore the order the jar sends pairs in.
    QStringList pairs = jar.Cookies(Q(url)).split(QStringLiteral("; "), Qt::SkipEmptyParts);
    pairs.sort();
    return pairs;
}

TEST(CookieJar, SavesMergeWithWhatOtherProcessesSaved)
{
    TSandbox box;
    const QString file = box.File(QStringLiteral("cookies.txt"));
    {
        TCookieJar first(file);
        // Three lasting cookies are on file before the two jars open it.
        Set(first, "http://h.com/", {"both=0; Max-Age=3600", "gone=0; Max-Age=3600", "kept=0; Max-Age=3600"});
        first.Save();
    }
    // Two jars on one file, as two processes have them.
    TCookieJar a(file);
    TCookieJar b(file);
    // a removes "gone" with Max-Age=0; the removal has to survive b's later save.
    Set(a, "http://h.com/", {"a=1; Max-Age=3600", "both=a; Max-Age=3600", "gone=; Max-Age=0"});
    // Cookie times are in milliseconds: b sets its value of "both" later.
    QThread::msleep(20);
    Set(b, "http://h.com/", {"b=2; Max-Age=3600", "both=b; Max-Age=3600", "session=s"});
    b.Save();
    // a saves last yet loses "both" to b, because each value carries the time it was set.
    a.Save();
    const QStringList merged = {"a=1", "b=2", "both=b", "kept=0"};
    EXPECT_EQ(Pairs(TCookieJar(file), "http://h.com/"), merged) << "the later value wins, whoever saves last";
    EXPECT_EQ(Pairs(a, "http://h.com/"), merged) << "a took up what b saved";

    // b saves again: what a removed stays removed, also from b's memory; b's session cookie stays.
    Set(b, "http://h.com/", {"late=3; Max-Age=3600"});
    b.Save();
    EXPECT_EQ(Pairs(TCookieJar(file), "http://h.com/"), QStringList({"a=1", "b=2", "both=b", "kept=0", "late=3"}));
    EXPECT_EQ(Pairs(b, "http://h.com/"), QStringList({"a=1", "b=2", "both=b", "kept=0", "late=3", "session=s"}));
}

TEST(CookieJar, ServesSeveralThreads)
{
    TCookieJar jar;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&jar, t] {
            for (int i = 0; i < 200; ++i) {
                jar.SetCookies(QStringLiteral("http://h.com/"), {QStringLiteral("t%1_%2=v").arg(t).arg(i)});
                jar.Cookies(QStringLiteral("http://h.com/"));
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(jar.Cookies(Q("http://h.com/")).count(u'='), 800);
}

TEST(CookieJar, CarriesACookieOfARedirectToTheNextRequest)
{
    THttpTestServer server;
    server.On("/login", TTestReply::Redirect(302, "/home").With("Set-Cookie", "sid=42; Path=/"));
    server.On("/home", TTestReply::Text("home"));
    TCookieJar jar;
    TNewHttp first;
    // Get does not follow the redirect and throws, yet Url and SetCookies still give the answered
    // URL and its Set-Cookie values.
    EXPECT_THROW(first.Get(server.Url("/login"), nullptr), EHttpProtocolError);
    jar.SetCookies(first.Url(), first.SetCookies());

    TNewHttp next;
    next.Cookie = jar.Cookies(server.Url("/home"));
    next.Get(server.Url("/home"), nullptr);
    EXPECT_EQ(server.LastRequest().Header("Cookie"), "sid=42");
}

TEST(HttpDate, ReadsTheFormsServersSend)
{
    const QDateTime expected(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
    // Accepted: the usual GMT form, the form with a weekday name and two-digit year, the form
    // without commas and with the year last, and a loose form with no weekday or zone.
    for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                             "Sun Nov  6 08:49:37 1994", "6 nov 1994 8:49:37"})
        EXPECT_EQ(ParseHttpDate(text), expected) << text;
    // Refused: empty and wordy input, a day that does not exist, a date without a time and a year
    // before the range the parser takes.
    for (const char* text : {"", "yesterday", "Sun, 30 Feb 2021 10:00:00 GMT", "06 Nov 1994", "06 Nov 1600 08:49:37"})
        EXPECT_FALSE(ParseHttpDate(text).isValid()) << text;
}

} // namespace
