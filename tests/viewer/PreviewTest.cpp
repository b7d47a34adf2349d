/*
 * Tests the picture viewer: how TPropImage places and caches a picture, how LoadPic reduces JPEGs,
 * applies EXIF orientation and reports broken files, how TPreviewPane fits, pans and replaces
 * pictures and shows its error and information panels, how TFileListView::NextImage moves through
 * a list, and how TfrmFullScreen hides the pointer and slides its navigation bar. The helpers
 * build pictures whose red and blue halves show which way a decode came out. The PreviewTest
 * fixture shows a 300 x 200 pane before each test. Its Show helper waits for PictureShown only
 * while the pane reports a decode in progress, so pictures loaded at once never block the test.
 */
#include "viewer/FileListView.h"
#include "viewer/PictureLoader.h"
#include "viewer/PreviewPane.h"
#include "viewer/PropImage.h"
#include "viewer/ThumbCache.h"
#include "viewer/frmFullScreen.h"

#include "core/Exception.h"
#include "project/ProjectFixture.h"
#include "viewer/EncodedImage.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// A picture whose left half is red and right half blue.
QImage Halves(int w, int h)
{
    // The whole picture is filled blue first, and the loop below paints the left half red; for an
    // odd width the middle column stays blue because the loop stops at x < w / 2.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

// A JPEG with an EXIF block that gives the orientation (1 upright, 6 turn right, 8 turn left).
QByteArray JpegWithOrientation(const QImage& image, quint16 orientation)
{
    // Builds a minimal TIFF block with a single directory entry for the orientation tag; the value
    // is written as one byte, followed by zero padding to fill its field.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\x00", 2);                   // one entry
    tiff += QByteArray("\x12\x01\x03\x00\x01\0\0\0", 8); // Orientation, SHORT, count 1
    tiff += char(orientation);
    tiff += QByteArray(3, '\0');
    tiff += QByteArray(4, '\0'); // no next IFD
    // The EXIF payload of an APP1 segment must start with this six-byte identifier.
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // The JPEG segment length is big-endian and counts its own two bytes: the TIFF block here is
    // 26 bytes, the EXIF payload 32, so the length written is 34.
    segment += char((exif.size() + 2) >> 8);
    segment += char((exif.size() + 2) & 0xFF);
    segment += exif;
    QByteArray jpeg = EncodedImage(image, "JPEG", 90);
    // Inserted at offset 2, right after the start-of-image marker, so the EXIF segment is the
    // first one a decoder reads; insert changes jpeg in place and returns it.
    return jpeg.insert(2, segment);
}

// Loose thresholds absorb the colour drift of JPEG compression, while the blue half, with a high
// blue value, never passes.
bool IsRed(QRgb c)
{
    return qRed(c) > 200 && qBlue(c) < 60;
}

class PreviewTest : public ProjectFolderTest
{
protected:
    void SetUp() override
    {
        ProjectFolderTest::SetUp();
        // The pane is shown and events are processed so that its layout, and so the viewport size
        // the tests compare against, is settled before any picture is shown.
        Pane.resize(300, 200);
        Pane.show();
        QApplication::processEvents();
    }

    // Shows a file and waits for its picture or error.
    void Show(const QString& path, TFileType type = ftImage)
    {
        // The spy is created before ShowFile so that a signal sent during the call itself is not
        // missed.
        QSignalSpy shown(&Pane, &TPreviewPane::PictureShown);
        Pane.ShowFile(path, type);
        if (Pane.Decoding()) {
            // An ASSERT inside a helper only returns from Show; the calling test carries on after
            // a timeout, but the failure is still recorded.
            ASSERT_TRUE(WaitForSignal(shown));
        }
        // Lets the pane apply the visibility and layout changes that follow the picture or error.
        QApplication::processEvents();
    }

    TPreviewPane Pane;
};

// Each case is traced by its sizes. Example of the letterboxed case: 6000 x 4000 scaled into 600 x
// 600 gives 600 x 400, and centring leaves (600 - 400) / 2 = 100 pixels above, hence {0, 100, 600,
// 400}.
TEST(PropImageTest, DisplayRectFollowsTheModes)
{
    struct Case
    {
        QSize Real;
        QSize Control;
        bool Proportional;
        bool Center;
        bool Stretch;
        QRect Expected;
    } cases[] = {
        {{6000, 4000}, {600, 400}, true, true, false, {0, 0, 600, 400}},
        {{6000, 4000}, {600, 600}, true, true, false, {0, 100, 600, 400}},   // letterboxed
        {{4000, 6000}, {600, 600}, true, true, false, {100, 0, 400, 600}},   // pillarboxed
        {{200, 100}, {600, 400}, true, true, false, {200, 150, 200, 100}},   // never enlarged
        {{200, 100}, {600, 400}, true, false, false, {0, 0, 200, 100}},      // top-left
        {{6000, 4000}, {600, 400}, false, false, false, {0, 0, 6000, 4000}}, // full size
        {{200, 100}, {600, 400}, true, true, true, {0, 0, 600, 400}},        // stretched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 in %3x%4").arg(c.Real.width()).arg(c.Real.height()).arg(c.Control.width())
                         .arg(c.Control.height()).toStdString());
        TPropImage image;
        image.resize(c.Control);
        image.SetProportional(c.Proportional);
        image.SetCenter(c.Center);
        image.SetStretch(c.Stretch);
        // A reduced decode stands in for the real picture: the real size decides.
        image.SetBitmap(QImage(c.Real / 8, QImage::Format_RGB32), c.Real.width(), c.Real.height());
        EXPECT_EQ(image.DisplayRect(), c.Expected);
        // The cached display copy must be scaled to exactly the rectangle it is drawn in.
        EXPECT_EQ(image.CachedSize(), c.Expected.size());
    }
    TPropImage empty;
    empty.resize(100, 100);
    // With no bitmap set there is nothing to place, so the rectangle is empty.
    EXPECT_TRUE(empty.DisplayRect().isEmpty());
}

