#include "core/FileUtils.h"
#include "core/ProgramSettings.h"
#include "project/ProjectExport.h"
#include "project/ProjectFixture.h"
#include "project/ProjectTree.h"
#include "ui/MessageBoxes.h"
#include "ui/ProjectTreeView.h"
#include "ui/Styles.h"
#include "ui/frmConfirmDelete.h"
#include "viewer/FileListView.h"
#include "ui/frmSkarvo.h"
#include "support/Sandbox.h"
#include "ui/PortableDataTest.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The main window over a prepared portable data folder: "My Projects" holds the folder
// Photos (expanded) with the project Cats, and the project Dogs.
class ProjectTreeViewTest : public TPortableDataTest
{
protected:
    void SetUp() override
    {
        TPortableDataTest::SetUp();
        QDir(ImportDir()).removeRecursively();

        CatsFile = Box.Write(u"Downloads/Cats/cat.jpg"_qs, "jpeg");
        TVQProject cats;
        cats.ChangeIndex(0x0001A2F3);
        cats.SetTitle(u"Cats"_qs);
        cats.StartUrls().Add(u"http://example.com/cats/"_qs);
        cats.SetDestinationDir(Settings.DefDestDir + u"Cats"_qs);
        cats.FileList().AddRec(CatsFile, u"http://example.com/cat.jpg"_qs, QString(), 10, 10, false);
        cats.SaveToFile(ProjectFile(0x0001A2F3));
        // Nothing downloads here: the start-up resume of Dogs meets a disk that is too full.
        Settings.MinDiskFreeSpace = 1 << 30;
        WriteProject(0x7FFFFE00, u"Dogs"_qs, u"http://example.com/dogs/"_qs, psStarted);
        Box.Write(u"bin/Data/Projects_v4/prj_tree"_qs, "/unknown/\r\n/pr/\r\n\t/f/+Photos\r\n\t\t/p/0001A2F3\r\n\t/p/7FFFFE00\r\n");
    }
    void Open()
    {
        Form = std::make_unique<TfrmSkarvo>();
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        Tree = Form->ProjectTree();
        View = Form->ProjectTreeView();
    }
    void Close()
    {
        Form->close();
        Form.reset();
    }

    TProjectNode* Find(const QString& text) const
    {
        for (TProjectNode* node : Tree->AllNodes())
            if (node->Text() == text)
                return node;
        return nullptr;
    }
    QPoint Center(TProjectNode* node) const { return View->visualRect(Tree->IndexOf(node)).center(); }
    QAction* Action(const char* name) const { return Form->findChild<QAction*>(QString::fromLatin1(name)); }
    QByteArray TreeFile() const { return Box.Read(u"bin/Data/Projects_v4/prj_tree"_qs); }
    QString Caption() const { return Form->windowTitle(); }

    // Types a name into the open in-place editor and confirms it.
    void TypeName(const QString& name)
    {
        QLineEdit* editor = View->viewport()->findChild<QLineEdit*>();
        ASSERT_TRUE(editor);
        editor->selectAll();
        QTest::keyClicks(editor, name);
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits on the next turn of the event loop.
        EXPECT_TRUE(WaitFor([&] { return !View->IsEditing(); }));
    }

    // Answers the next "Confirm" dialog; the boxes as found are reported.
    void AnswerConfirm(bool yes, bool* filesPreset, bool* recyclePreset)
    {
        QTimer::singleShot(0, [=] {
            auto* dialog = qobject_cast<TfrmConfirmDelete*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->windowTitle(), u"Confirm"_qs);
            *filesPreset = dialog->chkDeleteFiles->isChecked();
            *recyclePreset = dialog->chkRecycleBin->isChecked();
            if (yes)
                dialog->findChild<QPushButton*>(u"btnYes"_qs)->click();
            else
                dialog->reject();
        });
    }

    QString CatsFile;
    std::unique_ptr<TfrmSkarvo> Form;
    TProjectTree* Tree = nullptr;
    TProjectTreeView* View = nullptr;
};

