/*
 * Builds the "Project Settings" dialog, which edits one project: its title, destination folder,
 * start URLs, manual login and TVQProjectSettings crawl settings. These are spread over nine pages
 * chosen from a tree, where a row's index is its page's index. EditProjectSettings runs it:
 * LoadProject fills the controls (Settings2Form handles the crawl settings), OK passes through
 * CheckInput, and Apply writes everything back, offering to move the downloaded files when the
 * folder changes. UpdateControls, rerun by most toggles, keeps dependent controls enabled or
 * disabled. Templates reuse Settings2Form and Form2Settings on a standalone settings object, and
 * ProjectSettingsHooks lets other code supply the password list and player hiding.
 */
#include "ui/frmProjectSettings.h"

#include "core/FileUtils.h"
#include "core/ProgramSettings.h"
#include "crawl/ProjectFileMove.h"
#include "project/Project.h"
#include "project/ProjectTree.h"
#include "ui/FormControls.h"
#include "ui/MessageBoxes.h"
#include "ui/MimeCheckList.h"
#include "ui/NewProjectWizard.h"
#include "ui/ScriptEditor.h"
#include "ui/frmDeleteTemplates.h"
#include "ui/frmSelectMacroVarDialog.h"
#include "url/UrlUtils.h"


#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <climits>
#include <memory>
#include <tuple>

namespace {

// Two choices for both link-list file dialogs: text and list files, or all files.
const QString kLinkListFilter = QStringLiteral("Text Files (txt, lst) (*.txt *.lst);;All Files (*)");
// The stored scan depth that means "Whole Website". Settings2Form checks the box when it sees this
// value, and Form2Settings writes it when the box is checked.
constexpr int kWholeWebsite = INT_MAX;
// Above this many files the move shows its progress and can be cancelled.
constexpr int kMoveProgressThreshold = 5;
// The longest list of file names a message shows.
constexpr int kMaxNamesShown = 20;

// Every spin box on these pages is at least 80 pixels wide, whatever its range.
QSpinBox* SpinBox(const char* name, int minimum, int maximum, int step = 1)
{
    auto* box = Named<QSpinBox>(name);
    box->setRange(minimum, maximum);
    box->setSingleStep(step);
    box->setMinimumWidth(80);
    return box;
}

QPlainTextEdit* Memo(const char* name)
{
    auto* memo = Named<QPlainTextEdit>(name);
    // No wrapping, so each URL or filter line takes exactly one visible line. Tab moves the focus
    // instead of inserting a tab character.
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setTabChangesFocus(true);
    return memo;
}

QComboBox* UnitBox(const char* name)
{
    // Index 0 is KB and index 1 is MB; SizeToForm, FormToSize and FormSizes depend on that order.
    auto* box = Named<QComboBox>(name);
    box->addItems({QStringLiteral("KB"), QStringLiteral("MB")});
    return box;
}

QWidget* Page(QLayout* layout)
{
    auto* page = new QWidget;
    // Zero margins line the page up with the edges of the stacked widget.
    layout->setContentsMargins(0, 0, 0, 0);
    page->setLayout(layout);
    return page;
}

// The lines of a memo, trimmed, blank ones left out.
QStringList MemoLines(const QPlainTextEdit* memo)
{
    // For example, "  a.com \n\n b.com" gives "a.com" and "b.com".
    QStringList lines;
    for (const QString& line : SplitTextLines(memo->toPlainText())) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    return lines;
}

void ListToMemo(QPlainTextEdit* memo, const QStringList& lines)
{
    memo->setPlainText(lines.join(u'\n'));
}

void FillStrList(TStrList& list, const QStringList& lines)
{
    // The list is emptied first, so afterwards it holds exactly the given lines, in order.
    list.Clear();
    for (const QString& line : lines)
        list.Add(line);
}

// A size in KB as the dialog shows it: whole megabytes in "MB", anything else in "KB".
void SizeToForm(int size, QCheckBox* check, QSpinBox* value, QComboBox* unit)
{
    // Examples: 2048 gives checked, MB, 2; 1500 gives KB, 1500; 0 gives unchecked and KB, and the
    // spin box clamps 0 to its minimum of 1.
    check->setChecked(size != 0);
    const bool mb = size > 0 && size % 1024 == 0;
    unit->setCurrentIndex(mb ? 1 : 0);
    value->setValue(mb ? size / 1024 : size);
}

int FormToSize(const QCheckBox* check, const QSpinBox* value, const QComboBox* unit)
{
    // An unchecked box means no limit, stored as 0. In MB the value is multiplied, e.g. 5 MB gives
    // 5120.
    if (!check->isChecked())
        return 0;
    return unit->currentIndex() == 1 ? value->value() * 1024 : value->value();
}

int NumberOrZero(const QLineEdit* edit)
{
    bool ok = false;
    // Empty text gives 0. So does a ten-digit number above the int range, which the edits'
    // validator accepts, because toInt then fails.
    const int n = edit->text().toInt(&ok);
    return ok ? n : 0;
}

QString FileNamesText(const QStringList& paths)
{
    QStringList shown;
    // At most 20 names are listed, with native separators; e.g. 25 paths give 20 lines and then
    // "... and 5 more".
    for (const QString& path : paths.mid(0, kMaxNamesShown))
        shown << QDir::toNativeSeparators(path);
    if (paths.size() > kMaxNamesShown)
        shown << QStringLiteral("... and %1 more").arg(paths.size() - kMaxNamesShown);
    return shown.join(QStringLiteral("\r\n"));
}

// Moves the project's files, with a progress window that can cancel when there are more than a
// few, and tells the user about every file that did not simply move.
void MoveDownloadedFiles(TVQProject* project, const QString& oldDir, const QString& newDir, QWidget* owner)
{
    // The hook, when set, runs before any file is counted or moved.
    if (const auto& hidePlayer = ProjectSettingsHooks().HidePlayer)
        hidePlayer();
    // Counted before the move, so both the progress range and the cancellation message have a
    // total.
    const int count = CountFilesToMove(*project, oldDir);
    std::unique_ptr<QProgressDialog> progress;
    if (count > kMoveProgressThreshold) {
        progress = std::make_unique<QProgressDialog>(
            QStringLiteral("Moving downloaded files..."), QStringLiteral("Cancel"), 0, count, owner);
        progress->setObjectName(QStringLiteral("dlgMoveProgress"));
        progress->setWindowTitle(QStringLiteral("Moving Files"));
        // Window-modal, so the settings dialog is blocked while the move runs. A minimum duration
        // of 0 shows the window at once, without the usual delay.
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(0);
    }
    // TRestore's destructor restores the cursor whether MoveProjectFiles returns or throws.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TProjectFileMoveResult result = [&] {
        struct TRestore
        {
            ~TRestore() { QApplication::restoreOverrideCursor(); }
        } restore;
        // Called with the number of files done; returning false stops the move. Without a progress
        // window, i.e. for five files or fewer, it always continues.
        return MoveProjectFiles(*project, oldDir, newDir, [&](int done, int) {
            if (!progress)
                return true;
            progress->setValue(done);
            // Lets the window repaint and lets the user click Cancel while the move runs.
            QApplication::processEvents();
            return !progress->wasCanceled();
        });
    }();
    // Closes the progress window before any warning appears.
    progress.reset();

