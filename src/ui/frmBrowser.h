#pragma once

#include "browser/ProcessMessage.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QKeyEvent;
class QLabel;
class QTimer;
class QToolButton;
class QWebEngineView;
class TSKWebPage;

// One browser tab of the main window: a toolbar (Back, Forward, Home, Refresh or Stop, Start
// Download), an address box with the addresses typed in it as its history, and the browser.
// Link and status texts show in a balloon under the form for three seconds.
//
// The browser (a TSKWebPage in a QWebEngineView) is made when the form is first shown, or
// when the owner asks (CreateBrowser): a tab made while the browser pane is hidden does not
// start the browser engine. Until then Page() and GetWB() are null.
//
// The page's popups and new-tab requests open as tabs through OnOpenNewTab; every navigation
// is offered to OnBeforeBrowse, which may cancel it; the key presses in the browser go to
// OnKeyEvent first. Requests of the page pass the tabs' request filter (a blocked host, the
// program's name for the maker's site). Console messages go to the debug log.
//
// Thread: main thread.
class TfrmBrowser : public QWidget
{
    Q_OBJECT

public:
    // The tab's form on its first address (the start page when empty).
    TfrmBrowser(QWidget* owner, const QString& url);
    ~TfrmBrowser() override;

    void CreateBrowser();
    bool BrowserCreated() const { return FPage != nullptr; }
    QWebEngineView* GetWB() const { return FView; }
    TSKWebPage* Page() const { return FPage; }
    const QString& Url() const { return FUrl; }
    void FocusBrowser();

    // Loads the address box's text as Enter does.
    void NavigateFromAddressBar();
    // The text in the status balloon: its first 120 characters and "..." when longer;
    // empty hides the balloon.
    void ShowStatusText(const QString& text);
    QLabel* StatusBalloon() const { return FBalloon; }
    bool RefreshShowsStop() const { return FLoading; }
    // How long the balloon stays; tests shorten it.
    int BalloonHideMs = 3000;

    std::function<void(const QString& url, bool focusTab)> OnOpenNewTab;
    // Answers true to cancel the navigation.
    std::function<bool(const QUrl& url)> OnBeforeBrowse;
    // Answers true when the key was handled; the page does not see it then.
    std::function<bool(QKeyEvent* event)> OnKeyEvent;

    QToolButton* btnBack;
    QToolButton* btnForward;
    QToolButton* btnHome;
    QToolButton* btnRefresh;
    QToolButton* btnStartDownload;
    QComboBox* cbAddress;

Q_SIGNALS:
    // Every message the tab's page sends.
    void ProcessMessageReceived(TSKWebPage* page, const TSKProcessMessage& message);
    // A file the page would have the engine download; the engine's download is cancelled, the
    // page stays. Sent after the engine's request is done with.
    void DownloadRequested(const QString& url, const QString& referrer, const QString& suggestedName);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString FUrl;
    bool FNavigateFromAddressBar = false;
    bool FLoading = false;
    QWidget* FBrowserArea;
    QWebEngineView* FView = nullptr;
    TSKWebPage* FPage = nullptr;
    QLabel* FBalloon;
    QTimer* FBalloonTimer;

    void LoadInMainFrame(const QString& address);
    void SetLoading(bool loading);
    void PageLoadFinished();
    void PageTitleChanged(const QString& title);
    void RefreshClick();
    void StartDownloadClick();
    void UpdateNavigationButtons();
};
