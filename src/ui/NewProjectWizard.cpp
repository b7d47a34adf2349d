/*
 * A modal wizard that collects a new project's start address, login, template, file types, scan
 * settings and folder on five stacked pages, then builds the project from them.
 * RunNewProjectWizard refuses a second wizard while gWizard is set; otherwise it calls Prepare,
 * runs the dialog and, once accepted, calls CreateProject. Back and Next go through
 * MoveToNextPage, which fills or skips the templates page and loads the chosen template into the
 * later pages. UpdateButtons then sets the buttons from the page and from whether an address is
 * typed. Password storage and project downloads go through NewProjectWizardHooks, whose members
 * are checked before each call.
 */
#include "ui/NewProjectWizard.h"

#include "core/FileUtils.h"
#include "core/ProgramSettings.h"
#include "project/Project.h"
#include "ui/FormControls.h"
#include "ui/MessageBoxes.h"
#include "ui/MimeCheckList.h"
#include "ui/frmProjectSettings.h"
#include "url/UrlUtils.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <climits>

namespace {

// The constructor sets this, and the destructor clears it only while it still points at that
// wizard; Current returns it.
TfrmNewProjectWizard* gWizard = nullptr;

// The layout of a new page (its parent widget), which fills the page to the edges.
template <typename TLayout> TLayout* PageLayout()
{
    // The layout is installed on a new bare widget, which becomes the page; the builders return it
    // through parentWidget().
    auto* layout = new TLayout(new QWidget);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

} // namespace

TNewProjectWizardHooks& NewProjectWizardHooks()
{
    // One hooks object for the program, empty until callers fill its members.
    static TNewProjectWizardHooks hooks;
    return hooks;
}

QStringList ListTemplates(const QString& host, bool generalOnly)
{
    const QString siteMark = u'@' + host.toLower();
    QStringList names;
    // Names come unsorted and include hidden files; PopulateTemplateList sorts them.
    for (const QString& name : QDir(Settings.TemplatesDir).entryList(QDir::Files | QDir::Hidden, QDir::NoSort)) {
        // A name containing '@' is a site template, and the text after the '@' is its host.
        const bool general = !name.contains(u'@');
        if (!host.isEmpty() ? name.contains(siteMark) || (!generalOnly && general) : !generalOnly || general)
            names << name;
    }
    return names;
}

QString BrowserUrlHost(const QString& url)
{
    QString host = CrackUrl(url).Host;
    if (host.startsWith(QStringLiteral("www.")))
        host.remove(0, 4);
    return host;
}

void EnableControl(QWidget* control, bool enabled)
{
    if (!control)
        return;
    control->setEnabled(enabled);
    // A label passes its state on to its buddy as well, so a caption and its field are enabled or
    // disabled together.
    if (auto* label = qobject_cast<QLabel*>(control)) {
        EnableControl(label->buddy(), enabled);
        return;
    }
    if (qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control) || qobject_cast<QTextEdit*>(control)
        || qobject_cast<QPlainTextEdit*>(control) || qobject_cast<QAbstractItemView*>(control)) {
        // Editing controls take the button colour as their background while disabled, and the
        // application's base colour again once enabled.
        const QPalette standard = QApplication::palette(control);
        QPalette palette = control->palette();
        palette.setColor(QPalette::Base, standard.color(enabled ? QPalette::Base : QPalette::Button));
        control->setPalette(palette);
        return;
    }
    // Any other widget passes the state to its direct children, whose labels and fields are
    // handled the same way.
    for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EnableControl(child, enabled);
}

