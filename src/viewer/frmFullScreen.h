#pragma once

#include "viewer/FileListView.h"

#include <QPointer>
#include <QWidget>

class QScrollArea;
class QTimer;
class QVBoxLayout;

// The borderless black full-screen window. It holds nothing of its own: the owner lends it
// the preview (Borrow) while full-screen mode is on and takes it back (Return). It sees keys
// before its controls and turns them into requests; it hides the pointer after HideTicks ticks
// of BGTimer without movement, and slides the player's navigation bar (when one is lent) in
// at the top edge and out again.
//
// Thread: main thread only.
class TfrmFullScreen : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmFullScreen(QWidget* parent = nullptr);

    // Puts the preview into the window; scrollBox is the preview's scroll box, whose bars the
    // arrow keys move. navBar, when given, is parked above the top edge.
    void Borrow(QWidget* preview, QScrollArea* scrollBox, QWidget* navBar);
    // Gives the preview back (the caller re-inserts it where it belongs).
    void Return();
    void SetNavBar(QWidget* navBar);
    QWidget* NavBar() const { return FNavBar; }

    // A pointer position in window coordinates, as a move or a tick's replay.
    void PointerAt(QPoint pos);
    bool PointerHidden() const { return FPointerHidden; }
    int HideCounter() const { return FHideCounter; }
    QTimer* BGTimer() const { return FBGTimer; }

    // Ticks without movement before the pointer hides (200 ms each).
    int HideTicks = 15;

Q_SIGNALS:
    void ExitRequested();
    void PlayPauseRequested();
    void ShrinkRequested(bool on);
    void FavoriteToggleRequested();
    void MoveRequested(TMoveOrder order);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool KeyPressed(class QKeyEvent* event);
    void BGTimerTimer();
    void ShowPointer(bool shown);

    QVBoxLayout* FLayout = nullptr;
    QPointer<QWidget> FPreview;
    QPointer<QScrollArea> FScrollBox;
    QPointer<QWidget> FNavBar;
    QTimer* FBGTimer = nullptr;
    int FHideCounter = 0;
    int FLastX = -1;
    int FLastY = -1;
    bool FFirstTick = true;
    bool FPointerHidden = false;
};