    QStringList parts;
    // The parts are joined by a blank line into one warning. No warning appears when every file
    // simply moved.
    if (result.Cancelled)
        parts << QStringLiteral("Moving was cancelled. %1 of %2 files were moved.").arg(result.Moved).arg(count);
    if (!result.Stayed.isEmpty())
        parts << QStringLiteral("These files stayed in the old folder:\r\n%1").arg(FileNamesText(result.Stayed));
    if (!result.Renamed.isEmpty())
        parts << QStringLiteral("These names were taken in the new folder, so the files were given new ones:\r\n%1")
                     .arg(FileNamesText(result.Renamed));
    if (!parts.isEmpty())
        ShowWarning(parts.join(QStringLiteral("\r\n\r\n")));
}

} // namespace

TProjectSettingsHooks& ProjectSettingsHooks()
{
    // One instance, made on the first call and shared by every caller. Other code fills in
    // HidePlayer and ShowPasswords, and this file skips any hook that is unset.
    static TProjectSettingsHooks hooks;
    return hooks;
}

bool EditProjectSettings(TVQProject* project, bool showStart, bool& start, QWidget* owner)
{
    // start carries both the checkbox's initial state and, on OK, its final state.
    TfrmProjectSettings dialog(owner);
    dialog.LoadProject(project, showStart, start);
    // Apply runs only on OK, so Cancel leaves the project untouched. Saving a template or the
    // default sizes takes effect at once either way.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.Apply(start);
    return true;
}

// ---- TfrmProjectSettings

TfrmProjectSettings::TfrmProjectSettings(QWidget* parent)
    : TSKForm(parent)
{
    setObjectName(QStringLiteral("frmProjectSettings"));
    setWindowTitle(QStringLiteral("Project Settings"));
    setSizeGripEnabled(true);

    pgtvSettings = Named<QTreeWidget>("pgtvSettings");
    pgtvSettings->setHeaderHidden(true);
    pgtvSettings->setRootIsDecorated(false);
    pgtvSettings->setFixedWidth(150);
    pglSettings = Named<QStackedWidget>("pglSettings");
    // The names follow the order in which the pages are added below, since ShowPage uses a tree
    // row's index as the page index.
    const QStringList names = {QStringLiteral("General"), QStringLiteral("Starting Addresses"),
        QStringLiteral("Scan Settings"), QStringLiteral("Files Naming"), QStringLiteral("File Types"),
        QStringLiteral("URL Filters"), QStringLiteral("Size Filters"), QStringLiteral("Custom Script"),
        QStringLiteral("Download Limits")};
    for (const QString& name : names)
        new QTreeWidgetItem(pgtvSettings, {name});
    pglSettings->addWidget(BuildGeneralPage());
    pglSettings->addWidget(BuildStartingAddressesPage());
    pglSettings->addWidget(BuildScanSettingsPage());
    pglSettings->addWidget(BuildFoldersPage());
    pglSettings->addWidget(BuildFileTypesPage());
    pglSettings->addWidget(BuildURLFiltersPage());
    pglSettings->addWidget(BuildSizeFiltersPage());
    pglSettings->addWidget(BuildCustomParserPage());
    pglSettings->addWidget(BuildDownloadLimitsPage());
    // item is null when the tree loses its current item; the guard then leaves the page as it was.
    connect(pgtvSettings, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item)
            ShowPage(pgtvSettings->indexOfTopLevelItem(item));
    });

    btnTemplate = PlainButton("btnTemplate", QStringLiteral("Template"));
    auto* templateMenu = new QMenu(btnTemplate);
    // Both template actions work from the form's current values, not from the project as stored.
    templateMenu->addAction(QStringLiteral("Save current settings as a template..."), this,
        [this] { RunGuarded([this] { SaveTemplate(); }); });
    templateMenu->addAction(
        QStringLiteral("Load settings template"), this, [this] { RunGuarded([this] { LoadTemplate(); }); });
    btnTemplate->setMenu(templateMenu);
    cbStartProject = Named<QCheckBox>("cbStartProject", QStringLiteral("Start Project Immediately"));
    // Hidden until LoadProject shows it for callers that pass showStart.
    cbStartProject->hide();
    btnOk = Named<QPushButton>("btnOk", QStringLiteral("OK"));
    btnOk->setDefault(true);
    btnCancel = PlainButton("btnCancel", QStringLiteral("&Cancel"));
    // OK does not accept directly: OkClicked checks the input first and keeps the dialog open when
    // a field is missing.
    connect(btnOk, &QPushButton::clicked, this, &TfrmProjectSettings::OkClicked);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* body = new QHBoxLayout;
    body->addWidget(pgtvSettings);
    body->addWidget(pglSettings, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnTemplate);
    buttons->addSpacing(12);
    buttons->addWidget(cbStartProject);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
    resize(734, 407);

    // Runs after the pages are built, because lvMimeTypes is created in BuildFileTypesPage, and
    // before any Settings2Form checks entries in the list.
    lvMimeTypes->FillMimeList();
    // Sets the enabled states from the controls' defaults before any project is loaded.
    UpdateControls();
    ShowPage(pgGeneral);
}

QWidget* TfrmProjectSettings::BuildGeneralPage()
{
    edtTitle = Named<QLineEdit>("edtTitle");
    edtDestDir = Named<QLineEdit>("edtDestDir");
    btnBrowseDestDir = PlainButton("btnBrowseDestDir", QStringLiteral("..."));
    btnBrowseDestDir->setToolTip(QStringLiteral("Select destination folder"));
    connect(btnBrowseDestDir, &QPushButton::clicked, this, [this] { BrowseDestFolder(this, edtDestDir); });
    // Each change to the title can rewrite the destination folder; TitleChanged decides when.
    connect(edtTitle, &QLineEdit::textChanged, this, [this] { RunGuarded([this] { TitleChanged(); }); });
    // The filter catches the title's focus-out, which runs TitleExit.
    edtTitle->installEventFilter(this);

    auto* dest = new QHBoxLayout;
    dest->addWidget(edtDestDir, 1);
    dest->addWidget(btnBrowseDestDir);
    auto* layout = new QVBoxLayout;
    layout->addWidget(BuddyLabel(QStringLiteral("&Project Title:"), edtTitle));
    layout->addWidget(edtTitle);
    layout->addSpacing(8);
    layout->addWidget(BuddyLabel(QStringLiteral("&Destination Folder:"), edtDestDir));
    layout->addLayout(dest);
    layout->addStretch(1);
    return Page(layout);
}