std::unique_ptr<TVQProject> RunNewProjectWizard(
    const QString& url, bool& start, const QString& title, bool topLevel, bool showDropOption, QWidget* owner)
{
    // A wizard that is already open is brought to the front, and this call gives no project and
    // leaves start untouched.
    if (TfrmNewProjectWizard* open = TfrmNewProjectWizard::Current()) {
        open->raise();
        open->activateWindow();
        return nullptr;
    }
    // topLevel makes an ownerless wizard that stays on top of other windows.
    std::unique_ptr<TfrmNewProjectWizard> form(topLevel ? new TfrmNewProjectWizard2 : new TfrmNewProjectWizard(owner));
    form->Prepare(url, title, start, showDropOption);
    if (form->exec() != QDialog::Accepted)
        return nullptr;
    // CreateProject sets start, and it can itself give null, for a project file address or when
    // the advanced properties are cancelled.
    return form->CreateProject(start);
}

// ---- TfrmNewProjectWizard

TfrmNewProjectWizard::TfrmNewProjectWizard(QWidget* parent)
    : TSKForm(parent)
{
    setObjectName(QStringLiteral("frmNewProjectWizard"));
    setWindowTitle(QStringLiteral("New Project Wizard"));
    // The plain title is kept because MoveToNextPage appends the step count to it.
    FCaption = windowTitle();
    FPageCaptions = {QStringLiteral("New Project Wizard"), QStringLiteral("Project Templates"),
        QStringLiteral("File Types"), QStringLiteral("Scan Settings"), QStringLiteral("Folders")};

    lblStepName = new QLabel;
    QFont bold = lblStepName->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    lblStepName->setFont(bold);

    Notebook = new QStackedWidget;
    // Pages are added in the order of the page constants, because ShowPage and CurrentPage use the
    // stack index as the page.
    Notebook->addWidget(BuildStartPage());
    Notebook->addWidget(BuildTemplatesPage());
    Notebook->addWidget(BuildFileTypesPage());
    Notebook->addWidget(BuildScanSettingsPage());
    Notebook->addWidget(BuildFoldersPage());

    auto* picture = new QLabel;
    picture->setPixmap(QIcon(QStringLiteral(":/icons/skarvo.svg")).pixmap(64, 64));
    picture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    // Plain buttons keep focus from choosing the default; UpdateButtons makes Next or Finish the
    // default instead.
    btnBack = PlainButton("btnBack", QStringLiteral("< &Back"));
    btnNext = PlainButton("btnNext", QStringLiteral("&Next >"));
    // Next stays off until a start address is typed.
    btnNext->setEnabled(false);
    btnFinish = PlainButton("btnFinish", QStringLiteral("Finish"));
    btnCancel = PlainButton("btnCancel", QStringLiteral("&Cancel"));
    cbUseWizardWhenDropUrl = Named<QCheckBox>("cbUseWizardWhenDropUrl", QStringLiteral("&Don't use wizard next time"));
    cbUseWizardWhenDropUrl->hide();

    // Navigation runs guarded, so an exception from loading a template ends in an error box
    // instead of reaching the event loop.
    connect(btnBack, &QPushButton::clicked, this, [this] { RunGuarded([this] { MoveToNextPage(true); }); });
    connect(btnNext, &QPushButton::clicked, this, [this] { RunGuarded([this] { MoveToNextPage(false); }); });
    connect(btnFinish, &QPushButton::clicked, this, &TfrmNewProjectWizard::FinishClicked);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The choice holds whether the wizard is then finished or cancelled.
    connect(cbUseWizardWhenDropUrl, &QCheckBox::clicked, this,
        [](bool checked) { Settings.UseWizardWhenDropUrl = !checked; });

    auto* body = new QHBoxLayout;
    body->addWidget(picture);
    body->addWidget(Notebook, 1);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cbUseWizardWhenDropUrl);
    buttons->addStretch(1);
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    buttons->addSpacing(8);
    buttons->addWidget(btnFinish);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblStepName);
    layout->addLayout(body, 1);
    layout->addWidget(line);
    layout->addLayout(buttons);
    resize(530, 350);

    Timer1 = new QTimer(this);
    Timer1->setInterval(ClipboardPollMs);
    connect(Timer1, &QTimer::timeout, this, &TfrmNewProjectWizard::PasteFromClipboard);
    // The clipboard is polled for as long as the wizard exists; PasteFromClipboard ignores it once
    // the address field holds text.
    Timer1->start();

    gWizard = this;
    ShowPage(pgStart);
    UpdateButtons();
}

