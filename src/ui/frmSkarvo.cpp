/*
 * Builds and runs the program's main window. The constructor calls InitApp, which creates the
 * actions, menus and panes behind a splash screen, loads settings, passwords and projects, and
 * installs an application-wide event filter. It then schedules tmStartTimer for the first pass of
 * the event loop, where queued projects start. Shutdown goes through FinalizeApp, which saves
 * positions, projects and settings, each step on its own. ReleaseProjects then frees the views'
 * references, the tree and the projects, in that order. A close request that arrives before the
 * window is active is remembered and carried out by tmStartTimer. A restart is a file-scope flag
 * set before closing.
 */
#include "ui/frmSkarvo.h"

#include "browser/LinkExtractor.h"
#include "core/ProgramSettings.h"
#include "download/SitePasswords.h"
#include "project/Project.h"
#include "project/ProjectTree.h"
#include "ui/MessageBoxes.h"
#include "ui/ProjectTreeView.h"
#include "ui/SingleInstance.h"
#include "ui/Styles.h"
#include "ui/WindowPlacement.h"
#include "ui/frmAboutProgram.h"
#include "ui/frmDropBasket.h"
#include "ui/frmQueueList.h"
#include "ui/frmSplashScreen.h"
#include "viewer/ArchiveExtractor.h"
#include "viewer/FileListView.h"
#include "viewer/ThumbCache.h"

#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QUrlQuery>

namespace {

// At file scope so RestartRequested, which is static, can still report it after the window is
// gone.
bool gRestartRequested = false;

// Zero or a negative value means no limit. 1024 KB/s gives "1024 KB/s (8.0 Mbps)", since 1024 * 8
// / 1024 = 8, with the decimal sign of the current locale.
QString SpeedLimitText(int kbPerSec)
{
    if (kbPerSec <= 0)
        return QStringLiteral("(unlim)");
    return QStringLiteral("%1 KB/s (%2 Mbps)").arg(kbPerSec).arg(QLocale().toString(kbPerSec * 8.0 / 1024, 'f', 1));
}

} // namespace


