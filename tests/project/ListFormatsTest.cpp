/*
 * Tests for the project's list and dictionary classes and their text and stream formats. TFileList
 * keeps four lines per file: the path, the URL with an optional tab and referer, a hex size word
 * that carries the flags, and a hex height. TResumeUrls keeps URL, referer and depth triples, with
 * media entries grouped apart from pages and an optional count trailer. TMultiStringList keeps
 * comma-separated rows split into parallel columns, and the string dictionaries keep key and value
 * line pairs. Each test writes a form, reads it back and checks how damaged, short or repeated
 * input is handled.
 */
#include "project/FileList.h"
#include "project/MultiStringList.h"
#include "project/ResumeUrls.h"
#include "project/StrDictionary.h"
#include "support/Sandbox.h"

#include <QBuffer>

#include <functional>

#include <gtest/gtest.h>

namespace {

TEST(FileList, FourLineText)
{
    TFileList list;
    // Width 300 is 0x12C. With the new flag from the last argument and the fav flag set next, the
    // size word is written as C000012C, the two flags taking the top bits.
    list.AddRec(u"/d/a.jpg"_qs, u"http://h/a.jpg"_qs, QString(), 300, 0x1C8, true);
    list.SetIsFav(0, true);
    // Width 70000 is 0x11170 but is written as 00001170, so only the low bits of the width are
    // kept; the referer follows the URL after a tab.
    list.AddRec(u"/d/b.png"_qs, u"http://h/b.png"_qs, u"http://h/page"_qs, 70000, 5, false);
    EXPECT_EQ(list.Text(), u"/d/a.jpg\r\nhttp://h/a.jpg\r\nC000012C\r\n000001C8\r\n"
                           u"/d/b.png\r\nhttp://h/b.png\thttp://h/page\r\n00001170\r\n00000005\r\n"_qs);
    // No thumbnail position was set, so it reads as -1.
    EXPECT_EQ(list.ThumbPos(0), -1);

    TFileList back;
    back.SetText(list.Text());
    ASSERT_EQ(back.Count(), 2);
    EXPECT_TRUE(back.IsNew(0));
    EXPECT_TRUE(back.IsFav(0));
    EXPECT_EQ(back.Width(0), 300);
    EXPECT_EQ(back.Ref(1), u"http://h/page"_qs);
    EXPECT_EQ(back.Url(1), u"http://h/b.png"_qs);

    // Unknown sizes and a short last entry.
    back.SetText(u"/d/c.gif\r\nu\r\nFFFFFFFF\r\nzz\r\n/d/e.gif\r\nv"_qs);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Width(0), 0);
    EXPECT_EQ(back.Height(0), 0);
    EXPECT_FALSE(back.IsNew(0));
    EXPECT_EQ(back.Url(1), u"v"_qs);
    EXPECT_EQ(back.Ref(1), QString());
}

TEST(FileList, RecordsAreMandatoryAndChangesTracked)
{
    TFileList list;
    // Plain Add without a record is refused; the number in the message follows the list's count, 0
    // here.
    try {
        list.Add(u"/d/x.jpg"_qs);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), u"TFileList: Object required (0)"_qs);
    }
    list.AddRec(u"/d/x.jpg"_qs, u"u"_qs, QString(), 10, 10, true);
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    // Saving clears the changed flag, and only a different value sets it again.
    list.SaveToStream(buffer);
    EXPECT_FALSE(list.IsChanged());
    list.SetWidth(0, 10);
    EXPECT_FALSE(list.IsChanged()) << "same value, no change";
    list.SetWidth(0, 11);
    EXPECT_TRUE(list.IsChanged());
    EXPECT_TRUE(list.IsNew(0)) << "flags survive a width change";
    buffer.seek(0);
    // Loading the saved stream restores width 10 and also clears the changed flag.
    list.LoadFromStream(buffer);
    EXPECT_FALSE(list.IsChanged());
    EXPECT_EQ(list.Width(0), 10);

    list.SetIsFav(0, true);
    list.SetThumbPos(0, 4096);
    TFileList copy;
    // Assign copies the path, URL and sizes but not the fav and new flags or the thumbnail
    // position.
    copy.Assign(list);
    EXPECT_EQ(copy.Url(0), u"u"_qs);
    EXPECT_EQ(copy.Width(0), 10);
    EXPECT_FALSE(copy.IsFav(0));
    EXPECT_FALSE(copy.IsNew(0));
    EXPECT_EQ(copy.ThumbPos(0), -1);
}

