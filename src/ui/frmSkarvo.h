#pragma once

#include "ui/ElidedLabel.h"
#include "ui/SKForm.h"

#include <QMainWindow>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSize>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QLockFile;
class QMenu;
class QMimeData;
class QProgressBar;
class QToolBar;
class QTreeWidgetItem;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QUrl;
class QSystemTrayIcon;
class QTimer;
class QTreeWidget;
class TDownloadItem;
class TDownloadManager;
class TDownloadStrip;
class TFileListView;
class TfrmSplashScreen;
class TPreviewPane;
class TArchiveExtractor;
class TfrmFullScreen;
class TFileOperator;
class TfrmDropBasket;
class TfrmQueueList;
class TfrmBrowser;
class TMyPageControl;
class TSKWebPage;
class TProjectNode;
class TProjectTree;
class TProjectTreeView;
class TPasswordVault;
class TSitePasswords;
class TSKChromium;
class TSKLinkExtractor;
class TSKWebPage;
struct TSKProcessMessage;
class TSingleInstance;
class TThumbCache;
class TVQProject;
class TVQProjects;

// The main window: owns, for the life of the program, the panes (project tree, file list,
// preview, downloads), the project collection and its tree, the download manager, the tray
// icon, the timers and, as later layers arrive, the viewer objects.
//
// Life cycle: the constructor runs InitApp (under a splash window), which loads the project
// tree (projects that ran at the last exit are queued); the first idle moment runs tmStart,
// which starts the first queued project, imports the project files waiting in the import
// folder and starts BGTimer; closing the window runs FinalizeApp once, which stops the running
// project so that it resumes at the next start, saves the tree, the projects and the layout
// and writes the settings.
//
// Thread: main thread only.
class TfrmSkarvo : public TSKForm<QMainWindow>
{
    Q_OBJECT
public:
    // The single-instance guard, when given, delivers "show" and "close" requests.
    explicit TfrmSkarvo(TSingleInstance* instance = nullptr, QWidget* parent = nullptr);
    ~TfrmSkarvo() override;

    void InitApp();
    void FinalizeApp();
    void UpdateSettings();
    void UpdateCaption();
    void AdjustForDpi(double dpi);
    void RestoreWindowPosition();
    void SaveWindowPosition();
    void RestoreWindow();
    // Closes the window as the user would; a request that arrives while the window is still
    // being built is carried out once it is up.
    void RequestClose();
    // Asks for the program to start again once this process has ended, then closes.
    void RequestRestart();
    static bool RestartRequested();

    // Whether a project is downloading.
    bool IsProjectRunning() const;

    TVQProjects* Projects() const { return FProjects.get(); }
    TProjectTree* ProjectTree() const { return FTree; }
    TProjectTreeView* ProjectTreeView() const { return tvProjects; }

    // ---- Project tree
    // Connects a project to the window (its events, the download manager).
    void InitProject(TVQProject* project);
    // Adds the project under target (the nearest node that can take a project when null) and
    // saves it; with autoSelect and nothing running its node is selected, else only shown.
    TProjectNode* InsertProject(TVQProject* project, TProjectNode* target, bool autoSelect);
    TProjectNode* GetDefDropFolderNode(const QString& path);
    void SaveProjects(TVQProject* project = nullptr);
    // The node under the open context menu, else the selected node.
    TProjectNode* GetNearestNode() const;
    TProjectNode* GetNearestNodeForCreatingProject() const;
    TVQProject* GetNearestProject() const;
    void UpdateNode(TProjectNode* node);
    // "&Settings...": the project settings dialog on the nearest project; on OK the project is
    // saved and shown again.
    void actPropertiesExecute();
    // "&Contribute...": the project contribution dialog on the nearest project; the identifier
    // the repository gives it is stored and saved.
    void actContributeExecute();
    // "Delete": the nearest folder or project, after the "Confirm" dialog when the settings
    // ask for it; shift flips the Recycle Bin choice.
    void DeleteProjectOrFolder(bool shift);

