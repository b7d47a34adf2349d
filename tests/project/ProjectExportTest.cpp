/*
 * Tests the text export and import of a single project as an INI-style document that starts with a
 * [General] section and holds quoted, percent-encoded values. Import wraps ImportProject, which
 * reports the tree path and format version, so tests can ignore those two outputs. A full round
 * trip checks which fields survive the format. Other tests check defaults for missing or malformed
 * keys, that imported destinations stay under the default download folder, that a repository
 * identifier already in the list blocks insertion, and how the file is encoded. Tests using the
 * fixture run with program settings pointed into a fresh sandbox.
 */
#include "project/ProjectExport.h"

#include "project/ProjectTree.h"
#include "ProjectFixture.h"

namespace {

using ProjectExportTest = ProjectFolderTest;

// ImportProject reports the tree path and format version through references, so this wrapper reads
// them into locals and copies them out only when the caller passes a pointer.
std::unique_ptr<TVQProject> Import(const QStringList& lines, QString* pathOut = nullptr, QString* versionOut = nullptr)
{
    QString path, version;
    auto project = ImportProject(lines, path, version);
    if (pathOut)
        *pathOut = path;
    if (versionOut)
        *versionOut = version;
    return project;
}

// Returns the text after the first "key=" line, scanning all lines in order regardless of section,
// so a key found in two sections yields the first. "<missing>" lets a test tell an absent key from
// an empty value.
QString Value(const QStringList& lines, const QString& key)
{
    for (const QString& line : lines)
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    return QStringLiteral("<missing>");
}

TEST(IniValueTest, EncodeAndDecode)
{
    // Encoding wraps the value in double quotes and writes the percent sign, quote, CR and LF as
    // %25, %22, %0D and %0A. So "100%" becomes %22100%25%22, and the literal %41 is kept as %2541
    // instead of turning into A on decode.
    const QString tricky = u"He said \"100%\"\r\nthen left %41"_qs;
    EXPECT_EQ(EncodeIniValue(tricky), u"\"He said %22100%25%22%0D%0Athen left %2541\""_qs);
    EXPECT_EQ(DecodeIniValue(EncodeIniValue(tricky)), tricky);
    // An empty value still gets its pair of quotes.
    EXPECT_EQ(EncodeIniValue(QString()), u"\"\""_qs);

    const struct
    {
        QString In, Out;
    } cases[] = {
        {u"%41BC"_qs, u"ABC"_qs},         // written by hand
        {u"a%zzb"_qs, u"ab"_qs},          // malformed: dropped with its two characters
        {u"a%00b"_qs, u"ab"_qs},          // code 0 is no character
        {u"ab%4"_qs, u"ab"_qs},           // too short: dropped with the rest
        {u"%e9t%E9"_qs, u"\u00e9t\u00e9"_qs},
        {u"\"say \"\"hi\"\"\""_qs, u"say \"hi\""_qs}, // a doubled quote stands for one
        {u"\"a\"b\""_qs, u"ab"_qs},
        {u"not \"quoted"_qs, u"not \"quoted"_qs},
        {u"\""_qs, u"\""_qs},
    };
    // Decoding also takes hand-written text: hex escapes of either case, malformed or zero escapes
    // dropped, doubled quotes inside a quoted value, and text that is not wholly quoted left as it
    // is.
    for (const auto& c : cases)
        EXPECT_EQ(DecodeIniValue(c.In), c.Out) << c.In.toStdString();
}

// The second version is compared with the first by its numeric parts: 4.1, 4.0.1, 5 and 10.0 are
// newer than 4.0, so 10 is not compared as text. A beta suffix, an empty string and non-numeric
// text are not newer.
TEST(IniValueTest, NewerVersions)
{
    const struct
    {
        const char* Version;
        bool Newer;
    } cases[] = {
        {"4.0", false}, {"4.1", true}, {"5", true}, {"4.0 beta", false}, {"4.0 beta 2", false},
        {"4.0.1", true}, {"3.9", false}, {"2.8", false}, {"", false}, {"x.y", false}, {"10.0", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsNewerVersion(u"4.0"_qs, QString::fromLatin1(c.Version)), c.Newer) << c.Version;
    // A beta counts as older than its release, so the plain release is newer than the beta.
    EXPECT_TRUE(IsNewerVersion(u"4.0 beta"_qs, u"4.0"_qs));
}

TEST_F(ProjectExportTest, RoundTripKeepsWhatTheFormatCarries)
{
    // The tree is loaded from the sandbox projects folder, and the project is then placed under
    // the node returned for "Work/Photos", which the export reports as Path.
    TVQProjects projects;
    TProjectTree tree(&projects);
    tree.Load();
    auto* project = new TVQProject;
    // The title and, below, the script carry quotes, percent signs and line breaks to exercise the
    // value encoding.
    project->SetTitle(u"Cats \"best\" 100%\nof them"_qs);
    project->StartUrls().Add(u"http://example.com/cats/"_qs);
    project->StartUrls().Add(u"http://example.com/img[1-3].jpg"_qs);
    project->SetManualLogin(true);
    project->SetDestinationDir(u"/mnt/Downloads/Cats/"_qs);
    // A negative repository identifier survives the round trip and, at the end, still blocks
    // insertion.
    project->SetRepositoryId(-5);
    TVQProjectSettings& s = project->Settings();
    s.SetIntLinksPath(u"{Domain}\\{UrlPath}"_qs);
    s.SetScanDepth(2147483647);
    s.SetNoUpperFolders(false);
    s.SetExtScanDepth(2);
    s.SetExternalPages(true);
    s.SetFirstScanWebsite(true);
    s.SetScanImageLinks(true);
    s.MimeTypes().Clear();
    s.MimeTypes().Add(u"image/png"_qs);
    s.MimeTypes().Add(u"video/mp4"_qs);
    s.ExcludeFilters().Clear();
    s.ExcludeFilters().Add(u"avatar"_qs);
    s.SetIsRestrictiveFilters(true);
    s.RestrictiveFilters().Add(u"gallery"_qs);
    s.SetCustomScript(u"// line one\n// line \"two\" 50%"_qs);
    s.SetPageParser(ppBoth);
    s.SetChromiumInstances(4);
    s.SetMinSize(0);
    s.SetMaxSize(2048);
    tree.InsertProject(project, tree.GetDefDropFolderNode(u"Work/Photos"_qs));

    // Value sees the raw encoded text, so expected values include their quotes.
    const QStringList lines = ExportProject(&tree, tree.GetNodeByProject(project), *project);
    EXPECT_EQ(lines.first(), u"[General]"_qs);
    EXPECT_EQ(Value(lines, u"Path"_qs), u"\"Work/Photos\""_qs);
    // The destination is written in a relative form with a backslash. Import rebuilds it under the
    // sandbox default folder, not at the original absolute path.
    EXPECT_EQ(Value(lines, u"DestinationDir"_qs), u"\"\\Cats\""_qs);
    EXPECT_EQ(Value(lines, u"FormatVersion"_qs), u"4.0"_qs);
    EXPECT_EQ(Value(lines, u"FirstScanPages"_qs), u"1"_qs);
    // The bracket range in the second start URL is written unexpanded, so URL2 is exactly the
    // second address.
    EXPECT_EQ(Value(lines, u"URL2"_qs), u"\"http://example.com/img[1-3].jpg\""_qs);
    // Without a node there is no place in the tree to tell.
    EXPECT_EQ(Value(ExportProject(nullptr, nullptr, *project), u"Path"_qs), u"<missing>"_qs);

    QString path, version;
    const auto copy = Import(lines, &path, &version);
    EXPECT_EQ(path, u"Work/Photos"_qs);
    EXPECT_EQ(version, u"4.0"_qs);
    EXPECT_EQ(copy->Title(), u"Cats \"best\" 100% of them"_qs) << "a line break in a title becomes a space";
    // Import resolves the relative destination against Settings.DefDestDir and adds a trailing
    // slash, so "\Cats" gives DefDestDir + "Cats/".
    EXPECT_EQ(copy->DestinationDir(), Settings.DefDestDir + u"Cats/"_qs);
    EXPECT_EQ(copy->StartUrls().ToStringList(), project->StartUrls().ToStringList());
    EXPECT_TRUE(copy->ManualLogin());
    EXPECT_EQ(copy->RepositoryId(), -5);
    const TVQProjectSettings& c = copy->Settings();
    EXPECT_EQ(c.IntLinksPath(), u"{Domain}\\{UrlPath}"_qs);
    // The largest int scan depth survives the text form unchanged.
    EXPECT_EQ(c.ScanDepth(), 2147483647);
    EXPECT_FALSE(c.NoUpperFolders());
    EXPECT_EQ(c.ExtScanDepth(), 2);
    EXPECT_TRUE(c.ExternalPages());
    EXPECT_FALSE(c.FirstScanWebsite()); // never taken from the document
    EXPECT_TRUE(c.ScanImageLinks());
    EXPECT_EQ(c.MimeTypes().ToStringList(), (QStringList{u"image/png"_qs, u"video/mp4"_qs}));
    EXPECT_EQ(c.ExcludeFilters().ToStringList(), QStringList{u"avatar"_qs});
    EXPECT_TRUE(c.IsRestrictiveFilters());
    EXPECT_EQ(c.RestrictiveFilters().ToStringList(), QStringList{u"gallery"_qs});
    EXPECT_EQ(c.CustomScript(), s.CustomScript());
    EXPECT_EQ(c.PageParser(), ppBoth);
    EXPECT_EQ(c.ChromiumInstances(), 4);
    EXPECT_EQ(c.MinSize(), 0);
    EXPECT_EQ(c.MaxSize(), 2048);
    // MinWidth is not set above, so this is the settings default of 100.
    EXPECT_EQ(c.MinWidth(), 100);

    // A negative identifier is refused like a known one.
    EXPECT_FALSE(CanInsertImported(projects, *copy));
}

// The document holds only a title and three malformed settings. Every absent or unreadable key
// falls back to a default, and a missing FormatVersion reads as 2.8, which is not newer than 4.0.
TEST_F(ProjectExportTest, MissingKeysTakeTheirDefaults)
{
    QString path, version;
    const auto project = Import({u"[General]"_qs, u"Title=\"  Spaced  \""_qs, u"[ScanSettings]"_qs,
                                 u"ScanDepth=deep"_qs, u"NoUpperFolders=yes"_qs, u"ExternalPages=7"_qs},
                                &path, &version);
    // A quoted value is trimmed of its surrounding spaces.
    EXPECT_EQ(project->Title(), u"Spaced"_qs);
    EXPECT_EQ(version, u"2.8"_qs);
    EXPECT_FALSE(IsNewerVersion(u"4.0"_qs, version));
    // There is no Path key, so the tree path is empty. The destination falls back to an "Unnamed
    // Project" folder under the default even though a title is set.
    EXPECT_TRUE(path.isEmpty());
    EXPECT_EQ(project->DestinationDir(), Settings.DefDestDir + u"Unnamed Project/"_qs);
    const TVQProjectSettings& s = project->Settings();
    EXPECT_EQ(s.ScanDepth(), 1);          // malformed number: missing
    EXPECT_TRUE(s.NoUpperFolders());      // not a number: missing
    EXPECT_EQ(s.ExtScanDepth(), 0);
    EXPECT_FALSE(s.ExternalPages());      // stored, but no depth to scan other sites with
    // The legacy filter value -2 keeps JPEG only.
    EXPECT_EQ(s.MimeTypes().ToStringList(), QStringList{u"image/jpeg"_qs});
    EXPECT_EQ(s.ExcludeFilters().Count(), 0);
    EXPECT_TRUE(s.CustomScript().isEmpty());
    // Import defaults differ from those of a fresh TVQProjectSettings: ppSimple rather than
    // ppBoth, and two Chromium instances rather than three.
    EXPECT_EQ(s.PageParser(), ppSimple);
    EXPECT_EQ(s.ChromiumInstances(), 2);
    EXPECT_EQ(s.MinSize(), 15);
    EXPECT_EQ(project->StartUrls().Count(), 0);

    // Not a project at all: an "Unnamed Project" without addresses.
    const auto junk = Import({u"just some text"_qs});
    EXPECT_EQ(junk->Title(), u"Unnamed Project"_qs);
    EXPECT_EQ(junk->StartUrls().Count(), 0);

    // Older documents may still ask for the source folder layout.
    const auto restore = Import({u"[General]"_qs, u"RestoreSourceDirs=1"_qs});
    // RestoreSourceDirs=1 becomes path templates: the URL path for internal links, and the domain
    // plus the URL path for external ones.
    EXPECT_EQ(restore->Settings().IntLinksPath(), u"{UrlPath}"_qs);
    EXPECT_EQ(restore->Settings().ExtLinksPath(), u"{Domain}\\{UrlPath}"_qs);
}

// Each destination is reduced to relative folder names under the default folder. Drive colons and
// leading separators are dropped, and ".." steps are removed rather than followed. When nothing is
// left, as with "\..", the "Unnamed Project" folder is used.
TEST_F(ProjectExportTest, ImportedDestinationStaysInsideTheDefaultFolder)
{
    const struct
    {
        QString Value, Folder;
    } cases[] = {
        {u"\\Cats"_qs, u"Cats/"_qs},
        {u"\\Pets\\Cats"_qs, u"Pets/Cats/"_qs},
        {u"\\..\\..\\etc"_qs, u"etc/"_qs},
        {u"/etc/cron.d"_qs, u"etc/cron.d/"_qs},
        {u"C:\\Users\\x\\Cats"_qs, u"C/Users/x/Cats/"_qs},
        {u"\\.."_qs, u"Unnamed Project/"_qs},
    };
    for (const auto& c : cases) {
        const auto project = Import({u"[General]"_qs, u"DestinationDir="_qs + EncodeIniValue(c.Value)});
        EXPECT_EQ(project->DestinationDir(), Settings.DefDestDir + c.Folder) << c.Value.toStdString();
    }
}

// Only an identifier already held by a project in the list refuses insertion; a different
// identifier, or none, is accepted.
TEST_F(ProjectExportTest, KnownRepositoryIdentifiersAreRefused)
{
    TVQProjects projects;
    auto* shared = new TVQProject;
    shared->SetRepositoryId(12);
    projects.Add(shared);
    const auto same = Import({u"[General]"_qs, u"RepositoryId=12"_qs});
    const auto other = Import({u"[General]"_qs, u"RepositoryId=13"_qs});
    const auto none = Import({u"[General]"_qs});
    EXPECT_FALSE(CanInsertImported(projects, *same));
    EXPECT_TRUE(CanInsertImported(projects, *other));
    EXPECT_TRUE(CanInsertImported(projects, *none));
}

// When every character fits the code page, the file is written in it with CR LF line ends, so é
// takes one byte. Reading the file back gives the same title.
TEST_F(ProjectExportTest, ExportFileInTheCodePage)
{
    TVQProject project;
    project.SetTitle(u"Caf\u00e9"_qs);
    project.StartUrls().Add(u"http://example.com/"_qs);
    const QString file = Box.File(u"cafe.skprj"_qs);
    WriteLinesFile(file, ExportProject(nullptr, nullptr, project));
    const QByteArray bytes = Box.Read(u"cafe.skprj"_qs);
    EXPECT_TRUE(bytes.startsWith("[General]\r\nTitle=\"Caf\xE9\"\r\n"));
    QString path, version;
    EXPECT_EQ(ImportProject(ReadLinesFile(file), path, version)->Title(), u"Caf\u00e9"_qs);

    // Titles the code page cannot hold are kept, behind a byte-order mark.
    project.SetTitle(u"\u041a\u043e\u0442"_qs);
    WriteLinesFile(file, ExportProject(nullptr, nullptr, project));
    EXPECT_TRUE(Box.Read(u"cafe.skprj"_qs).startsWith("\xEF\xBB\xBF[General]"));
    EXPECT_EQ(ImportProject(ReadLinesFile(file), path, version)->Title(), u"\u041a\u043e\u0442"_qs);
    // CrLfText ends every line, the last included, with CR LF.
    EXPECT_TRUE(CrLfText({u"a"_qs, u"b"_qs}) == u"a\r\nb\r\n"_qs);
}

} // namespace
