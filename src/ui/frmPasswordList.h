#pragma once

#include "ui/SKForm.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TSitePasswords;

// "Passwords": the site password list on a copy in the dialog; only OK rewrites the list
// (rows without a user name or a password are dropped). Passwords are never drawn in the
// clear: the "Password" column, when shown, only marks the rows that have one.
//
// Thread: main thread only.
class TfrmPasswordList : public TSKForm<QDialog>
{
    Q_OBJECT
public:
    explicit TfrmPasswordList(QWidget* parent = nullptr);

    // One row per list row, then a row with empty fields at the top for every host of the URLs
    // the list lacks.
    void Load(const TSitePasswords& list, const QStringList& urls);
    // The rows as website, user name and password in the clear.
    QList<QStringList> Rows() const;

    // The row of the website (compared in any letter case), or -1.
    int FindWebsite(const QString& website) const;
    void SelectRow(int row);

    void AddClick();
    void EditClick();
    void RemoveClick();
    void ClearClick();
    void ShowPasswordsClick(bool show);

private:
    QTreeWidgetItem* NewRow(const QString& website, const QString& userName, const QString& password, int position);
    void SetRow(QTreeWidgetItem* row, const QString& userName, const QString& password);
    void UpdateButtons();

    QTreeWidget* lvPasswords;
    QPushButton* btnAdd;
    QPushButton* btnEdit;
    QPushButton* btnRemove;
    QPushButton* Button2;
    QCheckBox* cbShowPasswords;
};

// "Edit Password": a website, a user name and a masked password; OK needs all three.
class TfrmEditPassword : public TSKForm<QDialog>
{
    Q_OBJECT
public:
    TfrmEditPassword(const QString& website, const QString& userName, const QString& password, bool websiteEditable,
        QWidget* parent = nullptr);

    QString Website() const;
    QString UserName() const;
    QString Password() const;

    void accept() override;

private:
    QLineEdit* edtWebsite;
    QLineEdit* edtUsername;
    QLineEdit* edtPassword;
    QCheckBox* cbShowPassword;
};

// Runs "Edit Password"; on OK the three values are replaced.
bool EditPassword(QWidget* owner, QString& website, QString& userName, QString& password, bool websiteEditable);

// Opens "Passwords" over the list, with the sites of urls (a project's starting addresses)
// offered as empty rows; true on OK, the list then rewritten and saved.
bool ShowPasswordList(TSitePasswords& list, const QStringList& urls = {}, QWidget* owner = nullptr);
