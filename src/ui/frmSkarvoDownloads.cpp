// The main window's project control and download status: the project actions, the queue of
// projects, the disk and speed watch, the download list and its strip, the window's own
// downloads.

#include "ui/frmSkarvo.h"

#include "browser/Chromium.h"
#include "browser/LinkExtractor.h"
#include "browser/frmBrowserDialog.h"
#include "core/DiskSpace.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/InstanceLock.h"
#include "core/ProgramSettings.h"
#include "crawl/ProjectStatistics.h"
#include "download/DownloadManager.h"
#include "download/DownloadSettings.h"
#include "project/Project.h"
#include "project/ProjectTree.h"
#include "ui/DownloadStrip.h"
#include "ui/MessageBoxes.h"
#include "ui/ProgramImages.h"
#include "ui/ProjectTreeView.h"
#include "ui/frmProgramSettings.h"
#include "viewer/FileListView.h"

#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLockFile>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>

namespace {

// Column indexes of lvDownloadItems in header order, from dcUrl = 0 to dcSpeed = 4;
// BuildDownloadPane also uses them to index its widths array.
enum TDownloadColumn { dcUrl, dcStatus, dcSize, dcDone, dcSpeed };

// URL-column text of a row that is kept as a free slot; RowFree goes by the row's data roles, not
// by this text.
const QString kPending = QStringLiteral("Pending...");
const QString kUnknown = QStringLiteral("<?>");
// User agent that marks the window's installer downloads; OnRedirect, DMRedirect and
// OwnDownloadDone compare against it to tell them from project file downloads.
const QString kUpdateAgent = QStringLiteral("Skarvo Auto Update");
// Column 0 data role that holds the row's TDownloadItem pointer as a quintptr; it is cleared when
// the row becomes a free slot.
constexpr int kRowItemRole = Qt::UserRole;
// Data role that holds the browser instance pointer of a parser row; it is one past RowImageRole,
// so it never shares a role with the image number SetRowIcon stores.
constexpr int kRowInstanceRole = RowImageRole + 1;

// Calls the handler when the watched widget is clicked.
class TClickFilter : public QObject
{
public:
    // The filter is a child of the widget, so it is destroyed with it; this is why callers create
    // it with new and keep no pointer.
    TClickFilter(QWidget* widget, std::function<void()> onClick) : QObject(widget), FOnClick(std::move(onClick))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only a left-button release fires the handler, which runs through RunGuarded; returning
        // true keeps the release from the widget, while presses and other buttons pass on.
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            RunGuarded(FOnClick);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FOnClick;
};

// Byte counts as people read them: "1.5 MB".
QString SizeText(qint64 bytes)
{
    // One decimal place always, so 1572864 bytes gives "1.5 MB" and exactly 1024 bytes gives "1.0
    // KB".
    const auto format = [](double value, const char* unit) {
        return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(unit));
    };
    // Binary units, checked from the largest down, so the first threshold the count reaches picks
    // the unit.
    if (bytes >= (qint64(1) << 30))
        return format(double(bytes) / (qint64(1) << 30), "GB");
    if (bytes >= (1 << 20))
        return format(double(bytes) / (1 << 20), "MB");
    if (bytes >= 1024)
        return format(double(bytes) / 1024, "KB");
    // Counts under 1024 show as whole bytes, e.g. "512 B"; zero gives "0 B".
    return QStringLiteral("%1 B").arg(bytes);
}

QString KBText(double kb, const char* unit)
{
    // Rounds to a whole number and groups digits by the current locale, e.g. 1536.4 gives "1,536
    // KB" in an English locale.
    return QLocale().toString(qRound64(kb)) + u' ' + QLatin1String(unit);
}

TDownloadItem* RowItem(const QTreeWidgetItem* row)
{
    // A row with no item has an invalid variant in this role, which converts to 0, so this returns
    // null for free slots and parser rows.
    return reinterpret_cast<TDownloadItem*>(row->data(0, kRowItemRole).value<quintptr>());
}

// A row that shows neither a download nor a browser instance.
bool RowFree(const QTreeWidgetItem* row)
{
    // Parser rows carry only the instance role, download rows only the item role; a free slot has
    // neither.
    return !RowItem(row) && !row->data(0, kRowInstanceRole).isValid();
}

} // namespace

// ---- Building

