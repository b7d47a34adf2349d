/*
 * Test helpers for two file-system situations. TLockedFolder removes write permission from a
 * folder and, when running as root, also sets the immutable attribute through ioctl, then tries to
 * create a probe file to record whether locking worked; its destructor clears the attribute before
 * restoring owner permissions. TOtherFileSystem finds a place on a different device from the
 * sandbox, first by mounting a tmpfs inside it and otherwise with a new folder under /dev/shm; its
 * destructor unmounts or deletes whatever it made.
 */
#include "support/LockedFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

TLockedFolder::TLockedFolder(const QString& path) : FPath(path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // Setting the flag needs root, and only root needs it, since root ignores the mode bits.
    if (geteuid() == 0)
        FImmutable = SetImmutable(true);
    // Proof: nothing can be made in it.
    QFile probe(path + QStringLiteral("/.probe"));
    // If the open succeeds, writes still get through, so the stray probe file is removed and
    // Locked stays false.
    FLocked = !probe.open(QIODevice::WriteOnly);
    if (!FLocked)
        probe.remove();
}

TLockedFolder::~TLockedFolder()
{
    // The flag is cleared first because an immutable folder would refuse the permission change.
    if (FImmutable)
        SetImmutable(false);
    // Sets owner read, write and execute only, which is enough for the sandbox to be removed.
    QFile::setPermissions(FPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool TLockedFolder::SetImmutable(bool on)
{
    const int fd = open(QFile::encodeName(FPath).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    // Read, modify, write, so the folder's other attribute flags are kept.
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
}

TOtherFileSystem::TOtherFileSystem(const QString& sandboxFolder)
{
    const QString mountPoint = sandboxFolder + QStringLiteral("/tmpfs");
    QDir().mkpath(mountPoint);
    // The mount needs privilege; if it fails, the fallback below is tried.
    if (mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64m,mode=0700") == 0) {
        FPath = mountPoint;
        FKind = QStringLiteral("tmpfs");
        FMounted = true;
        return;
    }
    struct stat sandbox {};
    struct stat shm {};
    // The fallback is only useful when /dev/shm really lies on a different device from the
    // sandbox.
    if (stat(QFile::encodeName(sandboxFolder).constData(), &sandbox) != 0 || stat("/dev/shm", &shm) != 0
        || sandbox.st_dev == shm.st_dev)
        return;
    QTemporaryDir dir(QStringLiteral("/dev/shm/skarvo-test-XXXXXX"));
    if (!dir.isValid())
        return;
    // Keeps the folder after the QTemporaryDir goes out of scope; the destructor removes it.
    dir.setAutoRemove(false);
    FPath = dir.path();
    FKind = QStringLiteral("/dev/shm");
}

TOtherFileSystem::~TOtherFileSystem()
{
    if (FMounted)
        umount2(QFile::encodeName(FPath).constData(), MNT_DETACH);
    else if (!FPath.isEmpty())
        QDir(FPath).removeRecursively();
}
