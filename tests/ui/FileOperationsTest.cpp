/*
 * Drives the main window through file operations on a project's pictures: deleting, copying to
 * another folder, copying addresses to the clipboard, relocating moved files, opening start
 * addresses in a browser and showing a file in its folder. Each test first calls Open, which
 * writes real PNG files, a project file and the project tree into the sandbox, then builds and
 * shows the window, selects the project and waits for the list model to fill. Dialogs that an
 * action raises are answered in advance through WhenModal, which ChooseFolder wraps for folder
 * dialogs. Results are checked in the project's file list, the model, the disk and the recorded
 * Messages.
 */
#include "project/ProjectTree.h"
#include "ui/ModalDriver.h"
#include "ui/PortableDataTest.h"
#include "ui/ProjectTreeView.h"
#include "ui/frmSkarvo.h"
#include "viewer/FileListView.h"
#include "viewer/ImageListModel.h"
#include "viewer/PreviewPane.h"

#include "project/ProjectFixture.h"
#include "support/LockedFolder.h"
#include "ui/UrlRecorder.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// The main window showing the project "Photos" with pictures 1.png ... n.png in its folder;
// each picture's address is http://example.com/n.png, found on the page http://example.com/page-n.html.
class FileOperationsTest : public TPortableDataTest
{
protected:
    // Must run before every other helper, since Model, Action, SelectRows and ListedNames all
    // dereference Form or Project; startUrl matters only to the browser test.
    void Open(int count, const QString& startUrl = QStringLiteral("http://example.com/"))
    {
        // DefDestDir is joined without a separator, so it is expected to end with one, as the
        // chopped(1) check in the copy test also shows; Folder itself has none.
        Folder = Settings.DefDestDir + QStringLiteral("Photos");
        TVQProject photos;
        // A fixed index keeps the saved file name and the hard-coded prj_tree entry written below
        // in agreement.
        photos.ChangeIndex(0x00000123);
        photos.SetTitle(QStringLiteral("Photos"));
        photos.StartUrls().Add(startUrl);
        photos.SetDestinationDir(Folder);
        for (int i = 1; i <= count; ++i) {
            const QString path = Picture(QStringLiteral("Downloads/Photos/%1.png").arg(i));
            photos.FileList().AddRec(path, QStringLiteral("http://example.com/%1.png").arg(i),
                                     QStringLiteral("http://example.com/page-%1.html").arg(i), 0, 0, false);
        }
        // Both files are written before the window is created, so the window finds the project
        // when it loads.
        photos.SaveToFile(ProjectFile(0x00000123));
        Box.Write(QStringLiteral("bin/Data/Projects_v4/prj_tree"), "/pr/\r\n\t/p/00000123\r\n");
        // Stops deletes from asking first; the locked-folder test switches it back on to inspect
        // the question.
        Settings.ConfirmDeleteImages = false;
        Form = std::make_unique<TfrmSkarvo>();
        // With no delay the preview follows the selection at once, which the preview checks in the
        // delete test depend on.
        Form->FileListView()->PreviewDelayMs = 0;
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        // The tree written above holds one project, so the loop selects that one and keeps its
        // project.
        for (TProjectNode* node : Form->ProjectTree()->AllNodes())
            if (node->IsProject()) {
                Form->ProjectTreeView()->SelectNode(node);
                Project = node->Project();
            }
        ASSERT_TRUE(Project);
        // The model can fill after the window is exposed, so its row count is polled rather than
        // read once.
        ASSERT_TRUE(WaitFor([&] { return Model()->Count() == count; }));
    }
    // The window is closed and freed before the base class's teardown runs.
    void TearDown() override
    {
        if (Form)
            Form->close();
        Form.reset();
        TPortableDataTest::TearDown();
    }
    // Writes a 20x10 single-colour image, creating missing parent folders; a failed save is only
    // reported, so the test goes on.
    QString Picture(const QString& name)
    {
        QImage image(20, 10, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = Box.File(name);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(image.save(path));
        return path;
    }
    TImageListModel* Model() const { return Form->FileListView()->Model(); }
    QAction* Action(const char* name) const { return Form->findChild<QAction*>(QString::fromLatin1(name)); }
    // Rows must not be empty, since the current index is set from the last one; for {3, 0, 2} the
    // current row is 2 and the selection stays unchanged.
    void SelectRows(const QList<int>& rows)
    {
        QItemSelectionModel* selection = Form->FileListView()->CurrentView()->selectionModel();
        selection->clearSelection();
        for (int row : rows)
            selection->select(Model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection->setCurrentIndex(Model()->index(rows.last(), 0), QItemSelectionModel::NoUpdate);
    }
    // Cuts Folder and the separator after it from each path, so ".../Photos/locked/4.png" becomes
    // "locked/4.png"; sorting makes the result independent of list order.
    QStringList ListedNames() const
    {
        QStringList names;
        for (int i = 0; i < Project->FileList().Count(); ++i)
            names << Project->FileList().Strings(i).mid(Folder.size() + 1);
        names.sort();
        return names;
    }
    // Answers the next folder dialog with folder; reports where it opened.
    void ChooseFolder(const QString& folder, QString* openedIn = nullptr)
    {
        // The lambda runs later, once the dialog opens, so it captures folder and the openedIn
        // pointer by value instead of referencing this call's parameters.
        WhenModal([folder, openedIn](QDialog& dialog) {
            auto* files = qobject_cast<QFileDialog*>(&dialog);
            ASSERT_TRUE(files);
            if (openedIn)
                *openedIn = files->directory().absolutePath();
            // An empty name in a folder dialog chooses the folder shown.
            files->setDirectory(folder);
            auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            name->clear();
            dialog.accept();
        });
    }

    std::unique_ptr<TfrmSkarvo> Form;
    // Not owned by the fixture; it is taken from the project node in Form's tree.
    TVQProject* Project = nullptr;
    QString Folder;
};

// One file of the batch sits in a folder where nothing can be removed: the others go from the
// disk, the list and the project; that one stays listed, and the user is told which.
TEST_F(FileOperationsTest, DeleteKeepsTheListAndTheDiskInStep)
{
    Open(3);
    const QString stuck = Picture(QStringLiteral("Downloads/Photos/locked/4.png"));
    // The fourth entry is added straight to the list with no page address, and ShowSelectedNode
    // brings the model up to four rows.
    Project->FileList().AddRec(stuck, QStringLiteral("http://example.com/4.png"), QString(), 0, 0, false);
    Form->ShowSelectedNode();
    ASSERT_EQ(Model()->Count(), 4);
    // Removal from this folder is meant to fail, so the entry inside it cannot be deleted.
    TLockedFolder lock(Folder + QStringLiteral("/locked"));
    if (!lock.Locked())
        GTEST_SKIP() << "this file system lets every entry be removed";

    // Confirmation and the recycle bin are on, so the dialog appears with its bin box checked; the
    // answer unchecks it, and deletion must then be permanent.
    Settings.ConfirmDeleteImages = true;
    Settings.DeleteFilesToRecycleBin = true;
    QString question;
    WhenModal([&question](QDialog& dialog) {
        question = Child<QLabel>(dialog, "lblMessage")->text();
        auto* trash = Child<QCheckBox>(dialog, "chkRecycleBin");
        EXPECT_TRUE(trash->isChecked());
        trash->setChecked(false);
        Child<QPushButton>(dialog, "btnYes")->click();
    });
    Form->FileListView()->SelectAllAction()->trigger();
    Action("actDeleteFiles")->trigger();
    // All four selected files are counted in the question, including the one that cannot be
    // removed.
    EXPECT_EQ(question, QStringLiteral("Are you sure you want to delete 4 selected files?"));

    EXPECT_EQ(ListedNames(), QStringList{QStringLiteral("locked/4.png")});
    ASSERT_EQ(Model()->Count(), 1);
    EXPECT_EQ(Model()->Path(0), stuck);
    for (int i = 1; i <= 3; ++i)
        EXPECT_FALSE(QFile::exists(Folder + QStringLiteral("/%1.png").arg(i)));
    EXPECT_TRUE(QFile::exists(stuck));
    // The desktop trash's files folder under the generic data location; 1.png must not appear
    // there once the bin box was unchecked.
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files");
    EXPECT_FALSE(QFile::exists(trash + QStringLiteral("/1.png"))) << "the box said: for good";
    // Exactly one warning, naming the file that stayed, and the operation is over by the time
    // trigger returns.
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Kind, TMessageKind::Warning);
    EXPECT_TRUE(Messages[0].Text.contains(stuck)) << Messages[0].Text.toStdString();
    EXPECT_FALSE(Form->FileOperationRunning());
}

// After a delete the row that took the deleted row's place is selected (the new last row when
// the last went); with no rows left nothing is, and the preview shows nothing.
TEST_F(FileOperationsTest, DeleteSelectsTheRowThatTookItsPlace)
{
    Open(7);
    // Row 6 is the last of seven, so row 5 is expected to become the new last, selected row, with
    // 6.png in the preview.
    SelectRows({6});
    Action("actDeleteFiles")->trigger();
    ASSERT_EQ(Model()->Count(), 6);
    EXPECT_EQ(Form->FileListView()->SelectedRows(), QList<int>{5});
    ASSERT_TRUE(WaitFor([&] { return Form->Preview()->CurrentFile().endsWith(QStringLiteral("/6.png")); }));

    // The list now holds 1.png to 6.png; rows 1 and 3 are 2.png and 4.png, which leaves 1, 3, 5
    // and 6.
    SelectRows({1, 3});
    Action("actDeleteFiles")->trigger();
    EXPECT_EQ(ListedNames(), (QStringList{"1.png", "3.png", "5.png", "6.png"}));

    Form->FileListView()->SelectAllAction()->trigger();
    Action("actDeleteFiles")->trigger();
    EXPECT_EQ(Model()->Count(), 0);
    EXPECT_TRUE(Form->FileListView()->SelectedRows().isEmpty());
    EXPECT_TRUE(Form->Preview()->CurrentFile().isEmpty());
    // With no rows left, the delete action is disabled as well as the selection and preview being
    // empty.
    EXPECT_FALSE(Action("actDeleteFiles")->isEnabled());
}

TEST_F(FileOperationsTest, CopyToKeepsBothFilesOfOneName)
{
    Open(2);
    const QString target = Box.File(QStringLiteral("target"));
    // A file of the same name already exists in the target with other contents, so the copy must
    // pick a new name and leave it unchanged.
    Box.Write(QStringLiteral("target/1.png"), "older");
    Settings.LastCopyDir = Box.File(QStringLiteral("Downloads"));
    QString openedIn;
    ChooseFolder(target, &openedIn);
    Form->FileListView()->SelectAllAction()->trigger();
    Action("actCopyTo")->trigger();
    // The dialog is expected to open in DefDestDir without its trailing separator rather than in
    // the LastCopyDir set above, which afterwards becomes the chosen target.
    EXPECT_EQ(openedIn, Settings.DefDestDir.chopped(1));
    EXPECT_EQ(QDir(target).entryList(QDir::Files, QDir::Name), (QStringList{"1 (1).png", "1.png", "2.png"}));
    EXPECT_EQ(Box.Read(QStringLiteral("target/1.png")), "older");
    EXPECT_EQ(Box.Read(QStringLiteral("target/1 (1).png")), Box.Read(QStringLiteral("Downloads/Photos/1.png")));
    EXPECT_EQ(QDir(Settings.LastCopyDir).absolutePath(), target);
    EXPECT_EQ(Model()->Count(), 2);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(FileOperationsTest, AddressesOfTheSelectedRowsGoToTheClipboardInListOrder)
{
    Open(4);
    // The selection is made out of order; the clipboard must still follow rows 0, 2 and 3, giving
    // pages 1, 3 and 4, each line ending in a newline.
    SelectRows({3, 0, 2});
    Action("actCopySourceUrl")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("http://example.com/page-1.html\nhttp://example.com/page-3.html\nhttp://example.com/page-4.html\n"));
    SelectRows({1});
    // This action copies the picture's own address rather than its page's: row 1 gives 2.png.
    Action("actCopyImageUrl")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("http://example.com/2.png\n"));
}