void TfrmSkarvo::BuildProjectActions()
{
    // Every action built here runs its handler through RunGuarded and gets the same hint as
    // tooltip and status tip; a null icon name leaves the action without an icon.
    const auto action = [this](const char* name, const QString& caption, const QString& hint, const char* icon,
                               const std::function<void()>& execute) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setStatusTip(hint);
        a->setToolTip(hint);
        if (icon)
            a->setIcon(ActionIcon(QString::fromLatin1(icon)));
        connect(a, &QAction::triggered, this, [execute] { RunGuarded(execute); });
        return a;
    };
    actStart = action("actStart", QStringLiteral("&Start"), QStringLiteral("Start project"), "start", [this] { actStartExecute(); });
    actResume = action("actResume", QStringLiteral("&Resume"), QStringLiteral("Resume project"), "resume",
                       [this] { actResumeExecute(); });
    actRetryFailed = action("actRetryFailed", QStringLiteral("Retry &Failed"),
                            QStringLiteral("Download the addresses that failed again"), "retry",
                            [this] { actRetryFailedExecute(); });
    // The wait cursor stays up while projects stop, and the scope guard restores it even if
    // StopSelectedProjects throws.
    actStop = action("actStop", QStringLiteral("Stop Selected Project"), QStringLiteral("Stop project"), "stop", [this] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        StopSelectedProjects();
    });
    // The text-beside-icon toolbar shows the icon text, so the toolbar says "Stop" while the menus
    // keep the long caption.
    actStop->setIconText(QStringLiteral("S&top"));
    actStartAll = action("actStartAll", QStringLiteral("Start All Projects"), QStringLiteral("Start all stopped projects"),
                         "start-all", [this] { actStartAllExecute(); });
    actStopAll = action("actStopAll", QStringLiteral("Stop All Projects"), QStringLiteral("Stop all started projects"),
                        "stop-all", [this] { actStopAllExecute(); });
    actResetAll = action("actResetAll", QStringLiteral("Reset All Projects"), QString(), "reset", [this] { actResetAllExecute(); });
    actProperties = action("actProperties", QStringLiteral("&Settings..."), QStringLiteral("Project settings..."), "settings",
                           [this] { actPropertiesExecute(); });
    actContribute = action("actContribute", QStringLiteral("&Contribute..."),
                           QStringLiteral("Share the project with the project repository"), nullptr,
                           [this] { actContributeExecute(); });
    actNewFolder->setIcon(ActionIcon(QStringLiteral("new-folder")));
    actDeleteProject->setIcon(ActionIcon(QStringLiteral("delete")));
    actExport->setIcon(ActionIcon(QStringLiteral("export")));
    actImport->setIcon(ActionIcon(QStringLiteral("import")));

    // Run commands come first in the project menus.
    const QList<QAction*> run = {actStart, actResume, actRetryFailed, actStop, actProperties, actContribute};
    // The run commands go into both the main Project menu and the projects popup, ahead of
    // actNewFolder and followed by a separator.
    for (QMenu* menu : {menuBar()->findChild<QMenu*>(QStringLiteral("mnuProject")), pmProjects}) {
        menu->insertActions(actNewFolder, run);
        menu->insertSeparator(actNewFolder);
    }
    QMenu* project = menuBar()->findChild<QMenu*>(QStringLiteral("mnuProject"));
    // The all-projects commands go only into the main Project menu, ahead of actFindActive.
    project->insertActions(actFindActive, {actStartAll, actStopAll, actResetAll});
    project->insertSeparator(actFindActive);

    QMenu* tools = new QMenu(QStringLiteral("&Tools"), this);
    tools->setObjectName(QStringLiteral("mnuTools"));
    // The Tools menu is placed just before the Help menu.
    menuBar()->insertMenu(menuBar()->findChild<QMenu*>(QStringLiteral("mnuHelp"))->menuAction(), tools);
    mnuConnections = tools->addMenu(QStringLiteral("&Number of Connections"));
    mnuConnections->setObjectName(QStringLiteral("mnuConnections"));
    grpConnections = new QActionGroup(this);
    // One checkable entry per connection count from 1 to 10, its number kept in the action's data;
    // the group makes them exclusive.
    for (int n = 1; n <= 10; ++n) {
        QAction* item = mnuConnections->addAction(QString::number(n));
        item->setCheckable(true);
        item->setData(n);
        grpConnections->addAction(item);
    }
    // The setting stores the manager's value as read back after the change, not the number on the
    // chosen entry.
    connect(grpConnections, &QActionGroup::triggered, this, [this](QAction* item) {
        RunGuarded([&] {
            FDM->SetMaxConcurrents(item->data().toInt());
            Settings.ParallelConnections = FDM->MaxConcurrents();
            UpdateSettings();
        });
    });

    tbMain = new QToolBar(QStringLiteral("Main Toolbar"), this);
    tbMain->setObjectName(QStringLiteral("tbMain"));
    tbMain->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tbMain->setMovable(false);
    tbMain->addActions({actStart, actResume, actStop});
    tbMain->addSeparator();
    tbMain->addActions({actStartAll, actStopAll});
    tbMain->addSeparator();
    tbMain->addAction(actProperties);
    // New is put in front of Start, with a separator between, so it leads the toolbar.
    tbMain->insertAction(actStart, actNew);
    tbMain->insertSeparator(actStart);
    actNew->setIcon(ActionIcon(QStringLiteral("new")));
    addToolBar(Qt::TopToolBarArea, tbMain);
    // A new project starts through StartProject, with the same disk and restart checks as the
    // Start command.
    OnStartNewProject = [this](TVQProject* project) { StartProject(project); };
}

