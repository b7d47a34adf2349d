/*
 * Runs a pool of browser instances that load queued pages for the project's parser, reports
 * progress through both Qt signals and the project's event callbacks, and mirrors the run's state
 * into the session store. Parse records each address lower-cased in FRequestUrl, so it is queued
 * only once per run, and Dispatch then hands the head of the queue to the first idle instance. An
 * instance is freed by a process_finish or process_abort message, by most failed loads, by a page
 * without the extension, or by its time limit, and each of these calls Dispatch again so the queue
 * keeps draining. Instances are replaced after InstanceLifetime loads, with a spare warmed up in
 * advance on a blank page. The one shared TRequestFilter blocks listed hosts and gives each
 * dispatched page its referrer once.
 */
#include "browser/LinkExtractor.h"

#include "browser/AppExtension.h"
#include "browser/BrowserRuntime.h"
#include "browser/Chromium.h"
#include "core/ProgramSettings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInterceptor>

namespace {

// Cancels requests to blocked hosts and sets the referrer a dispatched page was submitted
// with on its first request. Interceptors run on the main thread.
class TRequestFilter : public QWebEngineUrlRequestInterceptor
{
public:
    explicit TRequestFilter(std::function<QString(const QUrl&)> takeReferer) : FTakeReferer(std::move(takeReferer)) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QString host = info.requestUrl().host().toLower();
        for (const QString& blocked : TSKLinkExtractor::BlockedHosts()) {
            // Matches the listed domain and any subdomain: with "doubleclick.net" listed,
            // "ad.doubleclick.net" matches because of the leading dot, but "notdoubleclick.net"
            // does not.
            if (host == blocked || host.endsWith(u'.' + blocked)) {
                info.block(true);
                return;
            }
        }
        // The lookup removes the entry, so only the first request for that address gets the
        // header; a later request to the same address gets none.
        const QString referer = FTakeReferer(info.requestUrl());
        if (!referer.isEmpty())
            info.setHttpHeader("Referer", referer.toUtf8());
    }

private:
    std::function<QString(const QUrl&)> FTakeReferer;
};

// Calls an event of the running project through a copy: the handler may end the run, which
// takes the events off (and destroys the original) while it runs.
template <typename F, typename... Args>
void Raise(const F& event, Args&&... args)
{
    if (event) {
        const F copy = event;
        copy(std::forward<Args>(args)...);
    }
}

QString RequestKey(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

} // namespace

// The setting is in seconds: 30 becomes 30000 ms. The interceptor must exist before NewInstance
// runs, since every instance is given its pointer.
TSKLinkExtractor::TSKLinkExtractor() : PageTimeLimitMs(::Settings.BrowserPageTimeLimit * 1000)
{
    // A program run begins with no session values.
    TSKCefExtSettings& store = Settings();
    // DeleteFile closes the store before removing it, so OpenDB here creates a fresh file with an
    // empty table.
    store.DeleteFile();
    store.OpenDB();
    store.SetAborted(false);
    store.SetRunning(false);
    store.SetValue(QStringLiteral("debug"), QStringLiteral("false"));

    FInterceptor = std::make_unique<TRequestFilter>([this](const QUrl& url) { return TakeReferer(url); });

}

TSKLinkExtractor::~TSKLinkExtractor()
{
    // The events are emptied first, so any signal an instance sends while being destroyed raises
    // nothing in the project.
    FEvents = {};
    FBrowsers.clear();
    FSpare.reset();
}

const QStringList& TSKLinkExtractor::BlockedHosts()
{
    static const QStringList hosts = {QStringLiteral("google-analytics.com"), QStringLiteral("googletagmanager.com"),
                                      QStringLiteral("doubleclick.net"), QStringLiteral("googlesyndication.com"),
                                      QStringLiteral("adnxs.com")};
    return hosts;
}

TSKCefExtSettings& TSKLinkExtractor::Settings()
{
    return AppExtension().SessionStore();
}

int TSKLinkExtractor::IndexOf(const TSKChromium* instance) const
{
    for (size_t i = 0; i < FBrowsers.size(); ++i)
        if (FBrowsers[i].get() == instance)
            return int(i);
    return -1;
}

TSKChromium* TSKLinkExtractor::AddBrowser(int count)
{
    TSKChromium* last = nullptr;
    for (int i = 0; i < count; ++i) {
        // The spare is used only once its blank page has loaded; otherwise a fresh instance is
        // built, and the spare is kept for a later call.
        FBrowsers.push_back(FSpare && FSpareReady ? std::move(FSpare) : NewInstance());
        last = FBrowsers.back().get();
    }
    return last;
}

