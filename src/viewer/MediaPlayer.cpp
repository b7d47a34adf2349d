#include "viewer/MediaPlayer.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <mpv/client.h>

#include <clocale>
#include <vector>

namespace {

enum TObserved : quint64 { obPause = 1, obTimePos, obEof, obPreloaded };

} // namespace

TMediaPlayer::TMediaPlayer(QObject* parent) : QObject(parent)
{
    // libmpv refuses to start under a locale whose numbers are not written the C way.
    std::setlocale(LC_NUMERIC, "C");
    FMpv = mpv_create();
    if (!FMpv)
        return;
    FNullVideo = QGuiApplication::platformName() == QLatin1String("offscreen")
        || QGuiApplication::platformName() == QLatin1String("minimal");
    mpv_set_option_string(FMpv, "vo", FNullVideo ? "null" : "libmpv");
    if (FNullVideo)
        mpv_set_option_string(FMpv, "ao", "null");
    mpv_set_option_string(FMpv, "idle", "yes");
    // At the end the player pauses on the last frame; the panel rewinds.
    mpv_set_option_string(FMpv, "keep-open", "yes");
    // Only the file asked for is read: nothing beside it is picked up on its own.
    for (const char* option : {"cover-art-auto", "audio-file-auto", "sub-auto"})
        mpv_set_option_string(FMpv, option, "no");
    mpv_set_option_string(FMpv, "input-default-bindings", "no");
    mpv_set_option_string(FMpv, "osc", "no");
    mpv_set_option_string(FMpv, "terminal", "no");
    mpv_set_option_string(FMpv, "ytdl", "no");
    // Playlists inside media files could name other files or addresses.
    mpv_set_option_string(FMpv, "load-unsafe-playlists", "no");
    if (mpv_initialize(FMpv) < 0) {
        mpv_terminate_destroy(FMpv);
        FMpv = nullptr;
        return;
    }
    mpv_observe_property(FMpv, obPause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(FMpv, obTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(FMpv, obEof, "eof-reached", MPV_FORMAT_FLAG);
    // Whether a file has a duration is read while the player waits before playing it: later,
    // a stream without one reports how far it has read ahead instead.
    mpv_hook_add(FMpv, obPreloaded, "on_preloaded", 0);
    mpv_set_wakeup_callback(
        FMpv,
        [](void* data) {
            auto* player = static_cast<TMediaPlayer*>(data);
            // Called on libmpv's thread: the events are fetched on the main thread.
            QMetaObject::invokeMethod(player, [player] { player->Drain(); }, Qt::QueuedConnection);
        },
        this);
}

TMediaPlayer::~TMediaPlayer()
{
    if (!FMpv)
        return;
    mpv_set_wakeup_callback(FMpv, nullptr, nullptr);
    mpv_terminate_destroy(FMpv);
}

void TMediaPlayer::Command(std::initializer_list<QByteArray> args)
{
    if (!FMpv)
        return;
    std::vector<const char*> argv;
    for (const QByteArray& a : args)
        argv.push_back(a.constData());
    argv.push_back(nullptr);
    mpv_command_async(FMpv, 0, argv.data());
}

bool TMediaPlayer::TryOpen(const QString& fileName, bool paused)
{
    if (!FMpv)
        return false;
    FFileName = fileName;
    FOpened = false;
    int flag = paused ? 1 : 0;
    mpv_set_property(FMpv, "pause", MPV_FORMAT_FLAG, &flag);
    // The default audio device for every file.
    mpv_set_property_string(FMpv, "audio-device", "auto");
    // An absolute path: a name that looks like an address or a protocol is still a local file.
    Command({"loadfile", QFileInfo(fileName).absoluteFilePath().toUtf8(), "replace"});
    return true;
}

void TMediaPlayer::Seek(qint64 target, int flags)
{
    if (!FOpened)
        return;
    if (flags == 2) {
        const qint64 size = FileSize();
        if (size <= 0)
            return;
        // Without a duration a percentage seeks by byte position (an exact seek would go by
        // time, which such media lack).
        Command({"seek", QByteArray::number(double(target) * 100.0 / double(size), 'f', 6), "absolute-percent"});
    } else
        Command({"seek", QByteArray::number(double(target) / 1e6, 'f', 6), "absolute+exact"});
}

void TMediaPlayer::TogglePause()
{
    Command({"cycle", "pause"});
}

void TMediaPlayer::SetPaused(bool paused)
{
    Command({"set", "pause", paused ? "yes" : "no"});
}

void TMediaPlayer::Stop()
{
    if (FOpened || !FFileName.isEmpty())
        Command({"stop"});
    FOpened = false;
    FFileName.clear();
}

bool TMediaPlayer::Paused() const
{
    int flag = 1;
    if (FMpv)
        mpv_get_property(FMpv, "pause", MPV_FORMAT_FLAG, &flag);
    return flag != 0;
}

void TMediaPlayer::SetAudioVolume(int volume)
{
    FVolume = qBound(0, volume, 128);
    double v = FVolume * 100.0 / 128.0;
    if (FMpv)
        mpv_set_property(FMpv, "volume", MPV_FORMAT_DOUBLE, &v);
}

qint64 TMediaPlayer::FileSize() const
{
    int64_t size = 0;
    if (FMpv && mpv_get_property(FMpv, "file-size", MPV_FORMAT_INT64, &size) < 0)
        size = 0;
    return size;
}

void TMediaPlayer::ReportPosition()
{
    double pos = 0;
    const bool known = mpv_get_property(FMpv, "time-pos", MPV_FORMAT_DOUBLE, &pos) >= 0;
    int64_t bytes = 0;
    if (mpv_get_property(FMpv, "stream-pos", MPV_FORMAT_INT64, &bytes) < 0)
        bytes = 0;
    Q_EMIT Position(known ? qint64(pos * 1e6) : NoTime, bytes);
}

void TMediaPlayer::Drain()
{
    while (FMpv) {
        mpv_event* event = mpv_wait_event(FMpv, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        switch (event->event_id) {
        case MPV_EVENT_HOOK: {
            double duration = -1;
            if (mpv_get_property(FMpv, "duration", MPV_FORMAT_DOUBLE, &duration) < 0)
                duration = -1;
            FOpenDuration = duration;
            mpv_hook_continue(FMpv, static_cast<mpv_event_hook*>(event->data)->id);
            break;
        }
        case MPV_EVENT_FILE_LOADED: {
            FOpened = true;
            const double duration = FOpenDuration;
            FOpenDuration = -1;
            int64_t w = 0, h = 0;
            if (mpv_get_property(FMpv, "width", MPV_FORMAT_INT64, &w) < 0)
                w = 0;
            if (mpv_get_property(FMpv, "height", MPV_FORMAT_INT64, &h) < 0)
                h = 0;
            SetAudioVolume(FVolume);
            Q_EMIT FileOpened(duration < 0 ? -1 : qint64(duration * 1e6), int(w), int(h));
            // The pause state was set before the file loaded, when no change was reported.
            Q_EMIT StateChanged(Paused() ? psPause : psPlay);
            ReportPosition();
            break;
        }
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto* prop = static_cast<mpv_event_property*>(event->data);
            if (event->reply_userdata == obTimePos && FOpened)
                ReportPosition();
            else if (event->reply_userdata == obPause && prop->format == MPV_FORMAT_FLAG && FOpened)
                Q_EMIT StateChanged(*static_cast<int*>(prop->data) ? psPause : psPlay);
            else if (event->reply_userdata == obEof && prop->format == MPV_FORMAT_FLAG && FOpened
                     && *static_cast<int*>(prop->data))
                Q_EMIT StateChanged(psEnd);
            break;
        }
        case MPV_EVENT_PLAYBACK_RESTART:
            // After a seek: a byte seek may leave the time as it was, so no time change says so.
            if (FOpened)
                ReportPosition();
            break;
        case MPV_EVENT_END_FILE:
            if (static_cast<mpv_event_end_file*>(event->data)->reason == MPV_END_FILE_REASON_STOP)
                Q_EMIT StateChanged(psStop);
            FOpened = false;
            break;
        default:
            break;
        }
    }
}
