/*
 * Runs the MIME type editor: a category list on the left and, for the current category, its list
 * of extensions and types on the right. Each category row keeps its mappings as sorted ".ext=type"
 * lines in its own item data. The right-hand list is only a view, rebuilt from those lines
 * whenever the current category changes. Commands edit the lines, and also the view when the shown
 * category is affected. Load fills the rows from a table, and ShowMimeEditor calls Save only after
 * OK, which rebuilds the shared table from the rows in their shown order. A second, smaller dialog
 * edits one mapping and picks its category.
 */
#include "ui/frmMimeEditor.h"

#include "download/MimeTypes.h"
#include "ui/FormControls.h"
#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Item data role on column 0 of each category row, holding its QStringList of lines; AddCategory
// seeds it with an empty list.
constexpr int LinesRole = Qt::UserRole;

// Case-blind ordering used by every lower_bound over the lines, so the lists must stay sorted by
// this same comparison or the searches miss entries.
bool LessNoCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

// Builds the stored form of a mapping: ".txt" and "text/plain" give ".txt=text/plain"; readers
// split it again at the first "=".
QString MimeLine(const QString& ext, const QString& mime)
{
    return ext + u'=' + mime;
}

// A flat, read-only list with whole-row selection and the given column headings, used for both
// lists of the editor.
QTreeWidget* ReportList(const char* name, const QStringList& columns)
{
    auto* list = Named<QTreeWidget>(name);
    list->setHeaderLabels(columns);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    return list;
}

} // namespace

// The dialog works on its own rows; the shared table is rebuilt and written only when exec returns
// Accepted, so Cancel leaves the table and the file as they were.
bool ShowMimeEditor(QWidget* owner)
{
    TfrmMimeEditor form(owner);
    form.Load();
    if (form.exec() != QDialog::Accepted)
        return false;
    form.Save(MimeFileName());
    return true;
}

// ---- TfrmMimeEditor

TfrmMimeEditor::TfrmMimeEditor(QWidget* parent)
    : TSKForm(parent)
{
    setObjectName(QStringLiteral("frmMimeEditor"));
    setWindowTitle(QStringLiteral("Mime Types"));

    lvCats = ReportList("lvCats", {QStringLiteral("Category")});
    lvMimes = ReportList("lvMimes", {QStringLiteral("Extension"), QStringLiteral("Mime Type")});
    lvMimes->header()->resizeSection(0, 90);
    lvMimes->header()->resizeSection(1, 160);
    // The mapping list is ordered by SortMimes after each change rather than by header clicks.
    lvMimes->setSortingEnabled(false);

    btnAddCat = PlainButton("btnAddCat", QStringLiteral("A&dd"));
    btnEditCat = PlainButton("btnEditCat", QStringLiteral("Ed&it"));
    btnRemoveCat = PlainButton("btnRemoveCat", QStringLiteral("Re&move"));
    btnCatUp = PlainButton("btnCatUp", QStringLiteral("Up"));
    btnCatDown = PlainButton("btnCatDown", QStringLiteral("Down"));
    btnAddMime = PlainButton("btnAddMime", QStringLiteral("&Add"));
    btnEditMime = PlainButton("btnEditMime", QStringLiteral("&Edit"));
    btnRemoveMime = PlainButton("btnRemoveMime", QStringLiteral("&Remove"));
    btnDefaults = PlainButton("btnDefaults", QStringLiteral("Restore De&faults"));

    // Wraps a member command in RunGuarded for its button; Up and Down below are connected
    // directly instead.
    const auto guarded = [this](QPushButton* button, void (TfrmMimeEditor::*command)()) {
        connect(button, &QPushButton::clicked, this, [this, command] { RunGuarded([&] { (this->*command)(); }); });
    };
    guarded(btnAddCat, &TfrmMimeEditor::AddCatClick);
    guarded(btnEditCat, &TfrmMimeEditor::EditCatClick);
    guarded(btnRemoveCat, &TfrmMimeEditor::RemoveCatClick);
    connect(btnCatUp, &QPushButton::clicked, this, [this] { MoveCategory(true); });
    connect(btnCatDown, &QPushButton::clicked, this, [this] { MoveCategory(false); });
    guarded(btnAddMime, &TfrmMimeEditor::AddMimeClick);
    guarded(btnEditMime, &TfrmMimeEditor::EditMimeClick);
    guarded(btnRemoveMime, &TfrmMimeEditor::RemoveMimeClick);
    guarded(btnDefaults, &TfrmMimeEditor::DefaultsClick);
    // ShowMappings runs first so that UpdateButtons sees the freshly rebuilt mapping list, which
    // has no current row.
    connect(lvCats, &QTreeWidget::currentItemChanged, this, [this] {
        ShowMappings();
        UpdateButtons();
    });
    connect(lvMimes, &QTreeWidget::currentItemChanged, this, &TfrmMimeEditor::UpdateButtons);
    connect(lvCats, &QTreeWidget::itemDoubleClicked, this, [this] { RunGuarded([this] { EditCatClick(); }); });
    connect(lvMimes, &QTreeWidget::itemDoubleClicked, this, [this] { RunGuarded([this] { EditMimeClick(); }); });

    auto* catButtons = new QVBoxLayout;
    for (QPushButton* button : {btnAddCat, btnEditCat, btnRemoveCat})
        catButtons->addWidget(button);
    catButtons->addSpacing(12);
    catButtons->addWidget(btnCatUp);
    catButtons->addWidget(btnCatDown);
    catButtons->addStretch(1);
    auto* mimeButtons = new QVBoxLayout;
    for (QPushButton* button : {btnAddMime, btnEditMime, btnRemoveMime})
        mimeButtons->addWidget(button);
    mimeButtons->addStretch(1);

    auto* body = new QHBoxLayout;
    body->addWidget(lvCats, 2);
    body->addLayout(catButtons);
    body->addSpacing(8);
    body->addWidget(lvMimes, 3);
    body->addLayout(mimeButtons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btnDefaults);
    bottom->addStretch(1);
    bottom->addWidget(OkCancelButtons(this, QStringLiteral("OK"), QStringLiteral("Cancel"), "btnOk"));
    layout->addLayout(bottom);
    resize(649, 396);
    // Sets the enabled state for an empty dialog, before Load fills the lists.
    UpdateButtons();
}

