/*
 * Shows only the folders of a project tree, lets the user pick one or add new ones, and converts
 * between "/"-joined paths and tree items. SelectProjectFolder runs SelectPath, then exec, then
 * SelectedPath, in that order. CopyFolders mirrors the tree's folders recursively at construction.
 * SelectPath walks the path from the root item and creates any missing level on the way. Folders
 * added here are dialog items only and never touch the TProjectTree.
 */
#include "ui/frmSelectProjectFolder.h"

#include "project/ProjectTree.h"
#include "ui/FormControls.h"
#include "ui/ProgramImages.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

bool SelectProjectFolder(const TProjectTree& tree, QString& path, QWidget* owner)
{
    // The starting path is selected before the dialog is shown; path is written only on OK.
    TfrmSelectProjectFolder form(tree, owner);
    form.SelectPath(path);
    if (form.exec() != QDialog::Accepted)
        return false;
    path = form.SelectedPath();
    return true;
}

TfrmSelectProjectFolder::TfrmSelectProjectFolder(const TProjectTree& tree, QWidget* parent)
    : TSKForm(parent)
{
    setObjectName(QStringLiteral("frmSelectProjectFolder"));
    setWindowTitle(QStringLiteral("Select Project Folder"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    tv = Named<QTreeWidget>("tv");
    tv->setHeaderHidden(true);
    tv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* label = new QLabel(QStringLiteral("&Folders:"));
    label->setBuddy(tv);
    // Without a project root the tree stays empty. SelectPath and AddFolder then do nothing, and
    // SelectedPath gives "/".
    if (const TProjectNode* root = tree.ProjectRoot()) {
        auto* item = new QTreeWidgetItem(tv, {root->Text()});
        item->setIcon(0, ProgramIcon(root->ImageIndex()));
        CopyFolders(root, item);
        item->setExpanded(true);
    }

    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("&New Folder..."), this, &TfrmSelectProjectFolder::NewFolderClick);
    tv->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tv, &QWidget::customContextMenuRequested, this,
        [this, menu](const QPoint& pos) { menu->exec(tv->viewport()->mapToGlobal(pos)); });

    auto* newButton = PlainButton("btnNew", QStringLiteral("New..."));
    connect(newButton, &QPushButton::clicked, this, &TfrmSelectProjectFolder::NewFolderClick);
    QDialogButtonBox* buttons = OkCancelButtons(this, QStringLiteral("OK"), QStringLiteral("&Cancel"));

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(newButton);
    bottom->addStretch(1);
    bottom->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(tv, 1);
    layout->addLayout(bottom);
    resize(341, 384);
}

void TfrmSelectProjectFolder::CopyFolders(const TProjectNode* node, QTreeWidgetItem* item)
{
    for (int i = 0; i < node->ChildCount(); ++i) {
        const TProjectNode* child = node->Child(i);
        // Only folder nodes are copied. Anything that is not a folder is skipped together with
        // everything below it.
        if (child->IsFolder())
            CopyFolders(child, NewFolderItem(item, child->Text(), -1));
    }
}

QTreeWidgetItem* TfrmSelectProjectFolder::NewFolderItem(QTreeWidgetItem* parent, const QString& name, int position)
{
    auto* item = new QTreeWidgetItem({name});
    item->setIcon(0, ProgramIcon(TreeImage::Folder));
    // A negative position appends; otherwise the item goes in at that index.
    if (position < 0)
        parent->addChild(item);
    else
        parent->insertChild(position, item);
    return item;
}

void TfrmSelectProjectFolder::SelectPath(const QString& path)
{
    QTreeWidgetItem* node = tv->topLevelItem(0);
    if (!node)
        return;
    // SkipEmptyParts removes doubled and trailing slashes, so "/a//b/" walks "a" then "b".
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        // The comparison is trimmed and case-insensitive on both sides, so " Photos" matches
        // "photos".
        const QString name = part.trimmed().toLower();
        if (name.isEmpty())
            continue;
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < node->childCount() && !next; ++i)
            if (node->child(i)->text(0).trimmed().toLower() == name)
                next = node->child(i);
        // A missing level is inserted as the first child, with the part as typed, and the walk
        // continues inside it. For "Photos/New" where only Photos exists, "New" is created first
        // under Photos and selected.
        if (!next)
            next = NewFolderItem(node, part, 0);
        // Each parent on the path is expanded so the final selection is visible.
        node->setExpanded(true);
        node = next;
    }
    tv->setCurrentItem(node);
    tv->scrollToItem(node);
}

QString TfrmSelectProjectFolder::SelectedPath() const
{
    QStringList names;
    // The loop stops at the root, which has no parent, so the root's name never appears. Root > A
    // > B gives "A/B", with no leading slash.
    for (QTreeWidgetItem* node = tv->currentItem(); node && node->parent(); node = node->parent())
        names.prepend(node->text(0));
    return names.isEmpty() ? QStringLiteral("/") : names.join(u'/');
}

void TfrmSelectProjectFolder::AddFolder(const QString& name)
{
    // With nothing selected, the new folder goes under the root.
    QTreeWidgetItem* parent = tv->currentItem() ? tv->currentItem() : tv->topLevelItem(0);
    if (name.isEmpty() || !parent)
        return;
    QTreeWidgetItem* item = NewFolderItem(parent, name, -1);
    parent->setExpanded(true);
    tv->setCurrentItem(item);
}

void TfrmSelectProjectFolder::NewFolderClick()
{
    bool ok = false;
    // ok stays false on Cancel, so nothing is added; an accepted empty name is ignored by
    // AddFolder.
    const QString name = QInputDialog::getText(
        this, QStringLiteral("New Folder"), QStringLiteral("&Folder Name:"), QLineEdit::Normal, {}, &ok);
    if (ok)
        AddFolder(name);
}
