/*
 * Drives a shown TFileListView over a TVQProject whose files live in the fixture's Box sandbox,
 * and checks what the view's model, actions, filter buttons and folder strip make of the project's
 * file list. Each test adds records with AddFile and sets the Settings fields it depends on before
 * calling ShowProject, because ShowProject builds the rows from the project as it is at that
 * moment. LazyReads, Info and ImageInfoText expose how much the model read from disk and what it
 * keeps for each row. Work the view finishes later, such as marking a selected file viewed, is
 * awaited with WaitFor or WaitForSignal.
 */
#include "viewer/FileListView.h"
#include "viewer/frmFilterSettings.h"

#include "project/ProjectFixture.h"
#include "viewer/EncodedImage.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class FileListViewTest : public ProjectFolderTest
{
protected:
    // A zero PreviewDelayMs keeps a selection's preview from waiting on a timer. The view is shown
    // at a fixed size so rows are laid out and painted, which the lazy-read and repaint tests
    // depend on.
    void SetUp() override
    {
        ProjectFolderTest::SetUp();
        View.PreviewDelayMs = 0;
        View.resize(500, 400);
        View.show();
    }

    // Adds a file to the project's list: a real file when content is given.
    int AddFile(const QString& name, bool isNew, const QByteArray& content = {})
    {
        // With the default null content, Box.File only gives the path; any non-null content is
        // written there first. The URL is a fixed prefix plus the name. The return value is the
        // record's index in the project's list, which tests pass on to SetIsFav or
        // AddDownloadedImage.
        const QString path = content.isNull() ? Box.File(name) : Box.Write(name, content);
        return Project.FileList().AddRec(path, QStringLiteral("http://h/") + name, QString(), 0, 0, isNew);
    }

    // Row captions in model order, so tests can compare the sorting and filtering the view
    // applied.
    QStringList Captions() const
    {
        QStringList names;
        for (int i = 0; i < View.Model()->Count(); ++i)
            names << View.Model()->Caption(i);
        return names;
    }

    void Click(const char* button)
    {
        // Toolbar buttons are found by object name, such as btnNew, btnFavorites or btnAll.
        View.findChild<QToolButton*>(QString::fromLatin1(button))->click();
    }

    // A genuine solid-red PNG, so the model reads a real header that gives w x h.
    static QByteArray Png(int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::red);
        return EncodedImage(image, "PNG");
    }

    TVQProject Project;
    TFileListView View;
};

// Ten thousand records are far more than fit in the 500 x 400 view, so the upper bounds on
// LazyReads and thumbsAsked show that rows were read only as they were painted.
TEST_F(FileListViewTest, LargeProjectReadsOnlyTheRowsShown)
{
    for (int i = 0; i < 10000; ++i)
        AddFile(QStringLiteral("f%1.jpg").arg(i), true);
    int thumbsAsked = 0;
    // The replacement counts thumbnail requests and returns a null image, so the count reflects
    // how many rows asked for one.
    View.Model()->ThumbnailFor = [&](int, const QString&, QSize) {
        ++thumbsAsked;
        return QImage();
    };
    // ChangeViewStyle comes before ShowProject in each pass, so the project is listed in that
    // style before it is painted.
    for (int style : {3, 0}) {
        SCOPED_TRACE(style);
        View.ChangeViewStyle(style);
        View.ShowProject(&Project);
        // Lets the layout settle before grab paints the visible rows.
        QApplication::processEvents();
        View.grab(); // paints the rows on screen
        EXPECT_EQ(View.Model()->Count(), 10000);
    }
    // Details asked sizes and headers for the visible rows, thumbnails only for visible icons.
    EXPECT_GT(View.Model()->LazyReads(), 0);
    EXPECT_LT(View.Model()->LazyReads(), 200);
    EXPECT_GT(thumbsAsked, 0);
    EXPECT_LT(thumbsAsked, 500);
}

