/*
 * Drives the main window's handling of what the page script asks for through $skapp: projects,
 * downloads into a chosen folder, the browser dialog, and smaller messages such as the user agent,
 * external links and the sticker. The fixture points the program settings at a sandbox and clears
 * the profile's cookies. It also routes every message box to a handler that logs the text and
 * returns Answer, and loads one page whose process messages go to the window's
 * WB_OnProcessMessageReceived. Dialogs are answered by arming WhenModal before the call that opens
 * them. A last test writes a cookie database by hand and checks what BrowserCookies returns for
 * each address.
 */
#include "BrowserTestSupport.h"

#include "browser/AppExtension.h"
#include "browser/BrowserRuntime.h"
#include "browser/frmBrowserDialog.h"
#include "core/ProgramSettings.h"
#include "crawl/CrawlFixture.h"
#include "download/DownloadManager.h"
#include "project/Project.h"
#include "project/ProjectTree.h"
#include "support/HttpTestServer.h"
#include "support/Sandbox.h"
#include "ui/MessageBoxes.h"
#include "ui/ModalDriver.h"
#include "ui/MyPageControl.h"
#include "ui/NewProjectWizard.h"
#include "ui/frmBrowser.h"
#include "ui/frmNewProjectSettings.h"
#include "ui/frmSkarvo.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <gtest/gtest.h>

#include <memory>

#include <sqlite3.h>

namespace {

// Stands in for the desktop's browser: records what it was asked to open.
class TOpenedUrls : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> Opened;

public Q_SLOTS:
    // QDesktopServices calls this slot by name, so it must remain a slot called Open.
    void Open(const QUrl& url) { Opened << url; }
};