TfrmNewProjectWizard::~TfrmNewProjectWizard()
{
    if (gWizard == this)
        gWizard = nullptr;
}

TfrmNewProjectWizard* TfrmNewProjectWizard::Current()
{
    return gWizard;
}

QWidget* TfrmNewProjectWizard::BuildStartPage()
{
    lblStartUrl
        = new QLabel(QStringLiteral("Starting address (URL or <a href=\"%1\">fusker link</a>):").arg(FuskerArticleUrl));
    // The link in the caption opens outside the program instead of inside the label.
    lblStartUrl->setOpenExternalLinks(true);
    edtStartUrl = Named<QLineEdit>("edtStartUrl");
    edtStartUrl->setPlaceholderText(QStringLiteral("https://"));
    lblStartUrl->setBuddy(edtStartUrl);
    auto* lblTitle = new QLabel(QStringLiteral("Project &title (optional):"));
    edtTitle = Named<QLineEdit>("edtTitle");
    lblTitle->setBuddy(edtTitle);
    cbLogon = Named<QCheckBox>("cbLogon", QStringLiteral("This site requires me to &Log in"));
    lblUserName = new QLabel(QStringLiteral("&User name:"));
    edtUserName = Named<QLineEdit>("edtUserName");
    lblUserName->setBuddy(edtUserName);
    lblPassword = new QLabel(QStringLiteral("&Password:"));
    edtPassword = Named<QLineEdit>("edtPassword");
    edtPassword->setEchoMode(QLineEdit::Password);
    lblPassword->setBuddy(edtPassword);
    cbManualLogin
        = Named<QCheckBox>("cbManualLogin", QStringLiteral("&Manual Login (for websites with HTML login forms)"));

    connect(edtStartUrl, &QLineEdit::textChanged, this, [this] { RunGuarded([this] { StartUrlChanged(); }); });
    connect(cbLogon, &QCheckBox::toggled, this, [this](bool checked) {
        EnableControl(lblUserName, checked);
        EnableControl(lblPassword, checked);
    });
    // The filter runs StartUrlExit and TitleExit when these fields lose focus.
    edtStartUrl->installEventFilter(this);
    edtTitle->installEventFilter(this);
    // The login fields start disabled; checking "Log in", by hand or through StartUrlChanged,
    // enables them.
    EnableControl(lblUserName, false);
    EnableControl(lblPassword, false);

    auto* login = new QGridLayout;
    login->setContentsMargins(20, 0, 0, 0);
    login->addWidget(lblUserName, 0, 0);
    login->addWidget(edtUserName, 0, 1);
    login->addWidget(lblPassword, 1, 0);
    login->addWidget(edtPassword, 1, 1);
    auto* layout = PageLayout<QVBoxLayout>();
    layout->addWidget(lblStartUrl);
    layout->addWidget(edtStartUrl);
    layout->addSpacing(4);
    layout->addWidget(lblTitle);
    layout->addWidget(edtTitle);
    layout->addSpacing(4);
    layout->addWidget(cbLogon);
    layout->addLayout(login);
    layout->addWidget(cbManualLogin);
    layout->addStretch(1);
    return layout->parentWidget();
}

