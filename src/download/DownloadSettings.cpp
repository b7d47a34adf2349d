/*
 * Copies the given connection count and speed limit, and the program settings, into a download
 * manager, converting units on the way.
 */
#include "download/DownloadSettings.h"

#include "core/ProgramSettings.h"
#include "download/DownloadManager.h"

#include <algorithm>

void ApplyDownloadSettings(TDownloadManager& dm, int connections, int speedLimitKBps)
{
    dm.SetMaxConcurrents(connections);
    dm.SetMaxBytesPerSec(speedLimitKBps * 1024);
    dm.SetAttempts(Settings.Attempts);
    dm.SetPauseBetweenAttempts(Settings.PauseBetweenAttempts);
    dm.SetProxyParams(Settings.ProxyParams);
    dm.SetUserAgent(BrowserUserAgent);
    // Negative settings count as 0; the sizes are in megabytes, so a setting of 5 becomes 5 << 20
    // = 5242880 bytes.
    dm.MaxPageSize = qint64(std::max(Settings.MaxPageSize, 0)) << 20;
    dm.MaxFileSize = qint64(std::max(Settings.MaxFileSize, 0)) << 20;
    dm.LowSpeedLimit = std::max(Settings.LowSpeedLimit, 0);
}