QWidget* TfrmProjectSettings::BuildStartingAddressesPage()
{
    memStartingAddresses = Memo("memStartingAddresses");
    lblStartingAddresses = Named<QLabel>("lblStartingAddresses",
        QStringLiteral("<a href=\"%1\">Starting Addresses</a> (URLs or fusker links)").arg(FuskerArticleUrl));
    // Clicking the caption's link opens the article in the system browser instead of emitting a
    // signal.
    lblStartingAddresses->setOpenExternalLinks(true);
    lblStartingAddresses->setBuddy(memStartingAddresses);
    btnLoadList = PlainButton("btnLoadList", QStringLiteral("Load"));
    btnLoadList->setToolTip(QStringLiteral("Load link list..."));
    btnSaveList = PlainButton("btnSaveList", QStringLiteral("Save"));
    btnSaveList->setToolTip(QStringLiteral("Save link list..."));
    btnPasswords = PlainButton("btnPasswords", QStringLiteral("Passwords..."));
    cbManualLogin = Named<QCheckBox>("cbManualLogin", QStringLiteral("Manual &Login (for websites with HTML login forms)"));
    connect(btnLoadList, &QPushButton::clicked, this, [this] { RunGuarded([this] { LoadLinkList(); }); });
    connect(btnSaveList, &QPushButton::clicked, this, [this] { RunGuarded([this] { SaveLinkList(); }); });
    // The hook gets the addresses now in the memo, trimmed and with blank lines dropped, so
    // unsaved edits are included.
    connect(btnPasswords, &QPushButton::clicked, this, [this] {
        if (const auto& show = ProjectSettingsHooks().ShowPasswords)
            RunGuarded([&] { show(MemoLines(memStartingAddresses)); });
        else
            ShowInfo(QStringLiteral("The password list is not available yet."));
    });

    auto* side = new QVBoxLayout;
    side->addWidget(btnLoadList);
    side->addWidget(btnSaveList);
    side->addStretch(1);
    side->addWidget(btnPasswords);
    auto* body = new QHBoxLayout;
    body->addWidget(memStartingAddresses, 1);
    body->addLayout(side);
    auto* layout = new QVBoxLayout;
    layout->addWidget(lblStartingAddresses);
    layout->addLayout(body, 1);
    layout->addWidget(cbManualLogin);
    return Page(layout);
}

QWidget* TfrmProjectSettings::BuildScanSettingsPage()
{
    // Depth 1 to 9999. ScanDepthUnlimitedClicked lowers the minimum to 0 while "Whole Website" is
    // checked.
    udScanDepth = SpinBox("udScanDepth", 1, 9999);
    cbScanDepthUnlimited = Named<QCheckBox>("cbScanDepthUnlimited", QStringLiteral("&Whole Website"));
    cbNoUpperFolders = Named<QCheckBox>("cbNoUpperFolders", QStringLiteral("Scan only within the starting folder and below"));
    cbIgnoreMainPage = Named<QCheckBox>("cbIgnoreMainPage", QStringLiteral("Ignore main/home page"));
    cbScanImageLinks = Named<QCheckBox>("cbScanImageLinks", QStringLiteral("Always scan image links"));
    cbExternalFiles = Named<QCheckBox>("cbExternalFiles", QStringLiteral("Download files"));
    cbExternalPages = Named<QCheckBox>("cbExternalPages", QStringLiteral("Scan web pages"));
    // External links are followed 1 to 3 levels deep.
    udExtScanDepth = SpinBox("udExtScanDepth", 1, 3);
    lblExtScanDepth = BuddyLabel(QStringLiteral("Scan Depth:"), udExtScanDepth);
    cbExternalIgnoreMainPages = Named<QCheckBox>("cbExternalIgnoreMainPages", QStringLiteral("Ignore main/home pages"));
    cbFirstScanWebsite = Named<QCheckBox>("cbFirstScanWebsite", QStringLiteral("&Download files only after scanning is completed"));
    cbProtocol = Named<QComboBox>("cbProtocol");
    cbProtocol->addItems({QStringLiteral("HTTP only"), QStringLiteral("HTTPS only"), QStringLiteral("HTTP + HTTPS")});
    cbPageParser = Named<QComboBox>("cbPageParser");
    cbPageParser->addItems({QStringLiteral("Static pages (faster, no javascript)"),
        QStringLiteral("Dynamic pages (javascript support)"), QStringLiteral("Static + Dynamic pages")});
    // Browser instances from 1 to 10; UpdateControls shows the CPU warning above 5.
    udChromiumInstances = SpinBox("udChromiumInstances", 1, 10);
    lblChromiumInstances = BuddyLabel(QStringLiteral("Number of instances:"), udChromiumInstances);
    lblCpuWarning = Named<QLabel>("lblCpuWarning", QStringLiteral("Warning: big number of instances may cause high CPU usage"));
    lblCpuWarning->setStyleSheet(QStringLiteral("color: olive"));
    lblCpuWarning->hide();
    cbHandleMultiPage = Named<QCheckBox>("cbHandleMultiPage", QStringLiteral("Handle multi-page galleries"));
    // Kept for the setting's round trip; the choice is not offered.
    cbChromiumStrictMode = Named<QCheckBox>("cbChromiumStrictMode", QStringLiteral("Strict Mode (for some dynamic pages)"));
    cbChromiumStrictMode->hide();

    // Switching to the whole website changes the spin box's range and text, then updates the
    // enabled states.
    connect(cbScanDepthUnlimited, &QCheckBox::toggled, this, &TfrmProjectSettings::ScanDepthUnlimitedClicked);
    // Turning external files off also unchecks external pages, because the pages option is only
    // open while files are on.
    connect(cbExternalFiles, &QCheckBox::toggled, this, [this](bool checked) {
        if (!checked)
            cbExternalPages->setChecked(false);
        UpdateControls();
    });
    // Toggling external pages turns its depth and main-page options on or off.
    for (QCheckBox* box : {cbExternalPages})
        connect(box, &QCheckBox::toggled, this, &TfrmProjectSettings::UpdateControls);
    // The parser choice decides whether the browser controls and the Custom Script page are
    // available.
    connect(cbPageParser, &QComboBox::currentIndexChanged, this, &TfrmProjectSettings::UpdateControls);
    // Each new instance count decides whether the CPU warning shows.
    connect(udChromiumInstances, &QSpinBox::valueChanged, this, &TfrmProjectSettings::UpdateControls);

    auto* internal = Named<QGroupBox>("gbInternalLinks", QStringLiteral("Internal Links"));
    auto* internalGrid = new QGridLayout(internal);
    internalGrid->addWidget(BuddyLabel(QStringLiteral("Scan Depth:"), udScanDepth), 0, 0);
    internalGrid->addWidget(udScanDepth, 0, 1);
    internalGrid->addWidget(cbScanDepthUnlimited, 0, 2);
    internalGrid->setColumnStretch(3, 1);
    internalGrid->addWidget(cbNoUpperFolders, 1, 0, 1, 4);
    internalGrid->addWidget(cbIgnoreMainPage, 2, 0, 1, 4);
    internalGrid->addWidget(cbScanImageLinks, 3, 0, 1, 4);

    auto* external = Named<QGroupBox>("gbExternalLinks", QStringLiteral("External Links"));
    auto* externalGrid = new QGridLayout(external);
    externalGrid->addWidget(cbExternalFiles, 0, 0, 1, 3);
    externalGrid->addWidget(cbExternalPages, 1, 0, 1, 3);
    externalGrid->addWidget(lblExtScanDepth, 2, 0);
    externalGrid->addWidget(udExtScanDepth, 2, 1);
    externalGrid->setColumnStretch(2, 1);
    externalGrid->addWidget(cbExternalIgnoreMainPages, 3, 0, 1, 3);

    auto* parser = Named<QGroupBox>("gbPageParser", QStringLiteral("Html Page Parser"));
    auto* parserGrid = new QGridLayout(parser);
    parserGrid->addWidget(BuddyLabel(QStringLiteral("Protocol:"), cbProtocol), 0, 0);
    parserGrid->addWidget(cbProtocol, 0, 1);
    parserGrid->addWidget(BuddyLabel(QStringLiteral("Parser Type:"), cbPageParser), 1, 0);
    parserGrid->addWidget(cbPageParser, 1, 1);
    parserGrid->addWidget(lblChromiumInstances, 2, 0);
    auto* instances = new QHBoxLayout;
    instances->addWidget(udChromiumInstances);
    instances->addStretch(1);
    parserGrid->addLayout(instances, 2, 1);
    parserGrid->addWidget(lblCpuWarning, 3, 1);
    parserGrid->addWidget(cbHandleMultiPage, 4, 0, 1, 2);
    parserGrid->addWidget(cbChromiumStrictMode, 5, 0, 1, 2);
    parserGrid->setColumnStretch(1, 1);

    auto* boxes = new QHBoxLayout;
    boxes->addWidget(internal, 1);
    boxes->addWidget(external, 1);
    auto* layout = new QVBoxLayout;
    layout->addLayout(boxes);
    layout->addWidget(cbFirstScanWebsite);
    layout->addWidget(parser);
    layout->addStretch(1);
    return Page(layout);
}