TEST_F(ProjectTreeViewTest, ShowsThePreparedTree)
{
    Open();
    const QAbstractItemModel* model = View->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, 0).data().toString(), u"{ Web Browser }"_qs);
    const QModelIndex root = model->index(1, 0);
    EXPECT_EQ(root.data().toString(), u"My Projects"_qs);
    EXPECT_TRUE(View->isExpanded(root));
    EXPECT_TRUE(View->isExpanded(Tree->IndexOf(Find(u"Photos"_qs))));
    EXPECT_EQ(Find(u"Cats"_qs)->Parent(), Find(u"Photos"_qs));

    // A project that ran at the last exit is queued and resumed at start-up; here the disk
    // check stops it.
    TProjectNode* dogs = Find(u"Dogs"_qs);
    EXPECT_TRUE(WaitFor([&] { return dogs->Project()->Status() == psStopped; }));
    EXPECT_EQ(dogs->ImageIndex(), TreeImage::ProjectStopped);

    // The file count of a project with files; the caption follows the selection.
    EXPECT_EQ(Tree->IndexOf(Find(u"Cats"_qs)).data(TProjectTree::FileCountRole).toInt(), 1);
    EXPECT_EQ(Caption(), u"Skarvo"_qs);
    View->SelectNode(Find(u"Cats"_qs));
    EXPECT_EQ(Caption(), u"Cats - Skarvo"_qs);
    // The desktop appends the display name to a title only when it does not end with it.
    EXPECT_TRUE(Caption().endsWith(QGuiApplication::applicationDisplayName()));
    EXPECT_FALSE(View->grab().isNull());

    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(FileCountText(1234567), u"(1,234,567)    "_qs);
    QLocale::setDefault(saved);

    // The root never collapses.
    View->collapse(root);
    EXPECT_TRUE(View->isExpanded(root));
}

TEST_F(ProjectTreeViewTest, RenameAndNewFolderInPlace)
{
    Open();
    View->SelectNode(Find(u"Cats"_qs));
    QTest::keyClick(View, Qt::Key_F2);
    // Actions wait while a name is edited.
    EXPECT_FALSE(Action("actDeleteProject")->isEnabled());
    TypeName(u"Kittens"_qs);
    EXPECT_TRUE(Action("actDeleteProject")->isEnabled());
    EXPECT_EQ(Caption(), u"Kittens - Skarvo"_qs);

    View->SelectNode(Tree->ProjectRoot());
    Action("actNewFolder")->trigger();
    TProjectNode* created = Tree->ProjectRoot()->Child(0);
    EXPECT_EQ(created->Text(), u"New Folder"_qs);
    EXPECT_EQ(View->SelectedNode(), created);
    TypeName(u"Archive"_qs);
    // The renamed folder takes its place among the folders.
    EXPECT_EQ(Tree->ProjectRoot()->Child(0)->Text(), u"Archive"_qs);
    EXPECT_EQ(Tree->ProjectRoot()->Child(1)->Text(), u"Photos"_qs);

    Close();
    EXPECT_EQ(TreeFile(), "/unknown/\r\n/pr/\r\n\t/f/-Archive\r\n\t/f/+Photos\r\n\t\t/p/0001A2F3\r\n\t/p/7FFFFE00\r\n");
    TVQProject renamed;
    renamed.LoadFromFile(ProjectFile(0x0001A2F3));
    EXPECT_EQ(renamed.Title(), u"Kittens"_qs);
}

TEST_F(ProjectTreeViewTest, DragWithCtrlMovesANode)
{
    Open();
    // Without Ctrl nothing moves.
    QTest::mousePress(View->viewport(), Qt::LeftButton, Qt::NoModifier, Center(Find(u"Dogs"_qs)));
    QTest::mouseMove(View->viewport(), Center(Find(u"Photos"_qs)));
    QTest::mouseRelease(View->viewport(), Qt::LeftButton, Qt::NoModifier, Center(Find(u"Photos"_qs)));
    EXPECT_EQ(Find(u"Dogs"_qs)->Parent(), Tree->ProjectRoot());

    const QPoint start = Center(Find(u"Dogs"_qs));
    QTest::mousePress(View->viewport(), Qt::LeftButton, Qt::ControlModifier, start);
    QTest::mouseMove(View->viewport(), start + QPoint(0, -6));
    EXPECT_TRUE(View->IsDragging());
    QTest::mouseMove(View->viewport(), Center(Find(u"Photos"_qs)));
    QTest::mouseRelease(View->viewport(), Qt::LeftButton, Qt::ControlModifier, Center(Find(u"Photos"_qs)));
    EXPECT_EQ(Find(u"Dogs"_qs)->Parent(), Find(u"Photos"_qs));
    // The tree is saved at once.
    EXPECT_EQ(TreeFile(), "/unknown/\r\n/pr/\r\n\t/f/+Photos\r\n\t\t/p/0001A2F3\r\n\t\t/p/7FFFFE00\r\n");

    // A folder dropped on a project goes before it.
    const QPoint folder = Center(Find(u"Photos"_qs));
    QTest::mousePress(View->viewport(), Qt::LeftButton, Qt::ControlModifier, folder);
    QTest::mouseMove(View->viewport(), folder + QPoint(0, 8));
    QTest::mouseMove(View->viewport(), Center(Find(u"Cats"_qs)));
    QTest::mouseRelease(View->viewport(), Qt::LeftButton, Qt::ControlModifier, Center(Find(u"Cats"_qs)));
    EXPECT_EQ(Find(u"Photos"_qs)->Parent(), Tree->ProjectRoot()); // never into itself
}

