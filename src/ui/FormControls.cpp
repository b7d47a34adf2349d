/*
 * Small builders for dialog controls: named buttons that never become the default through focus,
 * labels tied to their controls, an OK/Cancel box wired to a dialog, and two folder pickers.
 */
#include "ui/FormControls.h"

#include "core/FileUtils.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

QPushButton* PlainButton(const char* name, const QString& caption)
{
    auto* button = Named<QPushButton>(name, caption);
    // Without this, a focused button becomes the default and takes Enter away from the dialog's
    // OK.
    button->setAutoDefault(false);
    return button;
}

QLabel* BuddyLabel(const QString& caption, QWidget* buddy)
{
    auto* label = new QLabel(caption);
    label->setBuddy(buddy);
    return label;
}

void AddLabeledField(QVBoxLayout* layout, const QString& caption, QWidget* control)
{
    layout->addWidget(BuddyLabel(caption, control));
    layout->addWidget(control);
}

QDialogButtonBox* OkCancelButtons(QDialog* dialog, const QString& ok, const QString& cancel, const char* okName)
{
    auto* buttons = new QDialogButtonBox;
    QPushButton* okButton = buttons->addButton(ok, QDialogButtonBox::AcceptRole);
    okButton->setObjectName(QString::fromLatin1(okName));
    // OK is made the default, so Enter anywhere in the dialog presses it.
    okButton->setDefault(true);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

void BrowseDestFolder(QWidget* owner, QLineEdit* edit)
{
    const QString dir
        = QFileDialog::getExistingDirectory(owner, QStringLiteral("Select destination folder"), edit->text());
    // A cancelled dialog gives an empty string, which leaves the edit's text as it was.
    if (!dir.isEmpty())
        edit->setText(IncludeTrailingPathDelimiter(dir));
}

QString ChooseFolder(QWidget* parent, const QString& title, const QString& start)
{
    QFileDialog dialog(parent, title, start);
    dialog.setObjectName(QStringLiteral("dlgSelectFolder"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // A cancel and an accept with nothing selected both give the empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}
