/*
 * Builds the file pane: a bar of view-style and display-filter buttons, a stack with an icon or
 * list view, a details tree and the failures page, and a current-folder row, all over one
 * TImageListModel. The two item views share one selection model, so the selection survives a style
 * switch. Each selection change restarts a single-shot timer; when it fires, the row is marked
 * viewed, remembered in the project and announced through PreviewChanged. ShowProject, ShowFolder
 * and ShowArchive refill the model, and Reshow repeats ShowProject after any filter change.
 * Navigation, marking and folder choice all work on model row numbers.
 */
#include "viewer/FileListView.h"

#include "core/ProgramSettings.h"
#include "project/Project.h"
#include "project/ProjectTree.h"
#include "viewer/FailedView.h"
#include "viewer/FileListDelegate.h"
#include "viewer/frmFilterSettings.h"

#include <QAction>
#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The id of "Failed" in the display buttons, after the display filters.
constexpr int kFailedButton = dfFavorites + 1;

QToolButton* MakeButton(const QString& text, const QString& name, bool checkable = true)
{
    auto* button = new QToolButton;
    button->setText(text);
    button->setObjectName(name);
    button->setCheckable(checkable);
    button->setAutoRaise(true);
    return button;
}

} // namespace

TFileListView::TFileListView(QWidget* parent)
    : QWidget(parent)
{
    // The model is created first, because BuildButtons sets its Filter and BuildViews attaches it
    // to the views.
    FModel = new TImageListModel(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* bar = new QHBoxLayout;
    BuildButtons(bar);
    layout->addLayout(bar);
    BuildViews();
    layout->addWidget(FStack, 1);
    pnlCurrentFolder = new QWidget;
    pnlCurrentFolder->setObjectName(QStringLiteral("pnlCurrentFolder"));
    auto* folderRow = new QHBoxLayout(pnlCurrentFolder);
    folderRow->setContentsMargins(0, 0, 0, 0);
    lblCurrentFolder = new QLabel;
    lblCurrentFolder->setObjectName(QStringLiteral("lblCurrentFolder"));
    QToolButton* btnSelectFolder = MakeButton(QStringLiteral("..."), QStringLiteral("btnSelectFolder"), false);
    btnSelectFolder->setToolTip(QStringLiteral("Select Folder"));
    connect(btnSelectFolder, &QToolButton::clicked, this, &TFileListView::SelectFolder);
    folderRow->addWidget(lblCurrentFolder, 1);
    folderRow->addWidget(btnSelectFolder);
    layout->addWidget(pnlCurrentFolder);
    pnlCurrentFolder->setVisible(false);
    // The actions must exist before UpdateActions runs below, and BuildActions connects the
    // model's signals to it.
    BuildActions();

    FPreviewTimer = new QTimer(this);
    FPreviewTimer->setSingleShot(true);
    connect(FPreviewTimer, &QTimer::timeout, this, &TFileListView::PreviewTimer);
    // ApplyStyle needs both the stack and the style buttons, so it runs after both have been
    // built.
    ApplyStyle(Settings.ViewStyle);
    // The filter buttons appear only once a project is shown.
    pnlFilterButtons->setVisible(false);
    UpdateActions();
}

void TFileListView::BuildViews()
{
    lvImages = new QListView;
    lvImages->setObjectName(QStringLiteral("lvImages"));
    lvDetails = new QTreeView;
    lvDetails->setObjectName(QStringLiteral("lvDetails"));
    lvDetails->setRootIsDecorated(false);
    lvDetails->setAlternatingRowColors(true);
    // Uniform sizes keep the views from asking every row for its size: only shown rows are read.
    lvDetails->setUniformRowHeights(true);
    lvImages->setUniformItemSizes(true);
    lvImages->setResizeMode(QListView::Adjust);
    lvImages->setMovement(QListView::Static);
    // Batched layout places the items in chunks, so filling a large list does not block the view.
    lvImages->setLayoutMode(QListView::Batched);
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(lvImages), static_cast<QAbstractItemView*>(lvDetails)}) {
        view->setModel(FModel);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // A file row can be dragged to other programs.
        view->setDragDropMode(QAbstractItemView::DragOnly);
        view->setDefaultDropAction(Qt::CopyAction);
        // A double click goes to Activated in either view.
        connect(view, &QAbstractItemView::doubleClicked, this, &TFileListView::Activated);
    }
    // ApplyStyle later switches thumbnail painting on or off for this delegate. The details
    // delegate always paints plain rows.
    FImagesDelegate = new TFileListDelegate(lvImages);
    lvImages->setItemDelegate(FImagesDelegate);
    auto* detailsDelegate = new TFileListDelegate(lvDetails);
    detailsDelegate->Thumbnails = false;
    lvDetails->setItemDelegate(detailsDelegate);
    // One selection for both views, so switching style keeps it.
    FSelection = lvDetails->selectionModel();
    lvImages->setSelectionModel(FSelection);
    // The headers are not clickable, so a click never re-sorts the details view.
    lvDetails->header()->setSectionsClickable(false);
    lvDetails->header()->setMinimumSectionSize(10);
    // This runs on every model reset, so the widths follow whatever columns the model has at that
    // point.
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
        // The first column fills the width; the others have fixed widths.
        QHeaderView* header = lvDetails->header();
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        header->setStretchLastSection(false);
        for (int c = 1; c < FModel->columnCount(); ++c) {
            header->setSectionResizeMode(c, QHeaderView::Interactive);
            // The Properties column gets 80 pixels in project mode; every other column gets 70.
            header->resizeSection(c, FModel->ShowsProject() && c == TImageListModel::colProperties ? 80 : 70);
        }
    });
    ConnectSelection();
    FStack = new QStackedWidget;
    FStack->addWidget(lvImages);
    FStack->addWidget(lvDetails);
    lvFailed = new TFailedView;
    FStack->addWidget(lvFailed);
}

