#pragma once

#include <QTabBar>
#include <QTabWidget>

#include <functional>

class QPushButton;

// The strip of TMyPageControl: tabs of one fixed size laid out in as many rows as they need,
// left to right. The room kept free at the right of each row (ReservedRight) holds the
// control's own buttons.
class TMyTabBar : public QTabBar
{
    Q_OBJECT

public:
    explicit TMyTabBar(QWidget* parent = nullptr);

    void SetTabSize(int width, int height);
    int TabWidth() const { return FTabWidth; }
    int TabHeight() const { return FTabHeight; }
    void SetReservedRight(int pixels);

    // How many tabs fit in a row, and where tab (or, one past the last, the slot after the
    // tabs) lies, in the strip's coordinates.
    int TabsPerRow() const;
    QRect TabRect(int index) const;
    int TabAt(const QPoint& pos) const;
    int RowCount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Raised for a middle click on a tab.
    std::function<void(int index)> OnMiddleClick;
    // The pointer moved over the strip or entered it (pos in the strip's coordinates), or left it.
    std::function<void(const QPoint& pos)> OnPointerMoved;
    std::function<void()> OnPointerLeft;

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    int FTabWidth = 120;
    int FTabHeight = 26;
    int FReservedRight = 30;

    // The width rows are laid out in: the page control's, which the strip spans.
    int StripWidth() const;
};

// A page control whose strip keeps its tabs at one width, wraps them into rows when they do
// not fit, and shows one close button ("×") on the tab under the mouse pointer. Ctrl+Tab and
// Ctrl+Shift+Tab move to the next and previous page, as in any tab widget.
//
// The close button's tag (property "tag") is the index of the tab it is shown on, -1 while
// hidden. A click on it raises OnCloseButtnClick and places it anew from the pointer.
//
// Thread: main thread.
class TMyPageControl : public QTabWidget
{
    Q_OBJECT

public:
    explicit TMyPageControl(QWidget* parent = nullptr);

    TMyTabBar* Bar() const { return FBar; }
    QPushButton* CloseButton() const { return FCloseButton; }
    // The tab the close button is shown on, -1 when hidden.
    int CloseButtonTag() const;
    void SetTabSize(int width, int height);

    // Places the close button for a pointer at pos (the strip's coordinates).
    void PlaceCloseButton(const QPoint& pos);

    std::function<void()> OnCloseButtnClick;
    std::function<void(int index)> OnTabMiddleClick;
    std::function<void()> OnResize;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TMyTabBar* FBar;
    QPushButton* FCloseButton;
    int FLastHoverTab = -1;

    void HideCloseButton();
};