    // ---- Export and import
    void ExportProjectToFile(TVQProject* project, const QString& fileName);
    void ExportProjectToClipboard(TVQProject* project);
    void ImportProjectFromFile(const QString& fileName);
    void ImportProjectFromClipboard();
    // A project file handed to the program (import folder, downloads): read, deleted, and
    // filed under its folder path; only withMessages selects it and shows warnings.
    void ImportProjectFile(const QString& fileName, bool withMessages);
    // Imports every ".skprj" file waiting in the import folder, the first one with messages.
    void ImportFromImportDir();

    // Sizes the panes derive from the screen's resolution.
    QSize ThumbCellSize() const { return FThumbCellSize; }
    int SmallIconSize() const { return FSmallIconSize; }
    int LargeIconSize() const { return FLargeIconSize; }
    QSize LargeImageSize() const { return FLargeImageSize; }

    TElidedLabel* ConnectionLabel() const { return lblConnectionInfo; }
    QSystemTrayIcon* TrayIcon() const { return FTrayIcon; }
    QMenu* StylesMenu() const { return mnuStyles; }
    QAction* FitAction() const { return actFit; }

    // ---- New project (frmSkarvoNewProject.cpp)
    // "&New...": runs the new project wizard and files its project under the nearest folder,
    // after asking when a project with the same first starting address exists.
    void actNewExecute();
    // Lets a project tree node blink: its background turns lime on every other tick, blinkCount
    // times. control is the project tree (other controls do not blink).
    void BlinkControl(QWidget* control, TProjectNode* node, int blinkCount);
    bool IsBlinking() const;
    QAction* NewAction() const { return actNew; }
    // Tick of the blinking; tests shorten it.
    int BlinkIntervalMs = 200;
    // Starts a project that the wizard made with "Start the new project immediately" checked;
    // project control sets it.
    std::function<void(TVQProject* project)> OnStartNewProject;
    // Blinks the node of the project whose first starting address is url and asks whether
    // another one should be made; true when there is none or the user says Yes.
    bool ConfirmNewProjectUrl(const QString& url);
    // Files a new project under target (the nearest node when null), warns when its folder is
    // another project's, and starts it when asked. Returns the project, now the tree's.
    TVQProject* AddNewProject(std::unique_ptr<TVQProject> project, TProjectNode* target, bool autoSelect, bool start);

    // ---- Page requests from browser tabs (frmSkarvoPageRequests.cpp)
    // What the page script of a tab asks of the program: single downloads into the page-download
    // folder (asked for once per run), a project for the site in view, a sticker, a modal browser
    // dialog answered to the page when it closes, the user agent of the downloads, an installer
    // saved for the user, a web address opened in the desktop's browser. Each tab connects its
    // page's ProcessMessageReceived here. Answers whether the message counts as handled: only
    // "set_user_agent" does. A file the tab's engine would download (an attachment, a type it
    // cannot show) goes the way of a page's single download instead.
    bool WB_OnProcessMessageReceived(TSKWebPage* page, const TSKProcessMessage& message);
    // The folder of page downloads; empty until the first one asked for it.
    const QString& PageDownloadDir() const { return FPageDownloadDir; }
    // Lets a dialog request wait until the page's message has been handled.
    QTimer* CallbackTimer() const { return FCallbackTimer; }

private:
    void InitPageRequests();
    struct TPageDownload
    {
        QString Url;
        QString Referrer;
        QString FileName; // as the page or server names it; made safe before use
    };
    void AddPageDownload(const QString& json);
    void DownloadForPage(const TPageDownload& download);
    void CreateProjectFromPage(const QString& json);
    void OnCallbackTimer();

    QPointer<TSKWebPage> FCallbackBrowser;
    QString FCallbackData;
    qint32 FCallbackId = 0;
    // Requests that came while the folder dialog of the first one was open.
    std::vector<TPageDownload> FWaitingPageDownloads;
    bool FAskingPageDownloadDir = false;

public:

    // ---- Program options and the program's own lists (frmSkarvoOptions.cpp)
    // "Program Options" on the page; OK applies the settings to the running program (download
    // manager, status bar, thumbnail folder) and writes the settings store; a new data folder
    // is offered a restart.
    void ShowOptions(int page);
    QAction* PreferencesAction() const { return actPreferences; }
    // The site password list; its rows go to downloads as basic authentication.
    TSitePasswords* SitePasswords() const { return FSitePasswords.get(); }
    // "Passwords", with the sites of urls offered as empty rows.
    void ShowPasswords(const QStringList& urls = {});

private:
    void BuildOptionsActions();
    // The user's "mime.ini" replaces the built-in table; one that does not read is left alone
    // (the built-in table serves until the user saves the editor) and the user is told.
    void LoadMimeTable();
    // After OK: a new thumbnail folder is made and used, the old one's cache files deleted.
    void MoveThumbCache(const QString& oldDir);

