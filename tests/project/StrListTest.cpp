/*
 * Tests for TStrList, a string list with optional sorting by text or by a rotating 32-bit hash,
 * duplicate modes, change events and text conversions, plus NaturalCompare and the object-owning
 * and file-path lists. Hash tests compare GetStringHash with the rule h = rotl(h, 2) xor c, with
 * capitals A to Z folded only when the list ignores case. Hashed lists keep their items in
 * ascending hash order, with equal hashes next to each other. When Find fails, the index it gives
 * is the place where Add then inserts.
 */
#include "project/StrList.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace {

QStringList Items(const TStrList& list)
{
    return list.ToStringList();
}

// Returns a list on the heap that the caller must free; tests wrap it in unique_ptr.
TStrList* HashedList(bool caseSensitive = false)
{
    auto* list = new TStrList;
    list->SetCaseSensitive(caseSensitive);
    list->SetSortByHash(true);
    list->SetSorted(true);
    return list;
}

TEST(StrList, HashRotatesAndFoldsAscii)
{
    TStrList list;
    // Worked example: 'a' is 0x61, rotl(0x61, 2) = 0x184, and xor with 'b' (0x62) gives 0x1E6.
    // "AB" is folded to the same letters first, so it hashes the same.
    EXPECT_EQ(list.GetStringHash(u"ab"), 0x1E6);
    EXPECT_EQ(list.GetStringHash(u"AB"), 0x1E6);
    EXPECT_EQ(list.GetStringHash(u""), 0);
    // Only ASCII letters fold: a non-ASCII capital keeps its own code.
    EXPECT_NE(list.GetStringHash(u"\u00C9"), list.GetStringHash(u"\u00E9"));
    // Bits that rotate past bit 31 come back at bit 0, and the result is signed.
    EXPECT_LT(list.GetStringHash(QString(15, u'a') + u'\x7f'), 0);
    list.SetCaseSensitive(true);
    // With case kept, 'A' and 'B' are hashed unfolded, which gives a different value.
    EXPECT_NE(list.GetStringHash(u"AB"), 0x1E6);
}

TEST(StrList, HashOfEveryLengthMatchesTheCharacterRule)
{
    // The hash is computed many characters at a time; every length from a short text
    // across several 16-character blocks must give h = rotl(h, 2) xor c character by
    // character, with capitals folded in the case-insensitive list only.
    const QString source = QStringLiteral("Http://Img.EXAMPLE.com/Gallery/\u00C9t\u00E9_[Z]@`{a}/\u8000\uFFFF/IMG_0042.JPG?x=Y");
    TStrList insensitive;
    TStrList sensitive;
    sensitive.SetCaseSensitive(true);
    // Starting at 0 and at 3 shifts where the 16-character blocks fall against the text.
    for (qsizetype start : {0, 3})
        for (qsizetype n = 0; start + n <= source.size(); ++n) {
            const QStringView text = QStringView(source).sliced(start, n);
            quint32 folded = 0, exact = 0;
            for (QChar c : text) {
                const char16_t u = c.unicode();
                exact = std::rotl(exact, 2) ^ u;
                // Only A to Z gain 32; non-ASCII characters pass through unchanged.
                folded = std::rotl(folded, 2) ^ (u >= u'A' && u <= u'Z' ? u + 32 : u);
            }
            EXPECT_EQ(insensitive.GetStringHash(text), qint32(folded)) << text.toString().toStdString();
            EXPECT_EQ(sensitive.GetStringHash(text), qint32(exact)) << text.toString().toStdString();
        }
}

TEST(StrList, CaseRulesOfHashedLists)
{
    std::unique_ptr<TStrList> insensitive(HashedList(false));
    std::unique_ptr<TStrList> sensitive(HashedList(true));
    for (TStrList* list : {insensitive.get(), sensitive.get()}) {
        list->Add(QStringLiteral("abc/x"));
        list->Add(QStringLiteral("http://h/other"));
    }
    int index;
    // Found in the case-insensitive list, the stored spelling comes back rather than the one
    // searched for.
    EXPECT_TRUE(insensitive->Find(QStringLiteral("ABC/X"), index));
    EXPECT_EQ(insensitive->Strings(index), QStringLiteral("abc/x"));
    EXPECT_FALSE(sensitive->Find(QStringLiteral("ABC/X"), index));
    EXPECT_TRUE(sensitive->Find(QStringLiteral("abc/x"), index));

    // Switching the case rule recomputes the hashes and re-sorts.
    sensitive->SetCaseSensitive(false);
    EXPECT_TRUE(sensitive->Find(QStringLiteral("ABC/X"), index));
    // Every stored hash now matches the new case rule.
    for (int i = 0; i < sensitive->Count(); ++i)
        EXPECT_EQ(sensitive->Hash(i), sensitive->GetStringHash(sensitive->Strings(i)));
}

