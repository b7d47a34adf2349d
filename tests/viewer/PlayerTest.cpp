/*
 * Plays small media files generated in memory through TPlayerPanel and checks its read-outs,
 * layout and controls. Y4mVideo, WavAudio and MultipartJpeg build the bytes. PlayerTest writes
 * them to a sandbox, and its Open waits for the Opened signal before a test drives the play
 * button, the position bar or the volume bar and waits for the player's Position reports. The
 * global Settings are reset before and after each test because tests change autoplay and zoom.
 * PlayerFormatTest checks the static formatting functions and VideoRect without any player.
 */
#include "viewer/PlayerPanel.h"

#include "core/ProgramSettings.h"
#include "support/Sandbox.h"
#include "viewer/EncodedImage.h"

#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QtEndian>

#include <utility>

#include <gtest/gtest.h>

namespace {

// A raw video of frames grey levels stepping up: 64 x 48, 10 frames at 10 per second.
QByteArray Y4mVideo()
{
    // A YUV4MPEG2 header: 64 x 48, 10 frames per second, progressive, square pixels and 4:2:0
    // chroma. Ten frames therefore last one second.
    QByteArray data("YUV4MPEG2 W64 H48 F10:1 Ip A1:1 C420jpeg\n");
    for (int i = 0; i < 10; ++i) {
        data += "FRAME\n";
        // The luma plane is 64 x 48 bytes at grey level i * 20. The two chroma planes together are
        // half that size, set to the neutral value 128.
        data += QByteArray(64 * 48, char(i * 20));
        data += QByteArray(64 * 48 / 2, char(128));
    }
    return data;
}

template <class T> void Put(QByteArray& bytes, T value)
{
    // WAV header fields are little-endian, so each value is converted before its bytes are
    // appended.
    const T le = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char*>(&le), sizeof le);
}

// One second of 8 kHz mono 16-bit silence.
QByteArray WavAudio()
{
    // 8000 samples of 2 bytes each make 16,000 bytes.
    const QByteArray samples(16000, '\0');
    QByteArray data("RIFF");
    // The RIFF size counts the 36 header bytes after this field plus the data.
    Put<quint32>(data, 36 + samples.size());
    data += "WAVEfmt ";
    // The fmt chunk: 16 bytes long, PCM (1), one channel, 8000 Hz, 16,000 bytes per second, a
    // 2-byte block and 16 bits per sample.
    Put<quint32>(data, 16);
    Put<quint16>(data, 1);
    Put<quint16>(data, 1);
    Put<quint32>(data, 8000);
    Put<quint32>(data, 16000);
    Put<quint16>(data, 2);
    Put<quint16>(data, 16);
    data += "data";
    Put<quint32>(data, samples.size());
    return data + samples;
}

// A camera's multipart JPEG stream: it has a size but no duration (long enough that the
// player does not read it whole while opening it, and work one out from the frames).
QByteArray MultipartJpeg()
{
    QImage frame(40, 30, QImage::Format_RGB32);
    frame.fill(Qt::darkRed);
    const QByteArray jpeg = EncodedImage(frame, "JPEG");
    QByteArray data;
    // 300 parts, each with a boundary line, a type header, a length header, a blank line and the
    // same JPEG bytes.
    for (int i = 0; i < 300; ++i)
        data += "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n";
    return data;
}

