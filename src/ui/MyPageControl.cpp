/*
 * TMyTabBar replaces QTabBar's one-row layout with rows of fixed-size tabs. TabsPerRow, TabRect
 * and TabAt work out where each tab lies, and painting, clicks and tooltips all go through them.
 * TMyPageControl owns one close button on the bar and moves it onto the tab under the pointer
 * through the bar's pointer callbacks. FLastHoverTab caches the hovered tab and is reset to -1
 * whenever the current tab changes, tabs move, the tab size changes or the control resizes, so the
 * next pointer move places the button again.
 */
#include "ui/MyPageControl.h"

#include <QCursor>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QToolTip>

// ---- TMyTabBar

TMyTabBar::TMyTabBar(QWidget* parent) : QTabBar(parent)
{
    setObjectName(QStringLiteral("tabBrowsers"));
    setMouseTracking(true);
    setUsesScrollButtons(false);
    setExpanding(false);
    setDrawBase(false);
    setElideMode(Qt::ElideRight);
    setSelectionBehaviorOnRemove(QTabBar::SelectRightTab);
}

void TMyTabBar::SetTabSize(int width, int height)
{
    if (width == FTabWidth && height == FTabHeight)
        return;
    // Both sizes are kept at 1 or more, so TabsPerRow never divides by zero.
    FTabWidth = qMax(1, width);
    FTabHeight = qMax(1, height);
    updateGeometry();
    update();
}

void TMyTabBar::SetReservedRight(int pixels)
{
    FReservedRight = pixels;
    updateGeometry();
    update();
}

int TMyTabBar::StripWidth() const
{
    return parentWidget() ? parentWidget()->width() : width();
}

int TMyTabBar::TabsPerRow() const
{
    // Example: a 500-pixel strip with 30 reserved and 120-pixel tabs gives 470 / 120 = 3 per row;
    // a strip narrower than one tab still gives 1.
    return qMax(1, (StripWidth() - FReservedRight) / FTabWidth);
}

QRect TMyTabBar::TabRect(int index) const
{
    const int perRow = TabsPerRow();
    // Example: with 3 per row and 120 by 26 tabs, tab 4 lies at (120, 26), the middle of the
    // second row.
    return QRect((index % perRow) * FTabWidth, (index / perRow) * FTabHeight, FTabWidth, FTabHeight);
}

int TMyTabBar::TabAt(const QPoint& pos) const
{
    // Only real tabs are tested, so the slot after the last tab is never hit and gives -1.
    for (int i = 0; i < count(); ++i)
        if (TabRect(i).contains(pos))
            return i;
    return -1;
}

// Example: 6 tabs at 3 per row give 3 rows, the third holding only the button's slot; 5 tabs give
// 2.
int TMyTabBar::RowCount() const
{
    // The slot after the last tab holds the control's "new tab" button, so it counts too.
    return count() / TabsPerRow() + 1;
}

QSize TMyTabBar::sizeHint() const
{
    return QSize(StripWidth(), RowCount() * FTabHeight);
}

QSize TMyTabBar::minimumSizeHint() const
{
    return QSize(FTabWidth, RowCount() * FTabHeight);
}

QSize TMyTabBar::tabSizeHint(int) const
{
    return QSize(FTabWidth, FTabHeight);
}

QSize TMyTabBar::minimumTabSizeHint(int) const
{
    return QSize(FTabWidth, FTabHeight);
}

void TMyTabBar::paintEvent(QPaintEvent*)
{
    // The base class lays tabs out in one row; these rows are drawn and hit-tested here.
    QStylePainter painter(this);
    const auto draw = [&](int i) {
        QStyleOptionTab option;
        initStyleOption(&option, i);
        option.rect = TabRect(i);
        option.position = QStyleOptionTab::OnlyOneTab;
        const int textWidth = option.rect.width() - 2 * style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, this);
        // The text is elided to the tab's width less the style's horizontal padding on both sides.
        option.text = fontMetrics().elidedText(tabText(i), Qt::ElideRight, qMax(0, textWidth), Qt::TextShowMnemonic);
        painter.drawControl(QStyle::CE_TabBarTab, option);
    };
    for (int i = 0; i < count(); ++i)
        if (i != currentIndex())
            draw(i);
    // The selected tab last, so that its frame lies over its neighbours'.
    if (currentIndex() >= 0)
        draw(currentIndex());
}

void TMyTabBar::mousePressEvent(QMouseEvent* event)
{
    const int index = TabAt(event->position().toPoint());
    if (index >= 0 && event->button() == Qt::LeftButton)
        setCurrentIndex(index);
    else if (index >= 0 && event->button() == Qt::MiddleButton && OnMiddleClick)
        OnMiddleClick(index);
    // The base class's handler is never called, so its one-row hit testing plays no part in
    // selecting a tab.
    event->accept();
}

void TMyTabBar::mouseReleaseEvent(QMouseEvent* event)
{
    // No dragging of tabs: the press did all there is to do.
    event->accept();
}