void TSKLinkExtractor::PrepareSpare()
{
    // At most one spare exists, so a call while one is still warming up does nothing.
    if (FSpare)
        return;
    FSpare = NewInstance();
    FSpareReady = false;
    // A blank page starts the engine's page process now, which the first real page then uses.
    FSpare->load(QUrl(QStringLiteral("about:blank")));
}

std::unique_ptr<TSKChromium> TSKLinkExtractor::NewInstance()
{
    // Every instance uses the one interceptor owned by this object, and all of its signals are
    // routed back here with the instance attached.
    auto instance = std::make_unique<TSKChromium>(this);
    TSKChromium* page = instance.get();
    page->setUrlRequestInterceptor(FInterceptor.get());
    connect(page, &TSKWebPage::ProcessMessageReceived, this,
            [this, page](const TSKProcessMessage& message) { InstanceMessage(page, message); });
    connect(page, &QWebEnginePage::loadingChanged, this, [this, page](const QWebEngineLoadingInfo& info) {
        // The spare's blank page: it is ready once that is loaded (a page given to it earlier
        // could be lost by the engine). No page of the project.
        if (info.url() == QUrl(QStringLiteral("about:blank"))) {
            if (page == FSpare.get() && info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                FSpareReady = true;
            return;
        }
        // Any status other than started ends the load; stopped is true for a stop or an aborted
        // request, which InstanceLoadFinished treats as a load replaced by another.
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            InstanceLoadStarted(page);
        else
            InstanceLoadFinished(page, info.status() == QWebEngineLoadingInfo::LoadSucceededStatus,
                                 info.status() == QWebEngineLoadingInfo::LoadStoppedStatus
                                     || info.errorCode() == -3 /* net::ERR_ABORTED */);
    });
    connect(page, &QWebEnginePage::titleChanged, this, [this, page](const QString& title) {
        if (page->Parsing())
            Raise(FEvents.OnTitleChange, page->Url(), title);
    });
    connect(page, &QWebEnginePage::newWindowRequested, this, [this, page](QWebEngineNewWindowRequest& request) {
        // Cancelled in any case (the request is not opened); while parsing, reported.
        if (page->Parsing() && !FAborted)
            Raise(FEvents.OnAddDownloadItem, request.requestedUrl().toString(), page->url().toString(),
                  QStringLiteral("newwindow"), QString(), page->ScanDepth(), false);
    });
    connect(page, &TSKChromium::TimeLimitReached, this, &TSKLinkExtractor::InstanceTimeLimit);
    return instance;
}

void TSKLinkExtractor::RemoveBrowser(TSKChromium* instance)
{
    const int index = IndexOf(instance);
    // An instance that is not in the list, such as the spare, is left alone.
    if (index < 0)
        return;
    // The pointer is moved out of its slot before the erase, so the instance is not destroyed
    // together with the slot.
    std::unique_ptr<TSKChromium> gone = std::move(FBrowsers[size_t(index)]);
    FBrowsers.erase(FBrowsers.begin() + index);
    Discard(std::move(gone));
}

void TSKLinkExtractor::Discard(std::unique_ptr<TSKChromium> instance)
{
    // Disconnecting first keeps any later signal of the dying instance from reaching this object's
    // handlers.
    instance->disconnect(this);
    // It may be in one of its own signals now.
    instance.release()->deleteLater();
}

void TSKLinkExtractor::ClearBrowsers()
{
    if (FSpare)
        Discard(std::move(FSpare));
    while (!FBrowsers.empty()) {
        TSKChromium* instance = FBrowsers.front().get();
        // A busy instance has its page reported as aborted before the instance is removed.
        if (instance->Busy()) {
            instance->MarkFree();
            Q_EMIT PageParseAbort(instance);
            Raise(FEvents.OnPageParseAbort, instance->Url());
        }
        RemoveBrowser(instance);
    }
}

bool TSKLinkExtractor::Parse(const QString& url, const QString& referer, int scanDepth, const QString& html)
{
    // A new Parse after Abort lifts the abort, both in this object and in the session store.
    if (FAborted) {
        FAborted = false;
        Settings().SetAborted(false);
    }
    const QString key = url.toLower();
    if (url.isEmpty() || FRequestUrl.contains(key))
        return false;
    FRequestUrl.insert(key);
    FQueue.push_back({url, referer, html, scanDepth});
    // The result is Dispatch's, so false also means the page was queued but no instance is free
    // yet.
    return Dispatch();
}

bool TSKLinkExtractor::Dispatch()
{
    if (FAborted)
        return false;
    // An empty queue with no busy instance means the run is done, so OnDone is raised again by
    // every later Dispatch that finds nothing to do.
    if (FQueue.empty()) {
        if (!Busy())
            Raise(FEvents.OnDone);
        return true;
    }
    // Worn instances make room for new ones at the end of the list.
    for (size_t i = 0; i < FBrowsers.size();) {
        TSKChromium* instance = FBrowsers[i].get();
        if (!instance->Busy() && instance->LoadCounter() >= InstanceLifetime) {
            RemoveBrowser(instance);
            AddBrowser(1);
        } else {
            ++i;
        }
    }
    TSKChromium* free = nullptr;
    for (const auto& instance : FBrowsers) {
        if (!instance->Busy()) {
            free = instance.get();
            break;
        }
    }
    // With every instance busy, the page stays queued until a freed instance calls Dispatch again.
    if (!free)
        return false;
    TSKParseQueueItem item = std::move(FQueue.front());
    FQueue.pop_front();
    free->MarkBusy(item.Url, item.Ref, item.ScanDepth, PageTimeLimitMs);
    // Its last page: its successor gets ready meanwhile (a new page process takes a while).
    if (free->LoadCounter() == InstanceLifetime - 1)
        PrepareSpare();
    // The referrer is stored under the normalized address, so TRequestFilter can apply it to the
    // page's first request.
    if (!item.Ref.isEmpty())
        FReferers.insert(RequestKey(QUrl(item.Url)), item.Ref);
    free->LoadPage(item.Url, item.Html);
    return true;
}

QString TSKLinkExtractor::TakeReferer(const QUrl& url)
{
    // Skips building a key when no referrer is waiting, which is the case for most requests.
    if (FReferers.isEmpty())
        return {};
    return FReferers.take(RequestKey(url));
}

void TSKLinkExtractor::Abort()
{
    // With the queue empty and FAborted set, Dispatch refuses all work until the next Parse.
    FQueue.clear();
    FAborted = true;
    Settings().SetAborted(true);
    // The instances are freed as their pages give up (or fail to load, being stopped).
    for (size_t i = 0; i < FBrowsers.size(); ++i) {
        TSKChromium* instance = FBrowsers[i].get();
        // Every instance, idle or busy, is stopped and reported as aborted here.
        instance->triggerAction(QWebEnginePage::Stop);
        Q_EMIT PageParseAbort(instance);
        Raise(FEvents.OnPageParseAbort, instance->Url());
    }
}

void TSKLinkExtractor::Run()
{
    // Clearing FRequestUrl lets addresses from an earlier run be parsed again.
    FRequestUrl.clear();
    FReferers.clear();
    Settings().SetRunning(true);
    Settings().SetAborted(false);
}

void TSKLinkExtractor::Finish()
{
    Settings().SetRunning(false);
    Settings().SetAborted(false);
}

bool TSKLinkExtractor::Busy() const
{
    if (!FQueue.empty())
        return true;
    for (const auto& instance : FBrowsers)
        if (instance->Busy())
            return true;
    return false;
}

QList<TBrowserPage> TSKLinkExtractor::PendingPages() const
{
    QList<TBrowserPage> pages;
    // Pages being loaded come first, followed by the queued pages in their order.
    for (const auto& instance : FBrowsers)
        if (instance->Busy())
            pages.append({instance->Url(), instance->Referer(), instance->ScanDepth()});
    for (const TSKParseQueueItem& item : FQueue)
        pages.append({item.Url, item.Ref, item.ScanDepth});
    return pages;
}

void TSKLinkExtractor::SetAppQueuedLinks(int count)
{
    // Each instance receives the count as the page variable queuedlinks, in text form.
    BroadcastMessage({QStringLiteral("set_app_var"), {QStringLiteral("queuedlinks"), QString::number(count)}});
}

void TSKLinkExtractor::BroadcastMessage(const TSKProcessMessage& message)
{
    for (const auto& instance : FBrowsers)
        instance->SendProcessMessage(message);
}

void TSKLinkExtractor::WriteStore(const QString& name, const QString& value)
{
    Settings().SetValue(name, value);
}

QString TSKLinkExtractor::GetCookies(const QString& url)
{
    return BrowserCookies(url);
}

void TSKLinkExtractor::InstanceLoadStarted(TSKChromium* instance)
{
    Q_EMIT PageLoadStart(instance);
    Raise(FEvents.OnPageLoadStart, instance->Url());
}

void TSKLinkExtractor::InstanceLoadFinished(TSKChromium* instance, bool ok, bool stopped)
{
    if (!ok) {
        // A load replaced by another (a redirecting script) is no failure, unless we stopped it.
        if (instance->Parsing() && (!stopped || FAborted)) {
            instance->MarkFree();
            Dispatch();
        }
        return;
    }
    Raise(FEvents.OnPageLoadEnd, instance->Url());
    const bool parsing = instance->Parsing();
    // The guard becomes null if the instance is deleted before the script answers, for example
    // after RemoveBrowser.
    const QPointer<TSKChromium> guard(instance);
    instance->runJavaScript(parsing ? QStringLiteral("$skapp.onPageLoad(\"parser\");")
                                    : QStringLiteral("$skapp.onPageLoad(\"browser\");"),
                            QWebEngineScript::ApplicationWorld, [this, guard, parsing](const QVariant& answer) {
                                // No extension in the page (not an HTML page): nothing will
                                // report its end.
                                if (parsing && guard && guard->Parsing() && answer != QVariant(true)) {
                                    guard->MarkFree();
                                    Dispatch();
                                }
                            });
}

void TSKLinkExtractor::InstanceTimeLimit(TSKChromium* instance)
{
    if (!instance->Parsing())
        return;
    // Freed first, so that Dispatch below can hand the next page to the replacement and not to
    // this instance.
    instance->MarkFree();
    // Its script may still be running: the instance is replaced, so nothing it sends later
    // counts for another page.
    const int index = IndexOf(instance);
    RemoveBrowser(instance);
    AddBrowser(1);
    // The replacement moves from the end into the old slot, so the list keeps its order; timing
    // out the first of three instances puts the new one first, not third.
    if (index >= 0 && index < int(FBrowsers.size()) - 1) {
        std::unique_ptr<TSKChromium> fresh = std::move(FBrowsers.back());
        FBrowsers.pop_back();
        FBrowsers.insert(FBrowsers.begin() + index, std::move(fresh));
    }
    Dispatch();
    // The instance is only scheduled for deletion, so its Url can still be read for the report.
    Q_EMIT PageParseAbort(instance);
    Raise(FEvents.OnPageParseAbort, instance->Url());
}

void TSKLinkExtractor::AddDownloadItem(TSKChromium* instance, const QString& json)
{
    // Without an OnAddDownloadItem handler the message is dropped, parse-only links included.
    if (FAborted || !FEvents.OnAddDownloadItem)
        return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    // Invalid JSON, or JSON that is not an object, is dropped without a report.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject o = doc.object();
    const auto text = [&o](const char* key) { return o.value(QLatin1String(key)).toString(); };
    const auto flag = [&o](const char* key) { return o.value(QLatin1String(key)).toBool(); };
    // A parseonly link is queued at the scan depth of the page that sent it, and the project sees
    // no download item for it.
    if (flag("parseonly")) {
        Parse(text("url"), text("ref"), instance->ScanDepth(), QString());
        return;
    }
    Raise(FEvents.OnAddDownloadItem, text("url"), text("ref"), text("tag"), text("filename"), instance->ScanDepth(),
          flag("bypassfilters"));
}

void TSKLinkExtractor::InstanceMessage(TSKChromium* instance, const TSKProcessMessage& message)
{
    const QString& name = message.Name;
    // Messages with any other name fall through every branch and are ignored.
    if (name == u"add_download_item") {
        AddDownloadItem(instance, message.Arg(0));
    } else if (name == u"status_text") {
        Q_EMIT StatusMessage(instance, message.Arg(0));
        Raise(FEvents.OnStatusMessage, message.Arg(0));
    } else if (name == u"show_sticker") {
        Q_EMIT ShowSticker(instance, message.Arg(0), message.Arg(1));
        Raise(FEvents.OnShowSticker, message.Arg(0), message.Arg(1));
    } else if (name == u"process_start") {
        // Messages from an instance that is no longer parsing, such as one freed by its time
        // limit, are ignored.
        if (!instance->Parsing())
            return;
        Q_EMIT PageParseStart(instance);
        Raise(FEvents.OnPageParseStart, instance->Url());
    } else if (name == u"process_finish") {
        // A page that already ended (a second document of the same page) ends only once.
        if (!instance->Parsing())
            return;
        instance->MarkFree();
        Q_EMIT PageParseEnd(instance);
        Raise(FEvents.OnPageParseEnd, instance->Url());
        Dispatch();
    } else if (name == u"process_abort") {
        if (!instance->Parsing())
            return;
        instance->MarkFree();
        Dispatch();
        Q_EMIT PageParseAbort(instance);
        Raise(FEvents.OnPageParseAbort, instance->Url());
    } else if (name == u"browser_dialog") {
        // The first argument is read as an integer; a missing or non-numeric one gives 0.
        instance->RequestDialog(message.Args.value(0).toInt(), message.Arg(1));
    } else if (name == u"context_created") {
        // Each new script context is told whether it runs for the parser or for the plain browser.
        instance->runJavaScript(instance->Parsing() ? QStringLiteral("$skapp.onContextCreated(\"parser\");")
                                                    : QStringLiteral("$skapp.onContextCreated(\"browser\");"),
                                QWebEngineScript::ApplicationWorld);
    }
}
