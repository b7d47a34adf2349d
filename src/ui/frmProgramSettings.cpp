/*
 * Builds the "Program Options" dialog and carries the program-wide Settings into and out of it.
 * The constructor builds seven pages in a stacked widget, one for each row of the left-hand tree,
 * and a row's index is its page's index. It then calls Load, which copies Settings into the
 * controls. ShowProgramOptions runs the dialog modally and calls Store only on OK, so Cancel
 * leaves Settings as they were. On the Proxy page, ProxyKindClick and cbxProxyVersionChange keep
 * the enabled fields, the port and the login fields in step with the chosen connection kind and
 * SOCKS version.
 */
#include "ui/frmProgramSettings.h"

#include "core/FileUtils.h"
#include "core/PasswordScrambler.h"
#include "core/ProgramSettings.h"
#include "ui/FormControls.h"
#include "ui/NewProjectWizard.h"
#include "ui/frmSelectProjectFolder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Longest proxy host or user name: the edits stop typing at this length, and Store cuts the text
// to it again.
constexpr int MaxProxyText = 255;
// ProxyKindClick switches between this port and DefaultSocksPort when the kind changes, e.g. 1080
// becomes 3128 on a switch to HTTP.
constexpr int DefaultHttpProxyPort = 3128;
constexpr int DefaultSocksPort = 1080;

// The group separator is off, so 32767 shows as "32767" with no separator. A suffix gets a leading
// space, e.g. "MB" gives "20 MB".
QSpinBox* SpinBox(const char* name, int min, int max, const QString& suffix = {}, int step = 1)
{
    auto* box = Named<QSpinBox>(name);
    box->setRange(min, max);
    box->setSingleStep(step);
    box->setGroupSeparatorShown(false);
    if (!suffix.isEmpty())
        box->setSuffix(u' ' + suffix);
    return box;
}

// A page's layout: its rows from the top, the rest of the page empty.
QVBoxLayout* PageLayout(QWidget* page)
{
    // The left margin of 8 keeps the page apart from the tree. Callers add a stretch last, so the
    // rows stay at the top of the page.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 0, 0, 0);
    return layout;
}

} // namespace

bool ShowProgramOptions(int page, TProjectTree* tree, QWidget* owner)
{
    TfrmProgramSettings form(owner);
    // Only the Drop Basket browse button reads the tree, and only when clicked, so setting it
    // after construction is enough.
    form.ProjectTree = tree;
    form.ShowPage(page);
    if (form.exec() != QDialog::Accepted)
        return false;
    // Store runs after exec returns, while the controls still exist. On reject it is skipped, so
    // nothing the user changed reaches Settings.
    form.Store();
    return true;
}

TfrmProgramSettings::TfrmProgramSettings(QWidget* parent)
    : TSKForm(parent)
{
    setObjectName(QStringLiteral("frmProgramSettings"));
    setWindowTitle(QStringLiteral("Program Options"));
    // Set before the pages are built because their browse buttons call it. It is a public member,
    // so it can be replaced after construction.
    ChooseFolder = [this](const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(this, title, start);
    };

    pgtvOptions = Named<QTreeWidget>("pgtvOptions");
    pgtvOptions->setHeaderHidden(true);
    pgtvOptions->setRootIsDecorated(false);
    pgtvOptions->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The captions must stay in the order in which the pages are added below and in the order of
    // TPage, because the tree row index selects the stacked page.
    for (const QString& caption :
        {QStringLiteral("General"), QStringLiteral("Interface"), QStringLiteral("Connections"), QStringLiteral("Proxy"),
            QStringLiteral("Slide Show"), QStringLiteral("Drop Basket"), QStringLiteral("System")})
        pgtvOptions->addTopLevelItem(new QTreeWidgetItem({caption}));
    pgtvOptions->setFixedWidth(130);

    pglOptions = Named<QStackedWidget>("pglOptions");
    pglOptions->addWidget(BuildGeneralPage());
    pglOptions->addWidget(BuildInterfacePage());
    pglOptions->addWidget(BuildConnectionsPage());
    pglOptions->addWidget(BuildProxyPage());
    pglOptions->addWidget(BuildSlideShowPage());
    pglOptions->addWidget(BuildDropBasketPage());
    pglOptions->addWidget(BuildSystemPage());
    // item is null when the tree loses its current item; the guard then leaves the page as it was.
    connect(pgtvOptions, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item)
            pglOptions->setCurrentIndex(pgtvOptions->indexOfTopLevelItem(item));
    });

    QDialogButtonBox* buttons = OkCancelButtons(this, QStringLiteral("OK"), QStringLiteral("&Cancel"));

    auto* body = new QHBoxLayout;
    body->addWidget(pgtvOptions);
    body->addWidget(pglOptions, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addWidget(buttons);
    resize(602, 318);

    // Runs last, once every control exists. It fills the controls from Settings and sets the proxy
    // controls' enabled state.
    Load();
}

