#pragma once

#include <QIcon>
#include <QImage>
#include <QWidget>

// The preview's picture control: shows a picture at its real size, or shrunk proportionally
// to fit (Proportional), or stretched over the whole control (Stretch), centred or at the
// top-left, on the control's background colour. The picture handed in may be a reduced
// decode of a larger one: the real size given with it decides the geometry. A copy resampled
// to the displayed size is kept, and made again only when the size changes by more than one
// pixel, so repaints cost a plain copy. An icon (the favourite mark) can be drawn in the
// top-right corner.
//
// Thread: main thread only.
class TPropImage : public QWidget
{
    Q_OBJECT
public:
    explicit TPropImage(QWidget* parent = nullptr);

    // The picture (shared, not copied) and its real, upright size.
    void SetBitmap(const QImage& bitmap, int realW, int realH);
    void Clear() { SetBitmap({}, 0, 0); }
    const QImage& Bitmap() const { return FBitmap; }
    bool HasPicture() const { return !FBitmap.isNull(); }
    int RealWidth() const { return FW; }
    int RealHeight() const { return FH; }
    // Makes the display copy again (after the colour or the geometry rules changed).
    void Renew();

    bool Stretch() const { return FStretch; }
    void SetStretch(bool on);
    bool Center() const { return FCenter; }
    void SetCenter(bool on);
    bool Proportional() const { return FProportional; }
    void SetProportional(bool on);
    bool DrawIcon() const { return FDrawIcon; }
    void SetDrawIcon(bool on);
    void SetIcon(const QIcon& icon, int size) { FIcon = icon; FIconSize = size; update(); }
    QColor Color() const { return FColor; }
    void SetColor(const QColor& color);

    // Where the picture is drawn in the control; empty without a picture.
    QRect DisplayRect() const;
    // The display copy's size (null while the picture is drawn unscaled).
    QSize CachedSize() const { return FUseCashed ? FCashedBitmap.size() : QSize(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateCache();

    bool FStretch = false;
    bool FCenter = true;
    bool FProportional = true;
    bool FDrawIcon = false;
    QImage FBitmap;
    QImage FCashedBitmap;
    bool FUseCashed = false;
    int FW = 0;
    int FH = 0;
    QIcon FIcon;
    int FIconSize = 16;
    QColor FColor = Qt::black;
};