TEST(PropImageTest, DisplayCopyIsKeptWithinAPixel)
{
    TPropImage image;
    image.resize(600, 400);
    image.show(); // a hidden control gets its resize only when shown
    image.SetBitmap(QImage(3000, 2000, QImage::Format_RGB32), 3000, 2000);
    EXPECT_EQ(image.CachedSize(), QSize(600, 400));
    // A size change of one pixel is within tolerance, so the cached copy is not rebuilt.
    image.resize(601, 401); // one pixel more: the copy stays
    EXPECT_EQ(image.CachedSize(), QSize(600, 400));
    image.resize(700, 500);
    // At 700 x 500 the width limits: 2000 * 700 / 3000 = 466.7, rounded to 467.
    EXPECT_EQ(image.CachedSize(), QSize(700, 467));
}

TEST(PictureLoaderTest, JpegIsReducedForTheBox)
{
    TSandbox box;
    const QString path = box.Write(QStringLiteral("big.jpg"), EncodedImage(Halves(2400, 1600), "JPEG", 90));
    QSize real;
    // 2400 x 1600 in 240 x 160: 1/8 leaves 300 x 200, still over the box.
    QImage image = LoadPic(path, 240, 160, &real);
    EXPECT_EQ(image.size(), QSize(300, 200));
    EXPECT_EQ(real, QSize(2400, 1600));
    // The fitted size in 1000 x 1000 is 1000 x 667; a half decode (1200 x 800) still covers it, a
    // quarter (600 x 400) would not.
    image = LoadPic(path, 1000, 1000, &real); // 1/2 would fit the box in both directions
    EXPECT_EQ(image.size(), QSize(1200, 800));
    // A zero box means no limit, so the picture is decoded at full size.
    image = LoadPic(path, 0, 0, &real);
    EXPECT_EQ(image.size(), QSize(2400, 1600));
    struct Case
    {
        QSize Size;
        int MaxW, MaxH, Halvings;
    } cases[] = {
        {{6000, 4000}, 600, 400, 3},   // never past 1/8
        {{6000, 4000}, 1600, 1000, 2}, // 1/4 is exactly the fitted 1500 x 1000
        {{6000, 4000}, 1600, 1001, 1}, // 1/4 would be a pixel short of the fitted height
        {{6000, 1000}, 160, 160, 3},   // a panorama fits by its width: 750 x 125 still covers 160 x 27
        {{800, 600}, 2000, 2000, 0},   // smaller than the box: never reduced
    };
    for (const Case& c : cases)
        EXPECT_EQ(JpegReductions(c.Size, c.MaxW, c.MaxH), c.Halvings) << c.MaxW << "x" << c.MaxH;
}

