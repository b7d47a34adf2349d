#pragma once

#include <QString>

// A folder whose entries cannot be removed or added, also for root (who ignores the permission
// bits): read-only for everyone and, where the file system allows, marked immutable. Undone
// when the object goes, so the sandbox can be cleaned. Locked tells whether it worked.
class TLockedFolder
{
public:
    explicit TLockedFolder(const QString& path);
    ~TLockedFolder();
    TLockedFolder(const TLockedFolder&) = delete;
    TLockedFolder& operator=(const TLockedFolder&) = delete;

    bool Locked() const { return FLocked; }

private:
    bool SetImmutable(bool on);

    QString FPath;
    bool FImmutable = false;
    bool FLocked = false;
};

// Another file system to copy to: a tmpfs mounted on a folder of the sandbox where mounting is
// allowed, else a private folder under /dev/shm when that is on another device than the
// sandbox. Path is empty when neither is at hand.
class TOtherFileSystem
{
public:
    explicit TOtherFileSystem(const QString& sandboxFolder);
    ~TOtherFileSystem();
    TOtherFileSystem(const TOtherFileSystem&) = delete;
    TOtherFileSystem& operator=(const TOtherFileSystem&) = delete;

    const QString& Path() const { return FPath; }
    // "tmpfs" or "/dev/shm", for messages.
    const QString& Kind() const { return FKind; }

private:
    QString FPath;
    QString FKind;
    bool FMounted = false;
};
