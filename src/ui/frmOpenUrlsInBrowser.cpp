/*
 * Shows the given addresses as a list of check boxes in the given order; Execute returns the
 * checked ones in list order.
 */
#include "ui/frmOpenUrlsInBrowser.h"

#include "ui/FormControls.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

TfrmOpenUrlsInBrowser::TfrmOpenUrlsInBrowser(const QStringList& urls, QWidget* parent) : TSKForm(parent)
{
    setObjectName(QStringLiteral("frmOpenUrlsInBrowser"));
    setWindowTitle(QStringLiteral("Open Links in Browser"));
    resize(519, 367);
    lvUrls = Named<QListWidget>("lvUrls");
    for (int i = 0; i < urls.size(); ++i) {
        auto* item = new QListWidgetItem(urls[i], lvUrls);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Only indexes 0 to 2 start checked: with two addresses both are, and with ten the last
        // seven are not.
        item->setCheckState(i < 3 ? Qt::Checked : Qt::Unchecked);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lvUrls, 1);
    layout->addWidget(OkCancelButtons(this, QStringLiteral("OK"), QStringLiteral("Cancel")));
}

QStringList TfrmOpenUrlsInBrowser::CheckedUrls() const
{
    QStringList checked;
    for (int i = 0; i < lvUrls->count(); ++i)
        if (lvUrls->item(i)->checkState() == Qt::Checked)
            checked << lvUrls->item(i)->text();
    return checked;
}

QStringList TfrmOpenUrlsInBrowser::Execute(const QStringList& urls, QWidget* parent)
{
    TfrmOpenUrlsInBrowser dialog(urls, parent);
    // Cancel and OK with nothing checked both give an empty list.
    return dialog.exec() == QDialog::Accepted ? dialog.CheckedUrls() : QStringList();
}