TfrmSkarvo::TfrmSkarvo(TSingleInstance* instance, QWidget* parent) : TSKForm(parent), FInstance(instance)
{
    setObjectName(QStringLiteral("frmSkarvo"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/skarvo.svg")));
    resize(FDesignSize);
    // Requests may arrive while the splash lets events through during InitApp.
    if (FInstance) {
        // Connected before InitApp, so a second instance's requests are not lost during start-up.
        // RequestClose defers them until the window is active.
        connect(FInstance, &TSingleInstance::ShowRequested, this, &TfrmSkarvo::RestoreWindow);
        connect(FInstance, &TSingleInstance::CloseRequested, this, &TfrmSkarvo::RequestClose);
    }

    // FormCreate
    InitApp();
    // Needs tvProjects and the file list, which InitApp created. Without a screen, 96 dpi is
    // assumed, which gives a scale of 1.
    AdjustForDpi(screen() ? screen()->logicalDotsPerInch() : 96);
    SetCompactDownloads(Settings.CompactDownloads);
    InitBrowserTabs();
}

TfrmSkarvo::~TfrmSkarvo()
{
    // The event filter goes first, so no event is routed into a window being torn down.
    qApp->removeEventFilter(this);
    // Projects are released before the download machinery they use is shut down.
    ReleaseProjects();
    ShutDownDownloads();
    // A window of its own: nothing else takes it down.
    delete FDropBasket;
}

void TfrmSkarvo::ReleaseProjects()
{
    // The file pane's rows point at tree nodes and projects, and the window may still lay it
    // out (hiding it while it is taken down): it lets go of them first.
    if (FFileListView)
        FFileListView->ClearImageList();
    if (FQueueList)
        FQueueList->SetProject(nullptr);
    // Would otherwise point at a freed project.
    FShownProject = nullptr;
    // The tree refers to the projects, the projects to the download manager.
    delete FTree;
    // FinalizeApp and the destructor both call this method. The nulled pointer and the reset list
    // make the second call do nothing.
    FTree = nullptr;
    FProjects.reset();
}

bool TfrmSkarvo::RestartRequested()
{
    return gRestartRequested;
}

bool TfrmSkarvo::IsProjectRunning() const
{
    // False when no project list exists, which is the case before loading and after release.
    return FProjects && FProjects->StartedProject();
}

void TfrmSkarvo::InitApp()
{
    InitPageRequests();
    FVideoW = 480;
    FVideoH = 600;

    // Menus add the actions built just before them. BuildStylesMenu must follow BuildMenus, which
    // creates mnuStyles.
    BuildActions();
    BuildMenus();
    BuildProjectActions();
    BuildOptionsActions();
    BuildPreviewActions();
    BuildStylesMenu();
    FPageDownloadDir.clear();
    FExtractedTempFiles = 0;
    FClosing = false;

    FSplash = new TfrmSplashScreen;
    FSplash->show();
    // Lets the splash paint without user input reaching the half-built window.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    BuildPanes();
    BuildFileActions();
    InitDrops();
    BuildDownloadStatus();
    BuildTrayIcon();
    // The platform appends the display name to every window title that does not end with it:
    // the bare product name keeps "Project - Skarvo" and "About Skarvo" from naming it twice.
    QApplication::setApplicationDisplayName(ProductName);
    UpdateCaption();

    LoadMimeTable();
    LoadSitePasswords();
    // Normalised once here, before anything reads the zoom.
    Settings.VideoZoom = NormalizeVideoZoom(Settings.VideoZoom);

    // Writes lblConnectionInfo, which exists only after BuildPanes.
    UpdateSettings();
    RestoreWindowPosition();

    LoadProjects();

    // Installed only after the projects are loaded. Both FinalizeApp and the destructor remove it.
    qApp->installEventFilter(this);

    delete FSplash;
    FSplash = nullptr;

    tmStart = new QTimer(this);
    tmStart->setSingleShot(true);
    // A zero interval runs tmStartTimer once control reaches the event loop, after construction
    // has finished.
    tmStart->setInterval(0);
    connect(tmStart, &QTimer::timeout, this, [this] { RunGuarded([this] { tmStartTimer(); }); });
    tmStart->start();
    // Set last: until now RequestClose only records the request, and tmStartTimer carries it out.
    FActive = true;
}

void TfrmSkarvo::BuildActions()
{
    actFit = new QAction(QStringLiteral("&Shrink Image"), this);
    actFit->setCheckable(true);
    actFit->setStatusTip(QStringLiteral("Shrink image to fit window"));
    actFit->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));

    actDropBasket = new QAction(QStringLiteral("Show &Drop Basket"), this);
    actDropBasket->setObjectName(QStringLiteral("actDropBasket"));
    actDropBasket->setCheckable(true);

    actHelp = new QAction(QStringLiteral("&Contents"), this);
    actHelp->setStatusTip(QStringLiteral("Help Contents"));
    actHelp->setShortcut(QKeySequence::HelpContents);
    connect(actHelp, &QAction::triggered, this, [] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(Settings.ProgramDir + QStringLiteral("help/index.html")));
    });

    actWebSite = new QAction(QStringLiteral("Web Site"), this);
    connect(actWebSite, &QAction::triggered, this, [] { QDesktopServices::openUrl(QUrl(MakerSiteUrl)); });
    actSupport = new QAction(QStringLiteral("Technical Support"), this);
    connect(actSupport, &QAction::triggered, this, &TfrmSkarvo::OpenSupportPage);
    actContact = new QAction(QStringLiteral("Contact Us"), this);
    connect(actContact, &QAction::triggered, this, &TfrmSkarvo::OpenSupportPage);
    actAbout = new QAction(QStringLiteral("About..."), this);
    connect(actAbout, &QAction::triggered, this, &TfrmSkarvo::ShowAbout);

    // Builds a named action whose command always runs inside RunGuarded.
    const auto action = [this](const char* name, const QString& caption, const QString& hint,
                               const std::function<void()>& execute) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setStatusTip(hint);
        connect(a, &QAction::triggered, this, [execute] { RunGuarded(execute); });
        return a;
    };
    actNewFolder = action("actNewFolder", QStringLiteral("New Folder"), QString(), [this] { actNewFolderExecute(); });
    actRename = action("actRename", QStringLiteral("Rename"), QString(), [this] { actRenameExecute(); });
    actDeleteProject = action("actDeleteProject", QStringLiteral("Delete"), QStringLiteral("Delete selected project or folder"),
                              [this] { DeleteProjectOrFolder(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier); });
    actDeleteCompleted = action("actDeleteCompleted", QStringLiteral("&Delete Completed Projects"), QString(),
                                [this] { actDeleteCompletedExecute(); });
    actFindActive = action("actFindActive", QStringLiteral("Find Active Project"), QString(), [this] { actFindActiveExecute(); });
    actSortProjects = action("actSortProjects", QStringLiteral("Sort Projects"), QStringLiteral("Sort project tree alphabetically"),
                             [this] { FTree->Sort(nullptr, smFull); });
    actExport = action("actExport", QStringLiteral("Export..."), QString(), [this] { actExportExecute(); });
    actExportClipboard = action("actExportClipboard", QStringLiteral("Export to Clipboard"), QString(), [this] {
        if (TVQProject* project = GetNearestProject())
            ExportProjectToClipboard(project);
    });
    actImport = action("actImport", QStringLiteral("Import..."), QString(), [this] { actImportExecute(); });
    actImportClipboard = action("actImportClipboard", QStringLiteral("Import from Clipboard"), QString(),
                                [this] { ImportProjectFromClipboard(); });
    // BuildMenus runs after this method and adds actNew to both the menu bar and the tree's popup
    // menu.
    InitNewProject();

    actExit = new QAction(QStringLiteral("E&xit"), this);
    actExit->setShortcut(QKeySequence::Quit);
    connect(actExit, &QAction::triggered, this, &QWidget::close);
}

