/*
 * Checks the matching rules of TFilterSettings one at a time: compare methods at their bounds,
 * orientation and the longer-side option, name masks, file types and whole-kilobyte sizes. It also
 * checks the TfrmFilterSettings dialog that loads, edits, resets and stores them. Matches takes a
 * path with a width and height, and a filter whose FActive is false lets every file through, so
 * each test switches it on before setting a single condition. Most tests are tables that hold the
 * inputs and the expected result side by side.
 */
#include "viewer/FilterSettings.h"
#include "viewer/frmFilterSettings.h"

#include "support/Sandbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

TEST(FilterSettingsTest, CompareCoversEveryMethodAtItsBounds)
{
    struct TCase
    {
        TFilterCompareMethod Method;
        bool Below, At, Above; // value 99, 100, 101 against bounds 100 and 200
    };
    // Only cmBetween uses the second bound; 99 falls below 100 and fails, while 100 and 101 pass.
    const TCase cases[] = {
        {cmAny, true, true, true},           {cmLess, true, false, false},   {cmLessOrEqual, true, true, false},
        {cmEqual, false, true, false},       {cmNotEqual, true, false, true}, {cmGreaterOrEqual, false, true, true},
        {cmGreater, false, false, true},     {cmBetween, false, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(CompareMethodText(c.Method).toStdString());
        EXPECT_EQ(TFilterSettings::Compare(99, 100, 200, c.Method), c.Below);
        EXPECT_EQ(TFilterSettings::Compare(100, 100, 200, c.Method), c.At);
        EXPECT_EQ(TFilterSettings::Compare(101, 100, 200, c.Method), c.Above);
    }
    // Between is inclusive at both ends and closed above.
    EXPECT_TRUE(TFilterSettings::Compare(200, 100, 200, cmBetween));
    EXPECT_FALSE(TFilterSettings::Compare(201, 100, 200, cmBetween));
}

TEST(FilterSettingsTest, InactiveFilterTakesEverything)
{
    TFilterSettings f;
    // Both the mask and the width test would reject the file, yet with FActive left false Matches
    // returns true.
    f.SetFileMask(QStringLiteral("zzz"));
    f.FWidthMethod = cmGreater;
    f.FWidthValue1 = 10000;
    EXPECT_TRUE(f.Matches(QStringLiteral("/a/b.jpg"), 10, 10));
}

TEST(FilterSettingsTest, PictureTestsCoverOrientationAndLongerSide)
{
    struct TCase
    {
        const char* Name;
        TFilterOrientation Orientation;
        bool GreaterSideIsWidth;
        TFilterCompareMethod WidthMethod;
        quint32 Width1, Width2;
        int W, H;
        bool Expected;
    };
    // Orientation compares w with h: 50 x 50 is square, 600 x 300 landscape and 300 x 600
    // portrait. With the longer-side option, 300 x 600 is tested with width 600, which meets 600
    // or more; a width of 0 leaves the picture tests out.
    const TCase cases[] = {
        {"square passes square", foSquare, false, cmAny, 0, 0, 50, 50, true},
        {"square rejects landscape", foSquare, false, cmAny, 0, 0, 60, 50, false},
        {"portrait passes portrait", foPortrait, false, cmAny, 0, 0, 300, 600, true},
        {"portrait rejects square", foPortrait, false, cmAny, 0, 0, 300, 300, false},
        {"landscape passes landscape", foLandscape, false, cmAny, 0, 0, 600, 300, true},
        {"landscape rejects portrait", foLandscape, false, cmAny, 0, 0, 300, 600, false},
        {"between keeps lower bound", foAny, false, cmBetween, 100, 200, 100, 10, true},
        {"between keeps upper bound", foAny, false, cmBetween, 100, 200, 200, 10, true},
        {"between drops above", foAny, false, cmBetween, 100, 200, 201, 10, false},
        {"longer side tested as width", foPortrait, true, cmGreaterOrEqual, 600, 0, 300, 600, true},
        {"without it the short width fails", foPortrait, false, cmGreaterOrEqual, 600, 0, 300, 600, false},
        {"unknown size skips picture tests", foSquare, false, cmGreater, 5000, 0, 0, 600, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFilterSettings f;
        f.FActive = true;
        f.FOrientation = c.Orientation;
        f.FGreaterSideIsWidth = c.GreaterSideIsWidth;
        f.FWidthMethod = c.WidthMethod;
        f.FWidthValue1 = c.Width1;
        f.FWidthValue2 = c.Width2;
        EXPECT_EQ(f.Matches(QStringLiteral("/x/p.jpg"), c.W, c.H), c.Expected);
    }
    // The longer side becomes the width, so the height test sees the shorter one.
    TFilterSettings f;
    f.FActive = true;
    f.FGreaterSideIsWidth = true;
    f.FHeightMethod = cmEqual;
    f.FHeightValue1 = 300;
    EXPECT_TRUE(f.Matches(QStringLiteral("/x/p.jpg"), 300, 600));
}

TEST(FilterSettingsTest, MaskMatchesNameThenFullPath)
{
    struct TCase
    {
        const char* Mask;
        const char* Path;
        bool Expected;
    };
    const TCase cases[] = {
        {"cat", "/d/black_CAT_01.jpg", true},     // plain text matches anywhere, any case
        {"cat*", "/d/black_cat_01.jpg", false},   // a wildcard anchors the mask
        {"cat*", "/d/Cats.png", true},
        {"?at.jpg", "/d/hat.jpg", true},
        {"?at.jpg", "/d/that.jpg", false},
        {"*/thumbs/*", "/site/thumbs/a.jpg", true}, // the full path is tried when the name fails
        {"a[1].jpg", "/d/a[1].jpg", true},        // brackets are ordinary characters
        {"a[1].jpg", "/d/a1.jpg", false},
        {"", "/d/anything.bin", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Mask) + " ~ " + c.Path);
        TFilterSettings f;
        f.FActive = true;
        f.SetFileMask(QString::fromLatin1(c.Mask));
        // The mask is read back exactly as it was set.
        EXPECT_EQ(f.FileMask(), QString::fromLatin1(c.Mask));
        // Zero width and height keep the picture tests from affecting the mask result.
        EXPECT_EQ(f.Matches(QString::fromLatin1(c.Path), 0, 0), c.Expected);
    }
}

TEST(FilterSettingsTest, TypeSelectionUsesTheMimeTable)
{
    // Extensions are matched in any case.
    EXPECT_EQ(GetFileType(QStringLiteral("/a/b.JPG")), ftImage);
    EXPECT_EQ(GetFileType(QStringLiteral("/a/b.mp4")), ftVideo);
    EXPECT_EQ(GetFileType(QStringLiteral("/a/b.mp3")), ftAudio);
    EXPECT_EQ(GetFileType(QStringLiteral("/a/b.pdf")), ftOther);

    TFilterSettings f;
    f.FActive = true;
    // Images and other types are switched off, so only video and audio pass.
    f.SetFileType(fftImage, false);
    f.SetFileType(fftOther, false);
    EXPECT_FALSE(f.Matches(QStringLiteral("/a/b.jpg"), 0, 0));
    EXPECT_TRUE(f.Matches(QStringLiteral("/a/b.mp4"), 0, 0));
    EXPECT_TRUE(f.Matches(QStringLiteral("/a/b.mp3"), 0, 0));
    EXPECT_FALSE(f.Matches(QStringLiteral("/a/b.pdf"), 0, 0));
}

TEST(FilterSettingsTest, SizeTestUsesWholeKilobytes)
{
    TSandbox box;
    const QString small = box.Write(QStringLiteral("small.bin"), QByteArray(2047, 'x')); // 1 KB rounded down
    const QString big = box.Write(QStringLiteral("big.bin"), QByteArray(2048, 'x'));
    TFilterSettings f;
    f.FActive = true;
    f.FFileSizeMethod = cmGreaterOrEqual;
    // The limit is 2 KB or more: 2047 bytes is 1 whole KB and fails, while 2048 is exactly 2 and
    // passes.
    f.FFileSizeValue1 = 2;
    EXPECT_FALSE(f.Matches(small, 0, 0));
    EXPECT_TRUE(f.Matches(big, 0, 0));
}

TEST(FilterSettingsTest, DialogStoresResetsAndEnablesPictureControls)
{
    TFilterSettings f;
    f.FActive = true;
    f.SetFileMask(QStringLiteral("cat"));
    f.FWidthMethod = cmBetween;
    f.FWidthValue1 = 100;
    f.FWidthValue2 = 200;
    TfrmFilterSettings dialog;
    dialog.LoadFrom(f);
    auto* images = dialog.findChild<QCheckBox*>(QStringLiteral("chkTypeImages"));
    auto* width = dialog.findChild<QComboBox*>(QStringLiteral("cbWidthMethod"));
    auto* size1 = dialog.findChild<QLineEdit*>(QStringLiteral("edSize1"));
    ASSERT_TRUE(images && width && size1);
    // The picture controls follow chkTypeImages, so unchecking it disables the width method.
    images->setChecked(false);
    EXPECT_FALSE(width->isEnabled());
    images->setChecked(true);
    EXPECT_TRUE(width->isEnabled());

    // The combo's index equals the enum value, so index cmLess stores cmLess.
    dialog.findChild<QComboBox*>(QStringLiteral("cbSizeMethod"))->setCurrentIndex(cmLess);
    size1->setText(QStringLiteral("abc"));
    TFilterSettings stored;
    dialog.StoreTo(stored);
    EXPECT_TRUE(stored.FActive);
    EXPECT_EQ(stored.FileMask(), QStringLiteral("cat"));
    EXPECT_EQ(stored.FWidthMethod, cmBetween);
    EXPECT_EQ(stored.FWidthValue2, 200u);
    EXPECT_EQ(stored.FFileSizeMethod, cmLess);
    EXPECT_EQ(stored.FFileSizeValue1, 0u); // not numeric

    // Reset clears the conditions in the dialog, and a second StoreTo shows the defaults.
    dialog.Reset();
    dialog.StoreTo(stored);
    EXPECT_TRUE(stored.FActive); // Reset leaves the switch alone
    EXPECT_TRUE(stored.FileMask().isEmpty());
    EXPECT_EQ(stored.FFileTypes, TFilterSettings::AllFileTypes);
    EXPECT_EQ(stored.FWidthMethod, cmAny);
    EXPECT_EQ(stored.FOrientation, foAny);

    // Laid out at its smallest, a value box still shows a picture width of four digits whole.
    width->setCurrentIndex(cmBetween);
    dialog.resize(dialog.minimumSizeHint());
    dialog.show();
    for (const char* name : {"edWidth1", "edWidth2"}) {
        auto* value = dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
        value->setText(QStringLiteral("4096"));
        // Each box must be more than 12 pixels wider than the text '4096', leaving room for its
        // frame and margins.
        EXPECT_GT(value->width(), value->fontMetrics().horizontalAdvance(value->text()) + 12) << name;
    }
}

} // namespace
