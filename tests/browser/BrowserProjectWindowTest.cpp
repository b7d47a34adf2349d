#include "BrowserTestSupport.h"

#include "browser/AppExtension.h"
#include "core/ProgramSettings.h"
#include "crawl/CrawlFixture.h"
#include "download/DownloadManager.h"
#include "project/ProjectTree.h"
#include "support/HttpTestServer.h"
#include "ui/PortableDataTest.h"
#include "ui/ProjectTreeView.h"
#include "ui/frmSkarvo.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// The main window running a project whose pages are parsed in the browser.
class BrowserProjectWindowTest : public TPortableDataTest
{
protected:
    void SetUp() override
    {
        // The browser tests share their program settings: this window's portable ones are laid
        // over them for the test and taken off after.
        EnsureBrowserSettings();
        AppExtension();
        FSaved = Settings;
        TPortableDataTest::SetUp();
        Settings.DataDBPassword = FSaved.DataDBPassword;
        Settings.ScriptsDBPassword = FSaved.ScriptsDBPassword;
        Settings.MinDiskFreeSpace = 1;
        Settings.Attempts = 1;
        // The parser page must have a viewport and count as visible inside the window.
        Server.On("/gallery.html", TTestReply::Text(kLazyGallery));
        for (int i = 1; i <= 12; ++i)
            Server.On(QStringLiteral("/lazy%1.png").arg(i).toLatin1(), TTestReply::Text(Png(120, 120), "image/png"));
        Form = std::make_unique<TfrmSkarvo>();
        Form->DownloadManager()->SetTickInterval(20);
        Form->BackgroundTimer()->setInterval(20);
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }
    void TearDown() override
    {
        Form->close();
        Form.reset();
        TPortableDataTest::TearDown();
        Settings = FSaved;
    }

    TVQProject* NewProject()
    {
        auto* project = new TVQProject;
        project->SetTitle(QStringLiteral("Scripted"));
        project->StartUrls().Add(Server.Url("/gallery.html"));
        project->SetDestinationDir(Settings.DefDestDir + QStringLiteral("Scripted"));
        TVQProjectSettings& s = project->Settings();
        s.SetMinSize(0);
        s.SetMinWidth(0);
        s.SetMinHeight(0);
        s.SetPageParser(ppChromium);
        s.SetChromiumInstances(1);
        s.ExcludeFilters().Clear();
        s.MimeTypes().Add(QStringLiteral("image/png"));
        Form->InsertProject(project, nullptr, false);
        Form->ProjectTreeView()->SelectNode(Form->ProjectTree()->GetNodeByProject(project));
        return project;
    }
    QAction* Action(const char* name) { return Form->findChild<QAction*>(QString::fromLatin1(name)); }
    int ImageOf(TVQProject* project) { return Form->ProjectTree()->GetNodeByProject(project)->ImageIndex(); }

    THttpTestServer Server;
    std::unique_ptr<TfrmSkarvo> Form;

private:
    TProgramSettings FSaved;
};

} // namespace

TEST_F(BrowserProjectWindowTest, TheTreeTheActionsAndTheRowsFollowTheRun)
{
    TVQProject* project = NewProject();
    QList<int> icons{ImageOf(project)};
    QObject::connect(Form->ProjectTree(), &QAbstractItemModel::dataChanged, Form.get(), [&] {
        if (icons.last() != ImageOf(project))
            icons << ImageOf(project);
    });
    // What the instance's row says while the page is in the browser.
    QStringList captions;
    QObject::connect(Form->DownloadList()->model(), &QAbstractItemModel::dataChanged, Form.get(), [&] {
        for (int i = 0; i < Form->DownloadList()->topLevelItemCount(); ++i) {
            const QString text = Form->DownloadList()->topLevelItem(i)->text(0);
            if (!text.isEmpty() && !captions.contains(text))
                captions << text;
        }
    });

    Action("actStart")->trigger();
    ASSERT_EQ(project->Status(), psStarted);
    EXPECT_EQ(ImageOf(project), TreeImage::ProjectStarted);
    EXPECT_FALSE(Action("actStart")->isEnabled());
    EXPECT_TRUE(Action("actStop")->isEnabled());
    // The parser pages' views are inside the window, none a window of its own: such windows
    // kept the main window from repainting on X11.
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<QWebEngineView*>(window), nullptr);
    EXPECT_FALSE(Form->findChildren<QWebEngineView*>().isEmpty());

    ASSERT_TRUE(WaitFor([&] { return project->Status() == psFinished; }, 30000));
    EXPECT_EQ(project->FileList().Count(), 12);
    EXPECT_EQ(icons, (QList<int>{TreeImage::ProjectStopped, TreeImage::ProjectStarted, TreeImage::ProjectFinished}));
    EXPECT_TRUE(Action("actStart")->isEnabled());
    EXPECT_FALSE(Action("actStop")->isEnabled());
    const QString page = Server.Url("/gallery.html");
    EXPECT_TRUE(captions.contains(QStringLiteral("Parsing [%1]").arg(page))) << captions.join(u'\n').toStdString();
    EXPECT_TRUE(Messages.empty());
}
