#pragma once

#include "viewer/FilterSettings.h"
#include "viewer/MediaPlayer.h"

#include <QRect>
#include <QWidget>

class QActionGroup;
class QCheckBox;
class QLabel;
class QMenu;
class QSlider;
class QToolButton;
class TVideoWindow;

// The player panel panPlayer: the navigation bar panPlayerNav (position bar, time or byte
// read-out, play/pause, "Autoplay", volume) docked at its top, and the video area VideoWindow
// laid out by the "VideoZoom" setting. Owns its TMediaPlayer and the "&Video Zoom" menu.
//
// A medium without a known duration but with a known size is in byte mode: the read-out
// shows byte groups and the position bar seeks by byte offset.
//
// Thread: main thread only.
class TPlayerPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TPlayerPanel(QWidget* parent = nullptr);
    ~TPlayerPanel() override;

    // Shows the panel and opens the file, paused unless "AutoPlayAudioVideo" or playing is
    // forced (full-screen mode). An animated GIF plays without the navigation bar.
    void OpenMedia(const QString& fileName, TFileType type, bool animatedGif, bool play);
    // Stops the player and hides the panel.
    void HidePlayer();
    // Lays out the video area for the current file and zoom.
    void UpdateVideoWindow();
    // The navigation bar back at the top of the panel (after full-screen mode lent it out).
    void DockNavBar();
    void btnPlayerStartOrPauseClick();

    TMediaPlayer* Player() const { return FPlayer; }
    QWidget* NavBar() const { return panPlayerNav; }
    QWidget* VideoArea() const;
    QMenu* ZoomMenu() const { return mnuVideoZoom; }
    QString TimeText() const;
    QSlider* PositionBar() const { return tbMediaPos; }
    QSlider* VolumeBar() const { return tbMediaVol; }
    QString VolumeText() const;
    bool PlayImageShown() const { return FPlayImage; }
    bool IsBytes() const { return FIsBytes; }
    qint64 Duration() const { return FDuration; }
    TFileType FileType() const { return FFileType; }

    // "00:00:00" for a time in microseconds (rounded to 5 ms), "N/A" for NoTime.
    static QString FormatTime(qint64 us);
    // Three-digit groups: 1234567 reads "001,234,567".
    static QString FormatBytes(qint64 bytes);
    // Where the video area goes in a pane of size pane (below a bar of height offset) for a
    // frame of video size at zoom percent (0 fits the pane).
    static QRect VideoRect(QSize pane, int offset, int zoom, QSize video);

Q_SIGNALS:
    // The panel's controls are done with the keyboard: the file list takes it back.
    void FocusListRequested();
    void Opened();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FileOpen(qint64 duration, int width, int height);
    void Position(qint64 time, qint64 bytePos);
    void State(TPlayState state);
    void tbMediaPosChange(int value);
    void tbMediaVolChange(int value);
    void SetPlayImage(bool play);
    void StartOpen();

    TMediaPlayer* FPlayer = nullptr;
    TVideoWindow* FVideo = nullptr;
    QWidget* FNullVideo = nullptr; // where the player has no display
    QWidget* panPlayerNav = nullptr;
    QLabel* lblMediaTime = nullptr;
    QSlider* tbMediaPos = nullptr;
    QCheckBox* cbAutoPlayAudioVideo = nullptr;
    QLabel* lblMediaVol = nullptr;
    QSlider* tbMediaVol = nullptr;
    QToolButton* btnPlayerStartOrPause = nullptr;
    QMenu* mnuVideoZoom = nullptr;
    QActionGroup* grpZoom = nullptr;

    QString FPendingFile;
    bool FPendingPaused = true;
    TFileType FFileType = ftOther;
    int FVideoW = 0;
    int FVideoH = 0;
    qint64 FDuration = 0;
    bool FIsBytes = false;
    bool FTrackChanging = false;
    bool FOpeningMedia = false;
    bool FPlayImage = true;
};
