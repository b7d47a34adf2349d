#include "core/FileUtils.h"
#include "download/DownloadItem.h"
#include "download/ParsedLinks.h"
#include "support/Sandbox.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(DownloadNames, TakesTheFileNameOfContentDisposition)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"attachment; filename=\"my photo.jpg\"", u"my photo.jpg"},
        {u"attachment; filename='it''s.jpg'", u"it's.jpg"},
        {u"inline; FileName=plain.png; size=10", u"plain.png"},
        {u"attachment; filename*=UTF-8''na%C3%AFve.jpg", u"na%C3%AFve.jpg"}, // left percent-encoded
        {u"attachment", u""},
        {u"attachment; filename=\"\"", u""},
        // A server names a file, never a folder.
        {u"attachment; filename=\"../../x\"", u"x"},
        {u"attachment; filename=/etc/x", u"x"},
        {u"attachment; filename=..\\..\\x.jpg", u"x.jpg"},
        {u"attachment; filename=\"..\"", u""},
    };
    for (const auto& [header, name] : cases)
        EXPECT_EQ(ContentDispositionFileName(QString::fromUtf16(header)), QString::fromUtf16(name))
            << QString::fromUtf16(header).toStdString();
    const QString controls = QStringLiteral("attachment; filename=\"a\rb\nc") + QChar(0) + QStringLiteral("d\x7f.png\"");
    EXPECT_EQ(ContentDispositionFileName(controls), u"a-b-c-d-.png");
}

TEST(DownloadNames, KeepsRelativePathsInsideTheirFolder)
{
    const std::pair<const char*, const char*> cases[] = {
        {"sub/dir/a.jpg", "sub/dir/a.jpg"}, {"sub\\a.jpg", "sub/a.jpg"}, {"/etc/passwd", "etc/passwd"},
        {"../../a.jpg", "a.jpg"},           {"a/../../b", "a/b"},         {"./a//b", "a/b"},
        {"..", ""},
    };
    for (const auto& [path, contained] : cases)
        EXPECT_EQ(ContainedRelativePath(QString::fromLatin1(path)), QString::fromLatin1(contained)) << path;
}

TEST(DownloadNames, MakesFreeNamesWithCountersAndAvoidsDeviceNames)
{
    TSandbox box;
    const QString photo = box.File(QStringLiteral("photo.jpg"));
    EXPECT_EQ(MakeFreeFileName(photo, "-%.3d"), photo) << "a free name stays";
    box.Write(QStringLiteral("photo.jpg"), "1");
    EXPECT_EQ(MakeFreeFileName(photo, "-%.3d"), box.File(QStringLiteral("photo-001.jpg")));
    box.Write(QStringLiteral("photo-001.jpg"), "2");
    EXPECT_EQ(MakeFreeFileName(photo, "-%.3d"), box.File(QStringLiteral("photo-002.jpg")));
    box.Write(QStringLiteral("folder.x/keep"), "a folder counts as taken");
    EXPECT_EQ(MakeFreeFileName(box.File(QStringLiteral("folder.x")), "-%.3d"), box.File(QStringLiteral("folder-001.x")));

    box.Write(QStringLiteral("con.jpg"), "1");
    EXPECT_EQ(MakeFreeFileName(box.File(QStringLiteral("con.jpg")), "-%.3d"), box.File(QStringLiteral("con123.jpg")));
    box.Write(QStringLiteral("Lpt1.tar.gz"), "1");
    EXPECT_EQ(MakeFreeFileName(box.File(QStringLiteral("Lpt1.tar.gz")), "-%.3d"),
              box.File(QStringLiteral("Lpt1123.tar.gz")));
    box.Write(QStringLiteral("com10.jpg"), "not a device");
    EXPECT_EQ(MakeFreeFileName(box.File(QStringLiteral("com10.jpg")), "-%.3d"), box.File(QStringLiteral("com10-001.jpg")));
}

