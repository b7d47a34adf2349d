#pragma once

#include "project/FileList.h"
#include "project/ParamStream.h"
#include "project/ProjectSettings.h"
#include "project/ResumeUrls.h"
#include "project/StrDictionary.h"
#include "project/StrList.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;
class TDownloadManager;
class TVQProjects;

enum TVQProjectStatus : qint32 {
    psStopped,  // not running
    psQueued,   // waiting because another project runs
    psStarted,  // running
    psFinished, // the last run completed
};

// One download job: title, starting addresses, destination folder, settings, and the crawl
// state that lets a stopped job resume.
//
// Persistent form: the project file (a parameter stream named after the internal index as 8
// upper-case hexadecimal digits, no extension) and, beside it with the same base name, the
// working files: ".skp" processed URL keys, ".skr" crawl queue, ".skq" queued URL keys (UTF-8
// with byte-order mark), ".skt" page titles, ".ska" automatic file numbers (UTF-8 without),
// ".skf" downloaded files (UTF-8 with byte-order mark). The first five are the resume state and
// exist only while a run is stopped unfinished; ".skf" lives as long as the project. Every file
// is written under a temporary name and renamed over the old one, so a crash during a save
// leaves the previous file readable.
//
// Owns its settings, lists, dictionaries, parameter stream and (while loaded) the file list.
// Thread: main thread only. Events run synchronously on the main thread.
class TVQProject
{
public:
    using TNotifyEvent = std::function<void(TVQProject* sender)>;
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

    // Writes the project file (the file list first, when loaded); throws Exception on failure.
    void SaveToFile(const QString& fileName);
    virtual void SaveToStream(QIODevice* stream);
    // Reads the project file, converts records of older versions and, when the file's name is
    // not the project's index, deletes the file and moves the working files to the index's
    // name. Stream errors propagate (EParamStream).
    void LoadFromFile(const QString& fileName);
    virtual void LoadFromStream(QIODevice* stream);

    void SaveFileList();
    // Saves the file list and frees it unless a run is in progress.
    void SaveAndFreeFileList();
    void LoadFileList();
    void SaveResumeUrls();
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
    TVQProjectStatus Status() const { return FStatus; }
    // A different value is stored, marks the project changed and raises OnChangeStatus.
    void SetStatus(TVQProjectStatus value);
    // Whether Resume has something to continue: a queue file exists, no run is in progress.
    bool CanRestart() const;
    const QString& BaseFileName() const { return FBaseFileName; }
    qint32 RepositoryId() const { return FRepositoryId; }
    // Only a project without an identifier takes one.
    void SetRepositoryId(qint32 value);
    bool ReadyToContribute() const { return FReadyToContribute; }
    void SetReadyToContribute(bool value) { FReadyToContribute = value; }

    void SetOnAddImage(TAddImageEvent handler) { FOnAddImage = std::move(handler); }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }
    void SetOnDone(TNotifyEvent handler) { FOnDone = std::move(handler); }
    void SetOnStart(TNotifyEvent handler) { FOnStart = std::move(handler); }
    void SetOnStop(TNotifyEvent handler) { FOnStop = std::move(handler); }
    void SetOnChangeStatus(TNotifyEvent handler) { FOnChangeStatus = std::move(handler); }
    void SetOnManualLogin(TManualLoginEvent handler) { FOnManualLogin = std::move(handler); }
    void SetOnPageParseEnd(TNotifyEvent handler) { FOnPageParseEnd = std::move(handler); }
    void SetOnPageParseStart(TNotifyEvent handler) { FOnPageParseStart = std::move(handler); }
    void SetOnPageParseAbort(TNotifyEvent handler) { FOnPageParseAbort = std::move(handler); }
    void SetOnPageLoadEnd(TNotifyEvent handler) { FOnPageLoadEnd = std::move(handler); }
    void SetOnPageLoadStart(TNotifyEvent handler) { FOnPageLoadStart = std::move(handler); }
    // Drops every handler (the owner is going away).
    void DetachEvents();

private:
    friend class TVQProjects;

    void RegisterParams();
    void MarkChanged(TStrList&) { FChanged = true; }
    void ConvertLegacyFileList(const TStrList& fileNames, const TStrList& urls);
    // Renames the working files that exist to the new base name, never over an existing file.
    void MoveWorkingFiles(const QString& newBase);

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
    qint32 FSaveQueuedLinks = 0;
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
    // Gives the project a fresh index when another project of the collection has its index.
    void EnsureUniqueIndex(TVQProject* project);
    TVQProject* StartedProject() const { return FStartedProject; }
    void SetStartedProject(TVQProject* project) { FStartedProject = project; }

private:
    QList<TVQProject*> FList;
    TVQProject* FStartedProject = nullptr;
};