TEST(StrList, HashCollisionsAreWalked)
{
    // "ab", "cj", "er" and "gz" all hash to 0x1E6.
    std::unique_ptr<TStrList> list(HashedList());
    for (const char* s : {"zz", "ab", "a", "cj", "http://x/y", "b"})
        list->Add(QString::fromLatin1(s));
    ASSERT_EQ(list->GetStringHash(u"er"), 0x1E6);

    int ab, cj;
    ASSERT_TRUE(list->Find(QStringLiteral("ab"), ab));
    ASSERT_TRUE(list->Find(QStringLiteral("cj"), cj));
    EXPECT_EQ(list->Strings(ab), QStringLiteral("ab"));
    EXPECT_EQ(list->Strings(cj), QStringLiteral("cj"));
    // Items with equal hashes sit next to each other.
    EXPECT_EQ(std::abs(ab - cj), 1);

    int index = -1;
    EXPECT_FALSE(list->Find(QStringLiteral("er"), index));
    EXPECT_EQ(index, std::min(ab, cj)) << "absent: the first item of the run";

    // Inserting the third goes to that point; all three are found afterwards.
    EXPECT_EQ(list->Add(QStringLiteral("er")), std::min(ab, cj));
    for (const char* s : {"ab", "cj", "er"}) {
        ASSERT_TRUE(list->Find(QString::fromLatin1(s), index)) << s;
        EXPECT_EQ(list->Strings(index), QString::fromLatin1(s));
    }
    EXPECT_FALSE(list->Find(QStringLiteral("gz"), index));
    // "AB" equals "ab" ignoring case, so Add returns the existing index. Count is 7: the six first
    // added plus "er".
    EXPECT_EQ(list->Add(QStringLiteral("AB")), list->IndexOf(QStringLiteral("ab"))) << "duplicate ignored";
    EXPECT_EQ(list->Count(), 7);
}

TEST(StrList, PutRecomputesTheHash)
{
    TStrList list;
    list.SetSortByHash(true);
    list.Add(QStringLiteral("old"));
    // Put on an unsorted list replaces the text and recomputes its hash, so a search by hash finds
    // the new text and not the old.
    list.Put(0, QStringLiteral("new"));
    int index;
    EXPECT_TRUE(list.Find(QStringLiteral("new"), index));
    EXPECT_FALSE(list.Find(QStringLiteral("old"), index));
    EXPECT_EQ(list.Hash(0), list.GetStringHash(u"new"));
}

TEST(StrList, DuplicatesModesAndErrors)
{
    TStrList list;
    list.SetSorted(true);
    list.Add(QStringLiteral("b"));
    list.Add(QStringLiteral("a"));
    // In the default mode, a duplicate compared without case is not added, and Add returns the
    // index of the item already there.
    EXPECT_EQ(list.Add(QStringLiteral("B")), 1);
    EXPECT_EQ(Items(list), (QStringList{u"a"_qs, u"b"_qs}));

    list.SetDuplicates(dupAccept);
    list.Add(QStringLiteral("B"));
    EXPECT_EQ(list.Count(), 3);

    list.SetDuplicates(dupError);
    try {
        // dupError throws EListError and leaves the list unchanged.
        list.Add(QStringLiteral("a"));
        FAIL();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("String list does not allow duplicates"));
    }
    EXPECT_EQ(list.Count(), 3);

    auto message = [&](auto action) {
        try {
            action();
        } catch (const EListError& e) {
            return e.Message();
        }
        return QString();
    };
    // Insert and Put take a position, so a sorted list refuses both.
    EXPECT_EQ(message([&] { list.Insert(0, u"x"_qs); }), QStringLiteral("Operation not allowed on sorted list"));
    EXPECT_EQ(message([&] { list.Put(0, u"x"_qs); }), QStringLiteral("Operation not allowed on sorted list"));
    // Out-of-range messages name the offending index. Exchange checks its first index before its
    // second.
    EXPECT_EQ(message([&] { list.Strings(3); }), QStringLiteral("List index out of bounds (3)"));
    EXPECT_EQ(message([&] { list.Delete(-1); }), QStringLiteral("List index out of bounds (-1)"));
    EXPECT_EQ(message([&] { list.Exchange(7, 9); }), QStringLiteral("List index out of bounds (7)"));
    EXPECT_EQ(message([&] { list.Exchange(0, 9); }), QStringLiteral("List index out of bounds (9)"));
    list.SetSorted(false);
    // On an unsorted list Insert accepts 0 to Count. Count here is 3, which is the end; 4 is
    // refused.
    EXPECT_EQ(message([&] { list.Insert(4, u"x"_qs); }), QStringLiteral("List index out of bounds (4)"));
    list.Insert(3, u"end"_qs);
    EXPECT_EQ(list.Strings(3), u"end"_qs);
    EXPECT_EQ(list.RemoveDuplicates(), 1) << "b and B are adjacent";
}