TEST(PlayerFormatTest, ReadOutsAndLayout)
{
    // Times are in microseconds, and a one-second clip has a Duration of 1,000,000. Just under an
    // hour, 3,599,996,000 already shows as 01:00:00, while 3,599,994,000 still shows as 00:59:59.
    EXPECT_EQ(TPlayerPanel::FormatTime(3'599'996'000), QStringLiteral("01:00:00"));
    EXPECT_EQ(TPlayerPanel::FormatTime(3'599'994'000), QStringLiteral("00:59:59"));
    EXPECT_EQ(TPlayerPanel::FormatTime(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(TPlayerPanel::FormatTime(NoTime), QStringLiteral("N/A"));
    // Digits are grouped in threes with commas, and the leading group is padded with zeros to
    // three digits: 7 shows as 007 and 1,234,567 as 001,234,567.
    EXPECT_EQ(TPlayerPanel::FormatBytes(1'234'567), QStringLiteral("001,234,567"));
    EXPECT_EQ(TPlayerPanel::FormatBytes(512'000), QStringLiteral("512,000"));
    EXPECT_EQ(TPlayerPanel::FormatBytes(7), QStringLiteral("007"));
    EXPECT_EQ(TPlayerPanel::FormatBytes(1'000), QStringLiteral("001,000"));

    // Pane is the area below the bar, and Offset is added to y. Zoom is a percent, with 0 filling
    // the whole pane. A zoomed size larger than the pane is scaled down with its aspect kept and
    // centred, so 640 x 480 at 200% in 1000 x 600 becomes 800 x 600 at x 100.
    struct Case
    {
        QSize Pane;
        int Offset;
        int Zoom;
        QSize Video;
        QRect Expected;
    } cases[] = {
        {{800, 600}, 0, 200, {640, 480}, {0, 0, 800, 600}},
        {{1000, 600}, 0, 200, {640, 480}, {100, 0, 800, 600}},
        {{1000, 600}, 40, 100, {640, 480}, {180, 100, 640, 480}}, // below the bar
        {{1000, 600}, 40, 0, {640, 480}, {0, 40, 1000, 600}},     // fit
        {{1000, 600}, 0, 50, {640, 480}, {340, 180, 320, 240}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPlayerPanel::VideoRect(c.Pane, c.Offset, c.Zoom, c.Video), c.Expected);
}

class PlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings are global, so they are reset before each test and again in TearDown.
        Settings = TProgramSettings{};
        Panel.resize(640, 400);
        Panel.show();
    }
    void TearDown() override { Settings = TProgramSettings{}; }

    // Opens a file and waits until the player reports it.
    void Open(const QString& path, TFileType type, bool play = false)
    {
        QSignalSpy opened(&Panel, &TPlayerPanel::Opened);
        Panel.OpenMedia(path, type, false, play);
        // Opening may take a while, so the wait allows up to ten seconds.
        ASSERT_TRUE(WaitForSignal(opened, 1, 10000));
    }
    QString TimeText() const { return Panel.findChild<QLabel*>(QStringLiteral("lblMediaTime"))->text(); }

    TSandbox Box;
    TPlayerPanel Panel;
};

TEST_F(PlayerTest, VideoOpensPausedPlaysPausesAndSeeks)
{
    // Before anything is opened, the player has no video.
    ASSERT_TRUE(Panel.Player()->NullVideo());
    Open(Box.Write(QStringLiteral("clip.y4m"), Y4mVideo()), ftVideo);
    // Ten frames at 10 per second give 1,000,000 microseconds.
    EXPECT_EQ(Panel.Duration(), 1'000'000);
    EXPECT_FALSE(Panel.IsBytes());
    EXPECT_GT(Panel.Player()->FileSize(), 0);
    // Without autoplay the video opens paused, with the play image showing.
    EXPECT_TRUE(Panel.Player()->Paused());
    EXPECT_TRUE(Panel.PlayImageShown());
    // 64 x 48 at 100% lies centred below the bar.
    EXPECT_EQ(Panel.VideoArea()->geometry(), QRect((640 - 64) / 2, (360 - 48) / 2 + 40, 64, 48));

    Panel.btnPlayerStartOrPauseClick();
    // Playing hides the play image, and the position bar then moves off zero.
    ASSERT_TRUE(WaitFor([&] { return !Panel.PlayImageShown(); }));
    ASSERT_TRUE(WaitFor([&] { return Panel.PositionBar()->value() > 0; }));
    Panel.btnPlayerStartOrPauseClick();
    ASSERT_TRUE(WaitFor([&] { return Panel.PlayImageShown(); }));
    EXPECT_TRUE(Panel.Player()->Paused());

    // Moving the bar seeks: halfway is 0.5 seconds.
    qint64 reported = -1;
    QObject::connect(Panel.Player(), &TMediaPlayer::Position, &Panel, [&](qint64 time, qint64) { reported = time; });
    Panel.PositionBar()->setValue(500);
    // The seek is accepted within 100 ms of the half-second point.
    EXPECT_TRUE(WaitFor([&] { return reported >= 400'000 && reported <= 600'000; }));
    EXPECT_EQ(TimeText(), QStringLiteral("00:00:01 / 00:00:00      "));

    Panel.HidePlayer();
    EXPECT_FALSE(Panel.isVisible());
}

TEST_F(PlayerTest, AudioFillsThePaneAndAutoplayStartsIt)
{
    Settings.AutoPlayAudioVideo = true;
    // Zoom is set to 200, yet audio still fills the 640 x 360 area below the 40-pixel bar.
    Settings.VideoZoom = 200;
    Open(Box.Write(QStringLiteral("tone.wav"), WavAudio()), ftAudio);
    EXPECT_EQ(Panel.Duration(), 1'000'000);
    EXPECT_EQ(Panel.VideoArea()->geometry(), QRect(0, 40, 640, 360));
    EXPECT_TRUE(WaitFor([&] { return !Panel.PlayImageShown(); }));
    // One second later it has reached its end, rewound to the start and stopped there.
    qint64 position = -1;
    QObject::connect(Panel.Player(), &TMediaPlayer::Position, &Panel, [&](qint64 time, qint64) { position = time; });
    // (The player may report the audio's start a little before zero.)
    const auto atStart = [&] { return position != -1 && position < 250'000; };
    EXPECT_TRUE(WaitFor([&] { return Panel.Player()->Paused() && Panel.PlayImageShown() && atStart(); }, 10000));
    // Another 300 ms later it must still be paused at the start, showing it did not start again.
    QTest::qWait(300);
    EXPECT_TRUE(Panel.Player()->Paused());
    EXPECT_TRUE(atStart());
}

TEST_F(PlayerTest, FullScreenStartsPlayingWithoutAutoplay)
{
    // Passing true for play starts playback even though autoplay is off.
    Open(Box.Write(QStringLiteral("clip.y4m"), Y4mVideo()), ftVideo, true);
    EXPECT_TRUE(WaitFor([&] { return !Panel.Player()->Paused(); }));
}

TEST_F(PlayerTest, MediaWithoutDurationCountsBytes)
{
    const QByteArray stream = MultipartJpeg();
    Open(Box.Write(QStringLiteral("camera.mjpg"), stream), ftVideo);
    // The stream has no duration, so the panel counts in bytes and Duration is the file size.
    EXPECT_TRUE(Panel.IsBytes());
    EXPECT_EQ(Panel.Duration(), stream.size());
    ASSERT_TRUE(WaitFor([&] { return TimeText().startsWith(TPlayerPanel::FormatBytes(stream.size()) + QStringLiteral(" / ")); }));
    // The bar seeks by byte offset.
    qint64 bytes = -1;
    QObject::connect(Panel.Player(), &TMediaPlayer::Position, &Panel, [&](qint64, qint64 pos) { bytes = pos; });
    Panel.PositionBar()->setValue(500);
    // Moving the bar to 500 seeks by byte offset, and any reported offset of at least a quarter of
    // the stream is accepted.
    EXPECT_TRUE(WaitFor([&] { return bytes >= stream.size() / 4; }));
}

TEST_F(PlayerTest, VolumeBarSetsTheLabelAndThePlayer)
{
    // The volume bar runs from 0 to 128 and the label shows that as a percent, so 64 shows as 50%.
    // The player's AudioVolume takes the bar value unchanged.
    for (auto [position, text] : {std::pair{128, "Volume 100%"}, {64, "Volume 50%"}, {0, "Volume 0%"}}) {
        Panel.VolumeBar()->setValue(position);
        EXPECT_EQ(Panel.VolumeText(), QString::fromLatin1(text));
        EXPECT_EQ(Panel.Player()->AudioVolume(), position);
    }
}

} // namespace
