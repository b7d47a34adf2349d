#pragma once

#include "download/DownloadManager.h"
#include "project/FailureList.h"
#include "project/FileList.h"
#include "project/ParamStream.h"
#include "project/ProjectSettings.h"
#include "project/ResumeUrls.h"
#include "project/StrDictionary.h"
#include "project/StrList.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QTimer;
class TBrowserLinkExtractor;
struct TBrowserPage;
class TDownloadItem;
class TDownloadManager;
class TVQProjects;
struct TCrawlRules;

enum TVQProjectStatus : qint32 {
    psStopped,  // not running
    psQueued,   // waiting because another project runs
    psStarted,  // running
    psFinished, // the last run completed
    psFailed,   // the last run ended on an error, or could not begin (ErrorMessage says why)
};

// One download job: title, starting addresses, destination folder, settings, and the crawl
// state that lets a stopped job resume.
//
// Persistent form: the project file (a parameter stream named after the internal index as 8
// upper-case hexadecimal digits, no extension) and, beside it with the same base name, the
// working files: ".skp" processed URL keys, ".skr" crawl queue, ".skq" queued URL keys (UTF-8
// with byte-order mark), ".skt" page titles, ".ska" automatic file numbers (UTF-8 without),
// ".skf" downloaded files (UTF-8 with byte-order mark), ".ske" the failures (TFailureList). The
// first five are the resume state and exist only while a run is in progress or stopped
// unfinished; ".skf" and ".ske" live as long as the project. Every file is written under a
// temporary name and renamed over the old one, so a crash during a save leaves the previous
// file readable. A running project saves them every few seconds with the status psStarted, so
// after a crash the next start resumes it.
//
// Running (Start, Resume, Stop): while a run is in progress the project borrows its download
// manager by installing its own handlers on the manager's OnDone, OnFailed, OnMoreItemsNeeded,
// OnRedirect, OnDoneInThread and OnGetCookies; the front end's handlers on the first four are
// kept and still called (OnRedirect only for downloads that are not the project's), and all are
// restored when the run ends. Pages are parsed on the
// download worker (the classic parser), which never touches the project: it reads a snapshot of
// the rules taken when the run begins, and hands the page title back to the main thread with
// the page's links (a parsed link of type ltPageTitle), so the title dictionary stays a
// main-thread object and needs no lock. The browser parser is used through the collection's
// TBrowserLinkExtractor; without one, ppBoth crawls classically and ppChromium cannot run.
//
// Failures: every address that fails for good (after its attempts) is kept in Failures with
// its reason, and so is a page cut at the manager's page size limit. A fresh Start forgets
// them; Resume and RetryFailed keep the others. Two failures end a run at once, as psFailed
// with ErrorMessage: a destination folder that cannot be created or written (before anything
// is fetched), and a file that cannot be written during the run (the run stops as Stop does,
// the file goes back to the queue, so Resume carries on once the disk is fixed). A run whose
// starting addresses all failed and that fetched nothing ends psFailed too, naming the first
// one and its reason.
//
// Rules applied to every downloaded file before OnAddImage is raised, so every front end
// behaves the same: a picture's width and height are read from its file header and stored in
// the file list; a picture smaller than MinWidth or MinHeight (when above 0; unreadable sizes
// pass) is removed from the list and from disk, and no OnAddImage follows. With
// ApplyDownloadLimits the run stops (StopDelayMs later, outside the event that noticed it) once
// FilesDownloaded reaches MaxFileCount or PagesFetched reaches MaxPageCount.
//
// Owns its settings, lists, dictionaries, parameter stream and (while loaded) the file list.
// Thread: main thread only. Events run synchronously on the main thread.
class TVQProject
{
public:
    using TNotifyEvent = std::function<void(TVQProject* sender)>;
    using TTextEvent = std::function<void(TVQProject* sender, const QString& text)>;
    using TStickerEvent = std::function<void(TVQProject* sender, const QString& text, const QString& code)>;
    // Progress of a resume: -1 at the start, 0-100 while the queue loads, 101 at the end.
    using TLoadProgressProc = std::function<void(int progress, const QString& text)>;
    using TAddImageEvent = std::function<void(TVQProject* sender, int index)>;
    using TManualLoginEvent =
        std::function<bool(TVQProject* sender, const QString& startUrl, QString& continueUrl, QString& referrer)>;

