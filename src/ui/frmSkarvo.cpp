#include "ui/frmSkarvo.h"

#include "core/FileUtils.h"
#include "core/ProgramSettings.h"
#include "crawl/UrlUtils.h"
#include "project/Project.h"
#include "project/ProjectExport.h"
#include "project/ProjectTree.h"
#include "ui/MessageBoxes.h"
#include "ui/ProjectTreeView.h"
#include "ui/SingleInstance.h"
#include "ui/Styles.h"
#include "ui/WindowPlacement.h"
#include "ui/frmConfirmDelete.h"
#include "ui/frmSplashScreen.h"
#include "viewer/FileListView.h"
#include "viewer/ThumbCache.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QUrlQuery>
#include <QWindow>

namespace {

bool gRestartRequested = false;

const QString kProjectFileFilter = QStringLiteral("Skarvo Projects (*.skprj *.skp);;All Files (*)");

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
        connect(FInstance, &TSingleInstance::ShowRequested, this, &TfrmSkarvo::RestoreWindow);
        connect(FInstance, &TSingleInstance::CloseRequested, this, &TfrmSkarvo::RequestClose);
    }

    // FormCreate
    InitApp();
    AdjustForDpi(screen() ? screen()->logicalDotsPerInch() : 96);
    SetCompactDownloads(Settings.CompactDownloads);
}

TfrmSkarvo::~TfrmSkarvo()
{
    qApp->removeEventFilter(this);
    // The tree refers to the projects, the projects to the download manager.
    delete FTree;
    FProjects.reset();
    ShutDownDownloads();
}

bool TfrmSkarvo::RestartRequested()
{
    return gRestartRequested;
}

bool TfrmSkarvo::IsProjectRunning() const
{
    return FProjects && FProjects->StartedProject();
}

void TfrmSkarvo::InitApp()
{
    FCallbackTimer = new QTimer(this);
    FCallbackTimer->setInterval(50);
    FVideoW = 480;
    FVideoH = 600;

    BuildActions();
    BuildMenus();
    BuildProjectActions();
    BuildStylesMenu();
    FPageDownloadDir.clear();
    FExtractedTempFiles = 0;
    FClosing = false;

    FSplash = new TfrmSplashScreen;
    FSplash->show();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    BuildPanes();
    BuildDownloadStatus();
    BuildTrayIcon();
    QApplication::setApplicationDisplayName(AppTitle());
    UpdateCaption();

    Settings.VideoZoom = NormalizeVideoZoom(Settings.VideoZoom);

    UpdateSettings();
    RestoreWindowPosition();

    LoadProjects();

    qApp->installEventFilter(this);

    delete FSplash;
    FSplash = nullptr;

    tmStart = new QTimer(this);
    tmStart->setSingleShot(true);
    tmStart->setInterval(0);
    connect(tmStart, &QTimer::timeout, this, [this] { RunGuarded([this] { tmStartTimer(); }); });
    tmStart->start();
    FActive = true;
}

void TfrmSkarvo::BuildActions()
{
    actFit = new QAction(QStringLiteral("&Shrink Image"), this);
    actFit->setCheckable(true);
    actFit->setStatusTip(QStringLiteral("Shrink image to fit window"));
    actFit->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));

    actDropBasket = new QAction(QStringLiteral("Show &Drop Basket"), this);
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
    connect(project, &QMenu::aboutToShow, this, &TfrmSkarvo::UpdateActions);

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
        item->setChecked(name == Settings.StyleName);
        grpStyles->addAction(item);
    }
    connect(grpStyles, &QActionGroup::triggered, this, [this](QAction* item) { RunGuarded([&] { StyleClick(item); }); });
}

void TfrmSkarvo::StyleClick(QAction* item)
{
    Settings.StyleName = item->text();
    if (!IsProjectRunning() || Confirm(QStringLiteral("Restart to apply the new theme?")))
        RequestRestart();
}