QWidget* TfrmProgramSettings::FolderRow(QLineEdit* edit, const std::function<void()>& browse)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 1);
    auto* button = PlainButton("", QStringLiteral("..."));
    // Gives each browse button its own object name, e.g. "edtDefDestDirBrowse".
    button->setObjectName(edit->objectName() + QStringLiteral("Browse"));
    // The button is as wide as its height plus 8 pixels, which makes a near-square "..." button.
    button->setFixedWidth(button->sizeHint().height() + 8);
    // The function is copied into the connection, so the lambda a caller passes stays usable after
    // this call returns.
    connect(button, &QPushButton::clicked, this, browse);
    layout->addWidget(button);
    return row;
}

void TfrmProgramSettings::BrowseFolder(QLineEdit* edit)
{
    // The dialog starts at the edit's current text. An empty result means it was cancelled, and
    // the edit keeps its text.
    const QString dir = ChooseFolder(QStringLiteral("Select destination folder"), edit->text());
    if (!dir.isEmpty())
        edit->setText(IncludeTrailingPathDelimiter(dir));
}

QWidget* TfrmProgramSettings::BuildGeneralPage()
{
    auto* page = new QWidget;
    auto* layout = PageLayout(page);
    edtDefDestDir = Named<QLineEdit>("edtDefDestDir");
    layout->addWidget(BuddyLabel(QStringLiteral("&Default destination folder:"), edtDefDestDir));
    layout->addWidget(FolderRow(edtDefDestDir, [this] { BrowseFolder(edtDefDestDir); }));
    cbCreateSubfolders = Named<QCheckBox>("cbCreateSubfolders", QStringLiteral("Create a sub&folder for each project"));
    layout->addWidget(cbCreateSubfolders);
    layout->addSpacing(8);
    // Free-space floor in MB, from 20 to 32767; the arrows step by 10.
    udMinDiskFreeSpace = SpinBox("udMinDiskFreeSpace", 20, 32767, QStringLiteral("MB"), 10);
    auto* row = new QHBoxLayout;
    row->addWidget(BuddyLabel(QStringLiteral("&Stop a project if disk free space is less than:"), udMinDiskFreeSpace));
    row->addWidget(udMinDiskFreeSpace);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    return page;
}

