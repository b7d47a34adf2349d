/*
 * Converts a project and its settings to INI-style text lines and back, so a project can be
 * exported as a document and imported again as a new project. ExportProject fills a TExportWriter
 * section by section and quotes and percent-escapes strings through EncodeIniValue. ImportProject
 * reads the same sections through a TImportReader, which decodes strings with DecodeIniValue and
 * uses a default for each missing or malformed key. On import, the title, destination folder and
 * page parser are limited to values the program accepts. IsNewerVersion compares format version
 * texts, and CanInsertImported decides whether an imported project's repository id may join an
 * existing list.
 */
#include "project/ProjectExport.h"

#include "core/IniFile.h"
#include "project/Project.h"
#include "project/ProjectTree.h"
#include "url/UrlUtils.h"

#include <algorithm>
#include <limits>


namespace {

// Section names shared by ExportProject and ImportProject; if one side used a different name, the
// imported values would fall back to their defaults.
const QString kGeneral = QStringLiteral("General");
const QString kStartingAddresses = QStringLiteral("StartingAddresses");
const QString kFilesAndFolders = QStringLiteral("FilesAndFolders");
const QString kScanSettings = QStringLiteral("ScanSettings");
const QString kFileTypes = QStringLiteral("FileTypes");
const QString kUrlFilters = QStringLiteral("UrlFilters");
const QString kParser = QStringLiteral("Parser");
const QString kSizeFilters = QStringLiteral("SizeFilters");

// One part of a version text, removed from it: up to the next "." (up to the next space when
// the text starts with "." or has none); "beta..." counts -1, a non-number 0.
int TakeVersionPart(QString& text)
{
    if (text.isEmpty())
        return 0;
    qsizetype end = text.indexOf(u'.');
    qsizetype separator = 1;
    if (end <= 0) {
        end = text.indexOf(u' ');
        if (end < 0) {
            end = text.size();
            separator = 0;
        }
    }
    const QString part = text.left(end);
    // The separator is removed with the part, so the next call starts at the following part; a
    // part that runs to the end consumes the whole text.
    text.remove(0, end + separator);
    if (part.toLower().startsWith(QStringLiteral("beta")))
        return -1;
    bool ok = false;
    const int value = part.toInt(&ok);
    return ok ? value : 0;
}

// Collects values in an in-memory TIniFile in the order they are written; strings go through
// EncodeIniValue, while integers and booleans are stored bare.
class TExportWriter
{
public:
    void String(const QString& section, const QString& key, const QString& value)
    {
        FIni.WriteString(section, key, EncodeIniValue(value));
    }
    void Integer(const QString& section, const QString& key, int value) { FIni.WriteInteger(section, key, value); }
    void Boolean(const QString& section, const QString& key, bool value)
    {
        // Booleans are stored as 1 or 0 so that TImportReader can parse them as integers.
        FIni.WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
    }
    void List(const QString& section, const QString& countKey, const QString& itemKey, const TStrList& list)
    {
        // The count is written before the items, which are numbered from 1, e.g. Count=2, URL1,
        // URL2.
        Integer(section, countKey, list.Count());
        for (int i = 0; i < list.Count(); ++i)
            String(section, itemKey + QString::number(i + 1), list.Strings(i));
    }
    QStringList Lines() const
    {
        // Relies on the text ending with a line break; the empty element after it is dropped, so
        // TImportReader can join the lines again with \n.
        QStringList lines = FIni.Text().split(u'\n');
        lines.removeLast(); // after the final line break
        return lines;
    }
    TIniFile FIni;
};

class TImportReader
{
public:
    // The lines are joined back into one text and parsed once; every read below queries that copy.
    explicit TImportReader(const QStringList& lines) { FIni.SetText(lines.join(u'\n')); }

