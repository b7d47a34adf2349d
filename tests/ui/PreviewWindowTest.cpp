/*
 * Tests the main window's preview: stepping through files, full screen, the slideshow, a failed
 * preview, and browsing a zip archive. The fixture saves a project with four PNGs named 1 to 4,
 * whose widths are 40, 80, 120 and 160. It registers the project in the project tree file, opens
 * the window, selects the project and waits until file 1 is previewed. Shown reads the file number
 * back from the previewed file's name.
 */
#include "project/ProjectTree.h"
#include "ui/PortableDataTest.h"
#include "ui/ProjectTreeView.h"
#include "ui/frmSkarvo.h"
#include "viewer/ArchiveExtractor.h"
#include "viewer/FileListView.h"
#include "viewer/PreviewPane.h"
#include "viewer/frmFullScreen.h"

#include "project/ProjectFixture.h"
#include "viewer/EncodedImage.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QTimer>

#include <archive.h>
#include <archive_entry.h>

#include <utility>

#include <gtest/gtest.h>

namespace {

class PreviewWindowTest : public TPortableDataTest
{
protected:
    void SetUp() override
    {
        TPortableDataTest::SetUp();
        TVQProject photos;
        // This index must match both the file name given to ProjectFile below and the
        // "/p/00000123" entry in the tree file, or the window would not find the project.
        photos.ChangeIndex(0x00000123);
        photos.SetTitle(u"Photos"_qs);
        photos.StartUrls().Add(u"http://example.com/"_qs);
        photos.SetDestinationDir(Settings.DefDestDir + u"Photos"_qs);
        for (int i = 1; i <= 4; ++i) {
            // Widths of 40 times i make each file recognisable from its loaded bitmap; file 1 is
            // 40 wide.
            QImage image(40 * i, 30, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            const QString path = Box.File(QStringLiteral("Downloads/Photos/%1.png").arg(i));
            // The folder is created first, since QImage::save does not create missing folders.
            QDir().mkpath(QFileInfo(path).path());
            ASSERT_TRUE(image.save(path));
            photos.FileList().AddRec(path, QStringLiteral("http://example.com/%1.png").arg(i), QString(), 0, 0, false);
        }
        photos.SaveToFile(ProjectFile(0x00000123));
        // The tree file lists the project under the projects root, so the window shows it at
        // start.
        Box.Write(u"bin/Data/Projects_v4/prj_tree"_qs, "/pr/\r\n\t/p/00000123\r\n");
        Form = std::make_unique<TfrmSkarvo>();
        // Removing the preview delay and shortening the slideshow's second keeps the waits short.
        Form->FileListView()->PreviewDelayMs = 0;
        Form->SlideshowSecondMs = 20;
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        // Selecting the project fills the file list, which previews its first file.
        for (TProjectNode* node : Form->ProjectTree()->AllNodes())
            if (node->IsProject())
                Form->ProjectTreeView()->SelectNode(node);
        ASSERT_TRUE(WaitFor([&] { return Shown() == 1; }));
    }
    void TearDown() override
    {
        Form->close();
        Form.reset();
        TPortableDataTest::TearDown();
    }

    // The number in the shown file's name, 0 for none.
    int Shown() const { return QFileInfo(Form->Preview()->CurrentFile()).baseName().toInt(); }

    std::unique_ptr<TfrmSkarvo> Form;
};

TEST_F(PreviewWindowTest, NextAndPreviousFileWrapAndTheInfoFollows)
{
    EXPECT_TRUE(Form->ImageInfoLabel()->text().contains(u"1 of 4"_qs));
    // Previous from the first file wraps to the last; Next from the last wraps back to 1.
    Form->PrevFileAction()->trigger();
    ASSERT_TRUE(WaitFor([&] { return Shown() == 4; }));
    Form->NextFileAction()->trigger();
    ASSERT_TRUE(WaitFor([&] { return Shown() == 1; }));
    // A width of 40 shows that file 1's picture was actually loaded, not just its name.
    EXPECT_EQ(Form->Preview()->BitmapW(), 40);
}

TEST_F(PreviewWindowTest, FullScreenBorrowsThePreviewAndGivesItBack)
{
    // Full screen takes the preview widget into its own window and hides the main window; Escape
    // must give the widget back.
    Form->FullScreenAction()->trigger();
    TfrmFullScreen* full = Form->FullScreenWindow();
    ASSERT_TRUE(WaitFor([&] { return full->isVisible(); }));
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Form->Preview()->window(), full);
    EXPECT_TRUE(Form->FullScreenAction()->isChecked());
    // Page Down steps, End goes to the last file, Esc leaves.
    QTest::keyClick(full, Qt::Key_PageDown);
    ASSERT_TRUE(WaitFor([&] { return Shown() == 2; }));
    QTest::keyClick(full, Qt::Key_End);
    ASSERT_TRUE(WaitFor([&] { return Shown() == 4; }));
    // In full screen, stepping stops at the last file instead of wrapping; the short wait gives it
    // time to move if it were going to.
    QTest::keyClick(full, Qt::Key_PageDown); // no wrap
    QTest::qWait(20);
    EXPECT_EQ(Shown(), 4);
    QTest::keyClick(full, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return Form->isVisible(); }));
    EXPECT_FALSE(full->isVisible());
    EXPECT_EQ(Form->Preview()->window(), Form.get());
    EXPECT_FALSE(Form->FullScreenAction()->isChecked());
}

