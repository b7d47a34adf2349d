#include "ui/frmBrowser.h"

#include "browser/WebPage.h"
#include "core/ProgramSettings.h"
#include "url/UrlUtils.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

Q_LOGGING_CATEGORY(lcBrowserTabs, "skarvo.tabs", QtWarningMsg)

namespace {

// A hijacking search engine that adware sets as the start and search page of browsers; the
// tabs never load it.
const QString kBlockedSearchHost = QStringLiteral("search.conduit.com");

constexpr int kStatusTextLimit = 120;
constexpr int kOpenLinkInNewTabCommand = 26501;

// The tabs' requests: the blocked host cancelled, and the maker's site told which program asks.
// Interceptors of a page run on the main thread.
class TTabRequestFilter : public QWebEngineUrlRequestInterceptor
{
public:
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl& url = info.requestUrl();
        if (url.toString().contains(kBlockedSearchHost, Qt::CaseInsensitive)) {
            info.block(true);
            return;
        }
        const QString host = url.host().toLower();
        const QString maker = QUrl(MakerSiteUrl).host();
        if (host == maker || host.endsWith(u'.' + maker))
            info.setHttpHeader("X-User-Agent", (QStringLiteral("Skarvo/") + Settings.ProgramVersion).toUtf8());
    }
};

QWebEngineUrlRequestInterceptor* TabRequestFilter()
{
    static TTabRequestFilter filter;
    return &filter;
}

// A tab's page: navigations offered to the form's hook, console lines to the debug log.
class TTabPage : public TSKWebPage
{
public:
    TTabPage(TfrmBrowser* form) : TSKWebPage(form), FForm(form) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (FForm->OnBeforeBrowse && FForm->OnBeforeBrowse(url))
            return false;
        return TSKWebPage::acceptNavigationRequest(url, type, isMainFrame);
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int lineNumber,
                                  const QString& sourceID) override
    {
        qCDebug(lcBrowserTabs, "MAIN %s:%d - %s", qUtf8Printable(sourceID), lineNumber, qUtf8Printable(message));
    }

private:
    TfrmBrowser* FForm;
};

// The engine's context menu without its view-source and save items, and with "Open link in new
// tab" over a link, which opens the link in a tab behind the current one.
class TTabView : public QWebEngineView
{
public:
    TTabView(TfrmBrowser* form) : QWebEngineView(form), FForm(form) {}

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        QMenu* menu = createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The engine's save items hand their file to a download nobody takes, so they would do
        // nothing: files are saved through projects and page downloads.
        for (const QWebEnginePage::WebAction own :
             {QWebEnginePage::ViewSource, QWebEnginePage::OpenLinkInNewTab, QWebEnginePage::SavePage,
              QWebEnginePage::DownloadLinkToDisk, QWebEnginePage::DownloadImageToDisk,
              QWebEnginePage::DownloadMediaToDisk})
            menu->removeAction(page()->action(own));
        const QWebEngineContextMenuRequest* request = lastContextMenuRequest();
        if (request && request->linkUrl().isValid()) {
            auto* open = new QAction(QStringLiteral("Open link in new tab"), menu);
            open->setObjectName(QStringLiteral("actOpenLinkInNewTab"));
            open->setData(kOpenLinkInNewTabCommand);
            const QString link = request->linkUrl().toString();
            connect(open, &QAction::triggered, FForm, [form = FForm, link] {
                if (form->OnOpenNewTab)
                    form->OnOpenNewTab(link, false);
            });
            menu->insertAction(menu->actions().value(0), open);
        }
        while (!menu->actions().isEmpty() && menu->actions().constLast()->isSeparator())
            menu->removeAction(menu->actions().constLast());
        menu->popup(event->globalPos());
    }

private:
    TfrmBrowser* FForm;
};