QWidget* TfrmSkarvo::BuildDownloadPane()
{
    pnlDownloads = new QWidget;
    pnlDownloads->setObjectName(QStringLiteral("pnlDownloads"));
    lvDownloadItems = new QTreeWidget;
    lvDownloadItems->setObjectName(QStringLiteral("lvDownloadItems"));
    lvDownloadItems->setRootIsDecorated(false);
    lvDownloadItems->setUniformRowHeights(true);
    lvDownloadItems->setHeaderLabels({QStringLiteral("URL"), QStringLiteral("Status"), QStringLiteral("Size"),
                                      QStringLiteral("Done"), QStringLiteral("Avg. Speed")});
    QHeaderView* header = lvDownloadItems->header();
    // Headers are not clickable, so the list is never sorted; rows keep the slot order DMStart
    // gives them.
    header->setSectionsClickable(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(dcUrl, QHeaderView::Stretch);
    // Indexed by column; the 0 for dcUrl is never applied because that column stretches.
    const int widths[] = {0, 90, 90, 60, 95};
    for (int column = dcStatus; column <= dcSpeed; ++column) {
        header->resizeSection(column, widths[column]);
        // Size, Done and Speed headers are right-aligned to match their numbers; Status stays
        // left-aligned.
        if (column != dcStatus)
            lvDownloadItems->headerItem()->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
    lvDownloadItems->setContextMenuPolicy(Qt::CustomContextMenu);
    pmDownloads = new QMenu(this);
    actCopyUrl = pmDownloads->addAction(QStringLiteral("&Copy URL"));
    connect(actCopyUrl, &QAction::triggered, this, [this] { QGuiApplication::clipboard()->setText(FCopyUrl); });
    // The menu works on the current row, not the one under the cursor; its URL is captured now, so
    // Copy copies it even if the row changes before the click.
    connect(lvDownloadItems, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QTreeWidgetItem* row = lvDownloadItems->currentItem();
        FCopyUrl = row ? row->text(dcUrl) : QString();
        actCopyUrl->setEnabled(row);
        pmDownloads->exec(lvDownloadItems->viewport()->mapToGlobal(pos));
    });

    // A click on the strip toggles between the full list and the compact strip.
    pbDownlodStatus = new TDownloadStrip(lvDownloadItems);
    pbDownlodStatus->OnClick = [this] { SetCompactDownloads(!FCompactDownloads); };
    auto* layout = new QBoxLayout(QBoxLayout::LeftToRight, pnlDownloads);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(lvDownloadItems, 1);
    layout->addWidget(pbDownlodStatus);
    // 18 pixels matches the strip size SetCompactDownloads computes at scale 1.
    pbDownlodStatus->setFixedWidth(18);
    return pnlDownloads;
}

void TfrmSkarvo::BuildDownloadStatus()
{
    // The manager is created here, before ConnectDownloadManager, which dereferences FDM.
    FDM = std::make_unique<TDownloadManager>(nullptr, TCookieJar::DefaultFileName());
    FDM->SetTempDirectory(UserTempDir());
    ConnectDownloadManager();

    // The panels give way in a narrow window, their texts shortened rather than drawn over
    // each other.
    const int widths[] = {150, 450, 80};
    // Three panels, matching the 0 to 2 range GetStatus and SetStatus accept; only panel 1
    // stretches and has no width cap.
    for (int i = 0; i < 3; ++i) {
        SB[i] = new TElidedLabel(widths[i]);
        SB[i]->setObjectName(QStringLiteral("SB%1").arg(i));
        SB[i]->setMaximumWidth(i == 1 ? QWIDGETSIZE_MAX : widths[i]);
        statusBar()->addWidget(SB[i], i == 1 ? 1 : 0);
    }
    // The load bar covers the first panel while a resume reads its queue.
    LoadPB = new QProgressBar(SB[0]);
    LoadPB->setObjectName(QStringLiteral("LoadPB"));
    auto* cover = new QHBoxLayout(SB[0]);
    cover->setContentsMargins(1, 1, 1, 1);
    cover->addWidget(LoadPB);
    LoadPB->hide();
    lblConnectionInfo->PreferredWidth = 300;
    lblConnectionInfo->setCursor(Qt::PointingHandCursor);
    lblConnectionInfo->setToolTip(QStringLiteral("Connection settings"));
    // A click on the connection panel opens the program settings at the connections page.
    new TClickFilter(lblConnectionInfo, [this] { ShowOptions(TfrmProgramSettings::pgConnections); });
    statusBar()->addWidget(lblConnectionInfo);
    lblSticker = new QLabel;
    lblSticker->setObjectName(QStringLiteral("lblSticker"));
    lblSticker->hide();
    // The sticker stays hidden until LinkExtShowSticker gets a non-empty message.
    new TClickFilter(lblSticker, [this] { StickerClick(); });
    statusBar()->addWidget(lblSticker);

    BGTimer = new QTimer(this);
    // A 500 ms tick: BGTimerTimer counts ticks, so every second one is one second and every fourth
    // one two seconds.
    BGTimer->setInterval(500);
    connect(BGTimer, &QTimer::timeout, this, [this] { RunGuarded([this] { BGTimerTimer(); }); });
}

void TfrmSkarvo::ConnectDownloadManager()
{
    TDownloadManager& dm = *FDM;
    dm.OnStart = [this](TDownloadItem& item, const QString&) { DMStart(item); };
    dm.OnWorkBegin = [this](TDownloadItem& item, qint64 total) { DMWorkBegin(item, total); };
    dm.OnWork = [this](TDownloadItem& item, qint64 count) { DMWork(item, count); };
    dm.OnPhaseChanged = [this](TDownloadManager&, TDownloadItem& item) { DMPhaseChanged(item); };
    dm.OnDeleteItem = [this](TDownloadManager&, TDownloadItem& item) { DMDeleteItem(item); };
    dm.OnDone = [this](TDownloadItem& item, const QString& method) { DMDone(item, method); };
    dm.OnFailed = [this](TDownloadItem& item, const QString&) { DMFailed(item); };
    // Installer redirects are left handled here because DMRedirect starts a fresh download at the
    // new address instead.
    dm.OnRedirect = [this](TDownloadItem& item, QString& dest, int&, bool& handled, QString&) {
        DMRedirect(item, dest);
        // The window's own downloads follow redirects, except installers (a new download).
        if (item.Data1 == this && item.UserAgent() != kUpdateAgent)
            handled = false;
    };
}

void TfrmSkarvo::EndDownloadsForExit()
{
    // The running project stops with its queue saved and goes back to running, so the next
    // start queues it and resumes where it was.
    if (TVQProject* running = FProjects ? FProjects->StartedProject() : nullptr) {
        // Stop is needed to save the queue; setting psStarted afterwards keeps the saved status as
        // running.
        running->Stop();
        running->SetStatus(psStarted);
    }
    // Cookies are saved only when the manager exists.
    if (FDM)
        FDM->CookieJar().Save();
}

void TfrmSkarvo::ShutDownDownloads()
{
    if (!FDM)
        return;
    // The handlers are emptied first, so nothing the manager does while being destroyed reaches
    // the window; FRows is cleared because its keys point at the manager's items.
    FDM->OnStart = {};
    FDM->OnWorkBegin = {};
    FDM->OnWork = {};
    FDM->OnPhaseChanged = {};
    FDM->OnDeleteItem = {};
    FDM->OnDone = {};
    FDM->OnFailed = {};
    FDM->OnRedirect = {};
    FRows.clear();
    FDM.reset();
}

void TfrmSkarvo::UpdateDownloadManager()
{
    if (!FDM)
        return;
    // Applies the connection and speed settings, then checks the menu entry equal to the manager's
    // limit; if none equals it, none is checked.
    ApplyDownloadSettings(*FDM, Settings.ParallelConnections, Settings.MaxDownloadSpeed);
    for (QAction* item : grpConnections->actions())
        item->setChecked(item->data().toInt() == FDM->MaxConcurrents());
}

void TfrmSkarvo::SetCompactDownloads(bool compact)
{
    // Scale follows the small icon size, e.g. 24 gives 1.5 and a 27-pixel strip.
    const double scale = FSmallIconSize / 16.0;
    const int stripSize = qRound(18 * scale);
    auto* layout = static_cast<QBoxLayout*>(pnlDownloads->layout());
    pbDownlodStatus->SetScale(scale);
    lvDownloadItems->setIconSize(QSize(FSmallIconSize, FSmallIconSize));
    if (compact) {
        // The list height is saved only when leaving the full list in a shown window; sizes read
        // before the window shows would not be the user's.
        if (!FCompactDownloads && isVisible())
            Settings.DownloadsLVHeight = splRight->sizes().value(1);
        lvDownloadItems->hide();
        layout->setDirection(QBoxLayout::TopToBottom);
        pbDownlodStatus->setMinimumWidth(0);
        pbDownlodStatus->setMaximumWidth(QWIDGETSIZE_MAX);
        pbDownlodStatus->setFixedHeight(stripSize);
        pnlDownloads->setFixedHeight(stripSize);
        const QList<int> sizes = splRight->sizes();
        splRight->setHandleWidth(0);
        // The first pane takes everything but the strip, at least 1 pixel: sizes {600, 200} with
        // an 18-pixel strip become {782, 18}.
        splRight->setSizes({std::max(1, sizes.value(0) + sizes.value(1) - stripSize), stripSize});
    } else {
        layout->setDirection(QBoxLayout::LeftToRight);
        pbDownlodStatus->setMinimumHeight(0);
        pbDownlodStatus->setMaximumHeight(QWIDGETSIZE_MAX);
        pbDownlodStatus->setFixedWidth(stripSize);
        // setFixedHeight set both limits in compact mode, so both are lifted here.
        pnlDownloads->setMinimumHeight(0);
        pnlDownloads->setMaximumHeight(QWIDGETSIZE_MAX);
        lvDownloadItems->show();
        // The style's width again: only the list can be resized.
        splRight->setHandleWidth(-1);
        if (FCompactDownloads) {
            const QList<int> sizes = splRight->sizes();
            const int total = sizes.value(0) + sizes.value(1);
            // The saved height is used only when larger than the strip, else 140: a total of 800
            // with a saved 200 gives {600, 200}.
            const int height = Settings.DownloadsLVHeight > stripSize ? Settings.DownloadsLVHeight : 140;
            splRight->setSizes({std::max(1, total - height), height});
        }
    }
    // Updated last because both branches read the previous mode.
    FCompactDownloads = compact;
    pbDownlodStatus->SetCompact(compact);
}

// ---- Project actions

void TfrmSkarvo::InitProject(TVQProject* project)
{
    // Every project shares the window's one download manager.
    project->SetDownloadManager(FDM.get());
    // A status change redraws the project's tree node and re-enables the commands.
    project->SetOnChangeStatus([this](TVQProject* sender) {
        FTree->ProjectStatusChanged(sender);
        UpdateProjectActions();
    });
    project->SetOnStart([this](TVQProject* sender) { ProjectStarted(sender); });
    project->SetOnAddImage([this](TVQProject* sender, int index) { ProjectAddImage(sender, index); });
    // Each progress change rewrites status panel 1; the failure list is refreshed only for the
    // project being shown.
    project->SetOnChange([this](TVQProject* sender) {
        SetStatus(1, ProgressText(sender));
        if (sender == FShownProject)
            FFileListView->RefreshFailures();
    });
    // The tree is saved with the running project's state, so a crash loses neither.
    project->SetOnRunStateSaved([this](TVQProject*) { FTree->SaveProjects(); });
    project->SetOnDone([this](TVQProject* sender) { ProjectDone(sender); });
    project->SetOnStop([this](TVQProject* sender) {
        // The summary counts the files reported by ProjectAddImage since ProjectStarted reset
        // FFilesDownloaded.
        const QString text = sender->RunSummary(FFilesDownloaded);
        ProjectStopped(sender, text);
        if (!sender->ErrorMessage().isEmpty())
            ReportProjectError(sender, text);
    });
    project->SetOnManualLogin([this](TVQProject*, const QString& url, QString&, QString&) {
        return ShowBrowserDialog(url, true, true, this);
    });
}

void TfrmSkarvo::UpdateProjectActions()
{
    // Can run before the actions and tree exist; it then does nothing.
    if (!actStart || !FTree)
        return;
    TVQProject* project = TargetProject();
    const TVQProjectStatus status = project ? project->Status() : psStopped;
    const bool active = status == psQueued || status == psStarted;
    bool activeBelow = false;
    // On a folder, which has no project, every node it contains is scanned so Stop is enabled when
    // any project below is queued or started.
    if (const TProjectNode* node = GetNearestNode(); node && !project)
        for (const TProjectNode* n : FTree->AllNodes())
            if (n != node && node->Contains(n) && n->Project())
                activeBelow |= n->Project()->Status() == psQueued || n->Project()->Status() == psStarted;
    actStart->setEnabled(project && !active);
    actStop->setEnabled(project ? active : activeBelow);
    // Resume needs a project that can restart and is not waiting in the queue.
    actResume->setEnabled(project && project->CanRestart() && status != psQueued);
    actRetryFailed->setEnabled(project && status != psQueued && project->Failures().Count() > 0);
    actProperties->setEnabled(project);
    // Without a repository there is nothing to contribute to.
    const bool repository = !Settings.RepositoryUrl.isEmpty();
    actContribute->setVisible(repository);
    // Contribute needs a project not yet in the repository (id 0) that reports itself ready.
    actContribute->setEnabled(repository && project && project->RepositoryId() == 0 && project->ReadyToContribute());
}

TVQProject* TfrmSkarvo::TargetProject() const
{
    return GetNearestProject();
}

bool TfrmSkarvo::LaunchProject(TVQProject* project, bool resume, bool interactive, bool retryFailed)
{
    // A command-line run of the same project would write the same files.
    if (!project->BaseFileName().isEmpty()) {
        // A non-zero pid means another live process holds the run lock of this project's base file
        // name.
        if (const qint64 pid = LiveLockOwner(ProjectRunLockFile(project->BaseFileName()))) {
            const QString text = QStringLiteral("\"%1\" is being downloaded by another Skarvo process (%2).")
                                     .arg(project->Title())
                                     .arg(pid);
            SetStatus(1, text);
            if (interactive)
                ShowWarning(text);
            return false;
        }
    }
    // Only an interactive start checks for start addresses; a queued start goes on.
    if (interactive && project->StartUrls().Count() == 0) {
        ShowWarning(QStringLiteral("The project has no starting address."));
        return false;
    }
    // The browser engine starts only for a project that needs it.
    if (project->Settings().PageParser() != ppSimple || project->ManualLogin())
        EnsureLinkExtractor();
    const auto progress = [this](int percent, const QString&) { LoadProgress(percent); };
    // Retrying failures takes precedence over resume; otherwise resume selects between Resume,
    // which reports its loading through LoadProgress, and a fresh Start.
    if (retryFailed)
        return project->RetryFailed(progress);
    if (!resume)
        return project->Start();
    return project->Resume(progress);
}

void TfrmSkarvo::LoadProgress(int percent)
{
    // A negative percent starts the bar at 1, 0 to 100 moves it (never below 1), and anything
    // above 100 hides it.
    if (percent < 0) {
        LoadPB->setRange(1, 100);
        LoadPB->setValue(1);
        LoadPB->show();
    } else if (percent <= 100) {
        LoadPB->setValue(std::max(1, percent));
    } else {
        LoadPB->hide();
    }
    // repaint paints at once rather than waiting for the event loop, so the bar moves while the
    // load runs.
    LoadPB->repaint();
}

void TfrmSkarvo::actStartExecute()
{
    UpdateSettings();
    // When FPopupNode is set and the target can resume, Start resumes instead of restarting.
    if (FPopupNode.isValid() && actResume->isEnabled()) {
        actResumeExecute();
        return;
    }
    if (TVQProject* project = TargetProject())
        StartProject(project);
}

void TfrmSkarvo::StartProject(TVQProject* project)
{
    if (!CheckDiskFreeSpace(project, false))
        return;
    // Restarting a half-downloaded project is confirmed only while no project runs.
    if (project->CanRestart() && !IsProjectRunning()
        && !Confirm(QStringLiteral("It's possible to resume this half downloaded project.\r\nAre you sure you want to "
                                   "restart it?\r\n")))
        return;
    LaunchProject(project, false, true);
    UpdateNode(FTree->GetNodeByProject(project));
}

void TfrmSkarvo::actResumeExecute()
{
    TVQProject* project = TargetProject();
    if (!project)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    // FSavePageCount is taken from the project before it resumes.
    FSavePageCount = project->TotalPageCount();
    if (CheckDiskFreeSpace(project, false))
        LaunchProject(project, project->CanRestart(), true);
}

void TfrmSkarvo::actRetryFailedExecute()
{
    TVQProject* project = TargetProject();
    if (!project)
        return;
    // A running project retries in place, with no disk check and no load progress.
    if (project->Started()) {
        project->RetryFailed();
        FFileListView->RefreshFailures();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    FSavePageCount = project->TotalPageCount();
    if (CheckDiskFreeSpace(project, false))
        LaunchProject(project, true, true, true);
    FFileListView->RefreshFailures();
}

void TfrmSkarvo::StopSelectedProjects()
{
    const TProjectNode* nearest = GetNearestNode();
    if (!nearest)
        return;
    if (TVQProject* project = GetNearestProject()) {
        project->Stop();
        return;
    }
    // A folder: every project below it, the running one last.
    TVQProject* running = nullptr;
    for (const TProjectNode* node : FTree->AllNodes()) {
        // The folder node itself is skipped; only projects it contains are stopped.
        TVQProject* project = node != nearest && nearest->Contains(node) ? node->Project() : nullptr;
        if (!project)
            continue;
        if (project->Started())
            running = project;
        else
            project->Stop();
    }
    if (running)
        running->Stop();
}

void TfrmSkarvo::actStartAllExecute()
{
    // Only stopped projects are queued; started, failed or already queued ones are left as they
    // are.
    for (int i = 0; i < FProjects->Count(); ++i)
        if (FProjects->Items(i)->Status() == psStopped)
            FProjects->Items(i)->SetStatus(psQueued);
    // Launches the first queued project in tree order; the rest wait until ProjectStopped starts
    // the next.
    StartNextProject();
}

void TfrmSkarvo::actStopAllExecute()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    // Queued projects are stopped first, so when the running one stops, the deferred
    // StartNextProject in ProjectStopped finds none left to launch.
    for (int i = 0; i < FProjects->Count(); ++i)
        if (FProjects->Items(i)->Status() == psQueued)
            FProjects->Items(i)->Stop();
    if (TVQProject* running = FProjects->StartedProject())
        running->Stop();
}

void TfrmSkarvo::actResetAllExecute()
{
    if (FProjects->Count() == 0)
        return;
    qint64 files = 0;
    // The file counts of all projects are summed for the question.
    for (int i = 0; i < FProjects->Count(); ++i)
        files += FProjects->Items(i)->FileCount();
    // One click would otherwise wipe what every project knows of its downloads.
    const QString question = FProjects->Count() == 1
        ? QStringLiteral("Reset the project \"%1\"?\r\nIt stops and forgets its list of downloaded files (%2 files)")
              .arg(FProjects->Items(0)->Title(), QLocale().toString(files))
        : QStringLiteral("Reset all %1 projects?\r\nEach stops and forgets its list of downloaded files (%2 files in all)")
              .arg(FProjects->Count())
              .arg(QLocale().toString(files));
    if (!Confirm(question + QStringLiteral(", the addresses it has visited and the links it has queued, so that it "
                                           "starts from the beginning. The downloaded files stay on disk.")))
        return;
    // Every project stops before any reset, so none is running when it forgets its lists.
    actStopAllExecute();
    for (int i = 0; i < FProjects->Count(); ++i) {
        TVQProject* project = FProjects->Items(i);
        project->Reset();
        FTree->ProjectStatusChanged(project);
        UpdateNode(FTree->GetNodeByProject(project));
    }
    SaveProjects();
    UpdateProjectActions();
}

TVQProject* TfrmSkarvo::StartNextProject()
{
    // At most one project runs: nothing starts while one runs, while the window closes or before
    // the tree exists.
    if (FClosing || !FTree || IsProjectRunning())
        return nullptr;
    for (TProjectNode* node : FTree->AllNodes()) {
        TVQProject* project = node->IsProject() ? node->Project() : nullptr;
        // CheckDiskFreeSpace stops a queued project on a nearly full disk, and the loop moves to
        // the next.
        if (!project || project->Status() != psQueued || !CheckDiskFreeSpace(project, false))
            continue;
        bool launched = false;
        try {
            launched = LaunchProject(project, project->CanRestart(), false);
        } catch (const std::exception& e) {
            // Nobody clicked: the message goes to the status bar and a balloon, and the queue
            // goes on with the next project.
            if (project->Status() == psQueued)
                project->SetStatus(psStopped);
            ReportProjectError(project, QStringLiteral("\"%1\" failed: %2").arg(project->Title(), ExceptionMessage(e)));
            continue;
        }
        if (!launched) {
            // It cannot run now (another process has it, or nothing to fetch): not queued any more.
            project->SetStatus(psStopped);
            continue;
        }
        // The started project's node is selected only when the setting asks for it and the node is
        // not FPopupNode.
        if (Settings.AutoSelectStartedProjects && FTree->IndexOf(node) != FPopupNode)
            tvProjects->SelectNode(node);
        return project;
    }
    return nullptr;
}

bool TfrmSkarvo::CheckDiskFreeSpace(TVQProject* project, bool stopAll)
{
    QString message;
    // On failure HasFreeDiskSpace fills message, which goes to status panel 1 and a warning
    // balloon.
    if (HasFreeDiskSpace(project->DestinationDir(), Settings.MinDiskFreeSpace, message))
        return true;
    // The timer passes stopAll, so a running project's disk check stops the whole queue rather
    // than one project.
    if (stopAll)
        actStopAllExecute();
    else
        project->Stop();
    SetStatus(1, message);
    ShowBalloon(project->Title(), message, QSystemTrayIcon::Warning);
    return false;
}

// ---- Project events

QString TfrmSkarvo::ProgressText(TVQProject* project)
{
    // E.g. "Links processed: 1,200 / queued: 35 / total downloaded: 1.5 GB", numbers grouped by
    // locale.
    return QStringLiteral("Links processed: %1 / queued: %2 / total downloaded: %3")
        .arg(QLocale().toString(project->ProcessedUrls().Count()), QLocale().toString(project->QueuedLinks()),
             SizeText(project->TotalFileSize()));
}

void TfrmSkarvo::ProjectStarted(TVQProject* project)
{
    FFilesDownloaded = 0;
    FSavePageCount = project->TotalPageCount();
    // The ten-sample speed ring is emptied and its base set to the project's current total, so the
    // first sample measures only this run.
    std::fill(std::begin(FSpeedSamples), std::end(FSpeedSamples), 0.0);
    FSpeedCount = 0;
    FSpeedNext = 0;
    FSpeedLastTick = QDateTime::currentMSecsSinceEpoch();
    FSpeedLastTotal = project->TotalSize();
    ForceDirectories(project->DestinationDir());
    if (!project->BaseFileName().isEmpty()) {
        // A stale lock time of 0 means the lock never ages out; tryLock(0) does not wait, and when
        // it fails the project runs without holding the lock.
        auto lock = std::make_unique<QLockFile>(ProjectRunLockFile(project->BaseFileName()));
        lock->setStaleLockTime(0);
        if (lock->tryLock(0))
            FRunLocks[project] = std::move(lock);
    }
    // Clears the speed panel until SampleSpeed has a reading.
    SetStatus(2, QString());
}

void TfrmSkarvo::ProjectAddImage(TVQProject* project, int index)
{
    // The project itself has measured the file and dropped pictures that are too small.
    ++FFilesDownloaded;
    FFileListView->AddDownloadedImage(project, index);
    UpdateNode(FTree->GetNodeByProject(project));
    SetStatus(1, ProgressText(project));
}

void TfrmSkarvo::ProjectDone(TVQProject* project)
{
    // The completed project is remembered before its summary and readiness to contribute are
    // worked out.
    FCompletedProject = project;
    CalcReadyToContribute(*project);
    const QString text = project->RunSummary(FFilesDownloaded);
    ProjectStopped(project, text);
    // A failed run reports as an error; a good one shows a balloon only when the notification
    // setting is on.
    if (project->Status() == psFailed)
        ReportProjectError(project, text);
    else if (Settings.NotifyProjectCompleted)
        ShowBalloon(project->Title(), text, QSystemTrayIcon::Information);
    FFileListView->RefreshFailures();
}

void TfrmSkarvo::ReportProjectError(TVQProject* project, const QString& message)
{
    SetStatus(1, message);
    ShowBalloon(project->Title(), message, QSystemTrayIcon::Warning);
}

void TfrmSkarvo::ProjectStopped(TVQProject* project, const QString& text)
{
    SetStatus(1, text);
    SetStatus(2, QString());
    // Erasing the project's entry releases its run lock.
    FRunLocks.erase(project);
    // Free slot rows are dropped, since no project needs them now.
    RemoveFreeRows();
    // The event comes from inside the run (a download event, or Stop before the status
    // settles): the project is saved with its final status and the next one starts afterwards.
    QTimer::singleShot(0, this, [this, project] {
        // The project may have been removed or the window closed before this runs, so it is looked
        // up again.
        if (FClosing || !FProjects || FProjects->IndexOf(project) < 0)
            return;
        RunGuarded([&] {
            SaveProjects(project);
            StartNextProject();
        });
    });
}

void TfrmSkarvo::ShowBalloon(const QString& title, const QString& text, int icon)
{
    // The tray message shows for 5000 ms only when a visible tray icon supports messages; the
    // signal is emitted either way.
    if (FTrayIcon && FTrayIcon->isVisible() && QSystemTrayIcon::supportsMessages())
        FTrayIcon->showMessage(title, text, QSystemTrayIcon::MessageIcon(icon), 5000);
    Q_EMIT BalloonShown(title, text);
}

QString TfrmSkarvo::GetStatus(int panel) const
{
    return panel >= 0 && panel < 3 ? SB[panel]->text() : QString();
}

void TfrmSkarvo::SetStatus(int panel, const QString& text)
{
    if (panel >= 0 && panel < 3)
        SB[panel]->setText(text);
}

// ---- Timer

void TfrmSkarvo::BGTimerTimer()
{
    ++FBGTimerCnt;
    // With a 500 ms interval, every even tick is one second.
    const bool second = FBGTimerCnt % 2 == 0;
    if (second && FCompactDownloads) {
        const int rows = lvDownloadItems->topLevelItemCount();
        // The strip repaints while rows exist, plus once more on the tick after they drop to zero
        // so it clears.
        if (rows > 0 || FSaveDownloadItemCount > 0)
            pbDownlodStatus->update();
        FSaveDownloadItemCount = rows;
    }
    TVQProject* running = FProjects ? FProjects->StartedProject() : nullptr;
    // Every two seconds the disk is checked; when space runs out the whole queue stops and speed
    // is not sampled.
    if (running && FBGTimerCnt % 4 == 0 && !CheckDiskFreeSpace(running, true))
        return;
    if (running && second)
        SampleSpeed();
}

void TfrmSkarvo::SampleSpeed()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Samples are at least SpeedSampleMs apart; earlier calls return at once.
    if (now - FSpeedLastTick < SpeedSampleMs)
        return;
    // Kept files and pages, plus what the running downloads received so far.
    qint64 total = FProjects->StartedProject()->TotalSize();
    for (int i = 0; i < FDM->Count(); ++i)
        if (FDM->Items(i)->Phase() == dpGet)
            total += FDM->Items(i)->BytesReceived();
    // Bytes per second since the last sample: 512000 new bytes over 1000 ms gives 512000; a drop
    // in the total counts as 0.
    FSpeedSamples[FSpeedNext] = std::max<qint64>(0, total - FSpeedLastTotal) * 1000.0 / double(now - FSpeedLastTick);
    FSpeedNext = (FSpeedNext + 1) % 10;
    // The slot index wraps at 10 and the count caps at 10, so the average covers the last ten
    // samples.
    FSpeedCount = std::min(FSpeedCount + 1, 10);
    FSpeedLastTick = now;
    FSpeedLastTotal = total;
    double sum = 0;
    for (const double sample : FSpeedSamples)
        sum += sample;
    // All ten slots are summed; unused ones were zeroed in ProjectStarted, so dividing by
    // FSpeedCount averages only samples taken.
    const double speed = sum / FSpeedCount;
    SetStatus(2, speed > 0 ? QStringLiteral("%1 KB/s").arg(speed / 1024, 0, 'f', 0) : QString());
}