void TfrmSkarvo::BuildPanes()
{
    tvProjects = new TProjectTreeView;
    tvProjects->setObjectName(QStringLiteral("tvProjects"));
    BuildFileList();
    pnlPreview = new QLabel;
    pnlPreview->setObjectName(QStringLiteral("pnlPreview"));
    pnlPreview->setAlignment(Qt::AlignCenter);
    pnlPreview->setPixmap(QIcon(QStringLiteral(":/icons/skarvo.svg")).pixmap(96, 96));
    pnlPreview->setMinimumWidth(120);

    splFiles = new QSplitter(Qt::Horizontal);
    splFiles->addWidget(FFileListView);
    splFiles->addWidget(pnlPreview);
    splFiles->setStretchFactor(0, 1);
    splFiles->setStretchFactor(1, 2);

    splRight = new QSplitter(Qt::Vertical);
    splRight->addWidget(splFiles);
    splRight->addWidget(BuildDownloadPane());
    splRight->setStretchFactor(0, 1);
    splRight->setCollapsible(0, false);

    splMain = new QSplitter(Qt::Horizontal);
    splMain->setObjectName(QStringLiteral("splMain"));
    splMain->addWidget(tvProjects);
    splMain->addWidget(splRight);
    splMain->setStretchFactor(1, 1);
    splMain->setSizes({240, FDesignSize.width() - 240});
    splFiles->setSizes({380, 480});
    splRight->setSizes({FDesignSize.height() - 180, 140});
    setCentralWidget(splMain);

    lblConnectionInfo = new QLabel;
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
    lblConnectionInfo->setText(QStringLiteral("DL speed limit: %1, %2 connections")
                                   .arg(SpeedLimitText(Settings.MaxDownloadSpeed))
                                   .arg(Settings.ParallelConnections));
}

void TfrmSkarvo::UpdateCaption()
{
    const TProjectNode* selected = tvProjects ? tvProjects->SelectedNode() : nullptr;
    setWindowTitle(selected ? QStringLiteral("%1 - %2").arg(selected->Text(), ProductName) : ProductName);
}

void TfrmSkarvo::AdjustForDpi(double dpi)
{
    // Qt already scales device-independent pixels on high-resolution screens; dpi differs
    // from 96 only where the desktop asks for larger fonts without scaling.
    const double scale = dpi / 96.0;
    FThumbCellSize = QSize(qRound(126 * scale), qRound(110 * scale));
    FSmallIconSize = qRound(16 * scale);
    FLargeIconSize = qRound(32 * scale);
    FLargeImageSize = QSize(qRound(100 * scale), qRound(112 * scale));
    tvProjects->setIconSize(QSize(FSmallIconSize, FSmallIconSize));
    SetCompactDownloads(FCompactDownloads);
    FFileListView->ThumbCellSize = FThumbCellSize;
    FFileListView->UpdateListViewThumbView();
}

