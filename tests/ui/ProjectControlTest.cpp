/*
 * Drives the main window through user-level scenarios: starting, queueing, stopping and resuming
 * projects, the download list and its status strip, the free-space and run-lock checks, the
 * program's own downloads and imports, failures, repository contribution and the settings dialog.
 * The fixture builds the window with short timer intervals and records every balloon it shows.
 * Pages and pictures come from a test server, and some picture answers wait on a semaphore gate.
 * Because those answers stay open until the test releases a permit, the test can check the states
 * in between before letting a run finish.
 */
#include "core/FileUtils.h"
#include "core/InstanceLock.h"
#include "core/ProgramSettings.h"
#include "crawl/CrawlFixture.h"
#include "download/DownloadManager.h"
#include "project/ProjectTree.h"
#include "ui/MessageBoxes.h"
#include "ui/ModalDriver.h"
#include "ui/ProjectTreeView.h"
#include "ui/PortableDataTest.h"
#include "ui/frmProjectSettings.h"
#include "ui/frmSkarvo.h"
#include "support/HttpTestServer.h"
#include "support/Sandbox.h"

#include <QAction>
#include <QLockFile>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QSysInfo>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// The main window over an empty portable data folder, with a download manager whose clock
// runs fast, crawling sites of the test server.
class ProjectControlTest : public TPortableDataTest
{
protected:
    // The base SetUp runs first, so Settings and the import folder exist before they are changed.
    // A free-space minimum of 1 lets every start pass the disk check; the disk test raises the
    // minimum itself when it needs the check to fail.
    void SetUp() override
    {
        TPortableDataTest::SetUp();
        // The import folder lies outside the sandbox: what an earlier test left is cleared.
        QDir(ImportDir()).removeRecursively();
        Settings.MinDiskFreeSpace = 1;
        Settings.Attempts = 1;
        Open();
    }
    // This is also called again after a reset, as the exit test does, so a second window opens
    // over the same data folder. Intervals of 20 ms and a 40 ms speed sample keep each WaitFor
    // short. Each balloon is stored as "title: text", which is the form the expectations compare
    // against.
    void Open()
    {
        Form = std::make_unique<TfrmSkarvo>();
        Form->DownloadManager()->SetTickInterval(20);
        Form->BackgroundTimer()->setInterval(20);
        Form->SpeedSampleMs = 40;
        QObject::connect(Form.get(), &TfrmSkarvo::BalloonShown, [this](const QString& title, const QString& text) {
            Balloons << title + QStringLiteral(": ") + text;
        });
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }
    void TearDown() override
    {
        // This wakes any handler still blocked on the gate before the window closes, so it answers
        // at once instead of waiting out its 30 s limit; 100 permits is more than any test holds
        // back.
        Gate.release(100);
        Form->close();
        Form.reset();
        TPortableDataTest::TearDown();
    }

    // A project crawling the page at path, filed under "My Projects".
    TVQProject* NewProject(const QString& title, const QByteArray& path, int minWidth = 0)
    {
        auto* project = new TVQProject;
        project->SetTitle(title);
        project->StartUrls().Add(Server.Url(path));
        project->SetDestinationDir(Settings.DefDestDir + title);
        TVQProjectSettings& s = project->Settings();
        s.SetMinSize(0);
        s.SetMinWidth(minWidth);
        s.SetMinHeight(minWidth);
        s.SetPageParser(ppSimple);
        s.ExcludeFilters().Clear();
        s.MimeTypes().Add(QStringLiteral("image/png"));
        Form->InsertProject(project, nullptr, false);
        return project;
    }
    // A page linking the pictures.
    void Page(const QByteArray& path, const QList<QByteArray>& pictures)
    {
        // Each picture becomes a plain anchor, which the simple page parser set in NewProject can
        // follow.
        QByteArray html = "<html><body>";
        for (const QByteArray& p : pictures)
            html += "<a href=\"" + p + "\">x</a>";
        Server.On(path, TTestReply::Text(html + "</body></html>"));
    }
    // The picture is a square of size pixels. The default of 200 passes a minimum width of 100,
    // while 50 falls below it.
    void Picture(const QByteArray& path, int size = 200)
    {
        Server.On(path, TTestReply::Text(Png(size, size), "image/png"));
    }
    // A picture whose answer waits until the test opens the gate once for it.
    void HeldPicture(const QByteArray& path)
    {
        // Each request takes one gate permit. If none comes within 30 s the answer is sent anyway,
        // so a test that never releases the gate still ends. Releasing n permits lets n held
        // answers through.
        Server.On(path, [this](const TTestRequest&) {
            Gate.tryAcquire(1, 30000);
            return TTestReply::Text(Png(200, 200), "image/png");
        });
    }

