/*
 * Tests MoveProjectFiles, which moves the files a project lists from an old folder into a new one
 * and rewrites their list entries, and CountFilesToMove. The fixture keeps Old and New as sandbox
 * folders with trailing slashes and points the global projects folder into the sandbox; AddFile
 * writes a file under Old and lists it with a URL. The result reports how many moved, which listed
 * paths stayed, which were renamed and whether the move was cancelled.
 */
#include "crawl/ProjectFileMove.h"
#include "core/ProgramSettings.h"
#include "project/Project.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class ProjectFileMoveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The global settings' projects folder is pointed into the sandbox before any test runs.
        Settings.ProjectsDir = Box.Path() + u"/Projects/"_qs;
        Old = Box.Path() + u"/Old/"_qs;
        New = Box.Path() + u"/New/"_qs;
    }

    // Writes a file under the old folder and lists it in the project.
    QString AddFile(const QString& relative, const QByteArray& content = "data")
    {
        const QString path = Box.Write(u"Old/"_qs + relative, content);
        // AddRec takes the full path, so the list entry matches the file just written.
        Project.FileList().AddRec(path, u"http://example.com/"_qs + relative, {}, 0, 0, false);
        return path;
    }
    bool Listed(const QString& path) { return Project.FileList().IndexOf(path) >= 0; }

    TSandbox Box;
    TVQProject Project;
    QString Old, New;
};

// Traced cases: a.jpg and sub/deep/b.jpg move with their subfolders; taken.jpg meets a file at New
// and becomes taken-001.jpg; blocked/c.jpg stays because New/blocked is a file; gone.jpg has no
// file but its entry still moves to New; "../escape.jpg" points outside Old and stays; the file
// under Elsewhere is not under Old and is neither moved nor reported. That gives Moved 3 and two
// Stayed paths.
TEST_F(ProjectFileMoveTest, FilesMoveAndTheListFollowsThem)
{
    AddFile(u"a.jpg"_qs, "aaaa");
    AddFile(u"sub/deep/b.jpg"_qs, "bbbb");
    AddFile(u"taken.jpg"_qs, "mine");
    Box.Write(u"New/taken.jpg"_qs, "theirs");
    AddFile(u"blocked/c.jpg"_qs, "cccc");
    Box.Write(u"New/blocked"_qs, "a file where the folder should be");
    Project.FileList().AddRec(Old + u"gone.jpg"_qs, {}, {}, 0, 0, false);
    Project.FileList().AddRec(Old + u"../escape.jpg"_qs, {}, {}, 0, 0, false);
    Box.Write(u"escape.jpg"_qs, "outside");
    const QString outside = Box.Write(u"Elsewhere/d.jpg"_qs, "dddd");
    Project.FileList().AddRec(outside, {}, {}, 0, 0, false);
    Box.Write(u"Old/unlisted/keep.txt"_qs, "not ours");
    QDir().mkpath(Old + u"empty/inner"_qs);

    const TProjectFileMoveResult result = MoveProjectFiles(Project, Old, New);

    EXPECT_EQ(result.Moved, 3);
    EXPECT_FALSE(result.Cancelled);
    EXPECT_EQ(result.Stayed, (QStringList {Old + u"../escape.jpg"_qs, Old + u"blocked/c.jpg"_qs}));
    EXPECT_EQ(result.Renamed, (QStringList {New + u"taken-001.jpg"_qs}));
    EXPECT_EQ(Box.Read(u"New/a.jpg"_qs), "aaaa");
    EXPECT_EQ(Box.Read(u"New/sub/deep/b.jpg"_qs), "bbbb");
    EXPECT_EQ(Box.Read(u"New/taken.jpg"_qs), "theirs");
    EXPECT_EQ(Box.Read(u"New/taken-001.jpg"_qs), "mine");
    EXPECT_EQ(Box.Read(u"Old/blocked/c.jpg"_qs), "cccc");
    EXPECT_EQ(Box.Read(u"escape.jpg"_qs), "outside");
    for (const QString& path : {New + u"a.jpg"_qs, New + u"sub/deep/b.jpg"_qs, New + u"taken-001.jpg"_qs,
             Old + u"blocked/c.jpg"_qs, New + u"gone.jpg"_qs, outside, Old + u"../escape.jpg"_qs})
        EXPECT_TRUE(Listed(path)) << path.toStdString();
    // Seven entries: none was dropped or doubled, and the list stays sorted after its paths
    // changed.
    EXPECT_EQ(Project.FileList().Count(), 7);
    EXPECT_TRUE(Project.FileList().Sorted());

    // Emptied folders go; folders holding anything stay.
    EXPECT_FALSE(QFileInfo::exists(Old + u"sub"_qs));
    EXPECT_FALSE(QFileInfo::exists(Old + u"empty"_qs));
    EXPECT_TRUE(QFileInfo::exists(Old + u"unlisted/keep.txt"_qs));
    EXPECT_TRUE(QFileInfo::exists(Old + u"blocked/c.jpg"_qs));
}

TEST_F(ProjectFileMoveTest, CancelLeavesTheRestWhereItIs)
{
    for (int i = 0; i < 10; ++i)
        AddFile(QStringLiteral("f%1.jpg").arg(i));
    // Only listed files under Old are counted.
    EXPECT_EQ(CountFilesToMove(Project, Old), 10);
    const TProjectFileMoveResult result
        = MoveProjectFiles(Project, Old, New, [](int done, int total) { return total == 10 && done < 4; });
    EXPECT_TRUE(result.Cancelled);
    EXPECT_EQ(result.Moved, 4);
    EXPECT_EQ(result.Stayed.size(), 6);
    int atNew = 0;
    // Every entry, moved or not, still names a file that exists.
    for (int i = 0; i < Project.FileList().Count(); ++i) {
        const QString& path = Project.FileList().Strings(i);
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        atNew += path.startsWith(New);
    }
    EXPECT_EQ(atNew, 4);
}

TEST_F(ProjectFileMoveTest, AFolderThatCannotBeMadeMovesNothing)
{
    AddFile(u"a.jpg"_qs);
    // New is a file, so its folder cannot be made: the call throws before anything moves and the
    // list keeps the old path.
    Box.Write(u"New"_qs, "a file");
    EXPECT_THROW(MoveProjectFiles(Project, Old, New), Exception);
    EXPECT_TRUE(Listed(Old + u"a.jpg"_qs));
    EXPECT_TRUE(QFile::exists(Old + u"a.jpg"_qs));
}

} // namespace