    // Loads the site password list of the data folder and hands it to downloads and the wizard.
    void LoadSitePasswords();

    // Once per run, the first time passwords are kept in the list file: no keyring takes them.
    void PasswordsSaved();

    QAction* actPreferences = nullptr;
    std::unique_ptr<TPasswordVault> FKeychain;
    std::unique_ptr<TSitePasswords> FSitePasswords;
    bool FToldPasswordsInFile = false;

public:
    // ---- File list (frmSkarvoFiles.cpp)
    TFileListView* FileListView() const { return FFileListView; }
    // Lists what the selected tree node holds: a project's files, a folder's children. The
    // project shown before has its file list saved and released.
    void ShowSelectedNode();

private:
    void BuildFileList();
    TVQProject* FShownProject = nullptr;

    // ---- Preview, full screen and slideshow (frmSkarvoPreview.cpp)
public:
    TPreviewPane* Preview() const { return FPreview; }
    QLabel* ImageInfoLabel() const { return panImgInfo; }
    QAction* NextFileAction() const { return actNextFile; }
    QAction* PrevFileAction() const { return actPrevFile; }
    // Shows the row of the file list in the preview (-1: nothing).
    void PreviewRow(int row);
    QAction* FullScreenAction() const { return actFullScreen; }
    QAction* SlideshowAction() const { return actSlideshow; }
    TfrmFullScreen* FullScreenWindow() const { return FFullScreen; }
    QTimer* SlideshowTimer() const { return FSlideshowTimer; }
    // Full-screen mode on or off (the preview moves between the pane and the full-screen window).
    void SetFullScreen(bool on);
    bool IsFullScreen() const;
    // One second of "SlideshowPause"; tests shorten it.
    int SlideshowSecondMs = 1000;

private:
    QWidget* BuildPreview();
    void BuildPreviewActions();
    // At exit: the slideshow stops, the full-screen window goes, the archive node and the
    // extracted files are removed.
    void FinalizePreview();
    // "Set Wallpaper" in its three styles (centred, tiled, stretched).
    void SetWallpaperExecute(int style);

    // ---- Archives (frmSkarvoArchive.cpp)
    // The extractor reads one archive at a time; an open archive is a temporary node under its
    // project (FNodeToDelete), removed when the tree selection leaves it and at exit, with the
    // files extracted for it.
public:
    TArchiveExtractor* ArchiveExtractor() const { return FArchiveExtractor.get(); }
    TProjectNode* ArchiveNode() const { return FNodeToDelete; }
    // Opens a project's archive as a node under the selected project node; "Cannot open
    // archive file" when it does not read.
    void OpenArchiveFile(const QString& fileName);
    static bool IsArchiveFileName(const QString& fileName);

private:
    void InitArchives();
    void FinalizeArchives();
    void CloseArchiveNode();
    void ShowArchiveNode();
    // The extracted file of an entry for preview (the last one again without extracting);
    // throws Exception ("Cannot extract file" and the reason) when it cannot be extracted.
    QString ExtractForPreview(const QString& entryName);

    std::unique_ptr<TArchiveExtractor> FArchiveExtractor;
    TProjectNode* FNodeToDelete = nullptr;
    QString FSaveArchiveSelection;
    QString FSaveCurrentFile;
    void UpdatePreviewActions();
    void actFitExecute();
    // The row of the file list a preview step starts from, and whether the list shows files.
    bool ListHasFiles() const;

    void actSlideshowExecute();
    void SlideshowTimerTimer();

    TPreviewPane* FPreview = nullptr;
    TfrmFullScreen* FFullScreen = nullptr;
    QTimer* FSlideshowTimer = nullptr;
    QAction* actFullScreen = nullptr;
    QAction* actSlideshow = nullptr;
    QAction* actWallpaper[3] = {};
    QLabel* panImgInfo = nullptr;
    QAction* actNextFile = nullptr;
    QAction* actPrevFile = nullptr;
    QAction* actNextFolder = nullptr;
    QAction* actPrevFolder = nullptr;

private:
    void InitNewProject();
    void timerBlinkControlTimer();

