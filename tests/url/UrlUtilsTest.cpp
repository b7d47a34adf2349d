#include "url/PublicSuffix.h"
#include "url/UrlUtils.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

struct TCase
{
    const char16_t* In;
    const char16_t* Out;
};

QString S(const char16_t* s)
{
    return QString::fromUtf16(s);
}

// Runs a one-argument function over a table of (input, expected) pairs.
template <typename F>
void ExpectTable(F f, std::initializer_list<TCase> cases)
{
    for (const TCase& c : cases)
        EXPECT_EQ(f(S(c.In)), S(c.Out)) << "input: " << S(c.In).toStdString();
}

TEST(CombineUrl, ResolvesTheRfc3986Examples)
{
    const QString base = QStringLiteral("http://a/b/c/d;p?q");
    ExpectTable([&](const QString& rel) { return CombineUrl(base, rel).value_or(QStringLiteral("<failed>")); },
                {
                    // Normal examples (RFC 3986, 5.4.1).
                    {u"g:h", u"g:h"},
                    {u"g", u"http://a/b/c/g"},
                    {u"./g", u"http://a/b/c/g"},
                    {u"g/", u"http://a/b/c/g/"},
                    {u"/g", u"http://a/g"},
                    {u"//g", u"http://g"},
                    {u"?y", u"http://a/b/c/d;p?y"},
                    {u"g?y", u"http://a/b/c/g?y"},
                    {u"#s", u"http://a/b/c/d;p?q#s"},
                    {u"g#s", u"http://a/b/c/g#s"},
                    {u"g?y#s", u"http://a/b/c/g?y#s"},
                    {u";x", u"http://a/b/c/;x"},
                    {u"g;x", u"http://a/b/c/g;x"},
                    {u"g;x?y#s", u"http://a/b/c/g;x?y#s"},
                    {u"", u"http://a/b/c/d;p?q"},
                    {u".", u"http://a/b/c/"},
                    {u"./", u"http://a/b/c/"},
                    {u"..", u"http://a/b/"},
                    {u"../", u"http://a/b/"},
                    {u"../g", u"http://a/b/g"},
                    {u"../..", u"http://a/"},
                    {u"../../", u"http://a/"},
                    {u"../../g", u"http://a/g"},
                    // Abnormal examples (5.4.2), strict parser.
                    {u"../../../g", u"http://a/g"},
                    {u"../../../../g", u"http://a/g"},
                    {u"/./g", u"http://a/g"},
                    {u"/../g", u"http://a/g"},
                    {u"g.", u"http://a/b/c/g."},
                    {u".g", u"http://a/b/c/.g"},
                    {u"g..", u"http://a/b/c/g.."},
                    {u"..g", u"http://a/b/c/..g"},
                    {u"./../g", u"http://a/b/g"},
                    {u"./g/.", u"http://a/b/c/g/"},
                    {u"g/./h", u"http://a/b/c/g/h"},
                    {u"g/../h", u"http://a/b/c/h"},
                    {u"g;x=1/./y", u"http://a/b/c/g;x=1/y"},
                    {u"g;x=1/../y", u"http://a/b/c/y"},
                    {u"g?y/./x", u"http://a/b/c/g?y/./x"},
                    {u"g?y/../x", u"http://a/b/c/g?y/../x"},
                    {u"g#s/./x", u"http://a/b/c/g#s/./x"},
                    {u"g#s/../x", u"http://a/b/c/g#s/../x"},
                    {u"http:g", u"http:g"},
                });
}

TEST(CombineUrl, DecodesQueriesAndRefusesWhatDoesNotFit)
{
    EXPECT_EQ(CombineUrl(QStringLiteral("http://h"), QStringLiteral("a.jpg")), QStringLiteral("http://h/a.jpg"));
    EXPECT_EQ(CombineUrl(QStringLiteral("http://h/p?x=%41%2f%zz"), QString()), QStringLiteral("http://h/p?x=A/%zz"));
    EXPECT_EQ(CombineUrl(QStringLiteral("http://h/p"), QStringLiteral("q?v=a%26b%00")),
              QStringLiteral("http://h/q?v=a&b%00"));
    // An escaped "#" inside a query value must not turn the rest into a fragment.
    EXPECT_EQ(CombineUrl(QStringLiteral("http://h/p"), QStringLiteral("?tag=%23red")),
              QStringLiteral("http://h/p?tag=%23red"));
    EXPECT_EQ(CombineUrl(QStringLiteral("relative/base"), QStringLiteral("x")), std::nullopt);

    const QString base = QStringLiteral("http://h/");
    const QString fits = QString(2048 - base.size(), u'a');
    EXPECT_EQ(CombineUrl(base, fits), base + fits);
    EXPECT_EQ(CombineUrl(base, fits + u'a'), std::nullopt);
}

