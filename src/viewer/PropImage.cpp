/*
 * Draws the picture at the rectangle DisplayRect derives from the real size and the stretch,
 * centre and proportional flags, keeping a resampled copy in FCashedBitmap whenever that
 * rectangle's size differs from the bitmap's. Setters that change the geometry go through Renew,
 * which rebuilds the copy and repaints; the colour and icon setters only repaint. resizeEvent
 * rebuilds the copy before the next paint.
 */
#include "viewer/PropImage.h"

#include <QPainter>

#include <cmath>

TPropImage::TPropImage(QWidget* parent) : QWidget(parent)
{
    // paintEvent covers every pixel itself, margins and picture, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPropImage::SetBitmap(const QImage& bitmap, int realW, int realH)
{
    FBitmap = bitmap;
    // A null bitmap zeroes the real size, which keeps DisplayRect empty.
    FW = bitmap.isNull() ? 0 : realW;
    FH = bitmap.isNull() ? 0 : realH;
    // The old copy goes first, so UpdateCache cannot keep one made from the previous picture just
    // because its size is within a pixel.
    FCashedBitmap = QImage();
    Renew();
}

void TPropImage::Renew()
{
    UpdateCache();
    update();
}

void TPropImage::SetStretch(bool on)
{
    FStretch = on;
    Renew();
}

void TPropImage::SetCenter(bool on)
{
    FCenter = on;
    Renew();
}

void TPropImage::SetProportional(bool on)
{
    FProportional = on;
    Renew();
}

void TPropImage::SetDrawIcon(bool on)
{
    FDrawIcon = on;
    update();
}

void TPropImage::SetColor(const QColor& color)
{
    FColor = color;
    update();
}

QRect TPropImage::DisplayRect() const
{
    if (FBitmap.isNull() || FW <= 0 || FH <= 0)
        return {};
    if (FStretch)
        return rect();
    int w = FW;
    int h = FH;
    if (FProportional && (FW > width() || FH > height()) && width() > 0 && height() > 0) {
        // The larger ratio wins: real 4000x3000 in an 800x800 control gives max(3.75, 5) = 5, so
        // 800x600.
        const double scale = std::max(double(FH) / height(), double(FW) / width());
        w = std::max(1, int(std::lround(FW / scale)));
        h = std::max(1, int(std::lround(FH / scale)));
    }
    return FCenter ? QRect((width() - w) / 2, (height() - h) / 2, w, h) : QRect(0, 0, w, h);
}

void TPropImage::UpdateCache()
{
    const QSize need = DisplayRect().size();
    // When the bitmap handed in already has the displayed size (a reduced decode, say), it is
    // drawn as it is and no copy is kept.
    if (need.isEmpty() || need == FBitmap.size()) {
        FUseCashed = false;
        FCashedBitmap = QImage();
        return;
    }
    FUseCashed = true;
    const QSize have = FCashedBitmap.size();
    // A copy within one pixel of the needed size is reused, so small resizes do not resample
    // again.
    if (!FCashedBitmap.isNull() && std::abs(have.width() - need.width()) <= 1 && std::abs(have.height() - need.height()) <= 1)
        return;
    FCashedBitmap = FBitmap.scaled(need, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void TPropImage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateCache();
}

void TPropImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect display = DisplayRect();
    const QImage& shown = FUseCashed ? FCashedBitmap : FBitmap;
    // The copy kept may be a pixel off the rectangle: what is drawn is the copy's own size.
    const QRect r = display.isEmpty() ? QRect() : QRect(display.topLeft(), shown.size());
    // Only the margins are filled, so the picture is drawn once without flicker.
    for (const QRect& m : QRegion(rect()).subtracted(QRegion(r)))
        painter.fillRect(m, FColor);
    if (!r.isEmpty())
        painter.drawImage(r.topLeft(), shown);
    if (FDrawIcon && !FIcon.isNull())
        FIcon.paint(&painter, QRect(width() - FIconSize - 5, 5, FIconSize, FIconSize));
}
