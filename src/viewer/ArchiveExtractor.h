#pragma once

#include <QList>
#include <QString>
#include <QStringList>

enum TArchiveType { atNone, atZip, atRar, at7z };

// One entry of an open archive: its path inside the archive and its uncompressed size.
struct TArchiveEntry
{
    QString Name;
    qint64 Size = 0;
};

// Lists zip, rar (4 and 5) and 7z archives and extracts single entries for preview, through
// libarchive. Entries land flat in TempDir under their own file name (no folders), and only
// there: entry names are outside input, so absolute names, "..", links, devices and folders
// are never written; an entry is refused before writing when it is larger than MaxEntrySize
// or than the free space, and cut off (its file removed) when it expands past either while
// written. Entries protected by a password are refused with their own message.
//
// Owns: the list of entries of the open archive and the list of files it extracted (which
// DeleteExtractedFiles removes).
// Thread: main thread only; everything runs synchronously.
class TArchiveExtractor
{
public:
    TArchiveExtractor();
    virtual ~TArchiveExtractor();

    // Reads the archive's entries by its extension (".zip", ".rar", ".7z"). Opening the archive
    // open already returns true without reading it again. False for other extensions and for
    // files that do not read as such an archive (nothing is remembered then).
    virtual bool OpenArchive(const QString& fileName);
    // Extracts the entry of that name (the first one, when several share it) into TempDir;
    // returns the extracted file's path, empty on failure with ErrorMsg saying why.
    QString ExtractFile(const QString& entryName);
    QString ExtractFile(int index);
    qint64 GetSize(int index) const { return FFileList.value(index).Size; }
    // Deletes every file extracted so far.
    void DeleteExtractedFiles();

    const QList<TArchiveEntry>& FileList() const { return FFileList; }
    const QStringList& ExtractedFiles() const { return FExtractedFiles; }
    const QString& FileName() const { return FFileName; }
    TArchiveType ArchiveType() const { return FArchiveType; }
    const QString& TempDir() const { return FTempDir; }
    // A path delimiter is appended when missing.
    void SetTempDir(const QString& dir);
    const QString& ErrorMsg() const { return FErrorMsg; }

    // The largest entry extracted (2 GB by default).
    qint64 MaxEntrySize = qint64(2) << 30;

private:
    // The entry's file name as it lands in TempDir, empty when it has none that is safe.
    static QString FlatName(const QString& entryName);
    QString Fail(const QString& message);

    QList<TArchiveEntry> FFileList;
    QStringList FExtractedFiles;
    TArchiveType FArchiveType = atNone;
    QString FTempDir;
    QString FFileName;
    QString FErrorMsg;
};