TEST(NormalizeUrl, CanonicalisesTheAddressPart)
{
    ExpectTable(NormalizeUrl,
                {
                    {u"", u""},
                    {u"HTTP://WWW.Example.COM", u"http://www.example.com/"},
                    {u"http://h/a/./b/../c d.html?q=a b#f g", u"http://h/a/c%20d.html?q=a b#f g"},
                    {u"http://h/a?x=1&amp;y=&quot;2&quot;", u"http://h/a?x=1&y=\"2\""},
                    {u"  http://h/x\t\r\n", u"http://h/x"},
                    {u"http:\\\\h\\a\\b.jpg?x=\\", u"http://h/a/b.jpg?x=\\"},
                    {u"http://User:Pw@Host.COM:8080/P/", u"http://User:Pw@host.com:8080/P/"},
                    {u"http://h/../../x", u"http://h/x"},
                    {u"http://h/caf\u00C3\u00A9?%41", u"http://h/caf\u00C3\u00A9?%41"},
                    {u"mailto:a@b.com", u"mailto:a@b.com"},
                    {u"relative/path", u"relative/path"},
                });
    const QString longUrl = QStringLiteral("http://h/") + QString(2080, u'a') + QStringLiteral("/../b");
    EXPECT_EQ(NormalizeUrl(longUrl), QStringLiteral("http://h/") + QStringLiteral("b"));
    const QString tooLong = QStringLiteral("http://h/") + QString(2076, u'a');
    EXPECT_EQ(NormalizeUrl(tooLong + QStringLiteral("&amp;")), tooLong + QStringLiteral("&amp;"))
        << "a result over 2084 characters gives back the input";
}

TEST(CrackUrl, SplitsAndDecodesComponents)
{
    const TUrlComponents c = CrackUrl(QStringLiteral("HTTP://us%40er:p%3Ass@Host.com:81/a%20b/caf%C3%A9.jpg?x=%41#f"));
    EXPECT_EQ(c.Scheme, u"http");
    EXPECT_EQ(c.UserName, u"us@er");
    EXPECT_EQ(c.Password, u"p:ss");
    EXPECT_EQ(c.Host, u"host.com");
    EXPECT_EQ(c.Port, u"81");
    EXPECT_EQ(c.Path, QStringLiteral(u"/a b/caf\u00E9.jpg"));
    EXPECT_EQ(c.Extra, u"?x=A#f");

    const TUrlComponents d = CrackUrl(QStringLiteral("https://h"));
    EXPECT_EQ(d.Port, u"443");
    EXPECT_EQ(d.Path, u"/");
    EXPECT_TRUE(d.Extra.isEmpty());
    // A page's raw UTF-8 bytes (one character per byte) give the same text as their escapes.
    EXPECT_EQ(CrackUrl(QStringLiteral(u"http://h/caf\u00C3\u00A9")).Path, QStringLiteral(u"/caf\u00E9"));
    EXPECT_EQ(CrackUrl(QStringLiteral("http://[::1]:8080/x")).Host, u"::1");
}