// The main window over a sandbox (projects, downloads) with a page of the program's profile
// whose messages reach the window as a tab's would. The page's requests are made through the
// extension, as its script makes them.
class PageRequestsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureBrowserSettings();
        AppExtension();
        // The settings are global: they are saved here and put back in TearDown, because the tests
        // change them.
        FSaved = Settings;
        for (const char* dir : {"projects", "templates", "Downloads"})
            QDir().mkpath(Box.File(QString::fromLatin1(dir)));
        // Each directory ends in '/', since paths are built by appending to it; the tests compare
        // DefDestDir plus a folder name.
        Settings.ProjectsDir = Box.File(u"projects/"_qs);
        Settings.TemplatesDir = Box.File(u"templates/"_qs);
        Settings.DefDestDir = Box.File(u"Downloads/"_qs);
        Settings.MinDiskFreeSpace = 1;
        // Kept false so the settings dialog opens with its close-tab box unchecked; one test then
        // expects that choosing the box writes true back.
        Settings.CloseBrowserPageAfterProjectCreate = false;
        // The settings dialog is expected to show this 0 first; a test then types 25 and expects
        // it written back here.
        Settings.FileDownloadLimit = 0;
        // Every message box ends up here: its text is logged, and Answer stands for the user's
        // reply, which is true unless a test sets it false.
        SetMessageHandler([this](TMessageKind, const QString&, const QString& text) {
            Messages << text;
            return Answer;
        });
        // Clears cookies left by earlier tests, so the Cookie header checks see only this test's
        // cookies.
        BrowserProfile()->cookieStore()->deleteAllCookies();

        Form = std::make_unique<TfrmSkarvo>();
        Form->DownloadManager()->SetTickInterval(20);
        Form->BackgroundTimer()->setInterval(20);
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        Page = std::make_unique<TSKWebPage>();
        // The window's handler receives the page's messages as if they came from one of its tabs,
        // so calls made through Call are answered by the window.
        QObject::connect(Page.get(), &TSKWebPage::ProcessMessageReceived, Form.get(),
                         [this](const TSKProcessMessage& m) { Form->WB_OnProcessMessageReceived(Page.get(), m); });
        Server.On("/page.html", TTestReply::Text("<html><head><title>Birds</title></head><body>birds</body></html>"));
        ASSERT_TRUE(LoadPage(*Page, Server.Url("/page.html")));
    }

    void TearDown() override
    {
        // The page goes first, while the window it forwards to still exists.
        Page.reset();
        Form->close();
        Form.reset();
        SetMessageHandler({});
        Settings = FSaved;
    }

    // A tab on the page at path, in the shown browser pane, once loaded.
    TfrmBrowser* OpenTab(const QByteArray& path, const QString& title)
    {
        Form->OpenUrl(Server.Url(path));
        auto* tab = qobject_cast<TfrmBrowser*>(Form->BrowserTabs()->currentWidget());
        EXPECT_TRUE(tab && tab->Page());
        EXPECT_TRUE(tab && tab->Page()
                    && WaitFor([&] { return tab->Page()->title() == title && !tab->RefreshShowsStop(); }, 20000));
        return tab;
    }

    // Runs the page script's call in the extension, as the page script would.
    void Call(const QString& script) { RunInExtension(*Page, script); }
    void CreateProject(const QString& json) { Call(QStringLiteral("$skapp.createProject(JSON.stringify(%1));").arg(json)); }

    // Answers the next "New Project Settings" dialog: act on it, then OK.
    static void AcceptSettings(const std::function<void(TfrmNewProjectSettings&)>& act = {})
    {
        WhenModal<TfrmNewProjectSettings>([act](TfrmNewProjectSettings& d) {
            if (act)
                act(d);
            // The OK button is found by its object name, btnOK.
            d.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        });
    }

    QList<TVQProject*> ProjectsMade() const
    {
        QList<TVQProject*> made;
        for (int i = 0; i < Form->Projects()->Count(); ++i)
            made << Form->Projects()->Items(i);
        return made;
    }
    // Uses WaitFor's default timeout.
    bool WaitForProjects(int count) { return WaitFor([&] { return ProjectsMade().size() == count; }); }

    // The path of a tree node from the root, as "a/b".
    static QString TreePath(TProjectNode* node)
    {
        QStringList parts;
        // Starts at the node's parent and stops before the root, so neither the project's own text
        // nor the root's appears; a project filed under Sites, then Coast birds, gives
        // "Sites/Coast birds".
        for (TProjectNode* n = node->Parent(); n && n->Parent(); n = n->Parent())
            parts.prepend(n->Text());
        return parts.join(u'/');
    }

    TSandbox Box;
    THttpTestServer Server;
    std::unique_ptr<TfrmSkarvo> Form;
    std::unique_ptr<TSKWebPage> Page;
    QStringList Messages;
    // The answer every message box gets; a test sets it false to act as a No.
    bool Answer = true;

private:
    TProgramSettings FSaved;
};

} // namespace

TEST_F(PageRequestsTest, ProjectFromThePageTakesOnlyKeysOfTheRightType)
{
    const struct
    {
        const char* json;
        QStringList urls;
        int scanDepth;
        int instances;
    } cases[] = {
        // A depth sent as text is no depth: the default stays.
        {"{url: ['http://birds.example/a/', 'http://birds.example/b/', 'http://birds.example/c/'], scandepth: '3'}",
         {u"http://birds.example/a/"_qs, u"http://birds.example/b/"_qs, u"http://birds.example/c/"_qs},
         TVQProjectSettings().ScanDepth(), TVQProjectSettings().ChromiumInstances()},
        {"{url: 'http://gulls.example/', scandepth: 5, parserinstances: 2}", {u"http://gulls.example/"_qs}, 5, 2},
        {"{url: 'http://terns.example/', scandepth: 2.5, parserinstances: true}", {u"http://terns.example/"_qs},
         TVQProjectSettings().ScanDepth(), TVQProjectSettings().ChromiumInstances()},
    };
    // Each case expects one more project than before, so the cases run one after another against
    // the same window.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const int before = Form->Projects()->Count();
        // Start-immediately is turned off, so the project stays psStopped for the check below.
        AcceptSettings([](TfrmNewProjectSettings& d) { d.chkStartImmediately->setChecked(false); });
        CreateProject(QString::fromLatin1(c.json));
        ASSERT_TRUE(WaitForProjects(before + 1));
        TVQProject* p = ProjectsMade().last();
        QStringList urls;
        for (int i = 0; i < p->StartUrls().Count(); ++i)
            urls << p->StartUrls().Strings(i);
        EXPECT_EQ(urls, c.urls);
        EXPECT_EQ(p->Settings().ScanDepth(), c.scanDepth);
        EXPECT_EQ(p->Settings().ChromiumInstances(), c.instances);
        // Every project made from the page is expected to use the browser parser, whatever the
        // JSON holds.
        EXPECT_EQ(p->Settings().PageParser(), ppChromium);
        EXPECT_EQ(p->Status(), psStopped);
    }
    // No message box may appear for the mistyped keys; they are just ignored.
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
}

