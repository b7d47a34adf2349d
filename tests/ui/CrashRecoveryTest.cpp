// The desktop program killed in the middle of a run, as a crash or a power cut would end it:
// the real program in a home of its own, crawling a slow site of the test server.
#include "core/FileUtils.h"
#include "core/ProgramSettings.h"
#include "crawl/CrawlFixture.h"
#include "project/Project.h"
#include "support/HttpTestServer.h"
#include "support/Sandbox.h"
#include "ui/SingleInstance.h"

#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSet>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString kProgram = QStringLiteral(SKARVO_BINARY_DIR "/src/skarvo");

class CrashRecovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        Home.Write(u"config/Brivane/Skarvo.conf"_qs,
                   "[General]\nAttempts=1\nSpeedLimitWarning=false\nMinDiskFreeSpace=1\nParallelConnections=2\n");
    }
    void TearDown() override
    {
        if (Program && Program->state() != QProcess::NotRunning) {
            Program->kill();
            Program->waitForFinished();
        }
    }

    void StartProgram()
    {
        Program = std::make_unique<QProcess>();
        Program->setProcessChannelMode(QProcess::ForwardedChannels);
        Program->setProcessEnvironment(Env);
        Program->start(kProgram);
        ASSERT_TRUE(Program->waitForStarted());
    }

    // A project of the program's data folder, queued so that the program starts it at once.
    qint32 QueueProject(const QByteArray& page)
    {
        const QString saved = Settings.ProjectsDir;
        const auto restore = qScopeGuard([&] { Settings.ProjectsDir = saved; });
        Settings.ProjectsDir = ProjectsDir();
        ForceDirectories(Settings.ProjectsDir);
        TVQProject project;
        project.SetTitle(u"Slow"_qs);
        project.StartUrls().Add(Server.Url(page));
        project.SetDestinationDir(Destination());
        TVQProjectSettings& s = project.Settings();
        s.SetMinSize(0);
        s.SetMinWidth(0);
        s.SetMinHeight(0);
        s.SetPageParser(ppSimple);
        s.ExcludeFilters().Clear();
        s.MimeTypes().Add(u"image/png"_qs);
        project.SetStatus(psQueued);
        project.SaveToFile(ProjectsDir() + Hex8(quint32(project.Index())));
        Home.Write(u"data/Skarvo/Projects_v4/prj_tree"_qs, "/pr/\r\n\t/p/" + Hex8(quint32(project.Index())).toLatin1() + "\r\n");
        return project.Index();
    }

    QString ProjectsDir() const { return Home.File(u"data/Skarvo/Projects_v4/"_qs); }
    QString Destination() const { return Home.File(u"out"_qs); }

    std::unique_ptr<TVQProject> LoadProject(qint32 index) const
    {
        auto project = std::make_unique<TVQProject>();
        project->LoadFromFile(ProjectsDir() + Hex8(quint32(index)));
        return project;
    }
    // The paths of the URLs the project's file list holds.
    QSet<QByteArray> ListedPaths(qint32 index) const
    {
        QSet<QByteArray> paths;
        QFile file(ProjectsDir() + Hex8(quint32(index)) + u".skf"_qs);
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (line.startsWith("http://"))
                    paths << QUrl(QString::fromUtf8(line.trimmed())).path().toUtf8();
        return paths;
    }
    QStringList FilesIn(const QString& folder, const QStringList& filters = {}) const
    {
        QStringList files;
        QDirIterator it(folder, filters, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    TSandbox Home;
    QProcessEnvironment Env = ProgramHomeEnvironment(Home.Path());
    THttpTestServer Server;
    std::unique_ptr<QProcess> Program;
};

TEST_F(CrashRecovery, KilledProgramResumesTheRunAtTheNextStart)
{
    constexpr int kPictures = 16;
    QByteArray page = "<html><body>";
    for (int i = 0; i < kPictures; ++i) {
        const QByteArray path = "/k/" + QByteArray::number(i) + ".png";
        page += "<a href=\"" + path + "\">x</a>";
        TTestReply slow = TTestReply::Text(Png(60 + i, 60, 3000), "image/png");
        slow.ChunkSize = 1000;
        slow.DelayMs = 150;
        Server.On(path, slow);
    }
    Server.On("/k/", TTestReply::Text(page + "</body></html>"));
    const qint32 index = QueueProject("/k/");
    const QString projectFile = ProjectsDir() + Hex8(quint32(index));

    StartProgram();
    // Killed in mid-download once the run has saved some of its work (the project file is the
    // last file of a save).
    ASSERT_TRUE(WaitFor(
        [&] {
            return ListedPaths(index).size() >= 3 && !FilesIn(Destination(), {u"*.part"_qs}).isEmpty()
                && QFileInfo(projectFile).lastModified() >= QFileInfo(projectFile + u".skf"_qs).lastModified();
        },
        30000));
    ::kill(pid_t(Program->processId()), SIGKILL);
    ASSERT_TRUE(Program->waitForFinished());
    const QSet<QByteArray> saved = ListedPaths(index);
    ASSERT_LT(saved.size(), kPictures);
    EXPECT_FALSE(FilesIn(Destination(), {u"*.part"_qs}).isEmpty());
    EXPECT_EQ(LoadProject(index)->Status(), psStarted);
    const QHash<QByteArray, int> before = Server.RequestCounts();

    // The next start queues the project and resumes it.
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return LoadProject(index)->Status() == psFinished; }, 60000));
    TSingleInstance probe(Home.File(u"runtime"_qs));
    ASSERT_TRUE(probe.Send(u"close"_qs));
    ASSERT_TRUE(Program->waitForFinished(10000));

    // Every picture once, listed and on disk, and nothing half-written left.
    EXPECT_EQ(ListedPaths(index).size(), kPictures);
    const QStringList onDisk = FilesIn(Destination());
    EXPECT_EQ(onDisk.size(), kPictures) << qPrintable(onDisk.join(u'\n'));
    EXPECT_EQ(FilesIn(Destination(), {u"*.part"_qs}), QStringList());
    // Only what was under way since the last save is asked for again: saved pictures never.
    const QList<QByteArray> again = Server.RequestedAgain(before);
    for (const QByteArray& path : saved)
        EXPECT_FALSE(again.contains(path)) << path.constData();
    EXPECT_LE(again.size(), 6) << again.join(' ').constData();
}

} // namespace