TEST(UrlUtils, CredentialsKeysAndSites)
{
    ExpectTable(StripUrlCredentials, {
                                         {u"http://user:pass@www.example.com/a", u"http://www.example.com/a"},
                                         {u"http://www.example.com/a@b", u"http://www.example.com/a@b"},
                                         {u"http://user:pass@localhost/a", u"http://localhost/a"},
                                         {u"http://user@host", u"http://host"},
                                         {u"mail@example.com", u"mail@example.com"},
                                     });
    ExpectTable(UrlKey, {
                            {u"http://www.example.com/", u"http://example.com"},
                            {u"https://www.example.com/", u"https://www.example.com"},
                            {u"http://u:p@WWW.example.com/a/*", u"http://example.com/a"},
                            {u"http://example.com/a//", u"http://example.com/a/"},
                        });

    struct
    {
        const char* A;
        const char* B;
        bool ByLabels;
        bool Same;
    } sites[] = {
        {"http://img.example.com/x", "http://example.com/", true, true},
        {"http://a.example.com/", "http://b.example.com/", true, false},
        {"http://www.Example.com/", "http://example.com/a", false, true},
        {"http://img.example.com/", "http://example.com/", false, false},
        {"http://a.example.com/", "http://a.example.org/", true, false},
        {"relative.html", "http://example.com/", true, false},
        {"http://example.com\\x.org/", "http://example.com/", false, true},
        {" http://a.example.com:81/ ", "http://user:pw@A.Example.COM/x", false, true},
        {"http://a.b.example.com/", "http://B.example.com/", true, true},
        {"http://example.com./", "http://example.com/", true, false},
    };
    for (const auto& s : sites)
        EXPECT_EQ(IsSameSite(QString::fromLatin1(s.A), QString::fromLatin1(s.B), s.ByLabels), s.Same)
            << s.A << " " << s.B;
    EXPECT_EQ(UrlDomain(QStringLiteral("http://WWW.x.org/")), u"x.org");

    // Hosts read in place must be the ones the canonical form gives.
    const QString longPath = QStringLiteral("http://a.org/") + QString(700, u' ') + u'x';
    for (const QString& url :
         {QStringLiteral("http://a.org/x"), QStringLiteral("https://u:p@b.org:8080/?q#f"), QStringLiteral("http://A.Org/"),
          QStringLiteral("  http://c.org/ "), QStringLiteral("http://d.org\\e.org/"), QStringLiteral("http://&#97;.org/"),
          QStringLiteral("http://x&amp;y.org/"), QStringLiteral("http://a.org/p&amp;q"), QStringLiteral("http://c.org  "),
          QStringLiteral("http://%61.org/"), QStringLiteral("http://[::1]:80/"),
          QStringLiteral("http://ä.org/"), QStringLiteral("mailto:a@b.org"), QStringLiteral("//e.org/x"), longPath})
        EXPECT_EQ(UrlHost(url), CrackUrl(url).Host) << qPrintable(url);

    // File names read from the path in place must be the ones the canonical form gives; a
    // leading blank (trimmed by the canonical form) makes the same URL take the full way.
    for (const char* url : {"http://a.org/x/y.jpg", "http://a.org", "http://a.org?x=1", "http://a.org/#f",
                            "http://a.org/dir/", "http://a.org/a/../b.png", "http://a.org/a%20b.png", "HTTP://A.ORG/p/Q.JPG?x#y",
                            "http://a.org/p;q/r.gif", "https://u:p@a.org:8080/x.y/z", "http://a.org/x.jpg?a/b.c",
                            "http://a.org/&amp;.jpg", "http://a.org/a\\b.jpg", "http://a.org/%2e%2e", "http://a.org/x/..",
                            "http://a.org/%41.jpg"}) {
        const QString plain = QString::fromLatin1(url);
        for (const bool folder : {false, true})
            EXPECT_EQ(FileNameFromUrl(plain, QStringLiteral("d.htm"), folder),
                      FileNameFromUrl(u' ' + plain, QStringLiteral("d.htm"), folder))
                << url;
    }
}