// The bytes of a UTF-8 list file of count records, with the hook's damage done to record at.
QByteArray DamagedListFile(int count, int at, const std::function<void(QList<QByteArray>&)>& damage)
{
    // Each path holds a two-digit index after a non-ASCII letter, so the damage can hit multi-byte
    // UTF-8 and records can be told apart by number. Width and height equal the index.
    TFileList list;
    for (int i = 0; i < count; ++i)
        list.AddRec(u"/d/f\u00E9%1.jpg"_qs.arg(i, 2, 10, QChar(u'0')), u"http://h/%1.jpg"_qs.arg(i), QString(), i, i, false);
    const QByteArray text = list.Text().toUtf8();
    // Text ends every line with CRLF, so splitting on LF leaves a CR on each line and an empty
    // last piece, which is removed. Record "at" starts at line at * 4.
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast();
    QList<QByteArray> record = lines.mid(at * 4, 4);
    damage(record);
    lines = lines.mid(0, at * 4) + record + lines.mid(at * 4 + 4);
    // The UTF-8 byte order mark goes in front, and the lines are joined back with the LF that the
    // split took out.
    return "\xEF\xBB\xBF" + lines.join('\n') + '\n';
}

// A damaged record is skipped and counted; every record around it is kept as it was.
TEST(FileList, DamagedRecordsAreSkippedAndTheRestKept)
{
    const struct
    {
        const char* Damage;
        std::function<void(QList<QByteArray>&)> Apply;
        int Kept, Damaged;
    } cases[] = {
        {"URL line lost", [](QList<QByteArray>& r) { r.removeAt(1); }, 49, 1},
        {"size line lost", [](QList<QByteArray>& r) { r.removeAt(2); }, 49, 1},
        {"path line lost", [](QList<QByteArray>& r) { r.removeAt(0); }, 49, 1},
        {"line added", [](QList<QByteArray>& r) { r.insert(2, "junk\r"); }, 49, 1},
        {"NUL in the path", [](QList<QByteArray>& r) { r[0][3] = '\0'; }, 49, 1},
        {"not UTF-8", [](QList<QByteArray>& r) { r[0][4] = '\xFF'; }, 49, 1},
        {"line break in the path", [](QList<QByteArray>& r) { r[0][3] = '\n'; }, 49, 1},
        {"size word garbled", [](QList<QByteArray>& r) { r[2] = "0000zz03\r"; }, 50, 0},
        {"record cut short at the end", [](QList<QByteArray>& r) { r = r.mid(0, 3); }, 50, 0},
    };
    // A garbled size word, or a last record with only three lines, keeps the record and counts no
    // damage; every other case loses just the damaged record.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Damage);
        // The damage goes into record 2 of 50, or into the last record for the "end" case, so
        // records 0, 1 and 49 can be checked unharmed.
        const bool last = QByteArray(c.Damage).contains("end");
        QBuffer file;
        file.setData(DamagedListFile(50, last ? 49 : 2, c.Apply));
        file.open(QIODevice::ReadOnly);
        TFileList list;
        list.LoadFromStream(file);
        EXPECT_EQ(list.DamagedRecords(), c.Damaged);
        ASSERT_EQ(list.Count(), c.Kept);
        // The records after the damage are whole: path, URL and sizes in line.
        EXPECT_EQ(list.Strings(c.Kept - 1), u"/d/f\u00E949.jpg"_qs);
        EXPECT_EQ(list.Url(c.Kept - 1), u"http://h/49.jpg"_qs);
        EXPECT_EQ(list.Width(c.Kept - 1), 49);
        // Record 1 stays at index 1 because the damage starts at record 2 or later.
        EXPECT_EQ(list.Strings(1), u"/d/f\u00E901.jpg"_qs);
        for (int i = 0; i < list.Count(); ++i)
            EXPECT_TRUE(list.Strings(i).startsWith(u"/d/f\u00E9"_qs)) << list.Strings(i).toStdString();
    }
}

