#pragma once

#include <QFile>
#include <QImage>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

class TFileList;
class TThumbCache;
class TVQProject;

// Events of the cache; all are raised on the main thread.
// A thumbnail was made and is in memory (image never null; files that cannot be decoded raise
// nothing): repaint the rows showing fileName.
using TThumbMadeEvent = std::function<void(TThumbCache* sender, const QString& fileName, const QImage* image)>;
// Store the cache-file position of a file's thumbnail; true when the file is known.
using TThumbSetCachePosEvent = std::function<bool(TThumbCache* sender, const QString& fileName, qint64 pos)>;
// Look up the stored position; true (and pos set) when the file has one (pos >= 0).
using TThumbGetCachePosEvent = std::function<bool(TThumbCache* sender, const QString& fileName, qint64& pos)>;

// Thumbnails of a project's files, made on up to MaxThreads worker threads, written once into
// a per-project cache file (".thumbs") and kept for the most recently made or read ThumbsInMem
// files in memory. Where each file's thumbnail lies in the cache file is not kept here: the
// owner stores it (in the project's file list) through OnThumbSetPos and hands it back through
// OnThumbGetPos.
//
// Cache file, little-endian: "SKTHUMB2", signed 64-bit size at the last proper close (-1 while
// open after creation), then records: 64-bit offset of the next record, 32-bit path length N,
// N UTF-16 code units of the path, then the thumbnail as a 32-bit byte count and JPEG data
// (quality 90). The position of a thumbnail is the offset of that byte count.
//
// Owns: the open cache file, the queue, the in-memory thumbnails (GetThumb's pointers stay
// valid until the thumbnail is evicted, the cache file is closed, or the next GetThumb call
// that may read or evict: copy the image when keeping it).
// Thread: main thread only; workers touch only their own file and image and hand the result
// back through a queued call. Waiting for workers (CloseCacheFile, destructor) runs the main
// thread's event loop.
class TThumbCache : public QObject
{
    Q_OBJECT
public:
    explicit TThumbCache(QObject* parent = nullptr);
    ~TThumbCache() override;

    // Closes any open file and opens (or creates, or rebuilds when damaged) this one. When the
    // file cannot be used, thumbnails are made and kept in memory only.
    void OpenCacheFile(const QString& fileName);
    // Waits for running workers, empties queue and memory, records the size in the header.
    void CloseCacheFile();
    // Reports every record's path and thumbnail position through OnThumbSetPos. When more
    // than half of the file is records that the owner does not keep (OnThumbSetPos refused
    // them, or a later record of the same file replaced them), the file is written anew with
    // the kept ones and their new positions are reported.
    void ReadThumbList();
    // The thumbnail when ready (owned by the cache), else null and the file is queued (or its
    // priority raised: the latest request runs first) for a worker; OnThumbMade follows when it
    // is made. Raises Exception when OnThumbMade is not assigned.
    const QImage* GetThumb(const QString& fileName, int maxWidth, int maxHeight);

    // Decodes one picture to fit inside maxWidth x maxHeight (proportions kept; a smaller
    // picture keeps its size). JPEG is decoded at 1/2, 1/4 or 1/8 size where that still
    // covers the box. Null when the file cannot be decoded. Any thread.
    static QImage MakeThumbnail(const QString& fileName, int maxWidth, int maxHeight);

    // The cache file of a project: the "ThumbCacheDir" folder, the project file's name, ".thumbs".
    static QString CacheFileNameOf(const TVQProject& project);
    // Sets OnThumbGetPos and OnThumbSetPos to keep positions in the file list that list()
    // returns when asked (the current project's; null when none is shown).
    void KeepPositionsIn(std::function<TFileList*()> list);

    const QString& FileName() const { return FFileName; }
    bool IsFileOpen() const { return FStream.isOpen(); }
    bool Busy() const { return FWorkingThreads > 0; }
    bool Stopping() const { return FStopping; }
    int MaxThreads() const { return FMaxThreads; }
    void SetMaxThreads(int value) { FMaxThreads = value; }
    int ThumbsInMem() const { return FThumbsInMem; }
    void SetThumbsInMem(int value); // lowering it evicts at once
    int ThumbsInMemCount() const { return int(FOrderedMemCache.size()); }
    // Files waiting for or being worked on by a thread.
    int QueueCount() const { return int(FQueue.size()); }

    TThumbMadeEvent FOnThumbMade;
    TThumbSetCachePosEvent FOnThumbSetPos;
    TThumbGetCachePosEvent FOnThumbGetPos;

protected:
    // Opens FStream on FFileName, rebuilding a damaged file; false when it cannot be used.
    virtual bool OpenStream();
    QFile& Stream() { return FStream; }

private:
    struct TRequest
    {
        quint16 MaxW = 0;
        quint16 MaxH = 0;
        qint32 Priority = 0;
        bool Running = false;
    };

    // Where one record lies in the cache file.
    struct TRecord
    {
        qint64 Start = 0;
        qint64 End = 0;
        qint64 ImagePos = 0;
    };

    void Compact(const std::map<QString, TRecord>& live);
    void Schedule();
    void ThreadDone(const QString& fileName, const QImage& image, const QByteArray& jpeg);
    void Stop();
    qint64 AppendRecord(const QString& fileName, const QByteArray& jpeg);
    QImage ReadThumbAt(qint64 pos);
    const QImage* AddToMemCache(const QString& fileName, QImage image);
    void EvictOverLimit();
    bool CreateFresh();

    QString FFileName;
    QFile FStream;
    std::map<QString, TRequest> FQueue;
    int FWorkingThreads = 0;
    int FMaxThreads = 5;
    std::deque<QString> FOrderedMemCache;
    std::unordered_map<QString, std::unique_ptr<QImage>> FIndexedMemCache;
    int FThumbsInMem = 200;
    qint32 FCounter = 1;
    bool FStopping = false;
};