QWidget* TfrmProgramSettings::BuildInterfacePage()
{
    auto* page = new QWidget;
    auto* layout = PageLayout(page);
    // Each call adds its box to the page at once, so the order of the calls below is the order on
    // the page.
    const auto check = [layout](const char* name, const QString& caption) {
        auto* box = Named<QCheckBox>(name, caption);
        layout->addWidget(box);
        return box;
    };
    cbMinimizeByEscape = check("cbMinimizeByEscape", QStringLiteral("Minimize by pressing the [Esc] key"));
    cbMinimizeToTray = check("cbMinimizeToTray", QStringLiteral("Minimize to System Tray"));
    cbSingleClickToOpen = check("cbSingleClickToOpen", QStringLiteral("Single click on tray icon to open"));
    cbAutoSelectStartedProjects
        = check("cbAutoSelectStartedProjects", QStringLiteral("Auto-select project when it starts"));
    cbAutoPlayAudioVideo = check("cbAutoPlayAudioVideo", QStringLiteral("Auto-play audio and video files"));
    cbRememberSelectedFile = check("cbRememberSelectedFile", QStringLiteral("&Remember last selected file"));
    cbActiveSelectLastPic
        = check("cbActiveSelectLastPic", QStringLiteral("For active projects, auto-select &last file"));
    cbAutoSelectNewPic = check("cbAutoSelectNewPic", QStringLiteral("For active projects, auto-select &new files"));
    cbNotifyProjectCompleted = check("cbNotifyProjectCompleted", QStringLiteral("Notify when project is completed"));
    cbDeleteFilesToRecycleBin = check("cbDeleteFilesToRecycleBin", QStringLiteral("Delete files to Recycle Bin"));
    layout->addStretch(1);
    return page;
}

QWidget* TfrmProgramSettings::BuildConnectionsPage()
{
    auto* page = new QWidget;
    auto* layout = PageLayout(page);
    auto* form = new QFormLayout;
    // The fields keep their size hint instead of stretching to the width of the page.
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    // Each caption is the spin box's buddy, so the & shortcut in the caption focuses the box.
    const auto row = [form](const QString& caption, QSpinBox* box) { form->addRow(BuddyLabel(caption, box), box); };
    // 0 is a valid value here and stands for unlimited, as the caption says. The top of the range
    // is 32767 KB/s.
    udMaxDownloadSpeed = SpinBox("udMaxDownloadSpeed", 0, 32767, QStringLiteral("KB/s"));
    row(QStringLiteral("&Maximum download speed (0 - unlimited):"), udMaxDownloadSpeed);
    udParallelConnections = SpinBox("udParallelConnections", 1, 20);
    row(QStringLiteral("&Number of simultaneous connections (1-20):"), udParallelConnections);
    udAttempts = SpinBox("udAttempts", 1, 20);
    row(QStringLiteral("Number of connection &attempts (1-20):"), udAttempts);
    udPauseBetweenAttempts = SpinBox("udPauseBetweenAttempts", 1, 300, QStringLiteral("sec"));
    row(QStringLiteral("&Pause between attempts (1-300):"), udPauseBetweenAttempts);
    // Limits that guard against hostile or broken servers.
    udMaxPageSize = SpinBox("udMaxPageSize", 0, 2047, QStringLiteral("MB"));
    row(QStringLiteral("Largest p&age to parse (0 - unlimited):"), udMaxPageSize);
    // Up to 1048575 MB; 0 is allowed and, by the caption, means no limit.
    udMaxFileSize = SpinBox("udMaxFileSize", 0, 1048575, QStringLiteral("MB"));
    row(QStringLiteral("Largest &file when a project sets none (0 - unlimited):"), udMaxFileSize);
    // The top of the range is 1048576 bytes/s, which is 1024 × 1024.
    udLowSpeedLimit = SpinBox("udLowSpeedLimit", 0, 1048576, QStringLiteral("bytes/s"));
    row(QStringLiteral("Fail a transfer slower than this for a minute (0 - never):"), udLowSpeedLimit);
    // A page whose script never finishes would hold its browser page for good.
    udBrowserPageTimeLimit = SpinBox("udBrowserPageTimeLimit", 0, 3600, QStringLiteral("sec"));
    row(QStringLiteral("&Give up a page in the browser parser after (0 - never):"), udBrowserPageTimeLimit);
    layout->addLayout(form);
    cbVerifyTlsCertificates
        = Named<QCheckBox>("cbVerifyTlsCertificates", QStringLiteral("&Verify the certificates of HTTPS servers"));
    layout->addWidget(cbVerifyTlsCertificates);
    auto* note = new QLabel(
        QStringLiteral("Note that high speed downloading of a large volume of content may cause web server "
                       "overloading and/or blocking of your access to that web server."));
    note->setWordWrap(true);
    QFont italic = note->font();
    italic.setItalic(true);
    note->setFont(italic);
    layout->addWidget(note);
    layout->addStretch(1);
    return page;
}

