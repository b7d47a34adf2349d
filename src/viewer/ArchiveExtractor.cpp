/*
 * Lists zip, rar and 7z archives with libarchive and extracts single entries, opening a new reader
 * for each call. OpenArchive picks a reader for one format from the extension, walks every header
 * once to fill the entry list, and records the file name and type. ExtractFile needs that recorded
 * state. It walks the headers to the first entry with the requested name and streams that entry's
 * data into a new file in the temp folder. Entry names are cut to their last segment by FlatName,
 * and each file written is recorded for DeleteExtractedFiles; errors go to FErrorMsg through Fail,
 * which returns an empty path.
 */
#include "viewer/ArchiveExtractor.h"

#include "core/FileUtils.h"
#include "url/UrlUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace {

// Frees the reader when its owning pointer is destroyed, so every early return also closes the
// archive.
struct TArchiveCloser
{
    void operator()(archive* a) const { archive_read_free(a); }
};
using TArchivePtr = std::unique_ptr<archive, TArchiveCloser>;

// Only the lower-cased extension decides the type, so "A.ZIP" is a zip; any other extension gives
// atNone.
TArchiveType TypeOf(const QString& fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("zip"))
        return atZip;
    if (ext == QLatin1String("rar"))
        return atRar;
    if (ext == QLatin1String("7z"))
        return at7z;
    return atNone;
}

// A reader for one format only, so a file named ".zip" is read as nothing but a zip.
TArchivePtr OpenReader(const QString& fileName, TArchiveType type)
{
    TArchivePtr a(archive_read_new());
    switch (type) {
    case atZip:
        // The seekable reader goes by the central directory, as zip tools do.
        archive_read_support_format_zip_seekable(a.get());
        break;
    case atRar:
        archive_read_support_format_rar(a.get());
        archive_read_support_format_rar5(a.get());
        break;
    case at7z:
        archive_read_support_format_7zip(a.get());
        break;
    case atNone:
        // No reader for an unknown type; the pointer frees the one just created.
        return nullptr;
    }
    archive_read_support_filter_none(a.get());
    // 64 KB is the block size the file is read in; on failure the returned null drops the pointer,
    // which frees the reader.
    if (archive_read_open_filename(a.get(), QFile::encodeName(fileName).constData(), 64 * 1024) != ARCHIVE_OK)
        return nullptr;
    return a;
}

// Prefers the UTF-8 form of the name, else reads the raw bytes in the local 8-bit encoding; an
// entry with neither gives an empty name.
QString EntryName(archive_entry* entry)
{
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    const char* raw = archive_entry_pathname(entry);
    return raw ? QString::fromLocal8Bit(raw) : QString();
}

} // namespace

TArchiveExtractor::TArchiveExtractor()
{
    SetTempDir(UserTempDir() + QStringLiteral("ExtractedFiles/"));
}

TArchiveExtractor::~TArchiveExtractor() = default;

void TArchiveExtractor::SetTempDir(const QString& dir)
{
    FTempDir = IncludeTrailingPathDelimiter(dir);
}

QString TArchiveExtractor::Fail(const QString& message)
{
    FErrorMsg = message;
    return QString();
}

