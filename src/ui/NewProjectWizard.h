#pragma once

#include "ui/SKForm.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class TMimeCheckList;
class TVQProject;

// The article the project dialogs link to where they explain starting addresses with patterns.
inline const QString FuskerArticleUrl = QStringLiteral("https://en.wikipedia.org/wiki/Fusker");

// What the wizard needs from the rest of the program, set by the main window (and by the site
// password list once it exists). Every hook may be empty: without the password hooks no log-in
// is looked up or stored; without DownloadProject an address of a project file leads nowhere.
struct TNewProjectWizardHooks
{
    // The stored log-in of the URL's host (empty strings when there is none).
    std::function<void(const QString& url, QString& userName, QString& password)> GetSitePassword;
    // Stores the log-in for the URL's host; an incomplete pair removes the host's entry.
    std::function<void(const QString& url, const QString& userName, const QString& password)> SetSitePassword;
    // Downloads a project file or a list of project files and imports what it holds.
    std::function<void(const QString& url, const QString& referrer)> DownloadProject;
};
TNewProjectWizardHooks& NewProjectWizardHooks();

// Runs the new project wizard and returns the new project, not yet in any collection, or null
// when the user cancelled, when the address named a project file (handed to DownloadProject),
// or when a wizard is already open (it is brought to the front). url and title preset the
// first page; start presets "Start the new project immediately" and receives its final state.
// topLevel shows a window of its own that stays on top (for callers whose main window may be
// hidden); showDropOption shows "Don't use wizard next time". owner centres the wizard.
// Throws what reading a chosen template throws.
std::unique_ptr<TVQProject> RunNewProjectWizard(const QString& url, bool& start, const QString& title, bool topLevel,
    bool showDropOption, QWidget* owner = nullptr);

// The names of the template files in the templates folder. With a host: the templates saved
// for that host ("name@host"), and unless generalOnly the general ones (no "@"); without a
// host: the general templates, and unless generalOnly all of them. Unsorted.
QStringList ListTemplates(const QString& host, bool generalOnly);

// The host of a URL as the program's URL parser reads it, without a leading "www."; empty when
// the URL has none.
QString BrowserUrlHost(const QString& url);

// Enables or disables a control of a project dialog: a label passes the state on to the
// control it labels, an edit or list also takes the base colour (enabled) or the button colour
// (disabled), any other container passes it on to each of its children. Null does nothing.
void EnableControl(QWidget* control, bool enabled);

// The new project wizard: five pages (starting address and log-in, template, file types, scan
// settings, folders) and the Back / Next / Finish buttons. There is never more than one open
// (Current). While it exists it watches the clipboard for a web address to put into an empty
// address field. Shown without an owner it makes itself the active window. It creates the
// project only after Finish (CreateProject).
//
// Thread: main thread only.
class TfrmNewProjectWizard : public TSKForm<QDialog>
{
    Q_OBJECT
public:
    enum TPage { pgStart, pgTemplates, pgFileTypes, pgScanSettings, pgFolders, PageCount };

    // How often the clipboard is looked at; tests shorten it.
    static inline int ClipboardPollMs = 500;

    explicit TfrmNewProjectWizard(QWidget* parent = nullptr);
    ~TfrmNewProjectWizard() override;

    // The open wizard, or null.
    static TfrmNewProjectWizard* Current();

    // Fills the pages as RunNewProjectWizard opens them: the file types from "LastUsedMime",
    // the address (or the clipboard's), the title and the start choice.
    void Prepare(const QString& url, const QString& title, bool start, bool showDropOption);
    // After Finish: the project the pages describe (or null for a project file's address).
    // Writes "LastUsedTemplate" and "LastUsedMime" and hands the log-in to the password list.
    std::unique_ptr<TVQProject> CreateProject(bool& start);

    // The "< Back" and "Next >" handlers.
    void MoveToNextPage(bool back);
    int CurrentPage() const;
    void UpdateButtons();
    // The template file name of the selected template row ("" without one).
    QString GetTemplateName() const;
    void PopulateTemplateList();
    // Puts a web address from the clipboard into the empty address field.
    void PasteFromClipboard();
    // The folder proposed for the title.
    QString GetDestFolder() const;
    void SetDefDestDir();

    QStackedWidget* Notebook;
    QLabel* lblStepName;
    // Page 0
    QLabel* lblStartUrl;
    QLineEdit* edtStartUrl;
    QLineEdit* edtTitle;
    QCheckBox* cbLogon;
    QLabel* lblUserName;
    QLineEdit* edtUserName;
    QLabel* lblPassword;
    QLineEdit* edtPassword;
    QCheckBox* cbManualLogin;
    // Page 1
    QTreeWidget* lvTemplates;
    // Page 2
    TMimeCheckList* lvMimeTypes;
    QPushButton* btnEditMimeTypes;
    QPushButton* btnSelectAll;
    QPushButton* btnDeselectAll;
    // Page 3
    QSpinBox* udScanDepth;
    QCheckBox* cbScanWholeWebsite;
    QButtonGroup* rgPageParser;
    // Page 4
    QLineEdit* edtDestDir;
    QPushButton* btnBrowse;
    QCheckBox* cbCopyFolderStructure;
    QCheckBox* cbStartImmediately;
    QCheckBox* cbAdvancedProperties;
    // Below the pages
    QPushButton* btnBack;
    QPushButton* btnNext;
    QPushButton* btnFinish;
    QPushButton* btnCancel;
    QCheckBox* cbUseWizardWhenDropUrl;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BuildStartPage();
    QWidget* BuildTemplatesPage();
    QWidget* BuildFileTypesPage();
    QWidget* BuildScanSettingsPage();
    QWidget* BuildFoldersPage();
    void ShowPage(int page);
    void StartUrlChanged();
    void StartUrlExit();
    void TitleExit();
    void ScanWholeWebsiteClicked(bool checked);
    void ShowTemplate();
    void FinishClicked();

    // The form's caption at creation, the base of the step caption.
    QString FCaption;
    QStringList FPageCaptions;
    QTimer* Timer1;
};

// The wizard as a window of its own, for callers whose main window may be hidden: no owner,
// stays on top.
class TfrmNewProjectWizard2 : public TfrmNewProjectWizard
{
    Q_OBJECT
public:
    TfrmNewProjectWizard2();
};
