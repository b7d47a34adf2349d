#pragma once

class TDownloadManager;

// Gives the manager the program's download settings: its connections and speed limit (KB/s,
// 0 unlimited) as given, attempts, the pause between attempts, the proxy, the page and file
// size limits and the low-speed limit from the program settings, and the browser user agent. Both front ends set their manager up through it. Throws Exception when the stored
// proxy password cannot be read.
void ApplyDownloadSettings(TDownloadManager& dm, int connections, int speedLimitKBps);
