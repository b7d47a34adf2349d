/*
 * Tests TVQProjectSettings on its own: its constructor defaults and its commented example script.
 * It also covers conversion of the legacy image filter into MIME types and the rule that external
 * pages need external files and a depth. Further tests cover the template file written by
 * SaveToFile with its record set, the packed page-parser record, and values derived from setters.
 * RecordNames reads a saved parameter stream back header by header to show which records a file
 * holds, in file order.
 */
#include "project/ProjectSettings.h"
#include "project/ResumeUrls.h"
#include "support/Sandbox.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The record names of a parameter stream file, in file order.
QStringList RecordNames(const QString& fileName)
{
    QFile file(fileName);
    file.open(QIODevice::ReadOnly);
    TParamStream stream(&file);
    QStringList names;
    // ReadParamInfo moves to the next record and returns false at the end, which ends the list.
    while (stream.ReadParamInfo())
        names << stream.ParamName();
    return names;
}

TEST(ProjectSettings, Defaults)
{
    TVQProjectSettings s;
    EXPECT_EQ(s.PageParser(), ppBoth);
    EXPECT_EQ(s.ChromiumInstances(), 3);
    EXPECT_EQ(s.MinSize(), 15);
    EXPECT_EQ(s.MinWidth(), 100);
    EXPECT_EQ(s.ScanDepth(), 1);
    EXPECT_EQ(s.IntFileName(), u"{FileName}"_qs);
    EXPECT_TRUE(s.ExternalFiles());
    EXPECT_TRUE(s.ChromiumStrictMode());
    EXPECT_FALSE(s.ApplyDownloadLimits());
    // The default type list is kept sorted, as are the exclude filters.
    EXPECT_EQ(s.MimeTypes().ToStringList(),
              (QStringList{u"image/gif"_qs, u"image/jpeg"_qs, u"image/png"_qs, u"image/webp"_qs}));
    EXPECT_TRUE(s.MimeTypes().Sorted());
    EXPECT_TRUE(s.ExcludeFilters().Sorted());
    EXPECT_EQ(s.ExcludeFilters().Count(), 0);
}

