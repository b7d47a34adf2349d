#pragma once

#include "browser/ProcessMessage.h"
#include "crawl/BrowserLinkExtractor.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QWidget;
class QWebEngineUrlRequestInterceptor;
class TSKCefExtSettings;
class TSKChromium;

// A page waiting for a free parser instance.
struct TSKParseQueueItem
{
    QString Url;
    QString Ref;
    QString Html;  // the text already fetched; empty: the instance loads the address
    int ScanDepth = 0;
};

// The browser page parser: hidden parser instances (TSKChromium) that load the pages of the
// running project, run the page script on them and report what it finds. One exists for the
// whole program; the running project prepares it (ClearBrowsers, AddBrowsers, the store
// values, Run), feeds it pages (Parse) and takes it down at the end of the run.
//
// Pages: Parse queues a page (each address once per run, letter case ignored) and hands it to
// the first free instance in list order; the rest wait in the queue, first in first out. An
// instance is free again when its page script reports "process_finish" or "process_abort",
// when its page fails to load, or when the page passes the time limit (PageTimeLimitMs; the
// page then counts as aborted and the instance is replaced). Each of these dispatches the next
// queued page. An instance that has completed InstanceLifetime pages is replaced before it
// takes another; its successor is made (and its page process started) while it works on its
// last page, so the replacement costs the queue no wait. Abort drops the queue and tells every
// page script to give up; the next Parse clears the aborted state.
//
// Requests: requests to a few advertising and analytics hosts are cancelled; the first
// request for a dispatched page carries the referrer it was submitted with.
//
// Cookies: GetCookies answers from the profile's cookie mirror (BrowserCookies, HttpOnly cookies
// included), so a download's look-up never waits.
//
// Events: the running project's (SetEvents), and the same as Qt signals with the instance for
// the main window's progress rows. "process_finish" raises OnPageParseEnd before the next page
// is dispatched, "process_abort" dispatches first and raises OnPageParseAbort after; with the
// queue empty and no instance busy, OnDone follows.
//
// The session store ("sk_session.db3", shared with the page-script bridge) is emptied when the
// extractor is made.
//
// Thread: main thread; GetCookies from any thread.
class TSKLinkExtractor : public QObject, public TBrowserLinkExtractor
{
    Q_OBJECT

public:
    TSKLinkExtractor();
    ~TSKLinkExtractor() override;

    // TBrowserLinkExtractor
    bool Parse(const QString& url, const QString& referer, int scanDepth, const QString& html) override;
    void Abort() override;
    void Run() override;
    void Finish() override;
    bool Busy() const override;
    int QueueLength() const override { return int(FQueue.size()); }
    QList<TBrowserPage> PendingPages() const override;
    void SetAppQueuedLinks(int count) override;
    void AddBrowsers(int count) override { AddBrowser(count); }
    void ClearBrowsers() override;
    void WriteStore(const QString& name, const QString& value) override;
    QString GetCookies(const QString& url) override;
    void SetEvents(const TBrowserExtractorEvents& events) override { FEvents = events; }

    // Creates count instances at the end of the list; answers the last.
    TSKChromium* AddBrowser(int count);
    int BrowserCount() const { return int(FBrowsers.size()); }
    TSKChromium* Browser(int index) const { return FBrowsers.at(size_t(index)).get(); }
    int IndexOf(const TSKChromium* instance) const;
    bool Aborted() const { return FAborted; }
    TSKCefExtSettings& Settings();

    // Sends the message to the page side of every instance.
    void BroadcastMessage(const TSKProcessMessage& message);

    // How long a page may take before it counts as aborted (program setting
    // "BrowserPageTimeLimit", in seconds).
    int PageTimeLimitMs;
    // Pages an instance completes before it is replaced.
    int InstanceLifetime = 5;

    // Shows the browser dialog for a page script's request and answers whether the user chose
    // to continue. Without one (no windows) the answer is false.
    std::function<bool(const QString& url)> OnBrowserDialog;

    // The widget of a program window that the instances' views go into (it is kept at zero
    // size, so they are never seen). Without one (no windows: the command-line program) each
    // view is a window of its own that is never put on the screen; on X11 such windows stopped
    // the other windows of the program from repainting, so a program with windows gives one.
    // Set before the first AddBrowser.
    QWidget* ViewHost = nullptr;

    // The host names whose requests are cancelled (and their subdomains).
    static const QStringList& BlockedHosts();

Q_SIGNALS:
    void PageLoadStart(TSKChromium* instance);
    void PageParseStart(TSKChromium* instance);
    void PageParseEnd(TSKChromium* instance);
    void PageParseAbort(TSKChromium* instance);
    void StatusMessage(TSKChromium* instance, const QString& message);
    void ShowSticker(TSKChromium* instance, const QString& message, const QString& code);

private:
    friend class TSKChromium;

    std::vector<std::unique_ptr<TSKChromium>> FBrowsers;
    // Made while an instance works on its last page, to take its place (or any new place).
    std::unique_ptr<TSKChromium> FSpare;
    bool FSpareReady = false;
    std::deque<TSKParseQueueItem> FQueue;
    QHash<QString, QString> FReferers; // by the request address
    TBrowserExtractorEvents FEvents;
    bool FAborted = false;
    QSet<QString> FRequestUrl; // lower-cased addresses submitted since Run
    std::unique_ptr<QWebEngineUrlRequestInterceptor> FInterceptor;

    bool Dispatch();
    std::unique_ptr<TSKChromium> NewInstance();
    void PrepareSpare();
    void RemoveBrowser(TSKChromium* instance);
    void Discard(std::unique_ptr<TSKChromium> instance);
    void InstanceMessage(TSKChromium* instance, const TSKProcessMessage& message);
    void InstanceLoadStarted(TSKChromium* instance);
    void InstanceLoadFinished(TSKChromium* instance, bool ok, bool stopped);
    void InstanceTimeLimit(TSKChromium* instance);
    void AddDownloadItem(TSKChromium* instance, const QString& json);
    // Referrer to set on a request (and forgotten), or "".
    QString TakeReferer(const QUrl& url);
};
