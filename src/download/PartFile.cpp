#include "download/PartFile.h"

#include "core/ImageHeader.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A small file goes to the disk in one write and a large one in few; the block still fits the
// processor's cache.
constexpr qsizetype kBlockSize = 256 * 1024;
// Room for a small file; a large one grows the buffer up to the block size.
constexpr qsizetype kInitialBuffer = 64 * 1024;

// The buffer of the thread's last closed file, for its next one: a worker writes thousands of
// small files, and allocating and freeing a block for each is not free.
thread_local QByteArray tSpareBuffer;

} // namespace

TPartFile::~TPartFile()
{
    close();
}

int TPartFile::Create(const QString& fileName, bool exclusive)
{
    FHandle = ::open(QFile::encodeName(fileName).constData(),
                     O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), 0666);
    if (FHandle < 0)
        return errno;
    // Held while the file is written: it tells a download of another process (or an earlier
    // one) that ended without removing its file from one still under way.
    ::flock(FHandle, LOCK_EX | LOCK_NB);
    FHeadLength = 0;
    FBuffer = std::exchange(tSpareBuffer, {});
    FBuffer.reserve(kInitialBuffer);
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return 0;
}

bool TPartFile::Flush()
{
    if (FBuffer.isEmpty())
        return true;
    const bool ok = WriteAll(FBuffer.constData(), FBuffer.size());
    FBuffer.resize(0);
    return ok;
}

bool TPartFile::SetFileTime(const QDateTime& time)
{
    if (!Flush())
        return false;
    const qint64 ms = time.toMSecsSinceEpoch();
    timespec times[2];
    times[0].tv_sec = time_t(ms / 1000);
    times[0].tv_nsec = long(ms % 1000) * 1000000;
    if (times[0].tv_nsec < 0) {
        --times[0].tv_sec;
        times[0].tv_nsec += 1000000000;
    }
    times[1] = times[0];
    if (::futimens(FHandle, times) == 0)
        return true;
    setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

void TPartFile::close()
{
    if (FHandle < 0)
        return;
    Flush();
    ::close(FHandle);
    FHandle = -1;
    if (tSpareBuffer.capacity() < FBuffer.capacity())
        tSpareBuffer = std::exchange(FBuffer, {});
    QIODevice::close();
}

std::optional<QSize> TPartFile::HeadImageSize() const
{
    if (pos() == 0)
        return QSize();
    // A first block that is the whole file tells what the file does.
    if (FHeadLength > 0 && (FHeadImageSizeFinal || FHeadLength == pos()))
        return FHeadImageSize;
    return std::nullopt;
}

qint64 TPartFile::readData(char*, qint64)
{
    return -1;
}

qint64 TPartFile::writeData(const char* data, qint64 size)
{
    if (FBuffer.size() + size > kBlockSize && !Flush())
        return -1;
    if (size >= kBlockSize)
        return WriteAll(data, size) ? size : -1;
    FBuffer.append(data, size);
    return size;
}

bool TPartFile::WriteAll(const char* data, qint64 size)
{
    if (FHeadLength == 0) {
        FHeadLength = size;
        const QByteArrayView head(data, qMin(size, ImageHeaderReach));
        FHeadImageSize = ImageHeaderSize(head);
        FHeadImageSizeFinal = ImageHeaderSizeFinal(head, FHeadImageSize);
    }
    while (size > 0) {
        const ssize_t written = ::write(FHandle, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            setErrorString(QString::fromLocal8Bit(std::strerror(written < 0 ? errno : ENOSPC)));
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

int RemoveLeftoverPartFiles(const QString& folder)
{
    // The names the download manager gives: the URL's name, the item's ID, a number when taken.
    static const QRegularExpression partName(QStringLiteral("\\.[0-9A-F]{8}(-\\d+)?\\.part$"));
    int removed = 0;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden)) {
        if (!partName.match(name).hasMatch())
            continue;
        const QString path = dir.filePath(name);
        const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (handle < 0)
            continue;
        // A download under way holds its lock; nobody takes up a file whose writer is gone.
        const bool orphan = ::flock(handle, LOCK_EX | LOCK_NB) == 0;
        if (orphan && QFile::remove(path))
            ++removed;
        ::close(handle);
    }
    return removed;
}
