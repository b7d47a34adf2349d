// The main window's browser tabs, with the real browser engine and pages from a local server.
// One window serves every test (the engine starts once); each test begins with no tab.
#include "browser/WebPage.h"
#include "core/ProgramSettings.h"
#include "project/ProjectTree.h"
#include "support/HttpTestServer.h"
#include "support/Sandbox.h"
#include "ui/MessageBoxes.h"
#include "ui/ModalDriver.h"
#include "ui/MyPageControl.h"
#include "ui/ProjectTreeView.h"
#include "ui/frmBrowser.h"
#include "ui/frmSkarvo.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <algorithm>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A page that records the keys it is given, and links to a project file and a page.
const QByteArray kGallery =
    "<html><head><title>Gallery</title></head><body>"
    "<img src=\"/a.png\"><a id=\"project\" href=\"/p/site.skprj\">project</a> <a id=\"amp\" href=\"/amp.html\">amp</a>"
    "<script>window.keys = []; document.addEventListener('keydown', e => { "
    "if (!['Control', 'Shift'].includes(e.key)) window.keys.push((e.ctrlKey ? 'Ctrl+' : '') + e.key); });"
    "</script></body></html>";

class BrowserTabsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        LoadProgramSettings();
        WriteProgramSettings();
        Window = new TfrmSkarvo;
        Window->resize(1000, 700);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window));
    }
    static void TearDownTestSuite()
    {
        Window->close();
        delete Window;
        Window = nullptr;
    }

    void SetUp() override
    {
        Server.On("/gallery.html", TTestReply::Text(kGallery));
        Server.On("/amp.html", TTestReply::Text("<html><head><title>Tom &amp; Jerry</title></head><body>x</body></html>"));
        Server.On("/popup.html", TTestReply::Text("<html><head><title>Popup</title></head><body>p</body></html>"));
        Server.On("/p/site.skprj", TTestReply::Text("not a project", "application/octet-stream"));
        SetMessageHandler([this](TMessageKind, const QString&, const QString& text) {
            Messages << text;
            return true;
        });
        ShowFiles();
        while (Tabs()->count() > 0)
            Window->CloseBrowserPage(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void TearDown() override { SetMessageHandler({}); }

    static TMyPageControl* Tabs() { return Window->BrowserTabs(); }
    static void ShowBrowser() { Window->ProjectTreeView()->SelectNode(Window->ProjectTree()->GetNode(nkBrowser)); }
    static void ShowFiles() { Window->ProjectTreeView()->SelectNode(Window->ProjectTree()->ProjectRoot()); }
    static QString ActiveUrl()
    {
        auto* form = qobject_cast<TfrmBrowser*>(Tabs()->currentWidget());
        return form ? form->Url() : QString();
    }
    static QStringList TabUrls()
    {
        QStringList urls;
        for (int i = 0; i < Tabs()->count(); ++i)
            urls << Window->BrowserForm(i)->Url();
        return urls;
    }

    // Opens a tab in the shown browser pane and waits until its page has loaded.
    TfrmBrowser* OpenLoaded(const QString& url, bool focus = true)
    {
        TfrmBrowser* form = Window->CreateBrowserPage(url, focus);
        EXPECT_TRUE(form->Page());
        if (!form->Page())
            return form;
        WaitLoaded(form);
        return form;
    }
    static void WaitLoaded(TfrmBrowser* form)
    {
        EXPECT_TRUE(WaitFor([&] { return form->Page() && form->Page()->title() != form->Page()->url().toString()
                                      && !form->Page()->title().isEmpty() && !form->RefreshShowsStop(); },
                            20000));
    }
    static QVariant RunInPage(TfrmBrowser* form, const QString& script)
    {
        std::optional<QVariant> result;
        form->Page()->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant& v) { result = v; });
        WaitFor([&] { return result.has_value(); }, 10000);
        return result.value_or(QVariant());
    }
    // The key as the user types it into the tab's browser.
    static void PressInBrowser(TfrmBrowser* form, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QWidget* target = form->GetWB()->focusProxy();
        ASSERT_TRUE(target);
        QTest::keyClick(target, key, modifiers);
    }

    static inline TfrmSkarvo* Window = nullptr;
    THttpTestServer Server;
    QStringList Messages;
};

