#pragma once

#include "ui/SKForm.h"

#include <QMimeData>
#include <QWidget>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QTimer;

// The drop basket: a small borderless window that stays on top of the others, semi-transparent
// (where the window system composes), without a task-bar button, on which links dragged from a
// browser become projects like links dropped on the main window. It is dragged about with the
// mouse anywhere on it, fades in while the pointer (or a drag) is over it, shows green while a
// drag hovers and lime for a moment after a drop. Its menu offers a new project, its own
// show/hide action and the main window (also a double click).
//
// The window is the main window's for the life of the program (no parent: it is a window of
// its own, so it stays up while the main window hides in the tray). Its place lives in the
// settings "DBLeft" and "DBTop".
//
// Thread: main thread only; its signals are raised on the main thread, directly.
class TfrmDropBasket : public TSKForm<QWidget>
{
    Q_OBJECT
public:
    // newProject and showBasket are the main window's actions, offered in the basket's menu.
    TfrmDropBasket(QAction* newProject, QAction* showBasket);

    // Places the window at "DBLeft", "DBTop", brought back inside the screen when the screen is
    // now smaller than where it was left.
    void AdjustCoords();
    // The opacity in steps of 255 (100 at rest, 255 while the pointer is over it).
    int Alpha() const { return FAlpha; }
    int AlphaStep() const { return FAlphaStep; }
    QMenu* PopupMenu() const { return pmBasket; }
    QFrame* Panel() const { return pnlBasket; }
    // Hands a drag's data to the drop handler as a drop on the window does.
    void Drop(const QMimeData& data);

Q_SIGNALS:
    // A link was dropped; the data lives only during the call.
    void LinkDropped(const QMimeData& data);
    // A double click or "&Main window": the main window should come to the front.
    void MainWindowRequested();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Fade(int step);
    void Timer2Timer();
    void SetPanelColor(const QColor& color);

    QFrame* pnlBasket = nullptr;
    QLabel* imgBasket = nullptr;
    QMenu* pmBasket = nullptr;
    QTimer* Timer1 = nullptr; // the lime after a drop
    QTimer* Timer2 = nullptr; // fading
    QTimer* Timer3 = nullptr; // a double click on the picture
    bool FDragForm = false;
    QPoint LastPoint;
    int FAlphaStep = 0;
    int FAlpha = 100;
};