TEST(UrlUtils, FileAndFolderNames)
{
    struct
    {
        const char16_t* Url;
        bool UseFolder;
        const char16_t* Name;
    } files[] = {
        {u"http://h/dir/", false, u"index.html"},
        {u"http://h/dir/", true, u"dir"},
        {u"http://h/dir/name", false, u"index.html"},
        {u"http://h/dir/name", true, u"name"},
        {u"http://h/", true, u"unknown"},
        {u"http://h/a/my%20photo.jpg?x=1", false, u"my photo.jpg"},
        {u"http://h/a/caf%C3%A9.jpg", false, u"caf\u00E9.jpg"},
        {u"http://h/a/b%3Ac.jpg", false, u"b_c.jpg"},
        {u"http://h/a/%2E%2E", true, u"index.html"},
    };
    for (const auto& f : files)
        EXPECT_EQ(FileNameFromUrl(S(f.Url), QStringLiteral("index.html"), f.UseFolder), S(f.Name))
            << S(f.Url).toStdString();

    ExpectTable(UrlPathFolder, {
                                   {u"", u""},
                                   {u"http://h/photos/summer/page.html", u"/photos/summer"},
                                   {u"http://h/photos/summer/", u"/photos/summer"},
                                   {u"http://h/", u"/"},
                                   {u"http://h/a.b/c", u"/a.b/c"},
                                   {u"http://h/my:dir/x.jpg", u"/my_dir"},
                                   {u"http://h/a/%2E%2E/%2e%2e/etc/x.jpg", u"/a/etc"},
                                   {u"http://h/a%2F..%2F..%2Fb/x.jpg", u"/a/b"},
                               });
    ExpectTable(TitleFromUrl, {
                                  {u"http://www.x.com/photos/summer_beach/page.html", u"Summer Beach"},
                                  {u"www.my-site.com", u"My-Site.com"},
                                  {u"http://h.com/gallery-2023.set/", u"Gallery 2023 Set"},
                              });
    ExpectTable(UrlFolder, {
                               {u"http://h/a/b.html?x=/y", u"http://h/a/"},
                               {u"http://h", u"http://h"},
                               {u"http://", u"http://"},
                           });
    ExpectTable(LastPathSegment, {{u"/a/b/", u"b"}, {u"/a/b.jpg", u"b.jpg"}, {u"/", u"unknown"}});
    EXPECT_TRUE(IsProjectFileUrl(QStringLiteral("http://h/p.SKPRJ")));
    EXPECT_TRUE(IsProjectFileUrl(QStringLiteral("http://h/l.sklist?x=1")));
    EXPECT_FALSE(IsProjectFileUrl(QStringLiteral("http://h/a.jpg")));
}

TEST(UrlUtils, TextHelpers)
{
    ExpectTable(DecodeHtmlEntities, {{u"a&amp;lt;b&gt;&apos;&QUOT;", u"a&lt;b>'&QUOT;"}});
    ExpectTable([](const QString& s) { return SanitizeFileName(s, u'_'); },
                {{u"a:b*c", u"a_b_c"}, {u"__a__", u"a"}, {u"a<>b\x01", u"a_b"}, {u"_", u"_"}, {u"x/\\y", u"x_y"}});
    ExpectTable([](const QString& s) { return SanitizePath(s, u'-'); },
                {
                    {u"C:\\My :Folder\\ sub", u"C:/My -Folder/sub"},
                    {u"a//b\\\\c", u"a/b/c"},
                    {u"--a -/ b . c--", u"a/b.c"},
                });
    EXPECT_EQ(CollapseDoubled(QStringLiteral("a--b---c-"), u'-'), u"a-b-c-");
    EXPECT_EQ(CapitalizeWords(QStringLiteral("hello world-x 3d_y")), u"Hello World-X 3D_Y");
    EXPECT_EQ(CapitalizeWords(QStringLiteral("a b-c"), u"-"), u"A b-C");
    EXPECT_EQ(SplitCommaText(u" a, b c,,\"d,\"\"e\" ,"),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QString(),
                           QStringLiteral("d,\"e"), QString()}));
    EXPECT_EQ(AddHttpPrefix(QStringLiteral("x.com")), u"http://x.com");
    EXPECT_EQ(AddHttpPrefix(QStringLiteral("HTTPS://x.com")), u"HTTPS://x.com");
    EXPECT_TRUE(IsHttpUrl(QStringLiteral("HTTP://x"), true, false));
    EXPECT_FALSE(IsHttpUrl(QStringLiteral("https://x"), true, false));
}