// Which tab is active after tabs open and close, in the orders that matter. The pane is not
// shown, so the tabs' browsers are never made: tabs cost nothing until the user looks.
TEST_F(BrowserTabsTest, ActiveTabAfterOpeningAndClosing)
{
    struct TCase
    {
        int active;        // index made active before the close
        int close;         // index closed (-1: the active tab)
        QString expected;  // name of the tab active afterwards
        QStringList left;  // names of the tabs left
    };
    const TCase cases[] = {
        {2, 0, "C", {"B", "C", "D"}},      // closing a tab left of the active one
        {3, 0, "D", {"B", "C", "D"}},
        {1, 3, "B", {"A", "B", "C"}},      // right of the active one
        {3, 3, "C", {"A", "B", "C"}},      // the active last tab: its left neighbour
        {1, -1, "C", {"A", "C", "D"}},     // the active middle tab: its right neighbour
        {0, -1, "B", {"B", "C", "D"}},
        {0, 4, "A", {"A", "B", "C", "D"}}, // past the last tab: nothing
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE((c.expected + u'/' + QString::number(c.close)).toStdString());
        while (Tabs()->count() > 0)
            Window->CloseBrowserPage(0);
        // A focused tab becomes active; one opened behind leaves the active tab alone.
        Window->CreateBrowserPage(u"about:blank#A"_qs, true);
        Window->CreateBrowserPage(u"about:blank#B"_qs, false);
        EXPECT_EQ(ActiveUrl(), u"about:blank#A"_qs);
        Window->CreateBrowserPage(u"about:blank#C"_qs, true);
        EXPECT_EQ(ActiveUrl(), u"about:blank#C"_qs);
        Window->CreateBrowserPage(u"about:blank#D"_qs, false);
        Tabs()->setCurrentIndex(c.active);
        Window->CloseBrowserPage(c.close);
        EXPECT_EQ(ActiveUrl(), u"about:blank#"_qs + c.expected);
        QStringList left;
        for (const QString& url : TabUrls())
            left << url.section(u'#', 1);
        EXPECT_EQ(left, c.left);
        EXPECT_FALSE(Window->BrowserForm(0)->BrowserCreated());
    }
    EXPECT_EQ(Window->GetCurrentWB(), nullptr);
}

// Keys typed into a page: Ctrl+digit picks a tab that exists and leaves the page alone, one
// that does not exist goes to the page; Ctrl+Tab moves on; Ctrl+W on the last tab leaves the
// strip empty with its notice, and "New tab" opens the start page.
TEST_F(BrowserTabsTest, KeysInTheBrowser)
{
    ShowBrowser();
    TfrmBrowser* first = OpenLoaded(Server.Url("/gallery.html"));
    TfrmBrowser* second = OpenLoaded(Server.Url("/gallery.html"));
    TfrmBrowser* third = OpenLoaded(Server.Url("/gallery.html"));
    ASSERT_EQ(Tabs()->currentWidget(), third);

    PressInBrowser(third, Qt::Key_5, Qt::ControlModifier);
    EXPECT_EQ(Tabs()->currentWidget(), third);
    EXPECT_TRUE(WaitFor([&] { return RunInPage(third, u"window.keys.join()"_qs).toString() == u"Ctrl+5"_qs; }));

    PressInBrowser(third, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(Tabs()->currentWidget(), second);
    PressInBrowser(second, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Tabs()->currentWidget(), third);
    PressInBrowser(third, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Tabs()->currentWidget(), second);
    EXPECT_EQ(RunInPage(third, u"window.keys.join()"_qs).toString(), u"Ctrl+5"_qs);

    PressInBrowser(second, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(Tabs()->currentWidget(), third);
    Window->CloseBrowserPage(-1);
    auto* notice = Tabs()->findChild<QLabel*>(u"panNoTabs"_qs);
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->isVisible());
    PressInBrowser(first, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(Tabs()->count(), 0);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), u"No tabs to show"_qs);
    EXPECT_EQ(Window->GetCurrentWB(), nullptr);

    // The start page comes with the program: it loads without a network.
    Tabs()->findChild<QToolButton*>(u"btnAddBrowserPage"_qs)->click();
    ASSERT_EQ(Tabs()->count(), 1);
    EXPECT_FALSE(notice->isVisible());
    TfrmBrowser* start = Window->BrowserForm(0);
    WaitLoaded(start);
    EXPECT_EQ(start->Page()->url(), QUrl(DefaultBrowserStartPage));
    EXPECT_EQ(Tabs()->tabText(0), u" Skarvo"_qs);
}

// Start Download makes a project from the page in view: only a web page can be one, so the
// start page (served by the program itself) leaves the button disabled.
TEST_F(BrowserTabsTest, StartDownloadOnlyOnWebPages)
{
    ShowBrowser();
    TfrmBrowser* form = OpenLoaded(QString());
    ASSERT_EQ(form->Page()->url(), QUrl(DefaultBrowserStartPage));
    EXPECT_FALSE(form->btnStartDownload->isEnabled());
    form->cbAddress->setEditText(Server.Url("/gallery.html"));
    QTest::keyClick(form->cbAddress, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return form->Page()->title() == u"Gallery"_qs && !form->RefreshShowsStop(); }, 20000));
    EXPECT_TRUE(form->btnStartDownload->isEnabled());
}