void TMyTabBar::mouseMoveEvent(QMouseEvent* event)
{
    if (OnPointerMoved)
        OnPointerMoved(event->position().toPoint());
    event->accept();
}

void TMyTabBar::enterEvent(QEnterEvent* event)
{
    if (OnPointerMoved)
        OnPointerMoved(event->position().toPoint());
    QTabBar::enterEvent(event);
}

void TMyTabBar::leaveEvent(QEvent* event)
{
    if (OnPointerLeft)
        OnPointerLeft();
    QTabBar::leaveEvent(event);
}

bool TMyTabBar::event(QEvent* event)
{
    // The strip's hint is the hint of the tab last under the pointer (set as it moves).
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (TabAt(help->pos()) >= 0 && !toolTip().isEmpty())
            QToolTip::showText(help->globalPos(), toolTip(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QTabBar::event(event);
}

// ---- TMyPageControl

TMyPageControl::TMyPageControl(QWidget* parent) : QTabWidget(parent), FBar(new TMyTabBar(this))
{
    setTabBar(FBar);
    // The button is a child of the strip, so its position uses the same coordinates as TabRect.
    FCloseButton = new QPushButton(QStringLiteral("×"), FBar);
    FCloseButton->setObjectName(QStringLiteral("btnCloseTab"));
    QFont bold = FCloseButton->font();
    bold.setBold(true);
    FCloseButton->setFont(bold);
    FCloseButton->setFixedSize(20, 20);
    FCloseButton->setFlat(true);
    FCloseButton->setFocusPolicy(Qt::NoFocus);
    FCloseButton->setToolTip(QStringLiteral("Close tab"));
    FCloseButton->setProperty("tag", -1);
    FCloseButton->hide();
    FCloseButton->installEventFilter(this);
    connect(FCloseButton, &QPushButton::clicked, this, [this] {
        if (OnCloseButtnClick)
            OnCloseButtnClick();
        // The callback may have closed the tab, so the button is placed again from where the
        // pointer is now.
        PlaceCloseButton(FBar->mapFromGlobal(QCursor::pos()));
    });

    FBar->OnPointerMoved = [this](const QPoint& pos) { PlaceCloseButton(pos); };
    FBar->OnPointerLeft = [this] {
        // Moving onto the close button makes the pointer leave the strip, so the button stays
        // while it is under the pointer.
        if (!FCloseButton->underMouse())
            HideCloseButton();
    };
    FBar->OnMiddleClick = [this](int index) {
        if (OnTabMiddleClick)
            OnTabMiddleClick(index);
    };
    // Any change of the tabs moves them under a button that stays put.
    connect(FBar, &QTabBar::currentChanged, this, [this] { FLastHoverTab = -1; });
    connect(FBar, &QTabBar::tabMoved, this, [this] { FLastHoverTab = -1; });
}

int TMyPageControl::CloseButtonTag() const
{
    return FCloseButton->property("tag").toInt();
}

void TMyPageControl::SetTabSize(int width, int height)
{
    FBar->SetTabSize(width, height);
    FLastHoverTab = -1;
}

void TMyPageControl::HideCloseButton()
{
    FCloseButton->hide();
    FCloseButton->setProperty("tag", -1);
    FLastHoverTab = -1;
}

void TMyPageControl::PlaceCloseButton(const QPoint& pos)
{
    const int index = FBar->TabAt(pos);
    if (index < 0) {
        HideCloseButton();
        return;
    }
    // Nothing moves while the pointer stays on the tab the button is already shown on.
    if (index == FLastHoverTab && FCloseButton->isVisible())
        return;
    FLastHoverTab = index;
    const QRect tab = FBar->TabRect(index);
    // The button sits 4 pixels in from the tab's right edge and is centred vertically: a 120 by 26
    // tab at (0, 0) puts the 20 by 20 button at (96, 3).
    FCloseButton->move(tab.right() + 1 - FCloseButton->width() - 4, tab.top() + (tab.height() - FCloseButton->height()) / 2);
    FCloseButton->setProperty("tag", index);
    FCloseButton->show();
    FCloseButton->raise();
    QToolTip::hideText();
    // The strip's tooltip becomes this tab's, and the strip's ToolTip handling shows it only over
    // a tab.
    FBar->setToolTip(tabToolTip(index));
}

void TMyPageControl::resizeEvent(QResizeEvent* event)
{
    QTabWidget::resizeEvent(event);
    // Rows depend on the width.
    FBar->updateGeometry();
    // Tab rectangles depend on the width, so the cached hover tab no longer says where the button
    // is.
    FLastHoverTab = -1;
    if (OnResize)
        OnResize();
}

bool TMyPageControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FCloseButton && event->type() == QEvent::Leave)
        PlaceCloseButton(FBar->mapFromGlobal(QCursor::pos()));
    return QTabWidget::eventFilter(watched, event);
}