void TFileListView::BuildButtons(QHBoxLayout* bar)
{
    btnViewThumbs = MakeButton(QStringLiteral("Thumbnail mode"), QStringLiteral("btnViewThumbs"));
    btnViewReport = MakeButton(QStringLiteral("Details mode"), QStringLiteral("btnViewReport"));
    btnViewList = MakeButton(QStringLiteral("List mode"), QStringLiteral("btnViewList"));
    btnViewList->setVisible(false);
    auto* views = new QButtonGroup(this);
    views->addButton(btnViewThumbs, 0);
    // The ids are the style numbers ApplyStyle takes: 0 for thumbnails, 2 for list, 3 for details.
    // Style 1 has no button.
    views->addButton(btnViewReport, 3);
    views->addButton(btnViewList, 2);
    connect(views, &QButtonGroup::idClicked, this, &TFileListView::ChangeViewStyle);

    pnlFilterButtons = new QWidget;
    pnlFilterButtons->setObjectName(QStringLiteral("pnlFilterButtons"));
    auto* filters = new QHBoxLayout(pnlFilterButtons);
    filters->setContentsMargins(0, 0, 0, 0);
    grpDisplay = new QButtonGroup(this);
    const QString captions[] = {QStringLiteral("All"), QStringLiteral("New"), QStringLiteral("Favorites")};
    // Ids 0 to 2 are cast straight to TDisplayFilter below, so the captions must follow the enum's
    // order.
    for (int i = 0; i < 3; ++i) {
        QToolButton* button = MakeButton(captions[i], QStringLiteral("btn") + captions[i]);
        grpDisplay->addButton(button, i);
        filters->addWidget(button);
    }
    QToolButton* btnFailed = MakeButton(QStringLiteral("Failed"), QStringLiteral("btnFailed"));
    btnFailed->setToolTip(QStringLiteral("Addresses that could not be downloaded"));
    grpDisplay->addButton(btnFailed, kFailedButton);
    filters->addWidget(btnFailed);
    grpDisplay->button(dfAll)->setChecked(true);
    connect(grpDisplay, &QButtonGroup::idClicked, this, [this](int id) {
        // Failed leaves the model's filter as it was; Reshow then lets ApplyPage switch to the
        // failures page.
        if (id != kFailedButton)
            FModel->DisplayFilter = TDisplayFilter(id);
        Reshow();
    });
    btnFilter = MakeButton(QStringLiteral("Filter..."), QStringLiteral("btnFilter"));
    btnFilter->setToolTip(QStringLiteral("Right mouse click for quick on/off"));
    btnFilter->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(btnFilter, &QToolButton::clicked, this, &TFileListView::FilterButtonClicked);
    // A right click toggles the filter without opening the dialog.
    connect(btnFilter, &QWidget::customContextMenuRequested, this, [this] {
        FFilterSettings.FActive = !FFilterSettings.FActive;
        btnFilter->setChecked(FFilterSettings.FActive);
        Reshow();
    });
    filters->addWidget(btnFilter);
    // The model keeps a pointer to FFilterSettings, not a copy, so edits apply at the next Reshow.
    FModel->Filter = &FFilterSettings;

    bar->addWidget(pnlFilterButtons);
    bar->addStretch(1);
    bar->addWidget(btnViewThumbs);
    bar->addWidget(btnViewReport);
    bar->addWidget(btnViewList);
}