TEST(UrlUtils, ParamsDecodingAndEmbeddedUrls)
{
    EXPECT_EQ(UrlParam(QStringLiteral("http://h/?a=1&B=2=3&c"), QStringLiteral("b")), u"2=3");
    EXPECT_EQ(UrlParam(QStringLiteral("http://h/?a=1&c"), QStringLiteral("c")), u"");
    EXPECT_EQ(UrlParam(QStringLiteral("http://h/?a=x y"), QStringLiteral("a")), u"x");
    EXPECT_EQ(UrlParam(QStringLiteral("http://h/a=1"), QStringLiteral("a")), u"");

    EXPECT_EQ(DecodeUrl(QStringLiteral("a%20b%C3%A9%00%zz+")), QStringLiteral(u"a b\u00C3\u00A9%00%zz+"));
    EXPECT_EQ(DecodeUrl(QString(1025, u'a')), QString());
    EXPECT_EQ(DecodeQueryPart(QStringLiteral("http://h/%41?%41%23%2f")), u"http://h/%41?A%23/");
    EXPECT_EQ(DecodeQueryPart(QStringLiteral("http://h/?%41%23"), true), u"http://h/?A#");

    const QString b64 = QString::fromLatin1(QByteArray("http://dest.com/b.jpg").toBase64());
    const QString b64Escaped = QString::fromLatin1(QByteArray("http%3A%2F%2Fdest.com%2Fc.jpg").toBase64());
    ExpectTable(EmbeddedUrl, {
                                 {u"http://r.com/out?url=http%3A%2F%2Fdest.com%2Fa.jpg&x=1", u"http://dest.com/a.jpg"},
                                 {u"http://r.com/x?a=http://d.com/p?q=1&z=2*", u"http://d.com/p?q=1&z=2"},
                                 {u"http://r.com/page.html", u""},
                                 {u"http://r.com/go?a=zz&u=!!", u""},
                             });
    EXPECT_EQ(EmbeddedUrl(QStringLiteral("http://r.com/go?id=7&u=") + b64), u"http://dest.com/b.jpg");
    EXPECT_EQ(EmbeddedUrl(QStringLiteral("http://r.com/go?u=") + b64Escaped), u"http://dest.com/c.jpg");
}

TEST(UrlUtils, RegexTemplates)
{
    const QRegularExpression re(QStringLiteral("(\\w+)-(\\d+)(x)?"));
    const QRegularExpressionMatch m = re.match(QStringLiteral("abc-42"));
    EXPECT_EQ(ExpandRegexTemplate(QStringLiteral("{$2}/{$1}/{$0}{$3}/{$4}/{x}/{{$1}}/{$1"), m),
              u"42/abc/abc-42/{$4}/{x}/{abc}/{$1");
}

TEST(PublicSuffix, RegistrableDomains)
{
    ExpectTable(DomainWithoutPublicSuffix, {
                                               {u"www.photos.example.co.uk", u"photos.example"},
                                               {u"Example.COM", u"example"},
                                               {u"www.com", u""},
                                               {u"localhost", u"localhost"},
                                               {u"user.github.io", u"user"},
                                           });
    EXPECT_TRUE(IsPublicSuffix(QStringLiteral("co.uk")));
    EXPECT_TRUE(IsPublicSuffix(QStringLiteral("COM")));
    EXPECT_TRUE(IsPublicSuffix(QStringLiteral("github.io")));
    EXPECT_TRUE(IsPublicSuffix(QStringLiteral("anything.kawasaki.jp"))) << "wildcard rule";
    EXPECT_FALSE(IsPublicSuffix(QStringLiteral("city.kawasaki.jp"))) << "exception rule";
    EXPECT_FALSE(IsPublicSuffix(QStringLiteral("example.co.uk")));
}

TEST(UrlUtils, ContainsCIMatchesQtsCaseInsensitiveSearch)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("http://a.example/Thumbs/x.jpg"), QStringLiteral("thumb")},
        {QStringLiteral("http://a.example/x.jpg"), QStringLiteral("thumb")},
        {QStringLiteral("http://a.example/thum"), QStringLiteral("thumb")},
        {QStringLiteral("http://a.example/x"), QString()},
        {QStringLiteral("http://a.example/ſeite"), QStringLiteral("SEITE")}, // long s folds to s
        {QStringLiteral("http://a.example/ÄRGER"), QStringLiteral("ärger")},
    };
    for (const auto& [text, part] : cases)
        EXPECT_EQ(ContainsCI(text, part), text.contains(part, Qt::CaseInsensitive)) << qPrintable(text + u' ' + part);
}

} // namespace