// A link's menu: "Open link in new tab" opens it behind the current tab; the engine's save
// items, which would do nothing, are not offered.
TEST_F(BrowserTabsTest, LinkMenu)
{
    ShowBrowser();
    TfrmBrowser* form = OpenLoaded(Server.Url("/gallery.html"));
    const QVariantList box = RunInPage(form, u"(r => [r.x + r.width / 2, r.y + r.height / 2])("
                                              "document.getElementById('amp').getBoundingClientRect())"_qs)
                                 .toList();
    ASSERT_EQ(box.size(), 2);
    const QPoint link(qRound(box[0].toDouble()), qRound(box[1].toDouble()));
    QWidget* target = form->GetWB()->focusProxy();
    ASSERT_TRUE(target);
    QTest::mouseMove(target, link);
    QTest::mouseClick(target, Qt::RightButton, {}, link);
    QMenu* menu = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 10000));
    QStringList items;
    QAction* open = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        items << a->text();
        if (a->data().toInt() == 26501)
            open = a;
    }
    for (const QWebEnginePage::WebAction gone :
         {QWebEnginePage::ViewSource, QWebEnginePage::SavePage, QWebEnginePage::DownloadLinkToDisk})
        EXPECT_FALSE(items.contains(form->Page()->action(gone)->text())) << items.join(u", ").toStdString();
    ASSERT_TRUE(open);
    EXPECT_EQ(items.count(u"Open link in new tab"_qs), 1);
    open->trigger();
    menu->close();
    ASSERT_TRUE(WaitFor([] { return Tabs()->count() == 2; }));
    EXPECT_EQ(Tabs()->currentWidget(), form);
    EXPECT_EQ(Window->BrowserForm(1)->Url(), Server.Url("/amp.html"));
}

// A page's window.open becomes a tab of the program: in front when the page asks for a new
// tab, behind the opener when it asks for a popup window.
TEST_F(BrowserTabsTest, PopupsOpenAsTabs)
{
    ShowBrowser();
    TfrmBrowser* opener = OpenLoaded(Server.Url("/gallery.html"));
    RunInPage(opener, u"window.open('/popup.html', '_blank', 'popup,width=300,height=200')"_qs);
    ASSERT_TRUE(WaitFor([] { return Tabs()->count() == 2; }));
    EXPECT_EQ(Tabs()->currentWidget(), opener);
    EXPECT_EQ(Window->BrowserForm(1)->Url(), Server.Url("/popup.html"));
    WaitLoaded(Window->BrowserForm(1));
    EXPECT_EQ(Tabs()->tabText(1), u" Popup"_qs);

    RunInPage(opener, u"window.open('/amp.html')"_qs);
    ASSERT_TRUE(WaitFor([] { return Tabs()->count() == 3; }));
    EXPECT_EQ(Tabs()->currentWidget(), Window->BrowserForm(2));
    EXPECT_EQ(Window->BrowserForm(2)->Url(), Server.Url("/amp.html"));

    // "&" would mark a shortcut letter on the tab: it is doubled there, and the hint is plain.
    WaitLoaded(Window->BrowserForm(2));
    EXPECT_EQ(Tabs()->tabText(2), u" Tom && Jerry"_qs);
    EXPECT_EQ(Tabs()->tabToolTip(2), u"Tom & Jerry"_qs);
}

// Enter in the address box loads its text; the address goes to the top of the box's history
// once, however often it is typed.
TEST_F(BrowserTabsTest, AddressBoxAndItsHistory)
{
    ShowBrowser();
    TfrmBrowser* form = OpenLoaded(QString());
    for (const QByteArray& path : {QByteArray("/gallery.html"), QByteArray("/amp.html"), QByteArray("/gallery.html")}) {
        form->cbAddress->setEditText(Server.Url(path));
        QTest::keyClick(form->cbAddress, Qt::Key_Return);
        ASSERT_TRUE(WaitFor([&] { return form->Page()->url() == QUrl(Server.Url(path)) && !form->RefreshShowsStop(); }, 20000));
    }
    QStringList history;
    for (int i = 0; i < form->cbAddress->count(); ++i)
        history << form->cbAddress->itemText(i);
    EXPECT_EQ(history, (QStringList{Server.Url("/gallery.html"), Server.Url("/amp.html")}));
    EXPECT_TRUE(form->btnBack->isEnabled());
    EXPECT_FALSE(form->btnForward->isEnabled());
}

