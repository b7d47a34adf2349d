/*
 * A two-column tree of file types built from the shared MIME table. FillMimeList makes the
 * category rows and their MIME rows, and CheckMimeList and SelectAllMime set the checks with the
 * widget's signals blocked. The ItemChanged slot copies a check the user makes on a category down
 * to its rows. Column 1 holds a MIME row's type and stays empty on category rows, and every reader
 * uses this to tell the two kinds of row apart. TMimeCheckDelegate draws each row from the check
 * in its column 0.
 */
#include "ui/MimeCheckList.h"

#include "download/MimeTypes.h"
#include "project/StrList.h"
#include "ui/frmMimeEditor.h"

#include <QApplication>
#include <QHeaderView>
#include <QMimeDatabase>
#include <QScrollBar>
#include <QStyle>

namespace {

QIcon StandardIcon(QStyle::StandardPixmap pixmap)
{
    return QApplication::style()->standardIcon(pixmap);
}

QIcon CategoryIcon(const QString& category)
{
    static const QHash<QString, QString> themeNames = {
        {QStringLiteral("images"), QStringLiteral("image-x-generic")},
        {QStringLiteral("audio"), QStringLiteral("audio-x-generic")},
        {QStringLiteral("video"), QStringLiteral("video-x-generic")},
        {QStringLiteral("archives"), QStringLiteral("package-x-generic")},
        {QStringLiteral("documents"), QStringLiteral("x-office-document")},
    };
    // The lookup uses the lowercased name, so "Images" and "images" share an icon; unknown
    // categories get the folder icon.
    const QString name = themeNames.value(category.toLower());
    return name.isEmpty() ? StandardIcon(QStyle::SP_DirIcon) : QIcon::fromTheme(name, StandardIcon(QStyle::SP_DirIcon));
}

QIcon FileTypeIcon(const QString& mimeType)
{
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForName(mimeType);
    const QIcon fallback = StandardIcon(QStyle::SP_FileIcon);
    if (!type.isValid())
        return fallback;
    // Tries the type's own theme icon, then its generic one, then a plain file icon.
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), fallback));
}

} // namespace

TMimeCheckList::TMimeCheckList(int mimeColumnWidth, QWidget* parent)
    : QTreeWidget(parent)
{
    setColumnCount(2);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    setUniformRowHeights(true);
    setItemDelegate(new TMimeCheckDelegate(this));
    header()->setStretchLastSection(false);
    // The extensions column takes all spare width; the MIME column keeps the width it was given.
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::Fixed);
    header()->resizeSection(1, mimeColumnWidth);
    connect(this, &QTreeWidget::itemChanged, this, &TMimeCheckList::ItemChanged);
}

bool TMimeCheckList::IsCategoryRow(const QTreeWidgetItem* item)
{
    return item && !item->parent();
}

void TMimeCheckList::FillMimeList()
{
    // Blocks itemChanged while the rows are built, so ItemChanged copies no checks during filling.
    const QSignalBlocker blocker(this);
    clear();
    TMimeTypes& table = MimeTypes();
    // Categories start at index 1, and a name beginning with '*' marks a category that is not
    // listed.
    for (int cat = 1; cat < table.CatCount(); ++cat) {
        const QString& name = table.Cat(cat);
        if (name.startsWith(u'*'))
            continue;
        auto* category = new QTreeWidgetItem(this, {name});
        category->setIcon(0, CategoryIcon(name));
        category->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        category->setCheckState(0, Qt::Unchecked);
        for (int i = 0; i < table.MimeByCatCount(cat); ++i) {
            const QString& mime = table.MimeByCat(cat, i);
            // Extensions appear as in the table with a space after each comma: "jpg,jpeg" shows as
            // "jpg, jpeg".
            auto* row = new QTreeWidgetItem(category, {table.MimeExts(mime).replace(u',', QStringLiteral(", ")), mime});
            row->setIcon(0, FileTypeIcon(mime));
            row->setFlags(
                Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren);
            row->setCheckState(0, Qt::Unchecked);
        }
    }
    expandAll();
}

void TMimeCheckList::CheckMimeList(const QStringList& types)
{
    // The types go into a sorted TStrList, and each row's type is looked up in it.
    TStrList sorted;
    sorted.SetSorted(true);
    for (const QString& type : types)
        sorted.Add(type);
    int found = 0;
    const QSignalBlocker blocker(this);
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        // Category rows have no type in column 1, so they always end up unchecked.
        const QString mime = (*it)->text(1);
        (*it)->setCheckState(0, !mime.isEmpty() && sorted.Find(mime, found) ? Qt::Checked : Qt::Unchecked);
    }
    viewport()->update();
}

