/*
 * Tests the scripting bridge between pages in the embedded browser and the program, using two
 * long-lived pages, A and B, loaded once per suite from a local HTTP server. Each page's
 * ProcessMessageReceived signal appends to MessagesA or MessagesB, and SetUp empties both lists so
 * each test sees only its own traffic. Scripts run either in the extension's world
 * (RunInExtension), where $skapp and $skparser exist, or in the page's own world (RunInPage). The
 * tests check return values, messages sent, stores written and what the page world is denied.
 * Tests that change the shared session store set it back at their end.
 */
#include "BrowserTestSupport.h"

#include "browser/AppExtension.h"
#include "core/ProgramSettings.h"
#include "support/HttpTestServer.h"
#include "support/Sandbox.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Holds two images, one of them inside a link, a link to another page, an in-page anchor and a
// script global. The parser test expects four items from this page, none for '#top'. The isolation
// test relies on pageSecret being invisible to the extension world.
const QByteArray kPage = "<html><head><title>Gallery</title></head><body>"
                         "<img src='/pics/one.jpg'>"
                         "<a href='/pics/big.jpg'><img src='/pics/thumb.jpg'></a>"
                         "<a href='/next.html'>next</a><a href='#top'>top</a>"
                         "<script>var pageSecret = 'page world';</script></body></html>";

// Two pages of the program on the test server, shared by the tests: each load costs time.
class BridgeTest : public ::testing::Test
{
protected:
    // Runs once for the suite, since each page load is slow. A failed load stops the setup through
    // ASSERT_TRUE before the second page is made.
    static void SetUpTestSuite()
    {
        EnsureBrowserSettings();
        Server = new THttpTestServer;
        Server->On("/page.html", TTestReply::Text(kPage));
        for (TSKWebPage** page : {&A, &B}) {
            *page = new TSKWebPage;
            // The lambda captures the address of A or B rather than the page itself, and compares
            // the pointer stored there with A to choose which list to fill.
            QObject::connect(*page, &TSKWebPage::ProcessMessageReceived, *page, [page](const TSKProcessMessage& m) {
                (*page == A ? MessagesA : MessagesB).append(m);
            });
            ASSERT_TRUE(LoadPage(**page, Server->Url("/page.html")));
        }
    }

    // Pages are deleted before the server they loaded from. The statics are nulled so nothing
    // points at freed objects afterwards.
    static void TearDownTestSuite()
    {
        delete A;
        delete B;
        delete Server;
        A = B = nullptr;
        Server = nullptr;
    }

    void SetUp() override
    {
        // The pages keep running between tests, so messages that arrived after the previous test's
        // checks are dropped here.
        MessagesA.clear();
        MessagesB.clear();
    }

    // The first message of that name page A sent, waiting for it a moment.
    static std::optional<TSKProcessMessage> MessageA(const QString& name)
    {
        std::optional<TSKProcessMessage> found;
        // Polls for up to 2000 ms. Each poll rescans the whole list, and when several messages
        // match, the last one scanned is the one kept.
        WaitFor([&] {
            for (const TSKProcessMessage& m : MessagesA)
                if (m.Name == name)
                    found = m;
            return found.has_value();
        }, 2000);
        return found;
    }

    static inline THttpTestServer* Server = nullptr;
    static inline TSKWebPage* A = nullptr;
    static inline TSKWebPage* B = nullptr;
    static inline QList<TSKProcessMessage> MessagesA;
    static inline QList<TSKProcessMessage> MessagesB;
};

} // namespace

TEST_F(BridgeTest, EachPageReportsItsContext)
{
    // A fresh page, freed by the unique_ptr at the end of the test, so A and B are left untouched.
    // Its first message must be context_created, and its browser id must differ from A's.
    auto page = std::make_unique<TSKWebPage>();
    QList<TSKProcessMessage> messages;
    QObject::connect(page.get(), &TSKWebPage::ProcessMessageReceived, [&](const TSKProcessMessage& m) { messages << m; });
    ASSERT_TRUE(LoadPage(*page, Server->Url("/page.html")));
    ASSERT_TRUE(WaitFor([&] { return !messages.isEmpty(); }));
    EXPECT_EQ(messages.first().Name, QStringLiteral("context_created"));
    EXPECT_NE(page->BrowserId(), A->BrowserId());
}