void TfrmSkarvo::RestoreWindowPosition()
{
    TProgramSettings& s = Settings;
    QRect bounds;
    if (s.FormWidth * s.FormHeight != 0) {
        QList<QRect> areas;
        for (QScreen* screen : QGuiApplication::screens())
            areas << screen->availableGeometry();
        bounds = ClampToWorkArea(QRect(s.FormLeft, s.FormTop, s.FormWidth, s.FormHeight), areas);
        if (s.ProjectTVWidth > 0)
            splMain->setSizes({s.ProjectTVWidth, std::max(1, bounds.width() - s.ProjectTVWidth)});
        if (s.ImagesLVWidth > 0)
            splFiles->setSizes({s.ImagesLVWidth, std::max(1, bounds.width() - s.ProjectTVWidth - s.ImagesLVWidth)});
        if (s.DownloadsLVHeight > 0)
            splRight->setSizes({std::max(1, bounds.height() - s.DownloadsLVHeight), s.DownloadsLVHeight});
    } else {
        // First start: the designed size, centred on the primary monitor.
        const QScreen* primary = QGuiApplication::primaryScreen();
        const QRect area = primary ? primary->availableGeometry() : QRect(0, 0, 1280, 800);
        bounds = QRect(QPoint(0, 0), FDesignSize.boundedTo(area.size()));
        bounds.moveCenter(area.center());
        s.ProjectTVWidth = splMain->sizes().value(0);
        s.ImagesLVWidth = splFiles->sizes().value(0);
        s.DownloadsLVHeight = splRight->sizes().value(1);
        s.ImageShrink = true;
        s.Maximized = false;
    }
    setGeometry(bounds);
    if (s.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    actFit->setChecked(s.ImageShrink);
    actDropBasket->setChecked(s.ShowDropBasket);
}

void TfrmSkarvo::SaveWindowPosition()
{
    TProgramSettings& s = Settings;
    const bool maximized = isMaximized();
    if (!maximized) {
        const QRect r = geometry();
        s.FormLeft = r.left();
        s.FormTop = r.top();
        s.FormWidth = r.width();
        s.FormHeight = r.height();
    }
    s.Maximized = maximized;
    s.ProjectTVWidth = splMain->sizes().value(0);
    s.ImagesLVWidth = splFiles->sizes().value(0);
    if (!FCompactDownloads)
        s.DownloadsLVHeight = splRight->sizes().value(1);
    s.ImageShrink = actFit->isChecked();
    s.ShowDropBasket = actDropBasket->isChecked();
    s.DBLeft = geometry().left() + geometry().width() - 40;
    s.DBTop = geometry().top();
    s.CompactDownloads = FCompactDownloads;
}

void TfrmSkarvo::tmStartTimer()
{
    if (FCloseRequested) {
        close();
        return;
    }
    StartNextProject();
    if (Settings.SpeedLimitWarning && Settings.MaxDownloadSpeed > 0) {
        Settings.SpeedLimitWarning = false;
        ShowWarning(QStringLiteral("The maximum download speed is limited to %1 KB/s. You can change connection settings "
                                   "in the program preferences or by clicking on a corresponding area of the statusbar.")
                        .arg(Settings.MaxDownloadSpeed));
    }
    ImportFromImportDir();
    BGTimer->start();
}

void TfrmSkarvo::FinalizeApp()
{
    if (FClosing)
        return;
    FClosing = true;
    // Each block on its own: a failure in one must not keep the settings from being written.
    try {
        qApp->removeEventFilter(this);
        SaveWindowPosition();
    } catch (...) {
    }
    try {
        if (FProjects) {
            // Thumbnails still being made store their positions before the lists are saved.
            if (FThumbCache)
                FThumbCache->CloseCacheFile();
            EndDownloadsForExit();
            for (int i = 0; i < FProjects->Count(); ++i)
                FProjects->Items(i)->DetachEvents();
            if (QDir(Settings.AppDataDir).exists())
                FTree->SaveProjects();
        }
    } catch (...) {
    }
    delete FTree;
    FTree = nullptr;
    FProjects.reset();
    if (!Settings.PendingAppDataDir.isEmpty())
        Settings.AppDataDir = Settings.PendingAppDataDir;
    try {
        WriteProgramSettings();
    } catch (...) {
    }
    if (FTrayIcon)
        FTrayIcon->hide();
}

void TfrmSkarvo::closeEvent(QCloseEvent* event)
{
    hide();
    FinalizeApp();
    event->accept();
    // Closing the main window ends the program, whatever other windows are still about.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TfrmSkarvo::showEvent(QShowEvent* event)
{
    TSKForm::showEvent(event);
    // The native window exists from the first show on; follow it across monitors.
    if (!FScreenWatched && windowHandle()) {
        FScreenWatched = true;
        connect(windowHandle(), &QWindow::screenChanged, this,
                [this](QScreen* screen) { AdjustForDpi(screen ? screen->logicalDotsPerInch() : 96); });
    }
}

void TfrmSkarvo::changeEvent(QEvent* event)
{
    TSKForm::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (isMaximized()) {
        // The normal bounds are kept for the next start while the window is maximised.
        const QRect r = normalGeometry();
        if (r.isValid()) {
            Settings.FormLeft = r.left();
            Settings.FormTop = r.top();
            Settings.FormWidth = r.width();
            Settings.FormHeight = r.height();
        }
    }
    if (isMinimized() && Settings.MinimizeToTray && QSystemTrayIcon::isSystemTrayAvailable())
        QTimer::singleShot(0, this, [this] { HideToTray(); });
}

bool TfrmSkarvo::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->window() == this)
        return HandleKey(static_cast<QKeyEvent*>(event));
    return TSKForm::eventFilter(watched, event);
}

bool TfrmSkarvo::HandleKey(QKeyEvent* event)
{
    // Keys belong to the name being edited in the tree.
    if (FEditingTree)
        return false;
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (qobject_cast<QComboBox*>(QApplication::focusWidget()))
        return false;
    switch (event->key()) {
    case Qt::Key_Escape:
        if (Settings.MinimizeByEscape) {
            if (Settings.MinimizeToTray)
                TrayAction();
            else
                showMinimized();
        }
        return true;
    case Qt::Key_Asterisk:
        actFit->trigger();
        return true;
    case Qt::Key_Backslash:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Mark as favourite and open the selected file come with the file list.
        return true;
    default:
        return false;
    }
}