TEST_F(PageRequestsTest, SettingsDialogNamesAndFilesTheProject)
{
    // Armed before CreateProject, because the settings dialog opens while the request is being
    // handled.
    AcceptSettings([](TfrmNewProjectSettings& d) {
        // The title the page gave; the limit and the close choice from the program's settings.
        EXPECT_EQ(d.edtTitle->text(), u"Sea birds: the <best>"_qs);
        EXPECT_EQ(d.edtFileLimit->text(), u"0"_qs);
        EXPECT_FALSE(d.chkCloseBrowserTab->isChecked());
        EXPECT_TRUE(d.chkStartImmediately->isChecked());
        d.chkStartImmediately->setChecked(false);
        d.edtFileLimit->setText(u"25"_qs);
    });
    CreateProject(u"{url: 'http://birds.example/sea/', title: 'Sea birds: the <best>', "
                  "projectfolder: 'Sites/Coast birds', mime: 'image/png,image/jpeg', minwidth: 0}"_qs);
    ASSERT_TRUE(WaitForProjects(1));
    TVQProject* p = ProjectsMade().first();
    EXPECT_EQ(p->Title(), u"Sea birds: the <best>"_qs);
    // Example: the title 'Sea birds: the <best>' loses ':', '<' and '>' and gives the folder 'Sea
    // birds the best/' under DefDestDir.
    EXPECT_EQ(p->DestinationDir(), Settings.DefDestDir + u"Sea birds the best/"_qs);
    EXPECT_EQ(TreePath(Form->ProjectTree()->GetNodeByProject(p)), u"Sites/Coast birds"_qs);
    // The 25 typed in the dialog becomes the project's file limit.
    EXPECT_EQ(p->Settings().MaxFileCount(), 25);
    EXPECT_TRUE(p->Settings().ApplyDownloadLimits());
    // The limit is also written back to the program settings, which is why the next dialog shows
    // 25.
    EXPECT_EQ(Settings.FileDownloadLimit, 25);
    // The comma-separated mime value gives two entries.
    EXPECT_EQ(p->Settings().MimeTypes().Count(), 2);
    EXPECT_GE(p->Settings().MimeTypes().IndexOf(u"image/jpeg"_qs), 0);
    EXPECT_EQ(p->Settings().MinWidth(), 0);

    // Without a title the address names it; a title of dots names no folder above the default.
    AcceptSettings([](TfrmNewProjectSettings& d) {
        EXPECT_EQ(d.edtFileLimit->text(), u"25"_qs);
        d.chkStartImmediately->setChecked(false);
        d.edtTitle->setText(u".."_qs);
    });
    CreateProject(u"{url: 'http://owls.example/night/'}"_qs);
    ASSERT_TRUE(WaitForProjects(2));
    // A title of '..' adds no subfolder, so the destination is DefDestDir itself.
    EXPECT_EQ(ProjectsMade().last()->DestinationDir(), Settings.DefDestDir);

    // Cancel: nothing is made, the settings stay.
    WhenModal<TfrmNewProjectSettings>([](TfrmNewProjectSettings& d) {
        d.edtFileLimit->setText(u"7"_qs);
        // Rejecting the dialog stands for Cancel.
        d.reject();
    });
    CreateProject(u"{url: 'http://wrens.example/'}"_qs);
    // The condition is never true, so this just runs the event loop for 300 ms, giving a cancelled
    // request time to act if it were going to.
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(Form->Projects()->Count(), 2);
    // The 7 typed before Cancel must not reach the program settings.
    EXPECT_EQ(Settings.FileDownloadLimit, 25);
}

