/*
 * A frameless black window that shows a preview widget lent by another window during full-screen
 * viewing. Borrow puts the preview into the layout and floats a navigation bar above the top edge.
 * Return takes the preview out of the layout and forgets the widgets without reparenting them.
 * While the window is shown, an application-wide event filter turns keys aimed at this window into
 * signals and feeds pointer moves to PointerAt. A timer blanks the pointer after HideTicks idle
 * ticks, and the bar slides down when the pointer reaches the top.
 */
#include "viewer/frmFullScreen.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

TfrmFullScreen::TfrmFullScreen(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmFullScreen"));
    setWindowTitle(QStringLiteral("Full Screen"));
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    setAutoFillBackground(true);
    FLayout = new QVBoxLayout(this);
    FLayout->setContentsMargins(0, 0, 0, 0);
    FBGTimer = new QTimer(this);
    connect(FBGTimer, &QTimer::timeout, this, &TfrmFullScreen::BGTimerTimer);
}

void TfrmFullScreen::Borrow(QWidget* preview, QScrollArea* scrollBox, QWidget* navBar)
{
    FPreview = preview;
    FScrollBox = scrollBox;
    FLayout->addWidget(preview);
    preview->show();
    // Moves without a button pressed reach the window only from tracking widgets.
    preview->setMouseTracking(true);
    for (QWidget* child : preview->findChildren<QWidget*>())
        child->setMouseTracking(true);
    SetNavBar(navBar);
}

void TfrmFullScreen::Return()
{
    if (FPreview)
        FLayout->removeWidget(FPreview);
    // With no scroll box, KeyPressed turns arrow keys into file moves.
    FPreview = nullptr;
    FScrollBox = nullptr;
    FNavBar = nullptr;
}

void TfrmFullScreen::SetNavBar(QWidget* navBar)
{
    FNavBar = navBar;
    if (!navBar)
        return;
    // Detached from its panel's layout, it floats over the picture, parked above the top.
    navBar->setParent(this);
    // Parked at y = -height (for example -32 for a 32-pixel bar), the bar stays out of sight until
    // PointerAt brings it down.
    navBar->move(0, -navBar->height());
    navBar->show();
}

void TfrmFullScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each showing starts with a 100 ms tick that sizes the bar once, then switches to 200 ms
    // ticks.
    FHideCounter = 0;
    FFirstTick = true;
    FBGTimer->start(100);
    // The filter is application-wide so that keys and moves arrive from whichever child has focus
    // or lies under the pointer. eventFilter ignores other windows.
    qApp->installEventFilter(this);
}

void TfrmFullScreen::hideEvent(QHideEvent* event)
{
    // Removing the filter and restoring the pointer on hide stop other windows from losing keys or
    // keeping the blank cursor.
    qApp->removeEventFilter(this);
    FBGTimer->stop();
    ShowPointer(true);
    QWidget::hideEvent(event);
}

void TfrmFullScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Taken out of full size by the desktop (not minimised): full-screen mode ends.
    if (event->type() == QEvent::WindowStateChange && isVisible()
        && !(windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized)))
        Q_EMIT ExitRequested();
}

void TfrmFullScreen::BGTimerTimer()
{
    if (FFirstTick) {
        FFirstTick = false;
        if (FNavBar && FScrollBox)
            FNavBar->resize(FScrollBox->width(), FNavBar->height());
        FBGTimer->setInterval(200);
        return;
    }
    ++FHideCounter;
    PointerAt(mapFromGlobal(QCursor::pos()));
    // After HideTicks ticks of 200 ms with no counted move, the pointer is blanked. Repeating the
    // call on later ticks does nothing, because ShowPointer returns early.
    if (FHideCounter >= HideTicks)
        ShowPointer(false);
}

void TfrmFullScreen::ShowPointer(bool shown)
{
    // Qt stacks override cursors, so every set needs exactly one restore. The flag stops repeated
    // calls from pushing or popping twice.
    if (shown == !FPointerHidden)
        return;
    FPointerHidden = !shown;
    if (shown)
        QApplication::restoreOverrideCursor();
    else
        QApplication::setOverrideCursor(Qt::BlankCursor);
}

void TfrmFullScreen::PointerAt(QPoint pos)
{
    if (FNavBar) {
        // Within 4 pixels of the top, the bar drops into view. It goes back up only when the
        // pointer is below its lower edge; a 32-pixel bar hides again at y 33.
        if (pos.y() <= 4) {
            FNavBar->move(0, 0);
            FNavBar->raise();
        } else if (FNavBar->y() >= 0 && FNavBar->height() < pos.y())
            FNavBar->move(0, -FNavBar->height());
    }
    // Only a move in both directions counts: a tick's replay, or a pointer that slides along
    // an edge, leaves the hidden pointer hidden.
    if (pos.x() != FLastX && pos.y() != FLastY) {
        FHideCounter = 0;
        FLastX = pos.x();
        FLastY = pos.y();
        ShowPointer(true);
    }
}

bool TfrmFullScreen::KeyPressed(QKeyEvent* event)
{
    QScrollBar* h = FScrollBox ? FScrollBox->horizontalScrollBar() : nullptr;
    QScrollBar* v = FScrollBox ? FScrollBox->verticalScrollBar() : nullptr;
    // An arrow scrolls one step along a visible scroll bar. When that direction has no visible
    // bar, it moves to the next or previous file instead.
    const auto scrollOrMove = [this](QScrollBar* bar, int direction) {
        if (bar && bar->isVisible())
            bar->setValue(bar->value() + direction * bar->singleStep());
        else
            Q_EMIT MoveRequested(direction > 0 ? moNext : moPrevious);
    };
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        Q_EMIT ExitRequested();
        return true;
    case Qt::Key_Space:
        Q_EMIT PlayPauseRequested();
        return true;
    case Qt::Key_Asterisk:
        Q_EMIT ShrinkRequested(true);
        return true;
    case Qt::Key_Slash:
        Q_EMIT ShrinkRequested(false);
        return true;
    case Qt::Key_Backslash:
        Q_EMIT FavoriteToggleRequested();
        return true;
    case Qt::Key_Home:
        Q_EMIT MoveRequested(moFirst);
        return true;
    case Qt::Key_End:
        Q_EMIT MoveRequested(moLast);
        return true;
    case Qt::Key_PageUp:
        Q_EMIT MoveRequested(moPrevious);
        return true;
    case Qt::Key_PageDown:
        Q_EMIT MoveRequested(moNext);
        return true;
    case Qt::Key_Left:
        scrollOrMove(h, -1);
        return true;
    case Qt::Key_Right:
        scrollOrMove(h, 1);
        return true;
    case Qt::Key_Up:
        scrollOrMove(v, -1);
        return true;
    case Qt::Key_Down:
        scrollOrMove(v, 1);
        return true;
    // Returning false for unhandled keys lets them reach the focused widget as usual.
    default:
        return false;
    }
}

bool TfrmFullScreen::eventFilter(QObject* watched, QEvent* event)
{
    // Events of other windows, and non-widget objects, pass through untouched.
    if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != this)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress)
        return KeyPressed(static_cast<QKeyEvent*>(event));
    if (event->type() == QEvent::MouseMove)
        PointerAt(mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint()));
    return QWidget::eventFilter(watched, event);
}