void TfrmSkarvo::TrayIconActivated(int reason)
{
    if (reason == QSystemTrayIcon::Trigger) {
        if (Settings.SingleClickToOpen)
            TrayAction();
        else if (isVisible())
            activateWindow();
    } else if (reason == QSystemTrayIcon::DoubleClick && !Settings.SingleClickToOpen) {
        TrayAction();
    }
}

void TfrmSkarvo::TrayAction()
{
    if (Settings.MinimizeToTray && isVisible() && !isMinimized()) {
        if (QApplication::applicationState() == Qt::ApplicationActive && !QApplication::activeModalWidget())
            HideToTray();
        else
            activateWindow();
        return;
    }
    ShowFromTray();
}

void TfrmSkarvo::HideToTray()
{
    // Without a tray there is no way back to a hidden window: it stays minimised instead.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (Settings.FirstRun) {
        FTrayIcon->showMessage(ProductName,
                               QStringLiteral("To show the Main Window click this icon or double-click on the Drop Basket"),
                               QSystemTrayIcon::Information, 5000);
        Settings.FirstRun = false;
    }
    hide();
}

void TfrmSkarvo::ShowFromTray()
{
    showNormal();
    raise();
    activateWindow();
}

void TfrmSkarvo::RestoreWindow()
{
    if (FClosing)
        return;
    if (isMinimized() || !isVisible())
        showNormal();
    show();
    raise();
    activateWindow();
}

void TfrmSkarvo::RequestClose()
{
    if (FActive)
        close();
    else
        FCloseRequested = true;
}

void TfrmSkarvo::RequestRestart()
{
    gRestartRequested = true;
    close();
}

void TfrmSkarvo::OpenSupportPage()
{
    QUrl url{QString(MakerSupportUrl)};
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("product"), ProductName);
    query.addQueryItem(QStringLiteral("version"), Settings.ShortVersion);
    url.setQuery(query);
    QDesktopServices::openUrl(url);
}

void TfrmSkarvo::ShowAbout()
{
    QMessageBox::about(this, QStringLiteral("About %1").arg(ProductName),
                       QStringLiteral("<h3>%1</h3><p>Version %2 (build %3)</p><p>Downloads the images, media and other "
                                      "files of whole websites.</p><p><a href=\"%4\">%4</a></p>")
                           .arg(AppTitle(), Settings.ProgramVersion, Settings.BuildNumber, MakerSiteUrl));
}

// ---- Project tree

void TfrmSkarvo::LoadProjects()
{
    FProjects = std::make_unique<TVQProjects>();
    FTree = new TProjectTree(FProjects.get(), this);
    FTree->OnInitProject = [this](TVQProject* project) { InitProject(project); };
    // What loaded before a failure stays; the rest of the tree is built all the same.
    RunGuarded([this] { FTree->Load(); });
    TProjectNode* browser = FTree->AddBrowserEntry();
    ConnectProjectTree();
    for (TProjectNode* node : FTree->AllNodes())
        UpdateNode(node);
    tvProjects->scrollTo(FTree->IndexOf(browser));

    // A project that ran when the program ended resumes.
    for (int i = 0; i < FProjects->Count(); ++i)
        if (FProjects->Items(i)->Status() == psStarted)
            FProjects->Items(i)->SetStatus(psQueued);
    UpdateActions();
}

void TfrmSkarvo::ConnectProjectTree()
{
    tvProjects->SetProjectTree(FTree);
    connect(tvProjects->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        UpdateCaption();
        ShowSelectedNode();
        UpdateActions();
    });
    connect(FTree, &QAbstractItemModel::dataChanged, this, &TfrmSkarvo::UpdateCaption);
    connect(FTree, &QAbstractItemModel::rowsRemoved, this, &TfrmSkarvo::UpdateActions);
    // Folder rows point at tree nodes, and a deleted project must not stay listed: list the
    // selected node afresh whenever the tree's rows change under such a view.
    const auto refreshFiles = [this] {
        TVQProject* shown = FFileListView->Model()->Project();
        if (!shown || !FTree->GetNodeByProject(shown))
            ShowSelectedNode();
    };
    connect(FTree, &QAbstractItemModel::rowsRemoved, this, refreshFiles);
    connect(FTree, &QAbstractItemModel::rowsInserted, this, refreshFiles);
    connect(FTree, &QAbstractItemModel::rowsMoved, this, refreshFiles);
    connect(tvProjects, &QWidget::customContextMenuRequested, this, &TfrmSkarvo::ShowProjectMenu);
    connect(tvProjects, &TProjectTreeView::DeleteRequested, this,
            [this](bool shift) { RunGuarded([&] { DeleteProjectOrFolder(shift); }); });
    connect(tvProjects, &TProjectTreeView::NodeDropped, this, [this](TProjectNode* node, TProjectNode* target) {
        RunGuarded([&] { FTree->MoveNode(node, target); });
    });
    connect(tvProjects, &TProjectTreeView::EditingChanged, this, [this](bool editing) {
        FEditingTree = editing;
        UpdateActions();
    });
}