// Halves(160, 80) turned a quarter becomes 80 x 160; turning right (6) brings the red left half to
// the top, turning left (8) brings it to the bottom.
TEST(PictureLoaderTest, ExifOrientationIsApplied)
{
    TSandbox box;
    struct Case
    {
        quint16 Orientation;
        bool TopIsRed;
    } cases[] = {{6, true}, {8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Orientation);
        const QString path = box.Write(QStringLiteral("turned%1.jpg").arg(c.Orientation), JpegWithOrientation(Halves(160, 80), c.Orientation));
        QSize real;
        const QImage image = LoadPic(path, 0, 0, &real);
        EXPECT_EQ(image.size(), QSize(80, 160));
        // The real size reported is the upright one, not the stored 160 x 80.
        EXPECT_EQ(real, QSize(80, 160));
        EXPECT_EQ(UprightPictureSize(path), QSize(80, 160));
        // Pixels near the top and near the bottom edge, in the middle column, tell which half
        // landed where.
        EXPECT_EQ(IsRed(image.pixel(40, 10)), c.TopIsRed);
        EXPECT_EQ(IsRed(image.pixel(40, 150)), !c.TopIsRed);
        // Reduced for a box, the picture still comes out upright.
        const QImage reduced = LoadPic(path, 10, 10, &real);
        // LoadPic stops at the 1/8 decode (10 x 20) rather than scaling further, so the result can
        // exceed the 10 x 10 box.
        EXPECT_EQ(reduced.size(), QSize(10, 20));
        EXPECT_EQ(real, QSize(80, 160));
        // Thumbnails are upright too.
        const QImage thumb = TThumbCache::MakeThumbnail(path, 40, 40);
        // Thumbnails are fitted into the box: 80 x 160 into 40 x 40 gives 20 x 40.
        EXPECT_EQ(thumb.size(), QSize(20, 40));
        EXPECT_EQ(IsRed(thumb.pixel(10, 2)), c.TopIsRed);
    }
}

TEST(PictureLoaderTest, BrokenFilesRaiseTheirMessages)
{
    TSandbox box;
    const QByteArray jpeg = EncodedImage(Halves(400, 300), "JPEG", 90);
    // The check on a complete encode is the baseline for the cut file below.
    EXPECT_TRUE(JpegIsComplete(jpeg));
    // A JPEG with bytes after its end marker (as phones append videos) is whole.
    EXPECT_TRUE(JpegIsComplete(jpeg + QByteArray(5000, '\x55')));
    // Keeping two thirds of the bytes drops the end of the picture data and its end marker.
    const QString cut = box.Write(QStringLiteral("cut.jpg"), jpeg.left(jpeg.size() * 2 / 3));
    const QString empty = box.Write(QStringLiteral("empty.png"), QByteArray());
    const QString text = box.Write(QStringLiteral("text.png"), QByteArray("not a picture"));
    // A cut JPEG, an empty file and a text file all produce the same message text, with the path
    // in quotes.
    for (const QString& path : {cut, empty, text}) {
        SCOPED_TRACE(path.toStdString());
        try {
            LoadPic(path, 100, 100);
            // Reached only when LoadPic returns instead of throwing.
            ADD_FAILURE() << "decoded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid image file \"%1\"").arg(path));
        }
    }
    try {
        LoadPic(box.File(QStringLiteral("gone.jpg")), 0, 0);
        ADD_FAILURE() << "decoded";
    } catch (const Exception& e) {
        // A missing file gives a different message from an unreadable one; the test pins its exact
        // text.
        EXPECT_EQ(e.Message(), QStringLiteral("File \"%1\" not exists.").arg(box.File(QStringLiteral("gone.jpg"))));
    }
}