TEST_F(PreviewWindowTest, SlideshowStopsAtTheEndOfItsDirection)
{
    struct Case
    {
        int Order;
        int Start;
        int End;
    } cases[] = {{0, 1, 4}, {1, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Order);
        Settings.SlideshowOrder = c.Order;
        Settings.SlideshowPause = 1;
        // The item index starts at 0, so file number Start is item Start - 1.
        Form->FileListView()->SelectImageItem(c.Start - 1);
        ASSERT_TRUE(WaitFor([&] { return Shown() == c.Start; }));
        Form->SlideshowAction()->trigger();
        EXPECT_TRUE(Form->IsFullScreen());
        ASSERT_TRUE(WaitFor([&] { return Shown() == c.End; }));
        // At the end the picture stays put while the timer keeps running; only leaving full screen
        // stops it.
        QTest::qWait(100); // several more ticks: it stays
        EXPECT_EQ(Shown(), c.End);
        EXPECT_TRUE(Form->SlideshowTimer()->isActive());
        Form->SetFullScreen(false);
        EXPECT_FALSE(Form->SlideshowAction()->isChecked());
        EXPECT_FALSE(Form->SlideshowTimer()->isActive());
    }
}

TEST_F(PreviewWindowTest, AFailedPreviewCannotGoFullScreen)
{
    // Deleting the shown file and stepping away and back makes the preview load it again, which
    // fails.
    QFile::remove(Form->Preview()->CurrentFile());
    Form->NextFileAction()->trigger();
    Form->PrevFileAction()->trigger();
    ASSERT_TRUE(WaitFor([&] { return Form->Preview()->CurrentFileType() == ftError; }));
    EXPECT_TRUE(Form->Preview()->ErrorText().startsWith(u"File not found: "_qs));
    // Full screen is refused while the preview shows an error, and the action stays unchecked.
    Form->SetFullScreen(true);
    EXPECT_FALSE(Form->IsFullScreen());
    EXPECT_FALSE(Form->FullScreenAction()->isChecked());
}

// Checks that a zip opens as a temporary child node of the project, that its entries are listed
// and previewed from a temporary folder, that an entry naming a parent folder is not written
// outside, that leaving the node cleans up, and that a file which is not a zip is refused.
TEST_F(PreviewWindowTest, AnArchiveOpensAsANodeAndItsEntriesPreview)
{
    // A zip the project downloaded, with a picture and a broken entry.
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::yellow);
    const QByteArray png = EncodedImage(picture, "PNG");
    const QString zip = Box.File(u"Downloads/Photos/pack.zip"_qs);
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, QFile::encodeName(zip).constData());
    // The second entry's "../" would place it next to the Photos folder, at Downloads/bad.png.
    for (const auto& [name, data] : {std::pair{QByteArray("inner/pic.png"), png}, {QByteArray("../bad.png"), QByteArray("x")}}) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, data.size());
        archive_write_header(a, entry);
        archive_write_data(a, data.constData(), size_t(data.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);

    TProjectNode* project = Form->ProjectTreeView()->SelectedNode();
    Form->OpenArchiveFile(zip);
    TProjectNode* node = Form->ArchiveNode();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->Parent(), project);
    EXPECT_EQ(node->Text(), u"pack.zip"_qs);
    EXPECT_EQ(Form->ProjectTreeView()->SelectedNode(), node);
    // Both entries are listed, including the one that cannot be extracted in place.
    ASSERT_EQ(Form->FileListView()->Model()->Count(), 2);
    // The first entry is extracted and shown.
    ASSERT_TRUE(WaitFor([&] { return Form->Preview()->BitmapW() == 64; }));
    const QString extracted = Form->Preview()->CurrentFile();
    EXPECT_TRUE(extracted.startsWith(Form->ArchiveExtractor()->TempDir()));
    // Nothing was written where "../bad.png" would have led.
    EXPECT_FALSE(QFile::exists(Box.File(u"Downloads/bad.png"_qs)));

    // Leaving the node removes it and the files extracted for it.
    Form->ProjectTreeView()->SelectNode(project);
    // Selecting the project again removes the archive node and deletes the files extracted for it.
    ASSERT_TRUE(WaitFor([&] { return Form->ArchiveNode() == nullptr; }));
    EXPECT_FALSE(QFile::exists(extracted));
    for (TProjectNode* n : Form->ProjectTree()->AllNodes())
        EXPECT_FALSE(n->IsArchive());

    // Not an archive: refused with its message, the tree unchanged.
    Form->OpenArchiveFile(Box.Write(u"Downloads/Photos/fake.zip"_qs, "no zip"));
    EXPECT_FALSE(Form->ArchiveNode());
    ASSERT_FALSE(Messages.empty());
    EXPECT_EQ(Messages.back().Text, u"Cannot open archive file"_qs);
}

} // namespace
