#pragma once

#include <QObject>
#include <QString>

#include <limits>

struct mpv_handle;

// Play states as the player panel sees them.
enum TPlayState { psPlay, psPause, psResume, psStep, psStop, psEnd };

// A time without a value.
constexpr qint64 NoTime = std::numeric_limits<qint64>::min();

// The media player: one libmpv instance that plays one file at a time, paused or playing.
// Pictures go to the video window attached to it (a TVideoWindow renders them); where there is
// no display (the offscreen platform of the tests) video and audio go to null outputs, so
// files still open, play, pause and seek.
//
// Files next to the medium (cover pictures, audio tracks, subtitles) are not loaded with it.
//
// Events: FileOpened when a file is loaded (duration in microseconds, negative when unknown;
// frame size, 0 x 0 without video), Position while it plays or seeks (time in microseconds or
// NoTime, and byte offset), StateChanged on pause, play and at the end of the medium.
//
// Thread: main thread only. libmpv wakes the main thread through a queued call; every signal
// is raised there.
class TMediaPlayer : public QObject
{
    Q_OBJECT
public:
    explicit TMediaPlayer(QObject* parent = nullptr);
    ~TMediaPlayer() override;

    // Opens a file, starting paused or playing. False when the player could not be asked to.
    bool TryOpen(const QString& fileName, bool paused);
    // flags 0: target is a time in microseconds; 2: a byte offset.
    void Seek(qint64 target, int flags);
    void TogglePause();
    void SetPaused(bool paused);
    void Stop();
    bool Paused() const;
    bool Opened() const { return FOpened; }
    // 0 to 128.
    void SetAudioVolume(int volume);
    int AudioVolume() const { return FVolume; }
    // The open file's size in bytes, 0 when unknown.
    qint64 FileSize() const;
    const QString& FileName() const { return FFileName; }
    // Whether pictures go nowhere (no display).
    bool NullVideo() const { return FNullVideo; }

    mpv_handle* Handle() const { return FMpv; }

Q_SIGNALS:
    void FileOpened(qint64 duration, int width, int height);
    void Position(qint64 time, qint64 bytePos);
    void StateChanged(TPlayState state);

private:
    void Drain();
    void Command(std::initializer_list<QByteArray> args);
    void ReportPosition();

    mpv_handle* FMpv = nullptr;
    QString FFileName;
    bool FOpened = false;
    bool FNullVideo = false;
    int FVolume = 128;
    double FOpenDuration = -1; // seconds, as known before playing starts
};