    // The extensions of the working files, and those a deleted project leaves behind.
    static const QStringList ResumeFileExts;  // ".skp", ".skr", ".skq", ".skt", ".ska"
    static const QStringList ProjectFileExts; // the resume files, ".skf" and ".db3"

    // A new project with the default settings and a random internal index.
    explicit TVQProject(TDownloadManager* dm = nullptr);
    TVQProject(const TVQProject&) = delete;
    TVQProject& operator=(const TVQProject&) = delete;
    virtual ~TVQProject();

    // A random index from 100 to 2147483546.
    static qint32 RandomIndex();

    // ---- Running

    // Begins a fresh run (processed files of earlier runs are not fetched again). False when
    // there are no starting addresses or a run is starting or running; true also when the
    // project was queued (psQueued) because another project of the collection runs. Throws
    // Exception, before anything runs, when the parser needs the browser and there is none or
    // a starting address is no web address; when the destination folder cannot be created or
    // written (the project is then psFailed with that message); or when a starting address
    // pattern cannot be expanded (the run is then installed and can be stopped).
    bool Start();
    // Continues a stopped run from its working files, or starts fresh when there is nothing to
    // continue. Same refusals and queueing as Start.
    bool Resume(const TLoadProgressProc& progress = {});
    // Fetches the failed addresses again (each leaves the failure list; one that fails again
    // comes back). While the project runs they join its queue; otherwise the project resumes
    // with them queued besides what was left to do. False when there are no failures, else as
    // Resume.
    bool RetryFailed(const TLoadProgressProc& progress = {});
    // Interrupts the run, putting unfinished downloads back into the queue and saving the
    // project file and the working files; a queued project becomes psStopped. Blocks (running
    // the event loop) until the downloads have stopped. Errors while stopping are ignored.
    void Stop();
    // Work left: download items in the manager + queued URLs + pages waiting in the browser
    // parser. Meaningful while a run is in progress.
    int QueuedLinks() const;
    // New files kept, and pages fetched, since the run began (or resumed).
    int FilesDownloaded() const { return FFilesDownloaded; }
    int PagesFetched() const { return FTotalPageCount - FSavePageCount; }
    // Why the last run ended as psFailed, or could not begin; empty otherwise.
    const QString& ErrorMessage() const { return FErrorMessage; }
    // The line that tells how the last run ended, for the status bar and the command line:
    // "\"title\" is completed. Downloaded 120 files, 3 failed.", "... is stopped. ..." or the
    // error. filesDownloaded: the files the front end counted in this run.
    QString RunSummary(int filesDownloaded) const;
    // The failures of the last runs; loaded on first use.
    TFailureList& Failures();
    // Delay of the stop a download limit asks for; tests shorten it.
    int StopDelayMs = 10;
    // While a run goes on its state is saved (SaveRunState), so that a crash costs only the
    // last moments of work: every SaveIntervalMs, and sooner once SaveBatchFiles new files have
    // come in since the last save, though not sooner than a third of the interval after it. A
    // save never follows the last one sooner than ten times that one took, so a project with
    // a huge queue does not spend its run writing it.
    int SaveIntervalMs = 3000;
    int SaveBatchFiles = 20;

    // ---- Destination naming

    // Replaces the macros in braces ("{UrlPath}", "{FileName}", ...) by their values for the
    // item; brace texts that are no macro stay. A value is never scanned again.
    QString ExpandTemplate(const QString& templ, const TDownloadItem& item) const;
    // The value of one macro ("name" or "name:parameter", any case), or def for an unknown name.
    QString MacroValue(const QString& macro, const TDownloadItem& item, const QString& def) const;
    // The folder for the item's file, inside the destination folder, ending in "/".
    QString TargetFolder(TDownloadItem& item);
    // The file name for the item's file (no folder part).
    QString TargetFileName(const TDownloadItem& item) const;
    // Replaces the "#AutoNo#" marker by the next number for that path ("%.3d").
    QString ApplyAutoNumber(const QString& path);