QToolButton* ToolButton(const char* name, const QString& hint, const QIcon& icon)
{
    auto* button = new QToolButton;
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(hint);
    button->setIcon(icon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

TfrmBrowser::TfrmBrowser(QWidget* owner, const QString& url)
    : QWidget(owner), FUrl(url.isEmpty() ? Settings.BrowserStartPage : url)
{
    setObjectName(QStringLiteral("frmBrowser"));
    btnBack = ToolButton("btnBack", QStringLiteral("Go back"), style()->standardIcon(QStyle::SP_ArrowBack));
    btnForward = ToolButton("btnForward", QStringLiteral("Go forward"), style()->standardIcon(QStyle::SP_ArrowForward));
    btnHome = ToolButton("btnHome", QStringLiteral("Home"), QIcon(QStringLiteral(":/icons/browser-home.svg")));
    btnRefresh = ToolButton("btnRefresh", QStringLiteral("Refresh or Stop"), style()->standardIcon(QStyle::SP_BrowserReload));
    btnStartDownload = ToolButton("btnStartDownload", QStringLiteral("Start Download"),
                                  QIcon(QStringLiteral(":/icons/action-start.svg")));
    btnStartDownload->setText(QStringLiteral("Start Download"));
    btnStartDownload->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnBack->setEnabled(false);
    btnForward->setEnabled(false);

    cbAddress = new QComboBox;
    cbAddress->setObjectName(QStringLiteral("cbAddress"));
    cbAddress->setEditable(true);
    cbAddress->setInsertPolicy(QComboBox::NoInsert);
    cbAddress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The box has the focus after a click, and hands its keys to its line edit directly.
    cbAddress->installEventFilter(this);
    cbAddress->lineEdit()->installEventFilter(this);

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(2, 2, 2, 2);
    toolbar->setSpacing(2);
    for (QToolButton* button : {btnBack, btnForward, btnHome, btnRefresh})
        toolbar->addWidget(button);
    toolbar->addWidget(cbAddress, 1);
    toolbar->addWidget(btnStartDownload);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(toolbar);
    FBrowserArea = new QWidget;
    FBrowserArea->setObjectName(QStringLiteral("pnlBrowser"));
    auto* area = new QVBoxLayout(FBrowserArea);
    area->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FBrowserArea, 1);

    FBalloon = new QLabel(this, Qt::ToolTip);
    FBalloon->setObjectName(QStringLiteral("lblStatusBalloon"));
    FBalloon->setForegroundRole(QPalette::ToolTipText);
    FBalloon->setBackgroundRole(QPalette::ToolTipBase);
    FBalloon->setAutoFillBackground(true);
    FBalloon->setFrameShape(QFrame::Box);
    FBalloon->setMargin(4);
    FBalloon->setTextFormat(Qt::PlainText);
    FBalloonTimer = new QTimer(this);
    FBalloonTimer->setSingleShot(true);
    connect(FBalloonTimer, &QTimer::timeout, FBalloon, &QWidget::hide);

    connect(btnBack, &QToolButton::clicked, this, [this] {
        if (FPage)
            FPage->triggerAction(QWebEnginePage::Back);
    });
    connect(btnForward, &QToolButton::clicked, this, [this] {
        if (FPage)
            FPage->triggerAction(QWebEnginePage::Forward);
    });
    connect(btnHome, &QToolButton::clicked, this, [this] { LoadInMainFrame(Settings.BrowserStartPage); });
    connect(btnRefresh, &QToolButton::clicked, this, &TfrmBrowser::RefreshClick);
    connect(btnStartDownload, &QToolButton::clicked, this, &TfrmBrowser::StartDownloadClick);
    connect(cbAddress, &QComboBox::activated, this, [this] {
        FNavigateFromAddressBar = true;
        LoadInMainFrame(cbAddress->currentText());
    });
}

TfrmBrowser::~TfrmBrowser()
{
    // The view goes before its page, which it does not own.
    delete FView;
}

void TfrmBrowser::CreateBrowser()
{
    if (FPage)
        return;
    FView = new TTabView(this);
    FView->setObjectName(QStringLiteral("wbBrowser"));
    // The engine's widget that takes the keys is a child of the view, made when the first page
    // renders (and again when the renderer is replaced).
    FView->installEventFilter(this);
    FPage = new TTabPage(this);
    FPage->setUrlRequestInterceptor(TabRequestFilter());
    // The page script learns that a tab's document is ready for it.
    QWebEngineScript ready;
    ready.setName(QStringLiteral("skarvo-tab-ready"));
    ready.setInjectionPoint(QWebEngineScript::DocumentCreation);
    ready.setWorldId(QWebEngineScript::ApplicationWorld);
    ready.setRunsOnSubFrames(false);
    ready.setSourceCode(QStringLiteral("if (document.URL !== \"about:blank\") "
                                       "window.addEventListener(\"DOMContentLoaded\", (event) => {    "
                                       "$skapp.onPageLoad(\"browser\");});"));
    FPage->scripts().insert(ready);
    FView->setPage(FPage);
    FBrowserArea->layout()->addWidget(FView);

    connect(FPage, &TSKWebPage::ProcessMessageReceived, this,
            [this](const TSKProcessMessage& message) { Q_EMIT ProcessMessageReceived(FPage, message); });
    connect(FPage, &QWebEnginePage::loadStarted, this, [this] { SetLoading(true); });
    connect(FPage, &QWebEnginePage::loadFinished, this, [this] {
        SetLoading(false);
        PageLoadFinished();
    });
    connect(FPage, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        cbAddress->setEditText(url.toString());
        UpdateNavigationButtons();
    });
    connect(FPage, &QWebEnginePage::titleChanged, this, &TfrmBrowser::PageTitleChanged);
    connect(FPage, &QWebEnginePage::linkHovered, this, &TfrmBrowser::ShowStatusText);
    connect(FPage, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        // Not opened in the engine's window: the address becomes a tab of the program, made
        // once the engine is done with the request.
        const QString url = request.requestedUrl().toString();
        const bool focus = request.destination() == QWebEngineNewWindowRequest::InNewTab;
        QMetaObject::invokeMethod(this, [this, url, focus] {
            if (OnOpenNewTab)
                OnOpenNewTab(url, focus);
        }, Qt::QueuedConnection);
    });
    // The profile is the whole program's: only the requests of this tab's page are its own.
    connect(FPage->profile(), &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest* request) {
        if (request->page() != FPage)
            return;
        // The program's download manager fetches the file: it knows the page-download folder and
        // keeps the name inside it.
        request->cancel();
        const QString url = request->url().toString();
        const QString referrer = FPage->url().toString();
        const QString name = request->suggestedFileName();
        QMetaObject::invokeMethod(this, [this, url, referrer, name] {
            Q_EMIT DownloadRequested(url, referrer, name);
        }, Qt::QueuedConnection);
    });
    for (const QWebEnginePage::WebAction action : {QWebEnginePage::Back, QWebEnginePage::Forward})
        connect(FPage->action(action), &QAction::changed, this, &TfrmBrowser::UpdateNavigationButtons);

    cbAddress->setEditText(FUrl);
    FPage->load(QUrl::fromUserInput(FUrl));
}