void TfrmMimeEditor::Load()
{
    // Reads the shared table; DefaultsClick passes a separate one instead.
    Load(MimeTypes());
}

void TfrmMimeEditor::Load(const TMimeTypes& table)
{
    // Clears all rows first, so loading replaces the rows rather than merging into them.
    lvCats->clear();
    // Category 0 and names starting with "*" are skipped and never become rows.
    for (int cat = 1; cat < table.CatCount(); ++cat) {
        if (table.Cat(cat).startsWith(u'*'))
            continue;
        QTreeWidgetItem* row = AddCategory(table.Cat(cat));
        for (int i = 0; i < table.MimeByCatCount(cat); ++i) {
            const QString& mime = table.MimeByCat(cat, i);
            // Each comma-separated extension of a type becomes its own line with a dot added:
            // "htm,html" for "text/html" gives ".htm=text/html" and ".html=text/html". Empty
            // pieces between commas are dropped.
            for (const QString& ext : table.MimeExts(mime).split(u',', Qt::SkipEmptyParts))
                AddLine(row, MimeLine(u'.' + ext, mime));
        }
    }
    // Making the first row current fires currentItemChanged, which fills the mapping list and sets
    // the buttons.
    if (lvCats->topLevelItemCount() > 0)
        lvCats->setCurrentItem(lvCats->topLevelItem(0));
}

void TfrmMimeEditor::Save(const QString& fileName) const
{
    // The shared table is emptied and refilled from the rows in their shown order, so category
    // moves made with Up and Down are kept.
    TMimeTypes& table = MimeTypes();
    table.Clear(true);
    for (int row = 0; row < CategoryCount(); ++row) {
        table.AddCat(CategoryName(row));
        for (const QString& line : CategoryLines(row)) {
            // The first "=" ends the extension because accept refuses one in it; the type after it
            // may still contain more.
            const qsizetype eq = line.indexOf(u'=');
            table.Add(line.left(eq), line.mid(eq + 1));
        }
    }
    table.SaveToFile(fileName);
}

int TfrmMimeEditor::CategoryCount() const
{
    return lvCats->topLevelItemCount();
}

QString TfrmMimeEditor::CategoryName(int row) const
{
    // Expects 0 <= row < CategoryCount().
    return lvCats->topLevelItem(row)->text(0);
}

QStringList TfrmMimeEditor::CategoryLines(int row) const
{
    return lvCats->topLevelItem(row)->data(0, LinesRole).toStringList();
}

