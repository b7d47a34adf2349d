#pragma once

#include "viewer/FilterSettings.h"
#include "viewer/ImageListModel.h"

#include <QWidget>

#include <functional>

class QAction;
class QButtonGroup;
class QItemSelectionModel;
class QListView;
class QStackedWidget;
class QTimer;
class QToolButton;
class QTreeView;
class QAbstractItemView;
class TFailedView;
class TFileListDelegate;

// How NextImage moves through the list.
enum TMoveOrder { moNext, moPrevious, moRandom, moFirst, moLast, moNextFolder, moPrevFolder };

// The file pane of the main window: the rows of the selected tree node in thumbnail, list or
// details style, the display filter buttons ("All", "New", "Favorites", "Failed", "Filter..."),
// the view buttons and the file actions. "Failed" shows the project's failure list instead of
// its files (TFailedView). Owns its model, the view filter (not persisted) and the
// actions, which the main window puts in its menus.
//
// Selecting a row restarts the preview timer (PreviewDelayMs); when it fires, PreviewChanged
// is raised with the row to preview (-1 for none) and a project file becomes the project's last
// selected file and is marked viewed. Typing in either view selects the first name that starts
// with the typed text (the views' own keyboard search over the name column).
//
// Thread: main thread only; every signal is raised on the main thread.
class TFileListView : public QWidget
{
    Q_OBJECT
public:
    explicit TFileListView(QWidget* parent = nullptr);

    TImageListModel* Model() const { return FModel; }
    TFilterSettings& FilterSettings() { return FFilterSettings; }
    // The view showing now (thumbnails and list share one, details another).
    QAbstractItemView* CurrentView() const;

    // A project's files: the project's columns, "ViewStyle", the display filter, then the
    // selection rules ("ActiveSelectLastPic" for a running project, "RememberSelectedFile").
    void ShowProject(TVQProject* project);
    // A folder or the root: one row per child, details style.
    void ShowFolder(TProjectNode* node);
    // The entries of an open archive; the first is selected.
    void ShowArchive(const QList<TArchiveEntry>& entries);
    void ClearImageList();
    // Shows the shown project's failures again when they are on screen.
    void RefreshFailures();
    bool FailuresShown() const;
    TFailedView* FailedView() const { return lvFailed; }
    // A file the shown project has just downloaded (index in its file list), placed where it
    // sorts; a file listed already is refreshed. Other projects' files are ignored.
    // "AutoSelectNewPic" selects it.
    void AddDownloadedImage(TVQProject* project, int index);

    // An index past the end selects the last row; nothing for an empty list.
    void SelectImageItem(int row);
    // The focused row when several are selected, the selected one when one is, else -1.
    int GetActiveListItem() const;
    QList<int> SelectedRows() const;
    // Moves the selection: the next or previous row (with loop, from one end to the other),
    // a random, the first or the last row, or the first row of the next folder or the last of
    // the previous one. Returns the row selected, or -1 when nothing moved.
    int NextImage(TMoveOrder order, bool loop);

    // View style: 0 thumbnails, 2 list, 3 details (the values stored in "ViewStyle").
    int ViewStyle() const { return FViewStyle; }
    void ChangeViewStyle(int style);
    void UpdateListViewThumbView();

    // While a file operation runs, a change of the selection does not restart the preview.
    void SetFileOperation(bool running) { FFileOperation = running; }
    bool FileOperation() const { return FFileOperation; }
    // Rows were removed from the model: the file count and the actions follow.
    void FilesRemoved();

    void MarkSelectedFilesAsViewed(bool viewed);
    void MarkSelectedFilesAsFavorite();

    QAction* ViewedAction() const { return actViewed; }
    QAction* UnviewedAction() const { return actUnviewed; }
    QAction* FavoriteAction() const { return actFavorite; }
    QAction* SelectAllAction() const { return actSelectAll; }
    QAction* UpOneLevelAction() const { return actUpOneLevel; }
    QToolButton* FilterButton() const { return btnFilter; }
    // The current file's folder relative to the project's destination, shown for projects
    // that keep the websites' folder structure.
    QString CurrentFolderText() const;
    bool CurrentFolderShown() const;
    // "Select Folder": the folders of the listed files as a tree; OK selects the first file of
    // the chosen folder. Nothing when no file lies in a folder.
    void SelectFolder();

    int PreviewDelayMs = 50;
    QSize ThumbCellSize{126, 110};

Q_SIGNALS:
    // The row the preview should show, -1 for none.
    void PreviewChanged(int row);
    // Double click or "Up One Level" on a node row: the tree should select this node.
    void NodeRequested(TProjectNode* node);
    void UpOneLevelRequested();
    // Double click on a file row (the preview's full-screen action).
    void FileActivated(int row);
    // Marking several rows: (0, n) before the first, (i, n) after each row; the window shows
    // its progress bar from 0 until current reaches max.
    void MarkProgress(int current, int max);
    // Panel 0 text ("%.0n files", "%.0n items").
    void FileCountChanged(const QString& text);

private:
    void BuildViews();
    void BuildButtons(class QHBoxLayout* bar);
    void BuildActions();
    void ConnectSelection();
    void Reshow();
    void ApplyStyle(int style);
    // The failures page when "Failed" is down, else the files in the current style.
    void ApplyPage();
    void PreviewTimer();
    void Activated(const QModelIndex& index);
    void UpdateActions();
    void FilterButtonClicked();
    void UpdateFileCountInfo(const QString& format);
    void UpdateCurrentFolder();
    // Applies mark to every selected row, reporting progress when there are several.
    void ForSelectedRows(const std::function<void(int row)>& mark);

    TImageListModel* FModel = nullptr;
    TFilterSettings FFilterSettings;
    bool FFileOperation = false;
    TProjectNode* FFolderNode = nullptr;
    int FViewStyle = 0;
    QStackedWidget* FStack = nullptr;
    QListView* lvImages = nullptr;
    TFileListDelegate* FImagesDelegate = nullptr;
    QTreeView* lvDetails = nullptr;
    TFailedView* lvFailed = nullptr;
    QItemSelectionModel* FSelection = nullptr;
    QTimer* FPreviewTimer = nullptr;
    QWidget* pnlFilterButtons = nullptr;
    QWidget* pnlCurrentFolder = nullptr;
    class QLabel* lblCurrentFolder = nullptr;
    QToolButton* btnViewThumbs = nullptr;
    QToolButton* btnViewReport = nullptr;
    QToolButton* btnViewList = nullptr;
    QButtonGroup* grpDisplay = nullptr;
    QToolButton* btnFilter = nullptr;
    QAction* actViewed = nullptr;
    QAction* actUnviewed = nullptr;
    QAction* actFavorite = nullptr;
    QAction* actSelectAll = nullptr;
    QAction* actUpOneLevel = nullptr;
};
