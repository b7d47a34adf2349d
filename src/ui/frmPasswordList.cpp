/*
 * Edits the per-site login list in a three-column table of site, user name and password, where
 * each row keeps the plain password in item data and shows only a fixed mask. Load unscrambles the
 * stored passwords and adds empty rows for the hosts of the given addresses. ShowPasswordList
 * hands the rows back through Assign only after OK. A separate dialog, run through EditPassword,
 * edits one entry and serves both Add and Edit.
 */
#include "ui/frmPasswordList.h"

#include "core/PasswordScrambler.h"
#include "download/SitePasswords.h"
#include "ui/FormControls.h"
#include "ui/MessageBoxes.h"
#include "url/UrlUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Column indexes of the table, also used as the column numbers of the stored list in Load and as
// the field order of each row in Rows.
enum { colWebsite, colUserName, colPassword };
// Holds the plain password on the password column; the cell text itself is only the mask.
constexpr int PasswordRole = Qt::UserRole;
// The same mark for every password, so that not even its length shows.
const QString PasswordMask = QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");

} // namespace

bool ShowPasswordList(TSitePasswords& list, const QStringList& urls, QWidget* owner)
{
    TfrmPasswordList form(owner);
    form.Load(list, urls);
    if (form.exec() != QDialog::Accepted)
        return false;
    // Assign receives the plain, unscrambled values from Rows; Cancel leaves the list untouched.
    list.Assign(form.Rows());
    return true;
}

// ---- TfrmPasswordList