TEST_F(BridgeTest, FunctionsThatSendMessages)
{
    struct Case
    {
        const char* call;
        const char* message;
        QVariantList args;
    };
    // Each case pairs a bridge call with the message name it must raise and the argument list
    // expected with it. appEventNotify forwards its first argument as the message name. A missing
    // second argument, or a number such as 42, arrives as an empty string.
    const Case cases[] = {
        {"$skapp.download('{\"url\":\"http://x/1.jpg\"}')", "add_download_item", {QStringLiteral("{\"url\":\"http://x/1.jpg\"}")}},
        {"$skapp.downloadSetupFile('http://x/setup.exe')", "download_setup", {QStringLiteral("http://x/setup.exe")}},
        {"$skapp.openUrlInExternalBrowser('https://x/')", "open_url_in_external_browser", {QStringLiteral("https://x/")}},
        {"$skapp.createProject('{\"url\":\"http://x/\"}')", "create_project", {QStringLiteral("{\"url\":\"http://x/\"}")}},
        {"$skapp.statusText('working')", "status_text", {QStringLiteral("working")}},
        {"$skapp.log('a line')", "notify", {QStringLiteral("a line")}},
        {"$skapp.showSticker('Look', 'go()')", "show_sticker", {QStringLiteral("Look"), QStringLiteral("go()")}},
        {"$skapp.appEventNotify('log_debug', 'trace')", "log_debug", {QStringLiteral("trace")}},
        {"$skapp.appEventNotify('extension_initialized')", "extension_initialized", {QString()}},
        {"$skapp.appEventNotify('set_user_agent', 42)", "set_user_agent", {QString()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Cleared per case so MessageA cannot match a message left from an earlier call.
        MessagesA.clear();
        // These calls give the script nothing back, so the result is an invalid QVariant. The
        // message itself arrives asynchronously and is awaited by MessageA.
        EXPECT_FALSE(RunInExtension(*A, QString::fromUtf8(c.call)).isValid());
        const auto message = MessageA(QString::fromUtf8(c.message));
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->Args, c.args);
    }
    // Page B sent nothing of it.
    EXPECT_TRUE(MessagesB.isEmpty());
}

TEST_F(BridgeTest, FunctionsThatAnswer)
{
    struct Case
    {
        const char* script;
        QVariant expected;
    };
    const Case cases[] = {
        {"$skapp.setGlobalVar('Shared', 'one'); $skapp.getGlobalVar('SHARED')", QStringLiteral("one")},
        {"$skapp.setGlobalVar('number', 5); $skapp.getGlobalVar('number')", QString()},
        {"$skapp.getGlobalVar('never set')", QString()},
        {"$skapp.setSessionVar('mine', 'a'); $skapp.getSessionVar('MINE')", QStringLiteral("a")},
        {"$skapp.writeData('kept', 'across runs'); $skapp.readData('KEPT')", QStringLiteral("across runs")},
        {"$skapp.readData('missing')", QString()},
        {"$skapp.getInfo().version", Settings.ProgramVersion},
        {"$skapp.getInfo().build", Settings.BuildNumber},
        {"$skapp.getInfo().isBeta", false},
        {"$skapp.sameDomains('http://www.site.com/a', 'http://site.com/b', false)", true},
        {"$skapp.sameDomains('http://img.site.com/a', 'http://site.com/b', false)", false},
        {"$skapp.sameDomains('http://img.site.com/a', 'http://site.com/b', true)", true},
        {"$skapp.sameDomains('http://a.site.com/', 'http://b.site.com/', true)", false},
        {"$skapp.getDomainWithoutSuffix('www.photos.example.co.uk')", QStringLiteral("photos.example")},
        {"$skapp.fileUpdate('Module', '2026-01-01', '$skapp.setGlobalVar(\"ran\", \"module\");')", true},
        {"$skapp.fileExists('module')", true},
        {"$skapp.fileExists('other')", false},
        {"$skapp.fileExists('_custom_script_')", true},
        {"$skapp.fileExists('_CUSTOM_SCRIPT_')", false},
        {"$skapp.fileContent('MODULE')", QStringLiteral("$skapp.setGlobalVar(\"ran\", \"module\");")},
        {"$skapp.fileUpdateNeeded('module', '2026-01-01')", false},
        {"$skapp.fileUpdateNeeded('module', '2026-02-01')", true},
        {"$skapp.fileUpdateNeeded('other', '')", false},
        {"$skapp.executeJavaScript('MODULE'); $skapp.getGlobalVar('ran')", QStringLiteral("module")},
        {"$skapp.isProcessRunning()", false},
        // Wrong count or type: nothing happens and nothing comes back.
        {"$skapp.getGlobalVar()", QVariant()},
        {"$skapp.getGlobalVar(1)", QVariant()},
        {"$skapp.sameDomains('http://a/', 'http://a/')", QVariant()},
        {"$skapp.sameDomains('http://a/', 'http://a/', 'yes')", QVariant()},
        {"$skapp.fileUpdate('x', '2026')", QVariant()},
        {"$skapp.readProjectData('anything')", QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // A call refused for its arguments gives an invalid QVariant, which is distinct from the
        // empty QString returned for a value never set.
        EXPECT_EQ(RunInExtension(*A, QString::fromUtf8(c.script)), c.expected);
    }
    // The data store is the encrypted file of the data folder.
    auto data = NewDataStore();
    // Reading the value back through a second store object shows that writeData stored it where
    // the program's own data store finds it.
    data->OpenDB();
    EXPECT_EQ(data->GetValue(QStringLiteral("kept")), QStringLiteral("across runs"));

    // Wrong arguments send nothing either.
    MessagesA.clear();
    // statusText with a number, download with no argument and showSticker with only one argument
    // are each dropped. MessageA waits its full 2000 ms here before the list is checked as empty.
    RunInExtension(*A, QStringLiteral("$skapp.statusText(5); $skapp.download(); $skapp.showSticker('only text');"));
    EXPECT_FALSE(MessageA(QStringLiteral("status_text")).has_value());
    EXPECT_TRUE(MessagesA.isEmpty());
}

// The engine cuts a prompt's text at 10240 characters: longer calls go in pieces, and the
// answers come back whole.
TEST_F(BridgeTest, LongCallsAndAnswersCrossWhole)
{
    // A script long enough for four pieces, with letters outside ASCII and surrogate pairs
    // that fall on every possible cut.
    const QString content = QStringLiteral("// ") + QStringView(u"ab\u00e9\U0001F600").toString().repeated(6000);
    // The content becomes a JS string literal by encoding a one-element JSON array and cutting off
    // its brackets, which keeps quotes and non-ASCII intact. Each repeat is 5 UTF-16 units ('a',
    // 'b', é and an emoji's surrogate pair), so the script is 3 + 30000 = 30003 units, close to
    // three times the 10240 limit before the call's own wrapping is added.
    RunInExtension(*A, QStringLiteral("$skapp.fileUpdate('long', '2026-01-01', %1)")
                           .arg(QString::fromUtf8(QJsonDocument(QJsonArray{content}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)));
    // The answer is as long as the call, so this also checks that answers are reassembled whole.
    EXPECT_EQ(RunInExtension(*A, QStringLiteral("$skapp.fileContent('long')")), content);

    // A piece a page makes up is refused and spoils nothing that follows.
    EXPECT_FALSE(RunInPage(*A, QStringLiteral("prompt('skarvo-bridge-part:0000:{\"op\":', '')")).isValid());
    // Still false for the stored date, which shows the forged piece neither failed the stored file
    // nor broke the next call.
    EXPECT_EQ(RunInExtension(*A, QStringLiteral("$skapp.fileUpdateNeeded('long', '2026-01-01')")), false);
}

TEST_F(BridgeTest, SessionVariablesBelongToTheirPage)
{
    // process_start, process_abort and process_finish set flags per page: aborting A ends A's run
    // while B keeps running.
    RunInExtension(*A, QStringLiteral("$skapp.appEventNotify('process_start', '')"));
    RunInExtension(*B, QStringLiteral("$skapp.appEventNotify('process_start', '')"));
    EXPECT_EQ(RunInExtension(*A, QStringLiteral("$skapp.isProcessRunning()")), true);
    RunInExtension(*A, QStringLiteral("$skapp.appEventNotify('process_abort', '')"));
    EXPECT_EQ(RunInExtension(*A, QStringLiteral("$skapp.isProcessAborted()")), true);
    EXPECT_EQ(RunInExtension(*A, QStringLiteral("$skapp.isProcessRunning()")), false);
    EXPECT_EQ(RunInExtension(*B, QStringLiteral("$skapp.isProcessAborted()")), false);
    EXPECT_EQ(RunInExtension(*B, QStringLiteral("$skapp.isProcessRunning()")), true);

    RunInExtension(*A, QStringLiteral("$skapp.setSessionVar('gallery', 'A only')"));
    // Session variables belong to the page that set them, so B reads an empty string for A's
    // 'gallery'.
    EXPECT_EQ(RunInExtension(*B, QStringLiteral("$skapp.getSessionVar('gallery')")), QString());

    // The project's global abort reaches every page.
    TSKCefExtSettings& store = AppExtension().SessionStore();
    // SetAborted on the shared session store makes isProcessAborted true on B as well. It is reset
    // before B finishes so later tests see no abort.
    store.SetAborted(true);
    EXPECT_EQ(RunInExtension(*B, QStringLiteral("$skapp.isProcessAborted()")), true);
    store.SetAborted(false);
    RunInExtension(*B, QStringLiteral("$skapp.appEventNotify('process_finish', '')"));
    EXPECT_EQ(RunInExtension(*B, QStringLiteral("$skapp.isProcessRunning()")), false);
}

TEST_F(BridgeTest, QueuedLinksFromTheProgramWinOverTheStore)
{
    RunInExtension(*A, QStringLiteral("$skapp.setGlobalVar('queuedlinks', '5')"));
    EXPECT_TRUE(A->SendProcessMessage({QStringLiteral("set_app_var"), {QStringLiteral("queuedlinks"), QStringLiteral("12")}}));
    RunInExtension(*A, QStringLiteral("$skapp.setGlobalVar('queuedlinks', '6')"));
    // Once the program sends set_app_var to A, that value outlasts later setGlobalVar calls from
    // A's scripts. A reads '12', while B, which got no message, reads '6', the value the script
    // stored last.
    EXPECT_EQ(RunInExtension(*A, QStringLiteral("$skapp.getGlobalVar('queuedlinks')")), QStringLiteral("12"));
    EXPECT_EQ(RunInExtension(*B, QStringLiteral("$skapp.getGlobalVar('queuedlinks')")), QStringLiteral("6"));
    // SendProcessMessage returns false for a name the bridge does not handle.
    EXPECT_FALSE(A->SendProcessMessage({QStringLiteral("unknown"), {}}));
}

TEST_F(BridgeTest, CustomScriptRunsWrappedAndItsErrorsReachShowError)
{
    TSKCefExtSettings& store = AppExtension().SessionStore();
    // Run through its reserved name, the custom script is wrapped as a function that receives
    // $skapp as app and $skparser as parser, as the fileContent check shows. Its own showError
    // override receives the thrown Error's text prefixed 'Javascript Error: '. The value is
    // cleared at the end because the store is shared.
    store.SetValue(QStringLiteral("custom_script"),
                   QStringLiteral("app.showError = function (text) { app.setGlobalVar('shown', text); };\n"
                                  "parser.marker = 'custom';\nthrow new Error('boom');"));
    RunInExtension(*A, QStringLiteral("$skapp.executeJavaScript('_CUSTOM_SCRIPT_')"));
    EXPECT_EQ(RunInExtension(*A, QStringLiteral("$skparser.marker")), QStringLiteral("custom"));
    EXPECT_EQ(RunInExtension(*A, QStringLiteral("$skapp.getGlobalVar('shown')")), QStringLiteral("Javascript Error: boom"));
    EXPECT_EQ(RunInExtension(*A, QStringLiteral("$skapp.fileContent('_Custom_Script_')")),
              QStringLiteral("(function (app, parser) {\r\napp.showError = function (text) { app.setGlobalVar('shown', text); };\n"
                             "parser.marker = 'custom';\nthrow new Error('boom');})($skapp, $skparser);"));
    store.SetValue(QStringLiteral("custom_script"), QString());
}

TEST_F(BridgeTest, DialogAnswerReachesTheCallbackOfItsPage)
{
    RunInExtension(*A, QStringLiteral("$skapp.browserDialog('http://login/', function (ok) { $skapp.setGlobalVar('answer', String(ok)); })"));
    const auto request = MessageA(QStringLiteral("browser_dialog"));
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->Arg(1), QStringLiteral("http://login/"));
    // The request carries the callback id first and the URL second. An answer must come back
    // through the same page with that id.
    const int id = request->Args.at(0).toInt();

    // An id answered to another page reaches nothing.
    B->SendProcessMessage({QStringLiteral("browser_dialog"), {id, true}});
    // A fixed wait, because the absence of a callback cannot be polled for.
    QTest::qWait(200);
    EXPECT_EQ(RunInExtension(*A, QStringLiteral("$skapp.getGlobalVar('answer')")), QString());

    A->SendProcessMessage({QStringLiteral("browser_dialog"), {id, false}});
    // The first answer through A runs the callback with false. A second answer with the same id
    // then runs nothing.
    EXPECT_TRUE(WaitFor([&] { return RunInExtension(*A, QStringLiteral("$skapp.getGlobalVar('answer')")) == QStringLiteral("false"); }));
    // A callback is called once.
    RunInExtension(*A, QStringLiteral("$skapp.setGlobalVar('answer', '')"));
    A->SendProcessMessage({QStringLiteral("browser_dialog"), {id, true}});
    QTest::qWait(200);
    EXPECT_EQ(RunInExtension(*A, QStringLiteral("$skapp.getGlobalVar('answer')")), QString());
}

TEST_F(BridgeTest, PageScriptsCannotReachTheBridge)
{
    // Page and extension run in separate script worlds: the page sees neither bridge object and
    // the extension cannot see pageSecret, yet both share the DOM, as document.title shows.
    EXPECT_EQ(RunInPage(*A, QStringLiteral("typeof window.$skapp + ' ' + typeof window.$skparser")), QStringLiteral("undefined undefined"));
    EXPECT_EQ(RunInExtension(*A, QStringLiteral("typeof window.pageSecret")), QStringLiteral("undefined"));
    EXPECT_EQ(RunInExtension(*A, QStringLiteral("document.title")), QStringLiteral("Gallery"));

    // A call made up by the page, without the secret or with a guessed one, is refused.
    for (const char* secret : {"", ",\"secret\":\"\"", ",\"secret\":\"0000\""}) {
        // Three forged calls: one without a secret, one with an empty secret and one with a
        // made-up secret. Each must return no value and leave 'planted' unset.
        SCOPED_TRACE(secret);
        const QString call = QStringLiteral("prompt('skarvo-bridge:{\"op\":\"call\",\"name\":\"setGlobalVar\","
                                            "\"args\":[\"planted\",\"yes\"]%1}', '')")
                                 .arg(QString::fromLatin1(secret));
        EXPECT_FALSE(RunInPage(*A, call).isValid());
    }
    EXPECT_EQ(RunInExtension(*A, QStringLiteral("$skapp.getGlobalVar('planted')")), QString());
    MessagesA.clear();
    // Even a forged context request, which has no arguments, must raise no message.
    RunInPage(*A, QStringLiteral("prompt('skarvo-bridge:{\"op\":\"context\"}', '')"));
    QTest::qWait(100);
    EXPECT_TRUE(MessagesA.isEmpty());
}

TEST_F(BridgeTest, ProjectDataStoreComesFromTheProjectInfo)
{
    TSKCefExtSettings& store = AppExtension().SessionStore();
    const QString file = Settings.ProjectsDir + QStringLiteral("0000002A.db3");
    // project_info is JSON naming the project's data file. A file under Settings.ProjectsDir is
    // opened, so a direct TSKDictionaryDB on it sees the script's write, and 'SEEN' finds 'seen'.
    store.SetValue(QStringLiteral("project_info"), QStringLiteral("{\"data_file\":\"%1\",\"id\":\"0000002A\"}").arg(file));
    EXPECT_EQ(RunInExtension(*A, QStringLiteral("$skapp.writeProjectData('seen', 'yes'); $skapp.readProjectData('SEEN')")),
              QStringLiteral("yes"));
    TSKDictionaryDB data(file, QStringLiteral("data"));
    data.OpenDB();
    EXPECT_EQ(data.GetValue(QStringLiteral("seen")), QStringLiteral("yes"));

    // A file outside the projects folder is never opened.
    TSandbox box;
    const QString outside = box.File(QStringLiteral("elsewhere.db3"));
    store.SetValue(QStringLiteral("project_info"), QStringLiteral("{\"data_file\":\"%1\"}").arg(outside));
    // A path in a sandbox folder outside ProjectsDir makes writeProjectData return no value, and
    // no file is created.
    EXPECT_FALSE(RunInExtension(*A, QStringLiteral("$skapp.writeProjectData('seen', 'no')")).isValid());
    EXPECT_FALSE(QFile::exists(outside));
    store.SetValue(QStringLiteral("project_info"), QString());
}

TEST_F(BridgeTest, ParserPageReportsItsLinksBetweenStartAndFinish)
{
    MessagesA.clear();
    // Makes the extension parse page A and report what it finds between process_start and
    // process_finish. Each add_download_item carries JSON with a tag and a URL. Only the path is
    // compared, so the server's host and port don't matter.
    RunInExtension(*A, QStringLiteral("$skapp.onPageLoad('parser')"));
    ASSERT_TRUE(MessageA(QStringLiteral("process_finish")).has_value());
    QStringList names, items;
    for (const TSKProcessMessage& m : MessagesA) {
        names << m.Name;
        if (m.Name == QLatin1String("add_download_item")) {
            const QJsonObject item = QJsonDocument::fromJson(m.Arg(0).toUtf8()).object();
            items << item.value(QStringLiteral("tag")).toString() + u' ' +
                         QUrl(item.value(QStringLiteral("url")).toString()).path();
        }
    }
    EXPECT_EQ(names.first(), QStringLiteral("process_start"));
    EXPECT_EQ(names.last(), QStringLiteral("process_finish"));
    // '#top' gives no item, and the linked thumbnail gives both an 'img' item for itself and an
    // 'a:img' item for the picture its link points to.
    EXPECT_EQ(items, QStringList({QStringLiteral("img /pics/one.jpg"), QStringLiteral("img /pics/thumb.jpg"),
                                  QStringLiteral("a:img /pics/big.jpg"), QStringLiteral("a /next.html")}));
}

TEST_F(BridgeTest, SelfSignedCertificateFailsToLoad)
{
    // A TLS server with a self-signed certificate: loading from it must fail rather than show the
    // page.
    THttpTestServer tls(THttpTestServer::tpTls);
    tls.On("/", TTestReply::Text("<html><body>untrusted</body></html>"));
    TSKWebPage page;
    EXPECT_FALSE(LoadPage(page, tls.Url("/")));
}
