/*
 * Builds the player panel around one TMediaPlayer: a navigation bar docked at its top, a video
 * area that is a TVideoWindow or, when the player has no display, a plain filled widget, and the
 * zoom menu. OpenMedia resets the read-out and stores the file as pending. StartOpen hands the
 * pending file to the player at once, or when the video window's OnReady fires if it is not ready
 * yet. The player's FileOpened, Position and StateChanged signals drive FileOpen, Position and
 * State, which lay out the video area, move the position bar and swap the play/pause icon.
 * FTrackChanging marks bar moves made by code so that tbMediaPosChange does not seek back.
 */
#include "viewer/PlayerPanel.h"

#include "core/ProgramSettings.h"
#include "viewer/VideoWindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

#include <cmath>

namespace {

QSlider* MakeBar(const QString& name, int maximum)
{
    auto* bar = new QSlider(Qt::Horizontal);
    bar->setObjectName(name);
    bar->setRange(0, maximum);
    bar->setTickPosition(QSlider::NoTicks);
    return bar;
}

} // namespace

TPlayerPanel::TPlayerPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("panPlayer"));
    FPlayer = new TMediaPlayer(this);
    connect(FPlayer, &TMediaPlayer::FileOpened, this, &TPlayerPanel::FileOpen);
    connect(FPlayer, &TMediaPlayer::Position, this, &TPlayerPanel::Position);
    connect(FPlayer, &TMediaPlayer::StateChanged, this, &TPlayerPanel::State);

    // Only one of FNullVideo and FVideo is created; VideoArea returns whichever exists.
    if (FPlayer->NullVideo()) {
        FNullVideo = new QWidget(this);
        FNullVideo->setAutoFillBackground(true);
    } else {
        FVideo = new TVideoWindow(FPlayer, this);
        // A file that waited for the renderer is opened once the renderer is ready.
        FVideo->OnReady = [this] { StartOpen(); };
    }
    VideoArea()->setObjectName(QStringLiteral("VideoWindow"));

    panPlayerNav = new QWidget(this);
    panPlayerNav->setObjectName(QStringLiteral("panPlayerNav"));
    panPlayerNav->setAutoFillBackground(true);
    panPlayerNav->setFixedHeight(40);
    auto* nav = new QHBoxLayout(panPlayerNav);
    nav->setContentsMargins(4, 2, 4, 2);
    btnPlayerStartOrPause = new QToolButton;
    btnPlayerStartOrPause->setObjectName(QStringLiteral("btnPlayerStartOrPause"));
    btnPlayerStartOrPause->setToolTip(QStringLiteral("Play"));
    btnPlayerStartOrPause->setAutoRaise(true);
    connect(btnPlayerStartOrPause, &QToolButton::clicked, this, &TPlayerPanel::btnPlayerStartOrPauseClick);
    lblMediaTime = new QLabel(QStringLiteral("00:00:00    "));
    lblMediaTime->setObjectName(QStringLiteral("lblMediaTime"));
    tbMediaPos = MakeBar(QStringLiteral("tbMediaPos"), 1000);
    cbAutoPlayAudioVideo = new QCheckBox(QStringLiteral("Autoplay"));
    cbAutoPlayAudioVideo->setObjectName(QStringLiteral("cbAutoPlayAudioVideo"));
    cbAutoPlayAudioVideo->setChecked(Settings.AutoPlayAudioVideo);
    connect(cbAutoPlayAudioVideo, &QCheckBox::toggled, this, [](bool on) { Settings.AutoPlayAudioVideo = on; });
    lblMediaVol = new QLabel(QStringLiteral("Volume 100%"));
    lblMediaVol->setObjectName(QStringLiteral("lblMediaVol"));
    // The range 0 to 128 matches the player's volume range; 128 reads as 100% in VolumeText.
    tbMediaVol = MakeBar(QStringLiteral("tbMediaVol"), 128);
    tbMediaVol->setValue(128);
    tbMediaVol->setMaximumWidth(120);
    tbMediaVol->setMinimumWidth(40);
    tbMediaPos->setMinimumWidth(80);
    nav->addWidget(btnPlayerStartOrPause);
    nav->addWidget(tbMediaPos, 1);
    nav->addWidget(lblMediaTime);
    nav->addWidget(cbAutoPlayAudioVideo);
    nav->addWidget(lblMediaVol);
    nav->addWidget(tbMediaVol);
    connect(tbMediaPos, &QSlider::valueChanged, this, &TPlayerPanel::tbMediaPosChange);
    connect(tbMediaVol, &QSlider::valueChanged, this, &TPlayerPanel::tbMediaVolChange);
    // The filter makes a press jump to the pressed place and hands focus back to the file list on
    // release.
    for (QSlider* bar : {tbMediaPos, tbMediaVol})
        bar->installEventFilter(this);
    SetPlayImage(true);

    mnuVideoZoom = new QMenu(QStringLiteral("&Video Zoom"), this);
    mnuVideoZoom->setObjectName(QStringLiteral("mnuVideoZoom"));
    grpZoom = new QActionGroup(this);
    const struct
    {
        const char* Caption;
        int Tag;
        const char* Key;
    } zooms[] = {{"50%", 50, "Alt+1"}, {"100%", 100, "Alt+2"}, {"200%", 200, "Alt+3"}, {"&Fit Window", 0, "Alt+4"}};
    for (const auto& z : zooms) {
        if (z.Tag == 0)
            mnuVideoZoom->addSeparator();
        QAction* item = mnuVideoZoom->addAction(QString::fromLatin1(z.Caption));
        item->setCheckable(true);
        item->setData(z.Tag);
        item->setShortcut(QKeySequence(QString::fromLatin1(z.Key)));
        item->setChecked(z.Tag == Settings.VideoZoom);
        grpZoom->addAction(item);
    }
    connect(grpZoom, &QActionGroup::triggered, this, [this](QAction* item) {
        Settings.VideoZoom = item->data().toInt();
        UpdateVideoWindow();
    });
    // Stays hidden until OpenMedia shows it.
    hide();
}