    // The project actions work on the selected tree node, so Run selects the project before it
    // triggers anything.
    void Select(TVQProject* project) { Form->ProjectTreeView()->SelectNode(Form->ProjectTree()->GetNodeByProject(project)); }
    // Actions are looked up by object name. A misspelt name gives nullptr, and the caller then
    // dereferences it.
    QAction* Action(const char* name) { return Form->findChild<QAction*>(QString::fromLatin1(name)); }
    void Run(const char* action, TVQProject* project)
    {
        Select(project);
        Action(action)->trigger();
    }
    // This is the status icon of the project's tree node, which the tests compare with TreeImage
    // values.
    int ImageOf(TVQProject* project) { return Form->ProjectTree()->GetNodeByProject(project)->ImageIndex(); }
    QStringList RowTexts(int column = 0)
    {
        // Collects one column's text for every top-level row of the download list, in row order.
        QStringList texts;
        for (int i = 0; i < Form->DownloadList()->topLevelItemCount(); ++i)
            texts << Form->DownloadList()->topLevelItem(i)->text(column);
        return texts;
    }
    bool Ended(TVQProject* project) { return project->Status() == psFinished || project->Status() == psStopped; }

    THttpTestServer Server;
    // The gate starts with no permits, so every held picture waits until the test releases one.
    QSemaphore Gate;
    std::unique_ptr<TfrmSkarvo> Form;
    QStringList Balloons;
};