    // ---- Link acceptance

    bool IsInternal(const QString& url) const;
    bool IsWithinAllowedFolders(const QString& url);
    // Exclude filters (or the restrictive ones): plain text found anywhere, or ":regex:"
    // patterns; for exclusion also the main-page rule.
    bool MatchesUrlFilters(const QString& url, bool restrictive) const;
    // The link gate; isFile says whether the link is one of the project's file types.
    bool AcceptLink(const QString& link, const QString& referer, bool& isFile);
    // Gate, scan depth and queueing of a found link ("*" at the end marks a picture).
    void AddLink(const QString& link, const QString& referer, int scanDepth, bool bypassFilters = false,
                 const QString& title = {});
    // The page gate: whether a fetched page of that depth is parsed.
    bool ShouldScanPage(const QString& url, int scanDepth) const;
    // "" for an empty link and mailto: links; otherwise with "http://" when it has no http(s) scheme, without
    // its fragment.
    static QString NormalizeLink(const QString& link);
    // A frame of a root page becomes a root; a META refresh on a root replaces it. True when
    // the link was taken this way.
    bool FollowFrameOrRedirect(const QString& link, const QString& pageUrl, bool isFrame, int scanDepth);
    // Whether the item may follow a redirect to dest: the target of a starting address always,
    // any other target only through the link gate, as a link of the page that led to the item.
    bool AcceptRedirect(const TDownloadItem& item, const QString& dest);

    // Writes the project file (the file list first, when loaded); throws Exception on failure.
    void SaveToFile(const QString& fileName);
    virtual void SaveToStream(QIODevice* stream);
    // Reads the project file and converts records of older versions; the working files are
    // those beside the file read, even when its name is not the index it holds (the project
    // tree gives such a project a file of its own). Stream errors propagate (EParamStream).
    void LoadFromFile(const QString& fileName);
    virtual void LoadFromStream(QIODevice* stream);

    void SaveFileList();
    // Writes ".ske" when the failures changed.
    void SaveFailures();
    // Saves the file list and frees it unless a run is in progress.
    void SaveAndFreeFileList();
    // Reads ".skf". Damaged records are skipped and the rest kept: the damaged file is copied
    // aside (DamagedFileName), the list written again without them, and the owner told
    // (TVQProjects::ReportLoadProblem).
    void LoadFileList();
    void SaveResumeUrls();
    // The running project's file list, working files and project file, as Stop would leave
    // them (unfinished downloads queued again) but with the run going on. Throws Exception
    // when a file cannot be written.
    void SaveRunState();
    void DeleteWorkingFiles();
    // Back to a project that never ran: run state, file list (in memory), totals and resume
    // files cleared; status psStopped without the status event.
    void Reset();
    void ResetSize();
    void ResetRepositoryId() { FRepositoryId = 0; }
    // Gives the project another index; its working files follow it to the new name.
    void ChangeIndex(qint32 index);

    // The base name plus the extension of a working file.
    QString WorkingFileName(const QString& ext) const { return FBaseFileName + ext; }

