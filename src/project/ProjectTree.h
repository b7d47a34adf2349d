#pragma once

#include "project/Project.h"

#include <QAbstractItemModel>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// Kinds of the project tree's nodes; the number is the node's tag.
enum TNodeKind : int {
    nkProject = 0,     // a project, under the root or a folder
    nkProjectRoot = 1, // "My Projects"
    nkFolder = 2,      // a user folder, under the root or a folder
    nkImageRoot = 3,   // kept for older tree files; never created
    nkArchive = 4,     // an open archive, under a project
    nkBrowser = 5,     // "{ Web Browser }"
};

// How the tree orders a node's children: after creating, renaming and dropping only folders
// move (folders first, by name); "Sort Projects" orders every level by kind and name.
enum TSortMode { smOneNode, smFull };

// Picture indexes of the program's image list, as the tree shows them.
namespace TreeImage {
constexpr int ProjectStopped = 3;
constexpr int ProjectQueued = 5;
constexpr int ProjectStarted = 6;
constexpr int ProjectFinished = 9;
constexpr int ProjectFailed = 10;
constexpr int ProjectRoot = 22;
constexpr int Folder = 23;
constexpr int FolderOpen = 24;
constexpr int Archive = 38;
constexpr int Browser = 39;
} // namespace TreeImage

int StatusImageIndex(TVQProjectStatus status);

// Files of text lines in the 8-bit code page, each line ending in CR LF (the tree file, project
// export files). Text the code page cannot hold is written as UTF-8 behind a byte-order mark.
QString CrLfText(const QStringList& lines);
// Throws Exception when the file cannot be read or written; writing replaces atomically.
QStringList ReadLinesFile(const QString& fileName);
void WriteLinesFile(const QString& fileName, const QStringList& lines);

// One node of the project tree. Owned by its parent (top-level nodes by the tree).
class TProjectNode
{
public:
    TNodeKind Kind() const { return FKind; }
    // The caption: a project's title, otherwise the node's own text.
    QString Text() const;
    TVQProject* Project() const { return FProject; }
    bool Expanded() const { return FExpanded; }
    int ImageIndex() const { return FImageIndex; }
    int SelectedImageIndex() const { return FKind == nkFolder ? TreeImage::FolderOpen : FImageIndex; }
    // Null for a top-level node.
    TProjectNode* Parent() const { return FParent; }
    int ChildCount() const { return int(FChildren.size()); }
    TProjectNode* Child(int index) const { return FChildren.at(size_t(index)).get(); }
    // 0 for a top-level node.
    int Level() const;
    // Whether node is this node or lies below it.
    bool Contains(const TProjectNode* node) const;

    // A project node has a parent and is neither a folder nor an open archive.
    bool IsProject() const { return FParent && FKind != nkFolder && FKind != nkArchive; }
    bool IsFolder() const { return FKind == nkFolder; }
    bool IsProjectRoot() const { return FKind == nkProjectRoot; }
    bool IsImageRoot() const { return FKind == nkImageRoot; }
    bool IsArchive() const { return FKind == nkArchive; }
    bool IsBrowser() const { return FKind == nkBrowser; }

private:
    friend class TProjectTree;

    TNodeKind FKind = nkFolder;
    QString FText;
    TVQProject* FProject = nullptr;
    bool FExpanded = false;
    int FImageIndex = 0;
    TProjectNode* FParent = nullptr;
    std::vector<std::unique_ptr<TProjectNode>> FChildren;
};

// What to do with a deleted project's downloads.
struct TDeleteOptions
{
    bool DeleteFiles = false;  // delete the downloaded files too
    bool ToRecycleBin = false; // move them to the trash instead of removing them
};