TEST_F(FileListViewTest, RowTextsReadSizesAndHeadersOnce)
{
    AddFile(QStringLiteral("tall.png"), false, Png(300, 600));
    AddFile(QStringLiteral("broken.jpg"), false, QByteArray(10, 'x'));
    AddFile(QStringLiteral("notes.txt"), false, QByteArray(3000, 'x'));
    View.ChangeViewStyle(3);
    View.ShowProject(&Project);
    TImageListModel* m = View.Model();
    // Rows are sorted by name, so row 0 is broken.jpg, row 1 notes.txt and row 2 tall.png.
    ASSERT_EQ(Captions(), (QStringList{QStringLiteral("broken.jpg"), QStringLiteral("notes.txt"), QStringLiteral("tall.png")}));
    auto text = [&](int row, int column) { return m->data(m->index(row, column), Qt::DisplayRole).toString(); };
    EXPECT_EQ(text(2, TImageListModel::colProperties), QStringLiteral("300 x 600"));
    // Ten bytes of 'x' under a .jpg name count as a picture whose size could not be read, shown as
    // -1 x -1.
    EXPECT_EQ(text(0, TImageListModel::colProperties), QStringLiteral("-1 x -1"));
    EXPECT_EQ(text(1, TImageListModel::colProperties), QString()); // not a picture
    EXPECT_EQ(text(0, TImageListModel::colSize), QStringLiteral("1 KB")); // 10 bytes count as 1 KB
    // 3000 / 1024 is 2.93 and shows as 3 KB; together with 10 bytes showing as 1 KB, this column
    // rounds a partial kilobyte up.
    EXPECT_EQ(text(1, TImageListModel::colSize), QStringLiteral("3 KB"));
    const int index = Project.FileList().IndexOf(Box.File(QStringLiteral("tall.png")));
    // Reading the header also stores the dimensions in the project's record, and the second
    // ShowProject below relies on that.
    EXPECT_EQ(Project.FileList().Width(index), 300);
    EXPECT_EQ(Project.FileList().Height(index), 600);
    // Asking for the same cell again must not raise LazyReads, because the model keeps what it
    // read.
    const int reads = m->LazyReads();
    text(2, TImageListModel::colProperties);
    EXPECT_EQ(m->LazyReads(), reads);
    // Even a row that is not a picture gets a non-null decoration icon.
    EXPECT_FALSE(m->data(m->index(1, 0), Qt::DecorationRole).value<QIcon>().isNull());

    // The encoded PNG's size is not fixed, so the expected KB is computed here, rounded to the
    // nearest kilobyte.
    const qint64 tallKb = qRound64(QFileInfo(Box.File(QStringLiteral("tall.png"))).size() / 1024.0);
    // A picture's info line joins position, name, dimensions with megapixels, and size using ' /
    // '. Here 300 x 600 = 180,000 pixels, which shows as 0.2 mp.
    EXPECT_EQ(m->ImageInfoText(2), QStringLiteral("3 of 3 / tall.png / 300 x 600 (0.2 mp) / %1 KB").arg(tallKb));
    // A file that is not a picture uses ' - ' as separator and has no dimensions part.
    EXPECT_EQ(m->ImageInfoText(1), QStringLiteral("2 of 3 - notes.txt - 3 KB"));
    // The 71-character name is shortened to 53 characters of the stem, then '...', then the
    // extension 'jpeg', which makes 60 characters.
    const QString longName = QString(66, u'n') + QStringLiteral(".jpeg");
    EXPECT_EQ(TImageListModel::ShortFileName(longName), QString(53, u'n') + QStringLiteral("...jpeg"));
    EXPECT_EQ(TImageListModel::ShortFileName(QStringLiteral("short.jpg")), QStringLiteral("short.jpg"));

    // Shown again, the sizes stored in the project serve: the headers are not read again.
    Box.Write(QStringLiteral("tall.png"), Png(10, 10));
    Box.Write(QStringLiteral("broken.jpg"), Png(10, 10));
    // broken.jpg is now a valid 10 x 10 PNG, yet both rows keep their stored sizes, including the
    // -1 that was stored for the unreadable file.
    View.ShowProject(&Project);
    EXPECT_EQ(text(0, TImageListModel::colProperties), QStringLiteral("-1 x -1"));
    EXPECT_EQ(text(2, TImageListModel::colProperties), QStringLiteral("300 x 600"));
}

