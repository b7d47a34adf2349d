/*
 * Keeps thumbnails in three layers: an in-memory map capped at FThumbsInMem entries and evicted
 * oldest first, an append-only cache file of records (path plus JPEG), and worker threads that
 * make the missing ones. GetThumb looks in memory, then reads the file at the position the owner's
 * callback returns, and otherwise queues a request and returns null. Schedule starts the
 * highest-priority waiting request; ThreadDone appends its record, reports the position through
 * FOnThumbSetPos, caches the image and raises FOnThumbMade. ReadThumbList restores positions after
 * opening and compacts the file when little of it is still used. FOnThumbMade must be set before
 * any request is scheduled.
 */
#include "viewer/ThumbCache.h"

#include "viewer/PictureLoader.h"

#include "core/Exception.h"
#include "core/ProgramSettings.h"
#include "project/FileList.h"
#include "project/Project.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QtEndian>

namespace {

// "SKTHUMBS" files were made before thumbnails were turned upright; their mark no longer
// matches, so they are made anew once and turned pictures get their upright thumbnails.
const QByteArray Magic = QByteArrayLiteral("SKTHUMB2");
// The 8-byte mark followed by a 64-bit stored file size.
constexpr qint64 HeaderSize = 16;
constexpr int JpegQuality = 90;

// One thumbnail made off the main thread; the owner collects the result when it finishes.
class TThumbCacheThread : public QThread
{
public:
    // The fields are read by the owner only after the finished signal has reached the main thread.
    TThumbCacheThread(QString fileName, int maxW, int maxH)
        : FFileName(std::move(fileName)), FMaxW(maxW), FMaxH(maxH)
    {
    }

    QString FFileName;
    int FMaxW;
    int FMaxH;
    QImage FBmp;
    QByteArray FJpeg; // FBmp encoded for the cache file, made here to spare the main thread

protected:
    void run() override
    {
        FBmp = TThumbCache::MakeThumbnail(FFileName, FMaxW, FMaxH);
        if (FBmp.isNull())
            return;
        QBuffer buffer(&FJpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(JpegQuality);
        // A failed encode leaves FJpeg empty; ThreadDone then keeps the image in memory only.
        if (!writer.write(FBmp))
            FJpeg.clear();
    }
};

// Values are stored little-endian, whatever the host's byte order.
template <class T> void Put(QByteArray& bytes, T value)
{
    const T le = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char*>(&le), sizeof le);
}

template <class T> bool Get(QFile& file, T& value)
{
    T le;
    // A short read (end of file, damage) reports false and leaves the value untouched.
    if (file.read(reinterpret_cast<char*>(&le), sizeof le) != qint64(sizeof le))
        return false;
    value = qFromLittleEndian(le);
    return true;
}

// Another program's thumbnail of a file the image readers do not know (videos, documents), from
// the freedesktop thumbnail cache; it is used only while it still matches the file's time.
QImage DesktopThumbnail(const QString& fileName)
{
    const QFileInfo info(fileName);
    const QByteArray uri = QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded();
    // The freedesktop key: the MD5 hex of the file's URI plus ".png"; the large folder is tried
    // before the normal one.
    const QString name = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex())
        + QStringLiteral(".png");
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/thumbnails/");
    const QString mtime = QString::number(info.lastModified().toSecsSinceEpoch());
    for (const char* size : {"large/", "normal/"}) {
        QImageReader reader(root + QLatin1String(size) + name);
        if (!reader.canRead() || reader.text(QStringLiteral("Thumb::MTime")) != mtime)
            continue;
        QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    return {};
}

} // namespace

TThumbCache::TThumbCache(QObject* parent) : QObject(parent) {}

TThumbCache::~TThumbCache()
{
    CloseCacheFile();
}

