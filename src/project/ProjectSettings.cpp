/*
 * Holds the settings that decide how one project crawls and moves them to and from parameter
 * streams. RegisterParams binds each field by reference to a named record, so a stream's load
 * writes straight into the fields without going through the setters. That is why Loaded must run
 * after any load: it rebuilds the extension list, pushes the scan order to the crawl queue and
 * converts a legacy image filter. The template set lives on this object's own stream, bound in the
 * constructor, while the project binds the project set to its own stream.
 */
#include "project/ProjectSettings.h"

#include "core/FileUtils.h"
#include "project/ResumeUrls.h"

#include <QBuffer>
#include <QFile>

namespace {

// Used for the exclude, restrictive and mime-type lists: sorted, with duplicates handled as
// dupIgnore.
void MakeKeywordList(TStrList& list)
{
    list.SetDuplicates(dupIgnore);
    list.SetSorted(true);
}

// Mimes has 8 slots and the longest entry fills 7 of them, so each entry keeps at least one null
// slot from aggregate initialisation to end it.
struct TLegacyFilterBit
{
    int Bit;
    const char* Mimes[8]; // up to the first null
};

// Bits of the old ImageFilter: a set bit excluded these types. Bit 6 never meant anything.
const TLegacyFilterBit kLegacyFilter[] = {
    {0, {"image/jpeg"}},
    {1, {"image/gif"}},
    {2, {"image/png"}},
    {3, {"image/tiff"}},
    {4, {"image/bmp"}},
    {5, {"image/x-icon"}},
    {7, {"audio/mpeg", "audio/x-ms-wma", "audio/midi", "audio/ogg", "audio/x-flac", "audio/x-monkeys-audio"}},
    {8, {"video/avi", "video/mpeg", "video/mp4", "video/x-flv", "video/quicktime", "video/x-ms-wmv",
         "video/x-ms-asf"}},
};

// Pattern and URL template pairs for links hidden in scripts and attributes.
const char* const kStandardParserRules[] = {
    R"re(onclick\s*=\s*"?[\.\w]+\('([^']+)')re",
    R"re(javascript:[\w]+\('([^']+)')re",
    R"re('(https?://[^']+)')re",
    R"re("(https?://[^"]+)")re",
    R"re((?:\?|=)(https?://[^'"&]+))re",
};

} // namespace

// The pattern is anchored to the whole string and case-insensitive, so ".JP?" matches ".jpg" but
// not ".jpeg".
TExtMask::TExtMask(const QString& mask)
    : FRegex(QRegularExpression::wildcardToRegularExpression(mask),
             QRegularExpression::CaseInsensitiveOption)
{
}

// FExtList is set to own its objects, the TExtMask entries that SetOtherExts stores. The four
// default mime types stay when a loaded template has no "MimeTypes" record.
TVQProjectSettings::TVQProjectSettings(TVQProject* project, TResumeUrls* queue) : FProject(project), FQueue(queue)
{
    FExtList.SetOwnsObjects(true);
    FExtList.SetSorted(true);
    MakeKeywordList(FExcludeFilters);
    MakeKeywordList(FRestrictiveFilters);
    MakeKeywordList(FMimeTypes);
    for (const char* mime : {"image/gif", "image/jpeg", "image/png", "image/webp"})
        FMimeTypes.Add(QString::fromLatin1(mime));
    FCustomScript = DefaultCustomScript();
    // The template record set, so this stream writes "IgnoreMainPages" and leaves out
    // "MaxPageCount".
    RegisterParams(FParamStream, TRecordSet::Template);
}

TVQProjectSettings::~TVQProjectSettings() = default;