QWidget* TfrmProgramSettings::BuildProxyPage()
{
    auto* page = new QWidget;
    auto* layout = PageLayout(page);
    rbDirectConnection = Named<QRadioButton>("rbDirectConnection", QStringLiteral("Direct Connection"));
    rbHttpProxy = Named<QRadioButton>("rbHttpProxy", QStringLiteral("HTTP Proxy"));
    rbSocksProxy = Named<QRadioButton>("rbSocksProxy", QStringLiteral("SOCKS Proxy"));
    // The group is exclusive, so one kind is checked at a time. Its ids 0, 1 and 2 use the same
    // coding as iUseProxy, so idClicked hands ProxyKindClick the kind directly.
    auto* kinds = new QButtonGroup(page);
    int tag = 0;
    auto* kindRow = new QHBoxLayout;
    for (QRadioButton* button : {rbDirectConnection, rbHttpProxy, rbSocksProxy}) {
        kinds->addButton(button, tag++);
        kindRow->addWidget(button);
    }
    kindRow->addStretch(1);
    // Clicks only: loading the stored kind runs the handler itself.
    connect(kinds, &QButtonGroup::idClicked, this, &TfrmProgramSettings::ProxyKindClick);
    layout->addLayout(kindRow);

    gbProxySettings = Named<QGroupBox>("gbProxySettings", QStringLiteral("Proxy Settings"));
    auto* form = new QFormLayout(gbProxySettings);
    edtProxyHost = Named<QLineEdit>("edtProxyHost");
    edtProxyHost->setMaxLength(MaxProxyText);
    form->addRow(BuddyLabel(QStringLiteral("Pro&xy Host Name or IP Address:"), edtProxyHost), edtProxyHost);
    // Every TCP port: proxies often listen above 32767.
    udProxyPort = SpinBox("udProxyPort", 1, 65535);
    form->addRow(BuddyLabel(QStringLiteral("Proxy &Port:"), udProxyPort), udProxyPort);
    cbxProxyVersion = Named<QComboBox>("cbxProxyVersion");
    // Item indexes 0 to 2 are the stored Version values. Load maps any other stored value to 0,
    // and cbxProxyVersionChange treats index 2 as SOCKS 5.
    cbxProxyVersion->addItems({QStringLiteral("Socks V4"), QStringLiteral("Socks V4a"), QStringLiteral("Socks V5")});
    lblProxyVersion = BuddyLabel(QStringLiteral("&SOCKS Proxy Version:"), cbxProxyVersion);
    form->addRow(lblProxyVersion, cbxProxyVersion);
    // currentIndexChanged also fires when Load sets a different index, not only when the user
    // picks one.
    connect(cbxProxyVersion, &QComboBox::currentIndexChanged, this, &TfrmProgramSettings::cbxProxyVersionChange);
    edtProxyUser = Named<QLineEdit>("edtProxyUser");
    edtProxyUser->setMaxLength(MaxProxyText);
    lblProxyUser = BuddyLabel(QStringLiteral("&User Name (Login):"), edtProxyUser);
    form->addRow(lblProxyUser, edtProxyUser);
    edtProxyPassword = Named<QLineEdit>("edtProxyPassword");
    // The password is masked in the edit. Store scrambles it before it reaches Settings.
    edtProxyPassword->setEchoMode(QLineEdit::Password);
    lblProxyPassword = BuddyLabel(QStringLiteral("P&assword:"), edtProxyPassword);
    form->addRow(lblProxyPassword, edtProxyPassword);
    layout->addWidget(gbProxySettings);
    layout->addStretch(1);
    return page;
}