QImage TThumbCache::MakeThumbnail(const QString& fileName, int maxWidth, int maxHeight)
{
    QImage image;
    QImageReader reader(fileName);
    // Thumbnails show pictures upright, as the preview does.
    reader.setAutoTransform(true);
    if (reader.canRead()) {
        if (reader.format() == "jpeg")
            ReduceJpegForBox(reader, reader.size(), maxWidth, maxHeight);
        image = reader.read();
    } else {
        image = DesktopThumbnail(fileName);
        // A desktop thumbnail is fitted into a square of maxWidth on each side.
        maxHeight = maxWidth;
    }
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return {};

    if (image.width() > maxWidth || image.height() > maxHeight) {
        // Fits inside the box with the aspect kept: 1200x800 into 200x150 gives max(6, 5.33) = 6,
        // so 200x133.
        const double scale = std::max(double(image.width()) / maxWidth, double(image.height()) / maxHeight);
        const QSize target(std::max(1, int(std::lround(image.width() / scale))),
                           std::max(1, int(std::lround(image.height() / scale))));
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (image.hasAlphaChannel()) {
        // Transparent parts show on white, as the list's background, not black.
        QImage opaque(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
        painter.end();
        image = opaque;
    }
    return image.convertToFormat(QImage::Format_RGB888);
}

QString TThumbCache::CacheFileNameOf(const TVQProject& project)
{
    return Settings.ThumbCacheDir + Hex8(quint32(project.Index())) + QStringLiteral(".thumbs");
}

void TThumbCache::KeepPositionsIn(std::function<TFileList*()> list)
{
    // Reports no position when the list is gone, the file is not in it, or its position is
    // negative.
    FOnThumbGetPos = [list](TThumbCache*, const QString& fileName, qint64& pos) {
        TFileList* files = list();
        const int index = files ? files->IndexOf(fileName) : -1;
        if (index < 0 || files->ThumbPos(index) < 0)
            return false;
        pos = files->ThumbPos(index);
        return true;
    };
    // Returns whether the path is in the list; ReadThumbList counts only such records as live.
    FOnThumbSetPos = [list](TThumbCache*, const QString& fileName, qint64 pos) {
        TFileList* files = list();
        const int index = files ? files->IndexOf(fileName) : -1;
        if (index >= 0)
            files->SetThumbPos(index, pos);
        return index >= 0;
    };
}

void TThumbCache::OpenCacheFile(const QString& fileName)
{
    CloseCacheFile();
    FFileName = fileName;
    // When opening fails the stream stays closed; thumbnails are then kept in memory only and
    // nothing is read from or written to the file.
    if (!OpenStream())
        FStream.close();
}

bool TThumbCache::CreateFresh()
{
    FStream.close();
    QFile::remove(FFileName);
    // The stored size -1 never equals a real size, so until CloseCacheFile writes the true one,
    // any later open treats the file as damaged and starts afresh.
    if (!FStream.open(QIODevice::ReadWrite | QIODevice::NewOnly))
        return false;
    QByteArray header = Magic;
    Put<qint64>(header, -1);
    return FStream.write(header) == header.size() && FStream.flush();
}

bool TThumbCache::OpenStream()
{
    if (!QDir().mkpath(QFileInfo(FFileName).absolutePath()))
        return false;
    FStream.setFileName(FFileName);
    if (!QFile::exists(FFileName))
        return CreateFresh();
    if (!FStream.open(QIODevice::ReadWrite))
        return false;
    qint64 storedSize = 0;
    // A file not closed properly (or by something else) no longer says its true size.
    if (FStream.read(Magic.size()) != Magic || !Get(FStream, storedSize) || storedSize != FStream.size())
        return CreateFresh();
    // All writes append, so the stream rests at the end.
    return FStream.seek(FStream.size());
}

void TThumbCache::CloseCacheFile()
{
    // Workers are waited for before the caches are emptied.
    Stop();
    FOrderedMemCache.clear();
    FIndexedMemCache.clear();
    if (FStream.isOpen()) {
        QByteArray size;
        // The true size lets the next OpenStream accept the file.
        Put<qint64>(size, FStream.size());
        if (FStream.seek(Magic.size()))
            FStream.write(size);
        FStream.close();
    }
    FFileName.clear();
}

void TThumbCache::ReadThumbList()
{
    if (!FStream.isOpen() || !FOnThumbSetPos)
        return;
    const qint64 end = FStream.size();
    qint64 pos = HeaderSize;
    // The records the owner keeps, by path: a later record of a path replaces an earlier one.
    std::map<QString, TRecord> live;
    qint64 liveBytes = 0;
    // Each record must move forward and stay inside the file, so a damaged one ends the walk.
    while (pos < end && FStream.seek(pos)) {
        qint64 next = 0;
        qint32 length = 0;
        // A record is rejected unless its end lies past its start, inside the file, and past its
        // path; the first bad one stops the walk.
        if (!Get(FStream, next) || !Get(FStream, length) || length < 0 || next <= pos || next > end
            || pos + 12 + 2 * qint64(length) > next)
            break;
        const QByteArray raw = FStream.read(2 * qint64(length));
        QString path(length, Qt::Uninitialized);
        // The path is stored as little-endian UTF-16 units.
        for (qint32 i = 0; i < length; ++i)
            path[i] = QChar(qFromLittleEndian<quint16>(raw.constData() + 2 * i));
        const TRecord record{pos, next, pos + 12 + 2 * qint64(length)};
        if (FOnThumbSetPos(this, path, record.ImagePos)) {
            TRecord& kept = live[path];
            // A later record of the same path adds its size and takes back the earlier one's; a
            // new path's default record counts zero.
            liveBytes += record.End - record.Start - (kept.End - kept.Start);
            kept = record;
        }
        pos = next;
    }
    FStream.seek(end);
    // Records are only ever appended: once most of the file is thumbnails nobody uses any
    // more (files gone from the list, thumbnails made again), it is written anew.
    if (2 * liveBytes < end - HeaderSize)
        Compact(live);
}

void TThumbCache::Compact(const std::map<QString, TRecord>& live)
{
    std::vector<std::pair<QString, TRecord>> records(live.begin(), live.end());
    // Sorting by start keeps the records in their old order.
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.second.Start < b.second.Start; });
    // QSaveFile writes elsewhere and replaces the cache file only on commit.
    QSaveFile compacted(FFileName);
    if (!compacted.open(QIODevice::WriteOnly))
        return;
    QByteArray header = Magic;
    Put<qint64>(header, -1);
    bool ok = compacted.write(header) == header.size();
    std::vector<qint64> imagePositions;
    for (const auto& [path, record] : records) {
        if (!ok)
            break;
        const qint64 start = compacted.pos();
        QByteArray bytes;
        if (FStream.seek(record.Start))
            bytes = FStream.read(record.End - record.Start);
        ok = bytes.size() == record.End - record.Start;
        if (!ok)
            break;
        // Each record's leading end offset is rewritten for its new place; its length is
        // unchanged.
        qToLittleEndian<qint64>(start + bytes.size(), bytes.data());
        ok = compacted.write(bytes) == bytes.size();
        // The image keeps its offset within the record, moved by the record's shift.
        imagePositions.push_back(start + record.ImagePos - record.Start);
    }
    FStream.seek(FStream.size());
    // Until the new file has replaced the old one, the positions handed out stay those of the old.
    if (!ok || !compacted.commit())
        return;
    FStream.close();
    // The stream is reopened on the replaced file; should that fail, it stays closed.
    if (!FStream.open(QIODevice::ReadWrite) || !FStream.seek(FStream.size())) {
        FStream.close();
        return;
    }
    for (size_t i = 0; i < records.size(); ++i)
        FOnThumbSetPos(this, records[i].first, imagePositions[i]);
}