    bool Changed() const { return FChanged; }
    void SetChanged(bool value) { FChanged = value; }
    // The list's count when loaded, else the count stored in the project file.
    int FileCount() const;
    bool IsFileListLoaded() const { return bool(FFileList); }
    const QDateTime& StartTime() const { return FStartTime; }
    qint64 TotalSize() const { return FTotalPageSize + FTotalFileSize; }
    qint64 TotalCount() const { return qint64(FTotalPageCount) + FTotalFileCount; }
    qint64 TotalFileSize() const { return FTotalFileSize; }
    void SetTotalFileSize(qint64 value) { FTotalFileSize = value; }
    qint32 TotalFileCount() const { return FTotalFileCount; }
    void SetTotalFileCount(qint32 value) { FTotalFileCount = value; }
    qint64 TotalPageSize() const { return FTotalPageSize; }
    void SetTotalPageSize(qint64 value) { FTotalPageSize = value; }
    qint32 TotalPageCount() const { return FTotalPageCount; }
    void SetTotalPageCount(qint32 value) { FTotalPageCount = value; }
    TVQProjectSettings& Settings() { return FSettings; }
    const TVQProjectSettings& Settings() const { return FSettings; }
    TStrList& StartUrls() { return FStartUrls; }
    const TStrList& StartUrls() const { return FStartUrls; }
    const QString& Title() const { return FTitle; }
    // Marks the project changed when the title differs.
    void SetTitle(const QString& value);
    // The destination folder, ending in "/": the stored value; the program's default folder
    // when empty; a value starting with "\" is relative to the default folder (and, unless
    // DeveloperVersion is on, replaced by the full path).
    QString DestinationDir();
    // Stores the value; with DeveloperVersion on, a folder inside the default folder is stored
    // relative to it ("\" + the rest).
    void SetDestinationDir(const QString& value);
    // The value as stored in the project file.
    const QString& StoredDestinationDir() const { return FDestinationDir; }
    TStrList& FailedUrls() { return FFailedUrls; }
    TStrList& ProcessedUrls() { return FProcessedUrls; }
    TResumeUrls& ResumeUrls() { return FResumeUrls; }
    TStrStrDictionary& UrlTitles() { return FUrlTitles; }
    TStrIntDictionary& AutoFileNames() { return FAutoFileNames; }
    TStrList& QueuedLinkKeys() { return FQueuedLinks; }
    TStrList& WorkLinks() { return FWorkLinks; }
    TStrList& AllowedPaths() { return FAllowedPaths; }
    // Loads the list on first use.
    TFileList& FileList();
    const QString& LastSelectedFile() const { return FLastSelectedFile; }
    void SetLastSelectedFile(const QString& value) { FLastSelectedFile = value; }
    TDownloadManager* DownloadManager() const { return FDM; }
    void SetDownloadManager(TDownloadManager* dm) { FDM = dm; }
    bool Started() const { return FStarted; }
    bool ManualLogin() const { return FManualLogin; }
    void SetManualLogin(bool value) { FManualLogin = value; }
    TVQProjects* Owner() const { return FOwner; }
    void* Data1() const { return FData; }
    void SetData1(void* data) { FData = data; }
    qint32 Index() const { return FIndex; }
    // The project file in the projects folder, named after the index.
    QString ProjectFileName() const;
    TVQProjectStatus Status() const { return FStatus; }
    // A different value is stored, marks the project changed and raises OnChangeStatus.
    void SetStatus(TVQProjectStatus value);
    // Whether Resume has something to continue (a queue file exists, or RetryFailed waits for
    // the project's turn), no run is in progress, and the project is not queued or running.
    bool CanRestart() const;
    const QString& BaseFileName() const { return FBaseFileName; }
    qint32 RepositoryId() const { return FRepositoryId; }
    // Only a project without an identifier takes one.
    void SetRepositoryId(qint32 value);
    bool ReadyToContribute() const { return FReadyToContribute; }
    void SetReadyToContribute(bool value) { FReadyToContribute = value; }