    QAction* actNew = nullptr;
    QTimer* timerBlinkControl = nullptr;
    QPersistentModelIndex FFoundProjectNode;
    int FBlinkCount = 0;
    int FBlinkTick = 0;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildActions();
    void BuildMenus();
    void BuildPanes();
    void BuildStylesMenu();
    void BuildTrayIcon();
    void StyleClick(QAction* item);
    void tmStartTimer();
    bool HandleKey(QKeyEvent* event);
    void TrayIconActivated(int reason);
    // Shows the window, or hides it to the tray when it is in front (fromTray: asked by the
    // tray icon itself, which needs no "MinimizeToTray" and proves that a tray exists).
    void TrayAction(bool fromTray = false);
    void HideToTray(bool fromTray = false);
    void ShowFromTray();
    void OpenSupportPage();
    void ShowAbout();
    void LoadProjects();
    // Frees the tree and the projects, after the panes that show them let go.
    void ReleaseProjects();
    void ConnectProjectTree();
    void UpdateActions();
    void ShowProjectMenu(const QPoint& pos);
    void WarnIfNewerVersion(const QString& formatVersion);
    // A warning when another project downloads into the project's folder.
    void WarnIfSharedDestination(TVQProject* project);
    void InsertImportedProject(std::unique_ptr<TVQProject> project);
    void actNewFolderExecute();
    void actRenameExecute();
    void actDeleteCompletedExecute();
    void actFindActiveExecute();
    void actExportExecute();
    void actImportExecute();

    bool FClosing = false;
    bool FActive = false;
    bool FCloseRequested = false;
    bool FScreenWatched = false;
    int FVideoW = 480;
    int FVideoH = 600;
    int FExtractedTempFiles = 0;
    QString FPageDownloadDir;
    std::unique_ptr<TVQProjects> FProjects;
    TProjectTree* FTree = nullptr;
    QPersistentModelIndex FPopupNode;
    bool FEditingTree = false;
    QSize FThumbCellSize{126, 110};
    int FSmallIconSize = 16;
    int FLargeIconSize = 32;
    QSize FLargeImageSize{100, 112};
    QSize FDesignSize{1100, 720};

    TSingleInstance* FInstance = nullptr;
    TfrmSplashScreen* FSplash = nullptr;
    QTimer* FCallbackTimer = nullptr;
    QTimer* tmStart = nullptr;
    QSystemTrayIcon* FTrayIcon = nullptr;

    QSplitter* splMain = nullptr;      // project tree | the rest
    QSplitter* splRight = nullptr;     // files and preview over downloads
    QSplitter* splFiles = nullptr;     // file list | preview
    TProjectTreeView* tvProjects = nullptr;
    TFileListView* FFileListView = nullptr;
    TThumbCache* FThumbCache = nullptr;
    QWidget* pnlPreview = nullptr;
    TElidedLabel* lblConnectionInfo = nullptr;

    QMenu* mnuStyles = nullptr;
    QActionGroup* grpStyles = nullptr;
    QAction* actFit = nullptr;
    QAction* actDropBasket = nullptr;
    QAction* actHelp = nullptr;
    QAction* actWebSite = nullptr;
    QAction* actSupport = nullptr;
    QAction* actContact = nullptr;
    QAction* actAbout = nullptr;
    QAction* actExit = nullptr;
    QMenu* pmProjects = nullptr;
    QAction* actNewFolder = nullptr;
    QAction* actRename = nullptr;
    QAction* actDeleteProject = nullptr;
    QAction* actDeleteCompleted = nullptr;
    QAction* actFindActive = nullptr;
    QAction* actSortProjects = nullptr;
    QAction* actExport = nullptr;
    QAction* actExportClipboard = nullptr;
    QAction* actImport = nullptr;
    QAction* actImportClipboard = nullptr;