TEST_F(ProjectControlTest, StartsQueuesAndFinishesProjectsInTurn)
{
    // Alpha stays running while 1.png is held, so Beta has to queue behind it. small.png, at 50
    // px, falls below Alpha's minimum of 100.
    Page("/a/", {"/a/1.png", "/a/2.png", "/a/small.png"});
    HeldPicture("/a/1.png");
    Picture("/a/2.png");
    Picture("/a/small.png", 50);
    Page("/b/", {"/b/1.png"});
    Picture("/b/1.png");
    TVQProject* a = NewProject(QStringLiteral("Alpha"), "/a/", 100);
    TVQProject* b = NewProject(QStringLiteral("Beta"), "/b/");

    // The status icons each project shows, in order.
    QMap<TVQProject*, QList<int>> icons{{a, {ImageOf(a)}}, {b, {ImageOf(b)}}};
    // value(size-1, -1) gives the last recorded icon, or -1 for an empty list. A new icon is
    // appended only when it differs from the last one, so repeated dataChanged signals add no
    // duplicates.
    QObject::connect(Form->ProjectTree(), &QAbstractItemModel::dataChanged, Form.get(), [&] {
        for (TVQProject* p : {a, b})
            if (icons[p].value(icons[p].size() - 1, -1) != ImageOf(p))
                icons[p] << ImageOf(p);
    });

    Select(a);
    EXPECT_TRUE(Action("actStart")->isEnabled());
    EXPECT_FALSE(Action("actStop")->isEnabled());
    Action("actStart")->trigger();
    ASSERT_EQ(a->Status(), psStarted);
    EXPECT_FALSE(Action("actStart")->isEnabled());
    EXPECT_TRUE(Action("actStop")->isEnabled());

    Run("actStart", b);
    EXPECT_EQ(b->Status(), psQueued);
    EXPECT_TRUE(Action("actStop")->isEnabled());
    EXPECT_FALSE(Action("actResume")->isEnabled());
    // Panel 1 showing progress proves Alpha is crawling before the gate opens.
    ASSERT_TRUE(WaitFor([&] { return Form->GetStatus(1).startsWith(QStringLiteral("Links processed: ")); }));

    // Once 1.png answers, Alpha finishes and Beta leaves the queue and runs.
    Gate.release();
    ASSERT_TRUE(WaitFor([&] { return b->Status() == psFinished; }, 20000));
    EXPECT_EQ(a->Status(), psFinished);
    EXPECT_FALSE(Form->IsProjectRunning());
    // Alpha was started straight away and never shows the queued icon. Beta passes through all
    // four icons.
    EXPECT_EQ(icons[a], (QList<int>{TreeImage::ProjectStopped, TreeImage::ProjectStarted, TreeImage::ProjectFinished}));
    EXPECT_EQ(icons[b], (QList<int>{TreeImage::ProjectStopped, TreeImage::ProjectQueued, TreeImage::ProjectStarted,
                                    TreeImage::ProjectFinished}));
    // Alpha reports 2 files: 1.png and 2.png count, but small.png, filtered out, does not.
    EXPECT_EQ(Balloons, (QStringList{QStringLiteral("Alpha: \"Alpha\" is completed. Downloaded 2 files."),
                                     QStringLiteral("Beta: \"Beta\" is completed. Downloaded 1 files.")}));
    EXPECT_EQ(Form->GetStatus(1), QStringLiteral("\"Beta\" is completed. Downloaded 1 files."));
    // Panel 2 shows the transfer speed while a download runs and is cleared once nothing is
    // running.
    EXPECT_EQ(Form->GetStatus(2), QString());
    // The picture below the minimum size is neither listed nor kept.
    EXPECT_EQ(a->FileList().Count(), 2);
    EXPECT_FALSE(QFile::exists(Settings.DefDestDir + QStringLiteral("Alpha/small.png")));
    EXPECT_TRUE(QFile::exists(Settings.DefDestDir + QStringLiteral("Alpha/2.png")));
    // Free slots go when a project ends.
    EXPECT_EQ(Form->DownloadList()->topLevelItemCount(), 0);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(ProjectControlTest, StopThenRestartAsksAndResumeContinues)
{
    // 1.png and 2.png answer at once and 3.png is held, so the stop lands with two files fetched
    // and one answer cut off.
    Page("/p/", {"/p/1.png", "/p/2.png", "/p/3.png"});
    Picture("/p/1.png");
    Picture("/p/2.png");
    HeldPicture("/p/3.png");
    TVQProject* p = NewProject(QStringLiteral("Pets"), "/p/");
    Run("actStart", p);
    ASSERT_TRUE(WaitFor([&] { return p->FilesDownloaded() == 2; }));
    Action("actStop")->trigger();
    EXPECT_EQ(p->Status(), psStopped);
    EXPECT_EQ(Form->GetStatus(1), QStringLiteral("\"Pets\" is stopped. Downloaded 2 files."));
    EXPECT_TRUE(Action("actResume")->isEnabled());
    EXPECT_TRUE(Action("actStart")->isEnabled());
    // Rows are removed only after the stop, so the test waits for the list to empty before going
    // on.
    ASSERT_TRUE(WaitFor([&] { return Form->DownloadList()->topLevelItemCount() == 0; }));

    // Start on a half-downloaded project asks; No leaves it as it was.
    Answer = false;
    Action("actStart")->trigger();
    // Start on a stopped project that can be resumed asks for confirmation first. With Answer
    // false the restart is declined.
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Kind, TMessageKind::Confirm);
    EXPECT_EQ(Messages[0].Text, QStringLiteral("It's possible to resume this half downloaded project.\r\n"
                                               "Are you sure you want to restart it?\r\n"));
    EXPECT_EQ(p->Status(), psStopped);
    EXPECT_TRUE(p->CanRestart());

    // Resume does not ask, shows the load bar while the queue loads, and fetches only what is left.
    bool barShown = false;
    // The bar's visibility is sampled at each value change, because it is hidden again by the time
    // the run ends.
    QObject::connect(Form->LoadProgressBar(), &QProgressBar::valueChanged, [&] { barShown |= Form->LoadProgressBar()->isVisible(); });
    // One for the answer the stop cut off, one for the resumed download.
    Gate.release(2);
    Action("actResume")->trigger();
    ASSERT_TRUE(WaitFor([&] { return p->Status() == psFinished; }, 20000));
    EXPECT_EQ(Messages.size(), 1u);
    EXPECT_TRUE(barShown);
    EXPECT_FALSE(Form->LoadProgressBar()->isVisible());
    // The summary counts only this run: 3.png is the single file fetched, while the file list
    // holds all 3.
    EXPECT_EQ(Form->GetStatus(1).toStdString(), "\"Pets\" is completed. Downloaded 1 files.");
    EXPECT_EQ(p->FileList().Count(), 3);
}

