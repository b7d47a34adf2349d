/*
 * Builds the main window's project tree and carries out its commands. LoadProjects creates the
 * project list and the tree, sets the tree's callbacks, loads it and adds the browser entry;
 * ConnectProjectTree then ties the view's signals to caption, file list and action updates.
 * Commands act on the nearest node: the row under an open context menu if there is one, else the
 * selection. Projects are exported as lines to a file or the clipboard, and imported from the
 * same, with warnings for a newer format or a shared destination. Files in the import folder are
 * imported one by one and then removed.
 */
#include "ui/frmSkarvo.h"

#include "core/ProgramSettings.h"
#include "project/Project.h"
#include "project/ProjectExport.h"
#include "project/ProjectTree.h"
#include "ui/MessageBoxes.h"
#include "ui/ProjectTreeView.h"
#include "ui/frmConfirmDelete.h"
#include "ui/frmContribute.h"
#include "ui/frmQueueList.h"
#include "ui/frmProjectSettings.h"
#include "url/UrlUtils.h"
#include "viewer/FileListView.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QStandardPaths>
#include <QTimer>

// The project tree's commands and the export and import of projects.

namespace {

// Export offers .skprj as its default suffix, and the import folder only picks up .skprj files.
const QString kProjectFileFilter = QStringLiteral("Skarvo Projects (*.skprj *.skp);;All Files (*)");

// Where the project file dialogs open: the folder of the last project file exported or
// imported, else the user's documents or home folder (never the program's working folder).
QString ProjectFileDir()
{
    // The folders are tried in order. A saved folder that has since been deleted, or a missing
    // documents location, falls through to the next, and the home folder is the last resort.
    for (const QString& dir : {Settings.LastProjectDir, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)})
        if (!dir.isEmpty() && QDir(dir).exists())
            return dir;
    return QDir::homePath();
}

// The file chosen in a project file dialog; its folder becomes the next dialog's start.
QString ChosenProjectFile(QFileDialog& dialog)
{
    // Cancel, and an accepted dialog with no selection, both return an empty string, which callers
    // read as "do nothing"; LastProjectDir is then left as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString fileName = dialog.selectedFiles().first();
    Settings.LastProjectDir = QFileInfo(fileName).absolutePath();
    return fileName;
}

// The first few messages, so that the box fits on the screen however many files were damaged.
QString LoadProblemsText(const QStringList& problems)
{
    // Example: 14 problems show the first 10, joined by blank lines, followed by "... and 4
    // more."; 10 or fewer are all shown with no tail.
    constexpr qsizetype shown = 10;
    QString text = problems.mid(0, shown).join(QStringLiteral("\n\n"));
    if (problems.size() > shown)
        text += QStringLiteral("\n\n... and %1 more.").arg(problems.size() - shown);
    return text;
}

} // namespace

// UpdateActions and GetNearestNode return early while FTree is still null, so they are harmless if
// called before this runs.
void TfrmSkarvo::LoadProjects()
{
    FProjects = std::make_unique<TVQProjects>();
    // FProjects keeps ownership of the list and the tree only gets its pointer; the tree is
    // parented to this window.
    FTree = new TProjectTree(FProjects.get(), this);
    FTree->OnInitProject = [this](TVQProject* project) { InitProject(project); };
    // A project being deleted is first unhooked from the queue list, so that window does not keep
    // pointing at a freed project.
    FTree->OnDeleteProject = [this](TVQProject* project) {
        if (FQueueList && FQueueList->Project() == project)
            FQueueList->SetProject(nullptr);
    };
    // What loaded before a failure stays; the rest of the tree is built all the same.
    RunGuarded([this] { FTree->Load(); });
    // Told once, when the window is up: the project files that did not load were moved aside.
    if (const QStringList problems = FTree->TakeLoadProblems(); !problems.isEmpty())
        QTimer::singleShot(0, this, [problems] { ShowWarning(LoadProblemsText(problems)); });
    // A file list is read when its project is first shown or run, long after the tree: told
    // then, outside whatever was reading it.
    FProjects->OnLoadProblem = [this](const QString& problem) {
        QTimer::singleShot(0, this, [problem] { ShowWarning(problem); });
    };
    // The browser entry is added after Load, so the loop below gives it and every loaded node its
    // look before the view scrolls to it.
    TProjectNode* browser = FTree->AddBrowserEntry();
    ConnectProjectTree();
    for (TProjectNode* node : FTree->AllNodes())
        UpdateNode(node);
    tvProjects->scrollTo(FTree->IndexOf(browser));

    // A project that ran when the program ended resumes.
    for (int i = 0; i < FProjects->Count(); ++i)
        if (FProjects->Items(i)->Status() == psStarted)
            FProjects->Items(i)->SetStatus(psQueued);
    // Runs last, so the actions are worked out from the finished tree and the resumed statuses.
    UpdateActions();
}