QLayout* TfrmProjectSettings::NamingRow(QLineEdit* edit)
{
    auto* clear = PlainButton("btnClear", QStringLiteral("X"));
    clear->setToolTip(QStringLiteral("Clear"));
    auto* insert = PlainButton("btnInsertMacro", QStringLiteral("+"));
    insert->setToolTip(QStringLiteral("Insert a macro variable"));
    for (QPushButton* button : {clear, insert})
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("XX")) + 16);
    connect(clear, &QPushButton::clicked, edit, &QLineEdit::clear);
    connect(insert, &QPushButton::clicked, this, [this, edit] {
        // SelectMacro returns no value when cancelled. A chosen macro is appended to the end of
        // the text, not inserted at the cursor.
        if (const std::optional<QString> macro = SelectMacro(this))
            edit->setText(edit->text() + *macro);
    });
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(clear);
    row->addWidget(insert);
    return row;
}

QWidget* TfrmProjectSettings::BuildFoldersPage()
{
    edtIntLinkPath = Named<QLineEdit>("edtIntLinkPath");
    edtIntFileName = Named<QLineEdit>("edtIntFileName");
    edtExtLinkPath = Named<QLineEdit>("edtExtLinkPath");
    edtExtFileName = Named<QLineEdit>("edtExtFileName");
    btnResetSingleFolder = PlainButton("btnResetSingleFolder", QStringLiteral("Reset (Download all files to a single folder)"));
    btnResetFolderStructure = PlainButton("btnResetFolderStructure", QStringLiteral("Reset (Copy website folder structure)"));
    // Single folder: every file name is just {FileName}, and both folder structures are empty.
    connect(btnResetSingleFolder, &QPushButton::clicked, this, [this] {
        edtIntFileName->setText(QStringLiteral("{FileName}"));
        edtExtFileName->setText(QStringLiteral("{FileName}"));
        edtIntLinkPath->clear();
        edtExtLinkPath->clear();
    });
    // Folder structure: internal files follow the URL path, and external ones get the domain as
    // their first folder.
    connect(btnResetFolderStructure, &QPushButton::clicked, this, [this] {
        edtIntFileName->setText(QStringLiteral("{FileName}"));
        edtExtFileName->setText(QStringLiteral("{FileName}"));
        edtIntLinkPath->setText(QStringLiteral("{UrlPath}"));
        edtExtLinkPath->setText(QStringLiteral("{Domain}\\{UrlPath}"));
    });

    // Each group has a folder row and a file name row, and NamingRow gives each row its own clear
    // and insert buttons.
    const auto box = [this](const char* name, const QString& caption, QLineEdit* path, QLineEdit* file) {
        auto* group = Named<QGroupBox>(name, caption);
        auto* grid = new QGridLayout(group);
        grid->addWidget(BuddyLabel(QStringLiteral("Folder Structure:"), path), 0, 0);
        grid->addLayout(NamingRow(path), 0, 1);
        grid->addWidget(BuddyLabel(QStringLiteral("File Name:"), file), 1, 0);
        grid->addLayout(NamingRow(file), 1, 1);
        grid->setColumnStretch(1, 1);
        return group;
    };
    auto* resets = new QHBoxLayout;
    resets->addWidget(btnResetSingleFolder);
    resets->addWidget(btnResetFolderStructure);
    resets->addStretch(1);
    auto* layout = new QVBoxLayout;
    layout->addWidget(box("gbIntLinks", QStringLiteral("For &Internal Links:"), edtIntLinkPath, edtIntFileName));
    layout->addWidget(box("gbExtLinks", QStringLiteral("For &External Links:"), edtExtLinkPath, edtExtFileName));
    layout->addLayout(resets);
    layout->addStretch(1);
    return Page(layout);
}

QWidget* TfrmProjectSettings::BuildFileTypesPage()
{
    lvMimeTypes = Named<TMimeCheckList>("lvMimeTypes", 200);
    btnEditMimeTypes = PlainButton("btnEditMimeTypes", QStringLiteral("Edit..."));
    btnSelectAll = PlainButton("btnSelectAll", QStringLiteral("Select All"));
    btnDeselectAll = PlainButton("btnDeselectAll", QStringLiteral("Deselect All"));
    connect(btnEditMimeTypes, &QPushButton::clicked, this, [this] { RunGuarded([this] { lvMimeTypes->EditMimeTypes(); }); });
    connect(btnSelectAll, &QPushButton::clicked, this, [this] { lvMimeTypes->SelectAllMime(true); });
    connect(btnDeselectAll, &QPushButton::clicked, this, [this] { lvMimeTypes->SelectAllMime(false); });

    auto* side = new QVBoxLayout;
    side->addWidget(btnEditMimeTypes);
    side->addStretch(1);
    side->addWidget(btnSelectAll);
    side->addWidget(btnDeselectAll);
    auto* body = new QHBoxLayout;
    body->addWidget(lvMimeTypes, 1);
    body->addLayout(side);
    auto* layout = new QVBoxLayout;
    layout->addWidget(BuddyLabel(QStringLiteral("&Files to Download:"), lvMimeTypes));
    layout->addLayout(body, 1);
    return Page(layout);
}

