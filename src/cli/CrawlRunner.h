#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <memory>

class TDownloadManager;
class TVQProject;

// Runs one project to its end for skarvo-cli: a download manager set up from the program
// settings (connections and speed limit as given for this run), Resume when the project can
// restart, else Start, and the event loop until the project finishes or stops.
//
// Progress goes to standard error: on a terminal one line rewritten in place (files, pages,
// queued links, speed), otherwise a plain line every PlainInterval; nothing when quiet.
// SIGINT and SIGTERM stop the project as the desktop program's Stop does (its working files
// saved, so a later run resumes); the run then ends with exit code 130. The free disk space is
// watched as in the desktop program: below "MinDiskFreeSpace" the project stops and the run
// fails. At the end the project file, its file list and the cookie jar are saved, and standard
// error gets how the run ended ("... is completed. Downloaded 120 files, 3 failed.") with the
// first MaxFailuresShown failed addresses and their reasons (also with quiet when there are
// any, or when the run failed).
//
// Thread: main thread; Run spins the application's event loop.
class TCrawlRunner : public QObject
{
    Q_OBJECT
public:
    struct TOptions
    {
        int Connections = 5;
        int SpeedLimitKBps = 0; // 0: unlimited
        bool Quiet = false;
    };

    TCrawlRunner(TVQProject& project, const TOptions& options);
    ~TCrawlRunner() override;

    // 0 when the project finished (or stopped at its download limits) with no failure, 2 when
    // some addresses failed, 1 when the run ended on an error (psFailed: no starting address
    // could be fetched, a file could not be written), 130 when a signal stopped it. Throws
    // Exception when it cannot run (a starting address that is no web address, a destination
    // folder that cannot be written) or runs out of disk space.
    int Run();

    // Time constants of the display and the disk check.
    int RefreshInterval = 500;   // ms between updates of the terminal line and the speed
    int PlainInterval = 10000;   // ms between plain progress lines
    int DiskCheckInterval = 2000; // ms between free space checks
    int MaxFailuresShown = 10;

private:
    void Interrupt();
    void Tick();
    // Whether the destination's disk has more than "MinDiskFreeSpace" MB free; the message
    // when not.
    bool CheckDiskFreeSpace(QString& message) const;
    QString ProgressText() const;
    void ShowProgress(bool final);
    void ShowSummary();
    // Replaces the terminal's progress line.
    static void WriteLine(const QString& text);
    void SaveProject();

    TVQProject& FProject;
    TOptions FOptions;
    std::unique_ptr<TDownloadManager> FDM;
    QEventLoop FLoop;
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLastPlain = 0;
    qint64 FLastDiskCheck = 0;
    qint64 FLastBytes = -1;
    qint64 FLastBytesAt = 0;
    double FSpeed = 0; // bytes per second
    bool FTerminal = false;
    bool FEnded = false;
    bool FInterrupted = false;
    QString FDiskError;
};