    QString String(const QString& section, const QString& key, const QString& def) const
    {
        // Presence is checked first, so a missing key gets def, while a present but empty key
        // yields an empty string instead of def.
        if (!FIni.ValueExists(section, key))
            return def;
        return DecodeIniValue(FIni.ReadString(section, key, QString())).trimmed();
    }
    // Malformed numbers count as missing.
    int Integer(const QString& section, const QString& key, int def) const { return FIni.ReadInteger(section, key, def); }
    bool Boolean(const QString& section, const QString& key, bool def) const
    {
        // INT_MIN marks a missing or malformed value, so a stored INT_MIN also reads as def; any
        // other number is true unless it is 0.
        constexpr int missing = std::numeric_limits<int>::min();
        const int value = FIni.ReadInteger(section, key, missing);
        return value == missing ? def : value != 0;
    }
    // The non-empty values of itemKey1 .. itemKeyN, N from the count key (no more than the
    // section holds, whatever the count says).
    QStringList List(const QString& section, const QString& countKey, const QString& itemKey) const
    {
        QStringList values;
        // Clamping to the number of keys in the section bounds the loop even when the count key
        // holds a huge number; the count key itself is one of those keys.
        const int count = std::min<qsizetype>(Integer(section, countKey, 0), FIni.Keys(section).size());
        for (int i = 1; i <= count; ++i) {
            const QString value = String(section, itemKey + QString::number(i), QString());
            // Empty items are skipped, so the result can be shorter than the count and later items
            // move up.
            if (!value.isEmpty())
                values << value;
        }
        return values;
    }

private:
    TIniFile FIni;
};

// The destination of an imported project always lies inside the default destination folder:
// a document names a folder there, never an absolute path or one that climbs out of it.
QString ImportedDestination(const QString& value)
{
    QStringList parts;
    for (const QString& raw : QString(value).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts)) {
        const QString part = SanitizeFileName(raw.trimmed(), u'_');
        // Parts made only of dots, such as "." and "..", are dropped so the path cannot name the
        // current or parent folder; empty segments from doubled separators were already skipped by
        // the split.
        if (!part.isEmpty() && part.count(u'.') != part.size())
            parts << part;
    }
    if (parts.isEmpty())
        parts << QStringLiteral("Unnamed Project");
    // The result always starts with a backslash and joins its parts with backslashes, the same
    // form ExportProject writes.
    return u'\\' + parts.join(u'\\');
}

} // namespace

QString EncodeIniValue(const QString& s)
{
    QString result = s;
    // % is escaped first; escaping it later would turn the %22, %0D and %0A added below into %2522
    // and so on. Example: a"b becomes "a%22b", quotes included.
    result.replace(u'%', QStringLiteral("%25"));
    result.replace(u'"', QStringLiteral("%22"));
    result.replace(u'\r', QStringLiteral("%0D"));
    result.replace(u'\n', QStringLiteral("%0A"));
    return u'"' + result + u'"';
}

QString DecodeIniValue(const QString& s)
{
    QString text = s;
    // Outer quotes are stripped; inside, a quote is dropped unless the character before it was a
    // dropped quote, so "" becomes one quote and a lone quote vanishes.
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')) {
        QString inner;
        bool dropped = false;
        for (QChar c : QStringView(text).sliced(1, text.size() - 2)) {
            if (c == u'"' && !dropped) {
                dropped = true;
                continue;
            }
            dropped = false;
            inner += c;
        }
        text = inner;
    }
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            result += text[i];
            continue;
        }
        // A % with fewer than two characters after it ends decoding and discards the rest, e.g.
        // "ab%4" gives "ab".
        if (i + 2 >= text.size())
            break;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        // A non-hex digit or %00 gives code 0, which adds nothing, but the two digits are still
        // skipped; "%41" gives A.
        const int code = high < 0 || low < 0 ? 0 : high * 16 + low;
        if (code >= 1)
            result += QChar(char16_t(code));
        i += 2;
    }
    return result;
}

// True when version is newer than reference, comparing the parts as numbers, so "2.10" is newer
// than "2.8" because 8 < 10; equal versions give false.
bool IsNewerVersion(const QString& reference, const QString& version)
{
    QString a = reference;
    QString b = version;
    // Runs until both texts are used up; an exhausted text counts 0, so "2.8" equals "2.8.0". "3.0
    // beta" yields 3, then 0 (ended by the space), then -1, so it is older than "3.0".
    while (!a.isEmpty() || !b.isEmpty()) {
        const int x = TakeVersionPart(a);
        const int y = TakeVersionPart(b);
        if (x != y)
            return x < y;
    }
    return false;
}

