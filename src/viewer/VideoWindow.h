#pragma once

#include <QOpenGLWidget>

#include <functional>

struct mpv_render_context;
class TMediaPlayer;

// The surface the player draws into: libmpv's OpenGL renderer paints each frame into this
// widget. The render context is made once the widget has its GL context; OnReady then runs
// (the player may open files from then on). It must go before the player does.
//
// Thread: main thread only; libmpv's "new frame" callback is turned into a queued update.
class TVideoWindow : public QOpenGLWidget
{
    Q_OBJECT
public:
    explicit TVideoWindow(TMediaPlayer* player, QWidget* parent = nullptr);
    ~TVideoWindow() override;

    // The GL context is up (with or without a renderer: without one, only sound plays).
    bool Ready() const { return FInitialized; }
    std::function<void()> OnReady;

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void CreateContext();

    TMediaPlayer* FPlayer;
    mpv_render_context* FContext = nullptr;
    bool FInitialized = false;
};