TEST_F(PreviewTest, ShrunkPictureFitsThePane)
{
    const QString path = Box.Write(QStringLiteral("big.jpg"), EncodedImage(Halves(2400, 1600), "JPEG", 90));
    Show(path);
    const QSize pane = Pane.ScrollBox()->viewport()->size();
    EXPECT_EQ(Pane.BitmapW(), 2400);
    EXPECT_EQ(Pane.BitmapH(), 1600);
    EXPECT_TRUE(Pane.Image()->isVisible());
    const QRect shown = Pane.Image()->DisplayRect();
    // A fitted picture touches the viewport in at least one direction and exceeds it in neither.
    EXPECT_TRUE(shown.width() == pane.width() || shown.height() == pane.height());
    EXPECT_LE(shown.width(), pane.width());
    EXPECT_LE(shown.height(), pane.height());
    // Decoded at a reduction, not at full size.
    EXPECT_LT(Pane.Image()->Bitmap().width(), 2400);
    // A picture that fits needs no horizontal scroll bar.
    EXPECT_FALSE(Pane.ScrollBox()->horizontalScrollBar()->isVisible());
}

TEST_F(PreviewTest, FullSizePicturePansWithinItsBounds)
{
    // With shrinking off the picture is shown at full size, so the 1000 x 800 PNG overflows the
    // pane and scrolls.
    Pane.SetShrink(false);
    const QString path = Box.Write(QStringLiteral("big.png"), EncodedImage(Halves(1000, 800), "PNG", 90));
    Show(path);
    EXPECT_EQ(Pane.Image()->Bitmap().size(), QSize(1000, 800));
    QScrollBar* h = Pane.ScrollBox()->horizontalScrollBar();
    QScrollBar* v = Pane.ScrollBox()->verticalScrollBar();
    const QSize pane = Pane.ScrollBox()->viewport()->size();
    // Scroll ranges are the picture size minus the viewport size in each direction.
    EXPECT_EQ(h->maximum(), 1000 - pane.width());
    EXPECT_EQ(v->maximum(), 800 - pane.height());
    QWidget* image = Pane.Image();
    // The press is given in image coordinates, mapped through global coordinates from a viewport
    // point, because the image widget sits inside the scrolled viewport.
    const QPoint start = image->mapFromGlobal(Pane.ScrollBox()->viewport()->mapToGlobal(QPoint(150, 100)));
    QTest::mousePress(image, Qt::LeftButton, {}, start);
    // Moving the mouse by (-40, -30) from the press point scrolls the view by (40, 30) from zero.
    QTest::mouseMove(image, start - QPoint(40, 30));
    // Dragging left and up shows more of the right and the bottom.
    EXPECT_EQ(h->value(), 40);
    EXPECT_EQ(v->value(), 30);
    // A drag far past the corner is clamped at the scroll maximum in both directions.
    QTest::mouseMove(image, image->mapFromGlobal(Pane.ScrollBox()->viewport()->mapToGlobal(QPoint(-5000, -5000))));
    EXPECT_EQ(h->value(), h->maximum());
    EXPECT_EQ(v->value(), v->maximum());
    QTest::mouseRelease(image, Qt::LeftButton);
    // A small picture in the same mode needs no bars.
    Show(Box.Write(QStringLiteral("small.png"), EncodedImage(Halves(50, 40), "PNG", 90)));
    // Scroll maxima of zero mean the 50 x 40 picture fits without any scrolling.
    EXPECT_EQ(h->maximum(), 0);
    EXPECT_EQ(v->maximum(), 0);
}

