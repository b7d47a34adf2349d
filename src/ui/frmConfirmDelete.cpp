/*
 * Asks before deleting folders and projects, or downloaded files, in one modal dialog. The two
 * static entry points build it on the stack, preset its check boxes from the caller's values and
 * run exec(). They copy the boxes back only when Yes was pressed, leaving the caller's values as
 * they were on Cancel.
 */
#include "ui/frmConfirmDelete.h"

#include "project/ProjectTree.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TfrmConfirmDelete::TfrmConfirmDelete(QWidget* parent) : TSKForm(parent)
{
    setObjectName(QStringLiteral("frmConfirmDelete"));
    setWindowTitle(QStringLiteral("Confirm"));
    auto* icon = new QLabel;
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(size, size));
    lblMessage = new QLabel(QStringLiteral("Are you sure you want to delete selected folders and projects?"));
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setWordWrap(true);
    chkDeleteFiles = new QCheckBox(QStringLiteral("Delete Downloaded &Files"));
    chkDeleteFiles->setObjectName(QStringLiteral("chkDeleteFiles"));
    chkRecycleBin = new QCheckBox(QStringLiteral("Delete to the Recycle Bin"));
    chkRecycleBin->setObjectName(QStringLiteral("chkRecycleBin"));
    auto* buttons = new QDialogButtonBox;
    // Default, so Enter in the dialog answers Yes; Cancel's rejected signal is the only path to
    // reject().
    QPushButton* yes = buttons->addButton(QStringLiteral("&Yes"), QDialogButtonBox::YesRole);
    yes->setObjectName(QStringLiteral("btnYes"));
    yes->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* question = new QHBoxLayout;
    question->addWidget(icon, 0, Qt::AlignTop);
    question->addWidget(lblMessage, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(question);
    layout->addWidget(chkDeleteFiles);
    layout->addWidget(chkRecycleBin);
    layout->addWidget(buttons);
}

bool TfrmConfirmDelete::Execute(QWidget* parent, TDeleteOptions& options)
{
    TfrmConfirmDelete dialog(parent);
    dialog.chkDeleteFiles->setChecked(options.DeleteFiles);
    dialog.chkRecycleBin->setChecked(options.ToRecycleBin);
    // Any result but Accepted, closing the window included, returns false and leaves options
    // untouched.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    options.DeleteFiles = dialog.chkDeleteFiles->isChecked();
    options.ToRecycleBin = dialog.chkRecycleBin->isChecked();
    return true;
}

bool TfrmConfirmDelete::ExecuteForFiles(QWidget* parent, const QString& question, bool& toRecycleBin)
{
    TfrmConfirmDelete dialog(parent);
    dialog.lblMessage->setText(question);
    // Hidden rather than removed, so the layout shows only the question, the Recycle Bin box and
    // the buttons.
    dialog.chkDeleteFiles->hide();
    dialog.chkRecycleBin->setChecked(toRecycleBin);
    // Cancel or closing the window returns false and leaves toRecycleBin with the value it came in
    // with.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    toRecycleBin = dialog.chkRecycleBin->isChecked();
    return true;
}