TEST_F(PageRequestsTest, TabThatAskedClosesWhenChosen)
{
    TfrmBrowser* tab = OpenTab("/page.html", u"Birds"_qs);
    ASSERT_TRUE(tab && tab->Page());
    const int tabs = Form->BrowserTabs()->count();
    // The QPointer becomes null once the tab widget is destroyed.
    QPointer<TfrmBrowser> asking = tab;

    AcceptSettings([](TfrmNewProjectSettings& d) {
        d.chkStartImmediately->setChecked(false);
        d.chkCloseBrowserTab->setChecked(true);
    });
    // No wait for the script's value: the tab goes while the request is answered.
    tab->Page()->runJavaScript(u"$skapp.createProject(JSON.stringify({url: document.URL, title: document.title}));"_qs,
                               QWebEngineScript::ApplicationWorld);
    ASSERT_TRUE(WaitForProjects(1));
    EXPECT_EQ(ProjectsMade().first()->Title(), u"Birds"_qs);
    // The tab count drops; the QPointer wait below then confirms the widget itself is gone.
    EXPECT_EQ(Form->BrowserTabs()->count(), tabs - 1);
    EXPECT_TRUE(WaitFor([&] { return asking.isNull(); }));
    // The close-tab choice made in the dialog is written back to the program settings.
    EXPECT_TRUE(Settings.CloseBrowserPageAfterProjectCreate);
}

TEST_F(PageRequestsTest, UnusableOrDuplicateAddressesMakeNoProject)
{
    // Each of these lacks a usable url: it is missing, an empty list, or a number.
    for (const char* json : {"{title: 'no address'}", "{url: []}", "{url: 7}"}) {
        SCOPED_TRACE(json);
        Messages.clear();
        CreateProject(QString::fromLatin1(json));
        ASSERT_TRUE(WaitFor([&] { return !Messages.isEmpty(); }));
        // Each case must show exactly this one message.
        EXPECT_EQ(Messages, QStringList{u"URL is empty."_qs});
    }
    // Not an object: not a word.
    Messages.clear();
    // Both strings are dropped without any message or project: the first is a JSON array, and the
    // second is JSON text that breaks off.
    Call(u"$skapp.createProject('[\"http://birds.example/\"]'); $skapp.createProject('{url: 1');"_qs);
    WaitFor([] { return false; }, 300);
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_EQ(Form->Projects()->Count(), 0);

    AcceptSettings([](TfrmNewProjectSettings& d) { d.chkStartImmediately->setChecked(false); });
    CreateProject(u"{url: 'http://birds.example/'}"_qs);
    ASSERT_TRUE(WaitForProjects(1));

    // The same address again: the existing project blinks and the user is asked; No stops.
    Messages.clear();
    // The duplicate question is answered No.
    Answer = false;
    CreateProject(u"{url: ['http://birds.example/', 'http://other.example/']}"_qs);
    ASSERT_TRUE(WaitFor([&] { return !Messages.isEmpty(); }));
    // The question uses a "\r\n" line break.
    EXPECT_EQ(Messages.first(),
              u"A project with this URL already exists.\r\nAre you sure you want to create a new one?"_qs);
    // The existing project with the same address is expected to blink in the window.
    EXPECT_TRUE(Form->IsBlinking());
    // Answering No stops before the settings dialog, so no second project appears.
    EXPECT_EQ(Form->Projects()->Count(), 1);
    // Yes goes on to the dialog.
    Answer = true;
    AcceptSettings([](TfrmNewProjectSettings& d) { d.chkStartImmediately->setChecked(false); });
    // The same address again, now answered Yes, goes through to the settings dialog and makes a
    // second project.
    CreateProject(u"{url: 'http://birds.example/'}"_qs);
    EXPECT_TRUE(WaitForProjects(2));
}

