/*
 * Presents either a list of files or the nodes of a project tree as a Qt table model, each row a
 * path in FFileList paired with a TItemInfo object. The three fill methods reset the model and set
 * FProject, FFolderView and FArchive, which together decide the columns, headers and alignment.
 * Row details are filled in lazily by const methods through Row(), which returns the row for
 * writing: size, existence, MIME type, icon and dimensions are read once, and each disk read is
 * counted in FLazyReads. Changes to a file row (dimensions, viewed, favorite, deletion) are
 * written back to the shown project's file list, found by path.
 */
#include "viewer/ImageListModel.h"

#include "viewer/ArchiveExtractor.h"

#include "core/ImageHeader.h"
#include "project/Project.h"
#include "project/ProjectTree.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLocale>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPalette>
#include <QStyle>
#include <QUrl>

namespace {

// Uses the default locale's digit grouping, so 1234567 reads "1,234,567" under an English locale.
QString GroupedNumber(qint64 value)
{
    return QLocale().toString(value);
}

// Subtracts per channel, clamped at 0: white less (8, 8, 0) is (247, 247, 255), a faint blue;
// white less (8, 0, 8) is (247, 255, 247), a faint green.
QColor Darker(QColor c, int r, int g, int b)
{
    return QColor(qMax(0, c.red() - r), qMax(0, c.green() - g), qMax(0, c.blue() - b));
}

// The theme's icon for the file's MIME type; a generic file icon when the theme has none.
QIcon MimeIcon(const QString& path)
{
    // Static, so all models share one cache keyed by MIME type name for the life of the program.
    static QHash<QString, QIcon> cache;
    // MatchExtension decides from the name alone, without opening the file, so archive entries and
    // missing files get an icon too.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    auto it = cache.find(type.name());
    if (it == cache.end()) {
        QIcon icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(type.genericIconName());
        if (icon.isNull())
            icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
        it = cache.insert(type.name(), icon);
    }
    return *it;
}

// The classic status shades (navy, maroon, green) are unreadable on a dark background: there
// the same hues are drawn light.
QColor StatusColor(Qt::GlobalColor onLight, const QColor& onDark)
{
    // A Base lightness under 128, on the 0 to 255 scale, counts as a dark background.
    return QApplication::palette().color(QPalette::Base).lightness() < 128 ? onDark : QColor(onLight);
}

} // namespace

TImageListModel::TImageListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

TImageListModel::~TImageListModel() = default;

// A const method that returns a writable row, so the lazy readers below can fill caches when
// called from const methods; row must be in range.
TItemInfo& TImageListModel::Row(int row) const
{
    return *static_cast<TItemInfo*>(FFileList.Objects(row));
}

const TItemInfo& TImageListModel::Info(int row) const
{
    return Row(row);
}

bool TImageListModel::IsImageListItem(int row) const
{
    // These three checks test the range first, so any row number may be passed.
    return row >= 0 && row < Count() && Info(row).ItemType == itImage;
}

bool TImageListModel::IsFolderListItem(int row) const
{
    return row >= 0 && row < Count() && Info(row).ItemType == itFolder;
}

bool TImageListModel::IsProjectListItem(int row) const
{
    return row >= 0 && row < Count() && Info(row).ItemType == itProject;
}

QString TImageListModel::Caption(int row) const
{
    // An archive entry shows its folders inside the archive too.
    return Info(row).ItemType == itImage && !FArchive ? QFileInfo(Path(row)).fileName() : Path(row);
}

void TImageListModel::ClearImageList()
{
    // Clearing the flags too leaves a single Name column until the next fill.
    beginResetModel();
    FFileList.Clear();
    FProject = nullptr;
    FFolderView = false;
    FArchive = false;
    endResetModel();
}

void TImageListModel::AddImagesFromArchive(const QList<TArchiveEntry>& entries)
{
    beginResetModel();
    FFileList.Clear();
    FProject = nullptr;
    FFolderView = false;
    FArchive = true;
    for (const TArchiveEntry& entry : entries) {
        auto info = std::make_unique<TItemInfo>();
        // Sizes beyond the int range are capped: a 3 GB entry shows as INT_MAX bytes.
        info->Size = qint32(qMin<qint64>(entry.Size, INT_MAX));
        // W and H of -1 are nonzero, so Complete never reads a header for these rows, and Exists
        // of 1 keeps FileExists off the disk.
        info->W = info->H = -1;
        info->Exists = 1;
        FFileList.AddObject(entry.Name, info.release());
    }
    endResetModel();
}

