#include "download/PartFile.h"
#include "support/Sandbox.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>

TEST(PartFile, WritesEveryPieceInOrderWhateverItsSize)
{
    TSandbox box;
    // Pieces below, at and far above the block the device collects, mixed.
    const qsizetype sizes[] = {1, 16384, 4347, 300 * 1024, 7, 256 * 1024, 70000, 3 * 256 * 1024 + 5};
    QByteArray expected;
    TPartFile file;
    ASSERT_EQ(file.Create(box.File(QStringLiteral("a.part")), true), 0);
    char next = 0;
    for (const qsizetype size : sizes) {
        QByteArray piece(size, Qt::Uninitialized);
        for (char& c : piece)
            c = next++;
        ASSERT_EQ(file.write(piece), size);
        expected += piece;
    }
    EXPECT_EQ(file.pos(), expected.size());
    ASSERT_TRUE(file.Flush());
    EXPECT_EQ(box.Read(QStringLiteral("a.part")), expected) << "flushed, still open";
    file.write("tail");
    file.close();
    EXPECT_EQ(box.Read(QStringLiteral("a.part")), expected + "tail") << "closing writes the rest";
}

TEST(PartFile, CreatesOnlyWhereToldAndSetsTheFileTime)
{
    TSandbox box;
    const QString taken = box.Write(QStringLiteral("taken.part"), "old");
    TPartFile exclusive;
    EXPECT_EQ(exclusive.Create(taken, true), EEXIST);
    EXPECT_EQ(TPartFile().Create(box.File(QStringLiteral("no/folder.part")), true), ENOENT);

    TPartFile replacing;
    ASSERT_EQ(replacing.Create(taken, false), 0);
    replacing.write("new");
    const QDateTime time(QDate(1994, 11, 15), QTime(8, 12, 31), Qt::UTC);
    ASSERT_TRUE(replacing.SetFileTime(time));
    replacing.close();
    EXPECT_EQ(box.Read(QStringLiteral("taken.part")), "new");
    EXPECT_EQ(QFileInfo(taken).lastModified().toUTC(), time) << "no write after the time was set";
}
