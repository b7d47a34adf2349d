#pragma once

#include "ui/SKForm.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TMimeTypes;

// "Mime Types": edits the visible categories of the program's MIME table and their
// ".ext=type" mappings on a private copy. Only Save (after OK) rebuilds the shared table and
// writes "mime.ini"; the hidden categories are not shown and are recreated by the table.
//
// Each category row carries its mappings as a list of ".ext=type" lines, sorted without
// regard to letter case, without duplicates.
//
// Thread: main thread only.
class TfrmMimeEditor : public TSKForm<QDialog>
{
    Q_OBJECT
public:
    explicit TfrmMimeEditor(QWidget* parent = nullptr);

    // Fills the dialog from the shared table, or from the table given.
    void Load();
    void Load(const TMimeTypes& table);
    // Rebuilds the shared table from the dialog and writes it to fileName.
    void Save(const QString& fileName) const;

    QTreeWidgetItem* AddCategory(const QString& name);
    // Whether any category holds a mapping of the extension (with its dot).
    bool ExtExists(const QString& ext) const;
    int CategoryCount() const;
    QString CategoryName(int row) const;
    QStringList CategoryLines(int row) const;
    void SelectCategory(int row);
    void SelectMime(const QString& ext);

    // The commands of the buttons; the ones that ask take their answers from input boxes,
    // the mapping dialog and Confirm.
    void AddCatClick();
    void EditCatClick();
    void RemoveCatClick();
    void MoveCategory(bool up);
    void AddMimeClick();
    void EditMimeClick();
    void RemoveMimeClick();
    // Replaces every category by the built-in table, after asking.
    void DefaultsClick();

private:
    static void AddLine(QTreeWidgetItem* cat, const QString& line);
    static bool RemoveLine(QTreeWidgetItem* cat, const QString& line);
    void ShowMappings();
    QTreeWidgetItem* AddMime(const QString& ext, const QString& mime);
    void SortMimes();
    void UpdateButtons();
    QString InputName(const QString& title, const QString& value, bool& ok);

    QTreeWidget* lvCats;
    QTreeWidget* lvMimes;
    QPushButton* btnAddCat;
    QPushButton* btnEditCat;
    QPushButton* btnRemoveCat;
    QPushButton* btnCatUp;
    QPushButton* btnCatDown;
    QPushButton* btnAddMime;
    QPushButton* btnEditMime;
    QPushButton* btnRemoveMime;
    QPushButton* btnDefaults;
};

// "Mime Type": one mapping. Typing a known extension fills in its type from the shared table.
// OK needs an extension beginning with "." and a type with a "/"; otherwise it beeps and
// focuses the field.
class TfrmMimeTypeEdit : public TSKForm<QDialog>
{
    Q_OBJECT
public:
    TfrmMimeTypeEdit(const QStringList& categories, int category, const QString& ext, const QString& mime,
        QWidget* parent = nullptr);

    int Category() const;
    // Lower case, with its dot.
    QString Ext() const;
    QString Mime() const;

    void accept() override;

private:
    QComboBox* cbCat;
    QLineEdit* edtExt;
    QLineEdit* edtMime;
};

// Runs the mapping dialog; on OK the three values are replaced.
bool EditMimeType(QWidget* owner, const QStringList& categories, int& category, QString& ext, QString& mime);

// Opens "Mime Types"; on OK the shared table is rebuilt and "mime.ini" written. True on OK, so
// that callers refresh their file type lists.
bool ShowMimeEditor(QWidget* owner = nullptr);