void TfrmBrowser::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    CreateBrowser();
}

void TfrmBrowser::FocusBrowser()
{
    if (FView)
        FView->setFocus();
}

bool TfrmBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FView && event->type() == QEvent::ChildAdded) {
        if (QObject* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType())
            child->installEventFilter(this);
    } else if (event->type() == QEvent::KeyPress && watched->parent() == FView && FView) {
        if (OnKeyEvent && OnKeyEvent(static_cast<QKeyEvent*>(event)))
            return true;
    } else if (event->type() == QEvent::KeyPress && (watched == cbAddress || watched == cbAddress->lineEdit())) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            NavigateFromAddressBar();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmBrowser::NavigateFromAddressBar()
{
    cbAddress->lineEdit()->selectAll();
    FNavigateFromAddressBar = true;
    LoadInMainFrame(cbAddress->currentText());
}

void TfrmBrowser::LoadInMainFrame(const QString& address)
{
    CreateBrowser();
    if (!address.trimmed().isEmpty())
        FPage->load(QUrl::fromUserInput(address.trimmed()));
}

void TfrmBrowser::SetLoading(bool loading)
{
    FLoading = loading;
    btnRefresh->setIcon(style()->standardIcon(loading ? QStyle::SP_BrowserStop : QStyle::SP_BrowserReload));
    UpdateNavigationButtons();
}