TEST_F(ProjectTreeViewTest, DeleteAsksAndShiftChoosesTheRecycleBin)
{
    Settings.ConfirmDeleteProject = true;
    Settings.DeletePicturesWhenDeletingProject = true;
    Settings.DeleteFilesToRecycleBin = false;
    Open();
    View->SelectNode(Find(u"Photos"_qs));
    View->setFocus();

    bool files = false, recycle = true;
    AnswerConfirm(false, &files, &recycle);
    QTest::keyClick(View, Qt::Key_Delete);
    EXPECT_TRUE(files);
    EXPECT_FALSE(recycle);
    EXPECT_TRUE(Find(u"Photos"_qs)); // cancelled

    AnswerConfirm(true, &files, &recycle);
    QTest::keyClick(View, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_TRUE(recycle);
    EXPECT_FALSE(Find(u"Photos"_qs));
    EXPECT_FALSE(Find(u"Cats"_qs));
    EXPECT_EQ(Form->Projects()->Count(), 1);
    EXPECT_FALSE(QFile::exists(CatsFile));
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Trash/files"_qs;
    EXPECT_FALSE(QDir(trash).entryList({u"cat*.jpg"_qs}, QDir::Files).isEmpty());
    EXPECT_FALSE(QFile::exists(ProjectFile(0x0001A2F3)));
    EXPECT_FALSE(QFile::exists(ProjectFile(0x0001A2F3) + u".skf"_qs));

    // Without confirmation the choices are the settings'.
    Settings.ConfirmDeleteProject = false;
    Settings.DeletePicturesWhenDeletingProject = false;
    View->SelectNode(Find(u"Dogs"_qs));
    Action("actDeleteProject")->trigger();
    EXPECT_EQ(Form->Projects()->Count(), 0);

    Close();
    EXPECT_EQ(TreeFile(), "/unknown/\r\n/pr/\r\n");
}

TEST_F(ProjectTreeViewTest, ExportAndImportThroughFilesAndTheClipboard)
{
    Open();
    TVQProject* cats = Find(u"Cats"_qs)->Project();
    cats->SetRepositoryId(31);
    const QString file = Box.File(u"cats.skprj"_qs);
    Form->ExportProjectToFile(cats, file);
    EXPECT_TRUE(Box.Read(u"cats.skprj"_qs).contains("Path=\"Photos\"\r\n"));

    // The same shared project is refused.
    Form->ImportProjectFromFile(file);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Kind, TMessageKind::Warning);
    EXPECT_EQ(Messages[0].Text, u"That project is already in the list."_qs);
    EXPECT_EQ(Form->Projects()->Count(), 2);

    // A newer format warns and imports all the same, under the nearest folder.
    Box.Write(u"newer.skprj"_qs, "[General]\r\nTitle=\"Birds\"\r\nFormatVersion=4.1\r\n[StartingAddresses]\r\nCount=1\r\n"
                                 "URL1=\"http://example.com/birds/\"\r\n");
    View->SelectNode(Find(u"Cats"_qs));
    Form->ImportProjectFromFile(Box.File(u"newer.skprj"_qs));
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_TRUE(Messages[1].Text.startsWith(u"This project has been created with newer version of Skarvo"_qs));
    TProjectNode* birds = Find(u"Birds"_qs);
    ASSERT_TRUE(birds);
    EXPECT_EQ(birds->Parent(), Find(u"Photos"_qs));
    EXPECT_EQ(View->SelectedNode(), birds);
    EXPECT_TRUE(QFile::exists(ProjectFile(quint32(birds->Project()->Index()))));

    // The clipboard.
    Form->ExportProjectToClipboard(Find(u"Dogs"_qs)->Project());
    EXPECT_EQ(Messages.back().Text, u"Project has been copied to clipboard."_qs);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(u"[General]\r\nTitle=\"Dogs\"\r\n"_qs));
    Form->ImportProjectFromClipboard();
    EXPECT_EQ(Form->Projects()->Count(), 4);
    QGuiApplication::clipboard()->setText(u"no project here"_qs);
    Form->ImportProjectFromClipboard();
    EXPECT_EQ(Messages.back().Text, u"Clipboard does not contain project data."_qs);
    EXPECT_EQ(Form->Projects()->Count(), 4);
}