bool TArchiveExtractor::OpenArchive(const QString& fileName)
{
    // Opening the same archive again keeps its list as it is. After a failed open FFileName is
    // empty, so this never matches then.
    if (!FFileName.isEmpty() && fileName == FFileName)
        return true;
    // Cleared before the type check, so a failed open leaves no archive recorded and ExtractFile
    // refuses until a later open succeeds.
    FFileName.clear();
    FFileList.clear();
    FErrorMsg.clear();
    const TArchiveType type = TypeOf(fileName);
    if (type == atNone)
        return false;
    TArchivePtr a = OpenReader(fileName, type);
    if (!a) {
        FErrorMsg = QStringLiteral("Cannot open archive file");
        return false;
    }
    QList<TArchiveEntry> entries;
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    // ARCHIVE_WARN still delivers a usable header; the loop stops at EOF or at the first error.
    while ((status = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN) {
        // Folders are listed for zip files only, as zip tools show them.
        const bool folder = archive_entry_filetype(entry) == AE_IFDIR;
        if (!folder || type == atZip)
            entries.append({EntryName(entry), archive_entry_size_is_set(entry) ? qint64(archive_entry_size(entry)) : 0});
    }
    // A read error after at least one entry still succeeds with the entries read so far; only an
    // error with nothing listed fails.
    if (status != ARCHIVE_EOF && entries.isEmpty()) {
        FErrorMsg = QString::fromUtf8(archive_error_string(a.get()));
        return false;
    }
    FFileList = entries;
    FFileName = fileName;
    FArchiveType = type;
    return true;
}

QString TArchiveExtractor::FlatName(const QString& entryName)
{
    // Both kinds of delimiter: names written on other systems use "\".
    QString name = entryName.section(u'/', -1).section(u'\\', -1);
    // Slashes are already gone, so only a bare drive prefix remains here: "C:a.txt" becomes
    // "a.txt".
    if (name.size() >= 2 && name[1] == u':')
        name = name.mid(2); // a drive prefix
    name = SanitizeFileName(name, u'_');
    // An empty or dot-only name would point at the temp folder itself or its parent.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return FitFileName(name);
}

QString TArchiveExtractor::ExtractFile(int index)
{
    if (index < 0 || index >= FFileList.size())
        return Fail(QStringLiteral("Cannot extract file"));
    // Goes by name, so when names repeat, the first entry with that name is extracted, which need
    // not be the one at index.
    return ExtractFile(FFileList[index].Name);
}

QString TArchiveExtractor::ExtractFile(const QString& entryName)
{
    FErrorMsg.clear();
    if (FArchiveType == atNone || FFileName.isEmpty())
        return Fail(QStringLiteral("Cannot extract file"));
    if (!ForceDirectories(FTempDir))
        return Fail(QStringLiteral("Cannot create folder %1").arg(FTempDir));
    // Reading is forward only, so each extraction walks the headers again from the start.
    TArchivePtr a = OpenReader(FFileName, FArchiveType);
    if (!a)
        return Fail(QStringLiteral("Cannot open archive file"));
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN) {
        if (EntryName(entry) == entryName)
            break;
    }
    // The loop ended without a match, at EOF or at a read error.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
        return Fail(QStringLiteral("Cannot extract file"));

    // Only plain files are written: links and devices could reach outside the folder.
    if (archive_entry_filetype(entry) != AE_IFREG)
        return Fail(QStringLiteral("The archive entry \"%1\" is not a file.").arg(entryName));
    if (archive_entry_is_encrypted(entry))
        return Fail(QStringLiteral("The archive entry \"%1\" is protected by a password.").arg(entryName));
    const QString name = FlatName(entryName);
    if (name.isEmpty())
        return Fail(QStringLiteral("The archive entry \"%1\" has no usable file name.").arg(entryName));
    const qint64 declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    const qint64 free = QStorageInfo(FTempDir).bytesAvailable();
    // Example: with 500 MB free and the 2 GB default, the limit is 500 MB. When free space is
    // unknown (negative), MaxEntrySize alone applies.
    const qint64 limit = free >= 0 ? std::min(MaxEntrySize, free) : MaxEntrySize;
    const QString tooLarge = QStringLiteral("The archive entry \"%1\" is too large to extract (over %2 MB, or more than the free disk space).")
                                 .arg(entryName)
                                 .arg(limit / (1024 * 1024));
    if (declared > limit)
        return Fail(tooLarge);

    const QString target = FTempDir + name;
    const QByteArray path = QFile::encodeName(target);
    // A file left from an earlier extraction is replaced; whatever stands there is never followed.
    ::unlink(path.constData());
    // O_EXCL and O_NOFOLLOW make the open fail, and not write through, when anything appears at
    // the path after the unlink; 0600 limits the file to its owner.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Fail(QStringLiteral("Cannot create file %1").arg(target));
    qint64 written = 0;
    bool ok = true;
    char buffer[64 * 1024];
    for (;;) {
        const la_ssize_t n = archive_read_data(a.get(), buffer, sizeof buffer);
        // Zero bytes read means the entry's data has ended.
        if (n == 0)
            break;
        if (n < 0) {
            ok = false;
            // A failed decryption shows up only as a read error, so encryption is checked again to
            // give the password message.
            FErrorMsg = archive_entry_is_encrypted(entry) || archive_read_has_encrypted_entries(a.get()) > 0
                ? QStringLiteral("The archive entry \"%1\" is protected by a password.").arg(entryName)
                : QString::fromUtf8(archive_error_string(a.get()));
            break;
        }
        // The declared size may lie: the limit holds for what is actually written.
        written += n;
        if (written > limit) {
            ok = false;
            FErrorMsg = tooLarge;
            break;
        }
        // A short write counts as failure and is not retried.
        if (::write(fd, buffer, size_t(n)) != n) {
            ok = false;
            FErrorMsg = QStringLiteral("Cannot write file %1").arg(target);
            break;
        }
    }
    ::close(fd);
    if (!ok) {
        ::unlink(path.constData());
        return QString();
    }
    // Extracting one name twice lands on the same path, which is listed once.
    if (!FExtractedFiles.contains(target))
        FExtractedFiles.append(target);
    return target;
}

void TArchiveExtractor::DeleteExtractedFiles()
{
    // Failures to remove are ignored, and the list is cleared anyway.
    for (const QString& file : std::as_const(FExtractedFiles))
        QFile::remove(file);
    FExtractedFiles.clear();
}
