// The main window's browser tabs: the right-hand pane's browser page, opening and closing
// tabs, their widths, and the keys and navigations of their browsers.
#include "ui/frmSkarvo.h"

#include "browser/WebPage.h"
#include "project/ProjectTree.h"
#include "ui/MessageBoxes.h"
#include "ui/MyPageControl.h"
#include "ui/ProjectTreeView.h"
#include "ui/frmBrowser.h"
#include "url/UrlUtils.h"

#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QWebEngineScript>

#include <cmath>

namespace {

// To the nearest integer, halves to the even neighbour.
int RoundEven(double value)
{
    return int(std::nearbyint(value));
}

} // namespace

QWidget* TfrmSkarvo::BuildRightNotebook(QWidget* filePage)
{
    nbRight = new QStackedWidget;
    nbRight->setObjectName(QStringLiteral("nbRight"));
    nbRight->addWidget(filePage);

    pgBrowsers = new TMyPageControl;
    pgBrowsers->setObjectName(QStringLiteral("pgBrowsers"));
    pgBrowsers->setFocusPolicy(Qt::NoFocus);
    pgBrowsers->Bar()->setFocusPolicy(Qt::NoFocus);
    nbRight->addWidget(pgBrowsers);

    btnAddBrowserPage = new QToolButton(pgBrowsers);
    btnAddBrowserPage->setObjectName(QStringLiteral("btnAddBrowserPage"));
    btnAddBrowserPage->setText(QStringLiteral("➕"));
    // Drawn rather than written: few fonts have the character.
    btnAddBrowserPage->setIcon(QIcon(QStringLiteral(":/icons/tab-new.svg")));
    btnAddBrowserPage->setToolButtonStyle(Qt::ToolButtonIconOnly);
    btnAddBrowserPage->setToolTip(QStringLiteral("New tab"));
    btnAddBrowserPage->setAutoRaise(true);
    btnAddBrowserPage->setFocusPolicy(Qt::NoFocus);
    btnCloseCurrentBrowserPage = new QToolButton(pgBrowsers);
    btnCloseCurrentBrowserPage->setObjectName(QStringLiteral("btnCloseCurrentBrowserPage"));
    btnCloseCurrentBrowserPage->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    btnCloseCurrentBrowserPage->setToolTip(QStringLiteral("Close current tab"));
    btnCloseCurrentBrowserPage->setAutoRaise(true);
    btnCloseCurrentBrowserPage->setFocusPolicy(Qt::NoFocus);
    panNoTabs = new QLabel(QStringLiteral("No tabs to show"), pgBrowsers);
    panNoTabs->setObjectName(QStringLiteral("panNoTabs"));
    panNoTabs->setAlignment(Qt::AlignCenter);
    panNoTabs->hide();

    connect(btnAddBrowserPage, &QToolButton::clicked, this, [this] {
        panNoTabs->hide();
        CreateBrowserPage(QString(), true);
    });
    connect(btnCloseCurrentBrowserPage, &QToolButton::clicked, this, [this] { CloseBrowserPage(-1); });
    connect(pgBrowsers, &QTabWidget::currentChanged, this, [this] {
        if (auto* form = qobject_cast<TfrmBrowser*>(pgBrowsers->currentWidget()))
            form->FocusBrowser();
    });
    pgBrowsers->OnTabMiddleClick = [this](int index) { CloseBrowserPage(index); };
    pgBrowsers->OnCloseButtnClick = [this] {
        CloseBrowserPage(pgBrowsers->CloseButtonTag());
        if (auto* form = qobject_cast<TfrmBrowser*>(pgBrowsers->currentWidget()))
            form->FocusBrowser();
    };
    pgBrowsers->OnResize = [this] { RecalcBrowserTabWidth(false); };
    return nbRight;
}

void TfrmSkarvo::InitBrowserTabs()
{
    // The tab's browser is made when the browser pane first shows: the engine does not start
    // with the program.
    CreateBrowserPage(QString(), true);
}

void TfrmSkarvo::ShowBrowserPane(bool show)
{
    nbRight->setCurrentWidget(show ? static_cast<QWidget*>(pgBrowsers) : nbRight->widget(0));
    if (!show)
        return;
    for (int i = 0; i < pgBrowsers->count(); ++i)
        if (TfrmBrowser* form = BrowserForm(i))
            form->CreateBrowser();
    RecalcBrowserTabWidth(false);
}

bool TfrmSkarvo::BrowserPaneShown() const
{
    return nbRight->currentWidget() == pgBrowsers;
}

TfrmBrowser* TfrmSkarvo::BrowserForm(int index) const
{
    return qobject_cast<TfrmBrowser*>(pgBrowsers->widget(index));
}

TfrmBrowser* TfrmSkarvo::CreateBrowserPage(const QString& url, bool focusTab)
{
    RecalcBrowserTabWidth(true);
    auto* form = new TfrmBrowser(nullptr, url);
    form->OnOpenNewTab = [this](const QString& address, bool focus) { CreateBrowserPage(address, focus); };
    form->OnBeforeBrowse = [this](const QUrl& address) { return WB_OnBeforeBrowse(address); };
    form->OnKeyEvent = [this](QKeyEvent* event) { return WB_OnKeyEvent(event); };
    connect(form, &TfrmBrowser::ProcessMessageReceived, this,
            [this](TSKWebPage* page, const TSKProcessMessage& m) { WB_OnProcessMessageReceived(page, m); });
    connect(form, &TfrmBrowser::DownloadRequested, this,
            [this](const QString& url, const QString& referrer, const QString& name) {
                RunGuarded([&] { DownloadForPage({url, referrer, name}); });
            });

    pgBrowsers->setUpdatesEnabled(false);
    const int index = pgBrowsers->addTab(form, QStringLiteral("Loading..."));
    if (focusTab)
        pgBrowsers->setCurrentIndex(index);
    pgBrowsers->setUpdatesEnabled(true);
    panNoTabs->hide();
    // A tab in the shown pane loads at once, even behind the active one.
    if (pgBrowsers->isVisible())
        form->CreateBrowser();
    LayoutBrowserButtons();
    return form;
}

