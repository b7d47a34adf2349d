/*
 * Tests TThumbCache, which makes thumbnails on worker threads, reports each through FOnThumbMade
 * and stores it in a cache file, handing record positions back through FOnThumbSetPos and
 * FOnThumbGetPos or into a TFileList through KeepPositionsIn. The tests cover reopening a file,
 * rebuilding a damaged one, compacting one whose records are mostly unused, working with no file,
 * thumbnail sizes, the peak memory of a reduced JPEG decode, the order of queued requests and the
 * limit on thumbnails held in memory. TCacheFixture wires the three callbacks to a map and a list
 * of made names. The file's first 16 bytes are a header whose size field, read by StoredSize, is
 * -1 while the file is open and equals the file length after a close.
 */
#include "viewer/ThumbCache.h"

#include "support/Sandbox.h"
#include "core/Exception.h"
#include "project/FileList.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A picture with detail, so that JPEG does not shrink it to nothing.
QImage Pattern(int w, int h, int seed = 0)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb((x * 7 + seed) & 255, (y * 3 + seed) & 255, ((x ^ y) + seed) & 255);
    }
    return image;
}

QString WritePicture(const TSandbox& box, const QString& name, int w, int h, int seed = 0)
{
    const QString path = box.File(name);
    // A failed save is recorded as a test failure, but the path is returned anyway.
    EXPECT_TRUE(Pattern(w, h, seed).save(path));
    return path;
}

// Reads the 8-byte size field at offset 8 in host byte order; -2 means the file could not be
// opened or the offset could not be reached.
qint64 StoredSize(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(8))
        return -2;
    qint64 value = 0;
    file.read(reinterpret_cast<char*>(&value), 8);
    return value;
}

// A cache whose positions live in a map, as the project's file list keeps them.
struct TCacheFixture
{
    TThumbCache Cache;
    std::map<QString, qint64> Positions;
    std::vector<QString> Made;

    TCacheFixture()
    {
        Cache.FOnThumbMade = [this](TThumbCache*, const QString& name, const QImage* image) {
            // Every report of a finished thumbnail must come with an image.
            EXPECT_NE(image, nullptr);
            Made.push_back(name);
        };
        Cache.FOnThumbSetPos = [this](TThumbCache*, const QString& name, qint64 pos) {
            Positions[name] = pos;
            return true;
        };
        // A name never stored, or stored with a negative position, counts as having no position,
        // so the cache must make its thumbnail again.
        Cache.FOnThumbGetPos = [this](TThumbCache*, const QString& name, qint64& pos) {
            const auto it = Positions.find(name);
            if (it == Positions.end())
                return false;
            pos = it->second;
            return pos >= 0;
        };
    }

    // Asks for every file and waits until all were made.
    void MakeAll(const QStringList& files, int maxW = 126, int maxH = 110)
    {
        // A first request only queues the work, so each call must return null.
        for (const QString& file : files)
            EXPECT_EQ(Cache.GetThumb(file, maxW, maxH), nullptr) << file.toStdString();
        // Waits until every file was reported and the workers are idle, so nothing is still
        // writing to the cache file when the test goes on.
        EXPECT_TRUE(WaitFor([&] { return Made.size() >= size_t(files.size()) && !Cache.Busy(); }, 20000));
    }
};

} // namespace