QString TVQProjectSettings::DefaultCustomScript()
{
    QFile file(QStringLiteral(":/CUSTOM_SCRIPT_JS"));
    // An empty script when the resource cannot be opened.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void TVQProjectSettings::RegisterParams(TParamStream& stream, TRecordSet set)
{
    const bool project = set == TRecordSet::Project;
    stream.AddParam(QStringLiteral("IntLinksPath"), FIntLinksPath);
    stream.AddParam(QStringLiteral("IntFileName"), FIntFileName);
    stream.AddParam(QStringLiteral("ExtLinksPath"), FExtLinksPath);
    stream.AddParam(QStringLiteral("ExtFileName"), FExtFileName);
    stream.AddParam(QStringLiteral("Level"), FScanDepth);
    stream.AddParam(QStringLiteral("ExtScanDepth"), FExtScanDepth);
    stream.AddParam(QStringLiteral("NoUpperFolders"), FNoUpperFolders);
    stream.AddParam(QStringLiteral("OutsideWebsite"), FExternalFiles);
    stream.AddParam(QStringLiteral("ExternalPages"), FExternalPages);
    stream.AddParam(QStringLiteral("ExternalIgnoreMainPages"), FExternalIgnoreMainPages);
    // One field under two record names, one per record set.
    stream.AddParam(project ? QStringLiteral("IgnoreMainPage") : QStringLiteral("IgnoreMainPages"), FIgnoreMainPage);
    stream.AddParam(QStringLiteral("ScanImageLinks"), FScanImageLinks);
    stream.AddParam(QStringLiteral("FirstScanWebsite"), FFirstScanWebsite);
    stream.AddParam(QStringLiteral("ImageFilter"), FImageFilter);
    stream.AddParam(QStringLiteral("MimeTypes"), FMimeTypes);
    stream.AddParam(QStringLiteral("OtherExts"), FOtherExts);
    stream.AddParam(QStringLiteral("ExcFilters"), FExcludeFilters);
    stream.AddParam(QStringLiteral("MinSize"), FMinSize);
    stream.AddParam(QStringLiteral("MaxSize"), FMaxSize);
    stream.AddParam(QStringLiteral("MinWidth"), FMinWidth);
    stream.AddParam(QStringLiteral("MinHeight"), FMinHeight);
    stream.AddParam(QStringLiteral("IsRestrictiveFilters"), FIsRestrictiveFilters);
    stream.AddParam(QStringLiteral("RestrictiveFilters"), FRestrictiveFilters);
    stream.AddParam(QStringLiteral("HighPriorityFilters"), FHighPriorityFilters);
    stream.AddParam(QStringLiteral("ProcessHttp"), FProcessHttp);
    stream.AddParam(QStringLiteral("ProcessHttps"), FProcessHttps);
    stream.AddParam(QStringLiteral("RegexList"), FRegexList);
    stream.AddParam(QStringLiteral("CustomScript"), FCustomScript);
    // No field of its own: the record is packed from four fields when written and unpacked into
    // them when read.
    stream.AddParam(QStringLiteral("PageParser"), TIntegerAccessor{[this] { return PageParserRecord(); },
                                                                    [this](qint32 v) { SetPageParserRecord(v); }});
    stream.AddParam(QStringLiteral("ChromiumInstances"), FChromiumInstances);
    stream.AddParam(QStringLiteral("ChromiumStrictMode"), FChromiumStrictMode);
    stream.AddParam(QStringLiteral("HandleMultiPage"), FHandleMultiPage);
    stream.AddParam(QStringLiteral("MaxFileCount"), FMaxFileCount);
    if (project)
        stream.AddParam(QStringLiteral("MaxPageCount"), FMaxPageCount);
}

qint32 TVQProjectSettings::PageParserRecord() const
{
    // Example: ppBoth (2), strict mode on, multi-page off, limits on gives 2 | 1<<8 | 1<<24 =
    // 16777474.
    return qint32(quint32(FPageParser) | quint32(FChromiumStrictMode) << 8 | quint32(FHandleMultiPage) << 16
                  | quint32(FApplyDownloadLimits) << 24);
}

void TVQProjectSettings::SetPageParserRecord(qint32 value)
{
    const auto bytes = quint32(value);
    const quint32 parser = bytes & 0xFF;
    // A parser kind this program does not know falls back to the default.
    FPageParser = parser <= ppBoth ? TVQPageParser(parser) : ppBoth;
    // Any nonzero byte reads as true.
    FChromiumStrictMode = (bytes >> 8) & 0xFF;
    FHandleMultiPage = (bytes >> 16) & 0xFF;
    FApplyDownloadLimits = (bytes >> 24) & 0xFF;
}

void TVQProjectSettings::SaveToFile(const QString& fileName) const
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The whole record set is built in memory first, so the file is replaced only by a finished
    // image. The stream is then detached from the local buffer before that buffer goes out of
    // scope.
    FParamStream.SaveToStream(&buffer);
    FParamStream.SetStream(nullptr);
    WriteFileAtomically(fileName, buffer.data());
}

void TVQProjectSettings::LoadFromFile(const QString& fileName)
{
    QFile file(fileName);
    OpenForReading(file);
    // Records missing from the file leave their fields as they were.
    FParamStream.LoadFromStream(&file);
    Loaded();
}

void TVQProjectSettings::Loaded()
{
    // The records were stored straight into the fields; derive what the setters would.
    SetOtherExts(FOtherExts);
    // Goes through the setter so that the queue, when there is one, learns the order.
    SetFirstScanWebsite(FFirstScanWebsite);
    UpdateMimeFilters();
}

// Without a queue, as in a template, only the field changes.
void TVQProjectSettings::SetFirstScanWebsite(bool v)
{
    FFirstScanWebsite = v;
    if (FQueue)
        FQueue->SetImagesAreFirst(!v);
}

// Example: entries "jpg" and ".mp?" become ".JPG" with no object and ".MP?" with a mask, and
// FIsOtherExtsMask turns true. An empty value leaves an empty list and the flag false.
void TVQProjectSettings::SetOtherExts(const QString& v)
{
    FOtherExts = v;
    FExtList.Clear();
    FIsOtherExtsMask = false;
    TStrList entries;
    entries.SetCommaText(v);
    for (int i = 0; i < entries.Count(); ++i) {
        QString ext = entries.Strings(i).toUpper();
        if (!ext.startsWith(u'.'))
            ext.prepend(u'.');
        TExtMask* mask = nullptr;
        if (ext.contains(u'*') || ext.contains(u'?')) {
            mask = new TExtMask(ext);
            FIsOtherExtsMask = true;
        }
        FExtList.AddObject(ext, mask);
    }
}

void TVQProjectSettings::AddStandardParserRegex(TStrList* list)
{
    // With no list given, the project's own FRegexList is the target.
    TStrList& target = list ? *list : FRegexList;
    if (target.Count() > 0)
        return;
    for (const char* pattern : kStandardParserRules) {
        // Each rule is a pattern followed by its URL template "{$1}", so the five rules add ten
        // entries.
        target.Add(QString::fromLatin1(pattern));
        target.Add(QStringLiteral("{$1}"));
    }
}

void TVQProjectSettings::UpdateMimeFilters()
{
    // Converts only when no mime types are set and some legacy bit is set.
    if (FMimeTypes.Count() > 0 || FImageFilter == 0)
        return;
    // A set bit excluded its types, so only entries whose bit is clear add their types. Example:
    // ImageFilter 1 leaves out image/jpeg and adds the other five image types, six audio and seven
    // video types.
    for (const TLegacyFilterBit& entry : kLegacyFilter)
        if (!(FImageFilter & (1 << entry.Bit)))
            for (const char* const* mime = entry.Mimes; *mime; ++mime)
                FMimeTypes.Add(QString::fromLatin1(*mime));
}
