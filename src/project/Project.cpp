/*
 * Loads and saves a project through its parameter stream, converts records of older files, and
 * keeps the file list, the failures and the working files beside the project file, plus the
 * collection that owns the projects. The constructor binds the persistent fields to FParamStream
 * once (RegisterParams); LoadFromStream also binds the legacy records for the length of one call.
 * The watched lists flip FChanged through their change handlers, and the load code then resets or
 * sets it on purpose. The file list and the failures are loaded on first use and written only when
 * loaded and changed. FFileCount stands in for the list's count while the list is not in memory.
 */
#include "project/Project.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/ProgramSettings.h"
#include "core/StartupStatus.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>

namespace {

// Older versions kept a copy of the project folder before converting their files; once per
// program run is enough.
bool gProjectsBackedUp = false;

// The flag is set before any copying, so the backup is attempted at most once per program run.
void BackUpProjectFiles()
{
    if (gProjectsBackedUp)
        return;
    gProjectsBackedUp = true;
    ReportStartupStatus(QStringLiteral("Backing up project files..."));
    const QString target = ::Settings.AppDataDir + QStringLiteral("Projects.backup/");
    ForceDirectories(target);
    const QDir source(::Settings.ProjectsDir);
    // Files that cannot be copied are left out.
    for (const QString& name : source.entryList(QDir::Files | QDir::Hidden)) {
        // QFile::copy does not overwrite an existing file, so an earlier copy is removed first.
        QFile::remove(target + name);
        QFile::copy(source.filePath(name), target + name);
    }
}

QString QuotedTitle(const QString& title)
{
    return u'"' + title + u'"';
}

} // namespace

const QStringList TVQProject::ResumeFileExts = {QStringLiteral(".skp"), QStringLiteral(".skr"), QStringLiteral(".skq"),
                                                QStringLiteral(".skt"), QStringLiteral(".ska")};
// MoveWorkingFiles uses this wider set, so a new index also carries the file list, failures and
// ".db3" file. DeleteWorkingFiles uses only the resume set.
const QStringList TVQProject::ProjectFileExts = ResumeFileExts + QStringList{QStringLiteral(".skf"), QStringLiteral(".ske"), QStringLiteral(".db3")};

TVQProject::TVQProject(TDownloadManager* dm) : FSettings(this, &FResumeUrls), FDM(dm)
{
    FIndex = RandomIndex();
    // ProjectFileName reads FIndex, so the index must be drawn first.
    FBaseFileName = ProjectFileName();

    // Changes to the processed, queued, resume and starting lists mark the project changed. The
    // failed URLs, work links and allowed paths are not watched.
    const auto markChanged = [this](TStrList*) { FChanged = true; };
    FFailedUrls.SetSorted(true);
    FProcessedUrls.SetSortByHash(true);
    FProcessedUrls.SetOnChange(markChanged);
    FQueuedLinks.SetSortByHash(true);
    FQueuedLinks.SetSorted(true);
    FQueuedLinks.SetOnChange(markChanged);
    FResumeUrls.SetImagesAreFirst(true);
    FResumeUrls.SetOnChange(markChanged);
    FStartUrls.SetOnChange(markChanged);
    FWorkLinks.SetSorted(true);
    FAllowedPaths.SetSorted(true);

    RegisterParams();
    FSettings.ExcludeFilters().Add(QStringLiteral("thumb"));
    FSettings.ExcludeFilters().Add(QStringLiteral("banner"));
}

TVQProject::~TVQProject()
{
    // The download manager outlives the project: its handlers must not point here any more.
    if (FStarted)
        EndRun();
}

qint32 TVQProject::RandomIndex()
{
    // bounded gives 0..2147483446, so the result lies in 100..2147483546, below the qint32 maximum
    // of 2147483647.
    return 100 + qint32(QRandomGenerator::global()->bounded(2147483447u));
}