    // Events, all on the main thread. OnStart when a run begins (Start, Resume); OnAddImage
    // with the file list index of a file kept (downloaded, or found already on disk); OnChange
    // whenever the work left may have changed; OnDone when a run completed (working files
    // deleted); OnStop when a run was stopped; OnChangeStatus after every status change.
    void SetOnAddImage(TAddImageEvent handler) { FOnAddImage = std::move(handler); }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }
    void SetOnDone(TNotifyEvent handler) { FOnDone = std::move(handler); }
    void SetOnStart(TNotifyEvent handler) { FOnStart = std::move(handler); }
    void SetOnStop(TNotifyEvent handler) { FOnStop = std::move(handler); }
    void SetOnChangeStatus(TNotifyEvent handler) { FOnChangeStatus = std::move(handler); }
    // After each timed save of a running project's state (the front end saves what it keeps
    // beside it, such as the project tree).
    void SetOnRunStateSaved(TNotifyEvent handler) { FOnRunStateSaved = std::move(handler); }
    void SetOnManualLogin(TManualLoginEvent handler) { FOnManualLogin = std::move(handler); }
    void SetOnPageParseEnd(TNotifyEvent handler) { FOnPageParseEnd = std::move(handler); }
    void SetOnPageParseStart(TNotifyEvent handler) { FOnPageParseStart = std::move(handler); }
    void SetOnPageParseAbort(TNotifyEvent handler) { FOnPageParseAbort = std::move(handler); }
    void SetOnPageLoadEnd(TNotifyEvent handler) { FOnPageLoadEnd = std::move(handler); }
    void SetOnPageLoadStart(TNotifyEvent handler) { FOnPageLoadStart = std::move(handler); }
    void SetOnStatusMessage(TTextEvent handler) { FOnStatusMessage = std::move(handler); }
    void SetOnShowSticker(TStickerEvent handler) { FOnShowSticker = std::move(handler); }
    // Drops every handler (the owner is going away).
    void DetachEvents();