void TfrmSkarvo::BuildMenus()
{
    QMenu* project = menuBar()->addMenu(QStringLiteral("&Project"));
    project->setObjectName(QStringLiteral("mnuProject"));
    project->addAction(actNew);
    project->addAction(actNewFolder);
    project->addAction(actRename);
    project->addAction(actDeleteProject);
    project->addAction(actDeleteCompleted);
    project->addSeparator();
    project->addAction(actFindActive);
    project->addAction(actSortProjects);
    project->addSeparator();
    project->addAction(actImport);
    project->addAction(actImportClipboard);
    project->addAction(actExport);
    project->addAction(actExportClipboard);
    project->addSeparator();
    project->addAction(actExit);
    // The Project menu refreshes its actions' states each time it opens.
    connect(project, &QMenu::aboutToShow, this, &TfrmSkarvo::UpdateActions);

    // The popup reuses the same action objects, so enabling and checking are shared with the menu
    // bar.
    pmProjects = new QMenu(this);
    pmProjects->setObjectName(QStringLiteral("pmProjects"));
    pmProjects->addAction(actNew);
    pmProjects->addAction(actNewFolder);
    pmProjects->addAction(actRename);
    pmProjects->addAction(actDeleteProject);
    pmProjects->addSeparator();
    pmProjects->addAction(actExport);
    pmProjects->addAction(actExportClipboard);
    pmProjects->addSeparator();
    pmProjects->addAction(actFindActive);
    pmProjects->addAction(actSortProjects);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("mnuView"));
    view->addAction(actFit);
    view->addAction(actDropBasket);
    view->addSeparator();
    mnuStyles = view->addMenu(QStringLiteral("&Styles"));
    mnuStyles->setObjectName(QStringLiteral("mnuStyles"));

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    help->addAction(actHelp);
    help->addSeparator();
    help->addAction(actWebSite);
    help->addAction(actSupport);
    help->addAction(actContact);
    help->addSeparator();
    help->addAction(actAbout);
}

