#include "download/DownloadManager.h"
#include "download/SitePasswords.h"
#include "project/ProjectTree.h"
#include "ui/PortableDataTest.h"
#include "ui/UrlDrop.h"
#include "ui/frmDropBasket.h"
#include "ui/frmQueueList.h"
#include "ui/frmSkarvo.h"
#include "url/UrlUtils.h"

#include "support/HttpTestServer.h"

#include <QMimeData>
#include <QScreen>
#include <QSemaphore>

#include <climits>

#include <gtest/gtest.h>

namespace {

QByteArray Utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

struct TDragCase
{
    const char* Name;
    QList<QPair<QString, QByteArray>> Formats;
    const char* Url; // empty: no link
    const char* Title;
};

// What browsers on Linux put into a link drag, and what is read from it.
TEST(UrlDropTest, LinksAreReadAsBrowsersOfferThem)
{
    const TDragCase cases[] = {
        {"Firefox: UTF-16 address and title",
         {{"text/x-moz-url", Utf16(QStringLiteral("http://example.com/gallery/\nHoliday Pictures \u00e9t\u00e9"))},
          {"text/plain", "http://example.com/gallery/"}},
         "http://example.com/gallery/", "Holiday Pictures \u00e9t\u00e9"},
        {"UTF-8 x-moz-url",
         {{"text/x-moz-url", "https://example.com/a\r\nA title\r\n"}}, "https://example.com/a", "A title"},
        {"Chromium: uri-list and the anchor",
         {{"text/uri-list", "# dragged\r\nhttp://example.com/p/sunset.jpg\r\n"},
          {"text/html", "<meta charset='utf-8'><a href=\"http://example.com/p/sunset.jpg\">Sun &amp; Sea</a>"}},
         "http://example.com/p/sunset.jpg", "Sun & Sea"},
        {"a picture: its alternative text",
         {{"text/html", "<img src='http://example.com/p/cat.png' alt=\"A cat\">"}}, "http://example.com/p/cat.png", "A cat"},
        {"plain text without a scheme", {{"text/plain", "  www.example.com/pics  "}}, "www.example.com/pics", ""},
        {"a local project file", {{"text/uri-list", "file:///home/u/cats.skprj\r\n"}}, "file:///home/u/cats.skprj", ""},
        {"a word", {{"text/plain", "hello"}}, "", ""},
        {"a script", {{"text/plain", "javascript:alert(document.cookie)"}}, "", ""},
        {"mail", {{"text/plain", "mailto:someone@example.com"}}, "", ""},
        {"a local file", {{"text/uri-list", "file:///etc/passwd\r\n"}}, "", ""},
    };
    for (const TDragCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QMimeData data;
        for (const auto& [format, bytes] : c.Formats)
            data.setData(format, bytes);
        TDroppedLink link;
        EXPECT_EQ(ReadDroppedLink(data, link), *c.Url != 0);
        EXPECT_EQ(link.Url, QString::fromUtf8(c.Url));
        if (*c.Url) {
            EXPECT_EQ(link.Title, QString::fromUtf8(c.Title).simplified());
        }
    }
}

// The main window over an empty data folder; dropped links become projects without the wizard.
class UrlDropWindowTest : public TPortableDataTest
{
protected:
    void SetUp() override
    {
        TPortableDataTest::SetUp();
        QDir(ImportDir()).removeRecursively();
        Settings.UseWizardWhenDropUrl = false;
        Settings.StartDroppedProjectsImmediately = false;
        Settings.MinDiskFreeSpace = 1;
        // Dropped projects take the last template: here one that parses pages without the
        // browser engine, which these tests do not start.
        TVQProjectSettings simple;
        simple.SetPageParser(ppSimple);
        simple.SaveToFile(Settings.TemplatesDir + QStringLiteral("Simple"));
        Settings.LastUsedTemplate = QStringLiteral("Simple");
        Form = std::make_unique<TfrmSkarvo>();
        Form->DropUrlDelayMs = 0;
        Form->DownloadManager()->SetTickInterval(20);
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }
    void TearDown() override
    {
        Gate.release(100);
        Form->close();
        Form.reset();
        TPortableDataTest::TearDown();
    }
    // A drop on the window: its drop handler with the drag's data.
    void Drop(const QByteArray& format, const QByteArray& bytes)
    {
        QMimeData data;
        data.setData(QString::fromLatin1(format), bytes);
        EXPECT_TRUE(Form->DropURLTargetDrop(data));
    }
    // The project made by the next drop.
    TVQProject* Dropped(const QByteArray& format, const QByteArray& bytes)
    {
        const int before = Form->Projects()->Count();
        Drop(format, bytes);
        if (!WaitFor([&] { return Form->Projects()->Count() == before + 1; }))
            return nullptr;
        return Form->Projects()->Items(before);
    }
    // Whether the project is filed in "{ Drop Basket }" right under "My Projects".
    bool InDropFolder(TVQProject* project)
    {
        const TProjectNode* folder = Form->ProjectTree()->GetNodeByProject(project)->Parent();
        return folder && folder->IsFolder() && folder->Text() == QStringLiteral("{ Drop Basket }")
            && folder->Parent() == Form->ProjectTree()->ProjectRoot();
    }