private:
    friend class TVQProjects;

    void RegisterParams();
    void MarkChanged(TStrList&) { FChanged = true; }
    void ConvertLegacyFileList(const TStrList& fileNames, const TStrList& urls);
    void RepairFileList(const QString& fileName);
    // Renames the working files that exist to the new base name, never over an existing file.
    void MoveWorkingFiles(const QString& newBase);

    // Crawl control.
    TBrowserLinkExtractor* LinkExtractor() const;
    bool UsesBrowser() const;
    bool UsesClassicParser() const;
    // Start and Resume: refusals and queueing, then the run's own steps with FStarting set.
    bool Launch(const std::function<bool()>& run);
    bool StartRun();
    bool ResumeRun(const TLoadProgressProc& progress);
    void InstallHandlers();
    void BeginRun();
    void PrepareBrowserParser();
    void BuildAllowedPaths();
    void TakeRulesSnapshot();
    void EnqueueDownload(const QString& url, int scanDepth, const QString& referer);
    void QueueUrl(const QString& url, int scanDepth, const QString& referer, const QString& title);
    void ParseInBrowser(const QString& url, const QString& referer, int scanDepth, const QString& pageText);
    void ReleaseItem(TDownloadItem& item, bool markProcessed);
    void FeedDownloads();
    void CheckQueue();
    void FinishRun();
    // The starting addresses with their patterns expanded: the run's roots.
    QStringList ExpandedStartUrls() const;
    // Throws Exception for a starting address that is no web address.
    void CheckStartAddresses() const;
    // Queues the failed addresses of the failure list (taking them out of it) and forgets
    // that they were processed.
    void QueueFailures();
    // Keeps a failure of the run.
    void AddFailure(const TDownloadItem& item, const QString& reason);
    // Stops the run (outside the event that asks) and ends it as psFailed with the message.
    void Halt(const QString& message);
    // Stops the run StopDelayMs later, outside the event that asks.
    void ScheduleStop();
    // Adds the addresses of the file list to the processed set: they are not fetched again.
    void MarkFileListProcessed();
    void EndRun();
    // Asks for the manual login when the project wants one; false when the user refused.
    bool ManualLoginAccepted();
    // Where the URL (or one of its variants) is in a URL set; -1 when absent.
    int UrlSetIndex(const TStrList& set, const QString& url) const;
    bool UrlInSet(const TStrList& set, const QString& url) const;
    // Removes the URL (or the variant found) from the set.
    void RemoveUrlFromSet(TStrList& set, const QString& url);

    // Page results.
    bool OwnsItem(const TDownloadItem& item) const { return item.Data2 == this; }
    void DMDone(TDownloadItem& item, const QString& method);
    void DMFailed(TDownloadItem& item, const QString& method);
    void DMRedirect(TDownloadItem& item, QString& dest, int& numRedirect, bool& handled, QString& method);
    void HeadersDone(TDownloadItem& item, const QString& contentType, const QString& urlType);
    void BodyDone(TDownloadItem& item, const QString& contentType);
    void HandleParsedLinks(TDownloadItem& item);
    // The content type of a result, lower-cased, after the URL's type had its say; urlType
    // receives the URL's type, renameTo (when given) the name the item should get instead
    // (empty when it keeps its own).
    QString ResultContentType(const TDownloadItem& item, QString& urlType, QString* renameTo) const;
    bool IsWantedType(const QString& contentType) const;
    bool SizeAllowed(qint64 size) const;
    void BrowserAddDownloadItem(const QString& url, const QString& referer, const QString& tag,
                                const QString& fileName, int scanDepth, bool bypassFilters);

    // Downloaded files: adds to the file list, applies the picture and limit rules, raises
    // OnAddImage. Returns the index, or -1 when the rules removed the file. A picture's size is
    // read from the file unless imageSize gives it (invalid: none can be read).
    int AddDownloadedFile(const QString& path, const QString& url, const QString& referer, bool isNew,
                          std::optional<QSize> imageSize = std::nullopt);
    void CheckDownloadLimits();

    // The timed saves of the run state (SaveIntervalMs, SaveBatchFiles).
    void StartRunStateSaves();
    void RunStateSaveDue();
    // A new file kept: a full batch brings the next save forward.
    void CountUnsavedFile();
    // Puts the project's unfinished downloads into a queue and its set of queued URL keys.
    void QueueUnfinishedDownloads(TResumeUrls& queue, TStrList& queuedKeys);
    QList<TBrowserPage> PendingBrowserPages() const;
    void QueueBrowserPages(const QList<TBrowserPage>& pages, TResumeUrls& queue, TStrList& queuedKeys);
    void WriteResumeFiles(TResumeUrls& queue, TStrList& queuedKeys);

    TVQProjects* FOwner = nullptr;
    QString FTitle;
    TParamStream FParamStream;
    TStrList FFailedUrls;
    TStrList FProcessedUrls;
    TResumeUrls FResumeUrls;
    TVQProjectSettings FSettings; // after the queue, whose order it sets
    TStrStrDictionary FUrlTitles;
    TStrIntDictionary FAutoFileNames;
    QString FDestinationDir;
    TDownloadManager* FDM = nullptr;
    TAddImageEvent FOnAddImage;
    bool FStarted = false;
    TNotifyEvent FOnChange;
    TNotifyEvent FOnDone;
    TNotifyEvent FOnStart;
    TNotifyEvent FOnStop;
    TStrList FStartUrls;
    qint32 FIndex = 0;
    void* FData = nullptr;
    TVQProjectStatus FStatus = psStopped;
    TNotifyEvent FOnChangeStatus;
    bool FStopping = false;
    TStrList FQueuedLinks;
    TStrList FWorkLinks;
    TStrList FAllowedPaths;
    bool FManualLogin = false;
    TManualLoginEvent FOnManualLogin;
    bool FStarting = false;
    bool FManualLogged = false;
    QString FBaseFileName;
    QString FLastSelectedFile;
    QDateTime FStartTime;
    qint64 FTotalFileSize = 0;
    qint64 FTotalPageSize = 0;
    qint32 FTotalFileCount = 0;
    qint32 FTotalPageCount = 0;
    bool FChanged = true;
    std::unique_ptr<TFileList> FFileList;
    qint32 FFileCount = 0;
    qint32 FRepositoryId = 0;
    bool FReadyToContribute = false;
    TNotifyEvent FOnPageParseEnd;
    TNotifyEvent FOnPageParseStart;
    TNotifyEvent FOnPageParseAbort;
    TNotifyEvent FOnPageLoadEnd;
    TNotifyEvent FOnPageLoadStart;
    TTextEvent FOnStatusMessage;
    TStickerEvent FOnShowSticker;
    qint32 FSaveQueuedLinks = 0;

    // The front end's download manager handlers, kept while the project's are installed.
    TDMMethodEvent FOnDMDone;
    TDMMethodEvent FOnDMFailed;
    TDMNotifyEvent FOnDMMoreItemsNeeded;
    TDMRedirectEvent FOnDMRedirect;
    // What the page parse on the workers reads; replaced, never changed, while they run.
    std::shared_ptr<const TCrawlRules> FRules;
    mutable QHash<QString, QRegularExpression> FFilterRegex; // ":regex:" filters, compiled once
    qint32 FFilesDownloaded = 0;
    qint32 FSavePageCount = 0;
    // Where each file download of the run is to be kept, from its headers until it is
    // released: a file found there may be one of them, just finished and not yet listed.
    QHash<const TDownloadItem*, QString> FFileTargets;
    std::unique_ptr<QTimer> FStopTimer; // the deferred stop of the download limits and of Halt
    std::unique_ptr<QTimer> FSaveTimer; // the next save of the run state
    QElapsedTimer FSinceSave;
    qint64 FSaveCostMs = 0;  // how long the last save of the run state took
    int FUnsavedFiles = 0;   // new files since then
    TNotifyEvent FOnRunStateSaved;
    QString FErrorMessage;
    bool FHalting = false; // the run stops on an error: nothing more is started
    bool FRetryFailures = false; // the next resume queues the failures
    int FRootFailures = 0;       // starting addresses of the run that failed
    QString FRootFailure;        // the first of them, with its reason
    TFailureList FFailures;
    bool FFailuresLoaded = false;
};