void TfrmSkarvo::ConnectProjectTree()
{
    // selectionModel() is fetched only after the view has been given the tree, so the connection
    // goes to the selection model that belongs to it.
    tvProjects->SetProjectTree(FTree);
    connect(tvProjects->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        UpdateCaption();
        ShowSelectedNode();
        UpdateActions();
    });
    connect(FTree, &QAbstractItemModel::dataChanged, this, &TfrmSkarvo::UpdateCaption);
    // Removed rows may take the nearest node with them, so the enabled states are worked out
    // again.
    connect(FTree, &QAbstractItemModel::rowsRemoved, this, &TfrmSkarvo::UpdateActions);
    // Folder rows point at tree nodes, and a deleted project must not stay listed: list the
    // selected node afresh whenever the tree's rows change under such a view.
    const auto refreshFiles = [this] {
        // Example: a project is deleted while its files are listed; GetNodeByProject no longer
        // finds it, so the selected node is shown instead. A list showing no project is always
        // refreshed.
        TVQProject* shown = FFileListView->Model()->Project();
        if (!shown || !FTree->GetNodeByProject(shown))
            ShowSelectedNode();
    };
    connect(FTree, &QAbstractItemModel::rowsRemoved, this, refreshFiles);
    connect(FTree, &QAbstractItemModel::rowsInserted, this, refreshFiles);
    connect(FTree, &QAbstractItemModel::rowsMoved, this, refreshFiles);
    connect(tvProjects, &QWidget::customContextMenuRequested, this, &TfrmSkarvo::ShowProjectMenu);
    connect(tvProjects, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        const TProjectNode* node = FTree->NodeOf(index);
        // Only project rows open the settings; a double click on any other row does nothing here.
        if (node && node->IsProject())
            RunGuarded([this] { actPropertiesExecute(); });
    });
    connect(tvProjects, &TProjectTreeView::DeleteRequested, this,
            [this](bool shift) { RunGuarded([&] { DeleteProjectOrFolder(shift); }); });
    connect(tvProjects, &TProjectTreeView::NodeDropped, this, [this](TProjectNode* node, TProjectNode* target) {
        RunGuarded([&] { FTree->MoveNode(node, target); });
    });
    connect(tvProjects, &TProjectTreeView::EditingChanged, this, [this](bool editing) {
        // While a name is being edited, the tree-changing actions are disabled and HandleKey
        // leaves keys to the editor.
        FEditingTree = editing;
        UpdateActions();
    });
}

void TfrmSkarvo::UpdateActions()
{
    if (!FTree)
        return;
    // Every state depends on the nearest node. Rename and Delete need a project or folder, New
    // Folder needs a place NodeForCreatingProject accepts, and Export needs a project; the rest
    // only need no name being edited.
    const bool idle = !FEditingTree;
    const TProjectNode* node = GetNearestNode();
    const bool projectOrFolder = node && (node->IsProject() || node->IsFolder());
    actNewFolder->setEnabled(idle && GetNearestNodeForCreatingProject());
    actRename->setEnabled(idle && projectOrFolder);
    actDeleteProject->setEnabled(idle && projectOrFolder);
    actExport->setEnabled(idle && GetNearestProject());
    // The clipboard export follows the file export's state, so both obey the same rule.
    actExportClipboard->setEnabled(actExport->isEnabled());
    for (QAction* a : {actDeleteCompleted, actFindActive, actSortProjects, actImport, actImportClipboard})
        a->setEnabled(idle);
    UpdateProjectActions();
    // The file actions are only updated once actCopyTo exists.
    if (actCopyTo)
        UpdateFileActions();
}

