/*
 * Runs TFileOperator batches over files in a TSandbox and checks what is left on disk afterwards.
 * Each test sets the operation, flags, sources and destination before calling Execute. Execute
 * returns false for a cancelled batch or one with a failure, and Aborted, Done and Failures then
 * report what happened. The cancel test is parameterised over copy and move, both within the
 * sandbox's file system and onto a second one from TOtherFileSystem, and is skipped where no
 * second file system is available.
 */
#include "viewer/FileOperator.h"

#include "support/LockedFolder.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Five files of distinct content, so a copy of one cannot pass for another.
QStringList MakeBatch(const TSandbox& box, const QString& folder, int size = 96 * 1024)
{
    // Each file is its digit followed by size bytes of one letter from 'b' to 'f'. At the default
    // size each file is 96 KiB plus one byte.
    QStringList paths;
    for (int i = 1; i <= 5; ++i) {
        QByteArray content(size, char('a' + i));
        content.prepend(QByteArray::number(i));
        paths << box.Write(QStringLiteral("%1/photo %2.jpg").arg(folder).arg(i), content);
    }
    return paths;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, which never equals a batch file's content
    // because each one starts with its digit.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry of a folder, hidden ones too.
QStringList Entries(const QString& folder)
{
    // Sorted by name, so two listings compare in a stable order.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

struct TCancelCase
{
    const char* Name;
    TFileOperation Operation;
    bool OtherFileSystem;
};

class FileOperatorCancelTest : public ::testing::TestWithParam<TCancelCase>
{
protected:
    TSandbox Box;
};

// A batch stopped half way leaves every file whole in exactly the places it should be: a copy
// keeps all sources and has only complete copies at the target; a move has each file either
// still at the source or complete at the target; nothing half-written or temporary remains.
TEST_P(FileOperatorCancelTest, CancelledHalfWayLeavesNothingPartial)
{
    const TCancelCase& c = GetParam();
    const QStringList sources = MakeBatch(Box, QStringLiteral("source"));
    // Content is keyed by file name, the same key used to look up files at the target.
    QHash<QString, QByteArray> content;
    for (const QString& path : sources)
        content.insert(QFileInfo(path).fileName(), ReadAll(path));

    std::unique_ptr<TOtherFileSystem> other;
    QString target = Box.File(QStringLiteral("target"));
    if (c.OtherFileSystem) {
        other = std::make_unique<TOtherFileSystem>(Box.Path());
        if (other->Path().isEmpty())
            GTEST_SKIP() << "no second file system here: mounting a tmpfs is not allowed and /dev/shm is on the sandbox's device";
        target = other->Path() + QStringLiteral("/target");
    }
    QDir().mkpath(target);

    TFileOperator op;
    op.SetOperation(c.Operation);
    op.SetOptions(TFileOperFlags(flFilesOnly) | flNoConfirmation | flRenameOnCollision | flNoErrorUI);
    op.SetSource(sources);
    op.SetDestination({target});
    // With 16 KiB blocks, each file takes several blocks, so half of the batch total can be
    // reached partway through a file.
    op.BlockSize = 16 * 1024;
    QObject::connect(&op, &TFileOperator::Progress, [&op](qint64 done, qint64 total) {
        // Half of five equal files falls during the third file. That is why at least two whole
        // files and fewer than five are expected at the target.
        if (done * 2 >= total)
            op.Cancel();
    });
    EXPECT_FALSE(op.Execute());
    EXPECT_TRUE(op.Aborted());

    const QStringList atTarget = Entries(target);
    EXPECT_GE(atTarget.size(), 2) << "the files before the half are through";
    EXPECT_LT(atTarget.size(), 5);
    for (const QString& name : atTarget)
        EXPECT_EQ(ReadAll(target + u'/' + name), content.value(name)) << name.toStdString() << " is not a whole copy";
    for (const QString& path : sources) {
        const QString name = QFileInfo(path).fileName();
        const bool copied = atTarget.contains(name);
        // A copy must leave every source intact, and a move must leave intact every source that
        // did not reach the target.
        if (c.Operation == foCopy || !copied)
            EXPECT_EQ(ReadAll(path), content.value(name)) << name.toStdString() << " lost at the source";
        else
            EXPECT_FALSE(QFile::exists(path)) << name.toStdString() << " was moved and still at the source";
    }
    // Files left at the source plus files moved must make five; for a copy, the source must still
    // hold all five.
    EXPECT_EQ(Entries(Box.File(QStringLiteral("source"))).size() + (c.Operation == foCopy ? 0 : atTarget.size()), 5);
}

INSTANTIATE_TEST_SUITE_P(Batches, FileOperatorCancelTest,
                         ::testing::Values(TCancelCase{"CopySameFileSystem", foCopy, false},
                                           TCancelCase{"CopyOtherFileSystem", foCopy, true},
                                           TCancelCase{"MoveSameFileSystem", foMove, false},
                                           TCancelCase{"MoveOtherFileSystem", foMove, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(FileOperatorTest, CopyOntoExistingNamesKeepsBoth)
{
    TSandbox box;
    const QString source = box.Write(QStringLiteral("a/cat.jpg"), "new");
    box.Write(QStringLiteral("b/cat.jpg"), "old");
    TFileOperator op;
    op.SetOptions(TFileOperFlags(flSilent) | flNoConfirmation | flRenameOnCollision | flNoErrorUI);
    // The same source is given twice and b already holds cat.jpg, so each copy takes the next free
    // '(n)' name and the old file keeps its content. The second copy ends up as 'cat (2).jpg'.
    op.SetSource({source, source});
    op.SetDestination({box.File(QStringLiteral("b"))});
    ASSERT_TRUE(op.Execute());
    EXPECT_EQ(Entries(box.File(QStringLiteral("b"))), (QStringList{"cat (1).jpg", "cat (2).jpg", "cat.jpg"}));
    EXPECT_EQ(box.Read(QStringLiteral("b/cat.jpg")), "old");
    EXPECT_EQ(box.Read(QStringLiteral("b/cat (2).jpg")), "new");
}

// A file that cannot be removed stays, is reported, and does not stop the others; for good
// and to the Trash alike.
TEST(FileOperatorTest, DeleteGoesOnPastAFileThatCannotBeRemoved)
{
    for (const bool toTrash : {false, true}) {
        SCOPED_TRACE(toTrash ? "to the Trash" : "for good");
        TSandbox box;
        const QString first = box.Write(QStringLiteral("one.png"), "1");
        const QString stuck = box.Write(QStringLiteral("locked/two.png"), "2");
        const QString third = box.Write(QStringLiteral("three.png"), "3");
        // The folder is locked so that two.png cannot be removed.
        TLockedFolder lock(box.File(QStringLiteral("locked")));
        if (!lock.Locked())
            GTEST_SKIP() << "this file system lets every entry be removed";
        TFileOperator op;
        op.SetOperation(foDelete);
        TFileOperFlags options = TFileOperFlags(flSilent) | flFilesOnly | flNoConfirmation | flNoErrorUI;
        if (toTrash)
            options |= flAllowUndo;
        op.SetOptions(options);
        op.SetSource({first, stuck, third});
        EXPECT_FALSE(op.Execute());
        // Done lists the removed files in source order, leaving out the stuck one.
        EXPECT_EQ(op.Done(), (QStringList{first, third}));
        ASSERT_EQ(op.Failures().size(), 1);
        EXPECT_EQ(op.Failures()[0].Path, stuck);
        EXPECT_FALSE(QFile::exists(first));
        EXPECT_FALSE(QFile::exists(third));
        EXPECT_TRUE(QFile::exists(stuck));
        // With flAllowUndo the file is expected in the Trash's files folder under
        // GenericDataLocation. That folder is emptied after each pass so the next pass starts
        // clean.
        const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files");
        EXPECT_EQ(QFile::exists(trash + QStringLiteral("/three.png")), toTrash);
        QDir(trash).removeRecursively();
    }
}

} // namespace