TEST(DownloadNames, ShortensNamesToFitTheFileSystem)
{
    const QString a300 = QString(300, u'a');
    const QString e200 = QString(200, QChar(0xE9)); // two bytes each
    QString smiles;
    for (int i = 0; i < 70; ++i)
        smiles += QStringLiteral("\U0001F600"); // four bytes each, a surrogate pair in UTF-16
    const struct
    {
        QString Name;
        QString Suffix;
        QString Fitted;
    } cases[] = {
        {QStringLiteral("photo.jpg"), {}, QStringLiteral("photo.jpg")},
        {QStringLiteral("photo.jpg"), QStringLiteral("-001"), QStringLiteral("photo-001.jpg")},
        {QString(251, u'a') + QStringLiteral(".jpg"), {}, QString(251, u'a') + QStringLiteral(".jpg")},
        {a300 + QStringLiteral(".jpg"), {}, QString(251, u'a') + QStringLiteral(".jpg")},
        {a300 + QStringLiteral(".jpg"), QStringLiteral("-001"), QString(247, u'a') + QStringLiteral("-001.jpg")},
        {a300, {}, QString(255, u'a')},
        {e200 + QStringLiteral(".png"), {}, QString(125, QChar(0xE9)) + QStringLiteral(".png")},
        {smiles + QStringLiteral(".gif"), {}, smiles.left(2 * 62) + QStringLiteral(".gif")},
        {QStringLiteral("a.") + a300, {}, QStringLiteral("a.") + QString(63, u'a')},
    };
    for (const auto& c : cases) {
        const QString fitted = FitFileName(c.Name, c.Suffix);
        EXPECT_EQ(fitted, c.Fitted) << c.Name.size();
        EXPECT_LE(fitted.toUtf8().size(), MaxFileNameBytes);
    }

    // Real files: the long name and its numbered neighbours can all be made.
    TSandbox box;
    const QString wanted = box.File(a300 + QStringLiteral(".jpg"));
    for (int i = 0; i < 3; ++i) {
        const QString name = MakeFreeFileName(wanted, "-%.3d");
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::NewOnly)) << i << file.errorString().toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(box.File(QString(247, u'a') + QStringLiteral("-002.jpg"))));
    EXPECT_EQ(ContainedRelativePath(a300 + u'/' + a300), QString(255, u'a') + u'/' + QString(255, u'a'));
}

TEST(ParsedLinks, SortsWhileCollectingAndRestoresTheOrderForExtracting)
{
    TParsedLinks links;
    EXPECT_EQ(links.Add(QStringLiteral("b"), 1), 0);
    EXPECT_EQ(links.Add(QStringLiteral("a"), 2), 0);
    EXPECT_EQ(links.Add(QStringLiteral("B"), 19), 2); // after the equal text; type keeps 4 bits
    const auto texts = [&] {
        QStringList list;
        for (int i = 0; i < links.Count(); ++i)
            list << links.Links(i) + QString::number(links.LinkType(i));
        return list;
    };
    EXPECT_EQ(texts(), QStringList({"a2", "b1", "B3"}));
    links.SetMode(plmExtract);
    EXPECT_EQ(texts(), QStringList({"b1", "a2", "B3"}));
    links.Add(QStringLiteral("0"), 0);
    EXPECT_EQ(texts(), QStringList({"b1", "a2", "B3", "00"}));
    links.SetMode(plmCollect);
    EXPECT_EQ(texts(), QStringList({"00", "a2", "b1", "B3"}));
    links.SetLinks(0, QStringLiteral("z"));
    EXPECT_EQ(texts(), QStringList({"a2", "b1", "B3", "z0"}));

    // The order is Qt's case-insensitive one, also where ASCII and other letters meet.
    const QStringList mixed = {"b_", "ba", "B[", "Äb", "äa", "a", "A", "ab", "aB", "Ab", "éz", "Ez", "e", "ß", "ss", "",
                               "x\u00FF", "X\u0178", "x~"};
    TParsedLinks sorted;
    for (const QString& text : mixed)
        sorted.Add(text, 0);
    QStringList expected = mixed;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    QStringList got;
    for (int i = 0; i < sorted.Count(); ++i)
        got << sorted.Links(i);
    EXPECT_EQ(got, expected);
}