// Each name is the record name stored in the file: renaming one leaves that value unread in
// existing files, since unknown records are skipped.
void TVQProject::RegisterParams()
{
    TParamStream& s = FParamStream;
    s.AddParam(QStringLiteral("InternalIndex"), FIndex);
    s.AddParam(QStringLiteral("Title"), FTitle);
    s.AddParam(QStringLiteral("DestDir"), FDestinationDir);
    s.AddParam(QStringLiteral("StartingAddresses"), FStartUrls);
    s.AddParam(QStringLiteral("WorkLinks"), FWorkLinks);
    s.AddParam(QStringLiteral("AllowedPaths"), FAllowedPaths);
    // The stored status is taken as it is; the status event belongs to changes at run time.
    s.AddParam(QStringLiteral("Status"), TIntegerAccessor{[this] { return qint32(FStatus); }, [this](qint32 v) {
                                                              // A stored value outside psStopped..psFailed, such
                                                              // as 7, loads as psStopped. The field is set
                                                              // directly, so neither OnChangeStatus nor FChanged
                                                              // follows.
                                                              FStatus = v >= psStopped && v <= psFailed
                                                                  ? TVQProjectStatus(v)
                                                                  : psStopped;
                                                          }});
    s.AddParam(QStringLiteral("ErrorMessage"), FErrorMessage);
    s.AddParam(QStringLiteral("ManualLogin"), FManualLogin);
    s.AddParam(QStringLiteral("LastSelectedFile"), FLastSelectedFile);
    s.AddParam(QStringLiteral("TotalFileSize"), FTotalFileSize);
    s.AddParam(QStringLiteral("TotalFileCount"), FTotalFileCount);
    s.AddParam(QStringLiteral("TotalPageSize"), FTotalPageSize);
    s.AddParam(QStringLiteral("TotalPageCount"), FTotalPageCount);
    s.AddParam(QStringLiteral("FileCount"), FFileCount);
    s.AddParam(QStringLiteral("RepositoryId"), FRepositoryId);
    s.AddParam(QStringLiteral("ReadyToContribute"), FReadyToContribute);
    // The settings' records go into the same stream, so one project file holds both.
    FSettings.RegisterParams(s, TVQProjectSettings::TRecordSet::Project);
}

void TVQProject::SaveToFile(const QString& fileName)
{
    // SaveFileList updates FFileCount, a registered record, so it must run before the stream is
    // written.
    if (FFileList)
        SaveFileList();
    SaveFailures();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    SaveToStream(&buffer);
    WriteFileAtomically(fileName, buffer.data());
}

void TVQProject::SaveToStream(QIODevice* stream)
{
    FParamStream.SaveToStream(stream);
    // The stream keeps a stream passed to SaveToStream as its current one. The pointer is dropped
    // because SaveToFile's buffer dies on return.
    FParamStream.SetStream(nullptr);
    FChanged = false;
}

void TVQProject::LoadFromFile(const QString& fileName)
{
    QFile file(fileName);
    OpenForReading(file);
    // Read from memory: the stream asks for its size at every record, which a file answers
    // with a system call.
    QBuffer buffer;
    buffer.setData(file.readAll());
    file.close();
    buffer.open(QIODevice::ReadOnly);
    // Set before loading, so the working files are the ones beside the file read, whatever index
    // it stores.
    FBaseFileName = fileName;
    // A file without a "FileCount" record leaves -1 here, which tells the check below to count the
    // list itself.
    FFileCount = -1;
    LoadFromStream(&buffer);
    if (FFileCount < 0) {
        LoadFileList();
        // The list was only needed for its count. It is freed again unless a run is in progress.
        SaveAndFreeFileList();
        // The project file gains the count, so the list is not read again at each load.
        FChanged = true;
    }
}