void TfrmSkarvo::BuildStylesMenu()
{
    grpStyles = new QActionGroup(this);
    grpStyles->setExclusive(true);
    for (const QString& name : StyleNames()) {
        QAction* item = mnuStyles->addAction(name);
        item->setCheckable(true);
        // Only the entry matching the saved style is checked; an unknown saved name leaves none
        // checked.
        item->setChecked(name == Settings.StyleName);
        grpStyles->addAction(item);
    }
    connect(grpStyles, &QActionGroup::triggered, this, [this](QAction* item) { RunGuarded([&] { StyleClick(item); }); });
}

void TfrmSkarvo::StyleClick(QAction* item)
{
    Settings.StyleName = item->text();
    // The new name is kept either way. With no project running, the restart happens without
    // asking; with one running, only after the user confirms.
    if (!IsProjectRunning() || Confirm(QStringLiteral("Restart to apply the new theme?")))
        RequestRestart();
}

void TfrmSkarvo::BuildPanes()
{
    tvProjects = new TProjectTreeView;
    tvProjects->setObjectName(QStringLiteral("tvProjects"));
    BuildFileList();
    pnlPreview = BuildPreview();
    pnlPreview->setMinimumWidth(120);

    splFiles = new QSplitter(Qt::Horizontal);
    splFiles->addWidget(FFileListView);
    splFiles->addWidget(pnlPreview);
    splFiles->setStretchFactor(0, 1);
    splFiles->setStretchFactor(1, 2);

    splRight = new QSplitter(Qt::Vertical);
    splRight->addWidget(BuildRightNotebook(splFiles));
    splRight->addWidget(BuildDownloadPane());
    splRight->setStretchFactor(0, 1);
    splRight->setCollapsible(0, false);

    splMain = new QSplitter(Qt::Horizontal);
    splMain->setObjectName(QStringLiteral("splMain"));
    splMain->addWidget(tvProjects);
    splMain->addWidget(splRight);
    splMain->setStretchFactor(1, 1);
    // The project tree starts 240 pixels wide, and the right side takes the rest of the design
    // width.
    splMain->setSizes({240, FDesignSize.width() - 240});
    splFiles->setSizes({380, 480});
    // The download pane starts 140 pixels high, below the notebook.
    splRight->setSizes({FDesignSize.height() - 180, 140});
    setCentralWidget(splMain);

    // Created here but placed elsewhere; UpdateSettings keeps its text current.
    lblConnectionInfo = new TElidedLabel;
    lblConnectionInfo->setObjectName(QStringLiteral("lblConnectionInfo"));
}

void TfrmSkarvo::BuildTrayIcon()
{
    FTrayIcon = new QSystemTrayIcon(windowIcon(), this);
    FTrayIcon->setToolTip(AppTitle() + u'\n' + QStringLiteral("(click to show/hide the main window)"));
    connect(FTrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { RunGuarded([&] { TrayIconActivated(reason); }); });
    FTrayIcon->show();
}

void TfrmSkarvo::UpdateSettings()
{
    UpdateDownloadManager();
    if (FLinkExtractor)
        FLinkExtractor->PageTimeLimitMs = Settings.BrowserPageTimeLimit * 1000;
    lblConnectionInfo->setText(QStringLiteral("DL speed limit: %1, %2 connections")
                                   .arg(SpeedLimitText(Settings.MaxDownloadSpeed))
                                   .arg(Settings.ParallelConnections));
}

void TfrmSkarvo::UpdateCaption()
{
    const TProjectNode* selected = tvProjects ? tvProjects->SelectedNode() : nullptr;
    // With a selected node the title reads "node - product", otherwise just the product name.
    setWindowTitle(selected ? QStringLiteral("%1 - %2").arg(selected->Text(), ProductName) : ProductName);
}