TEST(ThumbCache, PositionsInTheFileListSurviveCloseAndReopen)
{
    TSandbox box;
    QStringList files;
    for (int i = 0; i < 7; ++i)
        files << WritePicture(box, QStringLiteral("pic %1 ä.%2").arg(i).arg(i % 2 ? "png" : "jpg"), 300, 200, i);
    const QString stranger = WritePicture(box, QStringLiteral("not listed.png"), 30, 20);
    // The folders in this path do not exist yet; opening the cache file must create them.
    const QString cacheFile = box.File(QStringLiteral("thumbs/sub/project.thumbs"));
    const auto listOf = [&](TFileList& list) {
        list.SetSortByHash(true);
        list.SetSorted(true);
        for (const QString& file : files)
            list.AddRec(file, QString(), QString(), 0, 0, true);
    };

    TFileList first;
    listOf(first);
    std::map<QString, QSize> sizes;
    {
        TCacheFixture f;
        f.Cache.KeepPositionsIn([&] { return &first; });
        f.Cache.OpenCacheFile(cacheFile);
        ASSERT_TRUE(f.Cache.IsFileOpen());
        // While the file is open its size field holds -1, as a mark of a file that is not yet
        // closed.
        EXPECT_EQ(StoredSize(cacheFile), -1);
        f.MakeAll(files + QStringList {stranger});
        for (const QString& file : files) {
            // Positions are above zero because the header occupies the start of the file.
            EXPECT_GT(first.ThumbPos(first.IndexOf(file)), 0);
            const QImage* thumb = f.Cache.GetThumb(file, 126, 110);
            ASSERT_NE(thumb, nullptr);
            // 300 x 200 fitted into 126 x 110 is limited by the width: 200 * 126 / 300 = 84.
            EXPECT_EQ(thumb->size(), QSize(126, 84));
            sizes[file] = thumb->size();
        }
        // Not in the list: no position kept, but the thumbnail is in memory all the same.
        EXPECT_NE(f.Cache.GetThumb(stranger, 126, 110), nullptr);
        f.Cache.CloseCacheFile();
        // Closing writes the file length into the header, which is what later opens check.
        EXPECT_EQ(StoredSize(cacheFile), QFileInfo(cacheFile).size());
        EXPECT_TRUE(f.Cache.FileName().isEmpty());
    }

    TFileList second;
    listOf(second);
    TCacheFixture g;
    g.Cache.KeepPositionsIn([&] { return &second; });
    g.Cache.OpenCacheFile(cacheFile);
    ASSERT_TRUE(g.Cache.IsFileOpen());
    // Reading the list hands every stored record's position to the second file list.
    g.Cache.ReadThumbList();
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(second.ThumbPos(second.IndexOf(file)), first.ThumbPos(first.IndexOf(file)));
        // Read back from the file by position: ready at once, nothing queued.
        const QImage* thumb = g.Cache.GetThumb(file, 126, 110);
        ASSERT_NE(thumb, nullptr);
        EXPECT_EQ(thumb->size(), sizes[file]);
    }
    // All thumbnails came from the file, so nothing was queued and none were made.
    EXPECT_EQ(g.Cache.QueueCount(), 0);
    EXPECT_TRUE(g.Made.empty());
}