TEST_F(ProjectTreeViewTest, ProjectFilesWaitingInTheImportFolderAreFiledAtStart)
{
    ForceDirectories(ImportDir());
    const auto write = [](const QString& name, const QByteArray& text) {
        QFile file(ImportDir() + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(u"a.skprj"_qs, "[General]\r\nTitle=\"Owls\"\r\nFormatVersion=5\r\nPath=\"Work/Birds\"\r\n"
                         "[StartingAddresses]\r\nCount=1\r\nURL1=\"http://example.com/owls/\"\r\n");
    write(u"b.skprj"_qs, "[General]\r\nTitle=\"Crows\"\r\nFormatVersion=5\r\n");
    write(u"c.txt"_qs, "not a project");

    Open();
    ASSERT_TRUE(WaitFor([&] { return Find(u"Crows"_qs); }));
    EXPECT_EQ(Tree->FolderPath(Find(u"Owls"_qs)), u"Work/Birds"_qs);
    EXPECT_EQ(Find(u"Crows"_qs)->Parent()->Text(), u"{ Drop Basket }"_qs);
    EXPECT_EQ(View->SelectedNode(), Find(u"Owls"_qs));
    // Only the first file speaks.
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_TRUE(Messages[0].Text.contains(u"newer version"_qs));
    EXPECT_FALSE(QFile::exists(ImportDir() + u"a.skprj"_qs));
    EXPECT_FALSE(QFile::exists(ImportDir() + u"b.skprj"_qs));
    EXPECT_TRUE(QFile::exists(ImportDir() + u"c.txt"_qs));
}

TEST_F(ProjectTreeViewTest, ResetAllAsksFirstNamingWhatIsLost)
{
    Open();
    TVQProject* cats = Find(u"Cats"_qs)->Project();
    Answer = false;
    Action("actResetAll")->trigger();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Kind, TMessageKind::Confirm);
    EXPECT_TRUE(Messages[0].Text.startsWith(u"Reset all 2 projects?"_qs)) << Messages[0].Text.toStdString();
    EXPECT_TRUE(Messages[0].Text.contains(u"list of downloaded files (1 files in all)"_qs)) << Messages[0].Text.toStdString();
    EXPECT_EQ(cats->FileCount(), 1);

    Answer = true;
    Action("actResetAll")->trigger();
    EXPECT_EQ(cats->FileCount(), 0);
    EXPECT_TRUE(QFile::exists(CatsFile));
    Close();
}

TEST_F(ProjectTreeViewTest, ProjectFileDialogsStartInTheLastFolderUsed)
{
    Open();
    View->SelectNode(Find(u"Cats"_qs));
    const QString exports = Box.File(u"exports"_qs);
    QDir().mkpath(exports);
    // Answers the next file dialog with a file in the exports folder; reports where it opened.
    const auto choose = [&](const QString& name, QString* openedIn) {
        QTimer::singleShot(0, [=] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            *openedIn = dialog->directory().absolutePath();
            dialog->selectFile(exports + u'/' + name);
            static_cast<QDialog*>(dialog)->accept();
        });
    };
    QString openedIn;
    choose(u"Cats.skprj"_qs, &openedIn);
    Action("actExport")->trigger();
    EXPECT_EQ(openedIn, QDir::homePath()) << "no documents folder here: the home folder, not the working folder";
    ASSERT_TRUE(QFile::exists(exports + u"/Cats.skprj"_qs));
    EXPECT_EQ(Settings.LastProjectDir, exports);

    // Imported back, the copy downloads into the folder Cats uses: the user is told.
    choose(u"Cats.skprj"_qs, &openedIn);
    Action("actImport")->trigger();
    EXPECT_EQ(openedIn, exports);
    ASSERT_EQ(Form->Projects()->Count(), 3);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Kind, TMessageKind::Warning);
    EXPECT_TRUE(Messages[0].Text.startsWith(u"The destination folder of this project is already used by the project \"Cats\""_qs))
        << Messages[0].Text.toStdString();
    Close();
    LoadProgramSettings(Box.File(u"bin/skarvo"_qs));
    EXPECT_EQ(Settings.LastProjectDir, exports);
}