TEST(FileList, SortedByFolderThenName)
{
    TFileList list;
    for (const char* name : {"/p/a/z.jpg", "/p/b/1.jpg", "/p/a/b/c.jpg", "/p/A/y.jpg"})
        list.AddRec(QString::fromLatin1(name), QString(), QString(), 0, 0, false);
    list.SetSorted(true);
    // A folder's files come before its subfolders; plain text order would put b/c.jpg first.
    EXPECT_EQ(list.ToStringList(), (QStringList{u"/p/A/y.jpg"_qs, u"/p/a/z.jpg"_qs, u"/p/a/b/c.jpg"_qs,
                                                u"/p/b/1.jpg"_qs}));
}

QStringList Urls(const TResumeUrls& urls)
{
    return urls.ToStringList();
}

TEST(ResumeUrls, MediaRegion)
{
    // The first expectation shows that ImagesAreFirst is on by default: media URLs gather at the
    // top, and TopImagesCount counts them.
    TResumeUrls urls;
    const QString p1 = u"http://h/p1.html"_qs, i1 = u"http://h/i1.jpg"_qs, p2 = u"http://h/dir/"_qs,
                  i2 = u"http://h/i2.PNG?size=2"_qs;
    // With true as the last argument, AddUrl places each URL by its kind right away.
    for (const QString& url : {p1, i1, p2, i2})
        urls.AddUrl(url, u"http://h/"_qs, 2, true);
    EXPECT_EQ(Urls(urls), (QStringList{i1, i2, p1, p2}));
    EXPECT_EQ(urls.TopImagesCount(), 2);

    // Turning ImagesAreFirst off moves the media block after the pages without changing
    // TopImagesCount.
    urls.SetImagesAreFirst(false);
    EXPECT_EQ(Urls(urls), (QStringList{p1, p2, i1, i2}));
    EXPECT_EQ(urls.TopImagesCount(), 2);
    // Without ImagesAreFirst a page goes in front of the media, media to the end.
    urls.AddUrl(u"http://h/p3.php"_qs, QString(), 1, true);
    urls.AddUrl(u"http://h/v.mp4"_qs, QString(), 1, true);
    EXPECT_EQ(Urls(urls), (QStringList{p1, p2, u"http://h/p3.php"_qs, i1, i2, u"http://h/v.mp4"_qs}));

    urls.SetImagesAreFirst(true);
    // Turning it back on brings all three media URLs, the video included, to the top.
    EXPECT_EQ(Urls(urls).mid(0, 3), (QStringList{i1, i2, u"http://h/v.mp4"_qs}));
    urls.Delete(0);
    EXPECT_EQ(urls.TopImagesCount(), 2);
    // After Delete(0) five entries remain, so indexes 5 and 99 are out of range and leave the list
    // unchanged.
    urls.Delete(5);
    urls.Delete(99);
    EXPECT_EQ(urls.Count(), 5);
    // Deleting the last entry, a page, leaves the media count at 2.
    urls.Delete(urls.Count() - 1);
    EXPECT_EQ(urls.TopImagesCount(), 2);
    urls.Clear();
    EXPECT_EQ(urls.TopImagesCount(), 0);
}

TEST(ResumeUrls, KindIsLearnedAndMarked)
{
    // MediaKind returns -1 for media and 1 otherwise. A trailing "*" marks media, the extension is
    // taken from the path before any query, and a trailing slash or a query value ending in .jpg
    // does not count.
    const struct {
        const char16_t* Url;
        int Kind;
    } kinds[] = {
        {u"", 1}, {u"http://h/x*", -1}, {u"http://h/a.gif", -1}, {u"http://h/a.mp3?x", -1},
        {u"http://h/a.jpg/", 1}, {u"http://h/a", 1}, {u"http://h/a.zip", 1}, {u"http://h/q?u=a.jpg", 1},
        {u"nodots", 1},
    };
    for (const auto& k : kinds)
        EXPECT_EQ(TResumeUrls::MediaKind(QString::fromUtf16(k.Url)), k.Kind) << QString::fromUtf16(k.Url).toStdString();

    TResumeUrls urls;
    // With false, the URL is appended below the media block, yet the entry is still known as an
    // image and stored with a trailing "*".
    urls.AddUrl(u"http://h/a.gif"_qs, QString(), 3, false);
    EXPECT_EQ(urls.TopImagesCount(), 0) << "kind not known yet: appended";
    EXPECT_TRUE(urls.IsImage(0));
    EXPECT_EQ(urls.Strings(0), u"http://h/a.gif*"_qs);
    try {
        // Plain Add is refused here too, and the message now carries 1, the count after one entry.
        urls.Add(u"x"_qs);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), u"TResumeUrls: Object required (1)"_qs);
    }
}