TEST_F(PageRequestsTest, StartDownloadOpensTheWizardOnTheTabsPage)
{
    TfrmBrowser* tab = OpenTab("/page.html", u"Birds"_qs);
    ASSERT_TRUE(tab && tab->Page());
    QString url;
    QString title;
    // The wizard's fields are read, then it is rejected, so no project should follow.
    WhenModal<TfrmNewProjectWizard>([&](TfrmNewProjectWizard& w) {
        url = w.edtStartUrl->text();
        title = w.edtTitle->text();
        w.reject();
    }, nullptr, 10000);
    // The page script's action asks for a project through the wizard.
    tab->btnStartDownload->click();
    // The start address is empty until the wizard has opened, so waiting for it shows the wizard
    // was reached.
    ASSERT_TRUE(WaitFor([&] { return !url.isEmpty(); }, 10000));
    EXPECT_EQ(url, Server.Url("/page.html"));
    EXPECT_EQ(title, u"Birds"_qs);
    WaitFor([] { return false; }, 200);
    // Rejecting the wizard leaves no project behind.
    EXPECT_EQ(Form->Projects()->Count(), 0);
}

TEST_F(PageRequestsTest, PageDownloadsAskForTheFolderOnceAndStayInIt)
{
    Server.On("/pics/one.png", TTestReply::Text(Png(20, 20), "image/png"));
    Server.On("/pics/two.png", TTestReply::Text(Png(30, 30), "image/png"));
    const QString folder = Box.File(u"chosen"_qs);
    QDir().mkpath(folder);

    // No folder chosen: nothing is downloaded, and the next request asks again.
    bool cancelled = false;
    // With no type given, whatever dialog opens first is rejected, as if the user cancelled the
    // folder choice.
    WhenModal([&](QDialog& dialog) {
        cancelled = true;
        dialog.reject();
    });
    Call(QStringLiteral("$skapp.download(JSON.stringify({url: '%1'}));").arg(Server.Url("/pics/one.png")));
    ASSERT_TRUE(WaitFor([&] { return cancelled; }));
    WaitFor([] { return false; }, 200);
    // A cancelled choice stores no folder, so the next download asks again.
    EXPECT_TRUE(Form->PageDownloadDir().isEmpty());
    // RequestCounts has no entry for a path that was never requested, and value gives 0 for it.
    EXPECT_EQ(Server.RequestCounts().value("/pics/one.png"), 0);

    int asked = 0;
    WhenModal([&](QDialog& dialog) {
        ++asked;
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        ASSERT_TRUE(files);
        EXPECT_EQ(files->windowTitle(), u"Select destination folder"_qs);
        files->setDirectory(folder);
        // The file name box is emptied, so accepting takes the directory that was set.
        files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->clear();
        dialog.accept();
    });
    // Two at once: the second waits for the folder the first asks for.
    Call(QStringLiteral("$skapp.download(JSON.stringify({url: '%1', filename: '../../escaped.png', ref: '%2'}));"
                        "$skapp.download(JSON.stringify({url: '%3'}));")
             .arg(Server.Url("/pics/one.png"), Server.Url("/page.html"), Server.Url("/pics/two.png")));
    // Waits for both files; hidden files are counted too, so a saved name that starts with a dot
    // is not missed.
    ASSERT_TRUE(WaitFor([&] {
        return QFileInfo::exists(folder + u"/two.png"_qs) && QDir(folder).entryList(QDir::Files | QDir::Hidden).size() == 2;
    }, 10000));
    // Both downloads were requested together, yet the folder was asked for only once.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Form->PageDownloadDir(), folder + u'/');
    // The name the page gave, made a plain file name inside the folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({u".. .. escaped.png"_qs, u"two.png"_qs}));
    EXPECT_FALSE(QFileInfo::exists(Box.File(u"escaped.png"_qs)));
    // Neither the sandbox nor its parent has the file, so the name did not climb out of the chosen
    // folder.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(Box.Path()).path() + u"/escaped.png"_qs));
    for (const TTestRequest& r : Server.Requests()) {
        if (r.Path() == "/pics/one.png") {
            // The download's ref field is sent as its Referer header.
            EXPECT_EQ(r.Header("Referer"), Server.Url("/page.html").toLatin1());
        }
    }

    // Later downloads go to the same folder without a question.
    Server.On("/pics/three.png", TTestReply::Text(Png(40, 40), "image/png"));
    // The filename field renames the saved file.
    Call(QStringLiteral("$skapp.download(JSON.stringify({url: '%1', filename: 'renamed.png'}));")
             .arg(Server.Url("/pics/three.png")));
    EXPECT_TRUE(WaitFor([&] { return QFileInfo::exists(folder + u"/renamed.png"_qs); }, 10000));
    // The stored folder is reused, so the count of questions stays at 1.
    EXPECT_EQ(asked, 1);
}