// ---- Download rows

QTreeWidgetItem* TfrmSkarvo::RowOf(const TDownloadItem& item) const
{
    // An item with no row gives a default state, whose row is null.
    return FRows.value(&item).Row;
}

void TfrmSkarvo::SetRowIcon(QTreeWidgetItem* row, int image)
{
    // The image number is kept in the row as well as shown as its icon.
    row->setData(0, RowImageRole, image);
    row->setIcon(dcUrl, ProgramIcon(image));
}

void TfrmSkarvo::DMStart(TDownloadItem& item)
{
    // An item that already has a row keeps it, since DMPhaseChanged calls this on every starting
    // phase.
    if (FClosing || RowOf(item))
        return;
    QTreeWidgetItem* row = nullptr;
    // The first free slot is reused in list order; only when none is free is a row appended.
    for (int i = 0; i < lvDownloadItems->topLevelItemCount() && !row; ++i)
        if (RowFree(lvDownloadItems->topLevelItem(i)))
            row = lvDownloadItems->topLevelItem(i);
    if (!row)
        row = new QTreeWidgetItem(lvDownloadItems);
    for (int column = dcSize; column <= dcSpeed; ++column)
        row->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    // The address shows percent-decoded, e.g. "%20" as a space.
    row->setText(dcUrl, QUrl::fromPercentEncoding(item.Url().toUtf8()));
    row->setText(dcStatus, DownloadStatusNames.value(item.Phase()));
    for (int column = dcSize; column <= dcSpeed; ++column)
        row->setText(column, kUnknown);
    SetRowIcon(row, ProgramImage::NewRow);
    // The row keeps the item pointer for RowItem, and FRows maps the item back to its row.
    row->setData(0, kRowItemRole, QVariant::fromValue(quintptr(&item)));
    FRows.insert(&item, TRowState{row});
}