const QImage* TThumbCache::GetThumb(const QString& fileName, int maxWidth, int maxHeight)
{
    if (const auto it = FIndexedMemCache.find(fileName); it != FIndexedMemCache.end())
        return it->second.get();
    qint64 pos = -1;
    if (FStream.isOpen() && FOnThumbGetPos && FOnThumbGetPos(this, fileName, pos) && pos >= 0) {
        QImage image = ReadThumbAt(pos);
        if (!image.isNull())
            return AddToMemCache(fileName, std::move(image));
    }
    if (FStopping)
        return nullptr;
    TRequest& request = FQueue[fileName];
    // A running request is left alone; a waiting one takes the newest box and the highest
    // priority, so the latest asked-for thumbnail is made first.
    if (!request.Running) {
        // The box is clamped into the 16-bit request fields.
        request.MaxW = quint16(std::clamp(maxWidth, 0, 0xFFFF));
        request.MaxH = quint16(std::clamp(maxHeight, 0, 0xFFFF));
        request.Priority = FCounter++;
    }
    Schedule();
    return nullptr;
}

QImage TThumbCache::ReadThumbAt(qint64 pos)
{
    const qint64 end = FStream.size();
    qint32 count = 0;
    QImage image;
    // The 32-bit count must be positive and the JPEG must fit inside the file.
    if (FStream.seek(pos) && Get(FStream, count) && count > 0 && pos + 4 + count <= end)
        image = QImage::fromData(FStream.read(count), "JPEG");
    // The stream goes back to the end for the next append.
    FStream.seek(end);
    return image;
}

