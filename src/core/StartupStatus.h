#pragma once

#include <QString>

#include <functional>

// Progress texts of long start-up work (loading the projects). The desktop program shows them
// on its splash window; without a handler they go nowhere.
//
// Thread: main thread only.
void ReportStartupStatus(const QString& text);
void SetStartupStatusHandler(std::function<void(const QString&)> handler);
