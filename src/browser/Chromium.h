#pragma once

#include "browser/WebPage.h"

#include <QTimer>

#include <memory>

class QWebEngineView;

class TSKLinkExtractor;

// One hidden parser instance of the browser link extractor: a page of the program's profile
// in a view of 800 x 800 pixels that is never seen (inside the extractor's ViewHost, or a
// window never put on the screen), which loads the pages the extractor hands it and lets the
// page script walk them. JavaScript runs; pictures are not loaded, windows cannot be activated and the
// clipboard is out of reach. While busy, the page's alert, confirm and prompt dialogs are
// answered at once without showing, and popups are cancelled (the extractor reports their
// addresses).
//
// The extractor owns its instances and does their bookkeeping (busy, parsing, the pages
// completed, the time limit); an instance only loads and reports.
//
// Thread: main thread.
class TSKChromium : public TSKWebPage
{
    Q_OBJECT

public:
    explicit TSKChromium(TSKLinkExtractor* owner);
    ~TSKChromium() override;

    TSKLinkExtractor* Owner() const { return FOwner; }
    bool Busy() const { return FBusy; }
    bool Parsing() const { return FParsing; }
    int LoadCounter() const { return FLoadCounter; }
    const QString& Url() const { return FUrl; }
    const QString& Referer() const { return FReferer; }
    const QString& Title() const { return FTitle; }
    int ScanDepth() const { return FScanDepth; }
    // Index in the extractor's list.
    int No() const;

    // Takes a page: busy and parsing, and the time limit runs.
    void MarkBusy(const QString& url, const QString& referer, int scanDepth, int timeLimitMs);
    // The page is done (finished, aborted, failed to load): free, one more page completed.
    void MarkFree();

    // Loads the page, or shows the text already fetched under its address.
    void LoadPage(const QString& url, const QString& html);

    // A page script's dialog request: the dialog opens a moment later, outside the message
    // handler, and its answer goes back to the script. A second request before then replaces
    // the first.
    void RequestDialog(int callbackId, const QString& url);

Q_SIGNALS:
    // The page took longer than its time limit.
    void TimeLimitReached(TSKChromium* instance);

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    TSKLinkExtractor* FOwner;
    bool FBusy = false;
    bool FParsing = false;
    QString FUrl;
    QString FReferer;
    QString FTitle;
    int FScanDepth = 0;
    int FLoadCounter = 0;
    QTimer FTimeLimit;
    QString FCallbackUrl;
    int FCallbackId = 0;
    QTimer FCallbackTimer;
    // Without a shown view the engine gives the page no viewport and counts it hidden: nothing
    // scrolls into view, so lazy galleries would never load.
    std::unique_ptr<QWebEngineView> FView;

    void CallbackTimerFired();
};
