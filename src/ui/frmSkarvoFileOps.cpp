// The main window's file actions: copying, deleting, opening and showing downloaded files,
// their addresses, and repairing a project whose files moved.
#include "ui/frmSkarvo.h"

#include "browser/ExternalBrowser.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/ProgramSettings.h"
#include "project/Project.h"
#include "project/ProjectTree.h"
#include "ui/FormControls.h"
#include "ui/MessageBoxes.h"
#include "ui/ProjectTreeView.h"
#include "ui/frmConfirmDelete.h"
#include "ui/frmOpenUrlsInBrowser.h"
#include "url/UrlPattern.h"
#include "url/UrlUtils.h"
#include "viewer/DesktopApps.h"
#include "viewer/FileListView.h"
#include "viewer/FileOperator.h"
#include "viewer/ImageListModel.h"
#include "viewer/PreviewPane.h"
#include "viewer/PropImage.h"
#include "viewer/frmFullScreen.h"
#include "viewer/frmOpenWith.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSet>
#include <QUrl>

// Creates the file and project actions and shares them between the two list views, the preview
// image and both project menus. It wires the preview's requests and the list's changes to them.
// FFileListView and FPreview must already exist.
void TfrmSkarvo::BuildFileActions()
{
    // Each action lives on the window with a window-wide shortcut and runs its work through
    // RunGuarded.
    const auto action = [this](const char* name, const QString& caption, const QString& hint, const QKeySequence& keys,
                               const std::function<void()>& execute) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setStatusTip(hint);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, [execute] { RunGuarded(execute); });
        addAction(a);
        return a;
    };
    actCopyTo = action("actCopyTo", QStringLiteral("Copy To..."), QStringLiteral("Copy selected files to a specified location"),
                       QKeySequence(QStringLiteral("Ctrl+C")), [this] {
                           const QString folder = ChooseFolder(this, QStringLiteral("Select destination folder"),
                                                               Settings.LastCopyDir);
                           if (!folder.isEmpty())
                               CopyFilesTo(folder);
                       });
    actDeleteFiles = action("actDeleteFiles", QStringLiteral("&Delete"), QStringLiteral("Delete selected files"),
                            QKeySequence(QStringLiteral("Shift+Del")), [this] {
                                // Shift is read when the action fires. Shift+Del therefore always
                                // passes true, while the menu item without Shift passes false.
                                // DeleteSelectedFiles uses this to flip the trash setting.
                                DeleteSelectedFiles(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
                            });
    actShellOpen = action("actShellOpen", QStringLiteral("&Open"), QString(), QKeySequence(QStringLiteral("Ctrl+Shift+O")),
                          [this] { ShellOpenExecute(); });
    // "Edit" has no counterpart on the freedesktop side: the choice of program takes its keys.
    actOpenWith = action("actOpenWith", QStringLiteral("Open &With..."), QStringLiteral("Open the file with another program"),
                         QKeySequence(QStringLiteral("Ctrl+Shift+E")), [this] { OpenWithExecute(); });
    actCopyImageUrl = action("actCopyImageUrl", QStringLiteral("Copy Image URL"), QString(), {}, [this] { CopyUrlsExecute(false); });
    actCopySourceUrl = action("actCopySourceUrl", QStringLiteral("Copy Source Webpage URL"), QString(), {},
                              [this] { CopyUrlsExecute(true); });
    actOpenSourcePage = action("actOpenSourcePage", QStringLiteral("Open Source Webpage..."), QString(), {},
                               [this] { OpenSourcePageExecute(); });
    actShowInFolder = action("actShowInFolder", QStringLiteral("&Open Destination Folder..."),
                             QStringLiteral("Show the file in its folder"), {}, [this] {
                                 const QString path = FirstSelectedPath();
                                 // An error is shown only when a path exists but its folder cannot
                                 // be shown.
                                 if (!path.isEmpty() && !ShowItemInFolder(path))
                                     ShowError(QStringLiteral("Cannot open the folder of \"%1\".").arg(path));
                             });
    actOpenProjectFolder = action("actOpenProjectFolder", QStringLiteral("Open Destination Folder..."), QString(), {}, [this] {
        if (TVQProject* project = GetNearestProject())
            QDesktopServices::openUrl(QUrl::fromLocalFile(project->DestinationDir()));
    });
    actOpenInBrowser = action("actOpenInBrowser", QStringLiteral("Open in Browser..."), QString(), {},
                              [this] { OpenProjectInBrowserExecute(); });
    actShareImage = action("actShareImage", QStringLiteral("Share Image"), QStringLiteral("Share Image"), {},
                           [this] { ShareImageExecute(); });
    actRelocateProject = action("actRelocateProject", QStringLiteral("Relocate Project Folder..."),
                                QStringLiteral("Look for the project's files in another folder"), {},
                                [this] { RelocateProjectExecute(); });
    actRemoveMissing = action("actRemoveMissing", QStringLiteral("Remove Missing Files"),
                              QStringLiteral("Remove the entries whose files are gone"), {}, [this] { RemoveMissingFiles(); });

    // One action set for the file list's menu and the preview's.
    const auto separator = [this] {
        auto* s = new QAction(this);
        s->setSeparator(true);
        return s;
    };
    // The same QAction objects appear in every menu, so enabling one in UpdateFileActions changes
    // it everywhere. Each separator() call makes a new separator action.
    const QList<QAction*> fileActions = {actShellOpen, actOpenWith, actShowInFolder, separator(), actCopyTo,
                                         actDeleteFiles, separator(), actCopyImageUrl, actCopySourceUrl,
                                         actOpenSourcePage, actShareImage, separator()};
    for (const char* name : {"lvImages", "lvDetails"}) {
        auto* view = FFileListView->findChild<QAbstractItemView*>(QString::fromLatin1(name));
        // The actions go before the view's current first action. When the view has none, value(0)
        // is null and Qt appends them.
        view->insertActions(view->actions().value(0), fileActions);
    }
    TPropImage* image = FPreview->Image();
    image->addActions(fileActions);
    image->addAction(FFileListView->FavoriteAction());

    for (QMenu* menu : {menuBar()->findChild<QMenu*>(QStringLiteral("mnuProject")), pmProjects}) {
        menu->insertActions(actNewFolder, {actOpenProjectFolder, actOpenInBrowser, actRelocateProject, actRemoveMissing});
        menu->insertSeparator(actNewFolder);
    }

    // The preview's requests fire the same actions as the menus, so they share the same enabled
    // state and guarding.
    connect(FPreview, &TPreviewPane::OpenRequested, actShellOpen, &QAction::trigger);
    connect(FPreview, &TPreviewPane::SpecifyNewLocationRequested, actRelocateProject, &QAction::trigger);
    connect(FPreview, &TPreviewPane::RemoveNonExistingRequested, actRemoveMissing, &QAction::trigger);

    QItemSelectionModel* selection = FFileListView->CurrentView()->selectionModel();
    connect(selection, &QItemSelectionModel::selectionChanged, this, &TfrmSkarvo::UpdateFileActions);
    connect(FFileListView->Model(), &QAbstractItemModel::modelReset, this, &TfrmSkarvo::UpdateFileActions);
    connect(FFileListView->Model(), &QAbstractItemModel::rowsRemoved, this, &TfrmSkarvo::UpdateFileActions);
    // Sets the initial state before any selection or reset has happened.
    UpdateFileActions();
}

