/*
 * Runs the template dialog in two modes. In save mode the user types a name, optionally bound to
 * the one host of the project's addresses, or picks an existing row to overwrite; in load mode the
 * user only picks a row. PopulateTemplateList fills the tree from ListTemplates, splitting each
 * file name at its first "@" into a visible name and a hidden host column, and RowTemplateName
 * joins the two back into the file name that GetTemplateName, deletion and the overwrite check
 * use. Signals from the edit, checkbox, list and buttons decide when Select and Delete are
 * enabled. SelectTemplate runs the dialog modally and reads the name once it closes.
 */
#include "ui/frmDeleteTemplates.h"

#include "core/ProgramSettings.h"
#include "ui/MessageBoxes.h"
#include "ui/NewProjectWizard.h"
#include "url/UrlUtils.h"

#include <QCheckBox>
#include <QFile>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

bool IsValidTemplateName(const QString& name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\')
        && !name.contains(QChar(0));
}

TfrmDeleteTemplates::TfrmDeleteTemplates(bool saveMode, const QStringList& addresses, QWidget* parent)
    : TSKForm(parent)
    , FSaveMode(saveMode)
    , FCanBeLocal(!addresses.isEmpty())
{
    setObjectName(QStringLiteral("frmDeleteTemplates"));
    setWindowTitle(QStringLiteral("Select Template"));

    // FHost takes the first host, lower-cased, so "Example.com" and "example.com" match; a later
    // differing host clears FCanBeLocal and ends the loop. While FHost is still empty any host is
    // taken, so a leading empty host does not count against the rest.
    for (const QString& address : addresses) {
        const QString host = BrowserUrlHost(address).toLower();
        if (FHost.isEmpty()) {
            FHost = host;
        } else if (host != FHost) {
            FCanBeLocal = false;
            break;
        }
    }

    pnlName = new QWidget;
    pnlName->setObjectName(QStringLiteral("pnlName"));
    auto* lblName = new QLabel(QStringLiteral("Enter a new template &name:"));
    edtTemplateName = new QLineEdit;
    edtTemplateName->setObjectName(QStringLiteral("edtTemplateName"));
    lblName->setBuddy(edtTemplateName);
    cbLocalTemplate = new QCheckBox(QStringLiteral("Use this template only for %1"));
    cbLocalTemplate->setObjectName(QStringLiteral("cbLocalTemplate"));
    auto* nameLayout = new QVBoxLayout(pnlName);
    nameLayout->setContentsMargins(0, 0, 0, 8);
    nameLayout->addWidget(lblName);
    nameLayout->addWidget(edtTemplateName);
    nameLayout->addWidget(cbLocalTemplate);

    lblTemplates = new QLabel(QStringLiteral("Or select existing &template to overwrite it:"));
    LV = new QTreeWidget;
    LV->setObjectName(QStringLiteral("LV"));
    LV->setColumnCount(2);
    LV->setColumnHidden(1, true);
    LV->setHeaderHidden(true);
    LV->setRootIsDecorated(false);
    LV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LV->setSelectionMode(QAbstractItemView::SingleSelection);
    LV->setSelectionBehavior(QAbstractItemView::SelectRows);
    lblTemplates->setBuddy(LV);

    btnDelete = new QPushButton(QStringLiteral("Delete..."));
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnDelete->setEnabled(false);
    btnDelete->setAutoDefault(false);
    btnSelect = new QPushButton(QStringLiteral("Select"));
    btnSelect->setObjectName(QStringLiteral("btnSelect"));
    btnSelect->setDefault(true);
    btnSelect->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("Cancel"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);

    // Load mode hides the name panel, so the site checkbox is never shown there and the list alone
    // chooses the template.
    if (FSaveMode) {
        btnSelect->setText(QStringLiteral("Save"));
        setWindowTitle(QStringLiteral("Save Template"));
        // The "%1" in the checkbox text is filled with the host only when the site choice is
        // offered; otherwise the box stays hidden and unchecked.
        cbLocalTemplate->setVisible(FCanBeLocal);
        if (FCanBeLocal) {
            cbLocalTemplate->setText(cbLocalTemplate->text().arg(FHost));
            cbLocalTemplate->setChecked(true);
        }
    } else {
        pnlName->hide();
        lblTemplates->setText(QStringLiteral("Available &templates:"));
    }

    // In save mode Select follows the typed text; in load mode it follows the selection, and
    // PopulateTemplateList turns it off.
    connect(edtTemplateName, &QLineEdit::textChanged, this,
        [this](const QString& text) { btnSelect->setEnabled(!text.isEmpty()); });
    edtTemplateName->installEventFilter(this);
    // Toggling the site choice re-reads the list with or without the host, so it shows the files
    // the typed name could overwrite.
    connect(cbLocalTemplate, &QCheckBox::clicked, this, [this] { PopulateTemplateList(); });
    connect(LV, &QTreeWidget::itemSelectionChanged, this, &TfrmDeleteTemplates::SelectionChanged);
    // In save mode the double click has already selected the row, which copies its name into the
    // edit and so enables Select; the click then saves under that name.
    connect(LV, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (btnSelect->isEnabled())
            btnSelect->click();
    });
    connect(btnSelect, &QPushButton::clicked, this, [this] { RunGuarded([this] { SelectClicked(); }); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { RunGuarded([this] { DeleteClicked(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnDelete);
    buttons->addStretch(1);
    buttons->addWidget(btnSelect);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(pnlName);
    layout->addWidget(lblTemplates);
    layout->addWidget(LV, 1);
    layout->addLayout(buttons);
    resize(351, 390);

    PopulateTemplateList();
}

void TfrmDeleteTemplates::PopulateTemplateList()
{
    QStringList names;
    // Save mode asks for host templates only while the site box is checked, with a second argument
    // of true. Load mode asks for them whenever all addresses share one host, and passes true only
    // when they do not.
    if (FSaveMode)
        names = ListTemplates(cbLocalTemplate->isChecked() ? FHost : QString(), true);
    else
        names = ListTemplates(FCanBeLocal ? FHost : QString(), !FCanBeLocal);
    names.sort();
    LV->clear();
    for (const QString& name : names) {
        const qsizetype at = name.indexOf(u'@');
        new QTreeWidgetItem(LV, {name.left(at), at < 0 ? QString() : name.mid(at + 1)});
    }
    // The rebuilt list has nothing selected, so Delete (and in load mode Select) stays off until a
    // row is picked.
    btnDelete->setEnabled(false);
    if (!FSaveMode)
        btnSelect->setEnabled(false);
}

QString TfrmDeleteTemplates::RowTemplateName(const QTreeWidgetItem* item)
{
    return item->text(1).isEmpty() ? item->text(0) : item->text(0) + u'@' + item->text(1);
}

QString TfrmDeleteTemplates::GetTemplateName() const
{
    if (FSaveMode) {
        const QString name = edtTemplateName->text();
        if (cbLocalTemplate->isChecked() && !FHost.isEmpty() && !name.isEmpty())
            return name + u'@' + FHost;
        return name;
    }
    const QList<QTreeWidgetItem*> selected = LV->selectedItems();
    return selected.isEmpty() ? QString() : RowTemplateName(selected.first());
}

void TfrmDeleteTemplates::SelectionChanged()
{
    const QList<QTreeWidgetItem*> selected = LV->selectedItems();
    btnDelete->setEnabled(!selected.isEmpty());
    // In save mode only the name column of a picked row is copied into the edit; the checkbox
    // still decides whether the host is added.
    if (!FSaveMode)
        btnSelect->setEnabled(!selected.isEmpty());
    else if (!selected.isEmpty())
        edtTemplateName->setText(selected.first()->text(0));
}

void TfrmDeleteTemplates::SelectClicked()
{
    if (FSaveMode) {
        // Enter saves without leaving the edit, so the name is cleaned here too.
        edtTemplateName->setText(SanitizeFileName(edtTemplateName->text(), u'_'));
        // The name is read after cleaning, so the validity check, the overwrite test and the
        // caller all see the same file name.
        const QString name = GetTemplateName();
        if (!IsValidTemplateName(name)) {
            ShowError(QStringLiteral("\"%1\" cannot be used as a template name.").arg(edtTemplateName->text()));
            edtTemplateName->setFocus();
            return;
        }
        // An existing file needs confirmation; if the user declines, the dialog stays open.
        if (QFile::exists(Settings.TemplatesDir + name)
            && !Confirm(QStringLiteral("Are you sure you want to overwrite existing template?")))
            return;
    }
    accept();
}

void TfrmDeleteTemplates::DeleteClicked()
{
    const QList<QTreeWidgetItem*> selected = LV->selectedItems();
    if (selected.isEmpty() || !Confirm(QStringLiteral("Are you sure you want to delete selected template?")))
        return;
    // A file that cannot be removed keeps its row; there is nothing more to tell.
    if (QFile::remove(Settings.TemplatesDir + RowTemplateName(selected.first())))
        delete selected.first();
}

bool TfrmDeleteTemplates::eventFilter(QObject* watched, QEvent* event)
{
    // The name is cleaned when the edit loses focus, but not when the whole window loses focus or
    // a popup opens, such as the edit's own context menu, so the text is not rewritten while the
    // user is still working on it.
    if (watched == edtTemplateName && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            edtTemplateName->setText(SanitizeFileName(edtTemplateName->text(), u'_'));
    }
    return TSKForm::eventFilter(watched, event);
}

QString SelectTemplate(bool saveMode, const QStringList& addresses, QWidget* owner)
{
    // The dialog lives on the stack, so its widgets still exist when GetTemplateName reads them
    // after exec returns.
    TfrmDeleteTemplates dialog(saveMode, addresses, owner);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.GetTemplateName();
}