QWidget* TfrmNewProjectWizard::BuildTemplatesPage()
{
    lvTemplates = Named<QTreeWidget>("lvTemplates");
    // The host of a site template is kept in a second column that is not shown.
    lvTemplates->setColumnCount(2);
    // GetTemplateName joins the two columns back into a file name.
    lvTemplates->setColumnHidden(1, true);
    lvTemplates->setHeaderHidden(true);
    lvTemplates->setRootIsDecorated(false);
    lvTemplates->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvTemplates->setSelectionMode(QAbstractItemView::SingleSelection);
    lvTemplates->header()->setStretchLastSection(true);
    auto* hint = new QGroupBox(QStringLiteral("Hint"));
    auto* hintText
        = new QLabel(QStringLiteral("You may adjust the project settings later. Also, in the Project Settings, "
                                    "you can create custom project templates to re-use them later."));
    hintText->setWordWrap(true);
    (new QVBoxLayout(hint))->addWidget(hintText);
    auto* layout = PageLayout<QVBoxLayout>();
    layout->addWidget(lvTemplates, 1);
    layout->addWidget(hint);
    return layout->parentWidget();
}

QWidget* TfrmNewProjectWizard::BuildFileTypesPage()
{
    // 150 is the width of the MIME type column, which Prepare later hides.
    lvMimeTypes = Named<TMimeCheckList>("lvMimeTypes", 150);
    btnEditMimeTypes = PlainButton("btnEditMimeTypes", QStringLiteral("Edit..."));
    btnSelectAll = PlainButton("btnSelectAll", QStringLiteral("Select All"));
    btnDeselectAll = PlainButton("btnDeselectAll", QStringLiteral("Clear All"));
    connect(btnSelectAll, &QPushButton::clicked, this, [this] { lvMimeTypes->SelectAllMime(true); });
    connect(btnDeselectAll, &QPushButton::clicked, this, [this] { lvMimeTypes->SelectAllMime(false); });
    connect(btnEditMimeTypes, &QPushButton::clicked, this, [this] { RunGuarded([this] { lvMimeTypes->EditMimeTypes(); }); });

    auto* side = new QVBoxLayout;
    side->addWidget(btnEditMimeTypes);
    side->addStretch(1);
    side->addWidget(btnSelectAll);
    side->addWidget(btnDeselectAll);
    auto* layout = PageLayout<QHBoxLayout>();
    layout->addWidget(lvMimeTypes, 1);
    layout->addLayout(side);
    return layout->parentWidget();
}

QWidget* TfrmNewProjectWizard::BuildScanSettingsPage()
{
    auto* lblScanDepth = new QLabel(QStringLiteral("Scan depth:"));
    udScanDepth = Named<QSpinBox>("udScanDepth");
    udScanDepth->setRange(0, 100);
    udScanDepth->setValue(3);
    udScanDepth->setMinimumWidth(90);
    lblScanDepth->setBuddy(udScanDepth);
    cbScanWholeWebsite = Named<QCheckBox>("cbScanWholeWebsite", QStringLiteral("Scan whole website"));
    connect(cbScanWholeWebsite, &QCheckBox::toggled, this, &TfrmNewProjectWizard::ScanWholeWebsiteClicked);

    auto* parserBox = Named<QGroupBox>("rgPageParser", QStringLiteral("Use HTML parser for..."));
    rgPageParser = new QButtonGroup(this);
    auto* parserLayout = new QVBoxLayout(parserBox);
    const QStringList items = {QStringLiteral("Static pages (NO javascript support, faster and consumes a little CPU)"),
        QStringLiteral("Dynamic pages (WITH javascript support, may consume more CPU)"),
        QStringLiteral("Static + Dynamic pages (both parsers for better results)")};
    for (int i = 0; i < items.size(); ++i) {
        auto* radio = new QRadioButton(items[i]);
        // Button ids run from 0 to 2 in list order, and CreateProject and ShowTemplate read them
        // back as TVQPageParser values.
        rgPageParser->addButton(radio, i);
        parserLayout->addWidget(radio);
    }
    rgPageParser->button(ppBoth)->setChecked(true);

    auto* depth = new QHBoxLayout;
    depth->addWidget(lblScanDepth);
    depth->addWidget(udScanDepth);
    depth->addSpacing(12);
    depth->addWidget(cbScanWholeWebsite);
    depth->addStretch(1);
    auto* layout = PageLayout<QVBoxLayout>();
    layout->addLayout(depth);
    layout->addSpacing(8);
    layout->addWidget(parserBox);
    layout->addStretch(1);
    return layout->parentWidget();
}