void TfrmSkarvo::UpdateFileActions()
{
    const TImageListModel* model = FFileListView->Model();
    // Per-file actions need a shown project and at least one selected row. Showing a file in its
    // folder also works for archive entries.
    const bool rows = model->ShowsProject() && !AffectedRows().isEmpty();
    for (QAction* a : {actCopyTo, actDeleteFiles, actShellOpen, actOpenWith, actCopyImageUrl, actCopySourceUrl,
                       actOpenSourcePage})
        a->setEnabled(rows);
    actShowInFolder->setEnabled((model->ShowsProject() || model->ShowsArchive()) && !AffectedRows().isEmpty());
    const TVQProject* nearest = GetNearestProject();
    for (QAction* a : {actOpenProjectFolder, actOpenInBrowser, actRelocateProject, actRemoveMissing})
        a->setEnabled(nearest != nullptr);
    // Sharing is hidden entirely without a share address, and is enabled only while the preview
    // shows an image.
    actShareImage->setVisible(!Settings.ShareImageUrl.isEmpty());
    actShareImage->setEnabled(rows && FPreview->CurrentFileType() == ftImage);
}

QList<int> TfrmSkarvo::AffectedRows() const
{
    return FFileListView->SelectedRows();
}

QString TfrmSkarvo::FirstSelectedPath() const
{
    const QList<int> rows = AffectedRows();
    const TImageListModel* model = FFileListView->Model();
    // Empty when nothing is selected or the first selected row is not an image item.
    if (rows.isEmpty() || !model->IsImageListItem(rows.first()))
        return {};
    // An archive's entries are on disk only once extracted for the preview.
    return model->ShowsArchive() ? FPreview->CurrentFile() : model->Path(rows.first());
}

