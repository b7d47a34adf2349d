/*
 * Paints the rows of the image list model for the file list views. paint reads each row's
 * TItemInfo through a pointer the model hands out under ItemInfoRole. Image rows in thumbnail mode
 * go to PaintThumbnail; other rows get standard painting plus a separator line where the folder
 * changes. The Thumbnails flag and CellSize are set by the owning view, and sizeHint uses the same
 * CellSize so that the cells grow with it.
 */
#include "viewer/FileListDelegate.h"

#include "viewer/ImageListModel.h"

#include <QAbstractItemView>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>

namespace {

const TItemInfo& InfoOf(const QModelIndex& index)
{
    // The role carries a const void* that is cast back to the model's record, so nothing is
    // copied.
    return *static_cast<const TItemInfo*>(index.data(TImageListModel::ItemInfoRole).value<const void*>());
}

QString FolderOf(const QModelIndex& index)
{
    // path() drops the file name: "/a/b/c.jpg" gives "/a/b".
    return QFileInfo(index.data(TImageListModel::PathRole).toString()).path();
}

// The program's marks; absent where its resources are not linked in (the viewer's tests).
const QIcon& Mark(bool favourite)
{
    // The icons are loaded once, on the first call. A missing resource gives a null icon, which
    // paints nothing.
    static const auto load = [](const QString& name) { return QFile::exists(name) ? QIcon(name) : QIcon(); };
    static const QIcon fav = load(QStringLiteral(":/icons/mark-favorite.svg"));
    static const QIcon fresh = load(QStringLiteral(":/icons/mark-new.svg"));
    return favourite ? fav : fresh;
}

} // namespace

void TFileListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (InfoOf(index).ItemType == itImage && Thumbnails) {
        PaintThumbnail(painter, option, index);
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
    // Rows of one folder stay together in the sorted list; a line marks where the next begins.
    if (InfoOf(index).ItemType != itImage || index.row() == 0)
        return;
    // Each row is compared only with the row above, so a line is drawn at every folder change in
    // row order; row 0 never gets one.
    if (FolderOf(index) != FolderOf(index.siblingAtRow(index.row() - 1))) {
        // The painter's state is saved and restored around the pen change, so later painting is
        // unaffected.
        painter->save();
        painter->setPen(option.palette.color(QPalette::Dark));
        painter->drawLine(option.rect.topLeft(), option.rect.topRight());
        painter->restore();
    }
}

QSize TFileListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!Thumbnails)
        return QStyledItemDelegate::sizeHint(option, index);
    // Example: CellSize 126x110 with a 16-pixel font gives a 138x131 hint.
    return {CellSize.width() + 12, CellSize.height() + option.fontMetrics.height() + 5};
}

void TFileListDelegate::PaintThumbnail(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    const TItemInfo& info = InfoOf(index);
    // The 2-pixel inset leaves a gap between neighbouring cells.
    const QRect cell = option.rect.adjusted(2, 2, -2, -2);
    const bool selected = option.state & QStyle::State_Selected;
    const bool exists = index.data(TImageListModel::ExistsRole).toBool();
    painter->save();
    painter->fillRect(option.rect, option.palette.color(QPalette::Base));
    painter->setPen(option.palette.color(QPalette::Dark));
    painter->drawRect(cell.adjusted(0, 0, -1, -1));

    // The label strip is one text line plus 4 pixels, and it is taken from the bottom of the cell.
    const int labelHeight = option.fontMetrics.height() + 4;
    const QRect area(cell.left(), cell.top(), cell.width(), cell.height() - labelHeight);
    // Drawn as the cache holds it: a pixmap made per paint would copy every shown thumbnail.
    const QImage thumb = index.data(TImageListModel::ThumbnailRole).value<QImage>();
    const QIcon type = index.data(Qt::DecorationRole).value<QIcon>();
    const QString path = index.data(TImageListModel::PathRole).toString();
    if (!thumb.isNull()) {
        // The image is fitted within the area less a 4-pixel margin, keeping its aspect ratio. A
        // 400x300 image in a 126x80 area is bounded by 122x76 and becomes 101x76.
        const QSize size = thumb.size().scaled(area.size() - QSize(4, 4), Qt::KeepAspectRatio);
        const QRect target(area.left() + (area.width() - size.width()) / 2,
                           area.top() + (area.height() - size.height() + 1) / 2, size.width(), size.height());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, thumb);
        // JPEG is the common case; other formats carry their type's small icon.
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix != QLatin1String("jpg") && suffix != QLatin1String("jpeg"))
            type.paint(painter, QRect(area.right() - 20, area.top() + 4, 16, 16));
    } else {
        // With no thumbnail yet, the type icon is drawn in a centred 32x32 square inside a frame
        // inset by 10 pixels.
        type.paint(painter, QRect(area.center() - QPoint(16, 16), QSize(32, 32)));
        painter->drawRect(area.adjusted(10, 10, -10, -10));
    }
    // The favourite mark goes in the top-left corner and the new mark in the bottom-left, so both
    // can show at once.
    if (info.Fav)
        Mark(true).paint(painter, QRect(area.left() + 4, area.top() + 4, 16, 16));
    if (info.New)
        Mark(false).paint(painter, QRect(area.left() + 4, area.bottom() - 20, 16, 16));
    // The selection is drawn as a 2-pixel highlight frame, not as a filled background.
    if (selected) {
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
        painter->drawRect(cell.adjusted(1, 1, -1, -1));
    }

    // The label sits under the area, 10 pixels in from each side, and is elided to that width.
    const QRect label(cell.left() + 10, area.bottom(), cell.width() - 20, labelHeight);
    // Rows whose file no longer exists get grey text.
    painter->setPen(exists ? option.palette.color(QPalette::ButtonText) : QColor(Qt::gray));
    painter->drawText(label, Qt::AlignCenter,
                      option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                    label.width()));
    painter->restore();
}
