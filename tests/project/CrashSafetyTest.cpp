#include "project/ProjectTree.h"

#include "ProjectFixture.h"

#include <QDir>
#include <QElapsedTimer>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using CrashSafetyTest = ProjectFolderTest;

// Whether the process holds a file in the projects folder open: a save under way (the
// temporary file may have no name yet).
bool IsSaving(pid_t pid)
{
    const QString dir = u"/proc/"_qs + QString::number(pid) + u"/fd/"_qs;
    const QByteArray projects = QFile::encodeName(Settings.ProjectsDir);
    for (const QString& fd : QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t size = readlink(QFile::encodeName(dir + fd).constData(), target, sizeof target);
        if (size > 0 && QByteArrayView(target, size).startsWith(projects))
            return true;
    }
    return false;
}

TEST_F(CrashSafetyTest, ProcessKilledWhileSavingLeavesALoadableProjectFile)
{
    WriteProject(0x100, u"Before"_qs);
    WriteProject(0x200, u"Bystander"_qs);
    Box.Write(u"data/Projects_v4/prj_tree"_qs, "/pr/\r\n\t/p/00000100\r\n\t/p/00000200\r\n");

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A large project keeps each save busy for a while; save it over and over.
        TVQProject project;
        project.ChangeIndex(0x100);
        project.SetTitle(u"After"_qs);
        {
            TUpdateGuard update(project.StartUrls());
            for (int i = 0; i < 50000; ++i)
                project.StartUrls().Add(u"http://example.com/page/"_qs + QString::number(i));
        }
        for (;;)
            project.SaveToFile(ProjectFile(0x100));
    }
    // Freeze the writer until it is caught in the middle of a save, then kill it there, as a
    // crash or power cut would.
    bool interrupted = false;
    QElapsedTimer timer;
    timer.start();
    while (!interrupted && timer.elapsed() < 60000) {
        usleep(300);
        kill(child, SIGSTOP);
        int status = 0;
        waitpid(child, &status, WUNTRACED);
        interrupted = IsSaving(child);
        if (!interrupted)
            kill(child, SIGCONT);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(interrupted) << "no save was caught in the middle";

    // The project file is the old one or the new one, complete either way.
    TVQProject loaded;
    loaded.LoadFromFile(ProjectFile(0x100));
    if (loaded.Title() == u"Before"_qs)
        EXPECT_EQ(loaded.StartUrls().Count(), 1);
    else
        EXPECT_EQ(loaded.StartUrls().Count(), 50000);

    // The tree keeps both projects.
    TVQProjects projects;
    TProjectTree tree(&projects);
    tree.Load();
    EXPECT_EQ(projects.Count(), 2);
    EXPECT_EQ(tree.ProjectRoot()->ChildCount(), 2);
}

} // namespace