void TThumbCache::Schedule()
{
    if (!FOnThumbMade)
        throw Exception(QStringLiteral("Event handler OnThumbMade is not assigned."));
    if (FWorkingThreads >= FMaxThreads)
        return;
    auto best = FQueue.end();
    for (auto it = FQueue.begin(); it != FQueue.end(); ++it)
        if (!it->second.Running && (best == FQueue.end() || it->second.Priority > best->second.Priority))
            best = it;
    if (best == FQueue.end())
        return;
    best->second.Running = true;
    auto* thread = new TThumbCacheThread(best->first, best->second.MaxW, best->second.MaxH);
    // Queued, so ThreadDone runs on the cache's thread once the worker has finished.
    connect(thread, &QThread::finished, this, [this, thread] {
        ThreadDone(thread->FFileName, thread->FBmp, thread->FJpeg);
        thread->deleteLater();
    }, Qt::QueuedConnection);
    ++FWorkingThreads;
    thread->start();
}

void TThumbCache::ThreadDone(const QString& fileName, const QImage& image, const QByteArray& jpeg)
{
    // Counted down before the stopping check, so Stop's waiting loop can end.
    --FWorkingThreads;
    if (FStopping)
        return;
    if (!image.isNull()) {
        if (FStream.isOpen() && !jpeg.isEmpty()) {
            const qint64 pos = AppendRecord(fileName, jpeg);
            if (pos >= 0 && FOnThumbSetPos)
                FOnThumbSetPos(this, fileName, pos);
        }
        // Kept in memory even when nobody stores its position: dropping it would make the
        // next repaint ask for the same thumbnail again, round after round.
        if (const QImage* made = AddToMemCache(fileName, image))
            FOnThumbMade(this, fileName, made);
    }
    // The entry goes even when no thumbnail was made, so a later GetThumb queues the file again.
    FQueue.erase(fileName);
    Schedule();
}

qint64 TThumbCache::AppendRecord(const QString& fileName, const QByteArray& jpeg)
{
    const qint64 start = FStream.size();
    // The image part starts after the 8-byte end offset, the 4-byte length and two bytes per path
    // unit.
    const qint64 imagePos = start + 12 + 2 * qint64(fileName.size());
    QByteArray record;
    record.reserve(int(imagePos - start) + 4 + jpeg.size());
    Put<qint64>(record, imagePos + 4 + jpeg.size());
    Put<qint32>(record, qint32(fileName.size()));
    for (const QChar c : fileName)
        Put<quint16>(record, c.unicode());
    Put<qint32>(record, qint32(jpeg.size()));
    record.append(jpeg);
    // On a failed write no position is returned, so none is reported.
    if (!FStream.seek(start) || FStream.write(record) != record.size())
        return -1;
    return imagePos;
}

const QImage* TThumbCache::AddToMemCache(const QString& fileName, QImage image)
{
    // For a path already cached the existing image stays and the new one is dropped.
    auto& slot = FIndexedMemCache[fileName];
    if (!slot) {
        slot = std::make_unique<QImage>(std::move(image));
        FOrderedMemCache.push_back(fileName);
    }
    const QImage* result = slot.get();
    EvictOverLimit();
    // With a limit of zero the image is evicted at once and null is returned, so ThreadDone raises
    // no FOnThumbMade.
    return FIndexedMemCache.count(fileName) ? result : nullptr;
}

void TThumbCache::EvictOverLimit()
{
    // A negative limit counts as zero.
    while (int(FOrderedMemCache.size()) > std::max(FThumbsInMem, 0)) {
        if (FIndexedMemCache.erase(FOrderedMemCache.front()) == 0)
            throw Exception(QStringLiteral("Cannot find cached thumnail in the indexed list!"));
        FOrderedMemCache.pop_front();
    }
}

void TThumbCache::SetThumbsInMem(int value)
{
    FThumbsInMem = value;
    EvictOverLimit();
}

void TThumbCache::Stop()
{
    FStopping = true;
    // Running entries stay until their thread reports; waiting ones go now.
    std::erase_if(FQueue, [](const auto& entry) { return !entry.second.Running; });
    // Processing events lets the queued finished signals reach ThreadDone, which counts the
    // workers down.
    while (FWorkingThreads > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    FQueue.clear();
    FStopping = false;
}