QWidget* TfrmProjectSettings::BuildURLFiltersPage()
{
    memExcludeFilters = Memo("memExcludeFilters");
    cbIsRestrictiveFilters = Named<QCheckBox>("cbIsRestrictiveFilters", QStringLiteral("URL of webpage must contain any of keywords below:"));
    memRestrictiveFilters = Memo("memRestrictiveFilters");
    connect(cbIsRestrictiveFilters, &QCheckBox::toggled, this, &TfrmProjectSettings::UpdateControls);
    auto* hint = new QLabel(QStringLiteral("* Hint: to add a regular expression, use :regex: prefix"));
    auto* layout = new QVBoxLayout;
    layout->addWidget(BuddyLabel(QStringLiteral("&Ignore URLs that contain keywords below:"), memExcludeFilters));
    layout->addWidget(memExcludeFilters, 1);
    layout->addWidget(cbIsRestrictiveFilters);
    layout->addWidget(memRestrictiveFilters, 1);
    layout->addWidget(hint);
    return Page(layout);
}

QWidget* TfrmProjectSettings::BuildSizeFiltersPage()
{
    cbMinSize = Named<QCheckBox>("cbMinSize", QStringLiteral("smaller than"));
    // Sizes from 1 to 32767 in the unit chosen beside them; with MB the top is 32767 × 1024 KB.
    udMinSize = SpinBox("udMinSize", 1, 32767);
    cbKBMBMin = UnitBox("cbKBMBMin");
    cbMaxSize = Named<QCheckBox>("cbMaxSize", QStringLiteral("larger than"));
    udMaxSize = SpinBox("udMaxSize", 1, 32767);
    cbKBMBMax = UnitBox("cbKBMBMax");
    cbMinWidth = Named<QCheckBox>("cbMinWidth", QStringLiteral("its width less than"));
    // Width and height step by 10 pixels. The default of 100 is what appears when a loaded project
    // has no limit and the user ticks the box.
    udMinWidth = SpinBox("udMinWidth", 0, 32767, 10);
    udMinWidth->setValue(100);
    cbMinHeight = Named<QCheckBox>("cbMinHeight", QStringLiteral("its height less than"));
    udMinHeight = SpinBox("udMinHeight", 0, 32767, 10);
    udMinHeight->setValue(100);
    btnSetDefaultSizes = PlainButton("btnSetDefaultSizes", QStringLiteral("Set as default for New Projects"));
    // Each check enables or disables its own value fields through UpdateControls.
    for (QCheckBox* box : {cbMinSize, cbMaxSize, cbMinWidth, cbMinHeight})
        connect(box, &QCheckBox::toggled, this, &TfrmProjectSettings::UpdateControls);
    connect(btnSetDefaultSizes, &QPushButton::clicked, this, [this] { RunGuarded([this] { SetDefaultSizes(); }); });

    auto* sizes = Named<QGroupBox>("gbFileSizes", QStringLiteral("Do not download files ..."));
    auto* sizeGrid = new QGridLayout(sizes);
    sizeGrid->addWidget(cbMinSize, 0, 0);
    sizeGrid->addWidget(udMinSize, 0, 1);
    sizeGrid->addWidget(cbKBMBMin, 0, 2);
    sizeGrid->addWidget(cbMaxSize, 1, 0);
    sizeGrid->addWidget(udMaxSize, 1, 1);
    sizeGrid->addWidget(cbKBMBMax, 1, 2);
    sizeGrid->setColumnStretch(3, 1);
    auto* pictures = Named<QGroupBox>("gbPictureSizes", QStringLiteral("Auto-delete downloaded picture if ..."));
    auto* pictureGrid = new QGridLayout(pictures);
    pictureGrid->addWidget(cbMinWidth, 0, 0);
    pictureGrid->addWidget(udMinWidth, 0, 1);
    pictureGrid->addWidget(new QLabel(QStringLiteral("pixels")), 0, 2);
    pictureGrid->addWidget(cbMinHeight, 1, 0);
    pictureGrid->addWidget(udMinHeight, 1, 1);
    pictureGrid->addWidget(new QLabel(QStringLiteral("pixels")), 1, 2);
    pictureGrid->setColumnStretch(3, 1);
    auto* defaults = new QHBoxLayout;
    defaults->addWidget(btnSetDefaultSizes);
    defaults->addStretch(1);
    auto* layout = new QVBoxLayout;
    layout->addWidget(sizes);
    layout->addWidget(pictures);
    layout->addLayout(defaults);
    layout->addStretch(1);
    return Page(layout);
}

QWidget* TfrmProjectSettings::BuildCustomParserPage()
{
    memCustomScript = Named<TScriptEditor>("memCustomScript");
    auto* layout = new QVBoxLayout;
    layout->addWidget(memCustomScript);
    return Page(layout);
}

QWidget* TfrmProjectSettings::BuildDownloadLimitsPage()
{
    cbApplyDownloadLimits = Named<QCheckBox>("cbApplyDownloadLimits", QStringLiteral("Auto-stop downloads after"));
    // Checked by default; Settings2Form replaces this with the project's value.
    cbApplyDownloadLimits->setChecked(true);
    gbDownloadLimits = Named<QGroupBox>("gbDownloadLimits");
    const auto numberEdit = [](const char* name) {
        auto* edit = Named<QLineEdit>(name, QStringLiteral("0"));
        // Accepts up to ten digits and nothing else. An empty edit is allowed and reads as 0 in
        // NumberOrZero.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), edit));
        edit->setMaximumWidth(100);
        return edit;
    };
    edtMaxFileCount = numberEdit("edtMaxFileCount");
    edtMaxPageCount = numberEdit("edtMaxPageCount");
    connect(cbApplyDownloadLimits, &QCheckBox::toggled, this, &TfrmProjectSettings::UpdateControls);

    auto* grid = new QGridLayout(gbDownloadLimits);
    grid->addWidget(BuddyLabel(QStringLiteral("Max files to download:"), edtMaxFileCount), 0, 0);
    grid->addWidget(edtMaxFileCount, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("(0 - no limits)")), 0, 2);
    grid->addWidget(BuddyLabel(QStringLiteral("Max pages to scan:"), edtMaxPageCount), 1, 0);
    grid->addWidget(edtMaxPageCount, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("(0 - no limits)")), 1, 2);
    grid->setColumnStretch(3, 1);
    auto* layout = new QVBoxLayout;
    layout->addWidget(cbApplyDownloadLimits);
    layout->addWidget(gbDownloadLimits);
    layout->addStretch(1);
    return Page(layout);
}