TEST_F(PreviewTest, FailuresShowTheErrorPanel)
{
    const QByteArray jpeg = EncodedImage(Halves(400, 300), "JPEG", 90);
    struct Case
    {
        QString Path;
        QString Message;
        bool RepairButtons;
    } cases[] = {
        {Box.Write(QStringLiteral("cut.jpg"), jpeg.left(jpeg.size() / 2)), QStringLiteral("Invalid image file \"%1\""), false},
        {Box.Write(QStringLiteral("zero.jpg"), QByteArray()), QStringLiteral("Invalid image file \"%1\""), false},
        {Box.File(QStringLiteral("gone.jpg")), QStringLiteral("File not found: %1"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        // A good picture is shown first in each round so that every case checks the switch from a
        // visible picture to the error panel.
        Show(Box.Write(QStringLiteral("fine.png"), EncodedImage(Halves(20, 20), "PNG", 90)));
        EXPECT_TRUE(Pane.Image()->isVisible());
        Show(c.Path);
        EXPECT_EQ(Pane.CurrentFileType(), ftError);
        EXPECT_TRUE(Pane.ErrorPanel()->isVisible());
        EXPECT_EQ(Pane.ErrorText(), c.Message.arg(c.Path));
        EXPECT_FALSE(Pane.Image()->isVisible());
        EXPECT_EQ(Pane.findChild<QPushButton*>(QStringLiteral("btnNewLocation"))->isVisible(), c.RepairButtons);
    }
}

TEST_F(PreviewTest, LargePicturesDecodeOffTheWindowAndTheLastOneWins)
{
    // With the threshold at zero the first JPEG is sure to be decoded in the background, so
    // Decoding() is true right after ShowFile.
    Pane.AsyncPixels = 0;
    const QString first = Box.Write(QStringLiteral("a.jpg"), EncodedImage(Halves(1600, 1200), "JPEG", 90));
    const QString second = Box.Write(QStringLiteral("b.png"), EncodedImage(Halves(300, 100), "PNG", 90));
    QSignalSpy shown(&Pane, &TPreviewPane::PictureShown);
    Pane.ShowFile(first, ftImage);
    EXPECT_TRUE(Pane.Decoding());
    // The second file is asked for while the first decode is still running.
    Pane.ShowFile(second, ftImage);
    ASSERT_TRUE(WaitForSignal(shown));
    QTest::qWait(100); // the first decode ends too, and is dropped
    // A single PictureShown proves the late result of the first decode is dropped instead of
    // replacing the second picture.
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(Pane.BitmapW(), 300);
    EXPECT_EQ(Pane.CurrentFile(), second);
}

TEST_F(PreviewTest, OtherFilesShowTheirInformation)
{
    const QString notes = Box.Write(QStringLiteral("notes.txt"), QByteArray(2048, 'x'));
    // A file that is not a picture gets the information panel, and plain text has no archive
    // button.
    Show(notes, ftOther);
    EXPECT_TRUE(Pane.FileInfoPanel()->isVisible());
    EXPECT_FALSE(Pane.findChild<QPushButton*>(QStringLiteral("btnViewArchive"))->isVisible());
    Show(Box.Write(QStringLiteral("pack.zip"), QByteArray("PK")), ftOther);
    // A .zip file gets the archive button.
    EXPECT_TRUE(Pane.findChild<QPushButton*>(QStringLiteral("btnViewArchive"))->isVisible());
    // Centred in the pane.
    const QRect panel = Pane.FileInfoPanel()->geometry();
    const QSize pane = Pane.ScrollBox()->viewport()->size();
    // Centred within one pixel, to allow for the integer halving of an odd leftover width.
    EXPECT_LE(std::abs(panel.left() - (pane.width() - panel.width()) / 2), 1);
    Pane.ShowNothing();
    // ShowNothing clears the pane, hiding the information panel too.
    EXPECT_FALSE(Pane.FileInfoPanel()->isVisible());
}

class NextImageTest : public ProjectFolderTest
{
protected:
    void SetUp() override
    {
        ProjectFolderTest::SetUp();
        // A zero delay lets selection changes take effect without waiting.
        View.PreviewDelayMs = 0;
        // Five files in folders a, a, B, b and c; B and b are expected to count as one folder.
        for (const char* name : {"a/1.jpg", "a/2.jpg", "B/3.jpg", "b/4.jpg", "c/5.jpg"})
            Project.FileList().AddRec(Box.File(QString::fromLatin1(name)), QStringLiteral("http://h/x"), QString(), 0, 0, false);
        // The view is filled from the project only after all records were added, so Count() sees
        // five.
        View.ShowProject(&Project);
    }
    TVQProject Project;
    TFileListView View;
};

TEST_F(NextImageTest, MovesAsTheOrderSays)
{
    struct Case
    {
        int From;
        TMoveOrder Order;
        bool Loop;
        int Expected; // -1: no move
    } cases[] = {
        {0, moNext, false, 1},        {4, moNext, false, -1},       {4, moNext, true, 0},
        {1, moPrevious, false, 0},    {0, moPrevious, false, -1},   {0, moPrevious, true, 4},
        {2, moFirst, false, 0},       {0, moLast, false, 4},
        {0, moNextFolder, false, 2},  {2, moNextFolder, false, 4},  // "B" and "b" are one folder
        {4, moNextFolder, false, -1}, {3, moPrevFolder, false, 1},  {1, moPrevFolder, false, -1},
    };
    ASSERT_EQ(View.Model()->Count(), 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("from %1 order %2 loop %3").arg(c.From).arg(c.Order).arg(c.Loop).toStdString());
        View.SelectImageItem(c.From);
        EXPECT_EQ(View.NextImage(c.Order, c.Loop), c.Expected);
        // When no move is possible the selection stays on the starting item.
        EXPECT_EQ(View.GetActiveListItem(), c.Expected < 0 ? c.From : c.Expected);
        // Every move leaves exactly one row selected.
        EXPECT_EQ(View.SelectedRows().size(), 1);
    }
}

} // namespace

