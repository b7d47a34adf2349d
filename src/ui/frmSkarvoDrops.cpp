// The main window's side of links dropped from browsers, the drop basket and the queued links
// window.
#include "ui/frmSkarvo.h"

#include "core/FileUtils.h"
#include "core/ProgramSettings.h"
#include "download/SitePasswords.h"
#include "project/Project.h"
#include "project/ProjectTree.h"
#include "ui/MessageBoxes.h"
#include "ui/NewProjectWizard.h"
#include "ui/ProjectTreeView.h"
#include "ui/UrlDrop.h"
#include "ui/frmDropBasket.h"
#include "ui/frmQueueList.h"
#include "url/UrlUtils.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <climits>

void TfrmSkarvo::InitDrops()
{
    // DropURLTargetDrop only records the dropped title and address and starts this single-shot
    // timer. The project is made in DropUrlTimerTimer once it fires, after the drop event has
    // already returned.
    DropUrlTimer = new QTimer(this);
    DropUrlTimer->setSingleShot(true);
    connect(DropUrlTimer, &QTimer::timeout, this, [this] { RunGuarded([this] { DropUrlTimerTimer(); }); });

    actDropBasket->setVisible(true);
    // The basket gets actNew and actDropBasket. Links dropped on it go through the same
    // DropURLTargetDrop as drops on the main window.
    FDropBasket = new TfrmDropBasket(actNew, actDropBasket);
    connect(FDropBasket, &TfrmDropBasket::LinkDropped, this,
            [this](const QMimeData& data) { RunGuarded([&] { DropURLTargetDrop(data); }); });
    connect(FDropBasket, &TfrmDropBasket::MainWindowRequested, this, &TfrmSkarvo::RestoreWindow);
    // The basket's visibility follows the action's checked state, except while the window is in
    // full-screen mode.
    connect(actDropBasket, &QAction::toggled, this, [this](bool on) {
        // Full-screen mode keeps the basket out of the picture until it ends.
        FDropBasket->setVisible(on && !IsFullScreen());
    });

    actShowQueue = new QAction(QStringLiteral("Show Queued Links..."), this);
    actShowQueue->setObjectName(QStringLiteral("actShowQueue"));
    connect(actShowQueue, &QAction::triggered, this, [this] { RunGuarded([this] { ShowQueueList(GetNearestProject()); }); });
    // The same action goes into both the Project menu and the pmProjects menu, just before
    // actNewFolder.
    for (QMenu* menu : {menuBar()->findChild<QMenu*>(QStringLiteral("mnuProject")), pmProjects})
        menu->insertAction(actNewFolder, actShowQueue);
    // Drops are accepted only from here on. FinalizeDrops turns them off again.
    setAcceptDrops(true);
}

void TfrmSkarvo::FinalizeDrops()
{
    // A pending drop is cancelled, so no project is created once shutdown has begun.
    DropUrlTimer->stop();
    // The basket's position is stored in Settings before the basket is hidden.
    Settings.DBLeft = FDropBasket->x();
    Settings.DBTop = FDropBasket->y();
    FDropBasket->hide();
    setAcceptDrops(false);
    if (FQueueList)
        FQueueList->close();
}

// A drag is accepted only when ReadDroppedLink can parse its data and the window is not closing.
// Qt sends move events only after the enter event was accepted, so dragMoveEvent accepts
// unconditionally.
void TfrmSkarvo::dragEnterEvent(QDragEnterEvent* event)
{
    TDroppedLink link;
    if (!FClosing && ReadDroppedLink(*event->mimeData(), link))
        event->acceptProposedAction();
}

void TfrmSkarvo::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void TfrmSkarvo::dropEvent(QDropEvent* event)
{
    // The drop counts as accepted only when RunGuarded reports true.
    if (RunGuarded([&] { DropURLTargetDrop(*event->mimeData()); }))
        event->acceptProposedAction();
}

// Returns false when the data holds no readable link. Project files are handled at once. Any other
// link only gets its title settled, and the timer is started.
bool TfrmSkarvo::DropURLTargetDrop(const QMimeData& data)
{
    TDroppedLink link;
    if (!ReadDroppedLink(data, link))
        return false;
    FNewProjectTitle = link.Title;
    FNewProjectUrl = link.Url;
    // A project file bypasses the timer. A local one is imported, and a remote one is downloaded.
    if (IsProjectFileUrl(FNewProjectUrl)) {
        const QUrl url(FNewProjectUrl);
        if (url.isLocalFile())
            ImportProjectFromFile(url.toLocalFile());
        else
            DownloadProject(FNewProjectUrl, QStringLiteral("drag-n-drop"));
        return true;
    }
    // A picture link usually carries the picture's name as its text: that is no title.
    // A log-in in the address must not end up in the title.
    const QString address = StripUrlCredentials(AddHttpPrefix(FNewProjectUrl));
    // An empty title, or one equal to the file name FileNameFromUrl gives for the credential-free
    // address, is replaced by TitleFromUrl of that address.
    if (FNewProjectTitle.isEmpty() || FNewProjectTitle == FileNameFromUrl(address, QStringLiteral("index.html"), false))
        FNewProjectTitle = TitleFromUrl(address);
    // A second drop before the delay ends overwrites both fields and restarts the timer. Only the
    // last link becomes a project.
    DropUrlTimer->start(DropUrlDelayMs);
    return true;
}