void TImageListModel::AddImagesFromProject(TVQProject* project)
{
    beginResetModel();
    FFileList.Clear();
    FFolderView = false;
    FArchive = false;
    // FProject must be set before the loop, because AddImageToList applies DisplayFilter and
    // Filter only in project mode.
    FProject = project;
    TFileList& files = project->FileList();
    for (int i = 0; i < files.Count(); ++i)
        AddImageToList(files.Strings(i), -1, files.Width(i), files.Height(i), files.IsNew(i), false, files.IsFav(i));
    // One sort after filling, since rows added with justAdded false are appended unsorted.
    FFileList.Sort();
    endResetModel();
}

void TImageListModel::AddProjectsFromFolderNode(TProjectNode* node)
{
    beginResetModel();
    FFileList.Clear();
    FProject = nullptr;
    FFolderView = true;
    FArchive = false;
    for (int i = 0; i < node->ChildCount(); ++i) {
        TProjectNode* child = node->Child(i);
        auto info = std::make_unique<TItemInfo>();
        info->Data = child;
        // A project node whose project is not loaded shows as a folder; a loaded one carries its
        // file count in Size.
        if (child->IsProject() && child->Project()) {
            info->ItemType = itProject;
            info->Size = child->Project()->FileCount();
        } else {
            info->ItemType = itFolder;
        }
        FFileList.AddObject(child->Text(), info.release());
    }
    endResetModel();
}

bool TImageListModel::AddImageToList(const QString& path, int size, int width, int height, bool isNew,
                                     bool justAdded, bool fav)
{
    if (FProject) {
        // dfNew takes only files still marked new and dfFavorites only favorites; a rejected file
        // gets no row.
        const bool taken = DisplayFilter == dfAll || (DisplayFilter == dfNew && isNew)
                           || (DisplayFilter == dfFavorites && fav);
        if (!taken || (Filter && !Filter->Matches(path, width, height)))
            return false;
    }
    auto info = std::make_unique<TItemInfo>();
    info->Size = size;
    info->W = width;
    info->H = height;
    info->New = isNew;
    info->Fav = fav;
    info->JustAdded = justAdded;
    if (!justAdded) {
        // Filling: the caller sorts once at the end.
        FFileList.AddObject(path, info.release());
        return true;
    }
    int row = 0;
    // Find leaves row at the path's sorted position, which is the insertion point when the path is
    // absent; the extra comparison makes only an identical path count as already listed.
    if (FFileList.Find(path, row) && Path(row) == path) {
        // A listed file keeps its row and only its flags change; the size and dimensions passed in
        // are not used, and the unused info is freed when it goes out of scope.
        Row(row).New = isNew;
        Row(row).Fav = fav;
        Row(row).JustAdded = true;
        FileChanged(path);
        return true;
    }
    // Later rows move down by one; begin and endInsertRows tell attached views about the new row.
    beginInsertRows({}, row, row);
    FFileList.InsertObject(row, path, info.release());
    endInsertRows();
    return true;
}

void TImageListModel::FileChanged(const QString& path)
{
    const int row = FFileList.IndexOf(path);
    if (row < 0 || Info(row).ItemType != itImage)
        return;
    TItemInfo& info = Row(row);
    // Setting these to -1 makes the next paint read size and existence again. Dimensions come from
    // the project's list, or 0 when the file is not in it, which makes Complete read the header
    // again.
    info.Size = -1;
    info.Exists = -1;
    const int index = ProjectFileIndex(row);
    info.W = index >= 0 ? FProject->FileList().Width(index) : 0;
    info.H = index >= 0 ? FProject->FileList().Height(index) : 0;
    Q_EMIT dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
}

void TImageListModel::DeleteImageFromList(int row)
{
    if (row < 0 || row >= Count())
        return;
    // Copied before deletion, because Path returns a reference into the list.
    const QString path = Path(row);
    beginRemoveRows({}, row, row);
    FFileList.Delete(row);
    endRemoveRows();
    // The model row goes first; the project's file list is then searched by path, and a path it
    // lacks is left alone.
    if (FProject) {
        TFileList& files = FProject->FileList();
        if (const int index = files.IndexOf(path); index >= 0)
            files.Delete(index);
    }
}

TFileType TImageListModel::FileType(int row) const
{
    TItemInfo& info = Row(row);
    // Looked up once per row; TypeKnown tells a cached ftOther apart from no lookup yet.
    if (!info.TypeKnown) {
        info.Type = GetFileType(Path(row));
        info.TypeKnown = true;
    }
    return info.Type;
}

bool TImageListModel::FileExists(int row) const
{
    TItemInfo& info = Row(row);
    // Folder and project rows always count as existing, so they are never painted gray.
    if (info.ItemType != itImage)
        return true;
    // Exists has three states: -1 for unknown, then 1 or 0 after a single disk check.
    if (info.Exists < 0) {
        ++FLazyReads;
        info.Exists = QFileInfo::exists(Path(row)) ? 1 : 0;
    }
    return info.Exists == 1;
}