TEST(StrList, EventsAndUpdates)
{
    TStrList list;
    QStringList log;
    list.SetOnChanging([&](TStrList*) { log << u"changing"_qs; });
    list.SetOnChange([&](TStrList*) { log << u"change"_qs; });
    list.SetOnInsertItem([&](TStrList*, int i) { log << QStringLiteral("insert %1").arg(i); });
    list.SetOnDeleteItem([&](TStrList*, int i) { log << QStringLiteral("delete %1").arg(i); });
    list.SetOnExchangeItems([&](TStrList*, int a, int b) { log << QStringLiteral("exchange %1 %2").arg(a).arg(b); });

    list.Add(u"b"_qs);
    // For a single Add, OnChanging fires first, then OnChange, and OnInsertItem comes last.
    EXPECT_EQ(log, (QStringList{u"changing"_qs, u"change"_qs, u"insert 0"_qs}));
    log.clear();

    list.BeginUpdate();
    list.Add(u"a"_qs);
    list.Exchange(0, 1);
    list.Delete(0);
    list.EndUpdate();
    // Inside BeginUpdate/EndUpdate, OnChanging and OnChange each fire once, framing the item
    // events, which fire as they happen.
    EXPECT_EQ(log, (QStringList{u"changing"_qs, u"insert 1"_qs, u"exchange 0 1"_qs, u"delete 0"_qs, u"change"_qs}));
    EXPECT_TRUE(list.IsChanged());
}

TEST(StrList, SortsByTextOrHash)
{
    TStrList list;
    for (const char* s : {"delta", "Alpha", "charlie", "bravo", "_x"})
        list.Add(QString::fromLatin1(s));
    list.SetSorted(true);
    // Letters fold to upper case, so "_" sorts after them.
    EXPECT_EQ(Items(list), (QStringList{u"Alpha"_qs, u"bravo"_qs, u"charlie"_qs, u"delta"_qs, u"_x"_qs}));
    // Switching to hash order re-sorts by hash, and IndexOf still finds an item in any case.
    list.SetSortByHash(true);
    for (int i = 1; i < list.Count(); ++i)
        EXPECT_LE(list.Hash(i - 1), list.Hash(i));
    EXPECT_EQ(list.IndexOf(u"CHARLIE"_qs) >= 0, true);
}

