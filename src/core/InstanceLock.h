#pragma once

#include <QString>

// Lock files that tell one Skarvo process about another: the desktop program's single-instance
// lock, and the locks the command-line program takes on a data folder. QtCore only, so both
// front ends can test them.

// The desktop program's single-instance name in the folder (UserTempDir() when empty):
// "SKARVOMTX-" + the user id; its lock file is that name + ".lock".
QString SingleInstanceName(const QString& dir = {});

// The process id of the live process that holds the lock file, or 0 when the file is absent,
// unreadable, held by this process or left behind by a process that ended. Reads the owner
// without taking the lock: a probe that locked, even briefly, could make a process starting at
// that moment believe another one holds it.
qint64 LiveLockOwner(const QString& lockFile);

// The data folder (ending in "/") the desktop program with that executable uses: a custom
// folder stored in its settings, or the one its start-up works out. Reads the settings without
// changing the program's own.
QString DataFolderOfProgram(const QString& programFile);

// The data folder of the desktop program running for this user, or empty when none runs.
QString RunningDesktopDataFolder();

// The lock file a process holds while it runs the project whose files have that base name
// (project file path): base name + ".lock". Both front ends take it, so neither starts a
// project the other is downloading.
QString ProjectRunLockFile(const QString& projectBaseFileName);
