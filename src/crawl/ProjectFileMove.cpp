#include "crawl/ProjectFileMove.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "download/DownloadItem.h"
#include "download/DownloadManager.h"
#include "project/Project.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TMoveJob
{
    int Index;
    QString Source;
    QString Target;
};

// A path under dir that stays under it once "." and ".." segments are resolved; "" otherwise.
QString InsideFolder(const QString& dir, const QString& relative)
{
    const QString path = QDir::cleanPath(dir + relative);
    return path.startsWith(dir) ? path : QString();
}

bool Exists(const QString& path)
{
    // A dangling link still takes the name.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// Renames without ever replacing what the target holds. errno tells why it failed.
bool RenameNoReplace(const QString& source, const QString& target)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the flag: a hard link fails when the name is taken.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    if (::unlink(from.constData()) != 0) {
        const int error = errno;
        ::unlink(to.constData());
        errno = error;
        return false;
    }
    return true;
}

// Copies to a new file (never over an existing one), keeping permissions and modification
// time, and checks that the copy has the source's size. A failed copy is removed.
bool CopyNew(const QString& source, const QString& target)
{
    QFile in(source);
    QFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    auto removeCopy = qScopeGuard([&] {
        out.close();
        QFile::remove(target);
    });
    QByteArray block(1 << 20, Qt::Uninitialized);
    qint64 copied = 0;
    for (;;) {
        const qint64 n = in.read(block.data(), block.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (out.write(block.constData(), n) != n)
            return false;
        copied += n;
    }
    if (!out.flush() || ::fsync(out.handle()) != 0)
        return false;
    const QFileInfo sourceInfo(source);
    if (copied != sourceInfo.size() || out.size() != copied)
        return false;
    // The mode bits themselves: Qt's permissions mix in what the current user may do.
    struct stat sourceStat {};
    if (::fstat(in.handle(), &sourceStat) != 0 || ::fchmod(out.handle(), sourceStat.st_mode & 07777) != 0)
        return false;
    out.setFileTime(sourceInfo.lastModified(), QFileDevice::FileModificationTime);
    out.close();
    removeCopy.dismiss();
    return true;
}

bool MoveOneFile(const QString& source, const QString& target)
{
    if (RenameNoReplace(source, target))
        return true;
    if (errno != EXDEV)
        return false;
    if (!CopyNew(source, target))
        return false;
    if (!QFile::remove(source)) {
        // Two copies would leave the list naming one of them at random; keep the original.
        QFile::remove(target);
        return false;
    }
    return true;
}

// Removes the folders under dir (and dir) that hold no file, deepest first; keep and its
// parents stay whatever they hold.
void RemoveEmptyFolders(const QString& dir, const QString& keep)
{
    QStringList folders;
    QDirIterator it(dir, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << it.next();
    folders << QDir::cleanPath(dir);
    std::sort(folders.begin(), folders.end(),
        [](const QString& a, const QString& b) { return a.count(u'/') > b.count(u'/'); });
    const QString kept = QDir::cleanPath(keep) + u'/';
    for (const QString& folder : folders)
        if (!kept.startsWith(folder + u'/'))
            QDir().rmdir(folder); // fails, as it should, while anything is inside
}

} // namespace

int CountFilesToMove(TVQProject& project, const QString& oldDir)
{
    const TFileList& list = project.FileList();
    int count = 0;
    for (int i = 0; i < list.Count(); ++i)
        if (list.Strings(i).startsWith(oldDir) && Exists(list.Strings(i)))
            ++count;
    return count;
}

TProjectFileMoveResult MoveProjectFiles(
    TVQProject& project, const QString& oldDir, const QString& newDir, const TProjectFileMoveProgress& progress)
{
    if (!ForceDirectories(newDir))
        throw Exception(QStringLiteral("Cannot create folder \"%1\".").arg(QDir::toNativeSeparators(newDir)));

    TFileList& list = project.FileList();
    const bool sorted = list.Sorted();
    list.SetSorted(false);
    const auto resort = qScopeGuard([&] { list.SetSorted(sorted); });

    TProjectFileMoveResult result;
    std::vector<TMoveJob> jobs;
    for (int i = 0; i < list.Count(); ++i) {
        const QString& path = list.Strings(i);
        if (!path.startsWith(oldDir))
            continue;
        const QString target = InsideFolder(newDir, path.mid(oldDir.size()));
        const bool exists = Exists(path);
        if (target.isEmpty()) {
            // A listed path that climbs out of its folder is not followed anywhere.
            if (exists)
                result.Stayed << path;
            continue;
        }
        if (exists)
            jobs.push_back({i, path, target});
        else
            list.Put(i, target);
    }

    const int total = int(jobs.size());
    for (int done = 0; done < total; ++done) {
        const TMoveJob& job = jobs[done];
        if (progress && !progress(done, total)) {
            result.Cancelled = true;
            for (int rest = done; rest < total; ++rest)
                result.Stayed << jobs[rest].Source;
            break;
        }
        QString target = job.Target;
        if (!ForceDirectories(QFileInfo(target).path())) {
            result.Stayed << job.Source;
            continue;
        }
        bool renamed = false;
        if (Exists(target)) {
            target = MakeFreeFileName(target, "-%.3d");
            renamed = true;
        }
        if (!MoveOneFile(job.Source, target)) {
            result.Stayed << job.Source;
            continue;
        }
        // Events handled while the progress shows may have changed the list around the entry.
        const int index = job.Index < list.Count() && list.Strings(job.Index) == job.Source
            ? job.Index
            : list.IndexOf(job.Source);
        if (index >= 0)
            list.Put(index, target);
        ++result.Moved;
        if (renamed)
            result.Renamed << target;
    }
    if (progress && !result.Cancelled)
        progress(total, total);

    TVQProjects* owner = project.Owner();
    TDownloadManager* dm = project.DownloadManager();
    if (owner && dm && owner->StartedProject() == &project)
        for (int i = 0; i < dm->Count(); ++i) {
            TDownloadItem* item = dm->Items(i);
            if (item->LocalDir().startsWith(oldDir))
                item->SetLocalDir(newDir + item->LocalDir().mid(oldDir.size()));
        }

    if (QFileInfo(oldDir).isDir())
        RemoveEmptyFolders(oldDir, newDir);
    return result;
}