TEST(StrList, LargeHashedListsStaySearchable)
{
    auto url = [](int i) { return QStringLiteral("http://site%1.example/img%2.jpg").arg(i % 37).arg(i); };
    auto expectContents = [&](TStrList& list, const std::vector<bool>& present) {
        int index;
        for (int i = 0; i < int(present.size()); ++i) {
            // The exact text and another case take different comparisons.
            ASSERT_EQ(list.Find(url(i), index), bool(present[i])) << i;
            ASSERT_EQ(list.Find(url(i).toUpper(), index), bool(present[i])) << i;
            if (present[i]) {
                ASSERT_EQ(list.Strings(index), url(i));
            }
        }
        for (int i = 1; i < list.Count(); ++i)
            ASSERT_LE(list.Hash(i - 1), list.Hash(i));
    };

    // Bulk load: unsorted adds, one sort.
    std::unique_ptr<TStrList> list(HashedList());
    list->SetSorted(false);
    std::vector<bool> present(30000, false);
    for (int i = 0; i < 20000; ++i) {
        list->Add(url(i));
        present[i] = true;
    }
    // Sorting once after 20000 unsorted adds must give the same searchable order as sorted
    // inserts.
    list->SetSorted(true);
    expectContents(*list, present);

    // Then inserts and deletes between lookups, as a crawl does.
    int index;
    for (int i = 20000; i < 30000; ++i) {
        ASSERT_FALSE(list->Find(url(i), index));
        // The index a failed Find leaves is where Add inserts, so the list stays in hash order.
        ASSERT_EQ(list->Add(url(i)), index);
        present[i] = true;
        if (i % 3 == 0) {
            const int victim = (i * 7919) % i;
            if (list->Find(url(victim), index)) {
                list->Delete(index);
                present[victim] = false;
            }
        }
    }
    expectContents(*list, present);

    // Switching to case-sensitive recomputes the hashes, so the upper-case form no longer matches.
    list->SetCaseSensitive(true);
    EXPECT_FALSE(list->Find(url(20000).toUpper(), index));
    EXPECT_TRUE(list->Find(url(20000), index));
}

TEST(StrList, TextLines)
{
    const struct {
        const char16_t* Text;
        QStringList Lines;
    } cases[] = {
        {u"", {}},
        {u"a", {u"a"_qs}},
        {u"a\r\nb\r\n", {u"a"_qs, u"b"_qs}},
        {u"a\nb\rc", {u"a"_qs, u"b"_qs, u"c"_qs}},
        {u"a\n\rb", {u"a"_qs, QString(), u"b"_qs}},
        {u"\r\n", {QString()}},
        {u"a\r\n\r\n", {u"a"_qs, QString()}},
    };
    // CR, LF and CR LF each end a line, "\n\r" is two endings with an empty line between them, and
    // a final ending adds no empty line.
    for (const auto& c : cases)
        EXPECT_EQ(SplitTextLines(c.Text), c.Lines) << QString::fromUtf16(c.Text).toStdString();
    EXPECT_EQ(SplitTextLines(QStringView(u"a\0b", 3)), QStringList{u"a"_qs}) << "a NUL ends the text";

    TStrList list;
    list.SetText(u"x\ny"_qs);
    // Text ends every line with CR LF, the last one too.
    EXPECT_EQ(list.Text(), u"x\r\ny\r\n"_qs);
}

TEST(StrList, CommaText)
{
    TStrList list;
    for (const QString& s : {u"plain"_qs, u"a b"_qs, u"c,d"_qs, u"say \"hi\""_qs, QString(), u"tab\t"_qs})
        list.Add(s);
    // Items holding a space, comma, quote or tab are quoted, with inner quotes doubled. An empty
    // item between others is written as nothing.
    const QString text = u"plain,\"a b\",\"c,d\",\"say \"\"hi\"\"\",,\"tab\t\""_qs;
    EXPECT_EQ(list.CommaText(), text);
    TStrList back;
    back.SetCommaText(text);
    EXPECT_EQ(Items(back), Items(list));

    const struct {
        QString Text;
        QStringList Items;
    } reads[] = {
        {u"a b, \"c\" ,d,"_qs, {u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, QString()}},
        {u"  \"open"_qs, {u"open"_qs}},
        {u"\"\""_qs, {QString()}},
        {u"x\"y"_qs, {u"x\"y"_qs}},
        {QString(), {}},
    };
    for (const auto& r : reads) {
        back.SetCommaText(r.Text);
        EXPECT_EQ(Items(back), r.Items) << r.Text.toStdString();
    }
    TStrList single;
    single.Add(QString());
    // A lone empty item is written as a pair of quotes, because empty text would read back as no
    // items.
    EXPECT_EQ(single.CommaText(), u"\"\""_qs);
}

TEST(StrList, Values)
{
    TStrList list;
    // Names match in any case, and only the first '=' separates the name from the value.
    list.SetValues(u"Host"_qs, u"a=b"_qs);
    list.SetValues(u"port"_qs, u"80"_qs);
    EXPECT_EQ(list.Values(u"HOST"_qs), u"a=b"_qs);
    // Setting an empty value removes the entry.
    list.SetValues(u"host"_qs, QString());
    EXPECT_EQ(Items(list), QStringList{u"port=80"_qs});
}