// The thumbnail starts out null, so the icon area is not blue. After ThumbnailArrived, the model
// emits exactly one dataChanged and the repainted viewport shows the new blue image.
TEST_F(FileListViewTest, ThumbnailArrivingRepaintsItsRow)
{
    AddFile(QStringLiteral("a.png"), false, Png(20, 20));
    QImage ready;
    View.Model()->ThumbnailFor = [&](int, const QString&, QSize) { return ready; };
    View.ChangeViewStyle(0);
    View.ShowProject(&Project);
    QApplication::processEvents();
    auto* view = qobject_cast<QAbstractItemView*>(View.CurrentView());
    // A point 8 pixels above the centre of row 0's rectangle, where the thumbnail's colour is
    // expected.
    const QPoint centre = view->visualRect(View.Model()->index(0, 0)).center() - QPoint(0, 8);
    EXPECT_NE(view->viewport()->grab().toImage().pixelColor(centre), QColor(Qt::blue));

    ready = QImage(100, 80, QImage::Format_RGB32);
    ready.fill(Qt::blue);
    QSignalSpy changed(View.Model(), &QAbstractItemModel::dataChanged);
    // Only a path is passed, so the model has to find the row from it.
    View.Model()->ThumbnailArrived(Box.File(QStringLiteral("a.png")));
    EXPECT_EQ(changed.size(), 1);
    QApplication::processEvents();
    EXPECT_EQ(view->viewport()->grab().toImage().pixelColor(centre), QColor(Qt::blue));
}

TEST_F(FileListViewTest, SelectingAFileMarksItViewed)
{
    AddFile(QStringLiteral("a.jpg"), true);
    AddFile(QStringLiteral("b.jpg"), true);
    Settings.RememberSelectedFile = false;
    QSignalSpy preview(&View, &TFileListView::PreviewChanged);
    View.ShowProject(&Project);
    // With RememberSelectedFile off, a first preview comes on its own after ShowProject; the test
    // waits for it so that the later preview belongs to row 1.
    ASSERT_TRUE(WaitForSignal(preview));
    View.SelectImageItem(1);
    // The New flag is cleared after the selection, so the test waits for it. It is then expected
    // to be cleared in the project's list as well, with b.jpg recorded as LastSelectedFile.
    ASSERT_TRUE(WaitFor([&] { return !View.Model()->Info(1).New; }));
    EXPECT_EQ(preview.last().at(0).toInt(), 1);
    EXPECT_FALSE(Project.FileList().IsNew(Project.FileList().IndexOf(Box.File(QStringLiteral("b.jpg")))));
    EXPECT_EQ(Project.LastSelectedFile(), Box.File(QStringLiteral("b.jpg")));
}

TEST_F(FileListViewTest, DisplayFiltersNarrowTheList)
{
    AddFile(QStringLiteral("new.jpg"), true);
    const int fav = AddFile(QStringLiteral("fav.jpg"), false);
    Project.FileList().SetIsFav(fav, true);
    AddFile(QStringLiteral("seen.png"), false);
    Settings.RememberSelectedFile = false;
    View.ShowProject(&Project);
    EXPECT_EQ(View.Model()->Count(), 3);

    // btnNew keeps only the files still flagged as new.
    Click("btnNew");
    EXPECT_EQ(Captions(), QStringList{QStringLiteral("new.jpg")});
    // Viewing it keeps it listed until the list is shown again.
    ASSERT_TRUE(WaitFor([&] { return !View.Model()->Info(0).New; }));
    EXPECT_EQ(View.Model()->Count(), 1);
    // A second click on btnNew lists again, and the file viewed meanwhile is no longer included.
    Click("btnNew");
    EXPECT_EQ(View.Model()->Count(), 0);

    Click("btnFavorites");
    EXPECT_EQ(Captions(), QStringList{QStringLiteral("fav.jpg")});
    Click("btnAll");
    EXPECT_EQ(View.Model()->Count(), 3);

    // A right click on "Filter..." switches the filter on and off.
    View.FilterSettings().SetFileMask(QStringLiteral("*.png"));
    QToolButton* filter = View.FilterButton();
    // The button's context-menu signal toggles the filter each time it is emitted.
    Q_EMIT filter->customContextMenuRequested({});
    EXPECT_TRUE(filter->isChecked());
    EXPECT_EQ(Captions(), QStringList{QStringLiteral("seen.png")});
    Q_EMIT filter->customContextMenuRequested({});
    EXPECT_FALSE(filter->isChecked());
    EXPECT_EQ(View.Model()->Count(), 3);

    // A click opens the dialog; after OK the list follows the stored filter.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<TfrmFilterSettings*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->findChild<QCheckBox*>(QStringLiteral("chkEnabled"))->setChecked(true);
        dialog->findChild<QLineEdit*>(QStringLiteral("edMask"))->setText(QStringLiteral("fav"));
        dialog->accept();
    });
    filter->click();
    EXPECT_TRUE(filter->isChecked());
    EXPECT_EQ(Captions(), QStringList{QStringLiteral("fav.jpg")});
}