void TfrmMimeEditor::SelectCategory(int row)
{
    lvCats->setCurrentItem(lvCats->topLevelItem(row));
}

// Makes current the mapping whose extension matches, ignoring case; the current row stays as it
// was when none matches.
void TfrmMimeEditor::SelectMime(const QString& ext)
{
    for (int i = 0; i < lvMimes->topLevelItemCount(); ++i)
        if (lvMimes->topLevelItem(i)->text(0).compare(ext, Qt::CaseInsensitive) == 0)
            lvMimes->setCurrentItem(lvMimes->topLevelItem(i));
}

QTreeWidgetItem* TfrmMimeEditor::AddCategory(const QString& name)
{
    // Appends the row at the end of the list, with an empty line list.
    auto* row = new QTreeWidgetItem(lvCats, {name});
    row->setData(0, LinesRole, QStringList());
    return row;
}

void TfrmMimeEditor::AddLine(QTreeWidgetItem* cat, const QString& line)
{
    // Works on a copy of the stored list and writes it back, since data() returns a QVariant by
    // value.
    QStringList lines = cat->data(0, LinesRole).toStringList();
    const auto at = std::lower_bound(lines.begin(), lines.end(), line, LessNoCase);
    // A line equal to an existing one apart from case is dropped, so a category never holds it
    // twice.
    if (at != lines.end() && at->compare(line, Qt::CaseInsensitive) == 0)
        return;
    lines.insert(at, line);
    cat->setData(0, LinesRole, lines);
}

bool TfrmMimeEditor::RemoveLine(QTreeWidgetItem* cat, const QString& line)
{
    QStringList lines = cat->data(0, LinesRole).toStringList();
    const auto at = std::lower_bound(lines.begin(), lines.end(), line, LessNoCase);
    // Returns false and changes nothing when the line is absent; EditMimeClick then abandons its
    // edit.
    if (at == lines.end() || at->compare(line, Qt::CaseInsensitive) != 0)
        return false;
    lines.erase(at);
    cat->setData(0, LinesRole, lines);
    return true;
}