void TfrmBrowser::UpdateNavigationButtons()
{
    btnBack->setEnabled(FPage && FPage->history()->canGoBack());
    btnForward->setEnabled(FPage && FPage->history()->canGoForward());
    // Only a web page can become a project: on the start page (or a local one) the page action
    // would make a project whose address no download can reach.
    btnStartDownload->setEnabled(!FLoading && FPage && IsHttpUrl(FPage->url().toString(), true, true));
}

void TfrmBrowser::PageLoadFinished()
{
    const QString address = FPage->url().toString();
    if (address == QLatin1String("about:blank"))
        return;
    FPage->runJavaScript(QStringLiteral("$skapp.onPageLoad(\"browser\");"), QWebEngineScript::ApplicationWorld);
    cbAddress->setEditText(address);
    if (!FNavigateFromAddressBar)
        return;
    FNavigateFromAddressBar = false;
    // What the user typed goes to the top of the history, once.
    const QString typed = cbAddress->currentText();
    cbAddress->insertItem(0, typed);
    cbAddress->setCurrentIndex(0);
    for (int i = 1; i < cbAddress->count(); ++i) {
        if (cbAddress->itemText(i) == typed) {
            cbAddress->removeItem(i);
            break;
        }
    }
    cbAddress->lineEdit()->selectAll();
}

void TfrmBrowser::PageTitleChanged(const QString& title)
{
    auto* tabs = parentWidget() ? qobject_cast<QTabWidget*>(parentWidget()->parentWidget()) : nullptr;
    const int index = tabs ? tabs->indexOf(this) : -1;
    if (index < 0)
        return;
    QString caption = title;
    // A tab's text takes "&" as the mark of a shortcut letter.
    caption.replace(u'&', QStringLiteral("&&"));
    tabs->setTabText(index, u' ' + caption);
    tabs->setTabToolTip(index, title);
}

void TfrmBrowser::ShowStatusText(const QString& text)
{
    if (text.isEmpty()) {
        FBalloon->hide();
        FBalloonTimer->stop();
        return;
    }
    FBalloon->setText(text.size() > kStatusTextLimit ? text.left(kStatusTextLimit) + QStringLiteral("...") : text);
    FBalloon->adjustSize();
    FBalloon->resize(qMin(FBalloon->width(), width()), FBalloon->height());
    QPoint at = mapToGlobal(QPoint(0, height() + 17));
    // Kept on the screen: near its bottom edge the balloon goes above the anchor instead.
    if (const QScreen* s = screen(); s && at.y() + FBalloon->height() > s->availableGeometry().bottom())
        at.setY(mapToGlobal(QPoint(0, height())).y() - 17 - FBalloon->height());
    FBalloon->move(at);
    FBalloon->show();
    FBalloon->raise();
    FBalloonTimer->start(BalloonHideMs);
}

void TfrmBrowser::RefreshClick()
{
    if (!FPage)
        return;
    FPage->triggerAction(FLoading ? QWebEnginePage::Stop : QWebEnginePage::Reload);
}

void TfrmBrowser::StartDownloadClick()
{
    if (FPage)
        FPage->runJavaScript(QStringLiteral("$skparser.doPageAction();"), QWebEngineScript::ApplicationWorld);
}