void TfrmProjectSettings::UpdateControls()
{
    const bool whole = cbScanDepthUnlimited->isChecked();
    udScanDepth->setEnabled(!whole);

    const bool externalFiles = cbExternalFiles->isChecked();
    cbExternalPages->setEnabled(externalFiles);
    // The depth and main-page options need both external files and external pages checked.
    const bool externalPages = externalFiles && cbExternalPages->isChecked();
    EnableControl(lblExtScanDepth, externalPages);
    EnableControl(cbExternalIgnoreMainPages, externalPages);

    // Index 0 is the static parser; indexes 1 and 2 use the browser.
    const bool browser = cbPageParser->currentIndex() != 0;
    EnableControl(lblChromiumInstances, browser);
    EnableControl(cbChromiumStrictMode, browser);
    EnableControl(cbHandleMultiPage, browser);
    // The Custom Script page is disabled for the static parser. If that page is showing, the view
    // moves to Scan Settings through the tree's currentItemChanged handler.
    if (QTreeWidgetItem* node = pgtvSettings->topLevelItem(pgCustomParser)) {
        node->setDisabled(!browser);
        if (!browser && CurrentPage() == pgCustomParser)
            pgtvSettings->setCurrentItem(pgtvSettings->topLevelItem(pgScanSettings));
    }
    // The warning shows for more than five instances, i.e. six to ten.
    lblCpuWarning->setVisible(udChromiumInstances->value() > 5);

    EnableControl(memRestrictiveFilters, cbIsRestrictiveFilters->isChecked());
    EnableControl(gbDownloadLimits, cbApplyDownloadLimits->isChecked());
    // In each size row, the value and the unit follow that row's check box.
    for (auto [check, value, unit] : {std::tuple{cbMinSize, udMinSize, cbKBMBMin}, std::tuple{cbMaxSize, udMaxSize, cbKBMBMax}}) {
        EnableControl(value, check->isChecked());
        EnableControl(unit, check->isChecked());
    }
    EnableControl(udMinWidth, cbMinWidth->isChecked());
    EnableControl(udMinHeight, cbMinHeight->isChecked());
}

void TfrmProjectSettings::ScanDepthUnlimitedClicked(bool checked)
{
    // "All Pages" is shown at a value below the range the user can spin to.
    if (checked) {
        // The minimum must drop to 0 before the value is set, or setValue(0) would clamp to 1. The
        // special text then shows "All Pages" for 0.
        udScanDepth->setMinimum(0);
        udScanDepth->setSpecialValueText(QStringLiteral("All Pages"));
        udScanDepth->setValue(0);
    } else {
        // Unchecking always sets depth 3, not the depth shown before. When loading, Settings2Form
        // sets the stored depth right after.
        udScanDepth->setSpecialValueText(QString());
        udScanDepth->setMinimum(1);
        udScanDepth->setValue(3);
    }
    UpdateControls();
}

void TfrmProjectSettings::ShowPage(int page)
{
    // Out-of-range and disabled pages are ignored, so the Custom Script page cannot open while the
    // static parser is chosen.
    if (page < 0 || page >= PageCount || !IsPageEnabled(page))
        return;
    pglSettings->setCurrentIndex(page);
    QTreeWidgetItem* node = pgtvSettings->topLevelItem(page);
    // The check ends the recursion: setCurrentItem fires currentItemChanged, which calls ShowPage
    // again, and that time the item is already current.
    if (pgtvSettings->currentItem() != node)
        pgtvSettings->setCurrentItem(node);
    // The MIME list refreshes its layout when its page is shown.
    if (page == pgFileTypes)
        lvMimeTypes->RefreshLayout();
}

int TfrmProjectSettings::CurrentPage() const
{
    return pglSettings->currentIndex();
}

bool TfrmProjectSettings::IsPageEnabled(int page) const
{
    const QTreeWidgetItem* node = pgtvSettings->topLevelItem(page);
    // A row past the end has no item and counts as disabled.
    return node && !node->isDisabled();
}

void TfrmProjectSettings::LoadProject(TVQProject* project, bool showStart, bool start)
{
    // The dialog reopens at the size saved by the last Apply, when both sides are positive.
    if (Settings.PSFWidth > 0 && Settings.PSFHeight > 0)
        resize(Settings.PSFWidth, Settings.PSFHeight);
    // CheckInput and Apply use FProject later, so the project must outlive the dialog.
    FProject = project;
    edtTitle->setText(project->Title());
    edtDestDir->setText(project->DestinationDir());
    QStringList addresses;
    // Each start URL goes through StripUrlCredentials and is shown on its own line.
    for (const QString& url : project->StartUrls().ToStringList())
        addresses << StripUrlCredentials(url);
    ListToMemo(memStartingAddresses, addresses);
    cbManualLogin->setChecked(project->ManualLogin());
    Settings2Form(project->Settings());
    cbStartProject->setVisible(showStart);
    cbStartProject->setChecked(start);
    ShowPage(pgGeneral);
    // The title gets focus only after its text is set. TitleChanged acts only while the title has
    // focus, so loading the title does not rewrite the folder.
    edtTitle->setFocus();
}

void TfrmProjectSettings::Settings2Form(const TVQProjectSettings& s)
{
    edtIntLinkPath->setText(s.IntLinksPath());
    edtIntFileName->setText(s.IntFileName());
    edtExtLinkPath->setText(s.ExtLinksPath());
    edtExtFileName->setText(s.ExtFileName());

    // INT_MAX checks "Whole Website", whose toggle sets the box to 0 and shows "All Pages".
    // Otherwise, unchecking a checked box first sets 3, and the stored depth then replaces it.
    const bool whole = s.ScanDepth() == kWholeWebsite;
    cbScanDepthUnlimited->setChecked(whole);
    if (!whole)
        udScanDepth->setValue(s.ScanDepth());

    cbNoUpperFolders->setChecked(s.NoUpperFolders());
    cbExternalFiles->setChecked(s.ExternalFiles());
    // External pages show as checked only when external files are on, matching what the UI allows.
    cbExternalPages->setChecked(s.ExternalPages() && cbExternalFiles->isChecked());
    udExtScanDepth->setValue(s.ExtScanDepth());
    cbFirstScanWebsite->setChecked(s.FirstScanWebsite());
    cbChromiumStrictMode->setChecked(s.ChromiumStrictMode());
    cbHandleMultiPage->setChecked(s.HandleMultiPage());
    cbExternalIgnoreMainPages->setChecked(s.ExternalIgnoreMainPages());
    cbIgnoreMainPage->setChecked(s.IgnoreMainPage());
    cbScanImageLinks->setChecked(s.ScanImageLinks());

    // Both protocols give 2, HTTPS alone gives 1, and anything else, including neither, gives 0
    // ("HTTP only").
    cbProtocol->setCurrentIndex(s.ProcessHttp() && s.ProcessHttps() ? 2 : s.ProcessHttps() ? 1 : 0);

    // Types the list does not show are kept in FUnlistedMimeTypes, compared ignoring case.
    // Form2Settings adds them back, so OK does not drop them.
    const QStringList types = s.MimeTypes().ToStringList();
    lvMimeTypes->CheckMimeList(types);
    const QStringList listed = lvMimeTypes->AllMimeTypes();
    FUnlistedMimeTypes.clear();
    for (const QString& type : types)
        if (!listed.contains(type, Qt::CaseInsensitive))
            FUnlistedMimeTypes << type;

    ListToMemo(memExcludeFilters, s.ExcludeFilters().ToStringList());
    ListToMemo(memRestrictiveFilters, s.RestrictiveFilters().ToStringList());
    cbIsRestrictiveFilters->setChecked(s.IsRestrictiveFilters());
    // The regex list has no control of its own: it is held in FRegexList and written back
    // unchanged.
    RegexList2Form(s.RegexList().ToStringList());

    // The parser value is used directly as the combo index, so the combo's items must follow
    // TVQPageParser's order.
    cbPageParser->setCurrentIndex(int(s.PageParser()));
    udChromiumInstances->setValue(s.ChromiumInstances());
    // An empty script shows the default text. The flag remembers this so that Form2Settings can
    // store empty again if the text is left untouched.
    FScriptWasEmpty = s.CustomScript().isEmpty();
    memCustomScript->setText(FScriptWasEmpty ? TVQProjectSettings::DefaultCustomScript() : s.CustomScript());

    SizeToForm(s.MinSize(), cbMinSize, udMinSize, cbKBMBMin);
    SizeToForm(s.MaxSize(), cbMaxSize, udMaxSize, cbKBMBMax);
    // When unchecked, the spin box keeps its current value, which is 100 in a new dialog.
    cbMinWidth->setChecked(s.MinWidth() != 0);
    if (cbMinWidth->isChecked())
        udMinWidth->setValue(s.MinWidth());
    cbMinHeight->setChecked(s.MinHeight() != 0);
    if (cbMinHeight->isChecked())
        udMinHeight->setValue(s.MinHeight());

    cbApplyDownloadLimits->setChecked(s.ApplyDownloadLimits());
    edtMaxFileCount->setText(QString::number(s.MaxFileCount()));
    edtMaxPageCount->setText(QString::number(s.MaxPageCount()));
    UpdateControls();
}

