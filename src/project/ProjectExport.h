#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class TProjectNode;
class TProjectTree;
class TVQProject;
class TVQProjects;

// A project as a small readable INI document (format "4.0"): title, the name of its
// destination folder, its folder path in the project tree, starting addresses and the settings
// that define the crawl, but no run state and no downloaded files. Saved as a ".skprj" file,
// put on the clipboard, or sent by the project-sharing upload.
//
// Thread: main thread (the project and the tree belong to it).

// The format version this program writes and fully understands.
inline const QString ProjectFormatVersion = QStringLiteral("4.0");

// "%" → "%25", then '"' → "%22", CR → "%0D", LF → "%0A", enclosed in double quotes.
QString EncodeIniValue(const QString& s);
// Strips enclosing quotes (a doubled quote inside stands for one), then replaces "%" and two
// hexadecimal digits by that character (1-255); any other "%" sequence is dropped.
QString DecodeIniValue(const QString& s);

// Whether version is newer than reference: dot-separated parts compared as numbers, a part
// starting with "beta" counting as -1.
bool IsNewerVersion(const QString& reference, const QString& version);

// The document's lines. With a tree and the project's node, the folder path ("Path") is written.
QStringList ExportProject(const TProjectTree* tree, const TProjectNode* node, TVQProject& project);

// A new project (not in any collection) from the document's lines; missing keys take their
// defaults, a document that is no project at all gives an "Unnamed Project". Path and
// formatVersion receive the decoded values ("2.8" for a document without a version).
std::unique_ptr<TVQProject> ImportProject(const QStringList& lines, QString& path, QString& formatVersion);

// Whether an imported project may join the collection: it has no repository identifier, or a
// positive one that no project of the collection has.
bool CanInsertImported(const TVQProjects& projects, const TVQProject& project);