TfrmPasswordList::TfrmPasswordList(QWidget* parent)
    : TSKForm(parent)
{
    setObjectName(QStringLiteral("frmPasswordList"));
    setWindowTitle(QStringLiteral("Passwords"));

    lvPasswords = Named<QTreeWidget>("lvPasswords");
    lvPasswords->setRootIsDecorated(false);
    lvPasswords->setUniformRowHeights(true);
    lvPasswords->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvPasswords->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvPasswords->setHeaderLabels({QStringLiteral("Website"), QStringLiteral("User Name"), QStringLiteral("Password")});
    QHeaderView* header = lvPasswords->header();
    // The site column takes the spare width, the user name starts at 100 pixels, and the password
    // column is fixed at 100.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(colWebsite, QHeaderView::Stretch);
    header->resizeSection(colUserName, 100);
    header->resizeSection(colPassword, 100);
    header->setSectionResizeMode(colPassword, QHeaderView::Fixed);
    // Passwords start hidden; the check box below toggles the column.
    lvPasswords->setColumnHidden(colPassword, true);

    btnAdd = PlainButton("btnAdd", QStringLiteral("&Add"));
    btnEdit = PlainButton("btnEdit", QStringLiteral("&Edit"));
    btnRemove = PlainButton("btnRemove", QStringLiteral("&Remove"));
    // The Clear button; ClearClick empties the table after asking.
    Button2 = PlainButton("Button2", QStringLiteral("&Clear"));
    cbShowPasswords = Named<QCheckBox>("cbShowPasswords", QStringLiteral("&Show Passwords"));
    connect(btnAdd, &QPushButton::clicked, this, [this] { RunGuarded([this] { AddClick(); }); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { RunGuarded([this] { EditClick(); }); });
    connect(btnRemove, &QPushButton::clicked, this, [this] { RunGuarded([this] { RemoveClick(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { RunGuarded([this] { ClearClick(); }); });
    connect(cbShowPasswords, &QCheckBox::toggled, this, &TfrmPasswordList::ShowPasswordsClick);
    connect(lvPasswords, &QTreeWidget::currentItemChanged, this, &TfrmPasswordList::UpdateButtons);
    connect(lvPasswords, &QTreeWidget::itemDoubleClicked, this, [this] { RunGuarded([this] { EditClick(); }); });

    auto* side = new QVBoxLayout;
    for (QPushButton* button : {btnAdd, btnEdit, btnRemove, Button2})
        side->addWidget(button);
    side->addStretch(1);
    auto* body = new QHBoxLayout;
    body->addWidget(lvPasswords, 1);
    body->addLayout(side);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(cbShowPasswords);
    bottom->addStretch(1);
    bottom->addWidget(OkCancelButtons(this, QStringLiteral("&OK"), QStringLiteral("Cancel")));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(bottom);
    resize(465, 418);
    UpdateButtons();
}

void TfrmPasswordList::Load(const TSitePasswords& list, const QStringList& urls)
{
    const TMultiStringList& rows = list.List();
    for (int i = 0; i < rows.Count(); ++i) {
        QString password;
        // Empty stored passwords skip unscrambling. One that fails to unscramble is left empty
        // rather than ending the load, and its row shows as incomplete.
        if (!rows.Items(colPassword, i).isEmpty()) {
            try {
                password = UnscramblePassword(rows.Items(colPassword, i));
            } catch (const std::exception&) {
            }
        }
        // -1 appends, keeping the stored order.
        NewRow(rows.Items(colWebsite, i), rows.Items(colUserName, i), password, -1);
    }
    // Walking the addresses backwards and inserting each one at 0 leaves them on top in their
    // given order: for a then b, b goes in first and a then goes above it.
    for (auto url = urls.crbegin(); url != urls.crend(); ++url) {
        const QString host = UrlHost(*url);
        // Hosts already in the table, compared ignoring case, are skipped, including ones added
        // earlier in this loop, so a repeated host gets one row.
        if (!host.isEmpty() && FindWebsite(host) < 0)
            NewRow(host, {}, {}, 0);
    }
    UpdateButtons();
}

QList<QStringList> TfrmPasswordList::Rows() const
{
    QList<QStringList> rows;
    for (int i = 0; i < lvPasswords->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = lvPasswords->topLevelItem(i);
        // Fields in column order; the password comes from PasswordRole, not from the masked text.
        rows.append({row->text(colWebsite), row->text(colUserName), row->data(colPassword, PasswordRole).toString()});
    }
    return rows;
}

QTreeWidgetItem* TfrmPasswordList::NewRow(
    const QString& website, const QString& userName, const QString& password, int position)
{
    auto* row = new QTreeWidgetItem({website});
    // A negative position appends; otherwise it is an index among the top-level rows.
    if (position < 0)
        lvPasswords->addTopLevelItem(row);
    else
        lvPasswords->insertTopLevelItem(position, row);
    SetRow(row, userName, password);
    return row;
}

void TfrmPasswordList::SetRow(QTreeWidgetItem* row, const QString& userName, const QString& password)
{
    row->setText(colUserName, userName);
    row->setData(colPassword, PasswordRole, password);
    // An empty password shows a blank cell, so a missing value stays visible.
    row->setText(colPassword, password.isEmpty() ? QString() : PasswordMask);
    // Rows the list would drop on OK stand out.
    const bool incomplete = userName.isEmpty() || password.isEmpty();
    // An empty QVariant removes the red again once a row becomes complete.
    for (int column = colWebsite; column <= colPassword; ++column)
        row->setData(column, Qt::ForegroundRole, incomplete ? QVariant(QColor(Qt::red)) : QVariant());
}

int TfrmPasswordList::FindWebsite(const QString& website) const
{
    // Case-blind, so "Abc" finds a row "ABC". Returns the first matching index, or -1.
    const QString key = website.toUpper();
    for (int i = 0; i < lvPasswords->topLevelItemCount(); ++i)
        if (lvPasswords->topLevelItem(i)->text(colWebsite).toUpper() == key)
            return i;
    return -1;
}

void TfrmPasswordList::SelectRow(int row)
{
    lvPasswords->setCurrentItem(lvPasswords->topLevelItem(row));
}

void TfrmPasswordList::UpdateButtons()
{
    // Edit and Remove need a current row; Add and Clear are always available.
    const bool selected = lvPasswords->currentItem();
    btnEdit->setEnabled(selected);
    btnRemove->setEnabled(selected);
}

void TfrmPasswordList::AddClick()
{
    QString website;
    QString userName;
    QString password;
    if (!EditPassword(this, website, userName, password, true))
        return;
    // The new site is checked against every row ignoring case; a duplicate is not added, and the
    // existing row is selected instead.
    if (const int existing = FindWebsite(website); existing >= 0) {
        ShowError(QStringLiteral("Duplicate entry: %1").arg(website));
        SelectRow(existing);
        return;
    }
    // New entries go to the end and become current.
    lvPasswords->setCurrentItem(NewRow(website, userName, password, -1));
}

void TfrmPasswordList::EditClick()
{
    QTreeWidgetItem* row = lvPasswords->currentItem();
    if (!row)
        return;
    QString website = row->text(colWebsite);
    QString userName = row->text(colUserName);
    QString password = row->data(colPassword, PasswordRole).toString();
    // The site is read-only here (false), so only the user name and password change, and SetRow
    // recolors the row.
    if (EditPassword(this, website, userName, password, false))
        SetRow(row, userName, password);
}

void TfrmPasswordList::RemoveClick()
{
    if (QTreeWidgetItem* row = lvPasswords->currentItem(); row && Confirm(QStringLiteral("Are you sure?")))
        delete row;
    // Runs even when nothing was deleted; after a deletion the current row has changed.
    UpdateButtons();
}

void TfrmPasswordList::ClearClick()
{
    // Asks only when there is something to clear.
    if (lvPasswords->topLevelItemCount() > 0 && Confirm(QStringLiteral("Are you sure?")))
        lvPasswords->clear();
    UpdateButtons();
}

void TfrmPasswordList::ShowPasswordsClick(bool show)
{
    // Shows or hides the column only; its cells still hold the mask text.
    lvPasswords->setColumnHidden(colPassword, !show);
}

// ---- TfrmEditPassword

bool EditPassword(QWidget* owner, QString& website, QString& userName, QString& password, bool websiteEditable)
{
    // The caller's values are changed only on OK.
    TfrmEditPassword form(website, userName, password, websiteEditable, owner);
    if (form.exec() != QDialog::Accepted)
        return false;
    website = form.Website();
    userName = form.UserName();
    password = form.Password();
    return true;
}

TfrmEditPassword::TfrmEditPassword(
    const QString& website, const QString& userName, const QString& password, bool websiteEditable, QWidget* parent)
    : TSKForm(parent)
{
    setObjectName(QStringLiteral("frmEditPassword"));
    setWindowTitle(QStringLiteral("Edit Password"));
    edtWebsite = Named<QLineEdit>("edtWebsite", website);
    edtWebsite->setReadOnly(!websiteEditable);
    edtUsername = Named<QLineEdit>("edtUsername", userName);
    edtPassword = Named<QLineEdit>("edtPassword", password);
    edtPassword->setEchoMode(QLineEdit::Password);
    // Unmasks only this field, on the user's own request.
    cbShowPassword = Named<QCheckBox>("cbShowPassword", QStringLiteral("&Show Password"));
    connect(cbShowPassword, &QCheckBox::toggled, this,
        [this](bool show) { edtPassword->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password); });

    auto* layout = new QVBoxLayout(this);
    AddLabeledField(layout, QStringLiteral("&Domain Name or URL:"), edtWebsite);
    AddLabeledField(layout, QStringLiteral("&User Name:"), edtUsername);
    AddLabeledField(layout, QStringLiteral("&Password:"), edtPassword);
    layout->addWidget(cbShowPassword);
    layout->addStretch(1);
    layout->addWidget(OkCancelButtons(this, QStringLiteral("&OK"), QStringLiteral("Cancel")));
    resize(311, 228);
    (websiteEditable ? edtWebsite : edtUsername)->setFocus();
}

QString TfrmEditPassword::Website() const
{
    // Trimmed, so a website of only spaces counts as empty in accept; the user name and password
    // are returned exactly as typed.
    return edtWebsite->text().trimmed();
}

QString TfrmEditPassword::UserName() const
{
    return edtUsername->text();
}

QString TfrmEditPassword::Password() const
{
    return edtPassword->text();
}

void TfrmEditPassword::accept()
{
    // All three fields must be non-empty; otherwise it beeps and the dialog stays open with the
    // focus where it was.
    if (Website().isEmpty() || UserName().isEmpty() || Password().isEmpty()) {
        QApplication::beep();
        return;
    }
    QDialog::accept();
}
