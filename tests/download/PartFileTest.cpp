/*
 * Tests how TPartFile writes a download's part file and how RemoveLeftoverPartFiles clears old
 * ones. Each test works in its own TSandbox folder and reads the bytes back from disk to check
 * them. Create must succeed before anything is written. Flush must come before the contents or
 * HeadImageSize are checked while the file is open. Only close is relied on to write the last
 * buffered bytes.
 */
#include "core/ImageHeader.h"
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
    // Create returns 0 on success and an errno value on failure. The second argument true makes
    // creation exclusive, so an existing file gives EEXIST, as the next test shows.
    ASSERT_EQ(file.Create(box.File(QStringLiteral("a.part")), true), 0);
    // Byte values count up across piece boundaries and cycle through all 256 values, so a piece
    // that is dropped, repeated or written out of order breaks the comparison.
    char next = 0;
    for (const qsizetype size : sizes) {
        QByteArray piece(size, Qt::Uninitialized);
        for (char& c : piece)
            c = next++;
        ASSERT_EQ(file.write(piece), size);
        expected += piece;
    }
    // pos() counts every byte the writes accepted, whether or not it has reached the disk yet.
    EXPECT_EQ(file.pos(), expected.size());
    ASSERT_TRUE(file.Flush());
    EXPECT_EQ(box.Read(QStringLiteral("a.part")), expected) << "flushed, still open";
    // Written after the flush, these bytes are only checked once close has run.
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
    // A missing parent folder gives ENOENT, so Create does not make folders.
    EXPECT_EQ(TPartFile().Create(box.File(QStringLiteral("no/folder.part")), true), ENOENT);

    TPartFile replacing;
    // With false, the existing file is replaced: its old content is gone after close.
    ASSERT_EQ(replacing.Create(taken, false), 0);
    replacing.write("new");
    const QDateTime time(QDate(1994, 11, 15), QTime(8, 12, 31), Qt::UTC);
    // The time is set before close. The check below then needs close to leave the time alone,
    // because any later write of buffered data would move it.
    ASSERT_TRUE(replacing.SetFileTime(time));
    replacing.close();
    EXPECT_EQ(box.Read(QStringLiteral("taken.part")), "new");
    EXPECT_EQ(QFileInfo(taken).lastModified().toUTC(), time) << "no write after the time was set";
}

TEST(PartFile, TellsThePictureSizeTheFileGivesOrThatItCannot)
{
    TSandbox box;
    // A JPEG whose frame header (64 x 32) follows `segments` metadata segments of 64 KB.
    const auto jpeg = [](int segments, qsizetype scan = 100) {
        QByteArray d("\xFF\xD8", 2);
        for (int i = 0; i < segments; ++i)
            d += QByteArray("\xFF\xE1\xFF\xFF", 4) + QByteArray(0xFFFF - 2, 'm');
        return d + QByteArray("\xFF\xC2\x00\x11\x08\x00\x20\x00\x40\x03", 10) + QByteArray(scan, '\0');
    };
    const QByteArray gif = QByteArray("GIF89a\x20\x03\x58\x02", 10) + QByteArray(40000, 'g');
    struct TCase
    {
        const char* Name;
        QByteArray Data;
        qsizetype Piece; // the size the body arrives in
        bool Known;      // whether the device can tell without the file
    };
    // A known answer may be "no size": for the text file and the 3-byte file, HeadImageSize still
    // returns a value, which must equal what ReadImageSize gets from the whole file.
    const TCase cases[] = {
        {"small picture, one block", gif, 16384, true},
        {"not a picture", QByteArray(90000, 'x'), 65536, true},
        {"tiny file", "GIF", 65536, true},
        {"JPEG header in the first block", jpeg(3, 500000), 65536, true},
        {"JPEG header beyond the first block", jpeg(5), 65536, false},
        {"JPEG header within a large first piece", jpeg(5), 2 * 1024 * 1024, true},
    };
    for (const TCase& c : cases) {
        const QString path = box.File(QString::fromLatin1(c.Name));
        TPartFile file;
        ASSERT_EQ(file.Create(path, true), 0);
        // The body is written in Piece-sized chunks, and the last one is shorter. With a 2 MB
        // piece, all of jpeg(5) goes in one write, so its header arrives inside the first piece.
        for (qsizetype at = 0; at < c.Data.size(); at += c.Piece)
            ASSERT_GT(file.write(c.Data.mid(at, c.Piece)), 0);
        ASSERT_TRUE(file.Flush());
        const std::optional<QSize> told = file.HeadImageSize();
        file.close();
        EXPECT_EQ(told.has_value(), c.Known) << c.Name;
        if (told) {
            EXPECT_EQ(*told, ReadImageSize(path)) << c.Name;
        }
    }
}

// Removable names are a stem, eight upper-case hex digits, an optional "-NNN" and ".part",
// directly in the given folder. A lower-case hex name, a plain name and a file in a subfolder are
// all kept.
TEST(PartFile, LeftoversOfEndedDownloadsAreRemovedLiveOnesKept)
{
    TSandbox box;
    // Left by a process that died in mid-download, one of them before writing anything.
    box.Write(QStringLiteral("a.jpg.0000ABCD.part"), "half a picture");
    box.Write(QStringLiteral("b.jpg.0000ABCE-001.part"), "");
    // Not of the download manager's naming, or not in the folder itself.
    box.Write(QStringLiteral("notes.part"), "the user's");
    box.Write(QStringLiteral("c.jpg.0000abcd.part"), "");
    box.Write(QStringLiteral("sub/d.jpg.0000ABCF.part"), "");
    // A download under way, here or in another process.
    TPartFile live;
    ASSERT_EQ(live.Create(box.File(QStringLiteral("e.jpg.0000ABD0.part")), true), 0);
    live.write("data");

    // The count is of removed files: the two leftovers. The open file "e" is kept.
    EXPECT_EQ(RemoveLeftoverPartFiles(box.Path()), 2);
    EXPECT_FALSE(QFileInfo::exists(box.File(QStringLiteral("a.jpg.0000ABCD.part"))));
    EXPECT_FALSE(QFileInfo::exists(box.File(QStringLiteral("b.jpg.0000ABCE-001.part"))));
    for (const char* kept : {"notes.part", "c.jpg.0000abcd.part", "sub/d.jpg.0000ABCF.part", "e.jpg.0000ABD0.part"})
        EXPECT_TRUE(QFileInfo::exists(box.File(QString::fromLatin1(kept)))) << kept;

    live.close();
    // Once closed, the live file counts as a leftover and is the only one removed.
    EXPECT_EQ(RemoveLeftoverPartFiles(box.Path()), 1) << "once its download has let it go";
    // A folder that does not exist removes nothing and returns 0.
    EXPECT_EQ(RemoveLeftoverPartFiles(box.File(QStringLiteral("missing"))), 0);
}