int TImageListModel::ProjectFileIndex(int row) const
{
    return FProject ? FProject->FileList().IndexOf(Path(row)) : -1;
}

int TImageListModel::RowOfPath(const QString& path) const
{
    const int exact = FFileList.IndexOf(path);
    if (exact >= 0)
        return exact;
    // A project's rows are kept sorted.
    int row = 0;
    FFileList.Find(path, row);
    // Clamped to the last row, so a path that sorts past the end gives the last row; on an empty
    // list Count() - 1 is -1, so nothing above -1 is returned.
    return std::min(row, Count() - 1);
}

void TImageListModel::Complete(int row, bool dimensions) const
{
    TItemInfo& info = Row(row);
    // Folder and project rows hold a file count or nothing in Size, so nothing is read for them.
    if (info.ItemType != itImage)
        return;
    if (info.Size < 0) {
        ++FLazyReads;
        info.Size = qint32(qMin<qint64>(QFileInfo(Path(row)).size(), INT_MAX));
    }
    // Only unknown (0) sides are read; a header that could not be read stays at -1 and is not
    // tried again.
    if (dimensions && (info.W == 0 || info.H == 0) && FileType(row) == ftImage) {
        ++FLazyReads;
        const QSize size = ReadImageSize(Path(row));
        info.W = size.isValid() ? size.width() : -1;
        info.H = size.isValid() ? size.height() : -1;
        const int index = ProjectFileIndex(row);
        // Written back so that a later rebuild of the list from the project does not read the
        // header again.
        if (index >= 0) {
            FProject->FileList().SetWidth(index, info.W);
            FProject->FileList().SetHeight(index, info.H);
        }
    }
}

QString TImageListModel::RowText(int row, int column) const
{
    const TItemInfo& info = Info(row);
    if (column == colName)
        return Caption(row);
    if (info.ItemType == itFolder)
        return QString();
    if (info.ItemType == itProject)
        return column == colCount ? GroupedNumber(info.Size) : QString();
    // Only the Properties column asks for dimensions, so showing sizes never reads a header.
    Complete(row, column == colProperties);
    if (column == colProperties)
        return info.W != 0 && info.H != 0 ? QStringLiteral("%1 x %2").arg(info.W).arg(info.H) : QString();
    return column == colSize ? SizeText(row) : QString();
}

QString TImageListModel::SizeText(int row) const
{
    Complete(row, false);
    // A file of 1 to 1023 bytes shows as 1 KB rather than 0.
    const qint64 size = Info(row).Size;
    const qint64 bytes = size > 0 && size < 1024 ? 1024 : size;
    return GroupedNumber(qRound64(double(bytes) / 1024)) + QStringLiteral(" KB");
}

QString TImageListModel::ShortFileName(const QString& name)
{
    if (name.size() <= 60)
        return name;
    const int dot = name.lastIndexOf(u'.');
    // A dot at position 0, as in a hidden-file name, counts as no extension.
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    const QString base = dot > 0 ? name.left(dot) : name;
    // For a 70-character name ending in ".jpeg", the base keeps 53 characters, followed by ".."
    // and ".jpeg", for 60 characters in all.
    return base.left(qMax(0, 58 - int(ext.size()))) + QStringLiteral("..") + ext;
}

QString TImageListModel::ImageInfoText(int row) const
{
    if (!IsImageListItem(row))
        return QString();
    Complete(row, true);
    const TItemInfo& info = Info(row);
    const QString name = ShortFileName(Caption(row));
    // For a 4000 x 3000 picture the text reads like "3 of 120 / name / 4000 x 3000 (12.0 mp) /
    // 2,345 KB", with megapixels given to one decimal.
    if (FileType(row) == ftImage)
        return QStringLiteral("%1 of %2 / %3 / %4 x %5 (%6 mp) / %7")
            .arg(GroupedNumber(row + 1), GroupedNumber(Count()), name)
            .arg(info.W)
            .arg(info.H)
            .arg(double(info.W) * info.H / 1000000, 0, 'f', 1)
            .arg(SizeText(row));
    // Other files show position, name and size only, and the position is not grouped.
    return QStringLiteral("%1 of %2 - %3 - %4").arg(row + 1).arg(Count()).arg(name, SizeText(row));
}

QStringList TImageListModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData* TImageListModel::mimeData(const QModelIndexList& indexes) const
{
    // Only the first file row among the indexes is dragged; when there is none, nullptr means no
    // drag data.
    for (const QModelIndex& index : indexes)
        if (IsImageListItem(index.row())) {
            auto* data = new QMimeData;
            data->setUrls({QUrl::fromLocalFile(Path(index.row()))});
            return data;
        }
    return nullptr;
}

