/*
 * Walks up from the given folder to the nearest existing one, then asks QStorageInfo for the space
 * available to this user on its file system and compares it in whole megabytes.
 */
#include "core/DiskSpace.h"

#include "core/FileUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

bool HasFreeDiskSpace(const QString& dir, int minFreeMB, QString& message)
{
    QString path = ExcludeTrailingPathDelimiter(dir);
    while (!path.isEmpty() && !QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).absolutePath();
        // The absolutePath of a root is the root itself. That ends the loop with an empty path,
        // which falls back to the system root.
        path = parent == path ? QString() : parent;
    }
    const QStorageInfo storage(path.isEmpty() ? QDir::rootPath() : path);
    if (!storage.isValid() || !storage.isReady()) {
        message = QStringLiteral("Cannot read the free space (%1)").arg(storage.rootPath());
        return false;
    }
    // Whole megabytes only: 100.9 MB free counts as 100, so with minFreeMB 100 the check fails
    // because it needs strictly more.
    if (qint64(minFreeMB) < storage.bytesAvailable() / (1024 * 1024))
        return true;
    message = QStringLiteral("There is less than %1 MB free space on disk %2.").arg(minFreeMB).arg(storage.rootPath());
    return false;
}