void TfrmSkarvo::OpenUrl(const QString& url)
{
    if (url.isEmpty())
        return;
    if (TProjectNode* browser = FTree->GetNode(nkBrowser))
        tvProjects->SelectNode(browser);
    CreateBrowserPage(url, true);
}

void TfrmSkarvo::CloseBrowserPage(int index)
{
    if (index < 0)
        index = pgBrowsers->currentIndex();
    if (index < 0 || index >= pgBrowsers->count())
        return;
    const bool wasActive = index == pgBrowsers->currentIndex();
    QWidget* form = pgBrowsers->widget(index);
    // The strip activates the tab to the right of a closed active tab, or to its left when it
    // was the last; any other close leaves the active tab as it is.
    pgBrowsers->setUpdatesEnabled(false);
    pgBrowsers->removeTab(index);
    pgBrowsers->setUpdatesEnabled(true);
    // Later: the request to close may come from inside the tab's own browser (a key, a page
    // message), which must not be freed under it.
    form->hide();
    form->deleteLater();
    if (pgBrowsers->count() == 0)
        panNoTabs->show();
    if (wasActive)
        if (auto* active = qobject_cast<TfrmBrowser*>(pgBrowsers->currentWidget()))
            active->FocusBrowser();
    RecalcBrowserTabWidth(false);
}

TSKWebPage* TfrmSkarvo::GetCurrentWB() const
{
    auto* form = qobject_cast<TfrmBrowser*>(pgBrowsers->currentWidget());
    return form ? form->Page() : nullptr;
}

void TfrmSkarvo::RecalcBrowserTabWidth(bool calcWithPlusOneTab)
{
    // The "New tab" button takes the slot after the last tab, so that it never lies under
    // "Close current tab" at the strip's right edge.
    const int n = pgBrowsers->count() + (calcWithPlusOneTab ? 1 : 0) + 1;
    const int available = (pgBrowsers->width() - RoundEven(30 * FDpiScale)) / n;
    const int width = qBound(RoundEven(40 * FDpiScale), available, RoundEven(250 * FDpiScale));
    pgBrowsers->SetTabSize(width, RoundEven(26 * FDpiScale));
    pgBrowsers->Bar()->SetReservedRight(RoundEven(30 * FDpiScale));
    LayoutBrowserButtons();
}

void TfrmSkarvo::LayoutBrowserButtons()
{
    // "➕" sits right after the last tab, in its row (on a new row when that one is full).
    const int count = pgBrowsers->count();
    const QRect slot = pgBrowsers->Bar()->TabRect(count);
    const QPoint strip = pgBrowsers->Bar()->pos();
    const int side = pgBrowsers->Bar()->TabHeight() - 4;
    btnAddBrowserPage->setFixedSize(side, side);
    btnCloseCurrentBrowserPage->setFixedSize(side, side);
    if (count > 0)
        btnAddBrowserPage->move(strip + QPoint(slot.left() + 5, slot.top() + 2));
    else
        btnAddBrowserPage->move(strip + QPoint(5, 5));
    btnCloseCurrentBrowserPage->move(pgBrowsers->width() - btnCloseCurrentBrowserPage->width() - 2, strip.y() + 2);
    btnAddBrowserPage->raise();
    btnCloseCurrentBrowserPage->raise();
    panNoTabs->adjustSize();
    panNoTabs->move((pgBrowsers->width() - panNoTabs->width()) / 2, (pgBrowsers->height() - panNoTabs->height()) / 2);
}

bool TfrmSkarvo::WB_OnKeyEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    if (key == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        HandleKey(event);
        return true;
    }
    if (modifiers == Qt::ControlModifier && key >= Qt::Key_1 && key <= Qt::Key_9) {
        const int index = key - Qt::Key_1;
        if (index >= pgBrowsers->count())
            return false;
        pgBrowsers->setCurrentIndex(index);
        return true;
    }
    if (modifiers == Qt::ControlModifier && key == Qt::Key_W) {
        CloseBrowserPage(-1);
        return true;
    }
    // The page has the keyboard, so the strip's own Ctrl+Tab and Ctrl+Shift+Tab are done here.
    const int count = pgBrowsers->count();
    if (count > 0 && modifiers == Qt::ControlModifier && key == Qt::Key_Tab) {
        pgBrowsers->setCurrentIndex((pgBrowsers->currentIndex() + 1) % count);
        return true;
    }
    if (count > 0 && modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_Backtab) {
        pgBrowsers->setCurrentIndex((pgBrowsers->currentIndex() + count - 1) % count);
        return true;
    }
    return false;
}

bool TfrmSkarvo::WB_OnBeforeBrowse(const QUrl& url)
{
    const QString address = url.toString(QUrl::FullyEncoded);
    if (!IsProjectFileUrl(address))
        return false;
    DownloadProject(address, QStringLiteral("embedded-wb"));
    return true;
}

void TfrmSkarvo::StickerClick()
{
    TSKWebPage* page = GetCurrentWB();
    if (!FStickerCode.isEmpty() && page)
        page->runJavaScript(FStickerCode, QWebEngineScript::ApplicationWorld);
}