TEST(ThumbCache, DamagedFileIsRebuilt)
{
    TSandbox box;
    const QString picture = WritePicture(box, QStringLiteral("a.png"), 50, 40);
    const QString cacheFile = box.File(QStringLiteral("p.thumbs"));
    {
        TCacheFixture f;
        f.Cache.OpenCacheFile(cacheFile);
        f.MakeAll({picture});
    }
    QFile file(cacheFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();
    // More than 16 bytes means at least one record follows the header.
    ASSERT_GT(good.size(), 16);

    QByteArray backwards = good; // a record whose next offset points back into the header
    backwards.replace(16, 8, QByteArray::fromHex("0800000000000000"));
    const struct
    {
        const char* name;
        QByteArray bytes;
        bool rebuilt;
    } cases[] = {
        {"intact", good, false},
        {"size not written (killed while open)", good.left(8) + QByteArray::fromHex("ffffffffffffffff") + good.mid(16), true},
        {"grew after the last close", good + "xx", true},
        {"wrong magic", "SKTHUMBZ" + good.mid(8), true},
        {"shorter than the header", good.left(12), true},
        // Nothing after it can be read: all dead, so the file is written anew.
        {"record pointing backwards", backwards, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        box.Write(QStringLiteral("p.thumbs"), c.bytes);
        TCacheFixture f;
        f.Cache.OpenCacheFile(cacheFile);
        ASSERT_TRUE(f.Cache.IsFileOpen());
        f.Cache.ReadThumbList();
        if (c.rebuilt) {
            // A rebuilt file is header only, 16 bytes, and open again, so its size field is back
            // to the open mark.
            EXPECT_EQ(QFileInfo(cacheFile).size(), 16);
            EXPECT_EQ(StoredSize(cacheFile), -1);
            EXPECT_TRUE(f.Positions.empty());
        } else {
            EXPECT_EQ(QFileInfo(cacheFile).size(), c.bytes.size());
        }
        // Only the intact file hands back the one stored position; every damaged file is dropped
        // whole.
        EXPECT_EQ(f.Positions.size(), size_t(c.bytes == good ? 1 : 0));
    }
}

TEST(ThumbCache, FileMostlyOfUnusedRecordsIsCompacted)
{
    TSandbox box;
    QStringList files;
    for (int i = 0; i < 4; ++i)
        files << WritePicture(box, QStringLiteral("p%1.png").arg(i), 60, 60, i);
    const QString cacheFile = box.File(QStringLiteral("p.thumbs"));
    {
        TCacheFixture f;
        f.Cache.OpenCacheFile(cacheFile);
        f.MakeAll(files);
    }
    {
        // Positions lost (a list not saved): p0's thumbnail is made again and appended.
        TCacheFixture f;
        f.Cache.OpenCacheFile(cacheFile);
        f.MakeAll({files[0]});
    }
    // The file now holds five records, two of them for p0, of which only one can still be reached.
    const qint64 grown = QFileInfo(cacheFile).size();

    struct TCase
    {
        const char* Name;
        QStringList Kept;
        bool Compacted;
    };
    const TCase cases[] = {
        {"half or more in use: left as it is", {files[0], files[1], files[2]}, false},
        {"mostly unused: only the kept records remain", {files[0], files[3]}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const qint64 before = QFileInfo(cacheFile).size();
        TCacheFixture f;
        // Returning false tells the cache the record is no longer wanted, so it counts as unused.
        f.Cache.FOnThumbSetPos = [&](TThumbCache*, const QString& name, qint64 pos) {
            if (!c.Kept.contains(name))
                return false;
            f.Positions[name] = pos;
            return true;
        };
        f.Cache.OpenCacheFile(cacheFile);
        f.Cache.ReadThumbList();
        // Three kept records out of five are left in place; two out of five make the cache rewrite
        // the file with only those two.
        EXPECT_EQ(QFileInfo(cacheFile).size() < before, c.Compacted);
        // Every kept thumbnail is read from the (new) file at its reported position.
        for (const QString& file : c.Kept) {
            const QImage* thumb = f.Cache.GetThumb(file, 126, 110);
            ASSERT_NE(thumb, nullptr) << file.toStdString();
            EXPECT_EQ(thumb->size(), QSize(60, 60));
        }
        EXPECT_EQ(f.Cache.QueueCount(), 0);
        f.Cache.CloseCacheFile();
        // A compacted file is closed with a correct size field as well.
        EXPECT_EQ(StoredSize(cacheFile), QFileInfo(cacheFile).size());
    }
    // After compaction only two of the five records remain, less than half of the grown file.
    EXPECT_LT(QFileInfo(cacheFile).size(), grown / 2);
}

TEST(ThumbCache, CacheFileThatCannotBeMadeKeepsThumbnailsInMemory)
{
    TSandbox box;
    const QString picture = WritePicture(box, QStringLiteral("a.png"), 50, 40);
    // A plain file stands where the cache file's folder would have to be, so the cache file cannot
    // be created.
    box.Write(QStringLiteral("blocker"), "a file where a folder should be");
    TCacheFixture f;
    f.Cache.OpenCacheFile(box.File(QStringLiteral("blocker/p.thumbs")));
    EXPECT_FALSE(f.Cache.IsFileOpen());
    f.MakeAll({picture});
    // Without a file no positions are stored, yet the thumbnail is still served from memory.
    EXPECT_TRUE(f.Positions.empty());
    ASSERT_NE(f.Cache.GetThumb(picture, 126, 110), nullptr);
}

TEST(ThumbCache, ThumbnailSizes)
{
    TSandbox box;
    // Starts with the JPEG markers but holds no picture, so the decode must fail rather than be
    // skipped by file type.
    box.Write(QStringLiteral("broken.jpg"), "\xff\xd8\xff\xe0 not really a JPEG");
    box.Write(QStringLiteral("notes.txt"), "plain text");
    const struct
    {
        QString file;
        QSize box;
        QSize expected; // invalid: no thumbnail
    } cases[] = {
        // 1/8 decode gives 500 x 250, then reduced to fit.
        {WritePicture(box, QStringLiteral("wide.jpg"), 4000, 2000), {126, 110}, {126, 63}},
        {WritePicture(box, QStringLiteral("tall.png"), 300, 600), {126, 110}, {55, 110}},
        // Smaller than the cell: kept at its own size.
        {WritePicture(box, QStringLiteral("small.png"), 50, 40), {126, 110}, {50, 40}},
        {box.File(QStringLiteral("broken.jpg")), {126, 110}, {}},
        {box.File(QStringLiteral("notes.txt")), {126, 110}, {}},
        {box.File(QStringLiteral("missing.jpg")), {126, 110}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QImage thumb = TThumbCache::MakeThumbnail(c.file, c.box.width(), c.box.height());
        if (c.expected.isValid())
            EXPECT_EQ(thumb.size(), c.expected);
        else
            EXPECT_TRUE(thumb.isNull());
    }
}

TEST(ThumbCache, LargePhotoIsDecodedAtReducedSize)
{
    TSandbox box;
    const QString photo = box.File(QStringLiteral("photo.jpg"));
    // Made in a child process, so that this process's peak memory shows only the thumbnail.
    const pid_t child = fork();
    if (child == 0)
        _exit(Pattern(6000, 4000).save(photo, "JPEG", 85) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The test stops unless the child exited normally and reported a successful save.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    const QImage thumb = TThumbCache::MakeThumbnail(photo, 126, 110);
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(thumb.size(), QSize(126, 84));
    // A full decode needs 72 MB or more; the 1/8 decode (750 x 500) about 1.5 MB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 20 * 1024) << "KB of peak growth";
}

TEST(ThumbCache, LatestRequestRunsFirst)
{
    TSandbox box;
    QStringList files;
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"})
        files << WritePicture(box, QString::fromLatin1(name), 20, 20);

    TThumbCache bare;
    // A cache without an OnThumbMade handler refuses requests; the inner catch checks the message
    // and rethrows so EXPECT_THROW sees the exception.
    EXPECT_THROW(
        {
            try {
                bare.GetThumb(files[0], 126, 110);
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), QStringLiteral("Event handler OnThumbMade is not assigned."));
                throw;
            }
        },
        Exception);

    TCacheFixture f;
    // With one worker, a starts at once and b, c and d wait in the queue.
    f.Cache.SetMaxThreads(1);
    for (const QString& file : files) // a starts at once; b, c, d wait
        EXPECT_EQ(f.Cache.GetThumb(file, 126, 110), nullptr);
    EXPECT_EQ(f.Cache.GetThumb(files[1], 126, 110), nullptr); // b asked again: now the latest
    // Asking again for b does not add a second entry: a running plus b, c and d make four.
    EXPECT_EQ(f.Cache.QueueCount(), 4);
    EXPECT_TRUE(WaitFor([&] { return f.Made.size() == 4; }));
    // Waiting requests run latest first: b, asked last, then d, then c.
    EXPECT_EQ(f.Made, (std::vector<QString> {files[0], files[1], files[3], files[2]}));
}

TEST(ThumbCache, MemoryHoldsAtMostTheLimit)
{
    TSandbox box;
    QStringList files;
    for (int i = 0; i < 230; ++i)
        files << WritePicture(box, QStringLiteral("%1.png").arg(i), 8, 8, i);
    TCacheFixture f; // no cache file: memory is all there is
    f.MakeAll(files);
    // With 230 thumbnails made and no file, memory holds the limit of 200.
    EXPECT_EQ(f.Cache.ThumbsInMemCount(), 200);
    // The last 200 made stay; the first 30 made are gone and are queued again.
    EXPECT_NE(f.Cache.GetThumb(f.Made.back(), 126, 110), nullptr);
    // The earliest thumbnail was dropped from memory, so asking for it queues it again and returns
    // null.
    EXPECT_EQ(f.Cache.GetThumb(f.Made.front(), 126, 110), nullptr);
    f.Cache.SetThumbsInMem(50);
    // Lowering the limit trims the thumbnails in memory at once.
    EXPECT_EQ(f.Cache.ThumbsInMemCount(), 50);
    f.Cache.CloseCacheFile();
    EXPECT_EQ(f.Cache.ThumbsInMemCount(), 0);
    // Closing empties memory and also drops the request queued above.
    EXPECT_EQ(f.Cache.QueueCount(), 0);
}