void TfrmProjectSettings::RegexList2Form(const QStringList& list)
{
    FRegexList = list;
}

// Both sizes are in KB. If a maximum is set and is not above the minimum, it becomes the minimum
// plus one unit of the minimum's row: 10 MB and 5 MB give 11264 KB; 500 KB and 400 KB give 501 KB.
void TfrmProjectSettings::FormSizes(int& minSize, int& maxSize) const
{
    minSize = FormToSize(cbMinSize, udMinSize, cbKBMBMin);
    maxSize = FormToSize(cbMaxSize, udMaxSize, cbKBMBMax);
    if (maxSize > 0 && minSize >= maxSize)
        maxSize = cbKBMBMin->currentIndex() == 1 ? minSize + 1024 : minSize + 1;
}

void TfrmProjectSettings::Form2Settings(TVQProjectSettings& s) const
{
    s.SetIntLinksPath(edtIntLinkPath->text());
    s.SetIntFileName(edtIntFileName->text());
    s.SetExtLinksPath(edtExtLinkPath->text());
    s.SetExtFileName(edtExtFileName->text());
    s.SetScanDepth(cbScanDepthUnlimited->isChecked() ? kWholeWebsite : udScanDepth->value());

    s.SetNoUpperFolders(cbNoUpperFolders->isChecked());
    s.SetExternalFiles(cbExternalFiles->isChecked());
    s.SetExternalPages(cbExternalPages->isChecked());
    s.SetExtScanDepth(udExtScanDepth->value());
    s.SetFirstScanWebsite(cbFirstScanWebsite->isChecked());
    s.SetExternalIgnoreMainPages(cbExternalIgnoreMainPages->isChecked());
    s.SetIgnoreMainPage(cbIgnoreMainPage->isChecked());
    s.SetScanImageLinks(cbScanImageLinks->isChecked());

    const int protocol = cbProtocol->currentIndex();
    // Index 0 is HTTP only, 1 is HTTPS only, 2 is both.
    s.SetProcessHttp(protocol == 0 || protocol == 2);
    s.SetProcessHttps(protocol == 1 || protocol == 2);

    // The combo index is cast straight to TVQPageParser, the reverse of Settings2Form.
    s.SetPageParser(TVQPageParser(cbPageParser->currentIndex()));
    s.SetChromiumInstances(udChromiumInstances->value());
    s.SetChromiumStrictMode(cbChromiumStrictMode->isChecked());
    s.SetHandleMultiPage(cbHandleMultiPage->isChecked());

    // Checked list entries come first, then the unlisted types kept from loading.
    FillStrList(s.MimeTypes(), lvMimeTypes->GetCheckedMimeTypes() + FUnlistedMimeTypes);
    FillStrList(s.ExcludeFilters(), MemoLines(memExcludeFilters));
    s.SetIsRestrictiveFilters(cbIsRestrictiveFilters->isChecked());
    FillStrList(s.RestrictiveFilters(), MemoLines(memRestrictiveFilters));
    FillStrList(s.RegexList(), FRegexList);

    const QString script = memCustomScript->text();
    // An untouched default script is stored as empty, so a project that had no script still has
    // none. Any edit, or a project that already had a script, stores the text.
    s.SetCustomScript(FScriptWasEmpty && script == TVQProjectSettings::DefaultCustomScript() ? QString() : script);

    int minSize = 0, maxSize = 0;
    FormSizes(minSize, maxSize);
    s.SetMinSize(minSize);
    s.SetMaxSize(maxSize);
    s.SetMinWidth(cbMinWidth->isChecked() ? udMinWidth->value() : 0);
    s.SetMinHeight(cbMinHeight->isChecked() ? udMinHeight->value() : 0);

    s.SetApplyDownloadLimits(cbApplyDownloadLimits->isChecked());
    s.SetMaxFileCount(NumberOrZero(edtMaxFileCount));
    s.SetMaxPageCount(NumberOrZero(edtMaxPageCount));
}

QStringList TfrmProjectSettings::Addresses() const
{
    QStringList addresses;
    // Each trimmed, non-blank line goes through AddHttpPrefix.
    for (const QString& line : MemoLines(memStartingAddresses))
        addresses << AddHttpPrefix(line);
    return addresses;
}

