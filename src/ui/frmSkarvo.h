#pragma once

#include "ui/SKForm.h"

#include <QMainWindow>
#include <QSize>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSplitter;
class QSystemTrayIcon;
class QTimer;
class QTreeView;
class QListView;
class QTreeWidget;
class TfrmSplashScreen;
class TSingleInstance;

// The main window: owns, for the life of the program, the panes (project tree, file list,
// preview, downloads), the tray icon, the timers and, as later layers arrive, the project
// collection, the download manager and the viewer objects.
//
// Life cycle: the constructor runs InitApp (under a splash window); the first idle moment
// runs tmStart; closing the window runs FinalizeApp once, which saves the layout and writes
// the settings.
//
// Thread: main thread only.
class TfrmSkarvo : public TSKForm<QMainWindow>
{
    Q_OBJECT
public:
    // The single-instance guard, when given, delivers "show" and "close" requests.
    explicit TfrmSkarvo(TSingleInstance* instance = nullptr, QWidget* parent = nullptr);
    ~TfrmSkarvo() override;

    void InitApp();
    void FinalizeApp();
    void UpdateSettings();
    void UpdateCaption();
    void AdjustForDpi(double dpi);
    void RestoreWindowPosition();
    void SaveWindowPosition();
    void RestoreWindow();
    // Closes the window as the user would; a request that arrives while the window is still
    // being built is carried out once it is up.
    void RequestClose();
    // Asks for the program to start again once this process has ended, then closes.
    void RequestRestart();
    static bool RestartRequested();

    // Whether a project is downloading; the project layer answers it once it exists.
    bool IsProjectRunning() const { return false; }

    // Sizes the panes derive from the screen's resolution.
    QSize ThumbCellSize() const { return FThumbCellSize; }
    int SmallIconSize() const { return FSmallIconSize; }
    int LargeIconSize() const { return FLargeIconSize; }
    QSize LargeImageSize() const { return FLargeImageSize; }

    QLabel* ConnectionLabel() const { return lblConnectionInfo; }
    QSystemTrayIcon* TrayIcon() const { return FTrayIcon; }
    QMenu* StylesMenu() const { return mnuStyles; }
    QAction* FitAction() const { return actFit; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildActions();
    void BuildMenus();
    void BuildPanes();
    void BuildStylesMenu();
    void BuildTrayIcon();
    void StyleClick(QAction* item);
    void tmStartTimer();
    bool HandleKey(QKeyEvent* event);
    void TrayIconActivated(int reason);
    void TrayAction();
    void HideToTray();
    void ShowFromTray();
    void OpenSupportPage();
    void ShowAbout();

    bool FClosing = false;
    bool FActive = false;
    bool FCloseRequested = false;
    bool FScreenWatched = false;
    int FVideoW = 480;
    int FVideoH = 600;
    int FExtractedTempFiles = 0;
    QString FPageDownloadDir;
    QSize FThumbCellSize{126, 110};
    int FSmallIconSize = 16;
    int FLargeIconSize = 32;
    QSize FLargeImageSize{100, 112};
    QSize FDesignSize{1100, 720};

    TSingleInstance* FInstance = nullptr;
    TfrmSplashScreen* FSplash = nullptr;
    QTimer* FCallbackTimer = nullptr;
    QTimer* tmStart = nullptr;
    QSystemTrayIcon* FTrayIcon = nullptr;

    QSplitter* splMain = nullptr;      // project tree | the rest
    QSplitter* splRight = nullptr;     // files and preview over downloads
    QSplitter* splFiles = nullptr;     // file list | preview
    QTreeView* tvProjects = nullptr;
    QListView* lvImages = nullptr;
    QLabel* pnlPreview = nullptr;
    QTreeWidget* lvDownloads = nullptr;
    QLabel* pnlCompactDownloads = nullptr;
    QLabel* lblConnectionInfo = nullptr;

    QMenu* mnuStyles = nullptr;
    QActionGroup* grpStyles = nullptr;
    QAction* actFit = nullptr;
    QAction* actDropBasket = nullptr;
    QAction* actHelp = nullptr;
    QAction* actWebSite = nullptr;
    QAction* actSupport = nullptr;
    QAction* actContact = nullptr;
    QAction* actAbout = nullptr;
    QAction* actExit = nullptr;
};