void TVQProject::LoadFromStream(QIODevice* stream)
{
    TStrList imageFileNames;
    TStrList imageUrls;
    TParamStream& s = FParamStream;
    const QString legacy[] = {QStringLiteral("ImageFileNames"), QStringLiteral("ImageUrls"),
                              QStringLiteral("ProcessedUrls"), QStringLiteral("ResumeUrls")};
    // The legacy lists are bound by position in legacy[], and the scope guard unbinds them even
    // when the load throws.
    s.AddParam(legacy[0], imageFileNames);
    s.AddParam(legacy[1], imageUrls);
    s.AddParam(legacy[2], FProcessedUrls);
    s.AddParam(legacy[3], FResumeUrls);
    // The legacy records are bound to lists of this call only.
    const auto unbind = qScopeGuard([&] {
        for (const QString& name : legacy)
            s.DeleteParam(name);
    });
    // Cleared before reading, so it stays off unless the stream sets it.
    FSettings.SetScanImageLinks(false);

    s.LoadFromStream(stream);
    // The lists announce what they read as changes; a loaded project is as its file says.
    FChanged = false;
    ReportStartupStatus(QStringLiteral("Loading\n%1...").arg(QuotedTitle(FTitle)));

    // Processed and resume URLs stored in the project file by older versions move into the working
    // files. They are then cleared, so the next save drops those records.
    if (FProcessedUrls.Count() > 0 || FResumeUrls.Count() > 0) {
        SaveResumeUrls();
        FProcessedUrls.Clear();
        FResumeUrls.Clear();
        // The legacy records leave the project file.
        FChanged = true;
    }
    // Names and URLs pair by position, so lists of different lengths are not converted.
    if (imageFileNames.Count() > 0 && imageFileNames.Count() == imageUrls.Count())
        ConvertLegacyFileList(imageFileNames, imageUrls);

    FSettings.Loaded();
    // Normalises the stored folder. With DefDestDir "D:/Pics", an empty value becomes "D:/Pics/"
    // in native form, or "\" when DeveloperVersion is on.
    SetDestinationDir(DestinationDir());
    // Files that predate the total count take it from the stored file count.
    if (FTotalFileCount == 0 && FFileCount > 0)
        FTotalFileCount = FFileCount;
}

void TVQProject::ConvertLegacyFileList(const TStrList& fileNames, const TStrList& urls)
{
    // The project folder is copied before the first conversion rewrites any file.
    BackUpProjectFiles();
    ReportStartupStatus(QStringLiteral("Converting\n%1...").arg(QuotedTitle(FTitle)));
    auto list = std::make_unique<TFileList>();
    list->SetSortByHash(true);
    list->SetOnChange([this](TStrList*) { FChanged = true; });
    {
        TUpdateGuard update(*list);
        for (int i = 0; i < fileNames.Count(); ++i)
            list->AddRec(fileNames.Strings(i), urls.Strings(i), QString(), 0, 0, false);
        list->SetSorted(true);
        list->RemoveDuplicates();
    }
    // SaveFileList writes only a changed list, so the converted list is marked changed to get its
    // ".skf" written.
    list->SetIsChanged(true);
    FFileList = std::move(list);
    FChanged = true;
    SaveAndFreeFileList();
}

void TVQProject::SaveFileList()
{
    if (!FFileList)
        return;
    // The count is kept even when the file is not written, so it is stored in the project file.
    FFileCount = FFileList->Count();
    if (FFileList->IsChanged())
        FFileList->SaveToFile(WorkingFileName(QStringLiteral(".skf")), TTextEncoding::Utf8);
}

void TVQProject::SaveAndFreeFileList()
{
    SaveFileList();
    // A running project keeps its list in memory.
    if (!FStarted)
        FFileList.reset();
}