bool TfrmProjectSettings::CheckInput()
{
    // Beeps, shows the field's page, focuses the field and returns false, so OkClicked leaves the
    // dialog open.
    const auto refuse = [this](int page, QWidget* field) {
        QApplication::beep();
        ShowPage(page);
        field->setFocus();
        return false;
    };
    // The checks run in this order, so the first empty field, among addresses, title and folder,
    // is the one shown.
    if (memStartingAddresses->toPlainText().isEmpty())
        return refuse(pgStartingAddresses, memStartingAddresses);
    if (edtTitle->text().isEmpty())
        return refuse(pgGeneral, edtTitle);
    if (edtDestDir->text().isEmpty())
        return refuse(pgGeneral, edtDestDir);

    // Two projects in one folder take each other's files for their own.
    const QString dest = IncludeTrailingPathDelimiter(edtDestDir->text());
    // The check only runs when the folder changed and the project has an owner. FProject is passed
    // to GetItemByDestination, so the project is not matched with itself.
    if (FProject && FProject->Owner() && dest != FProject->DestinationDir())
        if (TVQProject* other = FProject->Owner()->GetItemByDestination(dest, FProject))
            if (!Confirm(QStringLiteral("The folder \"%1\" is already the destination folder of the project \"%2\".\r\n"
                                        "Both projects would save their files into the same folder. Use it anyway?")
                             .arg(QDir::toNativeSeparators(dest), other->Title()))) {
                // If the user declines, the dialog stays open on the folder field.
                ShowPage(pgGeneral);
                edtDestDir->setFocus();
                return false;
            }
    return true;
}

void TfrmProjectSettings::OkClicked()
{
    if (CheckInput())
        accept();
}

void TfrmProjectSettings::Apply(bool& start)
{
    // The size is saved for the next LoadProject, on OK only.
    Settings.PSFWidth = width();
    Settings.PSFHeight = height();
    start = cbStartProject->isChecked();
    FProject->SetChanged(true);
    FProject->SetTitle(edtTitle->text());

    // The folder is normalised first, so both the comparison with DestinationDir and the stored
    // value have the trailing delimiter.
    edtDestDir->setText(IncludeTrailingPathDelimiter(edtDestDir->text()));
    const QString oldDir = FProject->DestinationDir();
    const QString newDir = edtDestDir->text();
    // Folder names differ by case on this system, so a change of case is another folder.
    if (newDir != oldDir && FProject->FileList().Count() > 0
        && Confirm(QStringLiteral("You have changed the destination folder.\r\n"
                                  "Do you want to move downloaded files to the new location?")))
        RunGuarded([&] { MoveDownloadedFiles(FProject, oldDir, newDir, this); });
    // An unchanged folder keeps its stored form (empty for the default folder, or relative to it).
    if (newDir != oldDir)
        FProject->SetDestinationDir(newDir);

    // The start URLs are replaced by the memo's lines, each passed through AddHttpPrefix.
    FillStrList(FProject->StartUrls(), Addresses());
    FProject->SetManualLogin(cbManualLogin->isChecked());
    // Runs last and writes straight into the project's own settings object.
    Form2Settings(FProject->Settings());
}

void TfrmProjectSettings::TitleChanged()
{
    // Acts only when subfolders are on, the user is typing in the title, and the folder still lies
    // under the default folder, so a folder chosen elsewhere is never overwritten.
    if (!Settings.CreateSubfolders || QApplication::focusWidget() != edtTitle
        || !edtDestDir->text().startsWith(Settings.DefDestDir))
        return;
    QString n = edtTitle->text();
    if (IsHttpUrl(n, true, true)) {
        const TUrlComponents parts = CrackUrl(n);
        QString path = parts.Path;
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash >= 0 && path.lastIndexOf(u'.') > slash)
            path.truncate(slash + 1);
        n = parts.Host + path;
    }
    // Trimmed after sanitising; runs of two or more spaces then become one, e.g. "a   b" becomes
    // "a b".
    n = SanitizeFileName(n, u' ').trimmed();
    static const QRegularExpression spaces(QStringLiteral(" {2,}"));
    n.replace(spaces, QStringLiteral(" "));
    // The folder becomes the default folder, then the name, then a trailing delimiter.
    edtDestDir->setText(IncludeTrailingPathDelimiter(Settings.DefDestDir + n));
}

void TfrmProjectSettings::TitleExit()
{
    // An empty title is taken from the memo's first line. value(0) gives an empty string when the
    // memo is empty.
    if (edtTitle->text().isEmpty())
        edtTitle->setText(TitleFromUrl(SplitTextLines(memStartingAddresses->toPlainText()).value(0)));
}

void TfrmProjectSettings::LoadLinkList()
{
    QFileDialog dialog(this, QStringLiteral("Load Link List"), QString(), kLinkListFilter);
    dialog.setObjectName(QStringLiteral("dlgLoadLinkList"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    // On Cancel or with no file selected, the memo is left unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QFile file(dialog.selectedFiles().first());
    OpenForReading(file);
    // The whole file is decoded as UTF-8, and its lines, joined by \n, replace the memo's content
    // whatever line breaks the file used.
    memStartingAddresses->setPlainText(SplitTextLines(QString::fromUtf8(file.readAll())).join(u'\n'));
}

void TfrmProjectSettings::SaveLinkList()
{
    QFileDialog dialog(this, QStringLiteral("Save Link List"), QString(), kLinkListFilter);
    dialog.setObjectName(QStringLiteral("dlgSaveLinkList"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    // The suggested file name is the title, sanitised with underscores.
    dialog.selectFile(SanitizeFileName(edtTitle->text(), u'_'));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString text;
    // Every line is followed by \n, so the file ends with a line break.
    for (const QString& line : SplitTextLines(memStartingAddresses->toPlainText()))
        text += line + u'\n';
    WriteFileAtomically(dialog.selectedFiles().first(), text.toUtf8());
}

void TfrmProjectSettings::SaveTemplate()
{
    // An empty name means the choice was cancelled.
    const QString name = SelectTemplate(true, Addresses(), this);
    if (name.isEmpty())
        return;
    TVQProjectSettings settings;
    // Only the crawl settings go into the template; title, folder and addresses do not.
    Form2Settings(settings);
    // The templates folder is created if it is missing.
    ForceDirectories(Settings.TemplatesDir);
    settings.SaveToFile(Settings.TemplatesDir + name);
}

void TfrmProjectSettings::LoadTemplate()
{
    const QString name = SelectTemplate(false, Addresses(), this);
    // A name whose file does not exist is ignored without a message.
    if (name.isEmpty() || !QFileInfo::exists(Settings.TemplatesDir + name))
        return;
    TVQProjectSettings settings;
    settings.LoadFromFile(Settings.TemplatesDir + name);
    // Loads into the form only; the project changes only if the user presses OK.
    Settings2Form(settings);
}

void TfrmProjectSettings::SetDefaultSizes()
{
    // Writes the program settings and saves them at once, whether the dialog then ends with OK or
    // Cancel. An unchecked dimension is stored as 0.
    FormSizes(Settings.MinSize, Settings.MaxSize);
    Settings.MinWidth = cbMinWidth->isChecked() ? udMinWidth->value() : 0;
    Settings.MinHeight = cbMinHeight->isChecked() ? udMinHeight->value() : 0;
    WriteProgramSettings();
}

bool TfrmProjectSettings::eventFilter(QObject* watched, QEvent* event)
{
    // Focus lost to window deactivation or to a popup is skipped, so switching windows or opening
    // a menu does not fill in an empty title.
    if (watched == edtTitle && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            RunGuarded([this] { TitleExit(); });
    }
    // The event is always passed on; this filter never consumes it.
    return TSKForm::eventFilter(watched, event);
}