    // ---- File operations (frmSkarvoFileOps.cpp)
    // The file actions serve the file list's menu and the preview's alike. Copy To and Delete
    // go through a TFileOperator; while one runs, FileOperationRunning is true and a change of
    // the selection does not restart the preview.
public:
    bool FileOperationRunning() const { return FFileOperation; }
    // The rows a file action applies to: the selected rows, in list order.
    QList<int> AffectedRows() const;
    // "Copy To...": the affected rows' files into the folder (a free name where one exists).
    // Files that could not be copied are named in a warning.
    void CopyFilesTo(const QString& folder);
    // "&Delete": the affected rows' files, after the confirmation when the settings ask for it;
    // shift flips the Trash choice. Rows leave the list and the project only when their file
    // is gone; the user is told which files stayed.
    void DeleteSelectedFiles(bool shift);
    // "Specify new location": the project's files looked for under folder instead of its
    // destination folder. Returns how many were found there.
    int RelocateProject(TVQProject* project, const QString& folder);
    // "Remove non-existing items": the shown project's entries whose files are gone.
    void RemoveMissingFiles();
    // Every TFileOperator the window runs passes through here before Execute.
    std::function<void(TFileOperator& op)> OnFileOperator;

private:
    void BuildFileActions();
    void UpdateFileActions();
    // The path of the first affected row, empty with none.
    QString FirstSelectedPath() const;
    void CopyUrlsExecute(bool sourcePage);
    void OpenSourcePageExecute();
    void ShellOpenExecute();
    void OpenWithExecute();
    void OpenProjectInBrowserExecute();
    void ShareImageExecute();
    void RelocateProjectExecute();
    // The file list entry of a row in the shown project, -1 when it has none.
    int ProjectFileIndexOf(int row) const;

    bool FFileOperation = false;
    QAction* actCopyTo = nullptr;
    QAction* actDeleteFiles = nullptr;
    QAction* actShellOpen = nullptr;
    QAction* actOpenWith = nullptr;
    QAction* actCopyImageUrl = nullptr;
    QAction* actCopySourceUrl = nullptr;
    QAction* actOpenSourcePage = nullptr;
    QAction* actShowInFolder = nullptr;
    QAction* actOpenProjectFolder = nullptr;
    QAction* actOpenInBrowser = nullptr;
    QAction* actShareImage = nullptr;
    QAction* actRelocateProject = nullptr;
    QAction* actRemoveMissing = nullptr;

    // ---- URL drops, the drop basket and queued links (frmSkarvoDrops.cpp)
    // The window and the drop basket take links dragged from browsers. A link to a project file
    // is downloaded and imported (a local one imported) at once; any other becomes a project
    // DropUrlDelayMs later, outside the drag's callback: through the wizard or directly as
    // "UseWizardWhenDropUrl" says, filed under the folder "DefDropProjectFolder" names and
    // started when "StartDroppedProjectsImmediately" (or the wizard) says so.
public:
    // False when the data carries no link.
    bool DropURLTargetDrop(const QMimeData& data);
    void DropUrlTimerTimer();
    // The project a dropped link makes without the wizard, not yet in the tree. A user name
    // and password in the link go to the site password list and leave the address.
    std::unique_ptr<TVQProject> CreateDroppedProject(const QString& url, const QString& title);
    TfrmDropBasket* DropBasket() const { return FDropBasket; }
    QAction* DropBasketAction() const { return actDropBasket; }
    // "Show Queued Links...": the window over the project's queue (made when first needed).
    void ShowQueueList(TVQProject* project);
    TfrmQueueList* QueueList() const;
    int DropUrlDelayMs = 100;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void InitDrops();
    // At exit: the basket's place is stored and it hides; the queue window goes.
    void FinalizeDrops();

    QString FNewProjectTitle;
    QString FNewProjectUrl;
    QTimer* DropUrlTimer = nullptr;
    TfrmDropBasket* FDropBasket = nullptr;
    QPointer<TfrmQueueList> FQueueList;
    QAction* actShowQueue = nullptr;

