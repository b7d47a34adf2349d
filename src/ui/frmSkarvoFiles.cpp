// The main window's file pane: what the selected tree node holds.
#include "ui/frmSkarvo.h"

#include "project/Project.h"
#include "project/ProjectTree.h"
#include "ui/ProjectTreeView.h"
#include "ui/frmQueueList.h"
#include "viewer/FailedView.h"
#include "viewer/FileListView.h"
#include "viewer/ImageListModel.h"
#include "viewer/ThumbCache.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QProgressBar>

void TfrmSkarvo::BuildFileList()
{
    FFileListView = new TFileListView;
    FFileListView->setObjectName(QStringLiteral("FileListView"));
    QAbstractItemView* views[] = {FFileListView->findChild<QAbstractItemView*>(QStringLiteral("lvImages")),
                                  FFileListView->findChild<QAbstractItemView*>(QStringLiteral("lvDetails"))};
    QAction* actions[] = {FFileListView->ViewedAction(), FFileListView->UnviewedAction(),
                          FFileListView->FavoriteAction(), FFileListView->SelectAllAction(),
                          FFileListView->UpOneLevelAction()};
    FFileListView->FailedView()->SetRetryAction(actRetryFailed);
    for (QAbstractItemView* view : views) {
        view->setContextMenuPolicy(Qt::ActionsContextMenu);
        for (QAction* a : actions)
            view->addAction(a);
    }
    if (QMenu* menu = menuBar()->findChild<QMenu*>(QStringLiteral("mnuView"))) {
        menu->addSeparator();
        for (QAction* a : actions)
            menu->addAction(a);
    }
    FThumbCache = new TThumbCache(this);
    TImageListModel* model = FFileListView->Model();
    FThumbCache->FOnThumbMade = [model](TThumbCache*, const QString& path, const QImage*) { model->ThumbnailArrived(path); };
    // Positions go into the shown project's file list, and only while the tree still holds it.
    FThumbCache->KeepPositionsIn([this]() -> TFileList* {
        return FShownProject && FTree && FTree->GetNodeByProject(FShownProject) ? &FShownProject->FileList() : nullptr;
    });
    model->ThumbnailFor = [this](int, const QString& path, QSize max) {
        // Archive entries are not on disk until previewed.
        if (FFileListView->Model()->ShowsArchive())
            return QImage();
        const QImage* thumb = FThumbCache->GetThumb(path, max.width(), max.height());
        return thumb ? *thumb : QImage();
    };
    connect(FFileListView, &TFileListView::FileCountChanged, this, [this](const QString& text) { SetStatus(0, text); });
    connect(FFileListView, &TFileListView::MarkProgress, this, [this](int current, int max) {
        if (current == 0) {
            LoadPB->setRange(0, max);
            LoadPB->setValue(0);
            LoadPB->show();
        } else if (current >= max) {
            LoadPB->hide();
        } else if (max / 100 > 0 && current % (max / 100) == 0) {
            // The marks run without returning to the event loop: repaint once per hundredth.
            LoadPB->setValue(current);
            LoadPB->repaint();
        }
    });
    connect(FFileListView, &TFileListView::NodeRequested, this, [this](TProjectNode* node) { tvProjects->SelectNode(node); });
    connect(FFileListView, &TFileListView::UpOneLevelRequested, this, [this] {
        const TProjectNode* node = tvProjects->SelectedNode();
        if (node && node->Parent())
            tvProjects->SelectNode(node->Parent());
    });
}

void TfrmSkarvo::ShowSelectedNode()
{
    TProjectNode* node = tvProjects->SelectedNode();
    // An open archive lives only while its node is selected.
    if (FNodeToDelete && node != FNodeToDelete)
        CloseArchiveNode();
    ShowBrowserPane(node && node->IsBrowser());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FFileListView->setUpdatesEnabled(false);
    // The project shown before keeps its list in memory only while it runs.
    TVQProject* previous = FShownProject;
    TVQProject* shown = node && node->IsProject() ? node->Project() : nullptr;
    // Thumbnails still being made belong to the list shown so far: the file is closed before
    // the shown project changes.
    const QString cacheFile = shown ? TThumbCache::CacheFileNameOf(*shown) : QString();
    if (!shown || FThumbCache->FileName() != cacheFile)
        FThumbCache->CloseCacheFile();
    FShownProject = shown;
    if (FShownProject) {
        FFileListView->ShowProject(FShownProject);
        if (!FThumbCache->IsFileOpen()) {
            FThumbCache->OpenCacheFile(cacheFile);
            FThumbCache->ReadThumbList();
        }
    }
    else if (node && (node->IsFolder() || node->IsProjectRoot()))
        FFileListView->ShowFolder(node);
    else if (node && node->IsArchive())
        ShowArchiveNode();
    else
        FFileListView->ClearImageList();
    if (FQueueList)
        FQueueList->SetProject(FShownProject);
    // Only once the list no longer holds its rows; a deleted project is gone from the tree.
    if (previous && previous != FShownProject && FTree->GetNodeByProject(previous))
        previous->SaveAndFreeFileList();
    FFileListView->setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
}