// Maps a list row to its index in the shown project's FileList by path. Returns -1 when no project
// is shown or the row is not an image item.
int TfrmSkarvo::ProjectFileIndexOf(int row) const
{
    const TImageListModel* model = FFileListView->Model();
    TVQProject* project = model->Project();
    if (!project || !model->IsImageListItem(row))
        return -1;
    return project->FileList().IndexOf(model->Path(row));
}

// ---- Copy To and Delete

void TfrmSkarvo::CopyFilesTo(const QString& folder)
{
    const TImageListModel* model = FFileListView->Model();
    const QList<int> rows = AffectedRows();
    // Copying works only from a shown project with a selection.
    if (rows.isEmpty() || !model->ShowsProject())
        return;
    Settings.LastCopyDir = folder;
    FFileOperation = true;
    FFileListView->SetFileOperation(true);
    LoadProgress(-1);
    // The guard undoes the busy state and the paired progress calls on every exit, including the
    // early return when nothing failed.
    const auto restore = qScopeGuard([this] {
        LoadProgress(101);
        FFileListView->SetFileOperation(false);
        FFileOperation = false;
    });
    QStringList paths;
    for (int row : rows)
        if (model->IsImageListItem(row))
            paths << model->Path(row);
    TFileOperator op;
    op.SetOwner(this);
    op.SetOperation(foCopy);
    // Files are copied without prompts, and name clashes get renamed. Failures are collected
    // rather than shown one by one.
    op.SetOptions(TFileOperFlags(flFilesOnly) | flNoConfirmation | flRenameOnCollision | flNoErrorUI);
    op.SetSource(paths);
    op.SetDestination({folder});
    connect(&op, &TFileOperator::Progress, this,
            [this](qint64 done, qint64 total) { LoadProgress(total > 0 ? int(done * 100 / total) : 100); });
    // The hook can adjust the operator just before it runs.
    if (OnFileOperator)
        OnFileOperator(op);
    op.Execute();
    if (op.Failures().isEmpty())
        return;
    QStringList lines;
    for (const TFileOperator::TFailure& f : op.Failures())
        lines << QStringLiteral("%1 (%2)").arg(f.Path, f.Reason);
    ShowWarning(QStringLiteral("These files were not copied:\n%1").arg(lines.join(u'\n')));
}

void TfrmSkarvo::DeleteSelectedFiles(bool shift)
{
    TImageListModel* model = FFileListView->Model();
    TVQProject* project = model->Project();
    const QList<int> rows = AffectedRows();
    if (rows.isEmpty() || !project)
        return;
    // The trash setting is flipped by Shift. With DeleteFilesToRecycleBin on, Shift+Del deletes
    // permanently, and with it off, Shift+Del uses the trash.
    bool toTrash = Settings.DeleteFilesToRecycleBin != shift;
    if (Settings.ConfirmDeleteImages) {
        const QString question = rows.size() == 1
            ? QStringLiteral("Are you sure you want to delete '%1' file?").arg(model->Caption(rows.first()))
            : QStringLiteral("Are you sure you want to delete %1 selected files?").arg(rows.size());
        if (!TfrmConfirmDelete::ExecuteForFiles(this, question, toTrash))
            return;
    }
    // The active item, or else the first selected row, is the row reselected after deletion.
    int remembered = FFileListView->GetActiveListItem();
    if (remembered < 0)
        remembered = rows.first();
    QStringList paths;
    for (int row : rows)
        if (model->IsImageListItem(row))
            paths << model->Path(row);

    FFileOperation = true;
    FFileListView->SetFileOperation(true);
    FFileListView->setUpdatesEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    LoadProgress(-1);
    // The preview and the player let go of the file they show.
    FPreview->ShowNothing();
    QStringList failed;
    {
        const auto restore = qScopeGuard([this] {
            LoadProgress(101);
            QApplication::restoreOverrideCursor();
            FFileListView->setUpdatesEnabled(true);
            FFileListView->SetFileOperation(false);
            FFileOperation = false;
        });
        TFileOperator op;
        // In full-screen mode, the full-screen window owns any dialogs the operation shows.
        op.SetOwner(IsFullScreen() ? static_cast<QWidget*>(FFullScreen) : this);
        op.SetOperation(foDelete);
        TFileOperFlags options = TFileOperFlags(flFilesOnly) | flNoConfirmation | flNoErrorUI;
        // Undo is allowed only for deletion to the trash.
        if (toTrash)
            options |= flAllowUndo;
        op.SetOptions(options);
        op.SetSource(paths);
        if (OnFileOperator)
            OnFileOperator(op);
        op.Execute();
        // Only what is gone leaves the lists: an entry whose file stayed must stay listed.
        const QStringList done = op.Done();
        const QSet<QString> gone(done.begin(), done.end());
        // Each deleted path is looked up again by RowOfPath, and a row is removed only when its
        // path still matches.
        for (int i = paths.size() - 1; i >= 0; --i) {
            if (!gone.contains(paths[i]))
                continue;
            const int row = model->RowOfPath(paths[i]);
            if (row >= 0 && model->Path(row) == paths[i])
                model->DeleteImageFromList(row);
        }
        for (const TFileOperator::TFailure& f : op.Failures())
            failed << QStringLiteral("%1 (%2)").arg(f.Path, f.Reason);
    }
    FFileListView->FilesRemoved();
    FFileListView->CurrentView()->selectionModel()->clearSelection();
    // When the list is empty, the preview is cleared and full-screen mode ends. Otherwise
    // selection returns to the remembered row number.
    if (model->Count() == 0) {
        PreviewRow(-1);
        if (IsFullScreen())
            SetFullScreen(false);
    } else {
        FFileListView->SelectImageItem(remembered);
    }
    // The list on disk follows at once: a crash must not bring deleted files back as missing ones.
    project->SaveFileList();
    if (TProjectNode* node = FTree->GetNodeByProject(project))
        UpdateNode(node);
    if (!failed.isEmpty())
        ShowWarning(QStringLiteral("These files could not be deleted:\n%1").arg(failed.join(u'\n')));
}