void TFileListView::BuildActions()
{
    actViewed = new QAction(QStringLiteral("&Viewed"), this);
    actUnviewed = new QAction(QStringLiteral("&Unviewed"), this);
    actFavorite = new QAction(QStringLiteral("As &Favorite"), this);
    actFavorite->setToolTip(QStringLiteral("Mark as favorite"));
    actFavorite->setCheckable(true);
    actSelectAll = new QAction(QStringLiteral("Select All"), this);
    actUpOneLevel = new QAction(QStringLiteral("Up One Level"), this);
    connect(actViewed, &QAction::triggered, this, [this] { MarkSelectedFilesAsViewed(true); });
    connect(actUnviewed, &QAction::triggered, this, [this] { MarkSelectedFilesAsViewed(false); });
    connect(actFavorite, &QAction::triggered, this, &TFileListView::MarkSelectedFilesAsFavorite);
    // Focus moves to the visible view before all of its rows are selected.
    connect(actSelectAll, &QAction::triggered, this, [this] {
        CurrentView()->setFocus();
        CurrentView()->selectAll();
    });
    connect(actUpOneLevel, &QAction::triggered, this, &TFileListView::UpOneLevelRequested);
    // Any model change re-evaluates which actions are enabled.
    connect(FModel, &QAbstractItemModel::modelReset, this, &TFileListView::UpdateActions);
    connect(FModel, &QAbstractItemModel::rowsInserted, this, &TFileListView::UpdateActions);
    connect(FModel, &QAbstractItemModel::dataChanged, this, &TFileListView::UpdateActions);
}

void TFileListView::ConnectSelection()
{
    connect(FSelection, &QItemSelectionModel::selectionChanged, this, [this] {
        // While FFileOperation is set, no preview is scheduled, but the actions are still updated.
        // Each change restarts the timer, so quick key moves lead to a single preview after
        // PreviewDelayMs.
        if (!FFileOperation)
            FPreviewTimer->start(PreviewDelayMs);
        UpdateActions();
    });
    connect(FSelection, &QItemSelectionModel::currentChanged, this, [this] {
        if (!FFileOperation)
            FPreviewTimer->start(PreviewDelayMs);
    });
}

QAbstractItemView* TFileListView::CurrentView() const
{
    // The list view is returned for both the thumbnail and the list style, and also while the
    // failures page is shown.
    return FStack->currentWidget() == lvDetails ? static_cast<QAbstractItemView*>(lvDetails) : lvImages;
}

