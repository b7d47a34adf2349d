#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TVQProject;

// What moving a project's files to another destination folder did.
struct TProjectFileMoveResult
{
    int Moved = 0;
    // Old paths of the files that are still at their old place: those that could not be moved
    // and, after a cancel, those not reached.
    QStringList Stayed;
    // New paths of the files that went to another name because theirs was taken.
    QStringList Renamed;
    bool Cancelled = false;
};

// Called before each file with the files done and the total; false cancels the rest.
using TProjectFileMoveProgress = std::function<bool(int done, int total)>;

// The files of the project's file list that lie under oldDir (both folders end in "/").
int CountFilesToMove(TVQProject& project, const QString& oldDir);

// Moves the project's downloaded files from oldDir to the same relative place under newDir,
// one at a time, so that whatever happens each file is either at its old or at its new place
// and its file list entry names where it is: within one file system by rename; across file
// systems by copy, size check, then removal of the source (the copy is removed again when the
// source cannot be). A name taken at the target is never overwritten: the file gets a free
// name ("-001"). Entries whose file no longer exists are rewritten to the new folder. While
// the project runs, its downloads that go into oldDir are sent to newDir. Afterwards the
// folders left empty under oldDir are removed (folders holding any file stay).
// Throws Exception when newDir cannot be created (nothing has moved then).
TProjectFileMoveResult MoveProjectFiles(
    TVQProject& project, const QString& oldDir, const QString& newDir, const TProjectFileMoveProgress& progress = {});