TPlayerPanel::~TPlayerPanel()
{
    // The renderer goes before the player it draws for.
    delete FVideo;
    FVideo = nullptr;
}

QWidget* TPlayerPanel::VideoArea() const
{
    return FVideo ? static_cast<QWidget*>(FVideo) : FNullVideo;
}

QString TPlayerPanel::FormatTime(qint64 us)
{
    if (us == NoTime)
        return QStringLiteral("N/A");
    // Adding 5000 before dividing rounds up a time within 5 ms of the next second: 999995 us reads
    // 00:00:01. Example: 3725000000 us gives 3725 s, 01:02:05.
    const qint64 seconds = (us + 5000) / 1000000;
    return QString::asprintf("%.2lld:%.2lld:%.2lld", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

QString TPlayerPanel::FormatBytes(qint64 bytes)
{
    // Each group is zero-padded to three digits: 1234567 builds "567", then "234,567", then
    // "001,234,567".
    QString text = QString::asprintf("%.3lld", bytes % 1000);
    for (qint64 rest = bytes / 1000; rest > 0; rest /= 1000)
        text = QString::asprintf("%.3lld,", rest % 1000) + text;
    return text;
}

// A zoomed frame larger than the pane is scaled down to its width and then to its height, keeping
// its proportions, and then centred. Example: a pane of 800x560 below a 40 px bar, zoom 200 and a
// 640x360 frame give 1280x720, then 800x450, at (0, 95). The qint64 products avoid overflow, and
// the w > 0 and h > 0 checks avoid dividing by zero for an unknown frame.
QRect TPlayerPanel::VideoRect(QSize pane, int offset, int zoom, QSize video)
{
    const int W = pane.width();
    const int H = pane.height();
    if (zoom <= 0)
        return QRect(0, offset, W, H);
    int w = video.width() * zoom / 100;
    int h = video.height() * zoom / 100;
    if (W < w && w > 0) {
        h = int(qint64(h) * W / w);
        w = W;
    }
    if (H < h && h > 0) {
        w = int(qint64(w) * H / h);
        h = H;
    }
    return QRect((W - w) / 2, (H - h) / 2 + offset, w, h);
}

void TPlayerPanel::OpenMedia(const QString& fileName, TFileType type, bool animatedGif, bool play)
{
    FFileType = type;
    // A zero duration makes Position skip the bar until FileOpen reports the real one.
    FDuration = 0;
    FIsBytes = false;
    FVideoW = FVideoH = 0;
    DockNavBar();
    panPlayerNav->setVisible(!animatedGif);
    lblMediaTime->setText(QStringLiteral("00:00:00    "));
    // The flag keeps this reset from turning into a seek through tbMediaPosChange.
    FTrackChanging = true;
    tbMediaPos->setValue(0);
    FTrackChanging = false;
    show();
    raise();
    // Used by State to keep the play icon for a file opened paused, until the button is clicked.
    FOpeningMedia = true;
    SetPlayImage(true);
    FPendingFile = fileName;
    FPendingPaused = !Settings.AutoPlayAudioVideo && !play;
    // An audio file gets its square layout at once, before the player reports anything.
    if (type == ftAudio)
        UpdateVideoWindow();
    // The renderer must exist before a file opens, or its pictures would go nowhere.
    if (!FVideo || FVideo->Ready())
        StartOpen();
    else
        UpdateVideoWindow();
}

// Does nothing without a pending file, e.g. a late OnReady after HidePlayer. Clearing the name
// afterwards keeps a second OnReady from opening the file again. The result of TryOpen is not
// checked here.
void TPlayerPanel::StartOpen()
{
    if (FPendingFile.isEmpty())
        return;
    FPlayer->TryOpen(FPendingFile, FPendingPaused);
    FPendingFile.clear();
}

void TPlayerPanel::HidePlayer()
{
    // Drops a file still waiting for the renderer, so a later OnReady does not open it.
    FPendingFile.clear();
    FPlayer->Stop();
    FFileType = ftOther;
    hide();
}

void TPlayerPanel::DockNavBar()
{
    if (panPlayerNav->parent() != this) {
        // Changing a widget's parent hides it in Qt, so it is shown again.
        panPlayerNav->setParent(this);
        panPlayerNav->show();
    }
    panPlayerNav->setGeometry(0, 0, width(), panPlayerNav->height());
}

void TPlayerPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // While the bar is lent out its geometry is left to its borrower.
    if (panPlayerNav->parent() == this)
        panPlayerNav->setGeometry(0, 0, width(), panPlayerNav->height());
    UpdateVideoWindow();
}

void TPlayerPanel::UpdateVideoWindow()
{
    // Types other than audio and video give the video area the whole panel. Audio lays out a
    // 500x500 square fitted to the pane. The offset counts the bar only when it is docked and
    // visible; an animated GIF hides it.
    const bool audio = FFileType == ftAudio;
    if (!audio && FFileType != ftVideo) {
        VideoArea()->setGeometry(rect());
        return;
    }
    int zoom = Settings.VideoZoom;
    if (audio) {
        FVideoW = FVideoH = 500;
        zoom = 0;
    }
    const bool docked = panPlayerNav->parent() == this && !panPlayerNav->isHidden();
    const int offset = docked ? panPlayerNav->height() : 0;
    VideoArea()->setGeometry(VideoRect(QSize(width(), height() - offset), offset, zoom, QSize(FVideoW, FVideoH)));
}

void TPlayerPanel::FileOpen(qint64 duration, int width, int height)
{
    FVideoW = width;
    FVideoH = height;
    const qint64 size = FPlayer->FileSize();
    // Byte mode: an unknown (negative) duration with a known size, e.g. -1 and 10000000 bytes,
    // makes FDuration the size, so the bar maps to byte offsets. With neither known FDuration
    // stays negative and the bar is never moved or seeked.
    FIsBytes = duration < 0 && size > 0;
    FDuration = FIsBytes ? size : duration;
    UpdateVideoWindow();
    Q_EMIT Opened();
}

QString TPlayerPanel::TimeText() const
{
    return lblMediaTime->text();
}

void TPlayerPanel::Position(qint64 time, qint64 bytePos)
{
    const QString total = FIsBytes ? FormatBytes(FDuration) : FormatTime(FDuration);
    const QString current = FIsBytes ? FormatBytes(bytePos) : FormatTime(time);
    lblMediaTime->setText(QStringLiteral("%1 / %2      ").arg(total, current));
    // A left button held while the bar has focus means the user is dragging it, so the player does
    // not pull it away.
    const bool dragging = (QApplication::mouseButtons() & Qt::LeftButton) && tbMediaPos->hasFocus();
    if (FTrackChanging || dragging || FDuration <= 0)
        return;
    const qint64 at = FIsBytes ? bytePos : (time == NoTime ? 0 : time);
    FTrackChanging = true;
    // Example: 30 s of 120 s gives 30000000 * 1000 / 120000000 = 250.
    tbMediaPos->setValue(int(at * tbMediaPos->maximum() / FDuration));
    FTrackChanging = false;
}

void TPlayerPanel::tbMediaPosChange(int value)
{
    if (FTrackChanging || FDuration <= 0)
        return;
    // The inverse of Position: value 250 with a duration of 120000000 us seeks to 30000000 us with
    // flags 0; in byte mode the offset is sent with flags 2.
    FPlayer->Seek(qint64(value) * FDuration / tbMediaPos->maximum(), FIsBytes ? 2 : 0);
}

void TPlayerPanel::tbMediaVolChange(int value)
{
    lblMediaVol->setText(VolumeText());
    FPlayer->SetAudioVolume(value);
}

QString TPlayerPanel::VolumeText() const
{
    // 128 / 1.28 rounds to 100 and 64 to 50.
    return QStringLiteral("Volume %1%").arg(std::lround(tbMediaVol->value() / 1.28));
}

void TPlayerPanel::State(TPlayState state)
{
    switch (state) {
    case psPlay:
    case psResume:
        // A file opened paused keeps its play image until the user presses the button.
        if (Settings.AutoPlayAudioVideo || !FOpeningMedia)
            SetPlayImage(false);
        break;
    case psPause:
    case psStop:
        SetPlayImage(true);
        break;
    case psEnd:
        // Rewound and held at the start: the end is reported before the player pauses there,
        // and a rewind alone would play the medium over and over.
        FPlayer->SetPaused(true);
        FPlayer->Seek(0, 0);
        break;
    case psStep:
        break;
    }
}

void TPlayerPanel::btnPlayerStartOrPauseClick()
{
    // Clears the opening state, so later play events swap the icon to pause.
    FOpeningMedia = false;
    FPlayer->TogglePause();
}

void TPlayerPanel::SetPlayImage(bool play)
{
    // True means the button shows Play, i.e. the player is paused or stopped.
    FPlayImage = play;
    btnPlayerStartOrPause->setIcon(style()->standardIcon(play ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
}

bool TPlayerPanel::eventFilter(QObject* watched, QEvent* event)
{
    auto* bar = qobject_cast<QSlider*>(watched);
    if (bar && event->type() == QEvent::MouseButtonPress) {
        // A press anywhere on the bar jumps there, not a page at a time.
        const int x = int(static_cast<QMouseEvent*>(event)->position().x());
        const int span = std::max(1, bar->width() - 20);
        bar->setValue(qBound(0, int(std::lround(double(bar->maximum()) * (x - 10) / span)), bar->maximum()));
    } else if (bar && event->type() == QEvent::MouseButtonRelease)
        Q_EMIT FocusListRequested();
    return QWidget::eventFilter(watched, event);
}
