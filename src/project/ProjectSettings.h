#pragma once

#include "project/ParamStream.h"
#include "project/StrList.h"

#include <QRegularExpression>

class TResumeUrls;
class TVQProject;

// The page parser of a project.
enum TVQPageParser : quint8 {
    ppSimple,   // pages fetched over HTTP and parsed by the classic link extractor
    ppChromium, // pages loaded and parsed in hidden browser instances
    ppBoth,     // both
};

// A wildcard entry of the extra extensions ("*.JP?").
class TExtMask : public TListObject
{
public:
    explicit TExtMask(const QString& mask);
    bool Matches(const QString& ext) const { return FRegex.match(ext).hasMatch(); }

private:
    QRegularExpression FRegex;
};

// Everything that decides how one project crawls. Sizes are in KB (1024 bytes); a scan depth
// of 2147483647 is the whole website. The settings persist inside the project file (the
// project binds them with RegisterParams) or alone as a settings template (SaveToFile /
// LoadFromFile). The record "PageParser" packs four fields in its bytes: page parser, strict
// mode, multi-page handling and download limits.
//
// Owns its lists and the template's parameter stream. Thread: main thread only.
class TVQProjectSettings
{
public:
    enum class TRecordSet { Template, Project };

    // The project and its crawl queue may be absent; the queue follows FirstScanWebsite.
    explicit TVQProjectSettings(TVQProject* project = nullptr, TResumeUrls* queue = nullptr);
    TVQProjectSettings(const TVQProjectSettings&) = delete;
    TVQProjectSettings& operator=(const TVQProjectSettings&) = delete;
    ~TVQProjectSettings();

    // Writes the template record set, replacing the file; throws Exception on failure.
    void SaveToFile(const QString& fileName) const;
    // Reads a template into the fields (records not present keep their values), then
    // Loaded(). A corrupt file throws EParamStream; fields read before it keep their values.
    void LoadFromFile(const QString& fileName);
    // Binds the settings records to a stream: the template's set, or the project file's
    // (which adds "MaxPageCount" and names the main-page switch "IgnoreMainPage").
    void RegisterParams(TParamStream& stream, TRecordSet set);
    // After records were read: rebuilds the extension list, sets the queue order and
    // converts a legacy image filter.
    void Loaded();

    // Fills the list (the custom parser rules when none) with the five standard rules, only
    // when it is empty.
    void AddStandardParserRegex(TStrList* list = nullptr);
    // Turns a legacy ImageFilter into MimeTypes when MimeTypes is empty.
    void UpdateMimeFilters();
    // The built-in custom script: a commented-out example of the page-script interface.
    static QString DefaultCustomScript();