void TFileListView::UpdateActions()
{
    // Marking needs project mode and at least one selected row.
    const bool marking = FModel->ShowsProject() && FSelection->hasSelection();
    for (QAction* a : {actViewed, actUnviewed, actFavorite})
        a->setEnabled(marking);
    const int active = GetActiveListItem();
    // The Favorite check follows the active row; with no active image row it is unchecked.
    actFavorite->setChecked(FModel->IsImageListItem(active) && FModel->Info(active).Fav);
    actSelectAll->setEnabled(FModel->Count() > 0);
}

void TFileListView::ApplyStyle(int style)
{
    // Any style other than 2 or 3 falls back to 0, thumbnails.
    FViewStyle = style == 2 || style == 3 ? style : 0;
    if (FViewStyle == 3) {
        FStack->setCurrentWidget(lvDetails);
    } else {
        lvImages->setViewMode(FViewStyle == 0 ? QListView::IconMode : QListView::ListMode);
        lvImages->setFlow(FViewStyle == 0 ? QListView::LeftToRight : QListView::TopToBottom);
        // Wrapping is on in both modes, so list mode fills columns from top to bottom and then
        // continues sideways.
        lvImages->setWrapping(true);
        FStack->setCurrentWidget(lvImages);
        FImagesDelegate->Thumbnails = FViewStyle == 0;
        if (FViewStyle == 0)
            UpdateListViewThumbView();
        else
            lvImages->setGridSize({});
    }
    btnViewThumbs->setChecked(FViewStyle == 0);
    btnViewReport->setChecked(FViewStyle == 3);
    btnViewList->setChecked(FViewStyle == 2);
}

bool TFileListView::FailuresShown() const
{
    return FStack->currentWidget() == lvFailed;
}

void TFileListView::ApplyPage()
{
    TVQProject* project = FModel->Project();
    // The failures page shows only in project mode with Failed checked. In every other case the
    // page is cleared and the stack stays where ApplyStyle put it.
    if (!project || FFolderNode || grpDisplay->checkedId() != kFailedButton) {
        lvFailed->clear();
        return;
    }
    // ShowProject calls this after ApplyStyle, so this switch overrides the page the style chose.
    lvFailed->ShowFailures(&project->Failures());
    FStack->setCurrentWidget(lvFailed);
}

void TFileListView::RefreshFailures()
{
    // Called on every change of a running project: the rows are made again only when the
    // number of failures moved.
    TVQProject* project = FModel->Project();
    if (FailuresShown() && project && project->Failures().Count() != lvFailed->topLevelItemCount())
        ApplyPage();
}

void TFileListView::UpdateListViewThumbView()
{
    // The same size goes to the model, the delegate and the view, so the thumbnails, the painted
    // cells and the icons agree.
    FModel->ThumbSize = ThumbCellSize;
    FImagesDelegate->CellSize = ThumbCellSize;
    lvImages->setIconSize(ThumbCellSize);
    const int letter = QFontMetrics(lvImages->font()).boundingRect(u'W').height();
    // The grid is the cell plus 16 pixels across and plus one 'W' height and 9 pixels down: a
    // 126x110 cell with a 15-pixel letter gives 142x134.
    lvImages->setGridSize(QSize(ThumbCellSize.width() + 16, letter + ThumbCellSize.height() + 9));
    lvImages->viewport()->update();
}

void TFileListView::ChangeViewStyle(int style)
{
    // Only a choice made by the user is saved to the settings; ApplyStyle on its own does not save
    // anything.
    Settings.ViewStyle = style;
    ApplyStyle(style);
}

void TFileListView::ClearImageList()
{
    // Clearing also drops the folder node and the failure rows, and hides both extra panels.
    FModel->ClearImageList();
    FFolderNode = nullptr;
    lvFailed->clear();
    pnlFilterButtons->setVisible(false);
    pnlCurrentFolder->setVisible(false);
}