bool TfrmMimeEditor::ExtExists(const QString& ext) const
{
    const QString prefix = ext + u'=';
    for (int row = 0; row < CategoryCount(); ++row) {
        const QStringList lines = CategoryLines(row);
        // Lines sort by their extension first: the one at the insertion point is the only candidate.
        const auto at = std::lower_bound(lines.begin(), lines.end(), prefix, LessNoCase);
        if (at != lines.end() && at->startsWith(prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void TfrmMimeEditor::ShowMappings()
{
    // Rebuilt from the current category's lines, which are already in case-blind order; with no
    // current category the list stays empty.
    lvMimes->clear();
    if (QTreeWidgetItem* cat = lvCats->currentItem())
        for (const QString& line : cat->data(0, LinesRole).toStringList()) {
            const qsizetype eq = line.indexOf(u'=');
            AddMime(line.left(eq), line.mid(eq + 1));
        }
}

QTreeWidgetItem* TfrmMimeEditor::AddMime(const QString& ext, const QString& mime)
{
    return new QTreeWidgetItem(lvMimes, {ext, mime});
}

void TfrmMimeEditor::SortMimes()
{
    // Orders the shown rows by extension after an add or edit; the stored lines keep their own
    // order.
    lvMimes->sortItems(0, Qt::AscendingOrder);
}

void TfrmMimeEditor::UpdateButtons()
{
    // row is -1 when no category is current. With three categories and the last one current (row
    // 2), Up is enabled and Down is not.
    const int row = lvCats->currentItem() ? lvCats->indexOfTopLevelItem(lvCats->currentItem()) : -1;
    const bool cat = row >= 0;
    // Mapping commands also need a current category, since they edit that category's lines.
    const bool mime = cat && lvMimes->currentItem();
    btnEditCat->setEnabled(cat);
    btnRemoveCat->setEnabled(cat);
    btnCatUp->setEnabled(cat && row > 0);
    btnCatDown->setEnabled(cat && row < CategoryCount() - 1);
    btnAddMime->setEnabled(cat);
    btnEditMime->setEnabled(mime);
    btnRemoveMime->setEnabled(mime);
}

QString TfrmMimeEditor::InputName(const QString& title, const QString& value, bool& ok)
{
    // ok turns false on Cancel; an empty name confirmed with OK is still returned as accepted.
    return QInputDialog::getText(this, title, QStringLiteral("Name"), QLineEdit::Normal, value, &ok);
}

void TfrmMimeEditor::AddCatClick()
{
    bool ok = false;
    const QString name = InputName(QStringLiteral("Add Category"), {}, ok);
    if (!ok)
        return;
    // New categories go to the end; making one current shows its empty mapping list and updates
    // the buttons through currentItemChanged.
    QTreeWidgetItem* row = AddCategory(name);
    lvCats->setCurrentItem(row);
    lvCats->setFocus();
    lvCats->scrollToItem(row);
}

void TfrmMimeEditor::EditCatClick()
{
    QTreeWidgetItem* row = lvCats->currentItem();
    if (!row)
        return;
    bool ok = false;
    const QString name = InputName(QStringLiteral("Edit Category"), row->text(0), ok);
    if (ok)
        row->setText(0, name);
}

void TfrmMimeEditor::RemoveCatClick()
{
    QTreeWidgetItem* row = lvCats->currentItem();
    // Deleting the item drops its lines with it; nothing reaches the shared table before Save.
    if (row
        && Confirm(
            QStringLiteral("Are you sure you want to remove the %1 category and all its contents?").arg(row->text(0))))
        delete row;
}

void TfrmMimeEditor::MoveCategory(bool up)
{
    QTreeWidgetItem* row = lvCats->currentItem();
    if (!row)
        return;
    // With the row at 2 moving up, row 1 is taken out, which leaves the selected row at 1, and row
    // 1 is put back at 2.
    const int index = lvCats->indexOfTopLevelItem(row);
    const int neighbour = up ? index - 1 : index + 1;
    if (neighbour < 0 || neighbour >= CategoryCount())
        return;
    // The neighbour moves to the other side, so the selection stays on the row it had.
    QTreeWidgetItem* other = lvCats->takeTopLevelItem(neighbour);
    lvCats->insertTopLevelItem(index, other);
    // Current is set again and the buttons are refreshed here because the row's position changed
    // even though the current item may not have, so no signal updates Up and Down.
    lvCats->setCurrentItem(row);
    UpdateButtons();
}

void TfrmMimeEditor::AddMimeClick()
{
    QTreeWidgetItem* selected = lvCats->currentItem();
    if (!selected)
        return;
    // The dialog offers every category by name in row order, so the index it returns is a row
    // index here.
    QStringList names;
    for (int i = 0; i < CategoryCount(); ++i)
        names << CategoryName(i);
    int cat = lvCats->indexOfTopLevelItem(selected);
    QString ext;
    QString mime;
    if (!EditMimeType(this, names, cat, ext, mime))
        return;
    // Extensions must be unique across all categories, not just the target one.
    if (ExtExists(ext)) {
        ShowError(QStringLiteral("Extension \"%1\" already exists.").arg(ext));
        return;
    }
    QTreeWidgetItem* target = lvCats->topLevelItem(cat);
    AddLine(target, MimeLine(ext, mime));
    // A mapping filed under another category is stored only there; the shown list belongs to the
    // current category and stays as it is.
    if (target != selected)
        return;
    QTreeWidgetItem* row = AddMime(ext, mime);
    SortMimes();
    lvMimes->setCurrentItem(row);
    lvMimes->setFocus();
    lvMimes->scrollToItem(row);
}

void TfrmMimeEditor::EditMimeClick()
{
    QTreeWidgetItem* selected = lvCats->currentItem();
    QTreeWidgetItem* row = lvMimes->currentItem();
    if (!selected || !row)
        return;
    QStringList names;
    for (int i = 0; i < CategoryCount(); ++i)
        names << CategoryName(i);
    const QString oldExt = row->text(0);
    const QString oldMime = row->text(1);
    int cat = lvCats->indexOfTopLevelItem(selected);
    QString ext = oldExt;
    QString mime = oldMime;
    if (!EditMimeType(this, names, cat, ext, mime))
        return;
    // The uniqueness check is skipped when the extension is unchanged apart from case, so the
    // mapping does not collide with itself.
    if (ext.compare(oldExt, Qt::CaseInsensitive) != 0 && ExtExists(ext)) {
        ShowError(QStringLiteral("Extension \"%1\" already exists.").arg(ext));
        return;
    }
    // Removing the old line first lets a changed type or category replace it; if the old line
    // cannot be found, nothing is changed.
    if (!RemoveLine(selected, MimeLine(oldExt, oldMime)))
        return;
    QTreeWidgetItem* target = lvCats->topLevelItem(cat);
    AddLine(target, MimeLine(ext, mime));
    // In the same category the shown row is updated in place and resorted. In another category the
    // row leaves this view, and the buttons must follow because the current mapping may be gone.
    if (target == selected) {
        row->setText(0, ext);
        row->setText(1, mime);
        SortMimes();
    } else {
        delete row;
    }
    UpdateButtons();
}

void TfrmMimeEditor::RemoveMimeClick()
{
    QTreeWidgetItem* selected = lvCats->currentItem();
    QTreeWidgetItem* row = lvMimes->currentItem();
    if (!selected || !row)
        return;
    // The line is rebuilt from the shown row's texts to find it among the category's lines; no
    // confirmation is asked.
    RemoveLine(selected, MimeLine(row->text(0), row->text(1)));
    delete row;
    UpdateButtons();
}

void TfrmMimeEditor::DefaultsClick()
{
    if (!Confirm(QStringLiteral("Replace all categories with the default file types?")))
        return;
    // The defaults go into a local table and replace only the dialog's rows; the shared table
    // changes only if OK later leads to Save.
    TMimeTypes defaults;
    defaults.LoadDefault();
    Load(defaults);
}

// ---- TfrmMimeTypeEdit

bool EditMimeType(QWidget* owner, const QStringList& categories, int& category, QString& ext, QString& mime)
{
    // On Cancel, category, ext and mime keep the caller's values.
    TfrmMimeTypeEdit form(categories, category, ext, mime, owner);
    if (form.exec() != QDialog::Accepted)
        return false;
    category = form.Category();
    ext = form.Ext();
    mime = form.Mime();
    return true;
}

TfrmMimeTypeEdit::TfrmMimeTypeEdit(
    const QStringList& categories, int category, const QString& ext, const QString& mime, QWidget* parent)
    : TSKForm(parent)
{
    setObjectName(QStringLiteral("frmMimeTypeEdit"));
    setWindowTitle(QStringLiteral("Mime Type"));
    cbCat = Named<QComboBox>("cbCat");
    cbCat->addItems(categories);
    // category indexes categories, which the editor builds in row order.
    cbCat->setCurrentIndex(category);
    edtExt = Named<QLineEdit>("edtExt", ext);
    edtExt->setPlaceholderText(QStringLiteral(".ext"));
    edtExt->setToolTip(QStringLiteral(".ext"));
    edtMime = Named<QLineEdit>("edtMime", mime);
    // Only the user's typing looks the type up, not the preset text.
    connect(
        edtExt, &QLineEdit::textEdited, this, [this](const QString& text) { edtMime->setText(MimeTypes().Get(text)); });

    auto* layout = new QVBoxLayout(this);
    AddLabeledField(layout, QStringLiteral("&Category:"), cbCat);
    AddLabeledField(layout, QStringLiteral("&Extension:"), edtExt);
    AddLabeledField(layout, QStringLiteral("&Mime Type:"), edtMime);
    layout->addStretch(1);
    layout->addWidget(OkCancelButtons(this, QStringLiteral("OK"), QStringLiteral("Cancel"), "btnOk"));
    resize(241, 233);
}

int TfrmMimeTypeEdit::Category() const
{
    // An index into the categories list passed in, which is a category row of the editor.
    return cbCat->currentIndex();
}

QString TfrmMimeTypeEdit::Ext() const
{
    // " .TXT " gives ".txt", and "txt" also gives ".txt".
    const QString ext = edtExt->text().trimmed().toLower();
    return ext.startsWith(u'.') ? ext : u'.' + ext;
}

QString TfrmMimeTypeEdit::Mime() const
{
    return edtMime->text().trimmed();
}

void TfrmMimeTypeEdit::accept()
{
    // Checked before lower-casing: "." alone fails the length test, so ".a" is the shortest
    // accepted extension.
    const QString ext = edtExt->text().trimmed();
    // "=" would split the stored line in the wrong place.
    if (!ext.startsWith(u'.') || ext.size() < 2 || ext.contains(u'=')) {
        QApplication::beep();
        edtExt->setFocus();
        return;
    }
    // The type needs a "/" somewhere; " text/plain " passes once trimmed.
    if (Mime().isEmpty() || !Mime().contains(u'/')) {
        QApplication::beep();
        edtMime->setFocus();
        return;
    }
    QDialog::accept();
}
