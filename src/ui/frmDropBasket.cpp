/*
 * Builds the floating drop target and drives its look with three timers. Fade sets a step of plus
 * or minus 30 and starts Timer2, whose ticks move FAlpha between the resting 100 and 255 and apply
 * it as window opacity. Timer1 restores the panel's button colour after a drop, and Timer3 delays
 * the main-window request after a double click on the picture. Drags are accepted only when
 * ReadDroppedLink can read them, and Drop passes the data on through LinkDropped. The window moves
 * either by the window system or by following the pointer with the grab offset kept in LastPoint.
 */
#include "ui/frmDropBasket.h"

#include "core/ProgramSettings.h"
#include "ui/UrlDrop.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The basket is a fixed 40 by 40 square holding a 28 pixel icon; at rest its opacity is 100/255,
// about 0.39.
constexpr int kSize = 40;
constexpr int kRestAlpha = 100;

} // namespace

TfrmDropBasket::TfrmDropBasket(QAction* newProject, QAction* showBasket)
    : TSKForm(nullptr)
{
    setObjectName(QStringLiteral("frmDropBasket"));
    setWindowTitle(QStringLiteral("Drop Basket"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(kSize, kSize);
    setAcceptDrops(true);
    setWindowOpacity(kRestAlpha / 255.0);

    pnlBasket = new QFrame(this);
    pnlBasket->setObjectName(QStringLiteral("pnlBasket"));
    pnlBasket->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlBasket->setLineWidth(2);
    pnlBasket->setAutoFillBackground(true);
    pnlBasket->setToolTip(ProductName + u'\n' + QStringLiteral("Drag and drop links from browser here"));
    imgBasket = new QLabel;
    imgBasket->setObjectName(QStringLiteral("imgBasket"));
    imgBasket->setAlignment(Qt::AlignCenter);
    imgBasket->setPixmap(QIcon(QStringLiteral(":/icons/drop-basket.svg")).pixmap(kSize - 12, kSize - 12));
    imgBasket->setCursor(Qt::SizeAllCursor);
    auto* inner = new QVBoxLayout(pnlBasket);
    inner->setContentsMargins(2, 2, 2, 2);
    inner->addWidget(imgBasket);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pnlBasket);

    pmBasket = new QMenu(this);
    pmBasket->setObjectName(QStringLiteral("pmBasket"));
    QAction* create = pmBasket->addAction(QStringLiteral("&New project..."));
    create->setObjectName(QStringLiteral("actBasketNewProject"));
    create->setShortcut(QKeySequence::New);
    create->setStatusTip(QStringLiteral("Create a new project..."));
    // Asks for the main window first, then triggers the main window's own new-project action.
    connect(create, &QAction::triggered, this, [this, newProject] {
        Q_EMIT MainWindowRequested();
        newProject->trigger();
    });
    pmBasket->addSeparator();
    pmBasket->addAction(showBasket);
    QAction* main = pmBasket->addAction(QStringLiteral("&Main window"));
    main->setObjectName(QStringLiteral("actBasketMainWindow"));
    connect(main, &QAction::triggered, this, &TfrmDropBasket::MainWindowRequested);
    pmBasket->setDefaultAction(main);

    const auto timer = [this](int interval) {
        auto* t = new QTimer(this);
        t->setInterval(interval);
        return t;
    };
    // Timer1 and Timer3 fire once after 150 ms; Timer2 repeats every 30 ms until Timer2Timer stops
    // it.
    Timer1 = timer(150);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, [this] { SetPanelColor(palette().color(QPalette::Button)); });
    Timer2 = timer(30);
    connect(Timer2, &QTimer::timeout, this, &TfrmDropBasket::Timer2Timer);
    Timer3 = timer(150);
    Timer3->setSingleShot(true);
    connect(Timer3, &QTimer::timeout, this, &TfrmDropBasket::MainWindowRequested);
    SetPanelColor(palette().color(QPalette::Button));
    AdjustCoords();
}

void TfrmDropBasket::AdjustCoords()
{
    int left = Settings.DBLeft;
    int top = Settings.DBTop;
    // Uses the screen under the saved point, else the primary screen, else a 1024 by 768 area when
    // there is no screen at all.
    const QScreen* screen = QGuiApplication::screenAt(QPoint(left, top));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // A saved point lying beyond the area's size is first pulled in: left to two basket widths
    // before the right edge (1920 wide gives 1840) and top to one basket height.
    if (area.width() < left - width())
        left = area.width() - 2 * width();
    if (area.height() < top - height())
        top = height();
    // Wherever it was left, the whole basket must be on the screen to be found again.
    left = qBound(area.left(), left, area.right() - width() + 1);
    // right() and bottom() are the last pixel, hence the +1: on a 1920 by 1080 area at the origin,
    // a 40 pixel basket gets left at most 1880 and top at most 1040.
    top = qBound(area.top(), top, area.bottom() - height() + 1);
    move(left, top);
}