namespace {

TEST(FullScreenTest, PointerHidesAfterStillTicksAndOnlyADiagonalMoveBringsItBack)
{
    TfrmFullScreen full;
    // Three still ticks are enough to hide the pointer.
    full.HideTicks = 3;
    full.resize(400, 300);
    full.show();
    // The first report sets the position that later reports are compared with; the three calls
    // that follow repeat it, as still ticks would.
    full.PointerAt({100, 100});
    for (int i = 0; i < 3; ++i)
        full.PointerAt({100, 100}); // what a tick replays
    // Counted by the timer's ticks; the test drives them through its interval.
    ASSERT_TRUE(WaitFor([&] { return full.PointerHidden(); }, 3000));
    // The ticks replay where the pointer is; moves count from there.
    const QPoint at = full.mapFromGlobal(QCursor::pos());
    full.PointerAt(at + QPoint(80, 0)); // straight sideways
    EXPECT_TRUE(full.PointerHidden());
    full.PointerAt(at + QPoint(0, 40)); // vertical only
    EXPECT_TRUE(full.PointerHidden());
    // Only a move that changes both coordinates brings the pointer back, and it also resets the
    // hide counter.
    full.PointerAt(at + QPoint(10, 10));
    EXPECT_FALSE(full.PointerHidden());
    EXPECT_EQ(full.HideCounter(), 0);
    full.hide();
    // Hiding the window shows the pointer again.
    EXPECT_FALSE(full.PointerHidden());
}

TEST(FullScreenTest, NavigationBarSlidesInAtTheTopEdge)
{
    TfrmFullScreen full;
    full.resize(400, 300);
    QWidget preview;
    QScrollArea box(&preview);
    QWidget bar;
    bar.resize(400, 40);
    // The preview, its scroll box and the bar are handed to the full-screen window; the bar starts
    // hidden above the top, at minus its 40-pixel height.
    full.Borrow(&preview, &box, &bar);
    full.show();
    EXPECT_EQ(bar.y(), -40);
    // A pointer within a few pixels of the top edge slides the bar in.
    full.PointerAt({50, 3});
    EXPECT_EQ(bar.y(), 0);
    // At y = 30 the pointer is still inside the 40-pixel bar, so the bar stays.
    full.PointerAt({60, 30}); // still over the bar
    EXPECT_EQ(bar.y(), 0);
    // Below the bar's height, at y = 80, the bar slides back out.
    full.PointerAt({70, 80});
    EXPECT_EQ(bar.y(), -40);
    full.Return();
    // After Return the stack widgets are detached so that no Qt parent still owns them when they
    // go out of scope.
    bar.setParent(nullptr);
    preview.setParent(nullptr);
}

} // namespace
