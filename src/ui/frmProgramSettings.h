#pragma once

#include "ui/SKForm.h"

#include <QDialog>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;
class TProjectTree;

// "Program Options": the program-wide settings on seven pages. The controls are filled from
// Settings when the dialog is made; OK (Store) copies them back, Cancel leaves Settings as it
// was. The dialog never writes the settings store: the caller applies and writes.
//
// Thread: main thread only.
class TfrmProgramSettings : public TSKForm<QDialog>
{
    Q_OBJECT
public:
    enum TPage { pgGeneral, pgInterface, pgConnections, pgProxy, pgSlideShow, pgDropBasket, pgSystem };

    explicit TfrmProgramSettings(QWidget* parent = nullptr);

    // The connection kind of the radio buttons: 0 direct, 1 HTTP proxy, 2 SOCKS proxy.
    int iUseProxy = 0;

    void ShowPage(int page);
    int CurrentPage() const;
    // Copies the controls into Settings.
    void Store();

    // The project tree the Drop Basket page's folder is picked from (none: the button is off).
    TProjectTree* ProjectTree = nullptr;
    // Picks a folder for the edit's text: the folder dialog; tests replace it.
    std::function<QString(const QString& title, const QString& start)> ChooseFolder;

private:
    QWidget* BuildGeneralPage();
    QWidget* BuildInterfacePage();
    QWidget* BuildConnectionsPage();
    QWidget* BuildProxyPage();
    QWidget* BuildSlideShowPage();
    QWidget* BuildDropBasketPage();
    QWidget* BuildSystemPage();
    // A line of a folder edit and its browse button.
    QWidget* FolderRow(QLineEdit* edit, const std::function<void()>& browse);
    void BrowseFolder(QLineEdit* edit);
    void Load();
    void ProxyKindClick(int kind);
    void cbxProxyVersionChange();

    QTreeWidget* pgtvOptions;
    QStackedWidget* pglOptions;

    QLineEdit* edtDefDestDir;
    QCheckBox* cbCreateSubfolders;
    QSpinBox* udMinDiskFreeSpace;

    QCheckBox* cbMinimizeByEscape;
    QCheckBox* cbMinimizeToTray;
    QCheckBox* cbSingleClickToOpen;
    QCheckBox* cbAutoSelectStartedProjects;
    QCheckBox* cbAutoPlayAudioVideo;
    QCheckBox* cbRememberSelectedFile;
    QCheckBox* cbActiveSelectLastPic;
    QCheckBox* cbAutoSelectNewPic;
    QCheckBox* cbNotifyProjectCompleted;
    QCheckBox* cbDeleteFilesToRecycleBin;

    QSpinBox* udMaxDownloadSpeed;
    QSpinBox* udParallelConnections;
    QSpinBox* udAttempts;
    QSpinBox* udPauseBetweenAttempts;
    QSpinBox* udMaxPageSize;
    QSpinBox* udMaxFileSize;
    QSpinBox* udLowSpeedLimit;
    QSpinBox* udBrowserPageTimeLimit;
    QCheckBox* cbVerifyTlsCertificates;

    QRadioButton* rbDirectConnection;
    QRadioButton* rbHttpProxy;
    QRadioButton* rbSocksProxy;
    QGroupBox* gbProxySettings;
    QLineEdit* edtProxyHost;
    QSpinBox* udProxyPort;
    QLabel* lblProxyVersion;
    QComboBox* cbxProxyVersion;
    QLabel* lblProxyUser;
    QLineEdit* edtProxyUser;
    QLabel* lblProxyPassword;
    QLineEdit* edtProxyPassword;

    QButtonGroup* rgSequence;
    QSlider* tbDelay;
    QSpinBox* udDelay;

    QLineEdit* edtDefDropProjectFolder;
    QCheckBox* cbUseWizardWhenDropUrl;
    QCheckBox* cbStartDroppedProjectsImmediately;

    QLineEdit* edtAppDataDir;
    QLineEdit* edtThumbCacheDir;
};

// Opens "Program Options" on the page; true when the user pressed OK (Settings then hold the
// new values). tree serves the Drop Basket page's folder choice.
bool ShowProgramOptions(int page, TProjectTree* tree = nullptr, QWidget* owner = nullptr);