QWidget* TfrmProgramSettings::BuildSlideShowPage()
{
    auto* page = new QWidget;
    auto* layout = PageLayout(page);
    auto* sequence = Named<QGroupBox>("gbSequence", QStringLiteral("&Sequence"));
    auto* sequenceLayout = new QHBoxLayout(sequence);
    // Ids 0 Forward, 1 Reverse and 2 Random are the stored SlideshowOrder values that Load and
    // Store use.
    rgSequence = new QButtonGroup(page);
    int index = 0;
    for (const QString& caption : {QStringLiteral("Forward"), QStringLiteral("Reverse"), QStringLiteral("Random")}) {
        auto* button = new QRadioButton(caption);
        rgSequence->addButton(button, index++);
        sequenceLayout->addWidget(button);
    }
    layout->addWidget(sequence);

    auto* delay = Named<QGroupBox>("gbDelay", QStringLiteral("&Delay"));
    auto* delayLayout = new QHBoxLayout(delay);
    // The slider has the same 1 to 60 range as udDelay, so each can take the other's value without
    // clamping.
    tbDelay = Named<QSlider>("tbDelay", Qt::Horizontal);
    tbDelay->setRange(1, 60);
    tbDelay->setSingleStep(5);
    tbDelay->setPageStep(10);
    tbDelay->setTickInterval(5);
    tbDelay->setTickPosition(QSlider::TicksBelow);
    udDelay = SpinBox("udDelay", 1, 60, QStringLiteral("seconds"));
    delayLayout->addWidget(tbDelay, 1);
    delayLayout->addWidget(udDelay);
    // Each follows the other; setting an equal value emits nothing, so the pair cannot loop.
    connect(tbDelay, &QSlider::valueChanged, udDelay, &QSpinBox::setValue);
    connect(udDelay, &QSpinBox::valueChanged, tbDelay, &QSlider::setValue);
    layout->addWidget(delay);
    layout->addStretch(1);
    return page;
}

QWidget* TfrmProgramSettings::BuildDropBasketPage()
{
    auto* page = new QWidget;
    auto* layout = PageLayout(page);
    edtDefDropProjectFolder = Named<QLineEdit>("edtDefDropProjectFolder");
    layout->addWidget(BuddyLabel(QStringLiteral("Project Folder:"), edtDefDropProjectFolder));
    layout->addWidget(FolderRow(edtDefDropProjectFolder, [this] {
        QString path = edtDefDropProjectFolder->text();
        // SelectProjectFolder starts from the edit's text and writes the choice into path. The
        // edit changes only when it returns true, and with no project tree the click does nothing.
        if (ProjectTree && SelectProjectFolder(*ProjectTree, path, this))
            edtDefDropProjectFolder->setText(path);
    }));
    cbUseWizardWhenDropUrl = Named<QCheckBox>("cbUseWizardWhenDropUrl", QStringLiteral("&Use the New Project Wizard"));
    layout->addWidget(cbUseWizardWhenDropUrl);
    cbStartDroppedProjectsImmediately
        = Named<QCheckBox>("cbStartDroppedProjectsImmediately", QStringLiteral("Start new projects immediately"));
    layout->addWidget(cbStartDroppedProjectsImmediately);
    auto* reset = PlainButton("btnReset", QStringLiteral("&Reset"));
    connect(reset, &QPushButton::clicked, this, [this] {
        // Reset restores only the folder and the wizard choice; "Start new projects immediately"
        // keeps its state.
        edtDefDropProjectFolder->setText(DropBasketFolderName);
        cbUseWizardWhenDropUrl->setChecked(true);
    });
    auto* row = new QHBoxLayout;
    row->addWidget(reset);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    return page;
}

