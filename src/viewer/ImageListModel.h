#pragma once

#include "project/StrList.h"
#include "viewer/FilterSettings.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QImage>

#include <functional>

struct TArchiveEntry;
class TProjectNode;
class TVQProject;

enum TItemType { itImage, itFolder, itProject };

// One row of the file list.
class TItemInfo : public TListObject
{
public:
    TItemType ItemType = itImage;
    qint32 Size = -1; // bytes, -1 until first shown; a project's file count
    qint32 W = 0;     // 0 unknown, -1 unreadable header
    qint32 H = 0;
    TProjectNode* Data = nullptr; // folder and project rows
    bool New = false;
    bool Fav = false;
    bool JustAdded = false;
    // What painting a file row needs from the disk and the MIME tables, looked up once: a
    // view paints each cell many times. Exists is read again after FileChanged.
    qint8 Exists = -1; // -1 not looked at yet
    bool TypeKnown = false;
    TFileType Type = ftOther;
    QIcon Icon;
};

// Which files of a project are taken into the list.
enum TDisplayFilter { dfAll, dfNew, dfFavorites };

// The rows of the file pane: a project's files, or the folders and projects of a folder node.
// Rows are produced on demand: a file's size and picture dimensions are read only when its row
// is first asked for, then kept in the row and the project's file list.
//
// Thumbnails come from ThumbnailFor (a null image while none is ready); ThumbnailArrived
// repaints the file's row. Without ThumbnailFor rows show the icon of their MIME type.
//
// Thread: main thread only. Raises the usual model signals on the main thread.
class TImageListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum TColumn { colName, colProperties, colSize, colCount = colProperties };
    // ThumbnailRole: the file's thumbnail (QImage), null while none is ready.
    enum TRole { ItemInfoRole = Qt::UserRole + 1, PathRole, ExistsRole, ThumbnailRole };

    explicit TImageListModel(QObject* parent = nullptr);
    ~TImageListModel() override;

    // What a file row draws as its thumbnail: row, full path, the largest size wanted.
    std::function<QImage(int row, const QString& path, QSize max)> ThumbnailFor;
    void ThumbnailArrived(const QString& path);

    // Admission of files; set before showing a project.
    TDisplayFilter DisplayFilter = dfAll;
    const TFilterSettings* Filter = nullptr;

    void ClearImageList();
    // A project's files; the list is sorted folder first, then by natural name order.
    void AddImagesFromProject(TVQProject* project);
    // One row per child of a folder or root node.
    void AddProjectsFromFolderNode(TProjectNode* node);
    // The entries of an open archive as file rows, in the archive's order. They are not on
    // disk: nothing is read for them, their path is the entry's name.
    void AddImagesFromArchive(const QList<TArchiveEntry>& entries);
    bool ShowsArchive() const { return FArchive; }
    // Adds a file of the shown project; false when the filters do not take it. A file that
    // arrives while the list is shown (justAdded) goes to its place in the sorted list; one
    // that is listed already is refreshed instead (FileChanged).
    bool AddImageToList(const QString& path, int size, int width, int height, bool isNew, bool justAdded,
                        bool fav);

    TVQProject* Project() const { return FProject; }
    bool ShowsProject() const { return FProject != nullptr; }
    int Count() const { return FFileList.Count(); }
    const QString& Path(int row) const { return FFileList.Strings(row); }
    const TItemInfo& Info(int row) const;
    bool IsImageListItem(int row) const;
    bool IsFolderListItem(int row) const;
    bool IsProjectListItem(int row) const;
    // The row's file name without folder, or a node's caption.
    QString Caption(int row) const;
    // Row of a path (exact), else the row where it would sort.
    int RowOfPath(const QString& path) const;
    // The file was written or removed through the program: its size, existence and (from the
    // project's file list) dimensions are read again when next shown.
    void FileChanged(const QString& path);
    // The row's file type from the MIME table, looked up once.
    TFileType FileType(int row) const;
    // Removes the row; a project's file leaves the project's file list too (found by path).
    void DeleteImageFromList(int row);

    // Both update the row and the project's file list, found by path.
    void MarkFileAsViewed(int row, bool viewed);
    void MarkFileAsFavorite(int row, bool fav);

    // The line shown above the preview for a file row: position, name (long names shortened),
    // dimensions and size. Empty for other rows.
    QString ImageInfoText(int row) const;
    // A file name of more than 60 characters cut to 60, keeping its extension.
    static QString ShortFileName(const QString& name);

    // How many times a file's size, header or existence was read to show a row.
    int LazyReads() const { return FLazyReads; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A file row drags as that file to other programs.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    QSize ThumbSize{126, 110};

private:
    TItemInfo& Row(int row) const;
    // Reads what the row still lacks: size, and a picture's dimensions when shown with them.
    void Complete(int row, bool dimensions) const;
    int ProjectFileIndex(int row) const;
    QString RowText(int row, int column) const;
    QString SizeText(int row) const;
    QVariant RowIcon(int row) const;
    bool FileExists(int row) const;

    TLiteFileList FFileList;
    TVQProject* FProject = nullptr;
    bool FFolderView = false;
    bool FArchive = false;
    mutable int FLazyReads = 0;
};