void TfrmSkarvo::DMWorkBegin(TDownloadItem& item, qint64 total)
{
    QTreeWidgetItem* row = RowOf(item);
    if (!row || item.Phase() != dpGet)
        return;
    // The size counts the part already on disk from a resumed start; 2,500,000 bytes shows as
    // "2,441 KB".
    const qint64 size = (total > 0 ? total : item.BytesTotal()) + item.StartPosition();
    // Anything from one byte shows as at least 1 KB.
    if (size > 0)
        row->setText(dcSize, KBText(size < 1024 ? 1 : size / 1024.0, "KB"));
}

void TfrmSkarvo::DMWork(TDownloadItem& item, qint64 count)
{
    const auto found = FRows.find(&item);
    if (found == FRows.end() || !found->Row)
        return;
    TRowState& state = *found;
    QTreeWidgetItem* row = state.Row;
    // Done is measured against the full file including the resumed part.
    const qint64 length = item.BytesTotal() + item.StartPosition();
    if (length > 0) {
        // E.g. 512000 of 1024000 bytes gives 50%; the text is rewritten only when the whole
        // percent changes.
        const int percent = int(100.0 / double(length) * double(count));
        if (percent != state.Percent) {
            state.Percent = percent;
            row->setText(dcDone, QStringLiteral("%1%").arg(percent));
        }
    }
    if (item.Phase() != dpGet)
        return;
    // Elapsed time in whole seconds since the item started; the speed column changes only when
    // this passes the stored value, so at most once a second.
    const qint64 seconds = qRound64(item.TimeStarted().msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0);
    if (seconds > state.Seconds) {
        state.Seconds = seconds;
        // E.g. 1048576 bytes after 4 seconds shows "256 KB/s".
        row->setText(dcSpeed, QStringLiteral("%1 KB/s").arg(double(count) / 1024 / double(seconds), 0, 'f', 0));
    }
    // The first GET progress swaps the phase name for "Downloading" and the flowing icon; after
    // that the text no longer matches, so this runs once.
    if (row->text(dcStatus) == DownloadStatusNames.value(dpGet)) {
        row->setText(dcStatus, QStringLiteral("Downloading"));
        SetRowIcon(row, ProgramImage::Flowing);
    }
}

