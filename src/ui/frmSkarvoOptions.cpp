// The main window's program options, its file types table and its site password list.

#include "ui/frmSkarvo.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/ProgramSettings.h"
#include "download/DownloadManager.h"
#include "download/MimeTypes.h"
#include "download/SitePasswords.h"
#include "ui/KeychainVault.h"
#include "ui/MessageBoxes.h"
#include "ui/NewProjectWizard.h"
#include "ui/ProgramImages.h"
#include "ui/frmMimeEditor.h"
#include "ui/frmPasswordList.h"
#include "ui/frmProjectSettings.h"
#include "ui/frmProgramSettings.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QToolBar>

// Builds the options commands in the Tools menu and the main toolbar, loads the file-type table
// and the site password list at start, and applies the settings again after the options dialog is
// accepted. ShowOptions saves the settings and, when the thumbnail cache folder changed, opens the
// shown project's cache in the new folder before deleting the old cache files. LoadSitePasswords
// creates the password list with its keychain vault and hands it to the download manager and to
// the wizard and project-settings hooks. PasswordsSaved then tells the user once per run when the
// passwords are kept in a file rather than a keyring.
void TfrmSkarvo::BuildOptionsActions()
{
    actPreferences = new QAction(QStringLiteral("&Program Options..."), this);
    actPreferences->setObjectName(QStringLiteral("actPreferences"));
    actPreferences->setStatusTip(QStringLiteral("Program Options..."));
    actPreferences->setIcon(ActionIcon(QStringLiteral("options")));
    connect(actPreferences, &QAction::triggered, this,
        [this] { RunGuarded([this] { ShowOptions(TfrmProgramSettings::pgGeneral); }); });

    // This needs the menu bar and the toolbar with these object names to be built already.
    QMenu* tools = findChild<QMenu*>(QStringLiteral("mnuTools"));
    tools->addSeparator();
    // The same command reads "&Options..." in the Tools menu.
    QAction* options = tools->addAction(QStringLiteral("&Options..."));
    options->setObjectName(QStringLiteral("actOptions"));
    // Triggering the Tools entry triggers actPreferences, so both open the General page through
    // the same guarded handler.
    connect(options, &QAction::triggered, actPreferences, &QAction::trigger);

    QAction* mime = tools->addAction(QStringLiteral("&Mime Types..."));
    mime->setObjectName(QStringLiteral("actMimeTypes"));
    connect(mime, &QAction::triggered, this, [this] { RunGuarded([this] { ShowMimeEditor(this); }); });

    QAction* passwords = tools->addAction(QStringLiteral("Pass&words..."));
    passwords->setObjectName(QStringLiteral("actPasswords"));
    connect(passwords, &QAction::triggered, this, [this] { RunGuarded([this] { ShowPasswords(); }); });

    QToolBar* toolbar = findChild<QToolBar*>(QStringLiteral("tbMain"));
    toolbar->addSeparator();
    toolbar->addAction(actPreferences);
}

void TfrmSkarvo::LoadMimeTable()
{
    const QString fileName = MimeFileName();
    // A missing file is not an error and the built-in table stays; only an existing file that
    // LoadMimeFile fails to read leads to the warning.
    if (!QFileInfo::exists(fileName) || LoadMimeFile(MimeTypes(), fileName))
        return;
    // Once the window is up, not over the splash.
    QTimer::singleShot(0, this, [fileName] {
        ShowWarning(
            QStringLiteral("The file types in \"%1\" could not be read. The default file types are used; the file "
                           "is left as it is until you save the file types with Tools, Mime Types.")
                .arg(QDir::toNativeSeparators(fileName)));
    });
}

void TfrmSkarvo::ShowOptions(int page)
{
    // Kept from before the dialog so that a change of the cache folder can be seen afterwards.
    const QString oldThumbDir = Settings.ThumbCacheDir;
    if (!ShowProgramOptions(page, FTree, this))
        return;
    UpdateSettings();
    WriteProgramSettings();
    if (Settings.ThumbCacheDir != oldThumbDir)
        MoveThumbCache(oldThumbDir);
    // A pending application-data folder is applied only by a restart, so the user is offered one.
    if (!Settings.PendingAppDataDir.isEmpty()
        && Confirm(QStringLiteral("Do you want to restart the application to apply the changes?")))
        RequestRestart();
}

void TfrmSkarvo::MoveThumbCache(const QString& oldDir)
{
    ForceDirectories(Settings.ThumbCacheDir);
    // The shown project's cache file opens in the new folder before the old files go.
    ShowSelectedNode();
    const QDir old(oldDir);
    // Only *.thumbs files directly in the old folder are removed; the folder itself and any other
    // files stay, and a failed removal is not reported.
    for (const QString& name : old.entryList({QStringLiteral("*.thumbs")}, QDir::Files))
        QFile::remove(old.filePath(name));
}

void TfrmSkarvo::LoadSitePasswords()
{
    FSitePasswords = std::make_unique<TSitePasswords>();
    FKeychain = TKeychainVault::Open();
    FSitePasswords->SetVault(FKeychain.get());
    // A read failure leaves the list as Load left it and shows the error once the event loop runs,
    // not while the window is being built.
    try {
        FSitePasswords->Load(SitePasswordFileName());
    } catch (const std::exception& e) {
        const QString text = ExceptionMessage(e);
        QTimer::singleShot(0, this, [text] { ShowError(text); });
    }
    TSitePasswords* list = FSitePasswords.get();
    FDM->OnGetPassword = [list](TDownloadManager&, const QString& url, QString& login, QString& password) {
        list->GetSitePassword(url, login, password);
    };
    // The hooks outlive the window; they do nothing once it is gone.
    TNewProjectWizardHooks& hooks = NewProjectWizardHooks();
    hooks.GetSitePassword
        = [self = QPointer<TfrmSkarvo>(this)](const QString& url, QString& userName, QString& password) {
              if (self)
                  self->FSitePasswords->GetSitePassword(url, userName, password);
          };
    hooks.SetSitePassword
        = [self = QPointer<TfrmSkarvo>(this)](const QString& url, const QString& userName, const QString& password) {
              if (!self)
                  return;
              self->FSitePasswords->SetSitePassword(url, userName, password);
              // A password saved from the wizard gets the same one-time notice as one saved in the
              // password list dialog.
              self->PasswordsSaved();
          };
    ProjectSettingsHooks().ShowPasswords = [self = QPointer<TfrmSkarvo>(this)](const QStringList& urls) {
        if (self)
            self->ShowPasswords(urls);
    };
}

void TfrmSkarvo::ShowPasswords(const QStringList& urls)
{
    if (ShowPasswordList(*FSitePasswords, urls, this))
        PasswordsSaved();
}

void TfrmSkarvo::PasswordsSaved()
{
    // The notice comes at most once per run, and only when the list is stored in its file and
    // holds at least one entry.
    if (FToldPasswordsInFile || !FSitePasswords->PasswordsInFile() || FSitePasswords->Count() == 0)
        return;
    FToldPasswordsInFile = true;
    ShowInfo(QStringLiteral("No desktop keyring is available, so the site passwords are kept in \"%1\". They are "
                            "scrambled there, not encrypted: anyone who can read that file can read them.")
                 .arg(QDir::toNativeSeparators(FSitePasswords->FileName())));
}