void TFileListView::ShowProject(TVQProject* project)
{
    FFolderNode = nullptr;
    pnlFilterButtons->setVisible(true);
    // The current-folder row is shown only when either link path setting of the project is
    // non-empty.
    pnlCurrentFolder->setVisible(!project->Settings().IntLinksPath().isEmpty()
                                 || !project->Settings().ExtLinksPath().isEmpty());
    // Restores the user's style, which ShowFolder may have forced to details.
    ApplyStyle(Settings.ViewStyle);
    FModel->AddImagesFromProject(project);
    ApplyPage();
    UpdateFileCountInfo(QString());
    // An empty list still emits -1, so the preview clears.
    if (FModel->Count() == 0) {
        Q_EMIT PreviewChanged(-1);
        return;
    }
    int row = 0;
    // While a running project has the setting on, the newest (last) row is chosen; otherwise the
    // remembered file is chosen. SelectImageItem clamps any row that is out of range.
    if (project->Status() == psStarted && Settings.ActiveSelectLastPic)
        row = FModel->Count() - 1;
    else if (Settings.RememberSelectedFile && !project->LastSelectedFile().isEmpty())
        row = FModel->RowOfPath(project->LastSelectedFile());
    SelectImageItem(row);
}

void TFileListView::ShowFolder(TProjectNode* node)
{
    pnlFilterButtons->setVisible(false);
    pnlCurrentFolder->setVisible(false);
    // Folder contents always show in the details view.
    ApplyStyle(3);
    FModel->AddProjectsFromFolderNode(node);
    // A non-null folder node keeps ApplyPage from showing the failures page.
    FFolderNode = node;
    UpdateFileCountInfo(QStringLiteral("%1 items"));
    // No row is selected here, so the timer previews whatever row is active, or -1 when none is.
    FPreviewTimer->start(PreviewDelayMs);
}

void TFileListView::ShowArchive(const QList<TArchiveEntry>& entries)
{
    FFolderNode = nullptr;
    pnlFilterButtons->setVisible(false);
    pnlCurrentFolder->setVisible(false);
    ApplyStyle(Settings.ViewStyle);
    FModel->AddImagesFromArchive(entries);
    UpdateFileCountInfo(QString());
    if (FModel->Count() == 0)
        Q_EMIT PreviewChanged(-1);
    else
        SelectImageItem(0);
}

void TFileListView::Reshow()
{
    // Reshow works only in project mode. It is a full refill, so the selection moves to the row
    // ShowProject chooses.
    if (TVQProject* project = FModel->Project())
        ShowProject(project);
}

void TFileListView::FilterButtonClicked()
{
    // The dialog edits FFilterSettings in place.
    TfrmFilterSettings::Execute(FFilterSettings, this);
    // The button shows the filter's state whatever the dialog's outcome.
    btnFilter->setChecked(FFilterSettings.FActive);
    Reshow();
}

void TFileListView::AddDownloadedImage(TVQProject* project, int index)
{
    // Downloads of a project that is not currently shown are ignored.
    if (!project || project != FModel->Project())
        return;
    const TFileList& files = project->FileList();
    const QString path = files.Strings(index);
    // When AddImageToList returns false, the count and the selection stay as they were.
    if (!FModel->AddImageToList(path, -1, files.Width(index), files.Height(index), true, true, files.IsFav(index)))
        return;
    UpdateFileCountInfo(QString());
    if (Settings.AutoSelectNewPic)
        SelectImageItem(FModel->RowOfPath(path));
}

void TFileListView::SelectImageItem(int row)
{
    if (FModel->Count() == 0)
        return;
    // Example: with 4 rows, row 10 becomes row 3 and -1 becomes row 0.
    row = qBound(0, row, FModel->Count() - 1);
    const QModelIndex index = FModel->index(row, 0);
    // ClearAndSelect with Rows makes this the only selected row and the current one, which
    // restarts the preview timer.
    FSelection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    CurrentView()->scrollTo(index);
}

int TFileListView::GetActiveListItem() const
{
    // A single selected row is the active one. With several, the current row counts when there is
    // one; with none, the result is -1.
    const QModelIndexList rows = FSelection->selectedRows();
    if (rows.size() == 1)
        return rows.first().row();
    if (rows.size() > 1 && FSelection->currentIndex().isValid())
        return FSelection->currentIndex().row();
    return -1;
}

