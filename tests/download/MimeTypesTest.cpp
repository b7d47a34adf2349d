#include "download/MimeTypes.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

namespace {

QStringList Cats(const TMimeTypes& t)
{
    QStringList cats;
    for (int i = 0; i < t.CatCount(); ++i)
        cats << t.Cat(i);
    return cats;
}

QStringList CatMimes(const TMimeTypes& t, int cat)
{
    QStringList mimes;
    for (int i = 0; i < t.MimeByCatCount(cat); ++i)
        mimes << t.MimeByCat(cat, i);
    return mimes;
}

// Every extension with its MIME type and category, for comparing whole tables.
QStringList Mappings(const TMimeTypes& t)
{
    QStringList rows;
    for (int i = 0; i < t.ExtCount(); ++i)
        rows << t.Exts(i) + u'=' + t.ExtInfo(i).Mime + u'@' + t.Cat(t.ExtInfo(i).Cat);
    return rows;
}

TEST(MimeTypes, DefaultTable)
{
    TMimeTypes t;
    t.LoadDefault();
    EXPECT_EQ(Cats(t), (QStringList{u"*Cache"_qs, u"*HTML Pages"_qs, u"Images"_qs, u"Audio"_qs, u"Video"_qs,
                                    u"Archives"_qs, u"Documents"_qs}));
    EXPECT_EQ(t.LastCatIdx(), 6);
    EXPECT_EQ(t.MimeExts(u"image/jpeg"_qs), u"jpg,jpeg,jfif,jpe"_qs);
    EXPECT_EQ(t.MimeExts(u"video/mpeg"_qs), u"mpg,mp2,mp2v,mpv2,mpa,mpe,mpeg"_qs);
    EXPECT_EQ(t.MimeExts(u"text/html"_qs), u"htm,html,asp,aspx,php,php5,pl,jsp,cfm"_qs);
    EXPECT_EQ(t.MimeExts(u"image/none"_qs), QString());
    EXPECT_EQ(CatMimes(t, 5), (QStringList{u"application/x-7z-compressed"_qs, u"application/x-rar-compressed"_qs,
                                           u"application/x-zip-compressed"_qs}));
    EXPECT_EQ(t.MimeByCatCount(0), 0);
    EXPECT_EQ(t.ExtCount(), 9 + 12 + 9 + 21 + 3 + 4);
    EXPECT_EQ(t.Get(u".mp2"_qs), u"video/mpeg"_qs);
    EXPECT_EQ(t.Get(u"a.docx"_qs), u"application/msword"_qs);
    EXPECT_THROW(t.Cat(7), EListError);

    EXPECT_EQ(Cats(MimeTypes()).size(), 7) << "the shared table starts with the defaults";
}

TEST(MimeTypes, Lookups)
{
    TMimeTypes t;
    t.LoadDefault();
    const struct {
        const char16_t* Input;
        const char16_t* Mime;
    } files[] = {
        {u"photo.JPG", u"image/jpeg"}, {u".jpg", u"image/jpeg"}, {u"c:\\x\\photo.jpg", u"image/jpeg"},
        {u"/home/x/photo.jpeg", u"image/jpeg"}, {u"", u""}, {u"photo.", u""}, {u".", u""},
        {u"dir.d/file", u""}, {u"c:file", u""}, {u"x.tar.7Z", u"application/x-7z-compressed"},
    };
    for (const auto& f : files)
        EXPECT_EQ(t.Get(QString::fromUtf16(f.Input)), QString::fromUtf16(f.Mime)) << QString::fromUtf16(f.Input).toStdString();

    const struct {
        const char16_t* Url;
        const char16_t* Mime;
    } urls[] = {
        {u"http://h/dir/", u"text/html"}, {u"http://h/dir/script", u"text/html"}, {u"http://h", u"text/html"},
        {u"http://h/a.php?img=b.jpg", u"text/html"}, {u"http://h/a.JPG#top", u"image/jpeg"},
        {u"https://h.example/v/clip.webm?t=3", u"video/webm"}, {u"http://h.jpg/", u"text/html"},
    };
    for (const auto& u : urls)
        EXPECT_EQ(t.GetFromUrl(QString::fromUtf16(u.Url)), QString::fromUtf16(u.Mime)) << QString::fromUtf16(u.Url).toStdString();
}

TEST(MimeTypes, SystemAnswersAreCachedButNotSaved)
{
    TSandbox box;
    TMimeTypes t;
    t.LoadDefault();
    const int before = t.ExtCount();
    EXPECT_EQ(t.Get(u"drawing.SVG"_qs), u"image/svg+xml"_qs);
    EXPECT_EQ(t.ExtCount(), before + 1);
    int index = -1;
    for (int i = 0; i < t.ExtCount(); ++i)
        if (t.Exts(i) == u".svg"_qs)
            index = i;
    ASSERT_GE(index, 0);
    EXPECT_EQ(t.ExtInfo(index).Cat, 0);
    EXPECT_EQ(CatMimes(t, 0), QStringList{u"image/svg+xml"_qs});

    EXPECT_EQ(t.Get(u"x.skarvo-unknown"_qs), QString());
    EXPECT_EQ(t.ExtCount(), before + 1) << "no answer, nothing cached";

    t.SaveToFile(box.File(u"mime.ini"_qs));
    EXPECT_FALSE(box.Read(u"mime.ini"_qs).contains("svg"));
}

TEST(MimeTypes, GetExtension)
{
    EXPECT_EQ(TMimeTypes::GetExtension(u"image/jpeg"_qs), u".jpg"_qs);
    EXPECT_EQ(TMimeTypes::GetExtension(u"image/skarvo-test+xml"_qs), u".skarvo-test+xml"_qs);
    EXPECT_EQ(TMimeTypes::GetExtension(u"application/x-skarvo-test"_qs), QString());
    EXPECT_EQ(TMimeTypes::GetExtension(u"noslash"_qs), QString());
}

TEST(MimeTypes, FirstMappingWinsForLookups)
{
    TMimeTypes t;
    t.LoadDefault();
    const int jpg = t.Add(u".JPG"_qs, u"image/pjpeg"_qs, 2);
    EXPECT_EQ(t.Exts(jpg), u".jpg"_qs);
    EXPECT_EQ(t.Get(u".jpg"_qs), u"image/jpeg"_qs);
    EXPECT_TRUE(CatMimes(t, 2).contains(u"image/pjpeg"_qs));
    EXPECT_EQ(t.MimeExts(u"image/pjpeg"_qs), u"JPG"_qs);
    t.Add(u".jpg"_qs, u"image/jpeg"_qs, 6);
    EXPECT_EQ(t.MimeExts(u"image/jpeg"_qs), u"jpg,jpeg,jfif,jpe,jpg"_qs) << "no duplicate check";
}

TEST(MimeTypes, SaveAndLoadReproduceTheVisibleTable)
{
    TSandbox box;
    const QString file = box.File(u"mime.ini"_qs);
    TMimeTypes t;
    t.LoadDefault();
    t.SaveToFile(file);
    const QByteArray text = box.Read(u"mime.ini"_qs);
    EXPECT_FALSE(text.contains('*'));
    EXPECT_TRUE(text.startsWith("[Images]\n.bmp=image/bmp\n.dib=image/bmp\n.gif=image/gif\n.jpg=image/jpeg\n"
                                ".jpeg=image/jpeg\n.jfif=image/jpeg\n.jpe=image/jpeg\n.png=image/png\n"));

    TMimeTypes back;
    back.LoadFromFile(file);
    EXPECT_EQ(Cats(back), Cats(t));
    EXPECT_EQ(Mappings(back), Mappings(t));
    for (int c = 0; c < t.CatCount(); ++c)
        EXPECT_EQ(CatMimes(back, c), CatMimes(t, c)) << c;
}

TEST(MimeTypes, LoadedFileReplacesTheDefaults)
{
    TSandbox box;
    const QString file = box.Write(u"mime.ini"_qs, "[Pictures]\r\n.jpg=image/jpeg\r\n.heic=image/heic\r\n"
                                                   "[Clips]\r\n.mp4=video/mp4\r\n");
    TMimeTypes t;
    t.LoadDefault();
    t.LoadFromFile(file);
    EXPECT_EQ(Cats(t), (QStringList{u"*Cache"_qs, u"*HTML Pages"_qs, u"Pictures"_qs, u"Clips"_qs}));
    EXPECT_EQ(t.ExtCount(), 9 + 3);
    EXPECT_EQ(t.Get(u"a.heic"_qs), u"image/heic"_qs);
    EXPECT_EQ(t.Get(u"a.html"_qs), u"text/html"_qs);
    EXPECT_EQ(t.MimeExts(u"audio/mpeg"_qs), QString());

    t.LoadFromFile(box.File(u"missing.ini"_qs));
    EXPECT_EQ(t.CatCount(), 2);
    EXPECT_EQ(t.ExtCount(), 9);
}

} // namespace
