#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QSize>
#include <QString>

#include <optional>

// The ".part" file a download body is written to: a write-only device over one file that
// collects the pieces of the body as they arrive and writes them to the disk in large blocks,
// so a small file takes a single write and a large one a few per megabyte.
//
// Ownership: owns its file descriptor; closing or destroying the device writes what is still
// collected (errors then go unreported: call Flush first to see them).
//
// Thread: one thread at a time.
//
// While open the file is locked (flock), so that RemoveLeftoverPartFiles can tell a file of a
// download under way, in this process or another, from one whose download ended without
// removing it (a process killed in mid-download).
class TPartFile : public QIODevice
{
    Q_OBJECT
public:
    TPartFile() = default;
    ~TPartFile() override;

    // Creates the file (replacing one of that name unless exclusive) and opens the device for
    // writing. Returns 0, or the system's error number (EEXIST, ENOENT, ...).
    int Create(const QString& fileName, bool exclusive);
    // Writes what is collected; false (errorString says why) when the disk refused it.
    bool Flush();
    // Writes what is collected and gives the file this modification and access time.
    bool SetFileTime(const QDateTime& time);
    void close() override;
    // What ReadImageSize would give for the file written so far, worked out from the first
    // block while it was at hand, so no one has to open the file again for it; nullopt when
    // that block cannot tell (a JPEG header that may come later). Before close.
    std::optional<QSize> HeadImageSize() const;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool WriteAll(const char* data, qint64 size);

    int FHandle = -1;
    QByteArray FBuffer;
    qint64 FHeadLength = 0; // bytes of the first block written
    QSize FHeadImageSize;
    bool FHeadImageSizeFinal = false;
};

// Removes the ".part" files of the download manager's naming in folder (not below it) that no
// download is writing any more; returns how many.
int RemoveLeftoverPartFiles(const QString& folder);