void TfrmDropBasket::showEvent(QShowEvent* event)
{
    TSKForm::showEvent(event);
    PullOnScreen();
}

void TfrmDropBasket::SetPanelColor(const QColor& color)
{
    QPalette p = pnlBasket->palette();
    p.setColor(QPalette::Window, color);
    pnlBasket->setPalette(p);
}

void TfrmDropBasket::Fade(int step)
{
    FAlphaStep = step;
    Timer2->start();
}

void TfrmDropBasket::Timer2Timer()
{
    // Fading in from 100 goes 130, 160, … 250; the next sum, 280, ends at 255. Fading out from 255
    // goes 225 … 105; the next sum, 75, ends at 100.
    const int next = FAlpha + FAlphaStep;
    if (next > kRestAlpha && next < 255) {
        FAlpha = next;
    } else {
        // An overshoot in either direction lands exactly on the limit and stops the timer, so a
        // fade that is already at its limit ends after one tick.
        FAlpha = next <= kRestAlpha ? kRestAlpha : 255;
        Timer2->stop();
    }
    setWindowOpacity(FAlpha / 255.0);
}

void TfrmDropBasket::enterEvent(QEnterEvent* event)
{
    Fade(30);
    TSKForm::enterEvent(event);
}

void TfrmDropBasket::leaveEvent(QEvent* event)
{
    Fade(-30);
    TSKForm::leaveEvent(event);
}

void TfrmDropBasket::dragEnterEvent(QDragEnterEvent* event)
{
    TDroppedLink link;
    // A drag that cannot be read is not accepted, so Qt sends no move or drop events for it and
    // the panel keeps its colour.
    if (!ReadDroppedLink(*event->mimeData(), link))
        return;
    event->acceptProposedAction();
    SetPanelColor(Qt::green);
    Fade(30);
}

void TfrmDropBasket::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt sends this only after dragEnterEvent has accepted the drag.
    event->acceptProposedAction();
}

void TfrmDropBasket::dragLeaveEvent(QDragLeaveEvent* event)
{
    SetPanelColor(palette().color(QPalette::Button));
    Fade(-30);
    TSKForm::dragLeaveEvent(event);
}

void TfrmDropBasket::dropEvent(QDropEvent* event)
{
    event->acceptProposedAction();
    Drop(*event->mimeData());
}

void TfrmDropBasket::Drop(const QMimeData& data)
{
    // Timer1 puts the button colour back 150 ms later; the fade back to rest runs meanwhile.
    SetPanelColor(QColor(0, 255, 0));
    Timer1->start();
    Fade(-30);
    // The data is only borrowed, so receivers must copy what they need during the call.
    Q_EMIT LinkDropped(data);
}

void TfrmDropBasket::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return TSKForm::mousePressEvent(event);
    // The window system moves the window where it can; elsewhere the basket follows the pointer.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    // Without a system move, LastPoint keeps the point inside the window where the button went
    // down, and mouseMoveEvent keeps that point under the pointer.
    FDragForm = true;
    LastPoint = event->position().toPoint();
}

void TfrmDropBasket::mouseMoveEvent(QMouseEvent* event)
{
    if (FDragForm && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - LastPoint);
    TSKForm::mouseMoveEvent(event);
}

void TfrmDropBasket::mouseReleaseEvent(QMouseEvent* event)
{
    // Ends a pointer-following move; a system move never set the flag.
    FDragForm = false;
    TSKForm::mouseReleaseEvent(event);
}

void TfrmDropBasket::mouseDoubleClickEvent(QMouseEvent* event)
{
    // On the picture the first click may have begun a move: the window comes a moment later.
    if (imgBasket->geometry().contains(imgBasket->parentWidget()->mapFrom(this, event->position().toPoint())))
        Timer3->start();
    else
        Q_EMIT MainWindowRequested();
}

void TfrmDropBasket::contextMenuEvent(QContextMenuEvent* event)
{
    // exec blocks until the menu closes, so the chosen action runs before this handler returns.
    pmBasket->exec(event->globalPos());
}