void TVQProject::LoadFileList()
{
    if (!FFileList) {
        FFileList = std::make_unique<TFileList>();
        FFileList->SetSortByHash(true);
        FFileList->SetOnChange([this](TStrList*) { FChanged = true; });
    }
    // Sorting is switched off while loading and back on afterwards.
    FFileList->SetSorted(false);
    const QString fileName = WorkingFileName(QStringLiteral(".skf"));
    if (QFile::exists(fileName))
        FFileList->LoadFromFile(fileName);
    else
        FFileList->Clear();
    FFileList->SetSorted(true);
    // Loading fires the change handlers, so the list and the project would otherwise look changed.
    FFileList->SetIsChanged(false);
    FFileCount = FFileList->Count();
    if (FFileList->DamagedRecords() > 0)
        RepairFileList(fileName);
}

void TVQProject::RepairFileList(const QString& fileName)
{
    QString message = QStringLiteral("The file list %1 of the project \"%2\" is damaged. Records that could not be "
                                     "read: %3 (skipped); files kept: %4.")
                          .arg(QDir::toNativeSeparators(fileName), FTitle)
                          .arg(FFileList->DamagedRecords())
                          .arg(FFileList->Count());
    // Written again once the damaged file is kept, so that the loss is told once and the
    // skipped records can still be mended by hand.
    const QString aside = DamagedFileName(fileName);
    // The list is rewritten only after the damaged file has been copied aside, so the skipped
    // records survive in that copy.
    if (!QFile::copy(fileName, aside)) {
        message += QStringLiteral(" The damaged file could not be copied to %1.").arg(QDir::toNativeSeparators(aside));
    } else {
        message += QStringLiteral(" The damaged file was copied to %1.").arg(QDir::toNativeSeparators(aside));
        try {
            // A failed rewrite is added to the message instead of thrown, so loading continues.
            FFileList->SaveToFile(fileName, TTextEncoding::Utf8);
        } catch (const std::exception& e) {
            message += u' ' + ExceptionMessage(e);
        }
    }
    // A project outside a collection can only log the problem.
    if (FOwner)
        FOwner->ReportLoadProblem(message);
    else
        qWarning().noquote() << message;
}

TFileList& TVQProject::FileList()
{
    if (!FFileList)
        LoadFileList();
    return *FFileList;
}

int TVQProject::FileCount() const
{
    // Example: a list not yet loaded, with "FileCount" 120 stored, reports 120 without reading
    // ".skf".
    return FFileList ? FFileList->Count() : FFileCount;
}

void TVQProject::SaveResumeUrls()
{
    WriteResumeFiles(FResumeUrls, FQueuedLinks);
}

void TVQProject::WriteResumeFiles(TResumeUrls& queue, TStrList& queuedKeys)
{
    // The five files written here are exactly ResumeFileExts, in the same order.
    FProcessedUrls.SaveToFile(WorkingFileName(QStringLiteral(".skp")), TTextEncoding::Utf8);
    queue.SaveToFile(WorkingFileName(QStringLiteral(".skr")), TTextEncoding::Utf8);
    queuedKeys.SaveToFile(WorkingFileName(QStringLiteral(".skq")), TTextEncoding::Utf8);
    FUrlTitles.SaveToFile(WorkingFileName(QStringLiteral(".skt")));
    FAutoFileNames.SaveToFile(WorkingFileName(QStringLiteral(".ska")));
}

QString TVQProject::ProjectFileName() const
{
    return ::Settings.ProjectsDir + Hex8(quint32(FIndex));
}

void TVQProject::DeleteWorkingFiles()
{
    // Only the resume files are removed. ".skf" and ".ske" stay with the project.
    for (const QString& ext : ResumeFileExts)
        QFile::remove(WorkingFileName(ext));
}

void TVQProject::Reset()
{
    FWorkLinks.Clear();
    FAllowedPaths.Clear();
    FResumeUrls.Clear();
    FUrlTitles.Clear();
    FAutoFileNames.Clear();
    FFailedUrls.Clear();
    FProcessedUrls.Clear();
    // FileList() and Failures() load their files first if needed, so the clearing applies to the
    // lists that are saved later.
    FileList().Clear();
    FQueuedLinks.Clear();
    Failures().Clear();
    FErrorMessage.clear();
    // Set directly, so no OnChangeStatus is raised here.
    FStatus = psStopped;
    ResetSize();
    FSettings.SetFirstScanWebsite(false);
    // Runs last, after the in-memory state has been cleared.
    DeleteWorkingFiles();
}

