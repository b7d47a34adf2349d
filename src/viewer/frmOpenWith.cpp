/*
 * Builds a modal chooser listing the applications that ApplicationsForFile returns for one file,
 * and starts the one picked. The constructor fills FApps and the list widget in the same order, so
 * a list row is also an index into FApps, and Chosen depends on that to map the current row back
 * to its TDesktopApp. Execute runs the dialog on the stack. Only when the dialog is accepted with
 * a row selected does it call LaunchApplication, and it turns that call's failure text into an
 * Exception.
 */
#include "viewer/frmOpenWith.h"

#include "core/Exception.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TfrmOpenWith::TfrmOpenWith(const QString& fileName, QWidget* parent) : QDialog(parent), FFileName(fileName)
{
    setObjectName(QStringLiteral("frmOpenWith"));
    setWindowTitle(QStringLiteral("Open With"));
    resize(420, 360);
    lblFile = new QLabel(QStringLiteral("Choose the program to open \"%1\":").arg(QFileInfo(fileName).fileName()));
    lblFile->setObjectName(QStringLiteral("lblFile"));
    lblFile->setWordWrap(true);
    lvApps = new QListWidget;
    lvApps->setObjectName(QStringLiteral("lvApps"));
    lvApps->setIconSize(QSize(24, 24));
    FApps = ApplicationsForFile(fileName);
    // Each app adds one list item in FApps order. Reordering or filtering the items without doing
    // the same to FApps would make Chosen return the wrong application.
    for (const TDesktopApp& app : FApps) {
        auto* item = new QListWidgetItem(QIcon::fromTheme(app.Icon), app.Default ? app.Name + QStringLiteral(" (default)") : app.Name);
        item->setToolTip(app.Id);
        lvApps->addItem(item);
    }
    // Preselecting row 0 lets OK work without a click. With an empty list no row is current, OK
    // stays disabled and Chosen stays null.
    if (lvApps->count() > 0)
        lvApps->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Ok)->setEnabled(lvApps->count() > 0);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(lvApps, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblFile);
    layout->addWidget(lvApps, 1);
    if (FApps.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("No installed program declares that it opens files of this type."));
        none->setObjectName(QStringLiteral("lblNoApps"));
        layout->addWidget(none);
    }
    layout->addWidget(buttons);
}

const TDesktopApp* TfrmOpenWith::Chosen() const
{
    const int row = lvApps->currentRow();
    // currentRow is -1 when nothing is selected. The bound check also refuses a row beyond FApps.
    return row >= 0 && row < FApps.size() ? &FApps[row] : nullptr;
}

bool TfrmOpenWith::Execute(const QString& fileName, QWidget* parent)
{
    TfrmOpenWith dialog(fileName, parent);
    // A double click accepts through the same slot as OK, so both paths end here. A null Chosen
    // counts as a cancel.
    if (dialog.exec() != QDialog::Accepted || !dialog.Chosen())
        return false;
    QString error;
    if (!LaunchApplication(*dialog.Chosen(), fileName, &error))
        throw Exception(error);
    return true;
}