TEST_F(ProjectControlTest, StartAllQueuesEveryStoppedProjectAndStopAllStopsThem)
{
    QList<TVQProject*> projects;
    // Each project's only picture is held, so the first project keeps running while the other two
    // wait in the queue.
    for (const char* name : {"One", "Two", "Three"}) {
        const QByteArray path = "/" + QByteArray(name) + "/";
        Page(path, {path + "x.png"});
        HeldPicture(path + "x.png");
        projects << NewProject(QString::fromLatin1(name), path);
    }
    // Start All starts the first stopped project and queues the rest behind it.
    Action("actStartAll")->trigger();
    EXPECT_EQ(projects[0]->Status(), psStarted);
    EXPECT_EQ(projects[1]->Status(), psQueued);
    EXPECT_EQ(projects[2]->Status(), psQueued);

    Action("actStopAll")->trigger();
    for (TVQProject* p : projects)
        EXPECT_EQ(p->Status(), psStopped) << p->Title().toStdString();
    // Nothing starts after the stop: every queued project was stopped first.
    QTest::qWait(100);
    EXPECT_FALSE(Form->IsProjectRunning());
    EXPECT_EQ(ImageOf(projects[1]), TreeImage::ProjectStopped);
}

TEST_F(ProjectControlTest, DownloadRowsStayAsSlotsUpToTheConnectionLimit)
{
    // UpdateSettings is called here so that the download manager takes up five connections before
    // the run begins.
    Settings.ParallelConnections = 5;
    Form->UpdateSettings();
    Page("/r/", {"/r/1.png", "/r/2.png", "/r/3.png", "/r/4.png", "/r/5.png"});
    HeldPicture("/r/1.png");
    HeldPicture("/r/2.png");
    HeldPicture("/r/3.png");
    Picture("/r/4.png");
    Picture("/r/5.png");
    TVQProject* p = NewProject(QStringLiteral("Rows"), "/r/");
    Run("actStart", p);
    // The two fast pictures end quickly, and their rows stay as "Pending..." free slots next to
    // the three held ones, for 5 rows in total.
    ASSERT_TRUE(WaitFor([&] { return p->FilesDownloaded() == 2 && RowTexts().count(QStringLiteral("Pending...")) == 2; }));
    EXPECT_EQ(RowTexts().size(), 5);

    // Fewer connections: rows beyond the limit go as their downloads end.
    QAction* two = nullptr;
    // Looks for the entry in the connections menu whose text is "2".
    for (QAction* item : Form->ConnectionsMenu()->actions())
        if (item->text() == QStringLiteral("2"))
            two = item;
    ASSERT_TRUE(two);
    two->trigger();
    EXPECT_EQ(Form->DownloadManager()->MaxConcurrents(), 2);
    EXPECT_EQ(Settings.ParallelConnections, 2);
    EXPECT_TRUE(two->isChecked());
    // All three held downloads are still running, so no row can go yet, even though the limit is
    // now 2.
    EXPECT_EQ(RowTexts().size(), 5);
    Gate.release();
    ASSERT_TRUE(WaitFor([&] { return p->FilesDownloaded() == 3; }));
    // Trace of the row count: with 3 busy and 2 pending there are 5 rows. Each ended download
    // drops one row, giving 4 and then 3, and the 2 pending slots remain as the limit allows.
    EXPECT_TRUE(WaitFor([&] { return RowTexts().size() == 4; }));
    Gate.release();
    ASSERT_TRUE(WaitFor([&] { return p->FilesDownloaded() == 4; }));
    EXPECT_TRUE(WaitFor([&] { return RowTexts().size() == 3; }));
    EXPECT_EQ(RowTexts().count(QStringLiteral("Pending...")), 2);
    Gate.release();
    ASSERT_TRUE(WaitFor([&] { return p->Status() == psFinished; }));
}