QWidget* TfrmNewProjectWizard::BuildFoldersPage()
{
    auto* lblDestDir = new QLabel(QStringLiteral("&Destination folder:"));
    edtDestDir = Named<QLineEdit>("edtDestDir");
    lblDestDir->setBuddy(edtDestDir);
    btnBrowse = PlainButton("btnBrowse", QStringLiteral("..."));
    // Wide enough for "...." plus 24 pixels of padding.
    btnBrowse->setFixedWidth(btnBrowse->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 24);
    btnBrowse->setToolTip(QStringLiteral("Select destination folder"));
    connect(btnBrowse, &QPushButton::clicked, this, [this] { BrowseDestFolder(this, edtDestDir); });
    cbCopyFolderStructure = Named<QCheckBox>("cbCopyFolderStructure", QStringLiteral("Copy website folder structure"));
    cbStartImmediately = Named<QCheckBox>("cbStartImmediately", QStringLiteral("&Start the new project immediately"));
    cbStartImmediately->setChecked(true);
    cbAdvancedProperties = Named<QCheckBox>(
        "cbAdvancedProperties", QStringLiteral("Open &advanced properties for this project when I click Finish"));

    auto* dest = new QHBoxLayout;
    dest->addWidget(edtDestDir, 1);
    dest->addWidget(btnBrowse);
    auto* layout = PageLayout<QVBoxLayout>();
    layout->addWidget(lblDestDir);
    layout->addLayout(dest);
    layout->addWidget(cbCopyFolderStructure);
    layout->addSpacing(12);
    layout->addWidget(cbStartImmediately);
    layout->addWidget(cbAdvancedProperties);
    layout->addStretch(1);
    return layout->parentWidget();
}

void TfrmNewProjectWizard::Prepare(const QString& url, const QString& title, bool start, bool showDropOption)
{
    cbUseWizardWhenDropUrl->setVisible(showDropOption);
    ShowPage(pgStart);
    // The list is refilled and given the last used types each time the wizard is prepared.
    lvMimeTypes->FillMimeList();
    lvMimeTypes->CheckMimeList(SplitCommaText(Settings.LastUsedMime));
    // Without an address from the caller, a URL already on the clipboard is taken.
    if (url.isEmpty())
        PasteFromClipboard();
    else
        edtStartUrl->setText(url);
    if (!title.isEmpty())
        edtTitle->setText(title);
    // Called directly so that the buttons and login fields follow the address, even when setText
    // left the text unchanged and emitted no textChanged.
    StartUrlChanged();
    cbStartImmediately->setChecked(start);
    edtStartUrl->setFocus();
    // The wizard shows the extensions only; the types stay in the rows for reading back.
    lvMimeTypes->setColumnHidden(1, true);
}