void TfrmSkarvo::DMPhaseChanged(TDownloadItem& item)
{
    if (FClosing)
        return;
    // The manager reports the start of an attempt together with its headers: the row comes
    // with the phase, so a connection that waits for an answer shows too.
    if (item.Phase() == dpStarting)
        DMStart(item);
    QTreeWidgetItem* row = RowOf(item);
    if (!row)
        return;
    switch (item.Phase()) {
    case dpStarting:
    case dpHead:
    case dpGet:
        // Each active phase has its own image, offset from the phase number by PhaseOffset.
        SetRowIcon(row, item.Phase() + ProgramImage::PhaseOffset);
        row->setText(dcStatus, DownloadStatusNames.value(item.Phase()));
        break;
    default:
        // Any other phase ends the row's download and frees or deletes its row.
        DMDeleteItem(item);
    }
}

void TfrmSkarvo::DMDeleteItem(TDownloadItem& item)
{
    QTreeWidgetItem* row = RowOf(item);
    if (!row)
        return;
    // The mapping goes first, so RowOf no longer finds this item.
    FRows.remove(&item);
    // Rows stay as free slots up to the connection limit, so the list does not jump.
    if (lvDownloadItems->topLevelItemCount() > FDM->MaxConcurrents() || item.Data1 == this) {
        delete row;
        return;
    }
    row->setText(dcUrl, kPending);
    for (int column = dcStatus; column <= dcSpeed; ++column)
        row->setText(column, QString());
    SetRowIcon(row, ProgramImage::FreeSlot);
    row->setData(0, kRowItemRole, QVariant());
}