// ---- Addresses

void TfrmSkarvo::CopyUrlsExecute(bool sourcePage)
{
    const QList<int> rows = AffectedRows();
    TVQProject* project = FFileListView->Model()->Project();
    if (rows.isEmpty() || !project)
        return;
    QString text;
    for (int row : rows) {
        const int index = ProjectFileIndexOf(row);
        // Rows with no project index are skipped. Ref is the source page and Url is the file's own
        // address, and each is followed by a newline. Two rows give "a\nb\n".
        if (index >= 0)
            text += (sourcePage ? project->FileList().Ref(index) : project->FileList().Url(index)) + u'\n';
    }
    QGuiApplication::clipboard()->setText(text);
}

void TfrmSkarvo::OpenSourcePageExecute()
{
    const QList<int> rows = AffectedRows();
    TVQProject* project = FFileListView->Model()->Project();
    const int index = rows.isEmpty() ? -1 : ProjectFileIndexOf(rows.first());
    if (index < 0)
        return;
    // Full-screen mode ends before the page is opened.
    if (IsFullScreen())
        SetFullScreen(false);
    OpenUrl(project->FileList().Ref(index));
}

void TfrmSkarvo::OpenProjectInBrowserExecute()
{
    TVQProject* project = GetNearestProject();
    if (!project)
        return;
    QStringList urls;
    for (int i = 0; i < project->StartUrls().Count(); ++i) {
        const QString& start = project->StartUrls().Strings(i);
        QStringList expanded;
        // A start address that ExpandUrlPattern does not expand is kept as it is.
        ExpandUrlPattern(start, expanded);
        urls << (expanded.isEmpty() ? QStringList{start} : expanded);
    }
    // A single address opens directly. For several, the user chooses which to open in the external
    // browser.
    if (urls.size() == 1) {
        OpenUrl(urls.first());
        return;
    }
    for (const QString& url : TfrmOpenUrlsInBrowser::Execute(urls, this))
        OpenUrlInExternalBrowser(url);
}

void TfrmSkarvo::ShareImageExecute()
{
    if (Settings.ShareImageUrl.isEmpty())
        return;
    // Sharing uses the active list item, not the whole selection.
    const int row = FFileListView->GetActiveListItem();
    const int index = ProjectFileIndexOf(row);
    if (index < 0)
        return;
    const QString address = FFileListView->Model()->Project()->FileList().Url(index);
    QString title = FileNameFromUrl(address, QStringLiteral("index.html"), false);
    // Only the last extension is cut, so a name like sunset.beach.jpg keeps "sunset.beach".
    if (const qsizetype dot = title.lastIndexOf(u'.'); dot >= 0)
        title.truncate(dot);
    title = CapitalizeWords(title);
    // The address and title are both sent as Base64 of their UTF-8 bytes.
    const QString page = Settings.ShareImageUrl + QStringLiteral("?url=") + QString::fromLatin1(address.toUtf8().toBase64())
        + QStringLiteral("&title=") + QString::fromLatin1(title.toUtf8().toBase64());
    OpenUrlInExternalBrowser(page);
}