TEST_F(ProjectControlTest, ARowShowsSizeProgressAndSpeed)
{
    // 500 bytes, sent slowly.
    TTestReply slow = TTestReply::Text(Png(200, 200, 500), "image/png");
    // 500 bytes sent in 100-byte chunks every 300 ms take about 1.5 s, long enough to read the row
    // while it downloads.
    slow.ChunkSize = 100;
    slow.DelayMs = 300;
    Page("/s/", {"/s/slow.png"});
    Server.On("/s/slow.png", slow);
    TVQProject* p = NewProject(QStringLiteral("Slow"), "/s/");
    Run("actStart", p);
    // The page's own row may still read "Downloading" on a busy machine: look for the picture's.
    int row = -1;
    ASSERT_TRUE(WaitFor([&] {
        const QStringList addresses = RowTexts(0);
        const QStringList states = RowTexts(1);
        // row is captured by reference and is left at the matching index when the lambda returns
        // true.
        for (row = 0; row < addresses.size(); ++row)
            if (addresses[row].endsWith(QStringLiteral("/s/slow.png")) && states.value(row).contains(QStringLiteral("Downloading")))
                return true;
        return false;
    }));
    // The 500-byte picture is shown as "1 KB" in the size column.
    EXPECT_EQ(RowTexts(2)[row], QStringLiteral("1 KB"));
    EXPECT_TRUE(RowTexts(3)[row].endsWith(u'%'));
    EXPECT_TRUE(WaitFor([&] { return Form->GetStatus(2).endsWith(QStringLiteral(" KB/s")); }));
    ASSERT_TRUE(WaitFor([&] { return p->Status() == psFinished; }));
    EXPECT_EQ(Form->GetStatus(2), QString());
}

TEST_F(ProjectControlTest, TooLittleFreeSpaceStopsAtOnceAndWhileRunning)
{
    Page("/d/", {"/d/1.png"});
    HeldPicture("/d/1.png");
    TVQProject* p = NewProject(QStringLiteral("Disk"), "/d/");
    // 1 << 30 is 1073741824. The message prints it as MB, so the setting is counted in megabytes,
    // and no disk can meet it.
    Settings.MinDiskFreeSpace = 1 << 30;
    Run("actStart", p);
    // The check happens when Start is triggered, so the project is already stopped before anything
    // is fetched, with one balloon.
    EXPECT_EQ(p->Status(), psStopped);
    ASSERT_EQ(Balloons.size(), 1);
    EXPECT_TRUE(Balloons[0].startsWith(QStringLiteral("Disk: There is less than 1073741824 MB free space on disk /")))
        << Balloons[0].toStdString();

    Settings.MinDiskFreeSpace = 1;
    Run("actStart", p);
    ASSERT_EQ(p->Status(), psStarted);
    // The held picture keeps the run going, so raising the minimum now tests the check made while
    // downloading. That run stops with a second balloon.
    Settings.MinDiskFreeSpace = 1 << 30;
    ASSERT_TRUE(WaitFor([&] { return p->Status() == psStopped; }));
    EXPECT_EQ(Balloons.size(), 2);
    EXPECT_TRUE(Form->GetStatus(1).startsWith(QStringLiteral("There is less than 1073741824 MB")));
}