void TfrmSkarvo::RemoveFreeRows()
{
    // Runs from the end so deleting a row does not move rows still to be checked.
    for (int i = lvDownloadItems->topLevelItemCount() - 1; i >= 0; --i)
        if (RowFree(lvDownloadItems->topLevelItem(i)))
            delete lvDownloadItems->topLevelItem(i);
}

// ---- The browser page parser

TSKLinkExtractor* TfrmSkarvo::EnsureLinkExtractor()
{
    // Created once, on first need; later calls return the same parser.
    if (FLinkExtractor)
        return FLinkExtractor.get();
    FLinkExtractor = std::make_unique<TSKLinkExtractor>();
    // The parser pages need views (a page without one has no viewport and counts as hidden);
    // they live in this widget of no size.
    auto* views = new QWidget(this);
    views->setObjectName(QStringLiteral("wgtParserViews"));
    views->setGeometry(0, 0, 0, 0);
    views->show();
    FLinkExtractor->ViewHost = views;
    FLinkExtractor->OnBrowserDialog = [this](const QString& url) { return ShowBrowserDialog(url, true, true, this); };
    TSKLinkExtractor* e = FLinkExtractor.get();
    connect(e, &TSKLinkExtractor::PageLoadStart, this,
            [this](TSKChromium* instance) { ShowInstanceRow(instance, QStringLiteral("Loading [%1]")); });
    connect(e, &TSKLinkExtractor::PageParseStart, this,
            [this](TSKChromium* instance) { ShowInstanceRow(instance, QStringLiteral("Parsing [%1]")); });
    connect(e, &TSKLinkExtractor::PageParseEnd, this, &TfrmSkarvo::LinkExtParseEnd);
    connect(e, &TSKLinkExtractor::PageParseAbort, this, &TfrmSkarvo::LinkExtParseEnd);
    connect(e, &TSKLinkExtractor::StatusMessage, this, &TfrmSkarvo::LinkExtStatusMessage);
    connect(e, &TSKLinkExtractor::ShowSticker, this,
            [this](TSKChromium*, const QString& message, const QString& code) { LinkExtShowSticker(message, code); });
    // The project list is given the parser only once it exists.
    FProjects->SetLinkExtractor(e);
    return e;
}