QStringList TMimeCheckList::GetCheckedMimeTypes() const
{
    QStringList types;
    // The iterator needs a non-const tree but only reads here; rows with an empty column 1 are
    // categories and are skipped.
    for (QTreeWidgetItemIterator it(const_cast<TMimeCheckList*>(this)); *it; ++it)
        if ((*it)->checkState(0) == Qt::Checked && !(*it)->text(1).isEmpty())
            types << (*it)->text(1);
    return types;
}

QStringList TMimeCheckList::AllMimeTypes() const
{
    QStringList types;
    for (QTreeWidgetItemIterator it(const_cast<TMimeCheckList*>(this)); *it; ++it)
        if (!(*it)->text(1).isEmpty())
            types << (*it)->text(1);
    return types;
}

void TMimeCheckList::EditMimeTypes()
{
    // These are saved before the editor runs, because refilling from the edited table drops every
    // check; a type the editor removed is simply not found again.
    const QStringList checked = GetCheckedMimeTypes();
    if (!ShowMimeEditor(window()))
        return;
    FillMimeList();
    CheckMimeList(checked);
}

void TMimeCheckList::ScrollToFirstChecked()
{
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        QTreeWidgetItem* item = *it;
        // Category rows are skipped, so the first checked MIME row decides; nothing scrolls when
        // no MIME row is checked.
        if (IsCategoryRow(item) || item->checkState(0) != Qt::Checked)
            continue;
        // The first row is already at the top when the list is new.
        if (indexOfTopLevelItem(item->parent()) > 0) {
            verticalScrollBar()->setValue(0);
            scrollToItem(item->parent(), PositionAtTop);
        }
        return;
    }
}

void TMimeCheckList::SelectAllMime(bool select)
{
    const Qt::CheckState state = select ? Qt::Checked : Qt::Unchecked;
    const QSignalBlocker blocker(this);
    // With signals blocked, ItemChanged does not run, so the second loop sets the MIME rows
    // itself.
    for (int i = 0; i < topLevelItemCount(); ++i)
        topLevelItem(i)->setCheckState(0, state);
    for (int i = 0; i < topLevelItemCount(); ++i)
        for (int j = 0; j < topLevelItem(i)->childCount(); ++j)
            topLevelItem(i)->child(j)->setCheckState(0, state);
    viewport()->update();
}

void TMimeCheckList::RefreshLayout()
{
    doItemsLayout();
    updateGeometries();
}

void TMimeCheckList::ItemChanged(QTreeWidgetItem* item, int column)
{
    // Only a check change on a category row is copied down; the changes this makes to MIME rows
    // come back here and stop at the category test.
    if (column != 0 || !IsCategoryRow(item) || FUpdateCheckboxes)
        return;
    FUpdateCheckboxes = true;
    const Qt::CheckState state = item->checkState(0);
    for (int i = 0; i < item->childCount(); ++i)
        item->child(i)->setCheckState(0, state);
    FUpdateCheckboxes = false;
}

// ---- TMimeCheckDelegate

void TMimeCheckDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The style comes from column 0's check and parent, so both columns of a row are drawn alike.
    const QModelIndex first = index.siblingAtColumn(0);
    const bool checked = first.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    const bool category = !first.parent().isValid();
    QColor background = option->palette.color(QPalette::Base);
    // A checked row is drawn bold. An unchecked category is darkened by 10 in each component: a
    // base of (250, 250, 250) becomes (240, 240, 240), and (5, 20, 8) becomes (0, 10, 0).
    if (checked) {
        option->font.setBold(true);
    } else if (category) {
        // A shade darker, without wrapping a dark component round to a bright one.
        background.setRgb(std::max(background.red() - 10, 0), std::max(background.green() - 10, 0),
            std::max(background.blue() - 10, 0));
    }
    option->backgroundBrush = background;
    // Styles draw a check box's outline a shade darker than the window colour: on a dark
    // list that is the list's own colour, and an unchecked box vanishes. A light window
    // colour for the row gives the outline contrast; nothing else of the row uses it.
    if (background.lightness() < 128)
        option->palette.setColor(QPalette::Window, option->palette.color(QPalette::Text));
}
