/*
 * Keeps one replaceable handler for start-up texts; reporting without a handler does nothing.
 */
#include "core/StartupStatus.h"

namespace {
std::function<void(const QString&)> gHandler;
}

void ReportStartupStatus(const QString& text)
{
    if (gHandler)
        gHandler(text);
}

void SetStartupStatusHandler(std::function<void(const QString&)> handler)
{
    gHandler = std::move(handler);
}
