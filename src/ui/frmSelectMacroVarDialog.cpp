/*
 * Offers the naming macros of SKVarItems as a two-column, read-only list and returns the text of
 * the one chosen. The constructor fills one row per table entry and sizes the first column to fit.
 * OK stays disabled until a row is selected, and a double click presses OK. SelectMacro runs the
 * dialog modally and reads SelectedMacro only after it was accepted.
 */
#include "ui/frmSelectMacroVarDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

// The count must agree with the extern declaration in the header. The constructor lists every
// entry in this order, and each Macro text is what a naming template receives.
const TSKVarItem SKVarItems[11] = {
    {"{UrlPath}", "Source Url Path"},
    {"{RefUrlPath}", "Referer Url Path"},
    {"{UrlParam:<name>}", "Url Parameter Value"},
    {"{RefUrlParam:<name>}", "Referer Url Parameter Value"},
    {"{Domain}", "Domain Name"},
    {"{RefDomain}", "Referer Domain Name"},
    {"{FileType}", "File Type (image, video, audio, etc.)"},
    {"{PageTitle}", "Source Page Title"},
    {"{FileName}", "Default File Name"},
    {"{FileExt}", "File Extension"},
    {"{AutoNo}", "Auto Increment Number"},
};

TfrmSelectMacroVarDialog::TfrmSelectMacroVarDialog(QWidget* parent)
    : TSKForm(parent)
{
    setObjectName(QStringLiteral("frmSelectMacroVarDialog"));
    setWindowTitle(QStringLiteral("Select Macro Variable"));
    // A plain dialog frame: no minimise, maximise or help buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    lvVars = new QTreeWidget;
    lvVars->setObjectName(QStringLiteral("lvVars"));
    lvVars->setHeaderLabels({QStringLiteral("Variable"), QStringLiteral("Description")});
    lvVars->setRootIsDecorated(false);
    lvVars->setUniformRowHeights(true);
    // Rows are never edited in place; the table is the only source of the texts.
    lvVars->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvVars->setSelectionMode(QAbstractItemView::SingleSelection);
    lvVars->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Draws grid lines between cells, which the tree view does not draw by itself.
    lvVars->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid palette(mid); "
                                         "border-bottom: 1px solid palette(mid); }"));
    lvVars->header()->setStretchLastSection(true);
    for (const TSKVarItem& var : SKVarItems)
        new QTreeWidgetItem(lvVars, {QString::fromLatin1(var.Macro), QString::fromLatin1(var.Description)});
    // 130 pixels, or more where the font needs it to show every macro whole.
    lvVars->resizeColumnToContents(0);
    // The measured width gets 8 pixels of padding, with a floor of 130. Content measured at 150
    // gives 158, and content measured at 100 gives 130.
    lvVars->header()->resizeSection(0, std::max(130, lvVars->header()->sectionSize(0) + 8));

    btnOk = new QPushButton(QStringLiteral("OK"));
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    // Starts disabled because no row is selected when the dialog opens.
    btnOk->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("Cancel"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Keeps Cancel from becoming the default button when it takes focus, so Enter keeps meaning
    // OK.
    btnCancel->setAutoDefault(false);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(lvVars, &QTreeWidget::itemSelectionChanged, this,
        [this] { btnOk->setEnabled(!lvVars->selectedItems().isEmpty()); });
    connect(lvVars, &QTreeWidget::itemDoubleClicked, this, [this] {
        // The check avoids accepting when the double click left no selected row.
        if (btnOk->isEnabled())
            btnOk->click();
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lvVars, 1);
    layout->addLayout(buttons);
    resize(450, 393);
}

QString TfrmSelectMacroVarDialog::SelectedMacro() const
{
    const QList<QTreeWidgetItem*> selected = lvVars->selectedItems();
    // Single selection means the first selected item is the only one.
    return selected.isEmpty() ? QString() : selected.first()->text(0);
}

std::optional<QString> SelectMacro(QWidget* owner)
{
    // On the stack: the dialog is destroyed when the function returns, after the macro text has
    // been read.
    TfrmSelectMacroVarDialog dialog(owner);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.SelectedMacro();
}