QList<int> TFileListView::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : FSelection->selectedRows())
        rows.append(index.row());
    // Sorted ascending, since the selection model reports rows in no fixed order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TFileListView::NextImage(TMoveOrder order, bool loop)
{
    const int count = FModel->Count();
    if (count == 0)
        return -1;
    int current = GetActiveListItem();
    // With nothing selected, the current index still counts as the starting row.
    if (current < 0 && FSelection->currentIndex().isValid())
        current = FSelection->currentIndex().row();
    const auto folderOf = [this](int row) { return QFileInfo(FModel->Path(row)).path(); };
    int next = current;
    switch (order) {
    case moNext:
        // Example with 5 rows: moving next from row 4 gives 0 when looping; otherwise it stays at
        // 4 and -1 is returned. With no current row, next goes to row 0.
        next = current < count - 1 ? current + 1 : (loop ? 0 : current);
        break;
    case moPrevious:
        // With no current row, previous starts from the last row.
        next = current > 0 ? current - 1 : (loop || current < 0 ? count - 1 : current);
        break;
    case moRandom:
        // Random may pick the current row again, and that still counts as a move.
        next = QRandomGenerator::global()->bounded(count);
        break;
    case moFirst:
        next = 0;
        break;
    case moLast:
        next = count - 1;
        break;
    case moNextFolder:
    case moPrevFolder: {
        if (current < 0)
            return -1;
        const QString folder = folderOf(current);
        const int step = order == moNextFolder ? 1 : -1;
        next = -1;
        // Scans in the step's direction for the first row whose folder differs, ignoring case.
        // Going backwards, this lands on the last row of the folder above, not on its first row.
        for (int row = current + step; row >= 0 && row < count; row += step) {
            if (folderOf(row).compare(folder, Qt::CaseInsensitive) != 0) {
                next = row;
                break;
            }
        }
        if (next < 0)
            return -1;
        break;
    }
    }
    // Staying on the same row counts as no move, except for random.
    if (next < 0 || (next == current && order != moRandom))
        return -1;
    const QModelIndex index = FModel->index(next, 0);
    FSelection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    CurrentView()->scrollTo(index, QAbstractItemView::EnsureVisible);
    return next;
}

void TFileListView::ForSelectedRows(const std::function<void(int row)>& mark)
{
    const QList<int> rows = SelectedRows();
    // Progress is reported only for more than one row: MarkProgress(0, n) first, then once after
    // each row.
    const bool report = rows.size() > 1;
    if (report)
        Q_EMIT MarkProgress(0, int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        mark(rows[i]);
        if (report)
            Q_EMIT MarkProgress(i + 1, int(rows.size()));
    }
}

void TFileListView::MarkSelectedFilesAsViewed(bool viewed)
{
    ForSelectedRows([&](int row) { FModel->MarkFileAsViewed(row, viewed); });
}

void TFileListView::MarkSelectedFilesAsFavorite()
{
    const int active = GetActiveListItem();
    if (!FModel->IsImageListItem(active))
        return;
    // The new state is the opposite of the active row's and is applied to every selected row, so a
    // mixed selection becomes uniform.
    const bool fav = !FModel->Info(active).Fav;
    ForSelectedRows([&](int row) { FModel->MarkFileAsFavorite(row, fav); });
}

QString TFileListView::CurrentFolderText() const
{
    const int row = GetActiveListItem();
    TVQProject* project = FModel->Project();
    if (!project || !FModel->IsImageListItem(row))
        return QStringLiteral("< no file selected >");
    // Gives the active file's folder relative to the destination folder: a file in
    // DestinationDir/a/b gives "a/b", and a file directly inside it gives ".".
    return QDir(project->DestinationDir()).relativeFilePath(QFileInfo(FModel->Path(row)).path());
}

bool TFileListView::CurrentFolderShown() const
{
    // isHidden reflects the panel's own explicit state, even while the window itself is not yet
    // shown.
    return !pnlCurrentFolder->isHidden();
}