// The files moved, one got lost on the way: the project follows them, keeps every entry, and
// "Remove Missing Files" then drops exactly the lost one. A folder with none of them changes
// nothing.
TEST_F(FileOperationsTest, RelocatingAProjectKeepsEveryEntry)
{
    Open(4);
    const QString moved = Box.File(QStringLiteral("Moved"));
    // The whole folder is moved and one file dropped, so the preview shows its error panel with
    // the relocation button.
    ASSERT_TRUE(QDir().rename(Folder, moved));
    QFile::remove(moved + QStringLiteral("/3.png"));
    Form->ShowSelectedNode();
    ASSERT_TRUE(WaitFor([&] { return Form->Preview()->ErrorPanel()->isVisible(); }));

    // Downloads no longer holds any of the files once Photos was moved away, so nothing may change
    // and the stored folder keeps its trailing separator.
    ChooseFolder(Box.File(QStringLiteral("Downloads")));
    Form->Preview()->findChild<QPushButton*>(QStringLiteral("btnNewLocation"))->click();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text, QStringLiteral("Files not found."));
    EXPECT_EQ(ListedNames(), (QStringList{"1.png", "2.png", "3.png", "4.png"}));
    EXPECT_EQ(Project->DestinationDir(), Folder + u'/');

    // Every entry follows to the new folder, the missing 3.png included, and keeps its address.
    ChooseFolder(moved);
    Form->Preview()->findChild<QPushButton*>(QStringLiteral("btnNewLocation"))->click();
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_EQ(Messages[1].Text, QStringLiteral("Some files not found, try to remove non-existing items and re-download the project."));
    EXPECT_EQ(Project->DestinationDir(), moved + u'/');
    QStringList paths = Project->FileList().ToStringList();
    paths.sort();
    EXPECT_EQ(paths, (QStringList{moved + "/1.png", moved + "/2.png", moved + "/3.png", moved + "/4.png"}));
    const int third = Project->FileList().IndexOf(moved + "/3.png");
    ASSERT_GE(third, 0);
    EXPECT_EQ(Project->FileList().Url(third), QStringLiteral("http://example.com/3.png"));

    // Only the entry with no file on disk goes, from the list and from the model.
    Action("actRemoveMissing")->trigger();
    paths = Project->FileList().ToStringList();
    paths.sort();
    EXPECT_EQ(paths, (QStringList{moved + "/1.png", moved + "/2.png", moved + "/4.png"}));
    EXPECT_EQ(Model()->Count(), 3);
}

