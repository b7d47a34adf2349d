#include "ui/frmSkarvo.h"

#include "core/ProgramSettings.h"
#include "ui/MyPageControl.h"
#include "ui/WindowPlacement.h"
#include "viewer/FileListView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QScreen>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
// The main window's placement on screen, its keys, close and minimise, and the tray icon.

void TfrmSkarvo::RestoreWindowPosition()
{
    TProgramSettings& s = Settings;
    QRect bounds;
    if (s.FormWidth * s.FormHeight != 0) {
        QList<QRect> areas;
        for (QScreen* screen : QGuiApplication::screens())
            areas << screen->availableGeometry();
        bounds = ClampToWorkArea(QRect(s.FormLeft, s.FormTop, s.FormWidth, s.FormHeight), areas);
        if (s.ProjectTVWidth > 0)
            splMain->setSizes({s.ProjectTVWidth, std::max(1, bounds.width() - s.ProjectTVWidth)});
        if (s.ImagesLVWidth > 0)
            splFiles->setSizes({s.ImagesLVWidth, std::max(1, bounds.width() - s.ProjectTVWidth - s.ImagesLVWidth)});
        if (s.DownloadsLVHeight > 0)
            splRight->setSizes({std::max(1, bounds.height() - s.DownloadsLVHeight), s.DownloadsLVHeight});
    } else {
        // First start: the designed size, centred on the primary monitor.
        const QScreen* primary = QGuiApplication::primaryScreen();
        const QRect area = primary ? primary->availableGeometry() : QRect(0, 0, 1280, 800);
        bounds = QRect(QPoint(0, 0), FDesignSize.boundedTo(area.size()));
        bounds.moveCenter(area.center());
        s.ProjectTVWidth = splMain->sizes().value(0);
        s.ImagesLVWidth = splFiles->sizes().value(0);
        s.DownloadsLVHeight = splRight->sizes().value(1);
        s.ImageShrink = true;
        s.Maximized = false;
    }
    // The stored corner is the frame's: placed with move(), the title bar lands inside the
    // work area (setGeometry would put the client area there and the title bar above it).
    resize(bounds.size());
    move(bounds.topLeft());
    if (s.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    actFit->setChecked(s.ImageShrink);
    actDropBasket->setChecked(s.ShowDropBasket);
}

void TfrmSkarvo::SaveWindowPosition()
{
    TProgramSettings& s = Settings;
    const bool maximized = isMaximized();
    if (!maximized) {
        s.FormLeft = x();
        s.FormTop = y();
        s.FormWidth = width();
        s.FormHeight = height();
    }
    s.Maximized = maximized;
    s.ProjectTVWidth = splMain->sizes().value(0);
    s.ImagesLVWidth = splFiles->sizes().value(0);
    if (!FCompactDownloads)
        s.DownloadsLVHeight = splRight->sizes().value(1);
    s.ImageShrink = actFit->isChecked();
    s.ShowDropBasket = actDropBasket->isChecked();
    s.DBLeft = x() + frameGeometry().width() - 40;
    s.DBTop = y();
    s.CompactDownloads = FCompactDownloads;
}

void TfrmSkarvo::closeEvent(QCloseEvent* event)
{
    hide();
    FinalizeApp();
    event->accept();
    // Closing the main window ends the program, whatever other windows are still about.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TfrmSkarvo::showEvent(QShowEvent* event)
{
    TSKForm::showEvent(event);
    // The native window exists from the first show on; follow it across monitors.
    if (!FScreenWatched && windowHandle()) {
        FScreenWatched = true;
        connect(windowHandle(), &QWindow::screenChanged, this,
                [this](QScreen* screen) { AdjustForDpi(screen ? screen->logicalDotsPerInch() : 96); });
    }
}

void TfrmSkarvo::changeEvent(QEvent* event)
{
    TSKForm::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (isMaximized()) {
        // The normal bounds are kept for the next start while the window is maximised.
        const QRect r = normalGeometry();
        if (r.isValid()) {
            // Stored as the frame's corner, as when not maximised.
            const QPoint frame = r.topLeft() - (geometry().topLeft() - pos());
            Settings.FormLeft = frame.x();
            Settings.FormTop = frame.y();
            Settings.FormWidth = r.width();
            Settings.FormHeight = r.height();
        }
    }
    if (isMinimized() && Settings.MinimizeToTray && QSystemTrayIcon::isSystemTrayAvailable())
        QTimer::singleShot(0, this, [this] { HideToTray(); });
}

bool TfrmSkarvo::eventFilter(QObject* watched, QEvent* event)
{
    // The browser tabs take their keys as a browser does: only their own handler sees them.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->window() == this
        && !(pgBrowsers && pgBrowsers->isAncestorOf(static_cast<QWidget*>(watched))))
        return HandleKey(static_cast<QKeyEvent*>(event));
    return TSKForm::eventFilter(watched, event);
}

bool TfrmSkarvo::HandleKey(QKeyEvent* event)
{
    // Keys belong to the name being edited in the tree.
    if (FEditingTree)
        return false;
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (qobject_cast<QComboBox*>(QApplication::focusWidget()))
        return false;
    switch (event->key()) {
    case Qt::Key_Delete:
        // The tree deletes its own nodes; in the file list the key deletes files.
        if (FFileListView->isAncestorOf(QApplication::focusWidget()) && actDeleteFiles->isEnabled()) {
            actDeleteFiles->trigger();
            return true;
        }
        return false;
    case Qt::Key_Escape:
        if (Settings.MinimizeByEscape) {
            if (Settings.MinimizeToTray)
                TrayAction();
            else
                showMinimized();
        }
        return true;
    case Qt::Key_Asterisk:
        actFit->trigger();
        return true;
    case Qt::Key_Backslash:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Mark as favourite and open the selected file come with the file list.
        return true;
    default:
        return false;
    }
}

void TfrmSkarvo::TrayIconActivated(int reason)
{
    // The icon's hint promises that a click shows and hides the window, whatever the
    // minimising settings; a double click (without "SingleClickToOpen") only ever shows it.
    if (reason == QSystemTrayIcon::Trigger)
        TrayAction(true);
    else if (reason == QSystemTrayIcon::DoubleClick && !Settings.SingleClickToOpen)
        ShowFromTray();
}

void TfrmSkarvo::TrayAction(bool fromTray)
{
    if ((fromTray || Settings.MinimizeToTray) && isVisible() && !isMinimized()) {
        if (isActiveWindow() && !QApplication::activeModalWidget())
            HideToTray(fromTray);
        else
            ShowFromTray();
        return;
    }
    ShowFromTray();
}

void TfrmSkarvo::HideToTray(bool fromTray)
{
    // Without a tray there is no way back to a hidden window: it stays minimised instead.
    if (!fromTray && !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (Settings.FirstRun) {
        FTrayIcon->showMessage(ProductName,
                               QStringLiteral("To show the Main Window click this icon or double-click on the Drop Basket"),
                               QSystemTrayIcon::Information, 5000);
        Settings.FirstRun = false;
    }
    hide();
}

void TfrmSkarvo::ShowFromTray()
{
    showNormal();
    raise();
    activateWindow();
}

void TfrmSkarvo::RestoreWindow()
{
    if (FClosing)
        return;
    if (isMinimized() || !isVisible())
        showNormal();
    show();
    raise();
    activateWindow();
}