TEST_F(ProjectControlTest, AProjectAnotherProcessDownloadsDoesNotStart)
{
    Page("/l/", {"/l/1.png"});
    Picture("/l/1.png");
    TVQProject* p = NewProject(QStringLiteral("Locked"), "/l/");
    QProcess other;
    // A sleeping process supplies a live process id for the lock file to name.
    other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(other.waitForStarted());
    // The lock file gets the pid, an application name and the host name, one per line. The path is
    // made relative to the sandbox by dropping its prefix and the separator after it.
    Box.Write(ProjectRunLockFile(p->BaseFileName()).mid(Box.Path().size() + 1),
              QByteArray::number(other.processId()) + "\nskarvo-cli\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    Run("actStart", p);
    EXPECT_EQ(p->Status(), psStopped);
    EXPECT_TRUE(Form->GetStatus(1).startsWith(QStringLiteral("\"Locked\" is being downloaded by another Skarvo process")));
    ASSERT_FALSE(Messages.empty());
    // With the owning process gone, the lock can be taken over and the next start goes ahead.
    other.kill();
    other.waitForFinished();

    // Once that process is gone, the project runs and holds the lock itself meanwhile.
    Run("actStart", p);
    ASSERT_EQ(p->Status(), psStarted);
    // QLockFile::getLockInfo reads back the pid written into the lock, which is now this test
    // process.
    QLockFile probe(ProjectRunLockFile(p->BaseFileName()));
    qint64 pid = 0;
    QString host, app;
    EXPECT_TRUE(probe.getLockInfo(&pid, &host, &app));
    EXPECT_EQ(pid, QCoreApplication::applicationPid());
    ASSERT_TRUE(WaitFor([&] { return p->Status() == psFinished; }));
}

TEST_F(ProjectControlTest, OwnDownloadsImportListsAndNeverRunInstallers)
{
    Server.On("/notes.txt", TTestReply::Text("hello", "text/plain"));
    // The setup file is a script that would create "ran" in the sandbox if it were ever executed.
    Server.On("/setup.bin", TTestReply::Text("#!/bin/sh\ntouch " + Box.File(QStringLiteral("ran")).toUtf8() + "\n",
                                            "application/octet-stream"));
    // The second argument becomes the Referer host, as the header checks below show.
    Form->DownloadProject(Server.Url("/notes.txt"), QStringLiteral("embedded-wb"));
    ASSERT_TRUE(WaitFor([&] { return !Balloons.isEmpty(); }));
    EXPECT_EQ(Balloons[0], QStringLiteral("notes.txt: File has been downloaded successfully"));
    EXPECT_EQ(Server.LastRequest().Header("Referer"), QByteArray("http://embedded-wb"));
    EXPECT_EQ(Server.LastRequest().Header("User-Agent"), QByteArray("Skarvo"));

    // The setup download uses its own User-Agent, and the message reports the temp folder path and
    // that the file was not started.
    Form->DownloadSetupFile(Server.Url("/setup.bin"));
    ASSERT_TRUE(WaitFor([&] { return !Messages.empty(); }));
    EXPECT_EQ(Server.LastRequest().Header("User-Agent"), QByteArray("Skarvo Auto Update"));
    EXPECT_TRUE(Messages[0].Text.contains(UserTempDir())) << Messages[0].Text.toStdString();
    EXPECT_TRUE(Messages[0].Text.contains(QStringLiteral("not started")));
    // A missing "ran" file shows the script was never run, and the window stays open.
    EXPECT_FALSE(QFile::exists(Box.File(QStringLiteral("ran"))));
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(WaitFor([&] { return Form->DownloadManager()->Count() == 0; }));
}

TEST_F(ProjectControlTest, AProjectRunningAtExitResumesAtTheNextStart)
{
    Page("/e/", {"/e/1.png", "/e/2.png"});
    Picture("/e/1.png");
    HeldPicture("/e/2.png");
    TVQProject* p = NewProject(QStringLiteral("Exit"), "/e/");
    Run("actStart", p);
    ASSERT_TRUE(WaitFor([&] { return p->FilesDownloaded() == 1; }));
    Form->close();
    // Destroying the window in the middle of the run stands in for quitting while the project is
    // running.
    Form.reset();

    // One for the answer the exit cut off, one for the resumed download.
    Gate.release(2);
    // Reopening over the same data finds the project, and the resume happens without any command
    // from the test.
    Open();
    ASSERT_EQ(Form->Projects()->Count(), 1);
    p = Form->Projects()->Items(0);
    ASSERT_TRUE(WaitFor([&] { return p->Status() == psFinished; }));
    EXPECT_EQ(p->FileList().Count(), 2);
    EXPECT_EQ(Form->GetStatus(1), QStringLiteral("\"Exit\" is completed. Downloaded 1 files."));
    // Counts the requests for 1.png over both runs. Exactly one shows the resume did not fetch it
    // again.
    int requests = 0;
    for (const TTestRequest& r : Server.Requests())
        requests += r.Path() == "/e/1.png";
    EXPECT_EQ(requests, 1);
}

TEST_F(ProjectControlTest, TheStripTogglesTheListAndShowsARowPerConnection)
{
    // Starting from the detailed view fixes detailedHeight as the height the pane has to return
    // to.
    Form->SetCompactDownloads(false);
    QWidget* strip = Form->findChild<QWidget*>(QStringLiteral("pbDownlodStatus"));
    QWidget* pane = Form->findChild<QWidget*>(QStringLiteral("pnlDownloads"));
    const int detailedHeight = pane->height();
    QTest::mouseClick(strip, Qt::LeftButton);
    EXPECT_TRUE(Form->CompactDownloads());
    EXPECT_TRUE(Form->DownloadList()->isHidden());
    // The files pane takes the room the list had.
    EXPECT_TRUE(WaitFor([&] { return pane->height() == strip->height() && strip->height() < 30; }));
    EXPECT_EQ(Settings.DownloadsLVHeight, detailedHeight);
    // A non-null grab shows the strip paints while compact.
    EXPECT_FALSE(strip->grab().isNull());

    QTest::mouseClick(strip, Qt::LeftButton);
    EXPECT_FALSE(Form->CompactDownloads());
    EXPECT_TRUE(WaitFor([&] { return pane->height() == detailedHeight; }));
    Form->close();
    // The compact flag is written to the settings when the window closes.
    EXPECT_FALSE(Settings.CompactDownloads);
}

TEST_F(ProjectControlTest, AListOfProjectFilesIsDownloadedAndImported)
{
    // The exported document is served twice, and the list file names both copies, one URL per
    // line.
    TVQProject* source = NewProject(QStringLiteral("Shared"), "/shared/");
    const QString exported = Box.File(QStringLiteral("shared.skprj"));
    Form->ExportProjectToFile(source, exported);
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray document = file.readAll();
    Server.On("/one.skprj", TTestReply::Text(document, "application/octet-stream"));
    Server.On("/two.skprj", TTestReply::Text(document, "application/octet-stream"));
    Server.On("/projects.sklist", TTestReply::Text((Server.Url("/one.skprj") + u'\n' + Server.Url("/two.skprj") + u'\n').toUtf8(),
                                                  "text/plain"));

    Form->DownloadProject(Server.Url("/projects.sklist"), QStringLiteral("list"));
    // A count of 3 means the source project plus two imported copies.
    ASSERT_TRUE(WaitFor([&] { return Form->Projects()->Count() == 3; }));
    // Lists come from the program's own pages: imported without questions, nothing left behind.
    EXPECT_TRUE(Messages.empty());
    // Downloaded files pass through the import folder, and it is emptied once they are imported.
    EXPECT_TRUE(WaitFor([&] { return QDir(ImportDir()).isEmpty(); }));
    for (const TTestRequest& r : Server.Requests())
        EXPECT_EQ(r.Header("Referer"), QByteArray("http://list")) << r.Target.constData();
}

// Failures show in the window: counted when a run completes, listed under "Failed", retried
// by "Retry Failed"; a run that fetched nothing, or could not begin, shows the error.
TEST_F(ProjectControlTest, FailuresAreShownAndRetried)
{
    // missing.png has no handler, so the server answers 404 and the run ends with one picture
    // fetched and one failed.
    Page("/f/", {"/f/ok.png", "/f/missing.png"});
    Picture("/f/ok.png");
    TVQProject* project = NewProject(QStringLiteral("Faulty"), "/f/");
    Run("actStart", project);
    ASSERT_TRUE(WaitFor([&] { return project->Status() == psFinished; }, 20000));
    const QString summary = QStringLiteral("\"Faulty\" is completed. Downloaded 1 files, 1 failed.");
    EXPECT_EQ(Form->GetStatus(1), summary);
    EXPECT_TRUE(Balloons.contains(QStringLiteral("Faulty: ") + summary));

    auto* failedButton = Form->findChild<QToolButton*>(QStringLiteral("btnFailed"));
    auto* failed = Form->findChild<QTreeWidget*>(QStringLiteral("lvFailed"));
    ASSERT_TRUE(failedButton && failed);
    // The Failed button shows the list, which carries the URL and the HTTP reason, with Retry
    // Failed on its context menu.
    failedButton->click();
    ASSERT_TRUE(failed->isVisible());
    ASSERT_EQ(failed->topLevelItemCount(), 1);
    EXPECT_EQ(failed->topLevelItem(0)->text(0), Server.Url("/f/missing.png"));
    EXPECT_EQ(failed->topLevelItem(0)->text(1), QStringLiteral("404 Not Found"));
    EXPECT_TRUE(failed->actions().contains(Action("actRetryFailed")));

    // Registering missing.png now lets the retry succeed. The wait also checks Started so it does
    // not stop on the earlier Finished status.
    Picture("/f/missing.png");
    ASSERT_TRUE(Action("actRetryFailed")->isEnabled());
    Action("actRetryFailed")->trigger();
    ASSERT_TRUE(WaitFor([&] { return project->Status() == psFinished && !project->Started(); }, 20000));
    EXPECT_EQ(project->FileList().Count(), 2);
    // A successful retry empties the failed list and disables Retry Failed.
    EXPECT_EQ(failed->topLevelItemCount(), 0);
    EXPECT_FALSE(Action("actRetryFailed")->isEnabled());

    // Nothing at the starting address.
    TVQProject* unreachable = NewProject(QStringLiteral("Unreachable"), "/nothing/");
    Run("actStart", unreachable);
    ASSERT_TRUE(WaitFor([&] { return unreachable->Status() == psFailed; }, 20000));
    EXPECT_EQ(ImageOf(unreachable), TreeImage::ProjectFailed);
    EXPECT_TRUE(Form->GetStatus(1).startsWith(QStringLiteral("\"Unreachable\" failed: Could not fetch %1: 404 Not Found")
                                                  .arg(Server.Url("/nothing/"))))
        << qPrintable(Form->GetStatus(1));

    // A destination below a regular file: refused with the reason, nothing asked of the server.
    TVQProject* blocked = NewProject(QStringLiteral("Blocked"), "/f/");
    // A regular file named "blocker" makes blocker/out impossible to create, and the system error
    // text says "Not a directory".
    Box.Write(QStringLiteral("blocker"), "a file");
    blocked->SetDestinationDir(Box.File(QStringLiteral("blocker/out")));
    // Counting requests before the start and clearing Messages means the checks below see only
    // this start. It fails before any request reaches the server.
    const qsizetype requests = Server.Requests().size();
    Messages.clear();
    Run("actStart", blocked);
    EXPECT_EQ(blocked->Status(), psFailed);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_TRUE(Messages[0].Text.contains(QStringLiteral("Not a directory"))) << qPrintable(Messages[0].Text);
    EXPECT_EQ(Server.Requests().size(), requests);
}

TEST_F(ProjectControlTest, AFinishedProjectIsOfferedToTheRepositoryOnce)
{
    // All six pictures are served, so the gallery finishes cleanly and becomes ready to
    // contribute.
    const QList<QByteArray> pictures = {"/c/1.png", "/c/2.png", "/c/3.png", "/c/4.png", "/c/5.png", "/c/6.png"};
    Page("/c/", pictures);
    for (const QByteArray& path : pictures)
        Picture(path);
    TVQProject* project = NewProject(QStringLiteral("Gallery"), "/c/");
    TVQProject* other = NewProject(QStringLiteral("Other"), "/nothing/");
    Run("actStart", project);
    ASSERT_TRUE(WaitFor([&] { return project->Status() == psFinished && !project->Started(); }, 20000));
    EXPECT_TRUE(project->ReadyToContribute());
    // The state of Contribute is checked again only on a change of selection, hence selecting
    // another node and then this one.
    const auto reselect = [&] {
        Select(other);
        Select(project);
    };

    // Without a repository the command is not there at all.
    reselect();
    EXPECT_FALSE(Action("actContribute")->isVisible());
    Settings.RepositoryUrl = Server.Url("/repo/");
    reselect();
    EXPECT_TRUE(Action("actContribute")->isVisible());
    EXPECT_TRUE(Action("actContribute")->isEnabled());
    Select(other);
    // Other has never run, so Contribute is disabled while it is selected.
    EXPECT_FALSE(Action("actContribute")->isEnabled());
    // A contributed project has its identifier.
    project->SetRepositoryId(4711);
    reselect();
    EXPECT_FALSE(Action("actContribute")->isEnabled());
}

TEST_F(ProjectControlTest, TheSettingsDialogOpensThePasswordList)
{
    TVQProject* project = NewProject(QStringLiteral("Gallery"), "/c/");
    Select(project);
    bool listed = false;
    // WhenModal is registered before the action opens the dialog. The inner handler catches the
    // dialog opened with the settings dialog as its parent and records its object name. Both
    // dialogs are then rejected, so nothing is saved.
    WhenModal<TfrmProjectSettings>([&](TfrmProjectSettings& settings) {
        WhenModal([&](QDialog& list) {
            listed = list.objectName() == u"frmPasswordList";
            list.reject();
        }, &settings);
        settings.findChild<QPushButton*>(QStringLiteral("btnPasswords"))->click();
        settings.reject();
    });
    Action("actProperties")->trigger();
    EXPECT_TRUE(listed);
}

} // namespace