void TfrmSkarvo::DropUrlTimerTimer()
{
    DropUrlTimer->stop();
    // Dots and whitespace are cut from both ends. For example, "...My Page.. " trims to "...My
    // Page..". The first loop then skips three dots and the second drops two, which leaves "My
    // Page".
    QString title = FNewProjectTitle.trimmed();
    qsizetype from = 0;
    qsizetype to = title.size();
    while (from < to && (title[from] == u'.' || title[from].isSpace()))
        ++from;
    while (to > from && (title[to - 1] == u'.' || title[to - 1].isSpace()))
        --to;
    title = title.mid(from, to - from);

    bool start = Settings.StartDroppedProjectsImmediately;
    std::unique_ptr<TVQProject> project;
    // The wizard gets the address with an http prefix added, plus the cleaned title. Without the
    // wizard, the project is built directly from the settings.
    if (Settings.UseWizardWhenDropUrl)
        project = RunNewProjectWizard(AddHttpPrefix(FNewProjectUrl), start, title, true, true, this);
    else
        project = CreateDroppedProject(FNewProjectUrl, title);
    // CreateDroppedProject always returns a project, so a null here comes from the wizard.
    if (!project)
        return;
    // The project goes into the default drop folder, and start decides whether it begins at once.
    AddNewProject(std::move(project), GetDefDropFolderNode(QString()), true, start);
}

std::unique_ptr<TVQProject> TfrmSkarvo::CreateDroppedProject(const QString& droppedUrl, const QString& title)
{
    QString url = AddHttpPrefix(droppedUrl);
    const QUrl parsed(url);
    // Credentials are moved only when both a user name and a password are present. They go to
    // FSitePasswords when it exists, and are then stripped from the address either way. A user
    // name alone stays in the address.
    if (!parsed.userName().isEmpty() && !parsed.password().isEmpty()) {
        if (FSitePasswords)
            FSitePasswords->SetSitePassword(url, parsed.userName(QUrl::FullyDecoded), parsed.password(QUrl::FullyDecoded));
        url = StripUrlCredentials(url);
    }
    auto project = std::make_unique<TVQProject>();
    project->StartUrls().Add(url);
    const QString defDir = IncludeTrailingPathDelimiter(Settings.DefDestDir);
    if (!title.isEmpty()) {
        project->SetTitle(title);
        // With a title, a subfolder named after the sanitized title is used only when
        // CreateSubfolders is set.
        project->SetDestinationDir(Settings.CreateSubfolders ? defDir + SanitizeFileName(title, u'_') + u'/' : defDir);
    } else {
        project->SetTitle(url);
        // Without a title, the address serves as the title, and a subfolder from TitleFromUrl is
        // always made.
        project->SetDestinationDir(defDir + SanitizeFileName(TitleFromUrl(url), u'_') + u'/');
    }
    TVQProjectSettings& s = project->Settings();
    // The last template is loaded only if its file still exists. The scan depth and size filters
    // set below override its values.
    if (!Settings.LastUsedTemplate.isEmpty() && QFileInfo::exists(Settings.TemplatesDir + Settings.LastUsedTemplate))
        s.LoadFromFile(Settings.TemplatesDir + Settings.LastUsedTemplate);
    s.SetScanDepth(INT_MAX);
    // The program's size filters count only once "Set as default for New Projects" set all four.
    if (Settings.MinSize + Settings.MaxSize + Settings.MinWidth + Settings.MinHeight >= 0) {
        s.SetMinSize(Settings.MinSize);
        s.SetMaxSize(Settings.MaxSize);
        s.SetMinWidth(Settings.MinWidth);
        s.SetMinHeight(Settings.MinHeight);
    }
    return project;
}

TfrmQueueList* TfrmSkarvo::QueueList() const
{
    return FQueueList;
}

void TfrmSkarvo::ShowQueueList(TVQProject* project)
{
    // The queue window is created on first use and then reused. Each call points it at the given
    // project and brings it to the front.
    if (!FQueueList)
        FQueueList = new TfrmQueueList(this);
    FQueueList->SetProject(project);
    FQueueList->show();
    FQueueList->raise();
}