QStringList ExportProject(const TProjectTree* tree, const TProjectNode* node, TVQProject& project)
{
    const TVQProjectSettings& s = project.Settings();
    TExportWriter w;

    QString dir = project.DestinationDir();
    if (dir.endsWith(u'/') || dir.endsWith(u'\\'))
        dir.chop(1);
    // One trailing separator was dropped so that the last folder name can be found;
    // "C:/Downloads/Site/" writes "\Site". With no separator, slash is -1 and the whole text is
    // written.
    const qsizetype slash = std::max(dir.lastIndexOf(u'/'), dir.lastIndexOf(u'\\'));
    w.String(kGeneral, QStringLiteral("Title"), project.Title());
    w.String(kGeneral, QStringLiteral("DestinationDir"), u'\\' + dir.mid(slash + 1));
    w.Integer(kGeneral, QStringLiteral("RepositoryId"), project.RepositoryId());
    // Written raw, without EncodeIniValue's quotes.
    w.FIni.WriteString(kGeneral, QStringLiteral("FormatVersion"), ProjectFormatVersion);
    // The tree path is written only when both a tree and a node are given; ImportProject returns
    // it through path.
    if (tree && node)
        w.String(kGeneral, QStringLiteral("Path"), tree->FolderPath(node));

    w.List(kStartingAddresses, QStringLiteral("Count"), QStringLiteral("URL"), project.StartUrls());
    w.Boolean(kStartingAddresses, QStringLiteral("ManualLogin"), project.ManualLogin());

    w.String(kFilesAndFolders, QStringLiteral("IntLinksPath"), s.IntLinksPath());
    w.String(kFilesAndFolders, QStringLiteral("IntFileName"), s.IntFileName());
    w.String(kFilesAndFolders, QStringLiteral("ExtLinksPath"), s.ExtLinksPath());
    w.String(kFilesAndFolders, QStringLiteral("ExtFileName"), s.ExtFileName());

    w.Integer(kScanSettings, QStringLiteral("ScanDepth"), s.ScanDepth());
    w.Boolean(kScanSettings, QStringLiteral("NoUpperFolders"), s.NoUpperFolders());
    w.Boolean(kScanSettings, QStringLiteral("ExternalFiles"), s.ExternalFiles());
    w.Boolean(kScanSettings, QStringLiteral("ExternalPages"), s.ExternalPages());
    w.Integer(kScanSettings, QStringLiteral("ExtScanDepth"), s.ExtScanDepth());
    // Stored under FirstScanPages; ImportProject does not read this key and always sets
    // FirstScanWebsite to false.
    w.Boolean(kScanSettings, QStringLiteral("FirstScanPages"), s.FirstScanWebsite());
    w.Boolean(kScanSettings, QStringLiteral("IgnoreMainPage"), s.IgnoreMainPage());
    w.Boolean(kScanSettings, QStringLiteral("ScanImageLinks"), s.ScanImageLinks());

    // The MIME types are written as one comma text, which ImportProject restores with
    // SetCommaText.
    w.String(kFileTypes, QStringLiteral("MimeTypes"), s.MimeTypes().CommaText());

    w.List(kUrlFilters, QStringLiteral("ExcludeFiltersCount"), QStringLiteral("ExcludeFilter"), s.ExcludeFilters());
    w.Boolean(kUrlFilters, QStringLiteral("RestrictiveFilters"), s.IsRestrictiveFilters());
    w.List(kUrlFilters, QStringLiteral("RestrictiveFiltersCount"), QStringLiteral("RestrictiveFilter"),
           s.RestrictiveFilters());

    w.String(kParser, QStringLiteral("CustomScript"), s.CustomScript());
    w.Integer(kParser, QStringLiteral("ParserType"), s.PageParser());
    w.Integer(kParser, QStringLiteral("ChromiumInstances"), s.ChromiumInstances());

    w.Integer(kSizeFilters, QStringLiteral("MinSize"), s.MinSize());
    w.Integer(kSizeFilters, QStringLiteral("MaxSize"), s.MaxSize());
    w.Integer(kSizeFilters, QStringLiteral("MinWidth"), s.MinWidth());
    w.Integer(kSizeFilters, QStringLiteral("MinHeight"), s.MinHeight());
    return w.Lines();
}