void TfrmSkarvo::ShowProjectMenu(const QPoint& pos)
{
    // For as long as the menu is open, the clicked row is the nearest node, so the menu's items
    // act on it even if the selection is elsewhere. If NodeOf finds no node for the index, as on
    // empty space, the selection is used. exec blocks until the menu closes; the index is then
    // cleared and the actions follow the selection again.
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
    // FPopupNode is a persistent index: it follows its row through moves and stops resolving once
    // the row is removed.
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
    // The new node is selected only when asked and while no project runs; otherwise the selection
    // stays and the row is only scrolled into view.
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

void TfrmSkarvo::actContributeExecute()
{
    TVQProject* project = GetNearestProject();
    if (!project)
        return;
    const qint32 id = ContributeProject(project, FTree, FTree->GetNodeByProject(project), this);
    // An id of 0 means nothing was contributed; any other id is stored on the project and saved at
    // once.
    if (id == 0)
        return;
    project->SetRepositoryId(id);
    SaveProjects(project);
    UpdateProjectActions();
}

void TfrmSkarvo::actPropertiesExecute()
{
    TVQProject* project = GetNearestProject();
    if (!project)
        return;
    bool start = false;
    // A cancelled dialog leaves the project untouched and nothing is saved.
    if (!EditProjectSettings(project, false, start, this))
        return;
    UpdateNode(FTree->GetNodeByProject(project));
    SaveProjects(project);
    // The files may have moved, and the title is in the caption.
    if (FFileListView->Model()->Project() == project)
        ShowSelectedNode();
    else
        project->SaveAndFreeFileList();
    UpdateCaption();
}

void TfrmSkarvo::actNewFolderExecute()
{
    TProjectNode* folder = FTree->NewFolder(GetNearestNodeForCreatingProject());
    // The folder is selected and its name opened for editing at once; EditingChanged keeps
    // FEditingTree set until the edit ends.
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
    // Kept as a persistent index because the modal dialog below runs the event loop, and the tree
    // may change meanwhile.
    const QPersistentModelIndex index = FTree->IndexOf(GetNearestNode());
    const TProjectNode* nearest = FTree->NodeOf(index);
    if (!nearest || !(nearest->IsProject() || nearest->IsFolder()))
        return;
    TDeleteOptions options;
    options.DeleteFiles = Settings.DeletePicturesWhenDeletingProject;
    // Shift reverses the setting. With DeleteFilesToRecycleBin on, Shift+Delete deletes outright;
    // with it off, Shift+Delete uses the recycle bin.
    options.ToRecycleBin = Settings.DeleteFilesToRecycleBin != shift;
    if (Settings.ConfirmDeleteProject && !TfrmConfirmDelete::Execute(this, options))
        return;
    // The node may have gone while the dialog was open.
    TProjectNode* node = FTree->NodeOf(index);
    if (!node)
        return;
    // Repaints are held and the busy cursor is shown while the files are deleted; the scope guard
    // undoes both and refreshes the view even if DeleteNode throws.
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
    // The selection is moved to the project root before the completed projects are removed, and is
    // put back on the root afterwards.
    tvProjects->SelectNode(FTree->EnsureProjectRoot());
    FTree->DeleteCompletedProjects();
    tvProjects->SelectNode(FTree->ProjectRoot());
}

void TfrmSkarvo::actFindActiveExecute()
{
    // Nothing happens when no project is running or it has no node.
    if (TProjectNode* node = FTree->GetNodeByProject(FProjects->StartedProject()))
        tvProjects->SelectNode(node);
}

// ---- Export and import

void TfrmSkarvo::actExportExecute()
{
    TVQProject* project = GetNearestProject();
    if (!project)
        return;
    // The title becomes a file name: characters SanitizeFileName rejects become spaces, and dots
    // become dashes so no part reads as an extension. Runs of spaces then collapse to one and the
    // ends are trimmed. The dialog appends .skprj when the user types no suffix.
    QString name = SanitizeFileName(project->Title(), u' ').replace(u'.', u'-');
    QFileDialog dialog(this, QString(), QDir(ProjectFileDir()).filePath(CollapseDoubled(name, u' ').trimmed()),
                       kProjectFileFilter);
    dialog.setObjectName(QStringLiteral("dlgExport"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("skprj"));
    const QString fileName = ChosenProjectFile(dialog);
    if (!fileName.isEmpty())
        ExportProjectToFile(project, fileName);
}

void TfrmSkarvo::ExportProjectToFile(TVQProject* project, const QString& fileName)
{
    WriteLinesFile(fileName, ExportProject(FTree, FTree->GetNodeByProject(project), *project));
}

void TfrmSkarvo::ExportProjectToClipboard(TVQProject* project)
{
    // The clipboard text gets CRLF line ends.
    QGuiApplication::clipboard()->setText(CrLfText(ExportProject(FTree, FTree->GetNodeByProject(project), *project)));
    ShowInfo(QStringLiteral("Project has been copied to clipboard."));
}

void TfrmSkarvo::actImportExecute()
{
    QFileDialog dialog(this, QStringLiteral("Import Project"), ProjectFileDir(), kProjectFileFilter);
    dialog.setObjectName(QStringLiteral("dlgImport"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QString fileName = ChosenProjectFile(dialog);
    if (!fileName.isEmpty())
        ImportProjectFromFile(fileName);
}

void TfrmSkarvo::WarnIfNewerVersion(const QString& formatVersion)
{
    // Only a format newer than ProjectFormatVersion gives a warning; the import goes ahead either
    // way.
    if (IsNewerVersion(ProjectFormatVersion, formatVersion))
        ShowWarning(QStringLiteral("This project has been created with newer version of %1 and may not be downloaded "
                                   "correctly.\r\nIt is recommended to download and use the latest version from %2.")
                        .arg(ProductName, MakerSiteUrl));
}

void TfrmSkarvo::WarnIfSharedDestination(TVQProject* project)
{
    // Two projects in one folder take each other's files for their own; nothing stops it, but
    // the user should know (a second project of one site, a project imported twice).
    if (TVQProject* other = FProjects->GetItemByDestination(project->DestinationDir(), project))
        ShowWarning(QStringLiteral("The destination folder of this project is already used by the project \"%1\":\r\n"
                                   "%2\r\nBoth projects will save their files into the same folder.")
                        .arg(other->Title(), QDir::toNativeSeparators(project->DestinationDir())));
}

void TfrmSkarvo::InsertImportedProject(std::unique_ptr<TVQProject> project)
{
    // Only an accepted project is released into InsertProject; a refused one is destroyed when the
    // unique_ptr leaves scope.
    if (CanInsertImported(*FProjects, *project)) {
        TVQProject* inserted = project.release();
        // No target is given, so it goes where the nearest node decides, and it is selected unless
        // a project runs.
        InsertProject(inserted, nullptr, true);
        WarnIfSharedDestination(inserted);
    } else {
        ShowWarning(QStringLiteral("That project is already in the list."));
    }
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
    // Clipboard text that holds no project still yields a project object; having no start URLs is
    // what marks it as not a project.
    if (project->StartUrls().Count() > 0)
        InsertImportedProject(std::move(project));
    else
        ShowWarning(QStringLiteral("Clipboard does not contain project data."));
}

void TfrmSkarvo::ImportProjectFile(const QString& fileName, bool withMessages)
{
    const QStringList lines = ReadLinesFile(fileName);
    // The file is deleted as soon as it has been read, before parsing, so a file that fails to
    // import is not picked up again. withMessages false imports quietly and does not select the
    // new node.
    QFile::remove(fileName);
    QString path, version;
    std::unique_ptr<TVQProject> project = ImportProject(lines, path, version);
    if (withMessages)
        WarnIfNewerVersion(version);
    if (CanInsertImported(*FProjects, *project)) {
        // The folder first: a path the tree refuses leaves the project unowned, and freed.
        TProjectNode* folder = FTree->GetDefDropFolderNode(path);
        TVQProject* inserted = project.release();
        InsertProject(inserted, folder, withMessages);
        if (withMessages)
            WarnIfSharedDestination(inserted);
    } else if (withMessages) {
        ShowWarning(QStringLiteral("This project is already in the list."));
        // The project already in the list is found by its repository id and selected, if it has a
        // node.
        if (TProjectNode* existing = FTree->GetNodeByProject(FProjects->GetItemByRepositoryId(project->RepositoryId())))
            tvProjects->SelectNode(existing);
    }
}

void TfrmSkarvo::ImportFromImportDir()
{
    const QDir dir(ImportDir());
    bool first = true;
    // Files are taken in name order. Each one is guarded on its own, so a failing file does not
    // stop the rest; only the first is imported with messages and selected, even if it failed.
    for (const QString& name : dir.entryList({QStringLiteral("*.skprj")}, QDir::Files, QDir::Name)) {
        RunGuarded([&] { ImportProjectFile(dir.filePath(name), first); });
        first = false;
    }
}
