#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

// Base of every window of the program: the system font, and a window whose stored layout
// put it off the screen pulled back onto it. Derives from the Qt window class it is given
// (QDialog, QMainWindow).
template <typename TBase>
class TSKForm : public TBase
{
public:
    explicit TSKForm(QWidget* parent = nullptr) : TBase(parent) {}

    // Pulls the window back inside the screen it is on after a stored layout was applied.
    void PullOnScreen()
    {
        QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect area = screen->geometry();
        // The frame, title bar included, must stay on the screen; move() places the frame.
        QRect r = this->frameGeometry();
        if (r.right() > area.right())
            r.moveLeft(area.right() - r.width() + 1);
        if (r.bottom() > area.bottom())
            r.moveTop(area.bottom() - r.height() + 1);
        if (r.left() < area.left())
            r.moveLeft(area.left());
        if (r.top() < area.top())
            r.moveTop(area.top());
        this->move(r.topLeft());
    }
};
