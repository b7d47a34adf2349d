#pragma once

#include <QString>

// Whether the file system holding dir (or its nearest existing parent, for a folder not made
// yet) has more than minFreeMB megabytes free. When not, message says so and names the file
// system's mount root; a query that fails fails the check too. Both front ends check a
// project's destination with it before and while it runs.
bool HasFreeDiskSpace(const QString& dir, int minFreeMB, QString& message);