// A link to a project file does not leave the page: the window downloads the file itself.
TEST_F(BrowserTabsTest, ProjectFileLinkIsDownloadedNotOpened)
{
    ShowBrowser();
    TfrmBrowser* form = OpenLoaded(Server.Url("/gallery.html"));
    RunInPage(form, u"document.getElementById('project').click()"_qs);
    ASSERT_TRUE(WaitFor([&] { return Server.RequestCounts().value("/p/site.skprj") == 1; }, 10000));
    // The page's own late requests (pictures, icon) may come after it: take the project file's.
    const QList<TTestRequest> requests = Server.Requests();
    const auto request = std::find_if(requests.cbegin(), requests.cend(),
                                      [](const TTestRequest& r) { return r.Path() == "/p/site.skprj"; });
    ASSERT_NE(request, requests.cend());
    EXPECT_EQ(request->Header("Referer"), QByteArray("http://embedded-wb"));
    QTest::qWait(200);
    EXPECT_EQ(Server.RequestCounts().value("/p/site.skprj"), 1) << "the engine itself never asks for it";
    EXPECT_EQ(form->Page()->url(), QUrl(Server.Url("/gallery.html")));
    EXPECT_EQ(Tabs()->count(), 1);
}

// A file the server sends as an attachment is fetched by the program into the page-download
// folder, under a name that stays inside it, with the tab's login; the tab keeps its page.
TEST_F(BrowserTabsTest, AttachmentFromATabLandsInThePageDownloadFolder)
{
    const QByteArray zip("PK\x05\x06" + QByteArray(18, '\0'));
    Server.On("/files.html", TTestReply::Text("<html><head><title>Files</title></head><body>"
                                              "<a id=\"zip\" href=\"/files/evil.zip\">zip</a></body></html>")
                                 .With("Set-Cookie", "sid=secret; HttpOnly; Path=/"));
    Server.On("/files/evil.zip", TTestReply::Text(zip, "application/zip")
                                     .With("Content-Disposition", "attachment; filename=\"../../evil.zip\""));
    TSandbox box;
    const QString folder = box.File(u"pages/inner"_qs);
    QDir().mkpath(folder);
    ShowBrowser();
    TfrmBrowser* form = OpenLoaded(Server.Url("/files.html"));
    int asked = 0;
    WhenModal<QFileDialog>([&](QFileDialog& dialog) {
        ++asked;
        dialog.setDirectory(folder);
        dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->clear();
        static_cast<QDialog&>(dialog).accept();
    }, nullptr, 10000);
    RunInPage(form, u"document.getElementById('zip').click()"_qs);
    ASSERT_TRUE(WaitFor([&] { return !QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty(); }, 10000));
    EXPECT_EQ(asked, 1);
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].endsWith(u"evil.zip"_qs)) << files[0].toStdString();
    EXPECT_FALSE(files[0].contains(u'/'));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(folder + u'/' + files[0]).size() == zip.size(); }));
    EXPECT_EQ(QDir(box.File(u"pages"_qs)).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_FALSE(QFileInfo::exists(box.File(u"evil.zip"_qs)));
    for (const TTestRequest& r : Server.Requests()) {
        if (r.Path() == "/files/evil.zip") {
            EXPECT_TRUE(r.Header("Cookie").contains("sid=secret")) << r.Header("Cookie").toStdString();
        }
    }
    EXPECT_EQ(form->Page()->url(), QUrl(Server.Url("/files.html")));
    EXPECT_EQ(Tabs()->count(), 1);
}

// A page's sticker shows in the status bar; a click runs its code in the active tab, which
// may be another tab than the one that set it.
TEST_F(BrowserTabsTest, StickerRunsItsCodeInTheActiveTab)
{
    ShowBrowser();
    TfrmBrowser* sender = OpenLoaded(Server.Url("/gallery.html"));
    sender->Page()->runJavaScript(u"$skapp.showSticker('Name the project', 'document.title = \\'Stuck\\'')"_qs,
                                  QWebEngineScript::ApplicationWorld);
    auto* sticker = Window->findChild<QLabel*>(u"lblSticker"_qs);
    ASSERT_TRUE(sticker);
    ASSERT_TRUE(WaitFor([&] { return sticker->isVisible(); }, 10000));
    EXPECT_EQ(sticker->text(), u"Name the project"_qs);

    TfrmBrowser* active = OpenLoaded(Server.Url("/amp.html"));
    QTest::mouseClick(sticker, Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return active->Page()->title() == u"Stuck"_qs; }, 10000));
    EXPECT_EQ(Tabs()->tabText(1), u" Stuck"_qs);
    EXPECT_EQ(sender->Page()->title(), u"Gallery"_qs);
}

