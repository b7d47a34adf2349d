#pragma once

#include "ui/SKForm.h"

#include <QDialog>

class QTreeWidget;
class QTreeWidgetItem;
class TProjectNode;
class TProjectTree;

// "Select Project Folder": the folders of the project tree (the root and its folders only),
// to pick where dropped projects go. New folders made here exist only in the dialog; the drop
// handling creates missing folders in the real tree when it files a project.
//
// Thread: main thread only.
class TfrmSelectProjectFolder : public TSKForm<QDialog>
{
    Q_OBJECT
public:
    TfrmSelectProjectFolder(const TProjectTree& tree, QWidget* parent = nullptr);

    // Selects the folder of the "/"-separated path (matched trimmed and in any letter case),
    // adding the folders it lacks below the last one found.
    void SelectPath(const QString& path);
    // The selected folder's names below the root joined by "/"; "/" for the root.
    QString SelectedPath() const;
    // Adds a folder under the selected one and selects it; an empty name adds nothing.
    void AddFolder(const QString& name);
    // "New..." and "&New Folder...": asks for the name.
    void NewFolderClick();

    QTreeWidget* Tree() const { return tv; }

private:
    void CopyFolders(const TProjectNode* node, QTreeWidgetItem* item);
    QTreeWidgetItem* NewFolderItem(QTreeWidgetItem* parent, const QString& name, int position);

    QTreeWidget* tv;
};

// Lets the user pick a folder of the tree, starting at path; on OK path receives the choice.
bool SelectProjectFolder(const TProjectTree& tree, QString& path, QWidget* owner = nullptr);
