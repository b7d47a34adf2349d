#pragma once

#include <QStringList>
#include <QStyledItemDelegate>
#include <QTreeWidget>

// The file type check list of the project dialogs: one row per visible category of the MIME
// table, followed by one indented row per MIME type of that category (its extensions, then the
// type in the second column). Category rows are the top-level items, MIME rows their children,
// always expanded. A MIME row's check says whether the project downloads that type;
// checking or clearing a category row is a command that sets all its MIME rows alike, not a
// state derived from them. Checked rows are drawn bold; unchecked category rows a shade darker.
//
// Thread: main thread only. Reads the shared MIME table when filled.
class TMimeCheckList : public QTreeWidget
{
    Q_OBJECT
public:
    // mimeColumnWidth is the width of the MIME type column.
    explicit TMimeCheckList(int mimeColumnWidth, QWidget* parent = nullptr);

    // Rebuilds the rows from the MIME table; hidden categories are left out.
    void FillMimeList();
    // Checks exactly the MIME rows whose type is among types (compared case-insensitively).
    void CheckMimeList(const QStringList& types);
    // The MIME types of the checked MIME rows, in row order.
    QStringList GetCheckedMimeTypes() const;
    // The MIME types of all MIME rows.
    QStringList AllMimeTypes() const;
    // "Edit...": opens the MIME types editor and, when it closes with OK, fills the list again
    // from the edited table with the same types checked.
    void EditMimeTypes();
    // Scrolls so that the category of the first checked MIME row is the top row.
    void ScrollToFirstChecked();
    // Sets every category row, then every MIME row, to select.
    void SelectAllMime(bool select);
    // Lays out the columns and scroll bars again (after the list was shown on another page).
    void RefreshLayout();

    static bool IsCategoryRow(const QTreeWidgetItem* item);

private:
    void ItemChanged(QTreeWidgetItem* item, int column);

    // Set while a category check is copied to its rows, so that their changes do not recurse.
    bool FUpdateCheckboxes = false;
};

// Draws the rows of a TMimeCheckList: checked rows bold, an unchecked category row
// on the window colour darkened by 10 in each component.
class TMimeCheckDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