TEST(ProjectSettings, DefaultCustomScriptIsACommentedExample)
{
    const QString script = TVQProjectSettings().CustomScript();
    ASSERT_FALSE(script.isEmpty()) << "the resource is linked in";
    EXPECT_EQ(script, TVQProjectSettings::DefaultCustomScript());
    for (const char* member : {"parser.parsePage", "parser.download", "parser.sameDomains", "parser.parsePageDef"})
        EXPECT_TRUE(script.contains(QString::fromLatin1(member))) << member;
    // Every line is a comment, and the text ends in a line break: the program wraps the script
    // in a function whose closing brace follows the last line.
    for (const QString& line : script.split(u'\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(line.startsWith(u"//")) << line.toStdString();
    EXPECT_TRUE(script.endsWith(u'\n'));
}

TEST(ProjectSettings, LegacyImageFilter)
{
    const QStringList all{
        u"audio/midi"_qs, u"audio/mpeg"_qs, u"audio/ogg"_qs, u"audio/x-flac"_qs, u"audio/x-monkeys-audio"_qs,
        u"audio/x-ms-wma"_qs, u"image/bmp"_qs, u"image/gif"_qs, u"image/jpeg"_qs, u"image/png"_qs, u"image/tiff"_qs,
        u"image/x-icon"_qs, u"video/avi"_qs, u"video/mp4"_qs, u"video/mpeg"_qs, u"video/quicktime"_qs,
        u"video/x-flv"_qs, u"video/x-ms-asf"_qs, u"video/x-ms-wmv"_qs};
    // Each call starts from fresh settings with an emptied type list, since a non-empty list wins
    // over the legacy filter (see kept below).
    auto convert = [](int filter) {
        TVQProjectSettings s;
        s.MimeTypes().Clear();
        s.SetImageFilter(filter);
        s.UpdateMimeFilters();
        return s.MimeTypes().ToStringList();
    };
    // Set bits remove types from the full list. 0x1FF removes all of them, 2 removes GIF alone,
    // and clearing 0x80 from 0x1FF leaves only the audio types.
    EXPECT_EQ(convert(0x1FF), QStringList());
    QStringList noGif = all;
    noGif.removeAll(u"image/gif"_qs);
    EXPECT_EQ(convert(2), noGif);
    EXPECT_EQ(convert(0x40), all) << "bit 6 means nothing";
    EXPECT_EQ(convert(0x1FF & ~0x80), (QStringList{u"audio/midi"_qs, u"audio/mpeg"_qs, u"audio/ogg"_qs,
                                                   u"audio/x-flac"_qs, u"audio/x-monkeys-audio"_qs,
                                                   u"audio/x-ms-wma"_qs}));
    EXPECT_EQ(convert(0), QStringList()) << "no legacy filter";

    TVQProjectSettings kept;
    kept.SetImageFilter(2);
    kept.UpdateMimeFilters();
    // kept keeps its four default types even though filter 2 would remove GIF.
    EXPECT_EQ(kept.MimeTypes().Count(), 4) << "a list of types wins over the legacy filter";
}

// ExternalPages reads true only when external files are on, pages are on and the external depth is
// above zero. The stored flag is kept but masked by the other two.
TEST(ProjectSettings, ExternalPagesNeedsExternalLinks)
{
    const struct {
        bool Files;
        bool Pages;
        int Depth;
        bool Result;
    } cases[] = {
        {true, true, 1, true}, {false, true, 1, false}, {true, true, 0, false}, {true, false, 3, false},
    };
    for (const auto& c : cases) {
        TVQProjectSettings s;
        s.SetExternalFiles(c.Files);
        s.SetExternalPages(c.Pages);
        s.SetExtScanDepth(c.Depth);
        EXPECT_EQ(s.ExternalPages(), c.Result) << c.Files << c.Pages << c.Depth;
    }
}

TEST(ProjectSettings, TemplateRoundTrip)
{
    TSandbox box;
    const QString file = box.File(u"t.skt"_qs);
    TVQProjectSettings s;
    // Each value differs from its default, so the loaded values prove they came from the file.
    s.SetPageParser(ppChromium);
    s.SetChromiumStrictMode(true);
    s.SetHandleMultiPage(false);
    s.SetApplyDownloadLimits(true);
    s.SetMaxPageCount(77);
    s.SetIgnoreMainPage(true);
    s.SetScanDepth(2147483647);
    s.SetIntLinksPath(QStringLiteral(u"{Host}\\{Path}\u00E9"));
    s.ExcludeFilters().Add(u"thumb"_qs);
    s.ExcludeFilters().Add(u"banner"_qs);
    s.SaveToFile(file);

    const QByteArray bytes = box.Read(u"t.skt"_qs);
    // PageParser is written as one integer record that holds the packed page-parser settings.
    EXPECT_TRUE(bytes.contains(QByteArray::fromHex("0b000000") + "PageParser" + QByteArray::fromHex("00" "01000000"
                                                                                                    "01010001")));
    const QStringList names = RecordNames(file);
    // A template holds 33 records, one fewer than the project set. MaxPageCount is left out, and
    // IgnoreMainPage is stored under the name IgnoreMainPages.
    EXPECT_EQ(names.size(), 33);
    EXPECT_FALSE(names.contains(u"MaxPageCount"_qs));
    EXPECT_TRUE(names.contains(u"IgnoreMainPages"_qs));
    EXPECT_FALSE(names.contains(u"IgnoreMainPage"_qs));
    EXPECT_EQ(names.first(), u"ChromiumInstances"_qs);
    EXPECT_EQ(names.last(), u"ScanImageLinks"_qs);
    EXPECT_EQ(s.PageParserRecord(), 16777473);

    TVQProjectSettings back;
    // MaxPageCount is set before loading to show that the template leaves it alone.
    back.SetMaxPageCount(5);
    back.LoadFromFile(file);
    EXPECT_EQ(back.PageParser(), ppChromium);
    EXPECT_TRUE(back.ChromiumStrictMode());
    EXPECT_FALSE(back.HandleMultiPage());
    EXPECT_TRUE(back.ApplyDownloadLimits());
    EXPECT_EQ(back.MaxPageCount(), 5) << "templates do not carry the page limit";
    EXPECT_TRUE(back.IgnoreMainPage());
    EXPECT_EQ(back.ScanDepth(), 2147483647);
    EXPECT_EQ(back.IntLinksPath(), s.IntLinksPath());
    // Exclude filters come back sorted, not in the order they were added.
    EXPECT_EQ(back.ExcludeFilters().ToStringList(), (QStringList{u"banner"_qs, u"thumb"_qs}));
    EXPECT_EQ(back.CustomScript(), s.CustomScript());

    // Loading a missing template throws instead of leaving the current values.
    EXPECT_THROW(back.LoadFromFile(box.File(u"missing.skt"_qs)), Exception);
}

TEST(ProjectSettings, ProjectRecordSet)
{
    TVQProjectSettings s;
    TParamStream stream;
    // The project record set registers 34 records, including MaxPageCount and the singular name
    // IgnoreMainPage.
    s.RegisterParams(stream, TVQProjectSettings::TRecordSet::Project);
    EXPECT_EQ(stream.Count(), 34);
    QStringList names;
    for (int i = 0; i < stream.Count(); ++i)
        names << stream.Params(i);
    EXPECT_TRUE(names.contains(u"MaxPageCount"_qs));
    EXPECT_TRUE(names.contains(u"IgnoreMainPage"_qs));
    EXPECT_FALSE(names.contains(u"IgnoreMainPages"_qs));
}

TEST(ProjectSettings, PageParserRecordSetsAllFour)
{
    TVQProjectSettings s;
    // One integer sets the parser, strict mode, multi-page handling and download limits together,
    // and PageParserRecord packs them back into the same value.
    s.SetPageParserRecord(0x00010100);
    EXPECT_EQ(s.PageParser(), ppSimple);
    EXPECT_TRUE(s.ChromiumStrictMode());
    EXPECT_TRUE(s.HandleMultiPage());
    EXPECT_FALSE(s.ApplyDownloadLimits());
    EXPECT_EQ(s.PageParserRecord(), 0x00010100);
}

TEST(ProjectSettings, DerivedValues)
{
    TResumeUrls queue;
    // Settings built with a resume queue pass FirstScanWebsite to it inverted: scanning the
    // website first means images are not first.
    TVQProjectSettings s(nullptr, &queue);
    s.SetFirstScanWebsite(true);
    EXPECT_FALSE(queue.ImagesAreFirst());
    s.SetFirstScanWebsite(false);
    EXPECT_TRUE(queue.ImagesAreFirst());

    // Entries are trimmed, upper-cased, given a leading dot and sorted, so "*.raw" becomes
    // ".*.RAW" and "jp?" becomes ".JP?".
    s.SetOtherExts(u"svg, .Ai,jp?,*.raw"_qs);
    EXPECT_EQ(s.ExtList().ToStringList(), (QStringList{u".*.RAW"_qs, u".AI"_qs, u".JP?"_qs, u".SVG"_qs}));
    EXPECT_TRUE(s.IsOtherExtsMask());
    // An entry with a wildcard carries a TExtMask that matches lower-case names, while a plain
    // extension carries none. IsOtherExtsMask stays true only while some entry has a mask.
    const int mask = s.ExtList().IndexOf(u".JP?"_qs);
    EXPECT_TRUE(static_cast<const TExtMask*>(s.ExtList().Objects(mask))->Matches(u".jpg"_qs));
    EXPECT_EQ(s.ExtList().Objects(s.ExtList().IndexOf(u".SVG"_qs)), nullptr);
    s.SetOtherExts(u"svg"_qs);
    EXPECT_FALSE(s.IsOtherExtsMask());

    // The standard list is five pairs: even positions hold a valid regular expression and odd
    // positions the replacement "{$1}".
    s.AddStandardParserRegex();
    ASSERT_EQ(s.RegexList().Count(), 10);
    EXPECT_EQ(s.RegexList().Strings(0), u"onclick\\s*=\\s*\"?[\\.\\w]+\\('([^']+)'"_qs);
    EXPECT_EQ(s.RegexList().Strings(8), u"(?:\\?|=)(https?://[^'\"&]+)"_qs);
    for (int i = 0; i < 10; i += 2) {
        EXPECT_TRUE(QRegularExpression(s.RegexList().Strings(i)).isValid());
        EXPECT_EQ(s.RegexList().Strings(i + 1), u"{$1}"_qs);
    }
    s.AddStandardParserRegex();
    EXPECT_EQ(s.RegexList().Count(), 10) << "only an empty list is filled";
}

} // namespace