// ---- Opening

void TfrmSkarvo::ShellOpenExecute()
{
    QString file = FPreview->CurrentFile();
    if (file.isEmpty())
        file = FirstSelectedPath();
    if (file.isEmpty())
        return;
    // When the desktop cannot open the file, the user is asked to choose a program.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
        TfrmOpenWith::Execute(file, this);
}

void TfrmSkarvo::OpenWithExecute()
{
    QString file = FPreview->CurrentFile();
    if (file.isEmpty())
        file = FirstSelectedPath();
    if (!file.isEmpty())
        TfrmOpenWith::Execute(file, this);
}

// ---- Repairs

void TfrmSkarvo::RelocateProjectExecute()
{
    // The project shown in the file pane takes precedence over the nearest one in the tree.
    TVQProject* project = FShownProject ? FShownProject : GetNearestProject();
    if (!project)
        return;
    const QString folder = ChooseFolder(this, QStringLiteral("Select destination folder"), project->DestinationDir());
    if (folder.isEmpty())
        return;
    RelocateProject(project, folder);
}

// Rewrites every path under the old destination to lie under the folder and counts which ones
// exist. Returns the number found. With none found, the list and destination stay as they were.
int TfrmSkarvo::RelocateProject(TVQProject* project, const QString& folder)
{
    TFileList& files = project->FileList();
    // This copy is what the list is rolled back to if no file is found.
    const QStringList saved = files.ToStringList();
    // Paths are case-sensitive here: only what lies under the folder as written moves.
    const QString oldDir = IncludeTrailingPathDelimiter(project->DestinationDir());
    const QString newDir = IncludeTrailingPathDelimiter(folder);
    int found = 0;
    int missing = 0;
    LoadProgress(-1);
    {
        // Sorting is off while entries are rewritten in place. The guard turns it back on however
        // the block exits.
        const auto restore = qScopeGuard([this, &files] {
            files.SetSorted(true);
            LoadProgress(101);
        });
        files.SetSorted(false);
        for (int i = 0; i < files.Count(); ++i) {
            const QString& path = files.Strings(i);
            if (!path.startsWith(oldDir))
                continue;
            // For example, with oldDir "/a/pics/" and newDir "/b/", the path "/a/pics/x/1.jpg"
            // becomes "/b/x/1.jpg".
            const QString moved = newDir + path.mid(oldDir.size());
            files.Put(i, moved);
            if (QFileInfo::exists(moved))
                ++found;
            else
                ++missing;
            LoadProgress((i + 1) * 100 / files.Count());
        }
        if (found == 0) {
            for (int i = 0; i < files.Count(); ++i)
                files.Put(i, saved[i]);
        } else {
            project->SetDestinationDir(newDir);
        }
    }
    // Both the file list and the projects are saved only when the new folder was taken.
    if (found > 0) {
        project->SaveFileList();
        SaveProjects(project);
    }
    if (found == 0)
        ShowWarning(QStringLiteral("Files not found."));
    else if (missing > 0)
        ShowInfo(QStringLiteral("Some files not found, try to remove non-existing items and re-download the project."));
    else
        ShowInfo(QStringLiteral("All files have been found!"));
    // The file pane is redrawn only when it shows this project.
    if (project == FShownProject)
        ShowSelectedNode();
    return found;
}

void TfrmSkarvo::RemoveMissingFiles()
{
    TVQProject* project = FShownProject ? FShownProject : GetNearestProject();
    if (!project)
        return;
    TFileList& files = project->FileList();
    // Deleting from the end keeps the indices that are still to be checked valid.
    for (int i = files.Count() - 1; i >= 0; --i)
        if (!QFileInfo::exists(files.Strings(i)))
            files.Delete(i);
    // The shortened list is saved at once, and the tree node is refreshed.
    project->SaveFileList();
    if (TProjectNode* node = FTree->GetNodeByProject(project))
        UpdateNode(node);
    if (project == FShownProject)
        ShowSelectedNode();
}