// The status balloon: long texts cut to 120 characters and "...", empty hides it.
TEST_F(BrowserTabsTest, StatusBalloon)
{
    ShowBrowser();
    TfrmBrowser* form = Window->CreateBrowserPage(QString(), true);
    const QString text = QString(120, u'a') + u'b';
    form->ShowStatusText(text);
    EXPECT_TRUE(form->StatusBalloon()->isVisible());
    EXPECT_EQ(form->StatusBalloon()->text(), QString(120, u'a') + u"..."_qs);
    form->ShowStatusText(text.left(120));
    EXPECT_EQ(form->StatusBalloon()->text(), text.left(120));
    form->ShowStatusText(QString());
    EXPECT_FALSE(form->StatusBalloon()->isVisible());
    form->BalloonHideMs = 50;
    form->ShowStatusText(u"http://example.com/"_qs);
    EXPECT_TRUE(WaitFor([&] { return !form->StatusBalloon()->isVisible(); }, 2000));
}

// Tab widths: the strip's width less 30 pixels shared out among the tabs and the "New tab"
// slot, between 40 and 250 pixels; tabs that do not fit in a row wrap to more rows.
TEST_F(BrowserTabsTest, TabWidths)
{
    struct TCase
    {
        int stripWidth;
        int tabs;
        int width;
        int rows; // rows of the strip (the "New tab" slot after the last tab included)
    };
    const TCase cases[] = {{400, 2, 123, 1}, {1000, 1, 250, 1}, {400, 12, 40, 2}, {400, 30, 40, 4}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.tabs);
        while (Tabs()->count() > 0)
            Window->CloseBrowserPage(0);
        for (int i = 0; i < c.tabs; ++i)
            Window->CreateBrowserPage(u"about:blank"_qs, false);
        Tabs()->resize(c.stripWidth, 300);
        Window->RecalcBrowserTabWidth(false);
        EXPECT_EQ(Tabs()->Bar()->TabWidth(), c.width);
        EXPECT_EQ(Tabs()->Bar()->TabHeight(), 26);
        EXPECT_EQ(Tabs()->Bar()->RowCount(), c.rows);
        EXPECT_LE(Tabs()->Bar()->TabRect(c.tabs - 1).right(), c.stripWidth - 30);
    }
}

// "Open Source Webpage" and the like: the browser entry is selected and the page opens in
// front; the close button on the tab under the pointer and the middle button close tabs.
TEST_F(BrowserTabsTest, OpenUrlShowsTheBrowser)
{
    Window->OpenUrl(QString());
    EXPECT_EQ(Tabs()->count(), 0);
    EXPECT_FALSE(Window->BrowserPaneShown());
    Window->OpenUrl(Server.Url("/gallery.html"));
    EXPECT_TRUE(Window->BrowserPaneShown());
    EXPECT_TRUE(Window->ProjectTreeView()->SelectedNode()->IsBrowser());
    ASSERT_EQ(Tabs()->count(), 1);
    WaitLoaded(Window->BrowserForm(0));
    EXPECT_EQ(Window->GetCurrentWB(), Window->BrowserForm(0)->Page());
    EXPECT_EQ(Tabs()->tabText(0), u" Gallery"_qs);

    // The close button follows the pointer from tab to tab.
    Window->CreateBrowserPage(Server.Url("/amp.html"), false);
    QPushButton* close = Tabs()->CloseButton();
    QTest::mouseMove(Tabs()->Bar(), Tabs()->Bar()->TabRect(1).center());
    EXPECT_TRUE(WaitFor([&] { return close->isVisible() && Tabs()->CloseButtonTag() == 1; }));
    EXPECT_TRUE(Tabs()->Bar()->TabRect(1).contains(close->geometry()));
    QTest::mouseMove(Tabs()->Bar(), Tabs()->Bar()->TabRect(0).center());
    EXPECT_TRUE(WaitFor([&] { return Tabs()->CloseButtonTag() == 0; }));
    close->click();
    ASSERT_EQ(Tabs()->count(), 1);
    EXPECT_EQ(Window->BrowserForm(0)->Url(), Server.Url("/amp.html"));

    QTest::mouseClick(Tabs()->Bar(), Qt::MiddleButton, {}, Tabs()->Bar()->TabRect(0).center());
    EXPECT_EQ(Tabs()->count(), 0);
    ShowFiles();
    EXPECT_FALSE(Window->BrowserPaneShown());
}

} // namespace
