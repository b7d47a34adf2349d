// The main window's "&New..." action and the blinking of a project tree node.

#include "ui/frmSkarvo.h"

#include "project/Project.h"
#include "project/ProjectTree.h"
#include "ui/MessageBoxes.h"
#include "ui/NewProjectWizard.h"
#include "ui/ProjectTreeView.h"

#include <QAction>
#include <QPointer>
#include <QTimer>

// Sets up the New command, which runs the new-project wizard, checks the first start address
// against projects already in the tree, and inserts the result, starting it if asked. When the
// address is taken, the matching tree node blinks: BlinkControl stores the node's index and resets
// a tick count, and each tick of a repeating timer highlights the node on odd ticks until twice
// the blink count has passed. The wizard's download hook holds a guarded pointer, so it does
// nothing once the window is gone.
void TfrmSkarvo::InitNewProject()
{
    actNew = new QAction(QStringLiteral("&New..."), this);
    actNew->setObjectName(QStringLiteral("actNew"));
    actNew->setStatusTip(QStringLiteral("Create a new project..."));
    actNew->setShortcut(QKeySequence::New);
    connect(actNew, &QAction::triggered, this, [this] { RunGuarded([this] { actNewExecute(); }); });

    // A project file named in the wizard is fetched and imported like any other.
    NewProjectWizardHooks().DownloadProject = [self = QPointer<TfrmSkarvo>(this)](const QString& url,
                                                                                const QString& referrer) {
        if (self)
            self->DownloadProject(url, referrer);
    };

    timerBlinkControl = new QTimer(this);
    connect(timerBlinkControl, &QTimer::timeout, this, &TfrmSkarvo::timerBlinkControlTimer);
}

void TfrmSkarvo::actNewExecute()
{
    bool start = true;
    // Hidden in the tray, the main window cannot own the wizard.
    std::unique_ptr<TVQProject> project = RunNewProjectWizard({}, start, {}, !isVisible(), false, this);
    if (!project)
        return;
    if (!ConfirmNewProjectUrl(project->StartUrls().Strings(0)))
        return;
    AddNewProject(std::move(project), nullptr, true, start);
}

bool TfrmSkarvo::ConfirmNewProjectUrl(const QString& url)
{
    TProjectNode* existing = FTree->GetNodeByUrl(url);
    if (!existing)
        return true;
    BlinkControl(tvProjects, existing, 4);
    return Confirm(QStringLiteral("A project with this URL already exists.\r\nAre you sure you want to create a new one?"));
}

TVQProject* TfrmSkarvo::AddNewProject(std::unique_ptr<TVQProject> project, TProjectNode* target, bool autoSelect, bool start)
{
    // The unique_ptr gives up the project before insertion, so it no longer deletes it; the
    // returned pointer is the project just inserted.
    TVQProject* created = project.release();
    InsertProject(created, target, autoSelect);
    WarnIfSharedDestination(created);
    if (start && OnStartNewProject)
        OnStartNewProject(created);
    return created;
}

void TfrmSkarvo::BlinkControl(QWidget* control, TProjectNode* node, int blinkCount)
{
    if (control != tvProjects || !node)
        return;
    FBlinkCount = blinkCount;
    FBlinkTick = 0;
    FFoundProjectNode = FTree->IndexOf(node);
    tvProjects->scrollTo(FFoundProjectNode);
    timerBlinkControl->start(BlinkIntervalMs);
}

bool TfrmSkarvo::IsBlinking() const
{
    return timerBlinkControl->isActive();
}

void TfrmSkarvo::timerBlinkControlTimer()
{
    ++FBlinkTick;
    // With blinkCount 4 the timer stops on tick 9: ticks 1, 3, 5 and 7 highlight the node, even
    // ticks clear it, and an index left invalid by a change to the tree ends the blinking at once.
    const bool done = FBlinkTick > 2 * FBlinkCount || !FFoundProjectNode.isValid();
    if (done)
        timerBlinkControl->stop();
    tvProjects->SetBlinkingNode(!done && FBlinkTick % 2 == 1 ? QModelIndex(FFoundProjectNode) : QModelIndex());
}