std::unique_ptr<TVQProject> ImportProject(const QStringList& lines, QString& path, QString& formatVersion)
{
    const TImportReader r(lines);
    auto project = std::make_unique<TVQProject>();
    TVQProjectSettings& s = project->Settings();
    s.SetPageParser(ppSimple);

    // A project without a title could not be loaded again. The title is shown on one line of
    // the tree and of skarvo-cli's list: a control character there, a line break or a terminal
    // escape, would break the line or forge another.
    const QString title = ReplaceControlChars(r.String(kGeneral, QStringLiteral("Title"), QString()), u' ').trimmed();
    // A title that is empty after trimming, such as one made only of control characters, becomes
    // Unnamed Project.
    project->SetTitle(title.isEmpty() ? QStringLiteral("Unnamed Project") : title);

    // A missing key gives "\Unnamed Project"; either way ImportedDestination keeps only folder
    // names below the default destination, and SanitizePath then cleans the whole path.
    project->SetDestinationDir(
        ImportedDestination(r.String(kGeneral, QStringLiteral("DestinationDir"), QStringLiteral("\\Unnamed Project"))));
    project->SetDestinationDir(SanitizePath(project->DestinationDir(), u'_'));

    project->SetRepositoryId(r.Integer(kGeneral, QStringLiteral("RepositoryId"), 0));
    path = r.String(kGeneral, QStringLiteral("Path"), QString());
    // A document with no FormatVersion, or an empty one, is treated as format 2.8.
    formatVersion = r.String(kGeneral, QStringLiteral("FormatVersion"), QString());
    if (formatVersion.isEmpty())
        formatVersion = QStringLiteral("2.8");

    // These templates are set before FilesAndFolders is read, and those reads use the current
    // values as defaults, so the templates survive only where the document lacks IntLinksPath or
    // ExtLinksPath.
    if (r.Boolean(kGeneral, QStringLiteral("RestoreSourceDirs"), false)) {
        s.SetIntLinksPath(QStringLiteral("{UrlPath}"));
        s.SetExtLinksPath(QStringLiteral("{Domain}\\{UrlPath}"));
    }

    for (const QString& url : r.List(kStartingAddresses, QStringLiteral("Count"), QStringLiteral("URL")))
        project->StartUrls().Add(url);
    project->SetManualLogin(r.Boolean(kStartingAddresses, QStringLiteral("ManualLogin"), false));

    // A present key replaces the default even when it is empty, because String returns def only
    // for a missing key.
    s.SetIntLinksPath(r.String(kFilesAndFolders, QStringLiteral("IntLinksPath"), s.IntLinksPath()));
    s.SetIntFileName(r.String(kFilesAndFolders, QStringLiteral("IntFileName"), s.IntFileName()));
    s.SetExtLinksPath(r.String(kFilesAndFolders, QStringLiteral("ExtLinksPath"), s.ExtLinksPath()));
    s.SetExtFileName(r.String(kFilesAndFolders, QStringLiteral("ExtFileName"), s.ExtFileName()));

    s.SetScanDepth(r.Integer(kScanSettings, QStringLiteral("ScanDepth"), 1));
    s.SetNoUpperFolders(r.Boolean(kScanSettings, QStringLiteral("NoUpperFolders"), true));
    s.SetExternalFiles(r.Boolean(kScanSettings, QStringLiteral("ExternalFiles"), true));
    s.SetExternalPages(r.Boolean(kScanSettings, QStringLiteral("ExternalPages"), false));
    s.SetExtScanDepth(r.Integer(kScanSettings, QStringLiteral("ExtScanDepth"), 0));
    s.SetFirstScanWebsite(false);
    s.SetIgnoreMainPage(r.Boolean(kScanSettings, QStringLiteral("IgnoreMainPage"), false));
    s.SetScanImageLinks(r.Boolean(kScanSettings, QStringLiteral("ScanImageLinks"), false));

    // ExportProject does not write FileTypes or OtherExts, so its output gets -2 and an empty text
    // here; UpdateMimeFilters runs once all three values are set.
    s.SetImageFilter(r.Integer(kFileTypes, QStringLiteral("FileTypes"), -2));
    s.SetOtherExts(r.String(kFileTypes, QStringLiteral("OtherExts"), QString()));
    s.MimeTypes().SetCommaText(r.String(kFileTypes, QStringLiteral("MimeTypes"), QString()));
    s.UpdateMimeFilters();

    // The exclude list is cleared first so that only the document's filters remain; the
    // restrictive list below is not cleared, so its items are added to whatever the new project
    // already holds.
    s.ExcludeFilters().Clear();
    for (const QString& keyword : r.List(kUrlFilters, QStringLiteral("ExcludeFiltersCount"), QStringLiteral("ExcludeFilter")))
        s.ExcludeFilters().Add(keyword);
    s.SetIsRestrictiveFilters(r.Boolean(kUrlFilters, QStringLiteral("RestrictiveFilters"), false));
    for (const QString& keyword :
         r.List(kUrlFilters, QStringLiteral("RestrictiveFiltersCount"), QStringLiteral("RestrictiveFilter")))
        s.RestrictiveFilters().Add(keyword);

    s.SetCustomScript(r.String(kParser, QStringLiteral("CustomScript"), QString()));
    // Only the low byte is kept, e.g. 257 becomes 1 and -1 becomes 255; a result above ppBoth
    // falls back to ppSimple.
    const int parser = r.Integer(kParser, QStringLiteral("ParserType"), ppSimple) & 0xFF;
    s.SetPageParser(parser <= ppBoth ? TVQPageParser(parser) : ppSimple);
    s.SetChromiumInstances(r.Integer(kParser, QStringLiteral("ChromiumInstances"), 2));

    // Each size limit keeps the new project's own value when its key is missing or malformed.
    s.SetMinSize(r.Integer(kSizeFilters, QStringLiteral("MinSize"), s.MinSize()));
    s.SetMaxSize(r.Integer(kSizeFilters, QStringLiteral("MaxSize"), s.MaxSize()));
    s.SetMinWidth(r.Integer(kSizeFilters, QStringLiteral("MinWidth"), s.MinWidth()));
    s.SetMinHeight(r.Integer(kSizeFilters, QStringLiteral("MinHeight"), s.MinHeight()));
    return project;
}

bool CanInsertImported(const TVQProjects& projects, const TVQProject& project)
{
    // Id 0 may always be inserted; a positive id only when no project in the list already has it,
    // and a negative id never.
    const qint32 id = project.RepositoryId();
    return id == 0 || (id > 0 && !projects.GetItemByRepositoryId(id));
}
