#pragma once

#include <QStyledItemDelegate>

// Paints the file list's rows: in thumbnail style the whole cell (thumbnail scaled to fit, or the
// file type's icon in a frame while none is ready; favourite and new marks; the name on one
// line), in the other styles the standard row plus a line where a new folder begins.
// Main thread only.
class TFileListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool Thumbnails = true;
    // The thumbnail area of a cell; the name goes below it.
    QSize CellSize{126, 110};

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void PaintThumbnail(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
};