TEST_F(FileListViewTest, FileAddedWhileShownTakesItsSortedPlace)
{
    AddFile(QStringLiteral("b10.jpg"), false);
    AddFile(QStringLiteral("sub/a.jpg"), false);
    Settings.AutoSelectNewPic = true;
    View.ShowProject(&Project);
    TVQProject other;
    // x.jpg belongs to another project, so adding it leaves the two rows unchanged.
    other.FileList().AddRec(Box.File(QStringLiteral("x.jpg")), QString(), QString(), 0, 0, true);
    View.AddDownloadedImage(&other, 0);
    EXPECT_EQ(View.Model()->Count(), 2);

    QSignalSpy count(&View, &TFileListView::FileCountChanged);
    for (const char* name : {"b9.jpg", "sub/c.jpg", "a.jpg"})
        View.AddDownloadedImage(&Project, AddFile(QString::fromLatin1(name), true));
    // Sorted as the list is when the project is shown again: folder first, numbers by value.
    ASSERT_EQ(Captions(), (QStringList{u"a.jpg"_qs, u"b9.jpg"_qs, u"b10.jpg"_qs, u"a.jpg"_qs, u"c.jpg"_qs}));
    // a.jpg, added last, sorts to row 0, carries both JustAdded and New, and with AutoSelectNewPic
    // on becomes the active item.
    EXPECT_TRUE(View.Model()->Info(0).JustAdded);
    EXPECT_TRUE(View.Model()->Info(0).New);
    EXPECT_EQ(View.GetActiveListItem(), 0);
    // FileCountChanged carries the count as display text.
    EXPECT_EQ(count.last().at(0).toString(), QStringLiteral("5 files"));

    // The same file arriving again (written anew) stays one row, read afresh.
    const QString b9 = Box.File(QStringLiteral("b9.jpg"));
    // b9 was added without content and reads 0 KB. After 5000 bytes are written and the same index
    // is added again, there are still five rows and the size reads 5 KB (5000 / 1024 = 4.88).
    EXPECT_EQ(View.Model()->data(View.Model()->index(1, TImageListModel::colSize), Qt::DisplayRole), u"0 KB"_qs);
    Box.Write(QStringLiteral("b9.jpg"), QByteArray(5000, 'x'));
    View.AddDownloadedImage(&Project, Project.FileList().IndexOf(b9));
    EXPECT_EQ(View.Model()->Count(), 5);
    EXPECT_EQ(View.Model()->data(View.Model()->index(1, TImageListModel::colSize), Qt::DisplayRole), u"5 KB"_qs);
}