    // ---- Browser tabs (frmSkarvoBrowser.cpp)
    // The right-hand pane shows the file view, or the browser tabs while "{ Web Browser }" is
    // selected. The window opens one tab on the start page when it is made; a tab's browser is
    // made only once the pane shows it, so the engine does not start with the program.
public:
    // Opens a tab on url (the start page when empty), made active only with focusTab.
    TfrmBrowser* CreateBrowserPage(const QString& url, bool focusTab);
    // Selects "{ Web Browser }" and opens url in a new active tab; nothing for an empty url.
    void OpenUrl(const QString& url);
    // Closes the tab at index (the active one when negative); an index past the last does nothing.
    void CloseBrowserPage(int index);
    // The active tab's page; null with no tab, or while its browser is not made yet.
    TSKWebPage* GetCurrentWB() const;
    TfrmBrowser* BrowserForm(int index) const;
    // Tab width from the strip's width and the tab count (one more when asked).
    void RecalcBrowserTabWidth(bool calcWithPlusOneTab);
    TMyPageControl* BrowserTabs() const { return pgBrowsers; }
    bool BrowserPaneShown() const;
    // A key pressed in a tab's browser; true when handled here (the page does not see it).
    bool WB_OnKeyEvent(QKeyEvent* event);
    // A tab's navigation; true cancels it (project files are downloaded instead).
    bool WB_OnBeforeBrowse(const QUrl& url);

private:
    QWidget* BuildRightNotebook(QWidget* filePage);
    void InitBrowserTabs();
    void ShowBrowserPane(bool show);
    void LayoutBrowserButtons();
    // Runs the sticker's code in the active tab.
    void StickerClick();

    QStackedWidget* nbRight = nullptr;
    TMyPageControl* pgBrowsers = nullptr;
    QToolButton* btnAddBrowserPage = nullptr;
    QToolButton* btnCloseCurrentBrowserPage = nullptr;
    QLabel* panNoTabs = nullptr;
    double FDpiScale = 1.0;

    // ---- Project control and download status (frmSkarvoDownloads.cpp)
    // The window owns the program's one download manager (made before the panes, freed after
    // the projects), the download list and its strip, the status-bar panels, BGTimer and the
    // run lock of the project it downloads. Every project event and download event arrives on
    // the main thread.
public:
    TDownloadManager* DownloadManager() const { return FDM.get(); }
    // Starts (or resumes) the first queued project in tree order that has enough disk space;
    // nothing while a project runs. Returns the project started, or null.
    TVQProject* StartNextProject();
    // Starts the project as "&Start" does (queued while another runs), after the disk check
    // and, for a half-downloaded project while nothing runs, the restart question.
    void StartProject(TVQProject* project);
    // Whether the project's disk has more than "MinDiskFreeSpace" MB free. When not, the
    // project (with stopAll every project) is stopped and a warning balloon says why.
    bool CheckDiskFreeSpace(TVQProject* project, bool stopAll);
    void StopSelectedProjects();
    // Downloads of the window itself: a project file (or a list of them) into the import
    // folder, and an installer, which is saved and never run.
    void DownloadProject(const QString& address, const QString& referrer);
    void DownloadSetupFile(const QString& address);
    QString GetStatus(int panel) const;
    void SetStatus(int panel, const QString& text);
    QTreeWidget* DownloadList() const { return lvDownloadItems; }
    bool CompactDownloads() const { return FCompactDownloads; }
    void SetCompactDownloads(bool compact);
    QProgressBar* LoadProgressBar() const { return LoadPB; }
    QMenu* ConnectionsMenu() const { return mnuConnections; }
    // Tests shorten the ticks: BGTimer's interval, and the time between speed samples.
    QTimer* BackgroundTimer() const { return BGTimer; }
    int SpeedSampleMs = 1000;

Q_SIGNALS:
    // A tray balloon was shown (also where no tray exists).
    void BalloonShown(const QString& title, const QString& text);

private:
    QWidget* BuildDownloadPane();
    void BuildDownloadStatus();
    void BuildProjectActions();
    void ConnectDownloadManager();
    void ShutDownDownloads();
    // Applies the download settings and checks the connections item.
    void UpdateDownloadManager();
    // Before the projects are saved at exit.
    void EndDownloadsForExit();
    void UpdateProjectActions();
    // The project the project actions apply to: the nearest node's.
    TVQProject* TargetProject() const;
    // Starts or resumes (or retries the failures) unless another process downloads the project
    // (said in the status bar, and when interactive in a message, as is a missing starting
    // address).
    bool LaunchProject(TVQProject* project, bool resume, bool interactive, bool retryFailed = false);
    void LoadProgress(int percent);
    void actStartExecute();
    void actResumeExecute();
    void actRetryFailedExecute();
    void actStopAllExecute();
    void actResetAllExecute();
    void actStartAllExecute();
    void BGTimerTimer();
    void SampleSpeed();
    void ShowBalloon(const QString& title, const QString& text, int icon);
    QString ProgressText(TVQProject* project);
    void ProjectStarted(TVQProject* project);
    void ProjectAddImage(TVQProject* project, int index);
    void ProjectDone(TVQProject* project);
    void ProjectStopped(TVQProject* project, const QString& text);
    // A run that ended on an error, or could not begin: the status bar and a warning balloon.
    void ReportProjectError(TVQProject* project, const QString& message);
    // Download rows.
    QTreeWidgetItem* RowOf(const TDownloadItem& item) const;
    void SetRowIcon(QTreeWidgetItem* row, int image);
    void DMStart(TDownloadItem& item);
    void DMWorkBegin(TDownloadItem& item, qint64 total);
    void DMWork(TDownloadItem& item, qint64 count);
    void DMPhaseChanged(TDownloadItem& item);
    void DMDeleteItem(TDownloadItem& item);
    void DMDone(TDownloadItem& item, const QString& method);
    void DMFailed(TDownloadItem& item);
    void DMRedirect(TDownloadItem& item, const QString& dest);
    void OwnDownloadDone(TDownloadItem& item);
    void RemoveFreeRows();
    TDownloadItem* AddOwnDownload(const QString& address, const QString& dir, const QString& userAgent);