// All projects of the program, in the order they were added. Owns them. At most one project
// runs at a time: StartedProject.
//
// Thread: main thread only.
class TVQProjects
{
public:
    TVQProjects() = default;
    TVQProjects(const TVQProjects&) = delete;
    TVQProjects& operator=(const TVQProjects&) = delete;
    ~TVQProjects();

    // Creates a project and adds it; returns its position.
    int CreateNewProject(TDownloadManager* dm);
    // Takes the project (appended unless present) and makes this its owner. A project whose
    // index another project already has gets a fresh one.
    int Add(TVQProject* project);
    // Frees the project at the position.
    void Delete(int index);
    void DeleteAll();
    int IndexOf(const TVQProject* project) const { return int(FList.indexOf(project)); }
    TVQProject* Items(int index) const { return FList.at(index); }
    int Count() const { return int(FList.size()); }
    // The project whose internal index is index, or null.
    TVQProject* GetItemByIndex(qint32 index) const;
    // The project with that repository identifier, or null.
    TVQProject* GetItemByRepositoryId(qint32 id) const;
    // A project of the collection other than except that downloads into dir, or null.
    TVQProject* GetItemByDestination(const QString& dir, const TVQProject* except = nullptr) const;
    // Gives the project a fresh index when another project of the collection has its index.
    void EnsureUniqueIndex(TVQProject* project);
    TVQProject* StartedProject() const { return FStartedProject; }
    void SetStartedProject(TVQProject* project) { FStartedProject = project; }
    // The browser page parser the projects use; not owned; null where there is none.
    TBrowserLinkExtractor* LinkExtractor() const { return FLinkExtractor; }
    void SetLinkExtractor(TBrowserLinkExtractor* extractor) { FLinkExtractor = extractor; }

    // What a project could not read of its own files, one message each for the user: given to
    // OnLoadProblem at once when it is set, else kept until TakeLoadProblems.
    void ReportLoadProblem(const QString& message);
    QStringList TakeLoadProblems() { return std::exchange(FLoadProblems, {}); }
    std::function<void(const QString& message)> OnLoadProblem;

private:
    QStringList FLoadProblems;
    QList<TVQProject*> FList;
    TVQProject* FStartedProject = nullptr;
    TBrowserLinkExtractor* FLinkExtractor = nullptr;
};