TEST_F(PageRequestsTest, DialogRequestIsAnsweredToThePage)
{
    Server.On("/login.html", TTestReply::Text("<html><head><title>Log in</title></head><body>form</body></html>"));
    // The callbacks record their answers in the extension's world, where the page script runs.
    Call(u"window.answers = [];"_qs);

    // Not JSON: no dialog, and the callback is never called.
    const QWidget* modal = nullptr;
    // The text is not JSON, so no dialog opens and the callback is never called.
    Call(u"$skapp.browserDialog('not json', function (ok) { window.answers.push('bad:' + ok); });"_qs);
    // Waits up to 400 ms for any modal dialog; none should appear.
    WaitFor([&] {
        modal = QApplication::activeModalWidget();
        return modal != nullptr;
    }, 400);
    EXPECT_EQ(modal, nullptr);

    // Two requests at once: the second replaces the first, and only it is answered.
    bool toolbar = false;
    bool sizeable = false;
    WhenModal<TfrmBrowserDialog>([&](TfrmBrowserDialog& d) {
        // Waiting for /login.html shows the dialog ended up on the second request's address.
        ASSERT_TRUE(WaitFor([&] { return d.edAddress->text().endsWith(u"/login.html"_qs); }, 10000));
        // A request with only a url is expected to give a dialog with the toolbar and the status
        // bar shown.
        toolbar = d.btnContinue->isVisible();
        sizeable = d.sbStatus->isVisible();
        d.btnContinue->click();
    }, nullptr, 10000);
    Call(QStringLiteral("$skapp.browserDialog(JSON.stringify({url: '%1'}), function (ok) { window.answers.push('first:' + ok); });"
                        "$skapp.browserDialog(JSON.stringify({url: '%2'}), function (ok) { window.answers.push('second:' + ok); });")
             .arg(Server.Url("/page.html"), Server.Url("/login.html")));
    QVariant answers;
    // The answers live in the page's extension world, so they are polled through RunInExtension.
    ASSERT_TRUE(WaitFor([&] {
        answers = RunInExtension(*Page, u"window.answers.join(',')"_qs);
        return !answers.toString().isEmpty();
    }, 15000));
    // A further 200 ms lets any late answer to the first request show up before the final check.
    WaitFor([] { return false; }, 200);
    // Only the second callback is answered, with true from Continue.
    EXPECT_EQ(RunInExtension(*Page, u"window.answers.join(',')"_qs).toString(), u"second:true"_qs);
    EXPECT_TRUE(toolbar);
    EXPECT_TRUE(sizeable);
}