// A starting address that stands for ten pictures: all ten offered, the first three checked,
// and only the checked ones opened.
TEST_F(FileOperationsTest, OpenInBrowserOffersTheExpandedAddresses)
{
    // The bracketed range stands for ten addresses, 0.jpg to 9.jpg, all listed in the dialog.
    Open(1, QStringLiteral("http://example.com/[0-9].jpg"));
    // Records addresses with these schemes that would otherwise open in a browser, so the test
    // sees exactly which ones went out and in what order.
    TUrlRecorder opened({QStringLiteral("http"), QStringLiteral("https")});
    int listed = 0;
    QStringList checked;
    WhenModal([&](QDialog& dialog) {
        auto* list = Child<QListWidget>(dialog, "lvUrls");
        listed = list->count();
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                checked << list->item(i)->text();
        dialog.accept();
    });
    Action("actOpenInBrowser")->trigger();
    EXPECT_EQ(listed, 10);
    EXPECT_EQ(checked, (QStringList{"http://example.com/0.jpg", "http://example.com/1.jpg", "http://example.com/2.jpg"}));
    EXPECT_EQ(opened.Opened, (QList<QUrl>{QUrl(checked[0]), QUrl(checked[1]), QUrl(checked[2])}));
}

// No file manager answers on the session bus here: the file's folder opens instead.
TEST_F(FileOperationsTest, ShowInFolderFallsBackToTheFolder)
{
    Open(2);
    // Only file addresses are recorded here; row 1 is 2.png, and its folder is expected as the one
    // opened address.
    TUrlRecorder opened({QStringLiteral("file")});
    SelectRows({1});
    Action("actShowInFolder")->trigger();
    ASSERT_EQ(opened.Opened.size(), 1);
    EXPECT_EQ(opened.Opened[0], QUrl::fromLocalFile(Folder));
    EXPECT_TRUE(Messages.empty());
}

} // namespace