void TVQProject::ResetSize()
{
    FTotalFileSize = 0;
    FTotalPageSize = 0;
    FTotalFileCount = 0;
    FTotalPageCount = 0;
}

void TVQProject::ChangeIndex(qint32 index)
{
    FIndex = index;
    // The new base stays in the folder of the current base, which need not be the projects folder.
    MoveWorkingFiles(QFileInfo(FBaseFileName).path() + u'/' + Hex8(quint32(index)));
    FChanged = true;
}

void TVQProject::MoveWorkingFiles(const QString& newBase)
{
    if (newBase == FBaseFileName)
        return;
    for (const QString& ext : ProjectFileExts)
        if (QFile::exists(FBaseFileName + ext) && !QFile::exists(newBase + ext))
            QFile::rename(FBaseFileName + ext, newBase + ext);
    FBaseFileName = newBase;
}

void TVQProject::SetTitle(const QString& value)
{
    if (FTitle == value)
        return;
    FTitle = value;
    FChanged = true;
}

QString TVQProject::DestinationDir()
{
    QString result;
    if (FDestinationDir.isEmpty()) {
        result = ::Settings.DefDestDir;
    } else if (FDestinationDir.startsWith(u'\\')) {
        // A leading "\" means: inside the default destination folder.
        result = IncludeTrailingPathDelimiter(::Settings.DefDestDir) + FDestinationDir.mid(1);
        if (!::Settings.DeveloperVersion)
            FDestinationDir = ToNativePath(result);
    } else {
        result = FDestinationDir;
    }
    return IncludeTrailingPathDelimiter(ToNativePath(result));
}

void TVQProject::SetDestinationDir(const QString& value)
{
    FDestinationDir = value;
    const QString defDir = IncludeTrailingPathDelimiter(::Settings.DefDestDir);
    // The prefix test ignores case. Example: DefDestDir "D:/Pics", value "d:/pics/Cats" is stored
    // as "\Cats".
    if (::Settings.DeveloperVersion && !defDir.isEmpty() && value.startsWith(defDir, Qt::CaseInsensitive))
        FDestinationDir = u'\\' + value.mid(defDir.size());
}

void TVQProject::SetStatus(TVQProjectStatus value)
{
    if (FStatus == value)
        return;
    FStatus = value;
    FChanged = true;
    // Raised after the new status is stored, so handlers read the new value.
    if (FOnChangeStatus)
        FOnChangeStatus(this);
}

bool TVQProject::CanRestart() const
{
    return (FRetryFailures || QFile::exists(WorkingFileName(QStringLiteral(".skr")))) && !FStarted
        && (FStatus == psStopped || FStatus == psQueued || FStatus == psFinished || FStatus == psFailed);
}

TFailureList& TVQProject::Failures()
{
    if (!FFailuresLoaded) {
        FFailures.LoadFromFile(WorkingFileName(QStringLiteral(".ske")));
        FFailuresLoaded = true;
    }
    return FFailures;
}

void TVQProject::SaveFailures()
{
    // A list never loaded is never written, so an untouched ".ske" is kept as it is.
    if (FFailuresLoaded && FFailures.IsChanged())
        FFailures.SaveToFile(WorkingFileName(QStringLiteral(".ske")));
}

