#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

class QFile;

// File and folder helpers shared by the whole program. "/" is the path delimiter of every path
// the program makes; stored values written on other systems may hold "\" (see ToNativePath).

// The folder with a "/" appended when it does not end in one (empty stays empty).
QString IncludeTrailingPathDelimiter(const QString& dir);
QString ExcludeTrailingPathDelimiter(const QString& dir);

// Turns every "\" of a stored path into "/".
QString ToNativePath(QString path);

// Creates the folder with all missing parents; returns whether it exists afterwards.
bool ForceDirectories(const QString& dir);

// Creates the folder with all missing parents and checks that a file can be made in it.
// Throws Exception naming the folder and the system's reason ("Not a directory", "Read-only
// file system", "No space left on device") when either fails.
void EnsureWritableFolder(const QString& dir);

// Writes the whole content to a temporary file in the same folder and renames it over the
// target, so a reader sees either the old or the new file, never a partial one.
// With permissions given, the new file has them from its creation on.
// Throws Exception with the file name when anything fails.
void WriteFileAtomically(const QString& fileName, const QByteArray& content,
                         QFileDevice::Permissions permissions = {});

// Where a file the program cannot read is kept for the user: "<file>.damaged", or
// "<file>.damaged-N" with the first N from 2 that is free.
QString DamagedFileName(const QString& fileName);

// Opens the file for reading; throws Exception ("Cannot open file "%s". %s") when it cannot.
void OpenForReading(QFile& file);

// Owner-only permissions, for files that hold passwords or cookies.
constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The per-user folder for the program's private temporary files (mode 0700, owned by the
// user), ending in "/". It is the XDG runtime folder when there is one, else a folder in the
// system temporary folder named with the user id; never a shared, predictable name.
QString UserTempDir();

// The longest a file or folder name may be, in bytes of its UTF-8 form (the file systems' limit).
constexpr qsizetype MaxFileNameBytes = 255;

// The name (no folder) made to fit maxBytes in UTF-8 with suffix inserted before its extension
// (the part from its last "."): unchanged but for the suffix when it fits, else the part before
// the extension is shortened. The extension is kept (its first 64 bytes when it is longer); a
// character is never cut in two.
QString FitFileName(const QString& name, const QString& suffix = {}, qsizetype maxBytes = MaxFileNameBytes);
