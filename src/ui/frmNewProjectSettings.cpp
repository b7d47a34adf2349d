/*
 * Builds the new-project dialog from a title field, a digits-only limit field and two check boxes.
 * Execute runs it modally, presets the fields from the caller's variables and copies them back on
 * OK.
 */
#include "ui/frmNewProjectSettings.h"

#include "ui/FormControls.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

TfrmNewProjectSettings::TfrmNewProjectSettings(QWidget* parent) : TSKForm(parent)
{
    setObjectName(QStringLiteral("frmNewProjectSettings"));
    setWindowTitle(QStringLiteral("New Project Settings"));

    edtTitle = Named<QLineEdit>("edtTitle");
    edtTitle->setMinimumWidth(360);
    edtFileLimit = Named<QLineEdit>("edtFileLimit");
    // Accepts only digits, and also an empty field, which toInt later reads as 0.
    edtFileLimit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtFileLimit));
    edtFileLimit->setMaximumWidth(100);
    chkStartImmediately = Named<QCheckBox>("chkStartImmediately", QStringLiteral("&Start Project Immediately"));
    chkCloseBrowserTab = Named<QCheckBox>("chkCloseBrowserTab", QStringLiteral("Close Current &Browser Tab"));

    auto* limitRow = new QHBoxLayout;
    limitRow->addWidget(edtFileLimit);
    limitRow->addWidget(new QLabel(QStringLiteral("(0 = no limit)")));
    limitRow->addStretch();

    auto* fields = new QGridLayout;
    fields->addWidget(BuddyLabel(QStringLiteral("Project &Title:"), edtTitle), 0, 0);
    fields->addWidget(edtTitle, 0, 1);
    fields->addWidget(BuddyLabel(QStringLiteral("File Download Limit:"), edtFileLimit), 1, 0);
    fields->addLayout(limitRow, 1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(chkStartImmediately);
    layout->addWidget(chkCloseBrowserTab);
    layout->addWidget(OkCancelButtons(this, QStringLiteral("OK"), QStringLiteral("Cancel")));
    // Fixes the dialog at its layout's size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool TfrmNewProjectSettings::Execute(QWidget* parent, QString& title, bool& start, bool& closeTab, int& fileLimit)
{
    // A new dialog for each call, destroyed on return, so no state carries over between calls.
    TfrmNewProjectSettings dialog(parent);
    dialog.edtTitle->setText(title);
    dialog.chkStartImmediately->setChecked(start);
    dialog.chkCloseBrowserTab->setChecked(closeTab);
    dialog.edtFileLimit->setText(QString::number(fileLimit));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The title is taken as typed, without trimming.
    title = dialog.edtTitle->text();
    start = dialog.chkStartImmediately->isChecked();
    closeTab = dialog.chkCloseBrowserTab->isChecked();
    // Digits only, but too many of them are no int either.
    fileLimit = dialog.edtFileLimit->text().toInt();
    return true;
}
