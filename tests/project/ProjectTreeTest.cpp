/*
 * Tests for TProjectTree, the item model that loads the project tree file and the per-index
 * project files of the projects folder into folder and project nodes, and saves them back. Each
 * test writes files into the fixture's folder, calls Load, and checks the result through Dump,
 * which lists nodes in display order, or through the bytes SaveProjects writes. The fixture
 * attaches a QAbstractItemModelTester to the shared tree, so every model change a test makes is
 * also checked for consistent signals. Load must run before the tree is used, and files that fail
 * to load are reported through TakeLoadProblems.
 */
#include "project/ProjectTree.h"

#include "ProjectFixture.h"
#include "core/Exception.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

class ProjectTreeTest : public ProjectFolderTest
{
protected:
    // The base SetUp runs first so the fixture's folders and Settings exist. The tester is
    // attached afterwards so it watches every change the test body makes, and Fatal mode aborts
    // the test at the first inconsistent model signal.
    void SetUp() override
    {
        ProjectFolderTest::SetUp();
        Tester = std::make_unique<QAbstractItemModelTester>(&Tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    void WriteTree(const QByteArray& text) { Box.Write(u"data/Projects_v4/prj_tree"_qs, text); }
    QByteArray TreeBytes() const { return Box.Read(u"data/Projects_v4/prj_tree"_qs); }

    // The tree as text: one node per line, indented by depth, "+" for expanded folders.
    QString Dump() const
    {
        QString out;
        // AllNodes yields nodes depth first, each parent before its children, as the expected
        // dumps show.
        for (TProjectNode* node : Tree.AllNodes())
            out += QString(node->Level() * 2, u' ') + node->Text() + (node->IsFolder() && node->Expanded() ? u"+"_qs : QString())
                + u'\n';
        return out;
    }

    // Returns the first node in display order whose text matches, or nullptr. Tests dereference
    // the result, so the names they look up must exist and be unique.
    TProjectNode* Find(const QString& text) const
    {
        for (TProjectNode* node : Tree.AllNodes())
            if (node->Text() == text)
                return node;
        return nullptr;
    }

    TVQProjects Projects;
    // Declared after Projects, so the pointer it takes refers to a list that is already built and
    // outlives the tree.
    TProjectTree Tree{&Projects};
    // Declared last, so it is destroyed first and never checks a tree that is being torn down.
    std::unique_ptr<QAbstractItemModelTester> Tester;
};

TEST_F(ProjectTreeTest, FiveLineExampleLoadsAndSavesAsItWas)
{
    WriteProject(0x0001A2F3, u"Cats"_qs);
    WriteProject(0x7FFFFE00, u"Dogs"_qs, u"http://example.com/dogs"_qs, psFinished);
    // Each line is tabs for depth, then a tag: "/pr/" for the projects root, "/f/+" or "/f/-" for
    // an expanded or collapsed folder followed by its name, and "/p/" followed by the name of a
    // project file. Lines end in CR LF.
    const QByteArray text = "/unknown/\r\n/pr/\r\n\t/f/+Photos\r\n\t\t/p/0001A2F3\r\n\t/p/7FFFFE00\r\n";
    WriteTree(text);

    Tree.Load();
    // Added after Load; the browser entry appears first in the dump, ahead of the projects root.
    Tree.AddBrowserEntry();
    EXPECT_EQ(Dump(), u"{ Web Browser }\nMy Projects\n  Photos+\n    Cats\n  Dogs\n"_qs);
    EXPECT_EQ(Projects.Count(), 2);
    EXPECT_TRUE(Tree.ProjectRoot()->Expanded());
    // The image follows the project state. Dogs was written as psFinished, while Cats has the
    // default state, which shows as stopped.
    EXPECT_EQ(Find(u"Dogs"_qs)->ImageIndex(), TreeImage::ProjectFinished);
    EXPECT_EQ(Find(u"Cats"_qs)->ImageIndex(), TreeImage::ProjectStopped);
    // The selected image of an expanded folder is the open-folder image.
    EXPECT_EQ(Tree.data(Tree.IndexOf(Find(u"Photos"_qs)), TProjectTree::SelectedImageIndexRole).toInt(),
              TreeImage::FolderOpen);
    EXPECT_EQ(Tree.GetNodeByUrl(u"http://example.com/dogs"_qs), Find(u"Dogs"_qs));

    Tree.SaveProjects();
    // Saving reproduces the loaded file byte for byte, including its first line, the CR LF endings
    // and the folder's "+" flag.
    EXPECT_EQ(TreeBytes(), text);
}

TEST_F(ProjectTreeTest, BadLinesAreDroppedAndTheNextLineAttachesToTheLastKeptNode)
{
    WriteProject(0x100, u"Kept"_qs);
    WriteProject(0x200, u"Deep"_qs);
    WriteProject(0x300, u"No address"_qs, QString());
    Box.Write(u"data/Projects_v4/00000400"_qs, "");           // empty
    Box.Write(u"data/Projects_v4/00000000"_qs, "x");          // index 0
    Box.Write(u"data/Projects_v4/00000500"_qs, "\x05garbage"); // unreadable
    Box.Write(u"outside"_qs, "must stay");
    // Every line from "/p/00000999" to the repeated "/p/00000100" is dropped. The four-tab line
    // then sits two levels below the kept "Kept" line and becomes its child. "Open" returns to the
    // depth of the projects, inside "Closed".
    WriteTree("/pr/\r\n"
              "\t/f/-Closed\r\n"
              "\t\t/p/00000999\r\n" // no such file
              "\t\t/p/00000400\r\n"
              "\t\t/p/00000000\r\n"
              "\t\t/p/00000300\r\n"
              "\t\t/p/00000500\r\n"
              "\t\t/ir/\r\n"
              "\t\t/p/../../outside\r\n"
              "\t\t/p/00000100\r\n"
              "\t\t/p/00000100\r\n"     // already loaded
              "\t\t\t\t/p/00000200\r\n" // two levels deeper: child of the line before
              "\t\t/f/+Open\r\n");

    Tree.Load();
    EXPECT_EQ(Dump(), u"My Projects\n  Closed\n    Kept\n      Deep\n    Open+\n"_qs);
    // Files that do not load are moved aside, never deleted, and each is reported once.
    for (const char* damaged : {"00000400", "00000000", "00000300", "00000500"}) {
        const QString name = Settings.ProjectsDir + QString::fromLatin1(damaged);
        EXPECT_FALSE(QFile::exists(name)) << damaged;
        EXPECT_TRUE(QFile::exists(name + u".damaged"_qs)) << damaged;
    }
    // Only the four files that exist but fail to load produce a message. The missing file, the
    // "/ir/" line, the path outside the folder and the duplicate are dropped silently.
    // TakeLoadProblems hands the list over and empties it, so a second call returns nothing.
    const QStringList problems = Tree.TakeLoadProblems();
    ASSERT_EQ(problems.size(), 4);
    EXPECT_EQ(problems[0], u"The project file %1 could not be loaded (Invalid project file). It was moved to %1.damaged."_qs.arg(
                               Settings.ProjectsDir + u"00000400"_qs));
    EXPECT_TRUE(Tree.TakeLoadProblems().isEmpty());
    EXPECT_EQ(Box.Read(u"data/Projects_v4/00000500.damaged"_qs), "\x05garbage");
    EXPECT_TRUE(QFile::exists(ProjectFile(0x100)));
    // A "/p/" path that climbs out of the projects folder is neither loaded nor moved aside.
    EXPECT_EQ(Box.Read(u"outside"_qs), "must stay");

    // The names of missing files are gone after the next save.
    Tree.SaveProjects();
    // The dropped lines are not written back, and Deep is saved one tab below Kept.
    EXPECT_EQ(TreeBytes(), "/pr/\r\n\t/f/-Closed\r\n\t\t/p/00000100\r\n\t\t\t/p/00000200\r\n\t\t/f/+Open\r\n");
}

TEST_F(ProjectTreeTest, ProjectFilesTheTreeDoesNotNameAreRecovered)
{
    WriteProject(0x100, u"Listed"_qs);
    WriteProject(0xABC, u"Dropped in by hand"_qs);
    Box.Write(u"data/Projects_v4/00000ABC.skf"_qs, "\xEF\xBB\xBF");
    Box.Write(u"data/Projects_v4/0000ABCD.skp"_qs, "not a project file");
    Box.Write(u"data/Projects_v4/notes"_qs, "not hexadecimal");
    Box.Write(u"data/Projects_v4/00000DEF"_qs, "broken");
    WriteTree("/pr/\r\n\t/f/+A\r\n\t\t/p/00000100\r\n");

    // A project file that the tree does not name is loaded and appended at the root after the
    // tree's own nodes. Names with an extension, or not in hex, are left where they are. A file
    // that fails to load is moved aside, just as a named one would be.
    Tree.Load();
    EXPECT_EQ(Dump(), u"My Projects\n  A+\n    Listed\n  Dropped in by hand\n"_qs);
    EXPECT_FALSE(QFile::exists(ProjectFile(0xDEF)));
    EXPECT_EQ(Box.Read(u"data/Projects_v4/00000DEF.damaged"_qs), "broken");
    EXPECT_TRUE(QFile::exists(Settings.ProjectsDir + u"notes"_qs));
}

TEST_F(ProjectTreeTest, FilesNamedAfterAnotherIndexKeepTheirProjects)
{
    // A copy whose index is free moves to that index's name, written before the copy goes,
    // and its working files follow it.
    const QString moved = WriteProject(0x1234, u"Moved"_qs);
    // The file now named 0000ABCD still holds a project whose index is 0x1234.
    ASSERT_TRUE(QFile::rename(moved, ProjectFile(0xABCD)));
    Box.Write(u"data/Projects_v4/0000ABCD.skf"_qs, "\xEF\xBB\xBF");
    // A copy of a project that is there too keeps its own name: the original is not touched,
    // even though it loads after the copy.
    const QString original = WriteProject(0x7000, u"Original"_qs);
    // 00006000 holds the same bytes as 00007000, and so the same stored project.
    ASSERT_TRUE(QFile::copy(original, ProjectFile(0x6000)));
    const QByteArray originalBytes = Box.Read(u"data/Projects_v4/00007000"_qs);

    Tree.Load();
    EXPECT_EQ(Projects.Count(), 3);
    EXPECT_FALSE(QFile::exists(ProjectFile(0xABCD)));
    EXPECT_TRUE(QFile::exists(ProjectFile(0x1234) + u".skf"_qs));
    EXPECT_FALSE(QFile::exists(ProjectFile(0xABCD) + u".skf"_qs));
    EXPECT_EQ(Box.Read(u"data/Projects_v4/00007000"_qs), originalBytes);
    // For every loaded project, the file named after its index exists and reloads with that same
    // index.
    for (int i = 0; i < Projects.Count(); ++i) {
        const TVQProject* p = Projects.Items(i);
        SCOPED_TRACE(p->Title().toStdString());
        // Each project is on disk under its own index at once, with no save of the tree.
        EXPECT_TRUE(QFile::exists(ProjectFile(quint32(p->Index()))));
        TVQProject reloaded;
        reloaded.LoadFromFile(ProjectFile(quint32(p->Index())));
        EXPECT_EQ(reloaded.Index(), p->Index());
    }
    EXPECT_TRUE(Tree.TakeLoadProblems().isEmpty());
}

// Damaged project files, as a disk or an editor leaves them: whatever the damage, the other
// project loads, and the damaged one is loaded or moved aside with a message, never lost.
TEST_F(ProjectTreeTest, DamagedProjectFilesAreNeverLost)
{
    const QString good = WriteProject(0x100, u"Good"_qs);
    const QString victim = WriteProject(0x200, u"Victim"_qs, u"http://example.com/victim"_qs);
    const QByteArray intact = Box.Read(u"data/Projects_v4/00000200"_qs);
    const QByteArray goodBytes = Box.Read(u"data/Projects_v4/00000100"_qs);

    // Each damage is built from the intact victim bytes, so every case starts from a real project
    // file.
    std::vector<std::pair<std::string, QByteArray>> damages = {
        {"empty", QByteArray()},
        {"cut in half", intact.left(intact.size() / 2)},
        {"zeros", QByteArray(intact.size(), '\0')},
        {"huge name length", QByteArray("\xFF\xFF\xFF\x7F") + intact.mid(4)},
        {"unknown type", intact.left(4 + 13) + "\x7F" + intact.mid(4 + 14)},
    };
    // Single-bit flips across the whole file (a prime stride keeps the test quick and meets every kind of record).
    for (qsizetype bit = 0; bit < intact.size() * 8; bit += 89) {
        QByteArray flipped = intact;
        // bit / 8 picks the byte and bit % 8 the bit within it. For example, bit 89 flips bit 1 of
        // byte 11.
        flipped[bit / 8] = char(flipped[bit / 8] ^ (1 << (bit % 8)));
        damages.emplace_back("bit " + std::to_string(bit), flipped);
    }
    for (const auto& [what, bytes] : damages) {
        SCOPED_TRACE(what);
        // The folder is emptied each round so that .damaged files left by the previous case are
        // not counted again.
        const QDir folder(Settings.ProjectsDir);
        for (const QString& name : folder.entryList(QDir::Files))
            QFile::remove(folder.filePath(name));
        Box.Write(u"data/Projects_v4/00000100"_qs, goodBytes);
        Box.Write(u"data/Projects_v4/00000200"_qs, bytes);
        // A tree of its own, without the model checks, which would take most of the time.
        TVQProjects projects;
        TProjectTree tree(&projects);
        tree.Load();

        // The good project loads whatever the damage to the other file.
        ASSERT_TRUE(projects.GetItemByIndex(0x100));
        const QStringList problems = tree.TakeLoadProblems();
        const QStringList aside = QDir(Settings.ProjectsDir).entryList({u"*.damaged"_qs}, QDir::Files);
        // There is exactly one message for each file moved aside.
        EXPECT_EQ(problems.size(), aside.size());
        if (aside.isEmpty()) {
            // It loaded, damage and all: it is on disk under its index.
            ASSERT_EQ(projects.Count(), 2);
            for (int i = 0; i < projects.Count(); ++i)
                EXPECT_TRUE(QFile::exists(ProjectFile(quint32(projects.Items(i)->Index()))));
        } else {
            EXPECT_EQ(projects.Count(), 1);
            EXPECT_EQ(aside, QStringList({u"00000200.damaged"_qs}));
            // The file is moved aside with its bytes unchanged, so nothing of the damaged project
            // is lost.
            EXPECT_EQ(Box.Read(u"data/Projects_v4/00000200.damaged"_qs), bytes);
        }
    }
    EXPECT_TRUE(QFile::exists(good));
    Q_UNUSED(victim);
}

TEST_F(ProjectTreeTest, WithoutTreeFileTheRootHoldsEveryProject)
{
    WriteProject(0x100, u"One"_qs);
    // With no tree file at all, each project file found becomes a child of the root.
    Tree.Load();
    EXPECT_EQ(Dump(), u"My Projects\n  One\n"_qs);
}

TEST_F(ProjectTreeTest, LeftoverOldTreeIsMerged)
{
    WriteProject(0x100, u"Current"_qs);
    WriteProject(0x200, u"Old"_qs);
    WriteTree("/pr/\r\n\t/p/00000100\r\n");
    // The names in prj_tree_old are merged in after the current tree's nodes, and the old file is
    // removed.
    Box.Write(u"data/Projects_v4/prj_tree_old"_qs, "/pr/\r\n\t/p/00000200\r\n");
    Tree.Load();
    EXPECT_EQ(Dump(), u"My Projects\n  Current\n  Old\n"_qs);
    EXPECT_FALSE(QFile::exists(Settings.ProjectsDir + u"prj_tree_old"_qs));
}

TEST_F(ProjectTreeTest, SortModes)
{
    Tree.Load();
    TProjectNode* root = Tree.ProjectRoot();
    for (const QString& title : {u"zeta"_qs, u"Alpha"_qs, u"beta"_qs}) {
        auto* project = new TVQProject;
        project->SetTitle(title);
        project->StartUrls().Add(u"http://example.com/"_qs + title);
        Tree.InsertProject(project, root);
    }
    TProjectNode* lower = Tree.AddNode(root, nkFolder, u"b"_qs);
    Tree.AddNode(root, nkFolder, u"B"_qs);
    // After a one-node sort the folders come first, "B" ahead of "b", and the projects keep the
    // order they were inserted in.
    Tree.Sort(root, smOneNode);
    EXPECT_EQ(Dump(), u"My Projects\n  B\n  b\n  zeta\n  Alpha\n  beta\n"_qs);

    // Renaming places the folder again: "A" now sorts ahead of "B".
    Tree.Rename(lower, u"A"_qs);
    EXPECT_EQ(Dump(), u"My Projects\n  A\n  B\n  zeta\n  Alpha\n  beta\n"_qs);
    // A name made only of blanks is refused, and Rename returns false.
    EXPECT_FALSE(Tree.Rename(lower, u"  "_qs));

    // smFull with nullptr sorts the whole tree, and projects are ordered by title without regard
    // to case.
    Tree.Sort(nullptr, smFull);
    EXPECT_EQ(Dump(), u"My Projects\n  A\n  B\n  Alpha\n  beta\n  zeta\n"_qs);
}

TEST_F(ProjectTreeTest, DropFolderPathsMatchTrimmedInAnyCase)
{
    Tree.Load();
    // Missing folders along the path are created and left expanded.
    TProjectNode* work = Tree.GetDefDropFolderNode(u"Work"_qs);
    TProjectNode* photos = Tree.GetDefDropFolderNode(u"Work/Photos"_qs);
    // Leading, trailing and doubled slashes are ignored, each part is trimmed, and names match in
    // any case.
    EXPECT_EQ(Tree.GetDefDropFolderNode(u"/work// PHOTOS /"_qs), photos);
    EXPECT_EQ(photos->Parent(), work);
    EXPECT_TRUE(photos->Expanded());
    // FolderPath gives the path of the folder's parent, not including the folder itself: "Work"
    // for Work/Photos.
    EXPECT_EQ(Tree.FolderPath(photos), u"Work"_qs);
    EXPECT_EQ(Tree.GetDefDropFolderNode(u"/"_qs), Tree.ProjectRoot());

    // Without a path: the setting, else the drop basket.
    TProjectNode* basket = Tree.GetDefDropFolderNode(QString());
    EXPECT_EQ(basket->Text(), u"{ Drop Basket }"_qs);
    EXPECT_EQ(Tree.ProjectRoot()->Child(0), basket); // new folders come first
    Settings.DefDropProjectFolder = u"Work/Inbox"_qs;
    EXPECT_EQ(Tree.GetDefDropFolderNode(QString())->Parent(), work);

    // A path deeper than the tree takes is refused before any folder is made.
    const QString deepest = QStringList(TProjectTree::MaxFolderDepth, u"d"_qs).join(u'/');
    TProjectNode* node = Tree.GetDefDropFolderNode(deepest);
    EXPECT_EQ(Tree.FolderPath(node).count(u'/') + 1, TProjectTree::MaxFolderDepth - 1);
    const QString before = Dump();
    try {
        Tree.GetDefDropFolderNode(u"e/"_qs + deepest);
        FAIL() << "a path of 65 folders was taken";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"The folder path \"e/d/d/...\" is 65 folders deep; the project tree takes at most 64."_qs);
    }
    // The refused path created no folder, not even "e".
    EXPECT_EQ(Dump(), before);
}

TEST_F(ProjectTreeTest, MovingFoldersAndProjects)
{
    WriteProject(0x100, u"P1"_qs);
    WriteProject(0x200, u"P2"_qs);
    WriteTree("/pr/\r\n\t/f/+F\r\n\t\t/f/+Inner\r\n\t/p/00000100\r\n\t/p/00000200\r\n");
    Tree.Load();
    TProjectNode* folder = Find(u"F"_qs);
    TProjectNode* p2 = Find(u"P2"_qs);

    // Onto a project: before it (and the folders of the new parent come first again).
    EXPECT_FALSE(Tree.CanMove(folder, Find(u"Inner"_qs)));
    EXPECT_FALSE(Tree.CanMove(Tree.ProjectRoot(), p2));
    // Dropped onto a project, P2 goes just before P1.
    Tree.MoveNode(p2, Find(u"P1"_qs));
    EXPECT_EQ(Dump(), u"My Projects\n  F+\n    Inner+\n  P2\n  P1\n"_qs);
    // Dropped onto P2, Inner leaves F for the root and lands ahead of P2, among the root's
    // folders.
    Tree.MoveNode(Find(u"Inner"_qs), p2);
    EXPECT_EQ(Dump(), u"My Projects\n  F+\n  Inner+\n  P2\n  P1\n"_qs);
    // Dropped onto a folder, P1 goes inside it.
    Tree.MoveNode(Find(u"P1"_qs), folder);
    EXPECT_EQ(Dump(), u"My Projects\n  F+\n    P1\n  Inner+\n  P2\n"_qs);
    // The tree is saved after each move.
    EXPECT_EQ(TreeBytes(), "/pr/\r\n\t/f/+F\r\n\t\t/p/00000100\r\n\t/f/+Inner\r\n\t/p/00000200\r\n");
}

TEST_F(ProjectTreeTest, DeletingAFolderRemovesItsProjectsAndTheirFilesOnlyWhenAsked)
{
    Tree.Load();
    TProjectNode* folder = Tree.GetDefDropFolderNode(u"Gone"_qs);
    TProjectNode* sub = Tree.GetDefDropFolderNode(u"Gone/Sub"_qs);
    // Each project gets its own destination folder with one downloaded file recorded in its file
    // list, saved resume data and a thumbnail cache file, so a delete can be checked against all
    // of them. The lambda returns the project's base file name.
    const auto addProject = [&](TProjectNode* target, const QString& title) {
        auto* project = new TVQProject;
        project->SetTitle(title);
        project->StartUrls().Add(u"http://example.com/"_qs);
        project->SetDestinationDir(Settings.DefDestDir + title);
        const QString file = Box.Write(u"Downloads/"_qs + title + u"/sub/pic.jpg"_qs, "jpeg");
        project->FileList().AddRec(file, u"http://example.com/pic.jpg"_qs, QString(), 0, 0, false);
        Tree.InsertProject(project, target);
        project->SaveResumeUrls();
        Box.Write(u"data/Thumbs/"_qs + Hex8(quint32(project->Index())) + u".thumbs"_qs, "thumbs");
        return project->BaseFileName();
    };
    const QString keptBase = addProject(folder, u"KeepFiles"_qs);
    const QString trashedBase = addProject(sub, u"TrashFiles"_qs);
    QStringList deleted;
    // Called once for each project that a delete removes.
    Tree.OnDeleteProject = [&](TVQProject* project) { deleted << project->Title(); };

    // Files stay unless asked for.
    Tree.DeleteNode(sub, TDeleteOptions{});
    EXPECT_EQ(deleted, QStringList{u"TrashFiles"_qs});
    EXPECT_TRUE(QFile::exists(Settings.DefDestDir + u"TrashFiles/sub/pic.jpg"_qs));
    for (const QString& ext : TVQProject::ProjectFileExts)
        EXPECT_FALSE(QFile::exists(trashedBase + ext));
    EXPECT_FALSE(QFile::exists(trashedBase));

    TDeleteOptions options;
    options.DeleteFiles = true;
    options.ToRecycleBin = true;
    // Deleting Gone removes the remaining project, its files and its downloads; the folder nodes
    // go with it.
    Tree.DeleteNode(folder, options);
    EXPECT_EQ(Dump(), u"My Projects\n"_qs);
    EXPECT_EQ(Projects.Count(), 0);
    EXPECT_FALSE(QFile::exists(keptBase));
    EXPECT_FALSE(QFile::exists(keptBase + u".skr"_qs));
    EXPECT_FALSE(QFile::exists(Settings.ThumbCacheDir + QFileInfo(keptBase).fileName() + u".thumbs"_qs));
    // The downloads went to the trash, and the folder they left, empty, went away.
    EXPECT_FALSE(QDir(Settings.DefDestDir + u"KeepFiles"_qs).exists());
    // The freedesktop trash under the generic data location; the downloaded picture is looked for
    // there by pattern.
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Trash/files"_qs;
    EXPECT_FALSE(QDir(trash).entryList({u"pic*.jpg"_qs}, QDir::Files).isEmpty());

    // The root itself is never removed.
    Tree.DeleteNode(Tree.ProjectRoot(), options);
    EXPECT_EQ(Dump(), u"My Projects\n"_qs);
}

TEST_F(ProjectTreeTest, DeletingCompletedProjectsLeavesTheOthers)
{
    WriteProject(0x100, u"Done"_qs, u"http://example.com/1"_qs, psFinished);
    WriteProject(0x200, u"Stopped"_qs, u"http://example.com/2"_qs, psStopped);
    WriteProject(0x300, u"Queued"_qs, u"http://example.com/3"_qs, psQueued);
    WriteProject(0x400, u"Also done"_qs, u"http://example.com/4"_qs, psFinished);
    Box.Write(u"Downloads/keep.jpg"_qs, "x");
    WriteTree("/pr/\r\n\t/p/00000100\r\n\t/p/00000200\r\n\t/f/+F\r\n\t\t/p/00000300\r\n\t\t/p/00000400\r\n");
    Tree.Load();
    for (const QString& name : {u"data/Projects_v4/00000100.skf"_qs, u"data/Thumbs/00000100.thumbs"_qs,
                                u"data/Projects_v4/00000200.skf"_qs, u"data/Thumbs/00000200.thumbs"_qs})
        Box.Write(name, "\xEF\xBB\xBF");

    // Only the two psFinished projects are removed. The stopped and queued ones stay, and folder F
    // stays even though it lost a project.
    Tree.DeleteCompletedProjects();
    EXPECT_EQ(Dump(), u"My Projects\n  Stopped\n  F+\n    Queued\n"_qs);
    // A deleted project leaves none of its own files behind; the others keep theirs.
    EXPECT_FALSE(QFile::exists(ProjectFile(0x100)));
    EXPECT_FALSE(QFile::exists(ProjectFile(0x100) + u".skf"_qs));
    EXPECT_FALSE(QFile::exists(Box.File(u"data/Thumbs/00000100.thumbs"_qs)));
    EXPECT_TRUE(QFile::exists(ProjectFile(0x200) + u".skf"_qs));
    EXPECT_TRUE(QFile::exists(Box.File(u"data/Thumbs/00000200.thumbs"_qs)));
    // A destination folder with files stays.
    EXPECT_TRUE(QFile::exists(Settings.DefDestDir + u"keep.jpg"_qs));
}

TEST_F(ProjectTreeTest, RenamingAProjectRenamesItsTitle)
{
    WriteProject(0x100, u"Before"_qs);
    Tree.Load();
    TProjectNode* node = Find(u"Before"_qs);
    // Editing a project node through the model sets the project's title and marks it changed, so
    // SaveProjects writes it.
    EXPECT_TRUE(Tree.setData(Tree.IndexOf(node), u"After"_qs));
    EXPECT_TRUE(node->Project()->Changed());
    Tree.SaveProjects();
    TVQProject reloaded;
    reloaded.LoadFromFile(ProjectFile(0x100));
    EXPECT_EQ(reloaded.Title(), u"After"_qs);
    // Only projects and folders take names.
    EXPECT_FALSE(Tree.flags(Tree.IndexOf(Tree.ProjectRoot())) & Qt::ItemIsEditable);
}

TEST_F(ProjectTreeTest, FolderNamesOutsideTheCodePageSurvive)
{
    Tree.Load();
    Tree.GetDefDropFolderNode(u"\u041a\u043e\u0442\u044b"_qs);
    Tree.SaveProjects();
    // A name outside the code page makes the whole file be written as UTF-8 with a byte order
    // mark, which a fresh tree reads back.
    EXPECT_TRUE(TreeBytes().startsWith("\xEF\xBB\xBF"));
    TProjectTree again(&Projects);
    again.Load();
    EXPECT_EQ(again.ProjectRoot()->Child(0)->Text(), u"\u041a\u043e\u0442\u044b"_qs);

    // Text the code page holds is written in it.
    again.Rename(again.ProjectRoot()->Child(0), u"Caf\u00e9"_qs);
    again.SaveProjects();
    // Once every name fits the code page, the file is written in it without the mark, with é as a
    // single byte.
    EXPECT_EQ(TreeBytes(), "/pr/\r\n\t/f/+Caf\xE9\r\n");
}

TEST_F(ProjectTreeTest, LoadingAndSavingRewritesNoUnchangedProject)
{
    const QString listed = WriteProject(0x100, u"Listed"_qs);
    const QString lost = WriteProject(0x200, u"Recovered"_qs);
    WriteTree("/pr/\r\n\t/p/00000100\r\n");
    // Both files are dated a day back, so any rewrite would change their modification time.
    const QDateTime old = QDateTime::currentDateTime().addDays(-1);
    for (const QString& fileName : {listed, lost}) {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }

    // Load marks neither the listed project nor the recovered one as changed, so SaveProjects
    // leaves both files alone.
    Tree.Load();
    for (int i = 0; i < Projects.Count(); ++i)
        EXPECT_FALSE(Projects.Items(i)->Changed()) << Projects.Items(i)->Title().toStdString();
    Tree.SaveProjects();
    EXPECT_EQ(QFileInfo(listed).lastModified(), old);
    EXPECT_EQ(QFileInfo(lost).lastModified(), old);

    // A real change is saved.
    Find(u"Listed"_qs)->Project()->SetTitle(u"Renamed"_qs);
    // Only the renamed project's file is rewritten; the recovered one keeps its old time.
    Tree.SaveProjects();
    EXPECT_NE(QFileInfo(listed).lastModified(), old);
    EXPECT_EQ(QFileInfo(lost).lastModified(), old);
}

} // namespace