// The project tree: user folders under the root "My Projects", the projects in them, and the
// special top-level nodes. It is the persistent index of the projects: "prj_tree" in the
// projects folder lists the nodes, one per line (tabs for the depth, then the node's code, CR
// LF, 8-bit code page), and each project line names its project file.
//
// A one-column item model, so that views show it as it is; KindRole, ImageIndexRole,
// SelectedImageIndexRole and FileCountRole carry what a view draws. Project nodes and folders
// are editable (renaming).
//
// Does not own the projects: they belong to the collection given, which the tree fills while
// loading and empties when it deletes projects. Thread: main thread only; model signals and
// the hooks run synchronously on it.
class TProjectTree : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum TRole { KindRole = Qt::UserRole + 1, ImageIndexRole, SelectedImageIndexRole, FileCountRole };

    explicit TProjectTree(TVQProjects* projects, QObject* parent = nullptr);
    ~TProjectTree() override;

    // Connects a project that the tree loads or inserts to its owner (handlers, download
    // manager) before it is used.
    std::function<void(TVQProject*)> OnInitProject;
    // Runs before a project is deleted and freed.
    std::function<void(TVQProject*)> OnDeleteProject;

    TVQProjects* Projects() const { return FProjects; }

    // ---- Nodes
    int TopLevelCount() const { return int(FTopNodes.size()); }
    TProjectNode* TopLevel(int index) const { return FTopNodes.at(size_t(index)).get(); }
    // The first top-level node of the kind, or null.
    TProjectNode* GetNode(TNodeKind kind) const;
    TProjectNode* ProjectRoot() const { return GetNode(nkProjectRoot); }
    TProjectNode* GetNodeByProject(const TVQProject* project) const;
    // The first project node whose first starting address is url.
    TProjectNode* GetNodeByUrl(const QString& url) const;
    // Every node in display order (depth first).
    std::vector<TProjectNode*> AllNodes() const;
    // Whether a project may be created under the node (a folder or the root).
    static bool CanCreateProject(const TProjectNode* node) { return node && (node->IsFolder() || node->IsProjectRoot()); }
    // The node, or its closest ancestor that can take a project; the root when none does.
    TProjectNode* NodeForCreatingProject(TProjectNode* node) const;

    QModelIndex IndexOf(const TProjectNode* node) const;
    TProjectNode* NodeOf(const QModelIndex& index) const;

    // Adds a node (position -1 appends); parent null adds a top-level node.
    TProjectNode* AddNode(TProjectNode* parent, TNodeKind kind, const QString& text, int position = -1);
    // Removes the node and its subtree; projects stay in the collection.
    void RemoveNode(TProjectNode* node);
    // Adds the root "My Projects" as the first top-level node, when there is none.
    TProjectNode* EnsureProjectRoot();
    // Adds "{ Web Browser }" as the first top-level node.
    TProjectNode* AddBrowserEntry();
    // A folder named "New Folder" as the first child, the parent expanded and sorted.
    TProjectNode* NewFolder(TProjectNode* parent);
    void SetExpanded(TProjectNode* node, bool expanded);
    // A project's new name becomes its title; a folder's parent is sorted afterwards.
    // Empty names are refused (false): a project without a title cannot be loaded again.
    bool Rename(TProjectNode* node, const QString& text);
    // Orders the node's children (the top-level nodes for null); smFull orders every level below.
    void Sort(TProjectNode* node, TSortMode mode);
    // Repaints a project node (title, icon, file count).
    void UpdateNode(TProjectNode* node);
    // The node's icon follows the project's status.
    void ProjectStatusChanged(TVQProject* project);

    // ---- Loading and saving
    // The start-up sequence: merges a leftover "prj_tree_old", loads "prj_tree", adds the
    // root when missing (expanded), and recovers project files the tree does not name.
    void Load();
    void LoadProjectTree();
    // Builds nodes from tree lines, loading every project line's project file; lines that
    // name no valid project or carry an unknown code are dropped.
    void LoadFromStrings(const QStringList& lines);
    // Adds every project file of the projects folder that no node names under the root.
    void LoadLostProjects();
    // What loading could not take, one message per project file, for the user; cleared by
    // the call. A project file that does not load is never deleted: it is moved aside to
    // "<name>.damaged" (its working files stay), and the other projects load.
    QStringList TakeLoadProblems();
    // The tree lines. Writes the project file of project when given, else of every project
    // that changed.
    QStringList SaveToStrings(TVQProject* project = nullptr);
    // Writes "prj_tree" (and project files as SaveToStrings). Throws Exception on failure.
    void SaveProjects(TVQProject* project = nullptr);
    static QString TreeFileName();

    // ---- Projects
    // Connects the project, adds it to the collection and appends its node under target (the
    // root when null); saves the tree and the project file. Returns the node, null for no project.
    TProjectNode* InsertProject(TVQProject* project, TProjectNode* target);
    // Finds or creates the folder path under the root: path, else the setting
    // "DefDropProjectFolder", else "{ Drop Basket }"; parts separated by "/" match trimmed and
    // in any letter case. A path of more than MaxFolderDepth folders is refused (Exception)
    // before anything is created.
    TProjectNode* GetDefDropFolderNode(const QString& path);
    // The deepest folder path that imports and drops may create: the tree file indents every
    // node by its depth, so a crafted path of thousands of folders would cost memory and disk
    // by the square of its length.
    static constexpr int MaxFolderDepth = 64;
    // The names of the folders between the root and the node, joined by "/".
    QString FolderPath(const TProjectNode* node) const;

    // ---- Moving
    // A folder or project may go onto a folder, the root or a project (not into itself).
    bool CanMove(const TProjectNode* node, const TProjectNode* target) const;
    // Onto a project: before it; onto a folder or the root: last child. The new parent is
    // sorted and the tree saved.
    void MoveNode(TProjectNode* node, TProjectNode* target);

    // ---- Deleting
    // Deletes the node with its subtree: projects with their files, folders recursively; the
    // root itself stays.
    void DeleteNode(TProjectNode* node, const TDeleteOptions& options);
    // Deletes one project: its downloads when chosen, its empty destination folder, its
    // project file, node, thumbnail file and working files.
    void DeleteProject(TProjectNode* node, const TDeleteOptions& options);
    // Deletes every finished project as DeleteProject does, keeping its downloaded files.
    void DeleteCompletedProjects();

    // ---- Model
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    // The node's expanded state changed in the tree (views follow it).
    void ExpandedChanged(const QModelIndex& index, bool expanded);

private:
    std::vector<std::unique_ptr<TProjectNode>>& ChildrenOf(TProjectNode* parent);
    const std::vector<std::unique_ptr<TProjectNode>>& ChildrenOf(const TProjectNode* parent) const;
    int RowOf(const TProjectNode* node) const;
    // Creates and loads the project of a project file; null (file set aside) when it is invalid.
    TVQProject* LoadProjectFile(const QString& fileName);
    // Gives a project read from a file named after another index a file of its own.
    void AdoptProjectFile(TVQProject* project, const QString& fileName);
    void SetAside(const QString& fileName, const QString& reason);
    // Drops the project from the collection and frees it.
    void FreeProject(TVQProject* project);
    void SortChildren(TProjectNode* parent, TSortMode mode);
    void DeleteChildren(TProjectNode* node, const TDeleteOptions& options);
    void ChangeNode(TProjectNode* node);
    void WriteProjectFile(TVQProject* project);

    TVQProjects* FProjects;
    std::vector<std::unique_ptr<TProjectNode>> FTopNodes;
    QStringList FLoadProblems;
};