TEST(NaturalCompare, Table)
{
    const struct {
        const char16_t* A;
        const char16_t* B;
        int Sign;
    } cases[] = {
        {u"img9.jpg", u"img10.jpg", -1},
        {u"file-2", u"file-10", -1},
        {u"a12", u"a13", -1},
        {u"x.jpg", u"y.jpg", -1},
        {u"Y.jpg", u"x.jpg", 1},
        {u"page 100 b", u"page 20 b", 1},
        {u"IMG10", u"img9", 1},
        {u"same", u"SAME", 0},
        {u"a05", u"a5", -1},               // equal numbers: text order, never "equal"
        {u"a2147483647", u"a5", -1},       // the largest integer does not count as a number
        {u"b-50", u"b10", 1},              // a dash before a number is a separator, not a sign
    };
    for (const auto& c : cases) {
        const int r = NaturalCompare(c.A, c.B, Qt::CaseInsensitive);
        EXPECT_EQ((r > 0) - (r < 0), c.Sign) << QString::fromUtf16(c.A).toStdString() << " / "
                                             << QString::fromUtf16(c.B).toStdString();
    }
    // The result is the difference of the first differing numbers: 12 − 13 = −1, and for "file-2"
    // against "file-10", 2 − 10 = −8.
    EXPECT_EQ(NaturalCompare(u"a12", u"a13", Qt::CaseInsensitive), -1);
    EXPECT_EQ(NaturalCompare(u"file-2", u"file-10", Qt::CaseInsensitive), -8);
    // Case-sensitive order still sorts "A" and "a" next to each other but tells them apart.
    EXPECT_NE(NaturalCompare(u"Photo.jpg", u"photo.jpg", Qt::CaseSensitive), 0);
}

// Counts live instances through the referenced int: one up on construction, one down on
// destruction.
struct TCounted : TListObject
{
    explicit TCounted(int& alive) : Alive(alive) { ++Alive; }
    ~TCounted() override { --Alive; }
    int& Alive;
};

TEST(ObjectStringList, OwnsItsObjectsAndSortsNaturally)
{
    int alive = 0;
    {
        TObjectStringList list;
        list.AddObject(u"img10"_qs, new TCounted(alive));
        list.AddObject(u"img9"_qs, new TCounted(alive));
        list.AddObject(u"img1"_qs, new TCounted(alive));
        list.SetSorted(true);
        EXPECT_EQ(Items(list), (QStringList{u"img1"_qs, u"img9"_qs, u"img10"_qs}));
        // Since the list owns its objects, the duplicate's object is freed, and the count stays at
        // 3.
        list.AddObject(u"img9"_qs, new TCounted(alive)); // duplicate: not stored, freed
        EXPECT_EQ(alive, 3);
        list.Delete(0);
        EXPECT_EQ(alive, 2);
        list.SetSorted(false);
        // Replacing an owned object frees the old one, so one is made and one freed and the count
        // stays at 2.
        list.PutObject(0, new TCounted(alive));
        EXPECT_EQ(alive, 2);
        list.Move(0, 1);
        EXPECT_EQ(alive, 2) << "moving never frees";
    }
    // Destroying the list frees the two objects it still owned.
    EXPECT_EQ(alive, 0);

    TObjectStringList borrowed;
    borrowed.SetOwnsObjects(false);
    TCounted kept(alive);
    borrowed.AddObject(u"x"_qs, &kept);
    borrowed.Clear();
    // With ownership off, Clear leaves the object alive.
    EXPECT_EQ(alive, 1);
}

TEST(LiteFileList, FoldersThenNames)
{
    TLiteFileList list;
    for (const char* s : {"/p/b/img10.jpg", "/p/a/img2.jpg", "/p/b/img9.jpg", "/p/a/img10.jpg", "C:\\p\\a\\img1.jpg"})
        list.Add(QString::fromLatin1(s));
    // Paths sort by folder first, then by file name in natural order, so img2 comes before img10
    // in /p/a. The backslash path sorts after the slash paths.
    list.SetSorted(true);
    EXPECT_EQ(Items(list), (QStringList{u"/p/a/img2.jpg"_qs, u"/p/a/img10.jpg"_qs, u"/p/b/img9.jpg"_qs,
                                        u"/p/b/img10.jpg"_qs, u"C:\\p\\a\\img1.jpg"_qs}));
}

} // namespace
