#pragma once

#include "viewer/FilterSettings.h"

#include <QFutureWatcher>
#include <QImage>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class TPlayerPanel;
class TPropImage;

// The preview pane: the scroll box sbxImage holding the picture control imgPreview, the
// player panel and the two information panels (the error panel panError and, for files that
// are neither pictures nor media, panFileInfo). It shows one file at a time (ShowFile) and
// lets the owner move the scroll box into the full-screen window and back.
//
// Pictures are decoded for the control's size with "shrink" on, at full size otherwise. A
// picture with more than AsyncPixels pixels is decoded on a worker thread, so stepping
// through large photos never blocks the window; the last request wins and older results are
// dropped. PictureShown is raised when the picture (or the error panel) is up.
//
// Mouse: the middle button asks for the favourite mark, a left drag pans a picture larger than
// the pane while shrinking is off, a double click asks for full-screen mode, the wheel asks for
// the next (down) or previous (up) file.
//
// Thread: main thread only; the decoding worker touches only its own file and image.
class TPreviewPane : public QWidget
{
    Q_OBJECT
public:
    explicit TPreviewPane(QWidget* parent = nullptr);
    ~TPreviewPane() override;

    // Previews a file of the given type. A missing file, or a picture that does not decode,
    // shows the error panel; nothing is thrown. Audio, video and GIFs with several frames play
    // in the player panel (made when first needed).
    void ShowFile(const QString& fileName, TFileType type, bool favorite = false);
    // Nothing selected: empty picture, no panels.
    void ShowNothing();
    // The error panel with the text; missing adds the two repair buttons.
    void ShowErrorPanel(const QString& message, bool missing);
    void HideImagePreview();

    bool Shrink() const { return FShrink; }
    // Shrinking on: the picture fits the pane; off: real size, scroll bars and panning. The
    // current picture is decoded again for the new mode.
    void SetShrink(bool on);
    // Places the picture control for shrinking off: the larger of picture and pane.
    void AdjustImagePosition();
    // The favourite mark in the picture's corner (full-screen mode shows it).
    void SetFavoriteIcon(bool shown);
    // Black for full screen, the window-frame colour otherwise; in full-screen mode media
    // start playing.
    void SetFullScreenLook(bool on);
    // The player panel, made on first use.
    TPlayerPanel* PlayerPanel();
    bool PlayerShown() const;
    // Decodes the current file again (the pane's size changed its meaning).
    void Reload();

    const QString& CurrentFile() const { return FCurrentFile; }
    TFileType CurrentFileType() const { return FCurrentFileType; }
    bool AnimatedGif() const { return FAnimatedGif; }
    // The picture's real size (before any reduction for the pane).
    int BitmapW() const { return FBitmapW; }
    int BitmapH() const { return FBitmapH; }
    bool Decoding() const { return FDecoding; }

    QScrollArea* ScrollBox() const { return sbxImage; }
    TPropImage* Image() const { return imgPreview; }
    QWidget* ErrorPanel() const;
    QWidget* FileInfoPanel() const;
    QString ErrorText() const;
    // The surface media play in; the owner places its player there.
    QWidget* Canvas() const { return FCanvas; }

    // Whether a GIF has more than one frame.
    static bool IsAnimatedGif(const QString& fileName);

    // Pictures above this many pixels are decoded off the main thread.
    qint64 AsyncPixels = 4'000'000;

Q_SIGNALS:
    void PictureShown();
    // The player panel was made (its menu and bar may now be taken into windows).
    void PlayerCreated(TPlayerPanel* panel);
    void FavoriteToggleRequested();
    void FullScreenToggleRequested();
    // +1 next file, -1 previous file.
    void StepRequested(int delta);
    void SpecifyNewLocationRequested();
    void RemoveNonExistingRequested();
    void ViewArchiveRequested();
    // "Open" on the information panel.
    void OpenRequested();
    // Another press on the picture: the owner may start a file drag.
    void PressedOnPicture();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TDecoded
    {
        QImage Image;
        QSize Real;
        QString Error;
    };
    static TDecoded Decode(const QString& fileName, QSize box);

    void BuildPanels();
    void HidePlayer();
    void LayoutCanvas();
    void CenterInfoPanel(QWidget* panel);
    void UpdateFileInfoPanel(const QString& fileName);
    void ShowPicture();
    void PictureDecoded(quint64 generation, const TDecoded& result);
    bool MouseOnPicture(QObject* watched, QEvent* event);
    QSize DecodeBox() const;

    QScrollArea* sbxImage = nullptr;
    QWidget* FCanvas = nullptr;
    TPropImage* imgPreview = nullptr;
    TPlayerPanel* panPlayer = nullptr;
    bool FFullScreen = false;
    QWidget* panError = nullptr;
    QLabel* lblError = nullptr;
    QPushButton* btnNewLocation = nullptr;
    QPushButton* btnRemoveMissing = nullptr;
    QWidget* panFileInfo = nullptr;
    QLabel* lblInfoName = nullptr;
    QLabel* lblInfoSize = nullptr;
    QLabel* lblInfoType = nullptr;
    QPushButton* btnViewArchive = nullptr;

    QString FCurrentFile;
    TFileType FCurrentFileType = ftOther;
    bool FAnimatedGif = false;
    int FBitmapW = 0;
    int FBitmapH = 0;
    bool FShrink = true;
    bool FFavorite = false;
    bool FDragImage = false;
    QPoint FLast;
    bool FDecoding = false;
    quint64 FGeneration = 0;
    QColor FFrameColor;
};
