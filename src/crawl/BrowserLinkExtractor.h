#pragma once

#include <QList>
#include <QString>

#include <functional>

// What the crawl asks of the browser page parser: hidden browser instances that load pages,
// run the page script on them and report the links and files they find. The browser layer
// implements it; the engine only holds a pointer (TVQProjects::LinkExtractor), which stays null
// in programs without a browser (the command-line program). Without one, a project whose parser
// is ppBoth crawls with the classic parser alone, and one whose parser is ppChromium cannot run
// (TVQProject::Start and Resume throw BrowserParserMissingMessage()).
//
// Thread: main thread, except GetCookies, which download workers call; events are raised on
// the main thread.

// The events a running project installs (SetEvents) and takes off again at the end of its run.
// PageUrl is the page the reporting browser instance works on.
struct TBrowserExtractorEvents
{
    // A link or file a page reported; tag "img" marks a picture, "a:img" a link around one.
    std::function<void(const QString& url, const QString& referer, const QString& tag, const QString& fileName,
                       int scanDepth, bool bypassFilters)>
        OnAddDownloadItem;
    // The queue is empty and no instance is busy.
    std::function<void()> OnDone;
    std::function<void(const QString& pageUrl)> OnPageLoadStart;
    std::function<void(const QString& pageUrl)> OnPageLoadEnd;
    std::function<void(const QString& pageUrl)> OnPageParseStart;
    std::function<void(const QString& pageUrl)> OnPageParseEnd;
    std::function<void(const QString& pageUrl)> OnPageParseAbort;
    std::function<void(const QString& pageUrl, const QString& title)> OnTitleChange;
    std::function<void(const QString& message)> OnStatusMessage;
    std::function<void(const QString& message, const QString& code)> OnShowSticker;
    std::function<void(const QString& message, const QString& source, int line)> OnConsoleMessage;
};

// A page handed to the browser parser and not yet finished with.
struct TBrowserPage
{
    QString Url;
    QString Referer;
    int ScanDepth = 0;
};

class TBrowserLinkExtractor
{
public:
    virtual ~TBrowserLinkExtractor() = default;

    // Submits a page (with the text already fetched, or empty to let the instance load it).
    // True when an instance took it at once; a page is taken at most once per run.
    virtual bool Parse(const QString& url, const QString& referer, int scanDepth, const QString& html) = 0;
    // Stops the current run: queued pages are dropped, busy instances give up.
    virtual void Abort() = 0;
    // Begins a run (forgets the pages of the last one) / ends a completed one.
    virtual void Run() = 0;
    virtual void Finish() = 0;
    // Pages wait in the queue or an instance is busy.
    virtual bool Busy() const = 0;
    // Pages waiting for a free instance.
    virtual int QueueLength() const = 0;
    // The pages queued or being parsed, which a stop would lose.
    virtual QList<TBrowserPage> PendingPages() const = 0;
    // Tells the page scripts how many links the project has queued.
    virtual void SetAppQueuedLinks(int count) = 0;
    virtual void AddBrowsers(int count) = 0;
    // Removes every instance (a busy one reports OnPageParseAbort first).
    virtual void ClearBrowsers() = 0;
    // A value of the store the page scripts read ("custom_script", "project_info",
    // "handle-multi-page").
    virtual void WriteStore(const QString& name, const QString& value) = 0;
    // The browsers' cookies for a URL, as a Cookie header value. Any thread.
    virtual QString GetCookies(const QString& url) = 0;
    virtual void SetEvents(const TBrowserExtractorEvents& events) = 0;
};

// The error text of a run that needs the browser parser where there is none.
inline QString BrowserParserMissingMessage()
{
    return QStringLiteral("The browser page parser is not available in this program.");
}