TEST_F(FileListViewTest, SelectionRulesPickTheFirstRow)
{
    for (const char* name : {"a.jpg", "c.jpg", "e.jpg"})
        AddFile(QString::fromLatin1(name), false);
    struct TCase
    {
        const char* Name;
        bool Running, SelectLast, Remember;
        const char* LastSelected;
        int Expected;
    };
    // The rows are a, c and e. d.jpg is not listed, and by name it would fall between c and e,
    // which is row 2.
    const TCase cases[] = {
        {"first row by default", false, false, false, "c.jpg", 0},
        {"remembered file", false, false, true, "c.jpg", 1},
        {"remembered file gone: where it would be", false, false, true, "d.jpg", 2},
        {"last file of a running project", true, true, true, "a.jpg", 2},
        {"last-file rule only while running", false, true, true, "a.jpg", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case sets the status and settings, then calls ShowProject again, which applies the
        // selection rules anew.
        Project.SetStatus(c.Running ? psStarted : psStopped);
        Settings.ActiveSelectLastPic = c.SelectLast;
        Settings.RememberSelectedFile = c.Remember;
        Project.SetLastSelectedFile(Box.File(QString::fromLatin1(c.LastSelected)));
        View.ShowProject(&Project);
        EXPECT_EQ(View.GetActiveListItem(), c.Expected);
    }
    View.SelectImageItem(99); // past the end: the last row
    EXPECT_EQ(View.GetActiveListItem(), 2);
}

TEST_F(FileListViewTest, MarkingActionsApplyToSelectedRows)
{
    for (const char* name : {"apple.jpg", "banana.jpg", "cherry.jpg"})
        AddFile(QString::fromLatin1(name), true);
    Settings.RememberSelectedFile = false;
    View.ShowProject(&Project);
    View.SelectAllAction()->trigger();
    EXPECT_EQ(View.SelectedRows().size(), 3);
    QSignalSpy progress(&View, &TFileListView::MarkProgress);
    View.UnviewedAction()->trigger();
    // Three rows give four MarkProgress reports, from (0, 3) to (3, 3), which fits one report
    // before the first row and one after each row.
    ASSERT_EQ(progress.size(), 4);
    EXPECT_EQ(progress.first(), (QVariantList{0, 3}));
    EXPECT_EQ(progress.last(), (QVariantList{3, 3}));
    View.FavoriteAction()->trigger();
    for (int row = 0; row < 3; ++row) {
        // The files were added as new, and the unviewed action leaves them new.
        EXPECT_TRUE(View.Model()->Info(row).New);
        EXPECT_TRUE(View.Model()->Info(row).Fav);
        EXPECT_TRUE(Project.FileList().IsFav(Project.FileList().IndexOf(View.Model()->Path(row))));
    }
    // The action's check mark shows the active row's favourite state.
    EXPECT_TRUE(View.FavoriteAction()->isChecked());
    View.FavoriteAction()->trigger(); // flips the active row's state for all
    EXPECT_FALSE(View.Model()->Info(2).Fav);

    // Type-ahead finds a name by its start, in any case.
    View.CurrentView()->setFocus();
    View.CurrentView()->keyboardSearch(QStringLiteral("CH"));
    EXPECT_EQ(View.GetActiveListItem(), 2);

    // Once the list is cleared, the actions that work on rows are disabled.
    View.ClearImageList();
    EXPECT_FALSE(View.ViewedAction()->isEnabled());
    EXPECT_FALSE(View.SelectAllAction()->isEnabled());
}

TEST_F(FileListViewTest, CurrentFolderStripFollowsTheSelection)
{
    // Every file lies under the destination directory, so folders are named relative to it.
    Project.SetDestinationDir(Box.File(QStringLiteral("dest")));
    for (const char* name : {"dest/c.jpg", "dest/sub/a.jpg", "dest/sub/deep/b.jpg"})
        AddFile(QString::fromLatin1(name), false);
    Settings.RememberSelectedFile = false;
    View.ShowProject(&Project);
    EXPECT_FALSE(View.CurrentFolderShown()); // all files in one folder: no strip

    // The strip appears only once the project's IntLinksPath is set to {UrlPath} and the project
    // is shown again.
    Project.Settings().SetIntLinksPath(QStringLiteral("{UrlPath}"));
    View.ShowProject(&Project);
    EXPECT_TRUE(View.CurrentFolderShown());
    const int deep = View.Model()->RowOfPath(Box.File(QStringLiteral("dest/sub/deep/b.jpg")));
    View.SelectImageItem(deep);
    // The strip names the folder relative to the destination, so dest/sub/deep shows as
    // 'sub/deep'.
    EXPECT_EQ(View.CurrentFolderText(), QStringLiteral("sub/deep"));

    // "Select Folder" offers the folder tree; choosing "sub" selects its first file.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        auto* tree = dialog->findChild<QTreeWidget*>();
        ASSERT_EQ(tree->currentItem()->text(0), QStringLiteral("deep"));
        // The tree opens on the selected file's folder; its parent node is 'sub'.
        tree->setCurrentItem(tree->currentItem()->parent());
        dialog->accept();
    });
    View.SelectFolder();
    EXPECT_EQ(View.Model()->Path(View.GetActiveListItem()), Box.File(QStringLiteral("dest/sub/a.jpg")));
}

} // namespace
