#pragma once

#include "ui/SKForm.h"

#include <QMainWindow>
#include <QPersistentModelIndex>
#include <QSize>

#include <memory>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSplitter;
class QSystemTrayIcon;
class QTimer;
class QListView;
class QTreeWidget;
class TfrmSplashScreen;
class TProjectNode;
class TProjectTree;
class TProjectTreeView;
class TSingleInstance;
class TVQProject;
class TVQProjects;

// The main window: owns, for the life of the program, the panes (project tree, file list,
// preview, downloads), the project collection and its tree, the tray icon, the timers and, as
// later layers arrive, the download manager and the viewer objects.
//
// Life cycle: the constructor runs InitApp (under a splash window), which loads the project
// tree; the first idle moment runs tmStart, which imports the project files waiting in the
// import folder; closing the window runs FinalizeApp once, which saves the tree, the projects
// and the layout and writes the settings.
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

    QLabel* ConnectionLabel() const { return lblConnectionInfo; }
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
    void TrayAction();
    void HideToTray();
    void ShowFromTray();
    void OpenSupportPage();
    void ShowAbout();
    void LoadProjects();
    void ConnectProjectTree();
    void UpdateActions();
    void ShowProjectMenu(const QPoint& pos);
    void WarnIfNewerVersion(const QString& formatVersion);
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
    QListView* lvImages = nullptr;
    QLabel* pnlPreview = nullptr;
    QTreeWidget* lvDownloads = nullptr;
    QLabel* pnlCompactDownloads = nullptr;
    QLabel* lblConnectionInfo = nullptr;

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
};