std::unique_ptr<TVQProject> TfrmNewProjectWizard::CreateProject(bool& start)
{
    // The trimmed address passes through AddHttpPrefix and StripUrlCredentials; the login fields,
    // not the address, carry the credentials onward.
    const QString url = StripUrlCredentials(AddHttpPrefix(edtStartUrl->text().trimmed()));
    const TNewProjectWizardHooks& hooks = NewProjectWizardHooks();
    // A project file address is handed to the DownloadProject hook and builds no project here.
    if (IsProjectFileUrl(url)) {
        if (hooks.DownloadProject)
            hooks.DownloadProject(url, QStringLiteral("wizard"));
        return nullptr;
    }
    // Whatever "Log in" says: an incomplete pair removes what the host had.
    if (hooks.SetSitePassword)
        hooks.SetSitePassword(url, edtUserName->text(), edtPassword->text());

    auto project = std::make_unique<TVQProject>();
    project->StartUrls().Add(url);
    // An empty title falls back to the address itself.
    project->SetTitle(edtTitle->text().isEmpty() ? url : edtTitle->text());
    project->SetDestinationDir(edtDestDir->text());
    start = cbStartImmediately->isChecked();
    project->SetManualLogin(cbManualLogin->isChecked());

    TVQProjectSettings& s = project->Settings();
    const QString templateName = GetTemplateName();
    if (!templateName.isEmpty()) {
        // The template's settings are loaded first, so the wizard's own choices below overwrite
        // its file types, depth, parser and, when checked, its link paths.
        s.LoadFromFile(Settings.TemplatesDir + templateName);
        // The program's size filters count only once "Set as default for New Projects" set all four.
        if (Settings.MinSize + Settings.MaxSize + Settings.MinWidth + Settings.MinHeight >= 0) {
            s.SetMinSize(Settings.MinSize);
            s.SetMaxSize(Settings.MaxSize);
            s.SetMinWidth(Settings.MinWidth);
            s.SetMinHeight(Settings.MinHeight);
        }
        // Only the list's caption is remembered, not the "@host" part of the file name.
        Settings.LastUsedTemplate = lvTemplates->selectedItems().first()->text(0);
    }
    // The checked types replace the template's types entirely.
    s.MimeTypes().Clear();
    for (const QString& type : lvMimeTypes->GetCheckedMimeTypes())
        s.MimeTypes().Add(type);
    Settings.LastUsedMime = s.MimeTypes().CommaText();
    // INT_MAX stands for the whole website, and ShowTemplate reads it back the same way.
    s.SetScanDepth(cbScanWholeWebsite->isChecked() ? INT_MAX : udScanDepth->value());
    s.SetPageParser(TVQPageParser(rgPageParser->checkedId()));
    if (cbCopyFolderStructure->isChecked()) {
        s.SetIntLinksPath(QStringLiteral("{UrlPath}"));
        s.SetExtLinksPath(QStringLiteral("{Domain}\\{UrlPath}"));
    }
    s.AddStandardParserRegex();
    // Cancelling the advanced properties throws away the whole project.
    if (cbAdvancedProperties->isChecked() && !EditProjectSettings(project.get(), true, start, parentWidget()))
        return nullptr;
    return project;
}

int TfrmNewProjectWizard::CurrentPage() const
{
    return Notebook->currentIndex();
}

void TfrmNewProjectWizard::ShowPage(int page)
{
    Notebook->setCurrentIndex(page);
}

void TfrmNewProjectWizard::MoveToNextPage(bool back)
{
    const int from = CurrentPage();
    int target = from;
    // At either end, the target stays on the current page.
    if (back && from > 0)
        target = from - 1;
    else if (!back && from < PageCount - 1)
        target = from + 1;
    if (target == pgTemplates) {
        PopulateTemplateList();
        // When no template matches this address, the page is passed over in the direction of
        // travel: Next from the start page lands on file types, and Back from file types lands on
        // the start page.
        if (lvTemplates->topLevelItemCount() == 0)
            target = back ? pgStart : pgFileTypes;
    }
    ShowPage(target);
    // The count stays 5 when the template page is skipped.
    setWindowTitle(QStringLiteral("%1 (%2 of %3)").arg(FCaption).arg(target + 1).arg(int(PageCount)));
    switch (target) {
    case pgTemplates:
        lvTemplates->doItemsLayout();
        lvTemplates->setFocus();
        break;
    case pgFileTypes:
        lvMimeTypes->RefreshLayout();
        // A template is applied only when arriving from the templates page with one selected, so
        // coming back from scan settings keeps the user's own changes.
        if (from == pgTemplates && !GetTemplateName().isEmpty())
            RunGuarded([this] { ShowTemplate(); });
        break;
    case pgScanSettings:
        // The default folder is filled one page before the folders page, after the title has been
        // settled on the start page.
        SetDefDestDir();
        break;
    default:
        break;
    }
    UpdateButtons();
}

