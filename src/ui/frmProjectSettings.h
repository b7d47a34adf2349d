#pragma once

#include "ui/SKForm.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;
class TMimeCheckList;
class TScriptEditor;
class TVQProject;
class TVQProjectSettings;

// What the settings dialog needs from the rest of the program, set by the main window. Every
// hook may be empty.
struct TProjectSettingsHooks
{
    // The "Passwords" dialog for the given addresses.
    std::function<void(const QStringList& urls)> ShowPasswords;
    // Lets go of every file the player holds, before the project's files are moved.
    std::function<void()> HidePlayer;
};
TProjectSettingsHooks& ProjectSettingsHooks();

// Shows the "Project Settings" dialog on the project. showStart shows "Start Project
// Immediately", preset from start and written back to it on OK. On OK the values go into the
// project (marked changed); when its destination folder changed and it has files, the user is
// asked whether to move them. Returns whether OK was chosen; Cancel changes nothing.
bool EditProjectSettings(TVQProject* project, bool showStart, bool& start, QWidget* owner = nullptr);

// The "Project Settings" dialog: a tree of page names beside the pages (General, Starting
// Addresses, Scan Settings, Files Naming, File Types, URL Filters, Size Filters, Custom
// Script, Download Limits). Nothing reaches the project before OK (Apply); templates saved
// from the "Template" menu stay saved whatever follows. Controls whose meaning depends on
// another are enabled by it (UpdateControls).
//
// Thread: main thread only.
class TfrmProjectSettings : public TSKForm<QDialog>
{
    Q_OBJECT
public:
    enum TPage {
        pgGeneral,
        pgStartingAddresses,
        pgScanSettings,
        pgFolders,
        pgFileTypes,
        pgURLFilters,
        pgSizeFilters,
        pgCustomParser,
        pgDownloadLimits,
        PageCount
    };

    explicit TfrmProjectSettings(QWidget* parent = nullptr);

    // Fills the dialog from the project.
    void LoadProject(TVQProject* project, bool showStart, bool start);
    // The checks of OK: false (with the page concerned shown and its field focused) when the
    // dialog must stay open.
    bool CheckInput();
    // Writes the dialog into the project (after OK).
    void Apply(bool& start);

    // Copy settings into the controls and back; both serve the project and templates.
    void Settings2Form(const TVQProjectSettings& s);
    void Form2Settings(TVQProjectSettings& s) const;
    // The custom parser rules: pattern and URL template pairs, kept unchanged by the dialog.
    void RegexList2Form(const QStringList& list);

    void ShowPage(int page);
    int CurrentPage() const;
    // Whether the tree lets the user go to the page.
    bool IsPageEnabled(int page) const;
    // The sizes as Form2Settings stores them (KB, the maximum kept above the minimum).
    void FormSizes(int& minSize, int& maxSize) const;
    // The "Template" menu's commands.
    void SaveTemplate();
    void LoadTemplate();
    // "Set as default for New Projects".
    void SetDefaultSizes();

    QTreeWidget* pgtvSettings;
    QStackedWidget* pglSettings;
    QPushButton* btnTemplate;
    QCheckBox* cbStartProject;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    // General
    QLineEdit* edtTitle;
    QLineEdit* edtDestDir;
    QPushButton* btnBrowseDestDir;
    // Starting Addresses
    QLabel* lblStartingAddresses;
    QPlainTextEdit* memStartingAddresses;
    QPushButton* btnLoadList;
    QPushButton* btnSaveList;
    QPushButton* btnPasswords;
    QCheckBox* cbManualLogin;
    // Scan Settings
    QSpinBox* udScanDepth;
    QCheckBox* cbScanDepthUnlimited;
    QCheckBox* cbNoUpperFolders;
    QCheckBox* cbIgnoreMainPage;
    QCheckBox* cbScanImageLinks;
    QCheckBox* cbExternalFiles;
    QCheckBox* cbExternalPages;
    QLabel* lblExtScanDepth;
    QSpinBox* udExtScanDepth;
    QCheckBox* cbExternalIgnoreMainPages;
    QCheckBox* cbFirstScanWebsite;
    QComboBox* cbProtocol;
    QComboBox* cbPageParser;
    QLabel* lblChromiumInstances;
    QSpinBox* udChromiumInstances;
    QLabel* lblCpuWarning;
    QCheckBox* cbHandleMultiPage;
    QCheckBox* cbChromiumStrictMode;
    // Files Naming
    QLineEdit* edtIntLinkPath;
    QLineEdit* edtIntFileName;
    QLineEdit* edtExtLinkPath;
    QLineEdit* edtExtFileName;
    QPushButton* btnResetSingleFolder;
    QPushButton* btnResetFolderStructure;
    // File Types
    TMimeCheckList* lvMimeTypes;
    QPushButton* btnEditMimeTypes;
    QPushButton* btnSelectAll;
    QPushButton* btnDeselectAll;
    // URL Filters
    QPlainTextEdit* memExcludeFilters;
    QCheckBox* cbIsRestrictiveFilters;
    QPlainTextEdit* memRestrictiveFilters;
    // Size Filters
    QCheckBox* cbMinSize;
    QSpinBox* udMinSize;
    QComboBox* cbKBMBMin;
    QCheckBox* cbMaxSize;
    QSpinBox* udMaxSize;
    QComboBox* cbKBMBMax;
    QCheckBox* cbMinWidth;
    QSpinBox* udMinWidth;
    QCheckBox* cbMinHeight;
    QSpinBox* udMinHeight;
    QPushButton* btnSetDefaultSizes;
    // Custom Script
    TScriptEditor* memCustomScript;
    // Download Limits
    QCheckBox* cbApplyDownloadLimits;
    QWidget* gbDownloadLimits;
    QLineEdit* edtMaxFileCount;
    QLineEdit* edtMaxPageCount;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BuildGeneralPage();
    QWidget* BuildStartingAddressesPage();
    QWidget* BuildScanSettingsPage();
    QWidget* BuildFoldersPage();
    QWidget* BuildFileTypesPage();
    QWidget* BuildURLFiltersPage();
    QWidget* BuildSizeFiltersPage();
    QWidget* BuildCustomParserPage();
    QWidget* BuildDownloadLimitsPage();
    // An edit of a naming template with its "X" (clear) and "+" (insert a macro) buttons.
    QLayout* NamingRow(QLineEdit* edit);
    void UpdateControls();
    void ScanDepthUnlimitedClicked(bool checked);
    void TitleChanged();
    void TitleExit();
    void LoadLinkList();
    void SaveLinkList();
    void OkClicked();
    // The start-address lines with "http://" where a scheme is missing, blank ones left out.
    QStringList Addresses() const;

    TVQProject* FProject = nullptr;
    QStringList FRegexList;
    // MIME types of the settings that the MIME table does not list: no row shows them, so they
    // are kept as they are.
    QStringList FUnlistedMimeTypes;
    // The settings had no script: the editor shows the example, which is not stored back unless edited.
    bool FScriptWasEmpty = false;
};