void TfrmSkarvo::AdjustForDpi(double dpi)
{
    // Qt already scales device-independent pixels on high-resolution screens; dpi differs
    // from 96 only where the desktop asks for larger fonts without scaling.
    const double scale = dpi / 96.0;
    FDpiScale = scale;
    // At 120 dpi the scale is 1.25. Thumbnail cells become 158 x 138, small icons 20 and large
    // icons 40.
    FThumbCellSize = QSize(qRound(126 * scale), qRound(110 * scale));
    FSmallIconSize = qRound(16 * scale);
    FLargeIconSize = qRound(32 * scale);
    FLargeImageSize = QSize(qRound(100 * scale), qRound(112 * scale));
    tvProjects->setIconSize(QSize(FSmallIconSize, FSmallIconSize));
    // Reapplies the current compact mode so the download pane picks up the new sizes.
    SetCompactDownloads(FCompactDownloads);
    FFileListView->ThumbCellSize = FThumbCellSize;
    FFileListView->UpdateListViewThumbView();
    RecalcBrowserTabWidth(false);
}

void TfrmSkarvo::tmStartTimer()
{
    // A close requested before the window became active is carried out here, before any project
    // starts.
    if (FCloseRequested) {
        close();
        return;
    }
    StartNextProject();
    if (Settings.SpeedLimitWarning && Settings.MaxDownloadSpeed > 0) {
        // Cleared before showing, so the warning appears only once.
        Settings.SpeedLimitWarning = false;
        ShowWarning(QStringLiteral("The maximum download speed is limited to %1 KB/s. You can change connection settings "
                                   "in the program preferences or by clicking on a corresponding area of the statusbar.")
                        .arg(Settings.MaxDownloadSpeed));
    }
    ImportFromImportDir();
    // The background timer starts only after start-up work is done.
    BGTimer->start();
}

void TfrmSkarvo::FinalizeApp()
{
    // Closing can reach this more than once; only the first call runs.
    if (FClosing)
        return;
    FClosing = true;
    // Each block on its own: a failure in one must not keep the settings from being written.
    try {
        FinalizePreview();
        qApp->removeEventFilter(this);
        SaveWindowPosition();
        FinalizeDrops();
    } catch (...) {
    }
    try {
        if (FProjects) {
            // Thumbnails still being made store their positions before the lists are saved.
            if (FThumbCache)
                FThumbCache->CloseCacheFile();
            EndDownloadsForExit();
            // Every project's events are detached before the tree is saved and the projects are
            // freed.
            for (int i = 0; i < FProjects->Count(); ++i)
                FProjects->Items(i)->DetachEvents();
            // The project list is not written when the data folder no longer exists.
            if (QDir(Settings.AppDataDir).exists())
                FTree->SaveProjects();
        }
    } catch (...) {
    }
    // Outside the try blocks, so projects are released even when saving failed.
    ReleaseProjects();
    // A pending data folder takes effect only now, after the projects were saved into the current
    // one, so the settings written next point at the new folder.
    if (!Settings.PendingAppDataDir.isEmpty())
        Settings.AppDataDir = Settings.PendingAppDataDir;
    try {
        WriteProgramSettings();
    } catch (...) {
    }
    if (FTrayIcon)
        FTrayIcon->hide();
}

void TfrmSkarvo::RequestClose()
{
    // Before InitApp finishes the window is not active, so the close waits for tmStartTimer.
    if (FActive)
        close();
    else
        FCloseRequested = true;
}

void TfrmSkarvo::RequestRestart()
{
    gRestartRequested = true;
    // The flag is set before closing, so RestartRequested is already true once the window has
    // closed.
    close();
}

void TfrmSkarvo::OpenSupportPage()
{
    QUrl url{QString(MakerSupportUrl)};
    QUrlQuery query;
    // The support page receives the product name and version as query items.
    query.addQueryItem(QStringLiteral("product"), ProductName);
    query.addQueryItem(QStringLiteral("version"), Settings.ShortVersion);
    url.setQuery(query);
    QDesktopServices::openUrl(url);
}

void TfrmSkarvo::ShowAbout()
{
    ShowAboutProgram(this);
}