    TVQProject* Project() const { return FProject; }
    const QString& IntLinksPath() const { return FIntLinksPath; }
    void SetIntLinksPath(const QString& v) { FIntLinksPath = v; }
    const QString& IntFileName() const { return FIntFileName; }
    void SetIntFileName(const QString& v) { FIntFileName = v; }
    const QString& ExtLinksPath() const { return FExtLinksPath; }
    void SetExtLinksPath(const QString& v) { FExtLinksPath = v; }
    const QString& ExtFileName() const { return FExtFileName; }
    void SetExtFileName(const QString& v) { FExtFileName = v; }
    int ScanDepth() const { return FScanDepth; }
    void SetScanDepth(int v) { FScanDepth = v; }
    int ExtScanDepth() const { return FExtScanDepth; }
    void SetExtScanDepth(int v) { FExtScanDepth = v; }
    bool NoUpperFolders() const { return FNoUpperFolders; }
    void SetNoUpperFolders(bool v) { FNoUpperFolders = v; }
    bool ExternalFiles() const { return FExternalFiles; }
    void SetExternalFiles(bool v) { FExternalFiles = v; }
    // Pages of other sites are scanned only when links to other sites are followed at all.
    bool ExternalPages() const { return FExternalFiles && FExternalPages && FExtScanDepth > 0; }
    void SetExternalPages(bool v) { FExternalPages = v; }
    bool FirstScanWebsite() const { return FFirstScanWebsite; }
    // Also orders the project's queue: media first unless the site is scanned first.
    void SetFirstScanWebsite(bool v);
    int ImageFilter() const { return FImageFilter; }
    void SetImageFilter(int v) { FImageFilter = v; }
    const QString& OtherExts() const { return FOtherExts; }
    // Rebuilds the extension list: upper case, a leading ".", a mask for wildcards.
    void SetOtherExts(const QString& v);
    const TStrList& ExtList() const { return FExtList; }
    bool IsOtherExtsMask() const { return FIsOtherExtsMask; }
    TStrList& ExcludeFilters() { return FExcludeFilters; }
    const TStrList& ExcludeFilters() const { return FExcludeFilters; }
    int MinSize() const { return FMinSize; }
    void SetMinSize(int v) { FMinSize = v; }
    int MaxSize() const { return FMaxSize; }
    void SetMaxSize(int v) { FMaxSize = v; }
    int MinWidth() const { return FMinWidth; }
    void SetMinWidth(int v) { FMinWidth = v; }
    int MinHeight() const { return FMinHeight; }
    void SetMinHeight(int v) { FMinHeight = v; }
    bool IsRestrictiveFilters() const { return FIsRestrictiveFilters; }
    void SetIsRestrictiveFilters(bool v) { FIsRestrictiveFilters = v; }
    TStrList& RestrictiveFilters() { return FRestrictiveFilters; }
    const TStrList& RestrictiveFilters() const { return FRestrictiveFilters; }
    TStrList& HighPriorityFilters() { return FHighPriorityFilters; }
    const TStrList& HighPriorityFilters() const { return FHighPriorityFilters; }
    TStrList& RegexList() { return FRegexList; }
    const TStrList& RegexList() const { return FRegexList; }
    bool ExternalIgnoreMainPages() const { return FExternalIgnoreMainPages; }
    void SetExternalIgnoreMainPages(bool v) { FExternalIgnoreMainPages = v; }
    bool IgnoreMainPage() const { return FIgnoreMainPage; }
    void SetIgnoreMainPage(bool v) { FIgnoreMainPage = v; }
    bool ScanImageLinks() const { return FScanImageLinks; }
    void SetScanImageLinks(bool v) { FScanImageLinks = v; }
    bool ProcessHttp() const { return FProcessHttp; }
    void SetProcessHttp(bool v) { FProcessHttp = v; }
    bool ProcessHttps() const { return FProcessHttps; }
    void SetProcessHttps(bool v) { FProcessHttps = v; }
    TStrList& MimeTypes() { return FMimeTypes; }
    const TStrList& MimeTypes() const { return FMimeTypes; }
    const QString& CustomScript() const { return FCustomScript; }
    void SetCustomScript(const QString& v) { FCustomScript = v; }
    int ChromiumInstances() const { return FChromiumInstances; }
    void SetChromiumInstances(int v) { FChromiumInstances = v; }
    TVQPageParser PageParser() const { return FPageParser; }
    void SetPageParser(TVQPageParser v) { FPageParser = v; }
    bool ChromiumStrictMode() const { return FChromiumStrictMode; }
    void SetChromiumStrictMode(bool v) { FChromiumStrictMode = v; }
    bool HandleMultiPage() const { return FHandleMultiPage; }
    void SetHandleMultiPage(bool v) { FHandleMultiPage = v; }
    bool ApplyDownloadLimits() const { return FApplyDownloadLimits; }
    void SetApplyDownloadLimits(bool v) { FApplyDownloadLimits = v; }
    int MaxFileCount() const { return FMaxFileCount; }
    void SetMaxFileCount(int v) { FMaxFileCount = v; }
    int MaxPageCount() const { return FMaxPageCount; }
    void SetMaxPageCount(int v) { FMaxPageCount = v; }

    // The "PageParser" record: byte 0 page parser, 1 strict mode, 2 multi-page, 3 limits.
    qint32 PageParserRecord() const;
    void SetPageParserRecord(qint32 value);

private:
    mutable TParamStream FParamStream;
    TVQProject* FProject;
    TResumeUrls* FQueue;
    QString FIntLinksPath;
    QString FIntFileName = QStringLiteral("{FileName}");
    QString FExtLinksPath;
    QString FExtFileName = QStringLiteral("{FileName}");
    qint32 FScanDepth = 1;
    qint32 FExtScanDepth = 1;
    bool FNoUpperFolders = false;
    bool FExternalFiles = true;
    bool FExternalPages = false;
    bool FFirstScanWebsite = false;
    qint32 FImageFilter = 0;
    TStrList FExtList;
    QString FOtherExts;
    TStrList FExcludeFilters;
    qint32 FMinSize = 15;
    qint32 FMaxSize = 0;
    qint32 FMinWidth = 100;
    qint32 FMinHeight = 100;
    bool FIsRestrictiveFilters = false;
    TStrList FRestrictiveFilters;
    TStrList FHighPriorityFilters;
    TStrList FRegexList;
    bool FExternalIgnoreMainPages = true;
    bool FIgnoreMainPage = false;
    bool FScanImageLinks = true;
    bool FIsOtherExtsMask = false;
    bool FProcessHttp = true;
    bool FProcessHttps = true;
    TStrList FMimeTypes;
    QString FCustomScript;
    qint32 FChromiumInstances = 3;
    TVQPageParser FPageParser = ppBoth;
    bool FChromiumStrictMode = true;
    bool FHandleMultiPage = false;
    bool FApplyDownloadLimits = false;
    qint32 FMaxFileCount = 0;
    qint32 FMaxPageCount = 0;
};