QVariant TImageListModel::RowIcon(int row) const
{
    const TItemInfo& info = Info(row);
    if (info.ItemType == itFolder)
        return QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    if (info.ItemType == itProject)
        return QIcon::fromTheme(QStringLiteral("folder-download"),
                                QApplication::style()->standardIcon(QStyle::SP_DirLinkIcon));
    // The MIME icon is looked up once and kept in the row.
    if (info.Icon.isNull())
        Row(row).Icon = MimeIcon(Path(row));
    return info.Icon;
}

QVariant TImageListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= Count())
        return {};
    const int row = index.row();
    const TItemInfo& info = Info(row);
    switch (role) {
    case Qt::DisplayRole:
        return RowText(row, index.column());
    case Qt::DecorationRole:
        return index.column() == colName ? RowIcon(row) : QVariant();
    case Qt::TextAlignmentRole:
        if (index.column() == colName)
            return {};
        // Folder view right-aligns the Count column; a project view right-aligns Size and centers
        // Properties.
        return int((FFolderView || index.column() == colSize ? Qt::AlignRight : Qt::AlignHCenter) | Qt::AlignVCenter);
    case Qt::FontRole:
        // Projects with at least one file are shown in bold.
        if (info.ItemType == itProject && info.Size > 0) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::ForegroundRole:
        // Project rows take their color from the project's status; other rows fall through to the
        // existence and favorite tests.
        if (info.ItemType == itProject && info.Data && info.Data->Project()) {
            switch (info.Data->Project()->Status()) {
            case psQueued: return StatusColor(Qt::darkBlue, QColor(130, 170, 255));
            case psStarted: return StatusColor(Qt::darkRed, QColor(255, 130, 130));
            case psFinished: return StatusColor(Qt::darkGreen, QColor(120, 215, 120));
            case psFailed: return StatusColor(Qt::darkMagenta, QColor(235, 140, 235));
            default: return {};
            }
        }
        // A missing file is grayed out; for a row not yet checked, this does the single disk
        // check.
        if (!FileExists(row))
            return QColor(Qt::gray);
        if (info.Fav)
            return StatusColor(Qt::darkGreen, QColor(120, 215, 120));
        return {};
    case Qt::BackgroundRole:
        // New and favorite files are tinted, and the favorite tint wins when both hold.
        if (info.ItemType == itImage && (info.New || info.Fav)) {
            const QColor window = QApplication::palette().color(QPalette::Base);
            return info.Fav ? Darker(window, 8, 0, 8) : Darker(window, 8, 8, 0);
        }
        return {};
    case ItemInfoRole:
        // The pointer refers to the row itself, not to a copy.
        return QVariant::fromValue(static_cast<const void*>(&info));
    case PathRole:
        return Path(row);
    case ExistsRole:
        return FileExists(row);
    case ThumbnailRole:
        // With no callback, or for a folder or project row, the result is a null image.
        return info.ItemType == itImage && ThumbnailFor ? ThumbnailFor(row, Path(row), ThumbSize) : QImage();
    default:
        return {};
    }
}

int TImageListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Count();
}

int TImageListModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // Three columns for a project (Name, Properties, Size), two in folder view (Name, Count), and
    // one for an archive or an empty list.
    return FProject ? 3 : FFolderView ? 2 : 1;
}

QVariant TImageListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == colName)
        return QStringLiteral("Name");
    // In folder view, every section except Name is the Count column.
    if (FFolderView)
        return QStringLiteral("Count");
    return section == colProperties ? QStringLiteral("Properties") : QStringLiteral("Size (KB)");
}

Qt::ItemFlags TImageListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Only file rows can be dragged, matching what mimeData produces.
    return IsImageListItem(index.row()) ? flags | Qt::ItemIsDragEnabled : flags;
}

void TImageListModel::ThumbnailArrived(const QString& path)
{
    const int row = FFileList.IndexOf(path);
    // Only the name cell and ThumbnailRole are reported; a path with no row is ignored.
    if (row >= 0)
        Q_EMIT dataChanged(index(row, colName), index(row, colName), {ThumbnailRole});
}

void TImageListModel::MarkFileAsViewed(int row, bool viewed)
{
    if (!IsImageListItem(row))
        return;
    // New is the inverse of viewed.
    Row(row).New = !viewed;
    const int index = ProjectFileIndex(row);
    if (index >= 0)
        FProject->FileList().SetIsNew(index, !viewed);
    // The whole row is reported, so its background tint and text color repaint.
    Q_EMIT dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
}

void TImageListModel::MarkFileAsFavorite(int row, bool fav)
{
    if (!IsImageListItem(row))
        return;
    // Both the row and the project's list are set; a file missing from the project's list changes
    // only the row.
    Row(row).Fav = fav;
    const int index = ProjectFileIndex(row);
    if (index >= 0)
        FProject->FileList().SetIsFav(index, fav);
    Q_EMIT dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
}
