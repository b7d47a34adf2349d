/*
 * Paints the download strip and turns a left click into OnClick. Detailed mode draws one centred
 * picture near the top. Compact mode draws the expand picture at the right edge, then each
 * top-level row's RowImageRole picture from the left. SetCompact and SetScale only store the value
 * and schedule a repaint.
 */
#include "ui/DownloadStrip.h"

#include "ui/ProgramImages.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTreeWidget>

TDownloadStrip::TDownloadStrip(QTreeWidget* list, QWidget* parent) : QWidget(parent), FList(list)
{
    setObjectName(QStringLiteral("pbDownlodStatus"));
    setToolTip(QStringLiteral("Expand/collapse detailed download status"));
    setCursor(Qt::PointingHandCursor);
}

void TDownloadStrip::SetCompact(bool compact)
{
    FCompact = compact;
    update();
}

void TDownloadStrip::SetScale(double scale)
{
    FScale = scale;
    update();
}

QList<int> TDownloadStrip::RowImages() const
{
    QList<int> images;
    for (int i = 0; i < FList->topLevelItemCount(); ++i)
        images << FList->topLevelItem(i)->data(0, RowImageRole).toInt();
    return images;
}

void TDownloadStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Design sizes scale by FScale: at 1.5 a picture is 24 pixels and the step is 30.
    const int size = qRound(16 * FScale);
    const int top = (height() - size) / 2;
    if (!FCompact) {
        ProgramIcon(ProgramImage::StripDetailed).paint(&painter, QRect((width() - size) / 2, 1, size, size));
        return;
    }
    ProgramIcon(ProgramImage::StripCompact).paint(&painter, QRect(width() - qRound(17 * FScale), top, size, size));
    const QList<int> images = RowImages();
    const int step = qRound(20 * FScale);
    // With 3 rows, positions 3..9 show FreeSlot, so ten positions are always drawn.
    for (int i = 0; i < std::max<qsizetype>(10, images.size()); ++i) {
        const int image = i < images.size() ? images[i] : ProgramImage::FreeSlot;
        ProgramIcon(image).paint(&painter, QRect(i * step + 1, top, size, size));
    }
}

void TDownloadStrip::mouseReleaseEvent(QMouseEvent* event)
{
    // Fires only when the release lands inside the strip, so dragging out cancels the click; an
    // unset OnClick is skipped.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
        OnClick();
}