QString TVQProject::RunSummary(int filesDownloaded) const
{
    const QString title = QuotedTitle(FTitle);
    if (FStatus == psFailed && !FErrorMessage.isEmpty())
        return QStringLiteral("%1 failed: %2").arg(title, FErrorMessage);
    const QString state = FStatus == psFinished ? QStringLiteral("completed") : QStringLiteral("stopped");
    // Failures are counted only when loaded: a project whose failures were never read reports
    // none.
    const int failed = FFailuresLoaded ? FFailures.Count() : 0;
    if (failed == 0)
        return QStringLiteral("%1 is %2. Downloaded %3 files.").arg(title, state).arg(filesDownloaded);
    return QStringLiteral("%1 is %2. Downloaded %3 files, %4 failed.").arg(title, state).arg(filesDownloaded).arg(failed);
}

void TVQProject::SetRepositoryId(qint32 value)
{
    // Once set, the identifier stays until ResetRepositoryId clears it.
    if (FRepositoryId == 0)
        FRepositoryId = value;
}

void TVQProject::DetachEvents()
{
    FOnAddImage = nullptr;
    FOnChange = nullptr;
    FOnDone = nullptr;
    FOnStart = nullptr;
    FOnStop = nullptr;
    FOnChangeStatus = nullptr;
    FOnManualLogin = nullptr;
    FOnPageParseEnd = nullptr;
    FOnPageParseStart = nullptr;
    FOnPageParseAbort = nullptr;
    FOnPageLoadEnd = nullptr;
    FOnPageLoadStart = nullptr;
}

// ---- TVQProjects

TVQProjects::~TVQProjects()
{
    // The projects are owned, so deleting them here frees each one, and a started project ends its
    // run in its own destructor.
    DeleteAll();
}

int TVQProjects::CreateNewProject(TDownloadManager* dm)
{
    return Add(new TVQProject(dm));
}

int TVQProjects::Add(TVQProject* project)
{
    // Adding a project again returns its position and changes nothing.
    const int existing = IndexOf(project);
    if (existing >= 0)
        return existing;
    project->FOwner = this;
    // Runs before the append, so the project does not clash with itself. It may rename the
    // project's working files.
    EnsureUniqueIndex(project);
    FList.append(project);
    return Count() - 1;
}

void TVQProjects::Delete(int index)
{
    TVQProject* project = FList.takeAt(index);
    // Clears the started pointer so it never refers to a freed project.
    if (project == FStartedProject)
        FStartedProject = nullptr;
    delete project;
}

void TVQProjects::DeleteAll()
{
    while (!FList.isEmpty())
        Delete(Count() - 1);
}

TVQProject* TVQProjects::GetItemByIndex(qint32 index) const
{
    for (TVQProject* project : FList)
        if (project->Index() == index)
            return project;
    return nullptr;
}

TVQProject* TVQProjects::GetItemByRepositoryId(qint32 id) const
{
    for (TVQProject* project : FList)
        if (project->RepositoryId() == id)
            return project;
    return nullptr;
}

TVQProject* TVQProjects::GetItemByDestination(const QString& dir, const TVQProject* except) const
{
    // cleanPath removes repeated and trailing separators, so "C:/a//b/" matches "C:/a/b". Case
    // still counts.
    const QString clean = QDir::cleanPath(dir);
    for (TVQProject* other : FList)
        if (other != except && QDir::cleanPath(other->DestinationDir()) == clean)
            return other;
    return nullptr;
}

void TVQProjects::ReportLoadProblem(const QString& message)
{
    // Messages are queued only while no handler is set. Ones queued earlier are not passed on when
    // a handler is installed later.
    if (OnLoadProblem)
        OnLoadProblem(message);
    else
        FLoadProblems << message;
}

void TVQProjects::EnsureUniqueIndex(TVQProject* project)
{
    const auto taken = [&](qint32 index) {
        for (const TVQProject* other : FList)
            if (other != project && other->Index() == index)
                return true;
        return false;
    };
    // A fresh index is drawn until no other project holds it. Each draw moves the working files to
    // the new name.
    while (taken(project->Index()))
        project->ChangeIndex(TVQProject::RandomIndex());
}