QTreeWidgetItem* TfrmSkarvo::InstanceRow(const TSKChromium* instance, bool add)
{
    // Parser rows are found by the instance pointer stored in their role.
    const QVariant key = QVariant::fromValue(quintptr(instance));
    QTreeWidgetItem* free = nullptr;
    for (int i = 0; i < lvDownloadItems->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lvDownloadItems->topLevelItem(i);
        if (row->data(0, kRowInstanceRole) == key)
            return row;
        // The first free slot is remembered during the search in case no row has the instance.
        if (!free && RowFree(row))
            free = row;
    }
    // Lookups that must not add return null when the instance has no row.
    if (!add)
        return nullptr;
    if (!free) {
        free = new QTreeWidgetItem(lvDownloadItems);
        for (int column = dcStatus; column <= dcSpeed; ++column)
            free->setText(column, QString());
    }
    // Tagging the slot makes RowFree false for it until LinkExtParseEnd clears the tag.
    free->setData(0, kRowInstanceRole, key);
    return free;
}

void TfrmSkarvo::ShowInstanceRow(TSKChromium* instance, const QString& caption)
{
    if (FClosing)
        return;
    QTreeWidgetItem* row = InstanceRow(instance, true);
    // %1 in the caption becomes the page's address, e.g. "Loading [address]".
    row->setText(dcUrl, caption.arg(instance->Url()));
    SetRowIcon(row, ProgramImage::BrowserPage);
}

void TfrmSkarvo::LinkExtParseEnd(TSKChromium* instance)
{
    QTreeWidgetItem* row = InstanceRow(instance, false);
    if (!row)
        return;
    // With no project running the row is removed; otherwise it stays as a free slot for the next
    // download.
    if (!IsProjectRunning()) {
        delete row;
        return;
    }
    row->setText(dcUrl, kPending);
    row->setData(0, kRowInstanceRole, QVariant());
    SetRowIcon(row, ProgramImage::FreeSlot);
}

void TfrmSkarvo::LinkExtStatusMessage(TSKChromium* instance, const QString& message)
{
    // Only an instance that already has a row shows its message.
    if (QTreeWidgetItem* row = InstanceRow(instance, false))
        row->setText(dcUrl, message);
}

void TfrmSkarvo::LinkExtShowSticker(const QString& message, const QString& code)
{
    // A click runs the code in the current browser tab.
    lblSticker->setText(message);
    // An empty message hides the sticker; a hand cursor shows only when there is code to run.
    lblSticker->setVisible(!message.isEmpty());
    FStickerCode = code;
    lblSticker->setCursor(code.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

// ---- The window's own downloads

TDownloadItem* TfrmSkarvo::AddOwnDownload(const QString& address, const QString& dir, const QString& userAgent)
{
    // The folder is created first so the file has somewhere to go.
    ForceDirectories(dir);
    auto* item = new TDownloadItem;
    item->SetUrl(address);
    item->SetLocalDir(dir);
    // Data1 marks the window's own downloads, which DMDone, DMFailed, DMRedirect, DMDeleteItem and
    // OnRedirect treat apart from project downloads.
    item->Data1 = this;
    FDM->Add(item);
    // The manager gives every item its own user agent on Add.
    item->SetUserAgent(userAgent);
    return item;
}

void TfrmSkarvo::DownloadProject(const QString& address, const QString& referrer)
{
    TDownloadItem* item = AddOwnDownload(address, ImportDir(), QStringLiteral("Skarvo"));
    item->SetReferer(referrer.contains(QStringLiteral("http://")) ? referrer : QStringLiteral("http://") + referrer);
    item->Start();
}

void TfrmSkarvo::DownloadSetupFile(const QString& address)
{
    TDownloadItem* item = AddOwnDownload(address, UserTempDir(), kUpdateAgent);
    // The installer is marked Unlimited and saved to the user's temp folder.
    item->Unlimited = true;
    item->Start();
}

void TfrmSkarvo::DMDone(TDownloadItem& item, const QString& method)
{
    // Only GET completions of the window's own items count as finished files.
    if (item.Data1 == this && method == QStringLiteral("GET"))
        OwnDownloadDone(item);
}

void TfrmSkarvo::DMFailed(TDownloadItem& item)
{
    // A failed own download is removed from the manager, if it still has an index there.
    if (item.Data1 == this && item.Index() >= 0)
        FDM->Delete(item.Index());
}

void TfrmSkarvo::DMRedirect(TDownloadItem& item, const QString& dest)
{
    // The row shows where the download was sent.
    if (QTreeWidgetItem* row = RowOf(item))
        row->setText(dcUrl, dest);
    // An installer redirect starts a second download at the new address.
    if (item.Data1 == this && item.UserAgent() == kUpdateAgent)
        DownloadSetupFile(dest);
}

void TfrmSkarvo::OwnDownloadDone(TDownloadItem& item)
{
    // Name, address, referrer and kind are copied before Delete, and the item is not touched after
    // it.
    const QString fileName = item.FileName();
    const QString url = item.Url();
    const QString referrer = item.Referer();
    const bool installer = item.UserAgent() == kUpdateAgent;
    if (item.Index() >= 0)
        FDM->Delete(item.Index());
    // Downloaded programs are never run: the user decides what to do with the file.
    if (installer) {
        ShowInfo(QStringLiteral("The program update has been saved to \"%1\". It is not started automatically; check "
                                "it and run it yourself if you trust it.")
                     .arg(fileName));
        return;
    }
    const QString ext = QFileInfo(fileName).suffix().toLower();
    // A project file is imported; referrers from the built-in list, the embedded browser or the
    // samples import without being flagged by ImportProjectFile's second argument.
    if (ext == QStringLiteral("skprj")) {
        static const QStringList silent = {QStringLiteral("http://list"), QStringLiteral("http://embedded-wb"),
                                           QStringLiteral("http://samples")};
        ImportProjectFile(fileName, !silent.contains(referrer));
    } else if (ext == QStringLiteral("sklist")) {
        // A list file is read whole, deleted, and each non-empty trimmed line becomes another
        // project download with the same referrer.
        QFile file(fileName);
        const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        file.close();
        QFile::remove(fileName);
        for (const QString& line : QString::fromUtf8(data).split(u'\n')) {
            const QString address = line.trimmed();
            if (!address.isEmpty())
                DownloadProject(address, referrer);
        }
    } else {
        // Any other file is announced by the address's last segment, or "index.html" when the
        // address ends in a slash.
        QString name = QUrl(url).fileName();
        if (name.isEmpty())
            name = QStringLiteral("index.html");
        ShowBalloon(name, QStringLiteral("File has been downloaded successfully"), QSystemTrayIcon::Information);
    }
}