TEST(ResumeUrls, ThreeLineTextWithTrailer)
{
    TResumeUrls urls;
    // The largest qint32 depth is written in decimal, as given.
    urls.AddUrl(u"http://h/page"_qs, u"http://h/"_qs, 2147483647, true);
    urls.AddUrl(u"http://h/a.jpg"_qs, u"http://h/page"_qs, 1, true);
    // Entries are written media first. The trailer is two "ImageCount" lines followed by the
    // top-images count as an eight-digit hex word.
    const QString text = u"http://h/a.jpg\r\nhttp://h/page\r\n1\r\nhttp://h/page\r\nhttp://h/\r\n2147483647\r\n"
                         u"ImageCount\r\nImageCount\r\n00000001\r\n"_qs;
    EXPECT_EQ(urls.Text(), text);

    TResumeUrls back;
    back.SetText(text);
    // The trailer is read back as the count, not as an entry, and writing again gives the same
    // text.
    EXPECT_EQ(back.TopImagesCount(), 1);
    EXPECT_EQ(back.Text(), text);
    EXPECT_EQ(back.Referer(1), u"http://h/"_qs);

    // No trailer: every triple is an entry; a bad depth reads as 1.
    back.SetText(u"u1\r\nr1\r\n5\r\nu2\r\nr2\r\nx\r\n"_qs);
    EXPECT_EQ(back.Count(), 2);
    EXPECT_EQ(back.TopImagesCount(), 0);
    EXPECT_EQ(back.ScanDepth(0), 5);
    EXPECT_EQ(back.ScanDepth(1), 1);
    // "ImageCount" pairs in the middle are entries, and a count past the entries is cut.
    back.SetText(u"ImageCount\r\nImageCount\r\n1\r\nu\r\nr\r\n1\r\nImageCount\r\nImageCount\r\nFF\r\n"_qs);
    EXPECT_EQ(back.Count(), 2);
    EXPECT_EQ(back.TopImagesCount(), 2);
}

TEST(ResumeUrls, SortAndFindByKind)
{
    TResumeUrls urls;
    for (const char* url : {"http://h/p10", "http://h/img10.jpg", "http://h/p9", "http://h/img9.jpg"})
        urls.AddUrl(QString::fromLatin1(url), QString(), 1, false);
    // Sort keeps media first and orders numbers by value, so img9 comes before img10 and p9 before
    // p10.
    urls.Sort();
    EXPECT_EQ(Urls(urls), (QStringList{u"http://h/img9.jpg*"_qs, u"http://h/img10.jpg*"_qs, u"http://h/p9"_qs,
                                       u"http://h/p10"_qs}));
    int index;
    // The lookup succeeds although the scheme differs in case, and the index counts in sorted
    // order.
    EXPECT_TRUE(urls.Find(u"HTTP://h/img10.jpg*"_qs, index));
    EXPECT_EQ(index, 1);
}

