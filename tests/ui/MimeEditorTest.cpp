#include "download/MimeTypes.h"
#include "ui/ModalDriver.h"
#include "ui/PortableDataTest.h"
#include "ui/frmMimeEditor.h"
#include "ui/frmSkarvo.h"

#include <QComboBox>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace {

class MimeEditorTest : public TPortableDataTest
{
protected:
    void SetUp() override
    {
        TPortableDataTest::SetUp();
        MimeTypes().LoadDefault();
    }
    void TearDown() override
    {
        MimeTypes().LoadDefault();
        TPortableDataTest::TearDown();
    }

    // Answers the next input box with text.
    static void Input(const QString& text, const QWidget* skip)
    {
        WhenModal(
            [text](QDialog& box) {
                static_cast<QInputDialog&>(box).setTextValue(text);
                box.accept();
            },
            skip);
    }
    // Fills in the next mapping dialog and presses OK; a refused OK cancels it.
    static void Mapping(const QString& category, const QString& ext, const QString& mime, const QWidget* skip)
    {
        WhenModal(
            [=](QDialog& box) {
                if (!category.isEmpty())
                    Child<QComboBox>(box, "cbCat")->setCurrentText(category);
                Child<QLineEdit>(box, "edtExt")->setText(ext);
                Child<QLineEdit>(box, "edtMime")->setText(mime);
                box.accept();
            },
            skip);
    }
    static QByteArray ReadAll(const QString& fileName)
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void WriteAll(const QString& fileName, const QByteArray& data)
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    static int Row(const TfrmMimeEditor& form, const QString& name)
    {
        for (int i = 0; i < form.CategoryCount(); ++i)
            if (form.CategoryName(i) == name)
                return i;
        return -1;
    }
    static QStringList Categories(const TMimeTypes& table)
    {
        QStringList names;
        for (int i = 0; i < table.CatCount(); ++i)
            names << table.Cat(i);
        return names;
    }
};

TEST_F(MimeEditorTest, EditsReachTheTableAndSurviveARestart)
{
    WhenModal([](QDialog& dialog) {
        auto& form = static_cast<TfrmMimeEditor&>(dialog);
        Input(u"Fonts"_qs, &form);
        form.AddCatClick();
        Mapping({}, u".woff2"_qs, u"font/woff2"_qs, &form);
        form.AddMimeClick();
        EXPECT_EQ(form.CategoryLines(Row(form, u"Fonts"_qs)), QStringList {u".woff2=font/woff2"_qs});
        // Images moves one place down, past Audio.
        form.SelectCategory(Row(form, u"Images"_qs));
        form.MoveCategory(false);
        form.accept();
    });
    ASSERT_TRUE(ShowMimeEditor());
    EXPECT_EQ(MimeTypes().Get(u"x.woff2"_qs), u"font/woff2"_qs);
    EXPECT_TRUE(ReadAll(MimeFileName()).contains("[Fonts]\n.woff2=font/woff2"))
        << ReadAll(MimeFileName()).toStdString();

    // The next start reads it back over the built-in table.
    MimeTypes().LoadDefault();
    TfrmSkarvo window;
    EXPECT_EQ(MimeTypes().Get(u"x.woff2"_qs), u"font/woff2"_qs);
    EXPECT_EQ(Categories(MimeTypes()).mid(2, 3), (QStringList {u"Audio"_qs, u"Images"_qs, u"Video"_qs}));
    window.close();
    EXPECT_TRUE(Messages.empty());
}

TEST_F(MimeEditorTest, CancelLeavesTableAndFileAlone)
{
    MimeTypes().SaveToFile(MimeFileName());
    const QByteArray before = ReadAll(MimeFileName());
    WhenModal([](QDialog& dialog) {
        auto& form = static_cast<TfrmMimeEditor&>(dialog);
        form.SelectCategory(0);
        form.RemoveCatClick();
        form.reject();
    });
    EXPECT_FALSE(ShowMimeEditor());
    EXPECT_EQ(ReadAll(MimeFileName()), before);
    EXPECT_EQ(MimeTypes().Get(u"a.jpg"_qs), u"image/jpeg"_qs);
}