QWidget* TfrmProgramSettings::BuildSystemPage()
{
    auto* page = new QWidget;
    auto* layout = PageLayout(page);
    edtAppDataDir = Named<QLineEdit>("edtAppDataDir");
    layout->addWidget(BuddyLabel(QStringLiteral("&Application Data folder:"), edtAppDataDir));
    layout->addWidget(FolderRow(edtAppDataDir, [this] { BrowseFolder(edtAppDataDir); }));
    edtThumbCacheDir = Named<QLineEdit>("edtThumbCacheDir");
    layout->addWidget(BuddyLabel(QStringLiteral("&Thumbnail cache folder:"), edtThumbCacheDir));
    layout->addWidget(FolderRow(edtThumbCacheDir, [this] { BrowseFolder(edtThumbCacheDir); }));
    auto* open = PlainButton("btnOpenAppDataDir", QStringLiteral("Open App Data Folder"));
    // The folder in use, not one chosen for the next start.
    connect(
        open, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl::fromLocalFile(Settings.AppDataDir)); });
    auto* row = new QHBoxLayout;
    row->addWidget(open);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    return page;
}

void TfrmProgramSettings::Load()
{
    // Load only reads from Settings; the dialog changes Settings only in Store.
    const TProgramSettings& s = Settings;
    edtDefDestDir->setText(s.DefDestDir);
    cbCreateSubfolders->setChecked(s.CreateSubfolders);
    udMinDiskFreeSpace->setValue(s.MinDiskFreeSpace);

    cbMinimizeByEscape->setChecked(s.MinimizeByEscape);
    cbMinimizeToTray->setChecked(s.MinimizeToTray);
    cbSingleClickToOpen->setChecked(s.SingleClickToOpen);
    cbAutoSelectStartedProjects->setChecked(s.AutoSelectStartedProjects);
    cbAutoPlayAudioVideo->setChecked(s.AutoPlayAudioVideo);
    cbRememberSelectedFile->setChecked(s.RememberSelectedFile);
    cbActiveSelectLastPic->setChecked(s.ActiveSelectLastPic);
    cbAutoSelectNewPic->setChecked(s.AutoSelectNewPic);
    cbNotifyProjectCompleted->setChecked(s.NotifyProjectCompleted);
    cbDeleteFilesToRecycleBin->setChecked(s.DeleteFilesToRecycleBin);

    udMaxDownloadSpeed->setValue(s.MaxDownloadSpeed);
    udParallelConnections->setValue(s.ParallelConnections);
    udAttempts->setValue(s.Attempts);
    udPauseBetweenAttempts->setValue(s.PauseBetweenAttempts);
    udMaxPageSize->setValue(s.MaxPageSize);
    udMaxFileSize->setValue(s.MaxFileSize);
    udLowSpeedLimit->setValue(s.LowSpeedLimit);
    udBrowserPageTimeLimit->setValue(s.BrowserPageTimeLimit);
    cbVerifyTlsCertificates->setChecked(s.VerifyTlsCertificates);

    const TDMProxyParams& proxy = s.ProxyParams;
    edtProxyHost->setText(proxy.Host);
    udProxyPort->setValue(proxy.Port);
    // A stored Version outside 0 to 2 shows as Socks V4; for example, 5 shows as index 0, and OK
    // then stores 0.
    cbxProxyVersion->setCurrentIndex(proxy.Version >= 0 && proxy.Version <= 2 ? proxy.Version : 0);
    edtProxyUser->setText(proxy.UserID);
    // A stored password that cannot be read shows as none, so that OK replaces it.
    QString password;
    if (!proxy.Password.isEmpty()) {
        try {
            // Only std::exception is caught. An empty stored password is not unscrambled at all.
            password = UnscramblePassword(proxy.Password);
        } catch (const std::exception&) {
        }
    }
    edtProxyPassword->setText(password);
    // Takes the stored value even when it is outside 0 to 2. Then no radio button is checked and
    // ProxyKindClick does not run, so Store writes the same value back unless the user clicks a
    // kind.
    iUseProxy = proxy.UseProxy;
    if (QRadioButton* kind = iUseProxy == 0 ? rbDirectConnection
            : iUseProxy == 1                ? rbHttpProxy
            : iUseProxy == 2                ? rbSocksProxy
                                            : nullptr) {
        kind->setChecked(true);
        // Called directly because setChecked does not emit idClicked. It enables the fields for
        // the kind and, for SOCKS 4 or 4a, clears the user and password loaded just above, so OK
        // stores them empty.
        ProxyKindClick(iUseProxy);
    }

    // A stored order outside 0 to 2 leaves all three buttons unchecked. Store then reads checkedId
    // as -1 and saves 0.
    if (QAbstractButton* order = rgSequence->button(s.SlideshowOrder))
        order->setChecked(true);
    // Only the slider is set; its valueChanged signal moves udDelay. The slider clamps values
    // outside 1 to 60, so a stored 0 shows as 1.
    tbDelay->setValue(s.SlideshowPause);

    edtDefDropProjectFolder->setText(s.DefDropProjectFolder);
    cbUseWizardWhenDropUrl->setChecked(s.UseWizardWhenDropUrl);
    cbStartDroppedProjectsImmediately->setChecked(s.StartDroppedProjectsImmediately);

    // A folder already chosen but not yet in use is shown instead of the one in use, so the dialog
    // reopens with the user's last choice.
    edtAppDataDir->setText(s.PendingAppDataDir.isEmpty() ? s.AppDataDir : s.PendingAppDataDir);
    edtThumbCacheDir->setText(s.ThumbCacheDir);

    // Runs once more after the kind and version are set, so the login fields match even when no
    // kind radio button was checked.
    cbxProxyVersionChange();
}