    // The browser page parser, made when the first project that needs it starts (the browser
    // engine starts with it), with one download row per busy instance and the sticker.
    TSKLinkExtractor* EnsureLinkExtractor();
    QTreeWidgetItem* InstanceRow(const TSKChromium* instance, bool add);
    // "Loading [%1]", "Parsing [%1]" with the instance's page.
    void ShowInstanceRow(TSKChromium* instance, const QString& caption);
    void LinkExtParseEnd(TSKChromium* instance);
    void LinkExtStatusMessage(TSKChromium* instance, const QString& message);
    void LinkExtShowSticker(const QString& message, const QString& code);

    std::unique_ptr<TSKLinkExtractor> FLinkExtractor;
    QLabel* lblSticker = nullptr;
    QString FStickerCode;
    std::unique_ptr<TDownloadManager> FDM;
    int FFilesDownloaded = 0;
    int FSavePageCount = 0;
    TVQProject* FCompletedProject = nullptr;
    quint32 FBGTimerCnt = 0;
    int FSaveDownloadItemCount = 0;
    QString FCopyUrl;
    bool FCompactDownloads = false;
    // Speed statistics of the running project: the last 10 samples (bytes per second).
    qint64 FSpeedLastTick = 0;
    qint64 FSpeedLastTotal = 0;
    double FSpeedSamples[10] = {};
    int FSpeedCount = 0;
    int FSpeedNext = 0;
    struct TRowState
    {
        QTreeWidgetItem* Row = nullptr;
        int Percent = -1;
        qint64 Seconds = 0;
    };
    QHash<const TDownloadItem*, TRowState> FRows;
    std::map<const TVQProject*, std::unique_ptr<QLockFile>> FRunLocks;

    QWidget* pnlDownloads = nullptr;
    QTreeWidget* lvDownloadItems = nullptr;
    TDownloadStrip* pbDownlodStatus = nullptr;
    QProgressBar* LoadPB = nullptr;
    TElidedLabel* SB[3] = {};
    QTimer* BGTimer = nullptr;
    QToolBar* tbMain = nullptr;
    QMenu* mnuConnections = nullptr;
    QActionGroup* grpConnections = nullptr;
    QMenu* pmDownloads = nullptr;
    QAction* actCopyUrl = nullptr;
    QAction* actStart = nullptr;
    QAction* actResume = nullptr;
    QAction* actRetryFailed = nullptr;
    QAction* actStop = nullptr;
    QAction* actStartAll = nullptr;
    QAction* actStopAll = nullptr;
    QAction* actResetAll = nullptr;
    QAction* actProperties = nullptr;
    QAction* actContribute = nullptr;
};