TEST_F(ProjectTreeViewTest, SortFindAndDeleteCompleted)
{
    WriteProject(0x300, u"Apes"_qs, u"http://example.com/apes/"_qs, psFinished);
    Open();
    Form->Projects()->SetStartedProject(Find(u"Dogs"_qs)->Project());
    Action("actFindActive")->trigger();
    EXPECT_EQ(View->SelectedNode(), Find(u"Dogs"_qs));

    Action("actSortProjects")->trigger();
    TProjectNode* root = Tree->ProjectRoot();
    EXPECT_EQ(root->Child(1)->Text(), u"Apes"_qs);
    EXPECT_EQ(root->Child(2)->Text(), u"Dogs"_qs);

    Action("actDeleteCompleted")->trigger();
    EXPECT_FALSE(Find(u"Apes"_qs));
    EXPECT_TRUE(Find(u"Dogs"_qs));
    EXPECT_EQ(View->SelectedNode(), root);
    Form->Projects()->SetStartedProject(nullptr);
}

TEST_F(ProjectTreeViewTest, FilePaneListsTheSelectedNode)
{
    Open();
    TImageListModel* files = Form->FileListView()->Model();
    View->SelectNode(Tree->ProjectRoot());
    ASSERT_EQ(files->Count(), 2);
    EXPECT_EQ(files->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), u"Count"_qs);
    EXPECT_TRUE(files->IsFolderListItem(files->RowOfPath(u"Photos"_qs)));
    EXPECT_TRUE(files->IsProjectListItem(files->RowOfPath(u"Dogs"_qs)));
    EXPECT_EQ(Form->GetStatus(0), u"2 items"_qs);

    // A project's status colour reads on the light palettes and on the dark ones alike.
    TVQProject* dogs = Find(u"Dogs"_qs)->Project();
    const QModelIndex dogsRow = files->index(files->RowOfPath(u"Dogs"_qs), 0);
    const QString savedStyle = QApplication::style()->name();
    const QPalette saved = QApplication::palette();
    for (const char* style : {"Fusion", "Skarvo Dark", "Skarvo Slate"}) {
        ApplyStyle(QString::fromLatin1(style));
        const int base = QApplication::palette().color(QPalette::Base).lightness();
        for (TVQProjectStatus status : {psQueued, psStarted, psFinished, psFailed}) {
            dogs->SetStatus(status);
            const QColor text = files->data(dogsRow, Qt::ForegroundRole).value<QColor>();
            EXPECT_GT(std::abs(text.lightness() - base), 90) << style << " status " << status;
        }
    }
    QApplication::setStyle(savedStyle);
    QApplication::setPalette(saved);

    // A folder row opens its node; the project's files list with the project columns.
    Q_EMIT Form->FileListView()->NodeRequested(Find(u"Photos"_qs));
    EXPECT_EQ(View->SelectedNode(), Find(u"Photos"_qs));
    View->SelectNode(Find(u"Cats"_qs));
    ASSERT_EQ(files->Count(), 1);
    EXPECT_EQ(files->Path(0), CatsFile);
    EXPECT_EQ(files->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), u"Size (KB)"_qs);
    EXPECT_EQ(Form->GetStatus(0), u"1 files"_qs);

    // Leaving the project releases its file list; "Up One Level" goes to the parent.
    TVQProject* cats = Find(u"Cats"_qs)->Project();
    Form->FileListView()->UpOneLevelAction()->trigger();
    EXPECT_EQ(View->SelectedNode(), Find(u"Photos"_qs));
    EXPECT_FALSE(cats->IsFileListLoaded());
    Close();
}

} // namespace