    THttpTestServer Server;
    QSemaphore Gate;
    std::unique_ptr<TfrmSkarvo> Form;
};

TEST_F(UrlDropWindowTest, ALinkBecomesAProjectInTheDropFolder)
{
    TVQProject* project = Dropped("text/x-moz-url", Utf16(QStringLiteral("http://example.com/gallery/\n  ..Holiday Pictures.. ")));
    ASSERT_TRUE(project);
    EXPECT_EQ(project->Title(), QStringLiteral("Holiday Pictures"));
    EXPECT_EQ(project->StartUrls().ToStringList(), QStringList{QStringLiteral("http://example.com/gallery/")});
    EXPECT_EQ(project->DestinationDir(), Settings.DefDestDir + QStringLiteral("Holiday Pictures/"));
    EXPECT_EQ(project->Settings().ScanDepth(), INT_MAX);
    EXPECT_TRUE(InDropFolder(project));
    EXPECT_EQ(project->Status(), psStopped);
    EXPECT_EQ(project->Settings().PageParser(), ppSimple) << "the last template used";

    // A picture link titled with the picture's name is titled from its address instead.
    project = Dropped("text/x-moz-url", "http://example.com/trips/rome/colosseum.jpg\ncolosseum.jpg");
    ASSERT_TRUE(project);
    EXPECT_EQ(project->Title(), TitleFromUrl(QStringLiteral("http://example.com/trips/rome/colosseum.jpg")));
    EXPECT_NE(project->Title(), QStringLiteral("colosseum.jpg"));
}

// A log-in in the link goes to the password list, never into the project.
TEST_F(UrlDropWindowTest, ALinkWithALogInKeepsItOutOfTheProject)
{
    TVQProject* project = Dropped("text/plain", "http://joe:s3cret@example.com/");
    ASSERT_TRUE(project);
    EXPECT_EQ(project->StartUrls().ToStringList(), QStringList{QStringLiteral("http://example.com/")});
    EXPECT_FALSE(project->Title().contains(QStringLiteral("s3cret")));
    QString user;
    QString password;
    Form->SitePasswords()->GetSitePassword(QStringLiteral("http://example.com/"), user, password);
    EXPECT_EQ(user, QStringLiteral("joe"));
    EXPECT_EQ(password, QStringLiteral("s3cret"));
}

TEST_F(UrlDropWindowTest, ADroppedProjectStartsAtOnceWhenTheSettingsSaySo)
{
    Settings.StartDroppedProjectsImmediately = true;
    Server.On("/site/", TTestReply::Text("<html><body>nothing</body></html>"));
    TVQProject* project = Dropped("text/uri-list", Server.Url("/site/").toUtf8() + "\r\n");
    ASSERT_TRUE(project);
    EXPECT_TRUE(InDropFolder(project));
    EXPECT_TRUE(WaitFor([&] { return project->Status() == psFinished; }, 20000));
}

// A link to a project file brings that project, not a project of the link.
TEST_F(UrlDropWindowTest, AProjectFileLinkIsDownloadedAndImported)
{
    auto* source = new TVQProject;
    source->SetTitle(QStringLiteral("Shared Cats"));
    source->StartUrls().Add(QStringLiteral("http://example.com/cats/"));
    Form->InsertProject(source, nullptr, false);
    Form->ExportProjectToFile(source, Box.File(QStringLiteral("shared.skprj")));
    Server.On("/shared.skprj", TTestReply::Text(Box.Read(QStringLiteral("shared.skprj")), "application/octet-stream"));
    Drop("_NETSCAPE_URL", Server.Url("/shared.skprj").toUtf8() + "\nOur cats");
    ASSERT_TRUE(WaitFor([&] { return Form->Projects()->Count() == 2; }, 10000));
    EXPECT_EQ(Form->Projects()->Items(1)->Title(), QStringLiteral("Shared Cats"));
    EXPECT_EQ(Form->Projects()->Items(1)->StartUrls().ToStringList(), QStringList{QStringLiteral("http://example.com/cats/")});
}

// The queue of a running project: row number and address, level, referrer; and it follows
// the queue as it empties.
TEST_F(UrlDropWindowTest, TheQueuedLinksWindowListsARunningProjectsQueue)
{
    QByteArray html = "<html><body>";
    for (int i = 1; i <= 4; ++i) {
        const QByteArray path = "/q/" + QByteArray::number(i) + ".png";
        html += "<a href=\"" + path + "\">x</a>";
        Server.On(path, [this](const TTestRequest&) {
            Gate.tryAcquire(1, 30000);
            return TTestReply::Text("not a picture", "image/png");
        });
    }
    Server.On("/q/", TTestReply::Text(html + "</body></html>"));
    Settings.ParallelConnections = 1;
    Form->UpdateSettings();
    Settings.StartDroppedProjectsImmediately = true;
    TVQProject* project = Dropped("text/plain", Server.Url("/q/").toUtf8());
    ASSERT_TRUE(project);

    Form->ShowQueueList(project);
    TfrmQueueList* queue = Form->QueueList();
    ASSERT_TRUE(queue && queue->isVisible());
    queue->UpdateDelayMs = 10;
    ASSERT_TRUE(WaitFor([&] { return queue->RowCount() > 0 && queue->RowCount() == project->ResumeUrls().Count(); }, 10000))
        << queue->RowCount();
    EXPECT_EQ(queue->windowTitle(), QStringLiteral("Queued Links"));
    EXPECT_TRUE(queue->CellText(0, 0).startsWith(QStringLiteral("0 - ") + Server.Url("/q/"))) << queue->CellText(0, 0).toStdString();
    EXPECT_TRUE(queue->CellText(0, 0).endsWith(QStringLiteral(".png"))) << queue->CellText(0, 0).toStdString();
    EXPECT_EQ(queue->CellText(0, 1), QString::number(qint64(INT_MAX) - project->ResumeUrls().ScanDepth(0)));
    EXPECT_EQ(queue->CellText(0, 2), Server.Url("/q/"));

    Gate.release(100);
    EXPECT_TRUE(WaitFor([&] { return queue->RowCount() == 0; }, 20000));
    queue->close();
    EXPECT_TRUE(WaitFor([&] { return !Form->QueueList(); }));
}

// Links dropped on the basket are handled as on the window; a basket left beyond the screen
// comes back inside it.
TEST_F(UrlDropWindowTest, TheDropBasketTakesLinksAndStaysOnTheScreen)
{
    TfrmDropBasket* basket = Form->DropBasket();
    ASSERT_TRUE(basket);
    EXPECT_EQ(basket->isVisible(), Settings.ShowDropBasket);
    EXPECT_TRUE(basket->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(basket->size(), QSize(40, 40));

    QMimeData data;
    data.setData(QStringLiteral("text/x-moz-url"), "http://example.com/birds/\nBirds");
    basket->Drop(data);
    ASSERT_TRUE(WaitFor([&] { return Form->Projects()->Count() == 1; }));
    EXPECT_EQ(Form->Projects()->Items(0)->Title(), QStringLiteral("Birds"));

    const QRect screen = basket->screen()->availableGeometry();
    for (const QPoint stored : {QPoint(screen.right() + 500, screen.bottom() + 400), QPoint(screen.right() - 10, -30)}) {
        Settings.DBLeft = stored.x();
        Settings.DBTop = stored.y();
        basket->AdjustCoords();
        EXPECT_TRUE(screen.contains(basket->frameGeometry())) << stored.x() << "," << stored.y();
    }
    Form->DropBasketAction()->setChecked(false);
    EXPECT_FALSE(basket->isVisible());
    Form->DropBasketAction()->setChecked(true);
    EXPECT_TRUE(basket->isVisible());
    basket->move(screen.topLeft() + QPoint(33, 44));
    Form->close();
    EXPECT_EQ(QPoint(Settings.DBLeft, Settings.DBTop), screen.topLeft() + QPoint(33, 44));
}

} // namespace