void TfrmSkarvo::UpdateActions()
{
    if (!FTree)
        return;
    const bool idle = !FEditingTree;
    const TProjectNode* node = GetNearestNode();
    const bool projectOrFolder = node && (node->IsProject() || node->IsFolder());
    actNewFolder->setEnabled(idle && GetNearestNodeForCreatingProject());
    actRename->setEnabled(idle && projectOrFolder);
    actDeleteProject->setEnabled(idle && projectOrFolder);
    actExport->setEnabled(idle && GetNearestProject());
    actExportClipboard->setEnabled(actExport->isEnabled());
    for (QAction* a : {actDeleteCompleted, actFindActive, actSortProjects, actImport, actImportClipboard})
        a->setEnabled(idle);
    UpdateProjectActions();
}

void TfrmSkarvo::ShowProjectMenu(const QPoint& pos)
{
    FPopupNode = tvProjects->indexAt(pos);
    UpdateActions();
    pmProjects->exec(tvProjects->viewport()->mapToGlobal(pos));
    FPopupNode = QPersistentModelIndex();
    UpdateActions();
}

TProjectNode* TfrmSkarvo::GetNearestNode() const
{
    if (!FTree)
        return nullptr;
    if (TProjectNode* popup = FTree->NodeOf(FPopupNode))
        return popup;
    return tvProjects->SelectedNode();
}

TProjectNode* TfrmSkarvo::GetNearestNodeForCreatingProject() const
{
    return FTree ? FTree->NodeForCreatingProject(GetNearestNode()) : nullptr;
}

TVQProject* TfrmSkarvo::GetNearestProject() const
{
    const TProjectNode* node = GetNearestNode();
    return node && node->IsProject() ? node->Project() : nullptr;
}

TProjectNode* TfrmSkarvo::InsertProject(TVQProject* project, TProjectNode* target, bool autoSelect)
{
    if (!project)
        return nullptr;
    if (!target)
        target = GetNearestNodeForCreatingProject();
    TProjectNode* node = FTree->InsertProject(project, target);
    if (autoSelect && !FProjects->StartedProject())
        tvProjects->SelectNode(node);
    else
        tvProjects->scrollTo(FTree->IndexOf(node));
    return node;
}

TProjectNode* TfrmSkarvo::GetDefDropFolderNode(const QString& path)
{
    return FTree->GetDefDropFolderNode(path);
}

void TfrmSkarvo::SaveProjects(TVQProject* project)
{
    FTree->SaveProjects(project);
}

void TfrmSkarvo::UpdateNode(TProjectNode* node)
{
    FTree->UpdateNode(node);
}

void TfrmSkarvo::actNewFolderExecute()
{
    TProjectNode* folder = FTree->NewFolder(GetNearestNodeForCreatingProject());
    tvProjects->SelectNode(folder);
    tvProjects->edit(FTree->IndexOf(folder));
}

void TfrmSkarvo::actRenameExecute()
{
    TProjectNode* node = GetNearestNode();
    if (node && (node->IsProject() || node->IsFolder()))
        tvProjects->edit(FTree->IndexOf(node));
}

void TfrmSkarvo::DeleteProjectOrFolder(bool shift)
{
    const QPersistentModelIndex index = FTree->IndexOf(GetNearestNode());
    const TProjectNode* nearest = FTree->NodeOf(index);
    if (!nearest || !(nearest->IsProject() || nearest->IsFolder()))
        return;
    TDeleteOptions options;
    options.DeleteFiles = Settings.DeletePicturesWhenDeletingProject;
    options.ToRecycleBin = Settings.DeleteFilesToRecycleBin != shift;
    if (Settings.ConfirmDeleteProject && !TfrmConfirmDelete::Execute(this, options))
        return;
    // The node may have gone while the dialog was open.
    TProjectNode* node = FTree->NodeOf(index);
    if (!node)
        return;
    tvProjects->setUpdatesEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([this] {
        QApplication::restoreOverrideCursor();
        tvProjects->setUpdatesEnabled(true);
        tvProjects->scrollTo(tvProjects->currentIndex());
        UpdateCaption();
        UpdateActions();
    });
    FTree->DeleteNode(node, options);
}

