#include "download/DownloadSettings.h"

#include "core/ProgramSettings.h"
#include "download/DownloadManager.h"

void ApplyDownloadSettings(TDownloadManager& dm, int connections, int speedLimitKBps)
{
    dm.SetMaxConcurrents(connections);
    dm.SetMaxBytesPerSec(speedLimitKBps * 1024);
    dm.SetAttempts(Settings.Attempts);
    dm.SetPauseBetweenAttempts(Settings.PauseBetweenAttempts);
    dm.SetProxyParams(Settings.ProxyParams);
}