TEST(MultiStringList, RowsStayWhole)
{
    // The table has three columns. A row with fewer fields gets empty cells, and the quoted "x y"
    // is one field; Items takes the column first, then the row.
    TMultiStringList table(3);
    table.Add(u"3,c,z"_qs);
    table.Add(u"1,a,\"x y\""_qs);
    table.Add(u"2,b"_qs);
    table.Add(u"4,d,w"_qs);
    EXPECT_EQ(table.Items(2, 2), QString());

    // Deleting a row removes it from every column, so all columns keep the same count.
    table.Delete(1);
    ASSERT_EQ(table.Count(), 3);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(table.Column(c).Count(), 3);
    EXPECT_EQ(table.CommaItem(1), u"2,b,"_qs);

    // Sorting on column 2 orders the rows by their third cells: the empty one, then "w", then "z".
    table.Sort(2);
    EXPECT_EQ(table.CommaItem(0), u"2,b,"_qs);
    EXPECT_EQ(table.CommaItem(1), u"4,d,w"_qs);
    EXPECT_EQ(table.CommaItem(2), u"3,c,z"_qs);
    int index;
    EXPECT_TRUE(table.Find(0, u"3"_qs, index));
    EXPECT_EQ(table.Items(1, index), u"c"_qs);

    // A row added after a sort is found: the table sorts again.
    table.Add(u"0,e,v"_qs);
    // Find on column 0 sorts on that column, which puts the new row first, as the saved file below
    // shows.
    EXPECT_TRUE(table.Find(0, u"0"_qs, index));
    EXPECT_EQ(table.Items(2, index), u"v"_qs);

    TSandbox box;
    // This sets column 1 of row 0, the row added last; saving quotes the value because it holds a
    // space.
    table.SetItems(1, 0, u"with space"_qs);
    table.SaveToFile(box.File(u"t.txt"_qs));
    EXPECT_EQ(box.Read(u"t.txt"_qs), QByteArray("0,\"with space\",v\r\n2,b,\r\n3,c,z\r\n4,d,w\r\n"));
    // A table asked for one column still has two, and loading keeps only the first two fields of
    // each row.
    TMultiStringList back(1);
    EXPECT_EQ(back.Columns(), 2);
    back.LoadFromFile(box.File(u"t.txt"_qs));
    EXPECT_EQ(back.CommaItem(0), u"0,\"with space\""_qs) << "two columns: the rest of a row is dropped";
}

TEST(Dictionaries, TextFormAndDuplicates)
{
    // The default comparison ignores case, so a key that differs only in case is a duplicate and
    // Add throws.
    TStrIntDictionary numbers;
    numbers.Add(u"Folder/b"_qs, 7);
    numbers.Add(u"folder/a"_qs, -2);
    EXPECT_TRUE(numbers.ContainsKey(u"FOLDER/B"_qs));
    EXPECT_THROW(numbers.Add(u"FOLDER/A"_qs, 1), Exception);

    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    numbers.SaveToStream(buffer);
    // Keys and values alternate on CRLF lines, and keys keep the case and order in which they were
    // added.
    EXPECT_EQ(buffer.data(), QByteArray("Folder/b\r\n7\r\nfolder/a\r\n-2\r\n"));

    TStrIntDictionary back;
    buffer.seek(0);
    back.LoadFromStream(buffer);
    EXPECT_EQ(back.Keys(), (QStringList{u"Folder/b"_qs, u"folder/a"_qs}));
    EXPECT_EQ(back.Value(u"folder/a"_qs), -2);

    TStrStrDictionary titles;
    QBuffer utf16;
    // UTF-16 little-endian text follows its byte order mark. The last key "x" has no value line
    // and reads as an empty value.
    const QString utf16Text = QStringLiteral(u"k\r\nT\u00EEtle\r\nx\r\n");
    utf16.setData(QByteArray("\xFF\xFE")
                  + QByteArray(reinterpret_cast<const char*>(utf16Text.utf16()), utf16Text.size() * 2));
    utf16.open(QIODevice::ReadOnly);
    titles.LoadFromStream(utf16);
    EXPECT_EQ(titles.Value(u"k"_qs), QStringLiteral(u"T\u00EEtle"));
    EXPECT_EQ(titles.Value(u"x"_qs), QString());

    QBuffer repeated;
    repeated.setData("a\r\n1\r\nb\r\n2\r\nA\r\n3\r\n");
    repeated.open(QIODevice::ReadOnly);
    // Loading stops with an exception at "A", which repeats "a" under the case-insensitive
    // default.
    EXPECT_THROW(titles.LoadFromStream(repeated), Exception);
    EXPECT_EQ(titles.Keys(), (QStringList{u"a"_qs, u"b"_qs})) << "pairs before the repeated key stay";

    // Case-sensitive comparison lets "a" and "A" exist side by side.
    TStrStrDictionary exact(Qt::CaseSensitive);
    exact.Add(u"a"_qs, u"1"_qs);
    exact.Add(u"A"_qs, u"2"_qs);
    EXPECT_EQ(exact.Count(), 2);
}

} // namespace