TEST_F(PageRequestsTest, SmallRequests)
{
    // The user agent the page reports becomes the downloads' own; only this message is handled.
    const QString agent = BrowserUserAgent;
    // A true result means the message was handled; the agent is passed to the download manager and
    // to the program-wide value.
    EXPECT_TRUE(Form->WB_OnProcessMessageReceived(Page.get(), {u"set_user_agent"_qs, {u"Birdwatcher/2.0"_qs}}));
    EXPECT_EQ(Form->DownloadManager()->UserAgent(), u"Birdwatcher/2.0"_qs);
    EXPECT_EQ(BrowserUserAgent, u"Birdwatcher/2.0"_qs);
    // BrowserUserAgent is program-wide, so the old value is put back for later tests.
    SetBrowserUserAgent(agent);
    // Each of these messages is expected to return false from this handler.
    for (const char* name : {"extension_initialized", "log_debug", "notify", "status_text", "process_start"})
        EXPECT_FALSE(Form->WB_OnProcessMessageReceived(Page.get(), {QString::fromLatin1(name), {u"x"_qs}})) << name;

    // Only web addresses are handed to the desktop.
    TOpenedUrls desktop;
    const char* schemes[] = {"http", "https", "file", "javascript"};
    for (const char* scheme : schemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &desktop, "Open");
    // Three calls in one script: only the https address may reach the desktop.
    Call(u"$skapp.openUrlInExternalBrowser('file:///etc/passwd');"
         "$skapp.openUrlInExternalBrowser('javascript:alert(1)');"
         "$skapp.openUrlInExternalBrowser('https://birds.example/about');"_qs);
    EXPECT_TRUE(WaitFor([&] { return !desktop.Opened.isEmpty(); }));
    // A further 200 ms lets a rejected address arrive late, if it were going to.
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(desktop.Opened, QList<QUrl>{QUrl(u"https://birds.example/about"_qs)});
    // The handlers are process-wide and are removed before the recorder goes out of scope.
    for (const char* scheme : schemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));

    // A sticker shows at once; an empty text hides it.
    auto* sticker = Form->findChild<QLabel*>(QStringLiteral("lblSticker"));
    ASSERT_TRUE(sticker);
    // The first argument is the sticker's text; the second is script text.
    Call(u"$skapp.showSticker('Log in to see more', 'location.reload();');"_qs);
    EXPECT_TRUE(WaitFor([&] { return sticker->isVisible(); }));
    EXPECT_EQ(sticker->text(), u"Log in to see more"_qs);
    // Empty text hides the sticker.
    Call(u"$skapp.showSticker('', '');"_qs);
    EXPECT_TRUE(WaitFor([&] { return !sticker->isVisible(); }));
}

