/*
 * Connects a libmpv player to a Qt OpenGL widget. The first initializeGL creates a libmpv OpenGL
 * render context bound to the player's handle, and paintGL asks it to draw the current frame into
 * the widget's framebuffer. libmpv's update callback only schedules a queued repaint, so drawing
 * happens inside paintGL on the widget's thread. The destructor makes the context current again
 * before freeing the render context.
 */
#include "viewer/VideoWindow.h"

#include "viewer/MediaPlayer.h"

#include <QOpenGLContext>

#include <mpv/render_gl.h>

namespace {

// libmpv resolves GL functions through this. It works only while a Qt context is current, as it is
// inside initializeGL; otherwise it returns null.
void* GetProcAddress(void*, const char* name)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

} // namespace

TVideoWindow::TVideoWindow(TMediaPlayer* player, QWidget* parent) : QOpenGLWidget(parent), FPlayer(player) {}

TVideoWindow::~TVideoWindow()
{
    if (!FContext)
        return;
    makeCurrent();
    mpv_render_context_free(FContext);
    doneCurrent();
}

void TVideoWindow::initializeGL()
{
    // Qt may call initializeGL more than once. The flag limits CreateContext and OnReady to the
    // first call.
    if (FInitialized)
        return;
    FInitialized = true;
    // With no player handle, or with null video, no renderer is made. OnReady still runs, so
    // sound-only playback can start.
    if (FPlayer->Handle() && !FPlayer->NullVideo())
        CreateContext();
    if (OnReady)
        OnReady();
}

void TVideoWindow::CreateContext()
{
    mpv_opengl_init_params gl{GetProcAddress, nullptr};
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    // Resetting FContext on failure makes paintGL and the destructor treat the window as having no
    // renderer.
    if (mpv_render_context_create(&FContext, FPlayer->Handle(), params) < 0) {
        FContext = nullptr;
        return;
    }
    mpv_render_context_set_update_callback(
        FContext,
        [](void* data) {
            auto* window = static_cast<TVideoWindow*>(data);
            // libmpv may call back from its own thread. The queued call moves the repaint onto the
            // widget's thread.
            QMetaObject::invokeMethod(window, qOverload<>(&QWidget::update), Qt::QueuedConnection);
        },
        this);
}

void TVideoWindow::paintGL()
{
    if (!FContext)
        return;
    const qreal ratio = devicePixelRatioF();
    // libmpv wants device pixels: an 800x600 widget at ratio 1.5 gives a 1200x900 framebuffer.
    mpv_opengl_fbo fbo{int(defaultFramebufferObject()), int(width() * ratio), int(height() * ratio), 0};
    // The default framebuffer's origin is bottom-left, so the picture is flipped to stand upright.
    int flip = 1;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(FContext, params);
}