void TfrmSkarvo::actDeleteCompletedExecute()
{
    tvProjects->SelectNode(FTree->EnsureProjectRoot());
    FTree->DeleteCompletedProjects();
    tvProjects->SelectNode(FTree->ProjectRoot());
}

void TfrmSkarvo::actFindActiveExecute()
{
    if (TProjectNode* node = FTree->GetNodeByProject(FProjects->StartedProject()))
        tvProjects->SelectNode(node);
}

// ---- Export and import

void TfrmSkarvo::actExportExecute()
{
    TVQProject* project = GetNearestProject();
    if (!project)
        return;
    QString name = SanitizeFileName(project->Title(), u' ').replace(u'.', u'-');
    QFileDialog dialog(this, QString(), CollapseDoubled(name, u' ').trimmed(), kProjectFileFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("skprj"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        ExportProjectToFile(project, dialog.selectedFiles().first());
}

void TfrmSkarvo::ExportProjectToFile(TVQProject* project, const QString& fileName)
{
    WriteLinesFile(fileName, ExportProject(FTree, FTree->GetNodeByProject(project), *project));
}

void TfrmSkarvo::ExportProjectToClipboard(TVQProject* project)
{
    QGuiApplication::clipboard()->setText(CrLfText(ExportProject(FTree, FTree->GetNodeByProject(project), *project)));
    ShowInfo(QStringLiteral("Project has been copied to clipboard."));
}

void TfrmSkarvo::actImportExecute()
{
    QFileDialog dialog(this, QStringLiteral("Import Project"), QString(), kProjectFileFilter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        ImportProjectFromFile(dialog.selectedFiles().first());
}

void TfrmSkarvo::WarnIfNewerVersion(const QString& formatVersion)
{
    if (IsNewerVersion(ProjectFormatVersion, formatVersion))
        ShowWarning(QStringLiteral("This project has been created with newer version of %1 and may not be downloaded "
                                   "correctly.\r\nIt is recommended to download and use the latest version from %2.")
                        .arg(ProductName, MakerSiteUrl));
}

void TfrmSkarvo::InsertImportedProject(std::unique_ptr<TVQProject> project)
{
    if (CanInsertImported(*FProjects, *project))
        InsertProject(project.release(), nullptr, true);
    else
        ShowWarning(QStringLiteral("That project is already in the list."));
}

void TfrmSkarvo::ImportProjectFromFile(const QString& fileName)
{
    QString path, version;
    std::unique_ptr<TVQProject> project = ImportProject(ReadLinesFile(fileName), path, version);
    WarnIfNewerVersion(version);
    InsertImportedProject(std::move(project));
}

void TfrmSkarvo::ImportProjectFromClipboard()
{
    QString path, version;
    std::unique_ptr<TVQProject> project =
        ImportProject(SplitTextLines(QGuiApplication::clipboard()->text()), path, version);
    WarnIfNewerVersion(version);
    if (project->StartUrls().Count() > 0)
        InsertImportedProject(std::move(project));
    else
        ShowWarning(QStringLiteral("Clipboard does not contain project data."));
}

void TfrmSkarvo::ImportProjectFile(const QString& fileName, bool withMessages)
{
    const QStringList lines = ReadLinesFile(fileName);
    QFile::remove(fileName);
    QString path, version;
    std::unique_ptr<TVQProject> project = ImportProject(lines, path, version);
    if (withMessages)
        WarnIfNewerVersion(version);
    if (CanInsertImported(*FProjects, *project)) {
        InsertProject(project.release(), FTree->GetDefDropFolderNode(path), withMessages);
    } else if (withMessages) {
        ShowWarning(QStringLiteral("This project is already in the list."));
        if (TProjectNode* existing = FTree->GetNodeByProject(FProjects->GetItemByRepositoryId(project->RepositoryId())))
            tvProjects->SelectNode(existing);
    }
}

void TfrmSkarvo::ImportFromImportDir()
{
    const QDir dir(ImportDir());
    bool first = true;
    for (const QString& name : dir.entryList({QStringLiteral("*.skprj")}, QDir::Files, QDir::Name)) {
        RunGuarded([&] { ImportProjectFile(dir.filePath(name), first); });
        first = false;
    }
}