TEST_F(PageRequestsTest, ProjectMadeInATabAfterLoginSendsItsCookies)
{
    // HttpOnly keeps the cookie away from page script; it is still expected on the image request
    // made by the download.
    Server.On("/login.html", TTestReply::Text("<html><head><title>Welcome</title></head><body>welcome</body></html>")
                                 .With("Set-Cookie", "sid=secret; Path=/; HttpOnly"));
    Server.On("/members.html", TTestReply::Text("<html><body><img src='/member.png'></body></html>"));
    Server.On("/member.png", TTestReply::Text(Png(200, 200), "image/png"));
    TfrmBrowser* tab = OpenTab("/login.html", u"Welcome"_qs);
    ASSERT_TRUE(tab && tab->Page());

    // Without an action, start-immediately stays checked, so the project runs to the end.
    AcceptSettings();
    tab->Page()->runJavaScript(
        QStringLiteral("$skapp.createProject(JSON.stringify({url: '%1', title: 'Members', scandepth: 1, "
                       "parserinstances: 1, mime: 'image/png', minsize: 0, minwidth: 0, minheight: 0}));")
            .arg(Server.Url("/members.html")),
        QWebEngineScript::ApplicationWorld);
    ASSERT_TRUE(WaitForProjects(1));
    TVQProject* p = ProjectsMade().first();
    // The status is printed if the wait fails.
    ASSERT_TRUE(WaitFor([&] { return p->Status() == psFinished; }, 30000)) << int(p->Status());
    EXPECT_TRUE(QFileInfo::exists(p->DestinationDir() + u"member.png"_qs));
    int checked = 0;
    for (const TTestRequest& r : Server.Requests()) {
        if (r.Path() == "/member.png") {
            // Only the login cookie is expected, because SetUp cleared the profile's other
            // cookies.
            EXPECT_EQ(r.Header("Cookie"), "sid=secret");
            ++checked;
        }
    }
    // At least one request for the image must have been checked.
    EXPECT_GT(checked, 0);
}

// A login from an earlier program run lives only in the engine's cookie file: it goes with
// the downloads too, as far as the file lets it be read.
TEST(StoredCookiesTest, CookiesOfAnEarlierRunGoWithTheDownloads)
{
    TSandbox box;
    const QString file = box.File(u"Cookies"_qs);
    sqlite3* db = nullptr;
    // A fresh database file in the sandbox stands for the engine's cookie file.
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    // The engine's columns that matter; times in microseconds from 1601.
    const char* sql =
        "CREATE TABLE cookies (creation_utc INTEGER, host_key TEXT, name TEXT, value TEXT, encrypted_value BLOB,"
        " path TEXT, expires_utc INTEGER, is_secure INTEGER, is_httponly INTEGER, has_expires INTEGER);"
        "INSERT INTO cookies VALUES (0, 'stored.example', 'sid', 's3cret', x'', '/', 0, 0, 1, 0);"
        "INSERT INTO cookies VALUES (0, 'stored.example', 'late', 'yes', x'', '/members', 99999999999000000, 0, 0, 1);"
        "INSERT INTO cookies VALUES (0, 'stored.example', 'old', 'gone', x'', '/', 13000000000000000, 0, 0, 1);"
        "INSERT INTO cookies VALUES (0, 'stored.example', 'enc', '', x'763130aabb', '/', 0, 0, 0, 0);"
        "INSERT INTO cookies VALUES (0, 'stored.example', 'sec', 'tls', x'', '/', 0, 1, 0, 0);"
        "INSERT INTO cookies VALUES (0, '.site.example', 'wide', 'all', x'', '/', 0, 0, 0, 0);";
    // On failure, the SQLite error text is printed.
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    // The second call names a file that does not exist; the cases below expect the cookies read
    // from the first file to stay.
    MirrorStoredCookies(file);
    MirrorStoredCookies(box.File(u"missing"_qs));
    // Expected results: the port does not matter, a cookie limited to /members goes only there,
    // the secure one goes only over https, and '.site.example' matches its subdomains. 'old' and
    // 'enc' appear nowhere.
    const struct
    {
        const char* url;
        const char* cookies;
    } cases[] = {
        {"http://stored.example:8080/pics/a.jpg", "sid=s3cret"},
        {"http://stored.example/members/list", "late=yes; sid=s3cret"},
        {"https://stored.example/", "sec=tls; sid=s3cret"},
        {"http://img.site.example/a.jpg", "wide=all"},
    };
    for (const auto& c : cases) {
        // Sorted before comparing, because the tests do not check the order of the returned
        // cookies.
        QStringList got = BrowserCookies(QString::fromLatin1(c.url)).split(u"; "_qs);
        got.sort();
        EXPECT_EQ(got.join(u"; "_qs), QString::fromLatin1(c.cookies)) << c.url;
    }
}

#include "PageRequestsTest.moc"