void TfrmNewProjectWizard::UpdateButtons()
{
    const int page = CurrentPage();
    lblStepName->setText(FPageCaptions.value(page));
    btnBack->setEnabled(page > 0);
    const bool hasUrl = !edtStartUrl->text().isEmpty();
    // Next needs an address and a later page; Finish needs only an address, so the wizard can be
    // finished from any page.
    btnNext->setEnabled(page < PageCount - 1 && hasUrl);
    btnFinish->setEnabled(hasUrl);
    // Enter presses Next while it can be used, and Finish otherwise.
    btnNext->setDefault(btnNext->isEnabled());
    btnFinish->setDefault(!btnNext->isEnabled() && btnFinish->isEnabled());
}

QString TfrmNewProjectWizard::GetTemplateName() const
{
    const QList<QTreeWidgetItem*> selected = lvTemplates->selectedItems();
    if (selected.isEmpty())
        return {};
    const QTreeWidgetItem* item = selected.first();
    return item->text(1).isEmpty() ? item->text(0) : item->text(0) + u'@' + item->text(1);
}

void TfrmNewProjectWizard::PopulateTemplateList()
{
    QString u = edtStartUrl->text();
    // A bare host gets a scheme so that BrowserUrlHost can find it.
    if (!IsHttpUrl(u, true, true))
        u = QStringLiteral("http://") + u;
    const QString host = BrowserUrlHost(u);
    // An empty host lists only the general templates; a host lists its own site templates together
    // with the general ones.
    QStringList names = ListTemplates(host, host.isEmpty());
    std::sort(names.begin(), names.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });

    // Coming back to the page keeps the template chosen before.
    const QString chosen = GetTemplateName();
    lvTemplates->clear();
    for (const QString& name : names) {
        const QStringList parts = name.split(u'@');
        // The caption is the part before the '@' and the host the part after it, empty for general
        // templates.
        auto* item = new QTreeWidgetItem(lvTemplates, {parts[0], parts.size() >= 2 ? parts[1] : QString()});
        if (name == chosen)
            lvTemplates->setCurrentItem(item);
    }
}

void TfrmNewProjectWizard::ShowTemplate()
{
    TVQProjectSettings settings;
    settings.LoadFromFile(Settings.TemplatesDir + GetTemplateName());
    // The template's file types, depth, parser and folder structure replace what those pages
    // showed.
    lvMimeTypes->CheckMimeList(settings.MimeTypes().ToStringList());
    lvMimeTypes->ScrollToFirstChecked();
    const bool whole = settings.ScanDepth() == INT_MAX;
    // Checking the box runs ScanWholeWebsiteClicked through toggled, which sets the spin box to
    // "All Pages".
    cbScanWholeWebsite->setChecked(whole);
    if (!whole)
        udScanDepth->setValue(settings.ScanDepth());
    // A parser value with no matching button leaves the choice as it was.
    if (QAbstractButton* parser = rgPageParser->button(settings.PageParser()))
        parser->setChecked(true);
    // Folder structure counts as on only when both link paths are set.
    cbCopyFolderStructure->setChecked(!settings.IntLinksPath().isEmpty() && !settings.ExtLinksPath().isEmpty());
}

void TfrmNewProjectWizard::StartUrlChanged()
{
    UpdateButtons();
    // Nothing more happens while Next is off, that is, with an empty address or on the last page.
    if (!btnNext->isEnabled())
        return;
    const QString text = edtStartUrl->text();
    const QString u = IsHttpUrl(text, true, true) ? text : QStringLiteral("http://") + text;
    const TUrlComponents parts = CrackUrl(u);
    QString userName = parts.UserName;
    QString password = parts.Password;
    if (userName.isEmpty() || password.isEmpty()) {
        userName.clear();
        password.clear();
        if (const auto& lookup = NewProjectWizardHooks().GetSitePassword)
            lookup(u, userName, password);
    }
    edtUserName->setText(userName);
    edtPassword->setText(password);
    // A found user name checks "Log in", whose toggled handler enables the login fields.
    cbLogon->setChecked(!userName.isEmpty());
}

