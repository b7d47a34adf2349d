#include "cli/CrawlRunner.h"

#include "cli/SkarvoCli.h"
#include "core/DiskSpace.h"
#include "core/Exception.h"
#include "core/ProgramSettings.h"
#include "core/TerminationWatch.h"
#include "download/DownloadManager.h"
#include "download/DownloadSettings.h"
#include "project/Project.h"

#include <cstdio>
#include <unistd.h>

TCrawlRunner::TCrawlRunner(TVQProject& project, const TOptions& options) : FProject(project), FOptions(options)
{
    FTerminal = !options.Quiet && ::isatty(STDERR_FILENO);
}

TCrawlRunner::~TCrawlRunner()
{
    // A run that an error left installed ends here, while its download manager still exists.
    if (FProject.Started())
        FProject.Stop();
    FProject.SetDownloadManager(nullptr);
}

int TCrawlRunner::Run()
{
    FDM = std::make_unique<TDownloadManager>(nullptr, TCookieJar::DefaultFileName());
    ApplyDownloadSettings(*FDM, FOptions.Connections, FOptions.SpeedLimitKBps);
    FProject.SetDownloadManager(FDM.get());

    FProject.SetOnDone([this](TVQProject*) {
        FEnded = true;
        FLoop.quit();
    });
    FProject.SetOnStop([this](TVQProject*) {
        FEnded = true;
        FLoop.quit();
    });

    QString message;
    if (!CheckDiskFreeSpace(message))
        throw Exception(message);

    // From here on a signal stops the project instead of ending the program.
    TTerminationWatch termination([this] { Interrupt(); });
    FClock.start();
    // Loading a large queue takes a moment: the terminal line says so.
    const auto loading = [this](int percent, const QString& text) {
        if (FTerminal && percent >= 0 && percent <= 100)
            WriteLine(QStringLiteral("%1 %2%").arg(text).arg(percent));
    };
    bool started = false;
    try {
        started = FProject.CanRestart() ? FProject.Resume(loading) : FProject.Start();
    } catch (const std::exception&) {
        // A destination that cannot be written leaves the project failed: the tree shows it.
        SaveProject();
        throw;
    }
    if (!started)
        throw Exception(QStringLiteral("project \"%1\" cannot start: it has no starting address").arg(FProject.Title()));

    connect(&FTimer, &QTimer::timeout, this, &TCrawlRunner::Tick);
    // The display, the speed and the disk check all follow this timer.
    FTimer.start(RefreshInterval);
    if (!FEnded)
        FLoop.exec();
    FTimer.stop();
    ShowProgress(true);
    SaveProject();
    FDM->CookieJar().Save();

    if (!FDiskError.isEmpty())
        throw Exception(FDiskError);
    if (FInterrupted)
        return 130;
    if (FProject.Status() == psFailed)
        return 1;
    return FProject.Failures().Count() > 0 ? 2 : 0;
}

void TCrawlRunner::Interrupt()
{
    FInterrupted = true;
    // Stop runs the event loop while the downloads end: call it outside the signal's event.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (FProject.Started())
                FProject.Stop();
            else
                FLoop.quit();
        },
        Qt::QueuedConnection);
}

void TCrawlRunner::Tick()
{
    const qint64 now = FClock.elapsed();
    // Speed: bytes of kept files and pages plus what running downloads received so far.
    qint64 bytes = FProject.TotalSize();
    for (int i = 0; i < FDM->Count(); ++i)
        bytes += FDM->Items(i)->BytesReceived();
    if (FLastBytes >= 0 && now - FLastBytesAt >= 1000) {
        FSpeed = std::max<qint64>(0, bytes - FLastBytes) * 1000.0 / double(now - FLastBytesAt);
        FLastBytes = bytes;
        FLastBytesAt = now;
    } else if (FLastBytes < 0) {
        FLastBytes = bytes;
        FLastBytesAt = now;
    }

    if (now - FLastDiskCheck >= DiskCheckInterval) {
        FLastDiskCheck = now;
        QString message;
        if (FProject.Started() && !CheckDiskFreeSpace(message)) {
            FDiskError = message;
            FProject.Stop();
            return;
        }
    }

    if (FTerminal) {
        ShowProgress(false);
    } else if (!FOptions.Quiet && now - FLastPlain >= PlainInterval) {
        FLastPlain = now;
        ShowProgress(false);
    }
}

bool TCrawlRunner::CheckDiskFreeSpace(QString& message) const
{
    return HasFreeDiskSpace(FProject.DestinationDir(), Settings.MinDiskFreeSpace, message);
}

QString TCrawlRunner::ProgressText() const
{
    return QStringLiteral("%1 files, %2 pages, %3 queued, %4 KB/s")
        .arg(FProject.FilesDownloaded())
        .arg(FProject.PagesFetched())
        .arg(FProject.QueuedLinks())
        .arg(qRound64(FSpeed / 1024));
}

void TCrawlRunner::ShowProgress(bool final)
{
    if (final) {
        ShowSummary();
        return;
    }
    if (FOptions.Quiet)
        return;
    const QString line = FProject.Title() + QStringLiteral(": ") + ProgressText();
    if (FTerminal)
        WriteLine(line);
    else
        PrintErr(line);
}

void TCrawlRunner::ShowSummary()
{
    if (FTerminal)
        WriteLine(QString());
    // Failures are errors: --quiet does not hide them.
    const bool failed = FProject.Status() == psFailed;
    const TFailureList& failures = FProject.Failures();
    if (FOptions.Quiet && !failed && failures.Count() == 0)
        return;
    PrintErr(FProject.RunSummary(FProject.FilesDownloaded()));
    const int shown = std::min(failures.Count(), MaxFailuresShown);
    for (int i = 0; i < shown; ++i) {
        const TFailure& f = failures.Items(i);
        PrintErr(QStringLiteral("  %1: %2").arg(f.Url, f.Reason));
    }
    if (failures.Count() > shown)
        PrintErr(QStringLiteral("  ... and %1 more (skarvo-cli failed %2)")
                     .arg(failures.Count() - shown)
                     .arg(Hex8(quint32(FProject.Index()))));
}

void TCrawlRunner::WriteLine(const QString& text)
{
    // Carriage return and erase to the end of the line: the terminal line is rewritten in place.
    std::fputs(("\r\x1b[K" + EscapeControlChars(text).toUtf8()).constData(), stderr);
    std::fflush(stderr);
}

void TCrawlRunner::SaveProject()
{
    FProject.SaveToFile(FProject.BaseFileName());
}