void TfrmProgramSettings::ShowPage(int page)
{
    // Out-of-range pages are clamped, e.g. 9 becomes 6 (System) and -1 becomes 0.
    page = std::clamp(page, 0, pglOptions->count() - 1);
    pglOptions->setCurrentIndex(page);
    // Selecting the tree row also fires currentItemChanged, whose handler sets the same page
    // again.
    pgtvOptions->setCurrentItem(pgtvOptions->topLevelItem(page));
    // With focus on the tree, the arrow keys move between pages right away.
    pgtvOptions->setFocus();
}

int TfrmProgramSettings::CurrentPage() const
{
    return pglOptions->currentIndex();
}

void TfrmProgramSettings::ProxyKindClick(int kind)
{
    // Holds the button group's id, which Store writes to ProxyParams.UseProxy.
    iUseProxy = kind;
    // Host, port, version and login all sit inside the group box, so a direct connection disables
    // all of them. The version only applies to SOCKS.
    EnableControl(gbProxySettings, !rbDirectConnection->isChecked());
    EnableControl(lblProxyVersion, rbSocksProxy->isChecked());
    cbxProxyVersionChange();
    // The usual ports follow the kind; a port the user chose stays.
    if (rbHttpProxy->isChecked() && udProxyPort->value() == DefaultSocksPort)
        udProxyPort->setValue(DefaultHttpProxyPort);
    else if (rbSocksProxy->isChecked() && udProxyPort->value() == DefaultHttpProxyPort)
        udProxyPort->setValue(DefaultSocksPort);
}

void TfrmProgramSettings::cbxProxyVersionChange()
{
    // Index 2 is "Socks V5" in the combo's item list.
    const bool socks5 = cbxProxyVersion->currentIndex() == 2;
    // Only SOCKS 5 of the SOCKS versions carries a login.
    if (rbSocksProxy->isChecked() && !socks5) {
        edtProxyUser->clear();
        edtProxyPassword->clear();
    }
    // HTTP proxies always allow a login, SOCKS only at version 5. A direct connection disables
    // both fields, and the whole group box is off too.
    const bool login = (rbSocksProxy->isChecked() && socks5) || rbHttpProxy->isChecked();
    EnableControl(lblProxyUser, login);
    EnableControl(lblProxyPassword, login);
}