void TfrmNewProjectWizard::StartUrlExit()
{
    edtStartUrl->setText(edtStartUrl->text().trimmed());
    // A title is suggested from the address only while the title field is empty.
    if (edtTitle->text().isEmpty())
        edtTitle->setText(TitleFromUrl(edtStartUrl->text()));
}

void TfrmNewProjectWizard::TitleExit()
{
    // The title is passed through SanitizeFileName with a space and then trimmed, because
    // GetDestFolder builds a folder name from it.
    edtTitle->setText(SanitizeFileName(edtTitle->text(), u' ').trimmed());
}

void TfrmNewProjectWizard::ScanWholeWebsiteClicked(bool checked)
{
    // The box shows "All Pages" at a value below the range the user can spin to.
    if (checked) {
        // The minimum is lowered first, because otherwise setValue(-1) would be clamped to 0.
        udScanDepth->setMinimum(-1);
        udScanDepth->setSpecialValueText(QStringLiteral("All Pages"));
        udScanDepth->setValue(-1);
    } else {
        udScanDepth->setSpecialValueText(QString());
        udScanDepth->setMinimum(0);
        // Unchecking restores the range and the default depth of 3, not the depth shown before.
        udScanDepth->setValue(3);
    }
    udScanDepth->setEnabled(!checked);
}

void TfrmNewProjectWizard::PasteFromClipboard()
{
    if (!edtStartUrl->text().isEmpty())
        return;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QString text = clipboard ? clipboard->text() : QString();
    if (!text.isEmpty() && (IsHttpUrl(text, true, true) || text.toLower().startsWith(QStringLiteral("www."))))
        edtStartUrl->setText(text);
}

QString TfrmNewProjectWizard::GetDestFolder() const
{
    // Without subfolders, every project shares the default folder.
    if (!Settings.CreateSubfolders)
        return Settings.DefDestDir;
    // DefDestDir is joined without a separator, so the folder lands inside it only when DefDestDir
    // ends in one. Example: "/data/dl/" with the title "Photos" gives "/data/dl/Photos/".
    return IncludeTrailingPathDelimiter(Settings.DefDestDir + SanitizeFileName(edtTitle->text(), u'_').trimmed());
}

void TfrmNewProjectWizard::SetDefDestDir()
{
    // A folder the user typed or browsed to is kept.
    if (edtDestDir->text().isEmpty())
        edtDestDir->setText(GetDestFolder());
}

void TfrmNewProjectWizard::FinishClicked()
{
    // Finish can be pressed on any page, so the folder is filled here too when the scan settings
    // page was never reached.
    SetDefDestDir();
    accept();
}

void TfrmNewProjectWizard::showEvent(QShowEvent* event)
{
    TSKForm::showEvent(event);
    // Without an owner nothing brings the wizard to the front for the user.
    if (!parentWidget()) {
        raise();
        activateWindow();
    }
}

bool TfrmNewProjectWizard::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving the field, not the window (a message box, another program) ends its editing.
    if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (watched == edtStartUrl)
                RunGuarded([this] { StartUrlExit(); });
            else if (watched == edtTitle)
                RunGuarded([this] { TitleExit(); });
        }
    }
    return TSKForm::eventFilter(watched, event);
}

// ---- TfrmNewProjectWizard2

TfrmNewProjectWizard2::TfrmNewProjectWizard2()
    : TfrmNewProjectWizard(nullptr)
{
    // The top-level wizard has no owner and stays over other windows while it is open.
    setWindowFlag(Qt::WindowStaysOnTopHint);
}