void TFileListView::UpdateCurrentFolder()
{
    const QString text = CurrentFolderText();
    lblCurrentFolder->setText(text);
    lblCurrentFolder->setToolTip(text);
}

void TFileListView::SelectFolder()
{
    TVQProject* project = FModel->Project();
    if (!project)
        return;
    const QDir dest(project->DestinationDir());
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Select Folder"));
    auto* tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    QHash<QString, QTreeWidgetItem*> nodes;
    const QString current = CurrentFolderText();
    QTreeWidgetItem* preselect = nullptr;
    for (int row = 0; row < FModel->Count(); ++row) {
        if (!FModel->IsImageListItem(row))
            continue;
        const QString folder = dest.relativeFilePath(QFileInfo(FModel->Path(row)).path());
        // The destination folder itself and folders already added are skipped.
        if (folder == QLatin1String(".") || nodes.contains(folder))
            continue;
        // Each level of the path gets its node; the first row of a folder is the one selected.
        QTreeWidgetItem* parent = nullptr;
        QString path;
        for (const QString& part : folder.split(u'/')) {
            path = path.isEmpty() ? part : path + u'/' + part;
            // nodes is keyed by relative path, so shared leading parts reuse one node. Through the
            // reference, a new node is stored directly in the hash.
            QTreeWidgetItem*& node = nodes[path];
            if (!node) {
                node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
                node->setText(0, part);
                node->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
                // A node keeps the first row that reached it, so choosing a parent folder selects
                // that file.
                node->setData(0, Qt::UserRole, row);
            }
            parent = node;
        }
        if (folder == current)
            preselect = parent;
    }
    // With no subfolders, no dialog is shown.
    if (nodes.isEmpty())
        return;
    tree->expandAll();
    if (preselect)
        tree->setCurrentItem(preselect);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(tree, &QTreeWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(tree);
    layout->addWidget(buttons);
    // The saved size is restored, and the dialog's size is saved again after it closes, even on
    // Cancel.
    if (Settings.JFFWidth > 0 && Settings.JFFHeight > 0)
        dialog.resize(Settings.JFFWidth, Settings.JFFHeight);
    const bool ok = dialog.exec() == QDialog::Accepted;
    Settings.JFFWidth = dialog.width();
    Settings.JFFHeight = dialog.height();
    if (ok && tree->currentItem())
        SelectImageItem(tree->currentItem()->data(0, Qt::UserRole).toInt());
}

void TFileListView::PreviewTimer()
{
    // Runs PreviewDelayMs after the last selection or current-row change.
    const int row = GetActiveListItem();
    UpdateCurrentFolder();
    // Only a project's image rows are remembered and marked viewed, while the signal goes out for
    // any row, -1 included.
    if (TVQProject* project = FModel->Project(); project && FModel->IsImageListItem(row)) {
        project->SetLastSelectedFile(FModel->Path(row));
        FModel->MarkFileAsViewed(row, true);
    }
    Q_EMIT PreviewChanged(row);
}

void TFileListView::Activated(const QModelIndex& index)
{
    const int row = index.row();
    // Image rows open the file; other rows ask for their Data node. The Count check keeps a row
    // past the end from being read.
    if (FModel->IsImageListItem(row))
        Q_EMIT FileActivated(row);
    else if (FModel->Count() > row)
        Q_EMIT NodeRequested(FModel->Info(row).Data);
}

void TFileListView::FilesRemoved()
{
    UpdateFileCountInfo(QString());
    UpdateActions();
}

void TFileListView::UpdateFileCountInfo(const QString& format)
{
    const QString count = QLocale().toString(FModel->Count());
    // A given format with %1 is used as it is: "%1 items" gives "12 items", and an empty format
    // gives "12 files". The number is formatted for the locale.
    Q_EMIT FileCountChanged(format.isEmpty() ? QStringLiteral("%1 files").arg(count) : format.arg(count));
}
