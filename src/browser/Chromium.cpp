/*
 * Hosts the page in a never-seen view and keeps the per-page state that the link extractor reads
 * back. MarkBusy and MarkFree bracket each page: MarkBusy starts the optional time limit, and
 * MarkFree stops it and counts one more completed page. A page script's dialog request waits on a
 * 50 ms single-shot timer. When the timer fires, the owner's OnBrowserDialog is asked, and the
 * answer goes back to the script as a "browser_dialog" process message under the request's id.
 * Console output of the page goes to the owner's OnConsoleMessage event.
 */
#include "browser/Chromium.h"

#include "browser/LinkExtractor.h"

#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// setHtml hands the text over as a data URL, which the engine takes up to this size; a larger
// page is loaded from its address.
constexpr qsizetype kMaxHtmlSize = 2 * 1024 * 1024 - 4096;

} // namespace

TSKChromium::TSKChromium(TSKLinkExtractor* owner) : FOwner(owner)
{
    QWebEngineSettings* s = settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true); // popups are reported, then cancelled
    s->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    s->setAttribute(QWebEngineSettings::LinksIncludedInFocusChain, false);
    s->setAttribute(QWebEngineSettings::SpatialNavigationEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    s->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, false);
    FView = std::make_unique<QWebEngineView>(owner->ViewHost);
    // Without a host the view is a top-level window, and this attribute keeps show() from putting
    // it on the screen while the engine still counts it shown.
    if (!owner->ViewHost)
        FView->setAttribute(Qt::WA_DontShowOnScreen);
    FView->setPage(this);
    FView->resize(800, 800);
    FView->show();

    FTimeLimit.setSingleShot(true);
    connect(&FTimeLimit, &QTimer::timeout, this, [this] { Q_EMIT TimeLimitReached(this); });
    FCallbackTimer.setSingleShot(true);
    FCallbackTimer.setInterval(50);
    connect(&FCallbackTimer, &QTimer::timeout, this, &TSKChromium::CallbackTimerFired);
    // The title is kept here so that Title() answers without asking the engine.
    connect(this, &QWebEnginePage::titleChanged, this, [this](const QString& title) { FTitle = title; });
}

TSKChromium::~TSKChromium()
{
    // Resetting here takes the view down before the other members, the timers included.
    FView.reset();
}

int TSKChromium::No() const
{
    return FOwner->IndexOf(this);
}

void TSKChromium::MarkBusy(const QString& url, const QString& referer, int scanDepth, int timeLimitMs)
{
    FBusy = true;
    FParsing = true;
    FUrl = url;
    FReferer = referer;
    FScanDepth = scanDepth;
    SuppressDialogs = true;
    // A limit of zero or less starts no timer, so that page never raises TimeLimitReached.
    if (timeLimitMs > 0)
        FTimeLimit.start(timeLimitMs);
}

void TSKChromium::MarkFree()
{
    // The timer is stopped even on a free instance. A second MarkFree then returns early, so the
    // counter rises once per page.
    FTimeLimit.stop();
    if (!FBusy)
        return;
    FBusy = false;
    FParsing = false;
    SuppressDialogs = false;
    ++FLoadCounter;
}

void TSKChromium::LoadPage(const QString& url, const QString& html)
{
    // Empty text, or text of kMaxHtmlSize characters or more (2097152 - 4096 = 2093056), is loaded
    // from its address instead.
    if (!html.isEmpty() && html.size() < kMaxHtmlSize)
        setHtml(html, QUrl(url));
    else
        load(QUrl(url));
}

void TSKChromium::RequestDialog(int callbackId, const QString& url)
{
    // There is one slot and one timer: a second request overwrites the id and URL and restarts the
    // 50 ms wait.
    FCallbackId = callbackId;
    FCallbackUrl = url;
    FCallbackTimer.start();
}

void TSKChromium::CallbackTimerFired()
{
    // With no OnBrowserDialog handler set, the script is still answered, with false.
    const bool continued = FOwner->OnBrowserDialog && FOwner->OnBrowserDialog(FCallbackUrl);
    SendProcessMessage({QStringLiteral("browser_dialog"), {FCallbackId, continued}});
}

void TSKChromium::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int lineNumber,
                                           const QString& sourceID)
{
    // The message level is dropped; only the text, source and line reach the handler, and only if
    // one is set.
    if (FOwner->FEvents.OnConsoleMessage)
        FOwner->FEvents.OnConsoleMessage(message, sourceID, lineNumber);
}