TEST_F(MimeEditorTest, MappingsAreUniqueAcrossCategories)
{
    TfrmMimeEditor form;
    form.Load();
    form.show();
    const int images = Row(form, u"Images"_qs);
    const int video = Row(form, u"Video"_qs);
    form.SelectCategory(video);
    // .jpg belongs to Images: adding it under Video is refused.
    Mapping({}, u".JPG"_qs, u"video/jpeg"_qs, &form);
    form.AddMimeClick();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text, u"Extension \".jpg\" already exists."_qs);
    EXPECT_FALSE(form.CategoryLines(video).join(u',').contains(u".jpg="_qs));

    // A mapping dialog without a dot or without a "/" in the type stays open.
    Mapping({}, u"ext"_qs, u"a/b"_qs, &form);
    form.AddMimeClick();
    Mapping({}, u".ext"_qs, u"nothing"_qs, &form);
    form.AddMimeClick();
    EXPECT_FALSE(form.ExtExists(u".ext"_qs));

    // Moving a mapping to another category takes it out of the one shown.
    form.SelectCategory(images);
    form.SelectMime(u".png"_qs);
    Mapping(u"Video"_qs, u".png"_qs, u"image/png"_qs, &form);
    form.EditMimeClick();
    auto* mimes = Child<QTreeWidget>(form, "lvMimes");
    EXPECT_TRUE(mimes->findItems(u".png"_qs, Qt::MatchExactly).isEmpty());
    EXPECT_TRUE(form.CategoryLines(video).contains(u".png=image/png"_qs));
    EXPECT_FALSE(form.CategoryLines(images).contains(u".png=image/png"_qs));

    // Renaming an extension to one another category holds is refused; the row is kept.
    form.SelectMime(u".gif"_qs);
    Mapping({}, u".mp4"_qs, u"image/gif"_qs, &form);
    form.EditMimeClick();
    EXPECT_EQ(Messages.back().Text, u"Extension \".mp4\" already exists."_qs);
    EXPECT_TRUE(form.CategoryLines(images).contains(u".gif=image/gif"_qs));

    form.SelectMime(u".gif"_qs);
    form.RemoveMimeClick();
    EXPECT_FALSE(form.ExtExists(u".gif"_qs));
}

TEST_F(MimeEditorTest, CategoriesMoveWithinTheList)
{
    TfrmMimeEditor form;
    form.Load();
    const QStringList lines = form.CategoryLines(0);
    const auto names = [&] {
        QStringList list;
        for (int i = 0; i < form.CategoryCount(); ++i)
            list << form.CategoryName(i);
        return list;
    };
    const QStringList before = names();
    form.SelectCategory(0);
    form.MoveCategory(true);
    form.SelectCategory(form.CategoryCount() - 1);
    form.MoveCategory(false);
    EXPECT_EQ(names(), before);

    form.SelectCategory(0);
    form.MoveCategory(false);
    EXPECT_EQ(form.CategoryName(1), before[0]);
    EXPECT_EQ(form.CategoryLines(1), lines) << "a category keeps its mappings when it moves";

    Answer = true;
    form.SelectCategory(1);
    form.RemoveCatClick();
    EXPECT_FALSE(names().contains(before[0]));
    EXPECT_EQ(Messages.back().Text,
        u"Are you sure you want to remove the %1 category and all its contents?"_qs.arg(before[0]));

    form.DefaultsClick();
    EXPECT_EQ(names(), before);
}

TEST_F(MimeEditorTest, SharedTypeShowsInBothCategories)
{
    TMimeTypes& table = MimeTypes();
    table.Clear(true);
    table.AddCat(u"Pictures"_qs);
    table.Add(u".png"_qs, u"image/png"_qs);
    table.AddCat(u"Animations"_qs);
    table.Add(u".apng"_qs, u"image/png"_qs);
    TfrmMimeEditor form;
    form.Load();
    const QStringList both = {u".apng=image/png"_qs, u".png=image/png"_qs};
    EXPECT_EQ(form.CategoryLines(0), both);
    EXPECT_EQ(form.CategoryLines(1), both);
}

TEST_F(MimeEditorTest, BrokenFileLoadsTheDefaultsAndIsKept)
{
    const QByteArray broken = "[Images]\r\n.jpg=image/jpeg\r\n\x01\x02garbage without a mapping\r\n";
    WriteAll(MimeFileName(), broken);
    {
        TfrmSkarvo window;
        window.show();
        ASSERT_TRUE(WaitFor([&] { return !Messages.empty(); }));
        window.close();
    }
    EXPECT_EQ(Messages[0].Kind, TMessageKind::Warning);
    EXPECT_TRUE(Messages[0].Text.contains(u"mime.ini"_qs));
    EXPECT_EQ(MimeTypes().Get(u"a.mp4"_qs), u"video/mp4"_qs) << "the built-in table serves";
    EXPECT_EQ(ReadAll(MimeFileName()), broken);

    // An empty table is a table the user may have saved, not a broken one.
    TMimeTypes table;
    table.LoadDefault();
    EXPECT_TRUE(LoadMimeFile(table, Box.Write(u"empty.ini"_qs, "")));
    EXPECT_EQ(table.CatCount(), 2);
    EXPECT_FALSE(LoadMimeFile(table, Box.File(u"missing.ini"_qs)));
}

} // namespace
