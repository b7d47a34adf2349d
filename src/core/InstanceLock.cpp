/*
 * Works out the names of lock files shared between this user's processes and inspects them without
 * taking them. RunningDesktopDataFolder chains the other functions: it finds the live owner of the
 * single-instance lock, then that process's executable, then reads that executable's settings
 * store for its data folder.
 */
#include "core/InstanceLock.h"

#include "core/FileUtils.h"
#include "core/ProgramSettings.h"
#include "core/SettingsStorage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLockFile>

#include <cerrno>
#include <csignal>
#include <memory>
#include <unistd.h>

QString SingleInstanceName(const QString& dir)
{
    // A full path keeps the socket in the private folder instead of the shared /tmp.
    return IncludeTrailingPathDelimiter(dir.isEmpty() ? UserTempDir() : dir) + QStringLiteral("SKARVOMTX-")
        + QString::number(::getuid());
}

qint64 LiveLockOwner(const QString& lockFile)
{
    QLockFile probe(lockFile);
    qint64 pid = 0;
    QString host, app;
    if (!probe.getLockInfo(&pid, &host, &app) || pid <= 0 || pid == QCoreApplication::applicationPid())
        return 0;
    // Signal 0 only tests whether the process exists. EPERM means it exists but belongs to another
    // user, so it still counts as live.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM ? pid : 0;
}

QString DataFolderOfProgram(const QString& programFile)
{
    QString dataDir;
    QString refPath;
    // dataDir already holds the folder that applies without a stored value. Binding only
    // "AppDataDir" lets Read replace it, and nothing is written back.
    const std::unique_ptr<TSettingsStorage> store = OpenProgramSettingsStore(QFileInfo(programFile), dataDir, refPath);
    store->AddPath(QStringLiteral("AppDataDir"), &dataDir, refPath);
    store->Read();
    return IncludeTrailingPathDelimiter(dataDir);
}

QString RunningDesktopDataFolder()
{
    const qint64 pid = LiveLockOwner(SingleInstanceName() + QStringLiteral(".lock"));
    if (pid == 0)
        return {};
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
    // Without its executable the folder cannot be known: assume the usual one.
    return DataFolderOfProgram(exe.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/skarvo") : exe);
}

QString ProjectRunLockFile(const QString& projectBaseFileName)
{
    return projectBaseFileName + QStringLiteral(".lock");
}