void TfrmProgramSettings::Store()
{
    // Writes straight into the global Settings. Saving them to storage is left to the caller.
    TProgramSettings& s = Settings;
    s.DefDropProjectFolder = edtDefDropProjectFolder->text();
    // A trailing path delimiter is appended, so a folder typed with or without one is stored the
    // same way.
    s.ThumbCacheDir = IncludeTrailingPathDelimiter(edtThumbCacheDir->text());
    // The comparison uses the text before the delimiter is added. If the text equals the folder in
    // use, nothing is written, and PendingAppDataDir keeps any earlier value.
    if (edtAppDataDir->text() != s.AppDataDir)
        s.PendingAppDataDir = IncludeTrailingPathDelimiter(edtAppDataDir->text());
    s.MinDiskFreeSpace = udMinDiskFreeSpace->value();
    s.UseWizardWhenDropUrl = cbUseWizardWhenDropUrl->isChecked();
    s.StartDroppedProjectsImmediately = cbStartDroppedProjectsImmediately->isChecked();

    s.MinimizeByEscape = cbMinimizeByEscape->isChecked();
    s.MinimizeToTray = cbMinimizeToTray->isChecked();
    s.SingleClickToOpen = cbSingleClickToOpen->isChecked();
    s.AutoSelectStartedProjects = cbAutoSelectStartedProjects->isChecked();
    s.AutoPlayAudioVideo = cbAutoPlayAudioVideo->isChecked();
    s.RememberSelectedFile = cbRememberSelectedFile->isChecked();
    s.ActiveSelectLastPic = cbActiveSelectLastPic->isChecked();
    s.AutoSelectNewPic = cbAutoSelectNewPic->isChecked();
    s.NotifyProjectCompleted = cbNotifyProjectCompleted->isChecked();
    s.DeleteFilesToRecycleBin = cbDeleteFilesToRecycleBin->isChecked();

    s.DefDestDir = IncludeTrailingPathDelimiter(edtDefDestDir->text());
    // FullDefDestDir is set to the same text as DefDestDir.
    s.FullDefDestDir = s.DefDestDir;
    s.CreateSubfolders = cbCreateSubfolders->isChecked();
    s.ParallelConnections = udParallelConnections->value();
    s.Attempts = udAttempts->value();
    s.PauseBetweenAttempts = udPauseBetweenAttempts->value();
    s.MaxDownloadSpeed = udMaxDownloadSpeed->value();
    s.MaxPageSize = udMaxPageSize->value();
    s.MaxFileSize = udMaxFileSize->value();
    s.LowSpeedLimit = udLowSpeedLimit->value();
    s.BrowserPageTimeLimit = udBrowserPageTimeLimit->value();
    s.VerifyTlsCertificates = cbVerifyTlsCertificates->isChecked();

    TDMProxyParams& proxy = s.ProxyParams;
    proxy.UseProxy = iUseProxy;
    // Cut to at most 255 characters, the same limit the edit enforces.
    proxy.Host = edtProxyHost->text().left(MaxProxyText);
    proxy.Port = udProxyPort->value();
    proxy.Version = cbxProxyVersion->currentIndex();
    proxy.UserID = edtProxyUser->text().left(MaxProxyText);
    // An empty edit stores an empty Password, not a scrambled empty string. Load in turn skips
    // unscrambling an empty value.
    proxy.Password = edtProxyPassword->text().isEmpty() ? QString() : ScramblePassword(edtProxyPassword->text());

    // checkedId is -1 when no order is checked; max turns that into 0, which is Forward.
    s.SlideshowOrder = std::max(0, rgSequence->checkedId());
    s.SlideshowPause = tbDelay->value();
}
