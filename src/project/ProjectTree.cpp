/*
 * Keeps the project tree shown in the user interface as a Qt item model. Nodes own their children
 * through unique_ptr vectors, with the top level in FTopNodes. A project node points at a project
 * of the FProjects collection, and its model index carries the node pointer itself. Load rebuilds
 * the tree from the "prj_tree" file, where each line is tabs for depth followed by a code, loading
 * each named project file. It then adds any suffix-less hexadecimal project files the tree did not
 * name under the root. SaveProjects writes the codes back and also writes the project files that
 * need it. All structural changes go through AddNode, RemoveNode, MoveNode and SortChildren so
 * that views receive Qt's begin/end notifications. Load failures collect in FLoadProblems until
 * TakeLoadProblems.
 */
#include "project/ProjectTree.h"

#include "core/AnsiCodec.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/ProgramSettings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

// The silent diagnostic trace (enable with QT_LOGGING_RULES="skarvo.projects.debug=true").
Q_LOGGING_CATEGORY(lcProjects, "skarvo.projects", QtInfoMsg)

namespace {

// The line codes of the tree file. A project code is followed by Hex8 of the project's index,
// which is also its file name in ProjectsDir. A folder code is followed by '+' or '-' for
// expanded, then the name.
const QString kProjectCode = QStringLiteral("/p/");
const QString kRootCode = QStringLiteral("/pr/");
const QString kImageRootCode = QStringLiteral("/ir/");
const QString kFolderCode = QStringLiteral("/f/");
const QString kUnknownCode = QStringLiteral("/unknown/");

// A line of the tree file ends at CR, LF or NUL: a name must not hold them.
QString OneLine(QString name)
{
    // Each break becomes a space, so a saved folder name can never split into a second tree line.
    for (QChar& c : name)
        if (c == u'\r' || c == u'\n' || c == u'\0')
            c = u' ';
    return name;
}

// Removes the folder when nothing but empty folders lies in it, at any depth. A folder is
// only ever removed empty, so a file that appears meanwhile is never lost.
void RemoveFolderWithoutFiles(const QString& dir)
{
    const QString path = ExcludeTrailingPathDelimiter(dir);
    // A missing or empty path, or one that is no directory, is left alone.
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return;
    QStringList folders;
    // Hidden and system entries are listed too, so such a file also keeps the folder.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // A single file or symbolic link anywhere, even one pointing to a folder, stops the
        // function before anything is removed.
        if (info.isSymLink() || !info.isDir())
            return;
        folders << info.filePath();
    }
    // Deepest first.
    std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : folders)
        QDir().rmdir(folder);
    QDir().rmdir(path);
}

// Deletes the files without asking and without reporting failures; directories stay.
void DeleteFilesQuietly(const QStringList& files, bool toRecycleBin)
{
    for (const QString& file : files) {
        const QFileInfo info(file);
        // Missing paths and directories are skipped.
        if (!info.exists() || info.isDir())
            continue;
        // Moved to the trash only when asked; when that move fails or was not asked for, the file
        // is removed for good.
        if (!(toRecycleBin && QFile::moveToTrash(file)))
            QFile::remove(file);
    }
}

// Insertion sort: stable, and safe with the tree's orders, which call nodes of different
// kinds equal and are therefore no strict weak ordering.
template <class Less> void StableInsertionSort(std::vector<std::unique_ptr<TProjectNode>>& list, Less less)
{
    for (size_t i = 1; i < list.size(); ++i) {
        size_t j = i;
        // Walks left only past elements that are strictly greater, so equal elements keep their
        // order. Example: in [folder "b", project, folder "a"], folder "a" moves to the front,
        // while the project keeps its place relative to other non-folders.
        while (j > 0 && less(list[i].get(), list[j - 1].get()))
            --j;
        if (j != i) {
            auto item = std::move(list[i]);
            list.erase(list.begin() + qsizetype(i));
            list.insert(list.begin() + qsizetype(j), std::move(item));
        }
    }
}

} // namespace

// Every line ends in CR LF, the last one included; an empty list gives an empty text.
QString CrLfText(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

QStringList ReadLinesFile(const QString& fileName)
{
    QFile file(fileName);
    OpenForReading(file);
    return SplitTextLines(FromAnsiOrUtf8(file.readAll()));
}

void WriteLinesFile(const QString& fileName, const QStringList& lines)
{
    WriteFileAtomically(fileName, ToAnsiOrUtf8(CrLfText(lines)));
}

// psStopped, and any status not listed, shows the stopped image.
int StatusImageIndex(TVQProjectStatus status)
{
    switch (status) {
    case psQueued:
        return TreeImage::ProjectQueued;
    case psStarted:
        return TreeImage::ProjectStarted;
    case psFinished:
        return TreeImage::ProjectFinished;
    case psFailed:
        return TreeImage::ProjectFailed;
    case psStopped:
        break;
    }
    return TreeImage::ProjectStopped;
}

// ---- TProjectNode

QString TProjectNode::Text() const
{
    // A project node shows the project's current title, so a rename needs no copy in the node.
    return FProject ? FProject->Title() : FText;
}

// Counts ancestors: a top-level node has level 0.
int TProjectNode::Level() const
{
    int level = 0;
    for (const TProjectNode* p = FParent; p; p = p->FParent)
        ++level;
    return level;
}

// True also when node is this node itself, since the walk starts at node.
bool TProjectNode::Contains(const TProjectNode* node) const
{
    for (; node; node = node->FParent)
        if (node == this)
            return true;
    return false;
}

// ---- TProjectTree

TProjectTree::TProjectTree(TVQProjects* projects, QObject* parent) : QAbstractItemModel(parent), FProjects(projects)
{
}

TProjectTree::~TProjectTree() = default;

std::vector<std::unique_ptr<TProjectNode>>& TProjectTree::ChildrenOf(TProjectNode* parent)
{
    // A null parent stands for the top level.
    return parent ? parent->FChildren : FTopNodes;
}

const std::vector<std::unique_ptr<TProjectNode>>& TProjectTree::ChildrenOf(const TProjectNode* parent) const
{
    return parent ? parent->FChildren : FTopNodes;
}

// A linear search of the parent's list; -1 when the node is not there.
int TProjectTree::RowOf(const TProjectNode* node) const
{
    const auto& list = ChildrenOf(node->FParent);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == node)
            return int(i);
    return -1;
}

// Searches only the top level and returns the first node of that kind.
TProjectNode* TProjectTree::GetNode(TNodeKind kind) const
{
    for (const auto& node : FTopNodes)
        if (node->FKind == kind)
            return node.get();
    return nullptr;
}

std::vector<TProjectNode*> TProjectTree::AllNodes() const
{
    std::vector<TProjectNode*> result;
    // Depth-first, each parent before its children, in row order.
    const std::function<void(const std::vector<std::unique_ptr<TProjectNode>>&)> walk = [&](const auto& list) {
        for (const auto& node : list) {
            result.push_back(node.get());
            walk(node->FChildren);
        }
    };
    walk(FTopNodes);
    return result;
}

TProjectNode* TProjectTree::GetNodeByProject(const TVQProject* project) const
{
    // A null project finds nothing; otherwise every node is visited.
    if (!project)
        return nullptr;
    for (TProjectNode* node : AllNodes())
        if (node->FProject == project)
            return node;
    return nullptr;
}

TProjectNode* TProjectTree::GetNodeByUrl(const QString& url) const
{
    for (TProjectNode* node : AllNodes())
        if (node->IsProject() && node->FProject && node->FProject->StartUrls().Count() > 0
            && node->FProject->StartUrls().Strings(0) == url)
            return node;
    return nullptr;
}

TProjectNode* TProjectTree::NodeForCreatingProject(TProjectNode* node) const
{
    // Climbs to the nearest ancestor that may take projects, or the project root when none can.
    while (node && !CanCreateProject(node))
        node = node->FParent;
    return node ? node : ProjectRoot();
}

QModelIndex TProjectTree::IndexOf(const TProjectNode* node) const
{
    // A null node gives the invalid index, which Qt reads as the invisible root above the top
    // level.
    if (!node)
        return {};
    return createIndex(RowOf(node), 0, const_cast<TProjectNode*>(node));
}

TProjectNode* TProjectTree::NodeOf(const QModelIndex& index) const
{
    // An index of another model yields null rather than a foreign pointer.
    return index.isValid() && index.model() == this ? static_cast<TProjectNode*>(index.internalPointer()) : nullptr;
}

TProjectNode* TProjectTree::AddNode(TProjectNode* parent, TNodeKind kind, const QString& text, int position)
{
    auto& list = ChildrenOf(parent);
    // A negative or too large position appends. Example: with three children, position 7 gives row
    // 3.
    const int row = position < 0 || position > int(list.size()) ? int(list.size()) : position;
    auto node = std::make_unique<TProjectNode>();
    node->FKind = kind;
    node->FText = text;
    node->FParent = parent;
    switch (kind) {
    case nkProjectRoot:
        node->FImageIndex = TreeImage::ProjectRoot;
        break;
    case nkFolder:
        node->FImageIndex = TreeImage::Folder;
        break;
    case nkArchive:
        node->FImageIndex = TreeImage::Archive;
        break;
    case nkBrowser:
        node->FImageIndex = TreeImage::Browser;
        break;
    case nkProject:
    case nkImageRoot:
        node->FImageIndex = TreeImage::ProjectStopped;
        break;
    }
    TProjectNode* result = node.get();
    // The views are told before the vector changes and again after, as Qt requires.
    beginInsertRows(IndexOf(parent), row, row);
    list.insert(list.begin() + row, std::move(node));
    endInsertRows();
    return result;
}

void TProjectTree::RemoveNode(TProjectNode* node)
{
    if (!node)
        return;
    auto& list = ChildrenOf(node->FParent);
    const int row = RowOf(node);
    beginRemoveRows(IndexOf(node->FParent), row, row);
    // Erasing the unique_ptr destroys the node and its whole subtree.
    list.erase(list.begin() + row);
    endRemoveRows();
}

TProjectNode* TProjectTree::EnsureProjectRoot()
{
    if (TProjectNode* root = ProjectRoot())
        return root;
    // Created at row 0 and expanded, so the root is always the first top-level node.
    TProjectNode* root = AddNode(nullptr, nkProjectRoot, QStringLiteral("My Projects"), 0);
    root->FExpanded = true;
    return root;
}

TProjectNode* TProjectTree::AddBrowserEntry()
{
    return AddNode(nullptr, nkBrowser, QStringLiteral("{ Web Browser }"), 0);
}

TProjectNode* TProjectTree::NewFolder(TProjectNode* parent)
{
    // Inserted at row 0, then sorted, which under smOneNode places it among the folders by name;
    // the parent is expanded so the new folder shows.
    TProjectNode* folder = AddNode(parent, nkFolder, QStringLiteral("New Folder"), 0);
    SetExpanded(parent, true);
    SortChildren(parent, smOneNode);
    return folder;
}

void TProjectTree::SetExpanded(TProjectNode* node, bool expanded)
{
    // The root can never be collapsed.
    if (!node || node->FExpanded == expanded || (node->IsProjectRoot() && !expanded))
        return;
    node->FExpanded = expanded;
    Q_EMIT ExpandedChanged(IndexOf(node), expanded);
}

bool TProjectTree::Rename(TProjectNode* node, const QString& text)
{
    // Only projects and folders can be renamed, and a name of only whitespace is refused.
    if (!node || !(node->IsProject() || node->IsFolder()) || text.trimmed().isEmpty())
        return false;
    if (node->FProject) {
        node->FProject->SetTitle(text);
        ChangeNode(node);
    } else {
        node->FText = text;
        ChangeNode(node);
        // Folders are ordered by name, so a renamed folder may need to move; projects keep their
        // place under smOneNode.
        SortChildren(node->FParent, smOneNode);
    }
    return true;
}

void TProjectTree::Sort(TProjectNode* node, TSortMode mode)
{
    SortChildren(node, mode);
}

void TProjectTree::SortChildren(TProjectNode* parent, TSortMode mode)
{
    auto& list = ChildrenOf(parent);
    // Folders come before all else, and folders are ordered by case-sensitive name. Under smFull,
    // nodes of the same kind are ordered by name too. Everything else compares equal, so two
    // projects "b" and "a" keep their order under smOneNode.
    const auto less = [mode](const TProjectNode* a, const TProjectNode* b) {
        if (a->IsFolder() != b->IsFolder())
            return a->IsFolder();
        if (a->IsFolder() || (mode == smFull && a->FKind == b->FKind))
            return a->Text().compare(b->Text(), Qt::CaseSensitive) < 0;
        return false;
    };
    // Reorder only when the order changes, so that views keep their state otherwise.
    bool changed = false;
    // Stops at the first pair that is out of order.
    for (size_t i = 1; i < list.size() && !changed; ++i)
        changed = less(list[i].get(), list[i - 1].get());
    if (changed) {
        Q_EMIT layoutAboutToBeChanged({IndexOf(parent)}, QAbstractItemModel::VerticalSortHint);
        // Node pointers are taken from the persistent indexes before rows move and mapped to their
        // new rows afterwards, so selections and the current item follow their nodes.
        const QModelIndexList persistent = persistentIndexList();
        std::vector<TProjectNode*> nodes;
        for (const QModelIndex& index : persistent)
            nodes.push_back(NodeOf(index));
        StableInsertionSort(list, less);
        QModelIndexList updated;
        for (TProjectNode* node : nodes)
            updated << IndexOf(node);
        changePersistentIndexList(persistent, updated);
        Q_EMIT layoutChanged({IndexOf(parent)}, QAbstractItemModel::VerticalSortHint);
    }
    // smFull recurses into every child; smOneNode sorts just this level.
    if (mode == smFull)
        for (const auto& node : list)
            SortChildren(node.get(), mode);
}

void TProjectTree::ChangeNode(TProjectNode* node)
{
    const QModelIndex index = IndexOf(node);
    Q_EMIT dataChanged(index, index);
}

void TProjectTree::UpdateNode(TProjectNode* node)
{
    if (node && node->IsProject())
        ChangeNode(node);
}

void TProjectTree::ProjectStatusChanged(TVQProject* project)
{
    if (TProjectNode* node = GetNodeByProject(project)) {
        // The node image follows the project status through StatusImageIndex.
        node->FImageIndex = StatusImageIndex(project->Status());
        ChangeNode(node);
    }
}

// ---- Loading and saving

QString TProjectTree::TreeFileName()
{
    return Settings.ProjectsDir + QStringLiteral("prj_tree");
}

void TProjectTree::Load()
{
    // The views drop their indexes before the nodes they point at are destroyed.
    beginResetModel();
    FTopNodes.clear();
    endResetModel();

    // A tree file left over by an interrupted save of older versions joins the current one.
    const QString oldFile = Settings.ProjectsDir + QStringLiteral("prj_tree_old");
    if (QFile::exists(oldFile)) {
        const bool hasTree = QFile::exists(TreeFileName());
        QStringList lines = hasTree ? ReadLinesFile(TreeFileName()) : QStringList();
        QStringList oldLines = ReadLinesFile(oldFile);
        // When a current tree exists, the old file's first line is dropped and the rest is
        // appended. The merged list replaces the tree file and the old file is removed.
        if (hasTree && !oldLines.isEmpty())
            oldLines.removeFirst();
        WriteLinesFile(TreeFileName(), lines + oldLines);
        QFile::remove(oldFile);
    }
    // The tree file goes first so that its projects hold their indexes; the root is then
    // guaranteed, and LoadLostProjects skips every index already loaded.
    LoadProjectTree();
    EnsureProjectRoot();
    LoadLostProjects();
    SetExpanded(ProjectRoot(), true);
}

void TProjectTree::LoadProjectTree()
{
    if (QFile::exists(TreeFileName()))
        LoadFromStrings(ReadLinesFile(TreeFileName()));
}

void TProjectTree::LoadFromStrings(const QStringList& lines)
{
    // Skipped lines never become previous, so the lines below them attach relative to the last
    // kept node.
    TProjectNode* previous = nullptr; // the last line's node that was kept
    for (const QString& line : lines) {
        int depth = 0;
        while (depth < line.size() && line[depth] == u'\t')
            ++depth;
        const QString code = line.mid(depth);

        // Climb from the previous node to the new node's parent; a line more than one level
        // deeper becomes the previous node's child.
        TProjectNode* parent = previous;
        if (previous) {
            // climb = previous level - depth + 1. Example: previous at level 2 and a line at depth
            // 1 gives climb 2, so the parent is previous's grandparent at level 0 and the new node
            // lands at level 1. Depth 3 or 5 gives climb 0 or less, so the node becomes previous's
            // child. Climbing past the top makes the parent null, which is the top level.
            for (int climb = previous->Level() - depth + 1; climb > 0 && parent; --climb)
                parent = parent->FParent;
        }

        TProjectNode* node = nullptr;
        if (code.startsWith(kProjectCode)) {
            const QString name = code.mid(kProjectCode.size());
            quint32 index = 0;
            // Only a project file name (hexadecimal digits) ever names a file to read or delete.
            if (!ParseHex32(name, index))
                continue;
            const QString fileName = Settings.ProjectsDir + name;
            // Skips a line whose file is missing and a second line naming an index that is already
            // loaded.
            if (!QFileInfo(fileName).isFile() || FProjects->GetItemByIndex(qint32(index)))
                continue;
            TVQProject* project = LoadProjectFile(fileName);
            if (!project)
                continue;
            node = AddNode(parent, nkProject, QString());
            node->FProject = project;
            node->FImageIndex = StatusImageIndex(project->Status());
        } else if (code == kRootCode) {
            // One root, always at the top.
            if (ProjectRoot())
                continue;
            node = AddNode(nullptr, nkProjectRoot, QStringLiteral("My Projects"));
            node->FExpanded = true;
        } else if (code.startsWith(kFolderCode)) {
            const QString rest = code.mid(kFolderCode.size());
            // The first character after the code is the expanded flag. Example: "/f/+Music" gives
            // an expanded folder "Music".
            node = AddNode(parent, nkFolder, rest.mid(1));
            node->FExpanded = rest.startsWith(u'+');
        } else {
            // Every other code, including the image root and unknown codes, is skipped.
            continue;
        }
        previous = node;
    }
}

TVQProject* TProjectTree::LoadProjectFile(const QString& fileName)
{
    // The project joins the collection before loading, so each failure path must take it out again
    // with FreeProject.
    TVQProject* project = FProjects->Items(FProjects->CreateNewProject(nullptr));
    if (OnInitProject)
        OnInitProject(project);
    try {
        project->LoadFromFile(fileName);
        // A file without a title or a start address counts as invalid.
        if (project->Title().isEmpty() || project->StartUrls().Count() == 0)
            throw Exception(QStringLiteral("Invalid project file"));
    } catch (const std::exception& e) {
        // The message goes only to the debug trace; the user sees the problem through SetAside.
        qCDebug(lcProjects).noquote() << QStringLiteral("MAIN %1 - %2").arg(fileName, ExceptionMessage(e));
        FreeProject(project);
        SetAside(fileName, ExceptionMessage(e));
        return nullptr;
    }
    // A file named after the index it holds keeps that name, and only the uniqueness of the index
    // is checked; any other file is adopted.
    if (QFileInfo(fileName).fileName() == Hex8(quint32(project->Index())))
        FProjects->EnsureUniqueIndex(project);
    else
        AdoptProjectFile(project, fileName);
    return project;
}

void TProjectTree::AdoptProjectFile(TVQProject* project, const QString& fileName)
{
    // An index is usable when it is positive and belongs to no project, or to this one.
    const auto unused = [&](qint32 index) {
        const TVQProject* owner = FProjects->GetItemByIndex(index);
        return index > 0 && (!owner || owner == project);
    };
    const auto fileOf = [](qint32 index) { return Settings.ProjectsDir + Hex8(quint32(index)); };
    quint32 named = 0;
    ParseHex32(QFileInfo(fileName).fileName(), named);
    // A copy of a project, or a file whose index was damaged: the project takes the index it
    // holds when no other project has it, else the one its file is named after, so that it
    // never replaces the file of another project.
    qint32 index = project->Index();
    // The index held by the project is kept when it is usable and no file carries its name.
    // Otherwise the index the file is named after is tried, then random ones, until one is usable
    // and either is the file's own name or names no file. Example: file "0000002A" holding index
    // 7, which another project has, is given index 42 and is rewritten in place. An unparsable
    // file name gives 0, which is never usable, so a random index follows.
    if (!unused(index) || QFileInfo::exists(fileOf(index))) {
        index = qint32(named);
        while (!unused(index) || (index != qint32(named) && QFileInfo::exists(fileOf(index))))
            index = TVQProject::RandomIndex();
    }
    project->ChangeIndex(index);
    // Written under its own name before the file it came from goes.
    try {
        // The new file is written before the old one is removed, so a failed write loses nothing;
        // the problem is recorded and the old file stays.
        WriteProjectFile(project);
    } catch (const std::exception& e) {
        FLoadProblems << QStringLiteral("The project file %1 could not be written (%2).")
                             .arg(QDir::toNativeSeparators(fileOf(index)), ExceptionMessage(e));
        return;
    }
    // When the new name is the same file, it is the one just written and must stay.
    if (fileOf(index) != fileName)
        QFile::remove(fileName);
}

void TProjectTree::SetAside(const QString& fileName, const QString& reason)
{
    const QString aside = DamagedFileName(fileName);
    // When the rename fails, the problem is still recorded, without the new location.
    if (QFile::rename(fileName, aside))
        FLoadProblems << QStringLiteral("The project file %1 could not be loaded (%2). It was moved to %3.")
                             .arg(QDir::toNativeSeparators(fileName), reason, QDir::toNativeSeparators(aside));
    else
        FLoadProblems << QStringLiteral("The project file %1 could not be loaded (%2).")
                             .arg(QDir::toNativeSeparators(fileName), reason);
}

QStringList TProjectTree::TakeLoadProblems()
{
    // Empties this object's list and appends the collection's problems after it.
    return std::exchange(FLoadProblems, {}) + FProjects->TakeLoadProblems();
}

void TProjectTree::LoadLostProjects()
{
    const QDir dir(Settings.ProjectsDir);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files, QDir::Name)) {
        quint32 index = 0;
        // Only files with no suffix, whose names parse as hexadecimal and give a positive index.
        if (!info.suffix().isEmpty() || !ParseHex32(info.fileName(), index) || qint32(index) <= 0)
            continue;
        // Projects already placed from the tree file are skipped.
        if (FProjects->GetItemByIndex(qint32(index)))
            continue;
        if (TVQProject* project = LoadProjectFile(info.filePath())) {
            // Each lost project goes under the project root, which is created first if needed.
            TProjectNode* node = AddNode(EnsureProjectRoot(), nkProject, QString());
            node->FProject = project;
            node->FImageIndex = StatusImageIndex(project->Status());
        }
    }
}

void TProjectTree::WriteProjectFile(TVQProject* project)
{
    project->SaveToFile(project->ProjectFileName());
}

QStringList TProjectTree::SaveToStrings(TVQProject* project)
{
    QStringList lines;
    // Walks each parent before its children and writes one line per node, with tabs equal to its
    // level. A project file is written when it is the given project, or, with no project given,
    // when it has changed. Example: the expanded folder "Music" directly under the root gives a
    // tab followed by "/f/+Music".
    const std::function<void(const TProjectNode*)> walk = [&](const TProjectNode* node) {
        QString code;
        if (node->IsProject() && node->FProject) {
            TVQProject* p = node->FProject;
            if (p == project || (!project && p->Changed()))
                WriteProjectFile(p);
            code = kProjectCode + Hex8(quint32(p->Index()));
        } else if (node->IsProjectRoot()) {
            code = kRootCode;
        } else if (node->IsImageRoot()) {
            code = kImageRootCode;
        } else if (node->IsFolder()) {
            code = kFolderCode + (node->FExpanded ? u'+' : u'-') + OneLine(node->FText);
        } else {
            // Node kinds without a code are written as the unknown code, which LoadFromStrings
            // skips.
            code = kUnknownCode;
        }
        lines << QString(node->Level(), u'\t') + code;
        for (const auto& child : node->FChildren)
            walk(child.get());
    };
    for (const auto& node : FTopNodes)
        walk(node.get());
    return lines;
}

void TProjectTree::SaveProjects(TVQProject* project)
{
    WriteLinesFile(TreeFileName(), SaveToStrings(project));
}

// ---- Projects

TProjectNode* TProjectTree::InsertProject(TVQProject* project, TProjectNode* target)
{
    // A null project adds nothing; a null target means the project root.
    if (!project)
        return nullptr;
    if (!target)
        target = EnsureProjectRoot();
    if (OnInitProject)
        OnInitProject(project);
    FProjects->Add(project);
    TProjectNode* node = AddNode(target, nkProject, QString());
    node->FProject = project;
    node->FImageIndex = TreeImage::ProjectStopped;
    // Writes both the new project's file and the tree file.
    SaveProjects(project);
    return node;
}

TProjectNode* TProjectTree::GetDefDropFolderNode(const QString& path)
{
    QString text = path;
    // An empty path falls back to the program setting, then to the drop-basket folder name.
    if (text.isEmpty())
        text = Settings.DefDropProjectFolder;
    if (text.isEmpty())
        text = DropBasketFolderName;
    // Empty parts are dropped, so "Photos//Trips" is two levels.
    const QStringList parts = text.split(u'/', Qt::SkipEmptyParts);
    // The depth is checked before any folder is created; the message shows only the first three
    // parts.
    if (parts.size() > MaxFolderDepth)
        throw Exception(QStringLiteral("The folder path \"%1/...\" is %2 folders deep; the project tree takes at most %3.")
                            .arg(parts.mid(0, 3).join(u'/'))
                            .arg(parts.size())
                            .arg(MaxFolderDepth));
    TProjectNode* node = EnsureProjectRoot();
    for (const QString& part : parts) {
        // Names match after trimming and lower-casing, so " photos" finds "Photos".
        const QString key = part.trimmed().toLower();
        TProjectNode* found = nullptr;
        for (const auto& child : node->FChildren)
            if (child->Text().trimmed().toLower() == key) {
                found = child.get();
                break;
            }
        if (!found) {
            // A missing folder is created at row 0 and expanded.
            found = AddNode(node, nkFolder, part, 0);
            SetExpanded(found, true);
        }
        node = found;
    }
    return node;
}

QString TProjectTree::FolderPath(const TProjectNode* node) const
{
    QString path;
    // Collects folder names from the parent upward, leaving out the node itself and the top-level
    // node. Example: a project under root/Music/Rock gives "Music/Rock"; a project directly under
    // the root gives "".
    while (node && node->FParent && node->FParent->FParent) {
        node = node->FParent;
        path = path.isEmpty() ? node->Text() : node->Text() + u'/' + path;
    }
    return path;
}

// ---- Moving

bool TProjectTree::CanMove(const TProjectNode* node, const TProjectNode* target) const
{
    // Only folders and projects move, onto a folder, the root or a project. Contains also counts
    // the node itself, so a node can never be moved onto itself or into its own subtree.
    return node && target && (node->IsFolder() || node->IsProject())
        && (target->IsFolder() || target->IsProjectRoot() || target->IsProject()) && !node->Contains(target);
}

void TProjectTree::MoveNode(TProjectNode* node, TProjectNode* target)
{
    if (!CanMove(node, target))
        return;
    // Dropped on a project, the node goes just before that project in its parent; dropped on a
    // folder or the root, it goes to the end.
    TProjectNode* newParent = target->IsProject() ? target->FParent : target;
    auto& source = ChildrenOf(node->FParent);
    auto& destination = ChildrenOf(newParent);
    const int sourceRow = RowOf(node);
    int destinationRow = target->IsProject() ? RowOf(target) : int(destination.size());
    // Qt refuses a move that leaves the order as it was, such as onto the row itself or the row
    // after it in the same parent; nothing moves then, but the sort and the save below still run.
    if (beginMoveRows(IndexOf(node->FParent), sourceRow, sourceRow, IndexOf(newParent), destinationRow)) {
        auto item = std::move(source[size_t(sourceRow)]);
        source.erase(source.begin() + sourceRow);
        // Qt counts the destination row before the removal. Example: from row 1 to row 4 in the
        // same list, the item is inserted at 3 once row 1 is gone.
        if (&source == &destination && destinationRow > sourceRow)
            --destinationRow;
        item->FParent = newParent;
        destination.insert(destination.begin() + destinationRow, std::move(item));
        endMoveRows();
    }
    SortChildren(newParent, smOneNode);
    UpdateNode(node);
    SaveProjects();
}

// ---- Deleting

void TProjectTree::FreeProject(TVQProject* project)
{
    // A project not in the collection is left alone.
    const int index = FProjects->IndexOf(project);
    if (index >= 0)
        FProjects->Delete(index);
}

void TProjectTree::DeleteChildren(TProjectNode* node, const TDeleteOptions& options)
{
    // Pointers are copied first because each deletion changes the child vector.
    std::vector<TProjectNode*> children;
    for (const auto& child : node->FChildren)
        children.push_back(child.get());
    for (TProjectNode* child : children) {
        if (child->IsProject() && child->FProject)
            DeleteProject(child, options);
        else if (child->IsFolder())
            DeleteNode(child, options);
        else
            RemoveNode(child);
    }
}

void TProjectTree::DeleteNode(TProjectNode* node, const TDeleteOptions& options)
{
    if (!node)
        return;
    if (node->IsProject() && node->FProject) {
        DeleteProject(node, options);
        return;
    }
    DeleteChildren(node, options);
    // The project root stays in place and is only emptied.
    if (!node->IsProjectRoot())
        RemoveNode(node);
}

void TProjectTree::DeleteProject(TProjectNode* node, const TDeleteOptions& options)
{
    TVQProject* project = node->FProject;
    // Child nodes of the project go first.
    DeleteChildren(node, options);
    // Downloaded files are deleted only when asked; the destination folder is removed only when no
    // files remain in it.
    if (options.DeleteFiles && project->FileCount() > 0) {
        DeleteFilesQuietly(project->FileList().ToStringList(), options.ToRecycleBin);
    }
    RemoveFolderWithoutFiles(project->DestinationDir());
    // The file names are taken while the project is still in the collection; after FreeProject
    // only these copies are used.
    const QString name = Hex8(quint32(project->Index()));
    const QString base = project->BaseFileName();
    QFile::remove(Settings.ProjectsDir + name);
    RemoveNode(node);
    // OnDeleteProject is called after the node is gone but before the project leaves the
    // collection.
    if (OnDeleteProject)
        OnDeleteProject(project);
    FreeProject(project);
    QFile::remove(Settings.ThumbCacheDir + name + QStringLiteral(".thumbs"));
    for (const QString& ext : TVQProject::ProjectFileExts)
        QFile::remove(base + ext);
}

void TProjectTree::DeleteCompletedProjects()
{
    const std::function<void(TProjectNode*)> walk = [&](TProjectNode* parent) {
        std::vector<TProjectNode*> children;
        for (const auto& child : parent->FChildren)
            children.push_back(child.get());
        // Only folders are entered; projects are checked but their subtrees are not searched.
        for (TProjectNode* child : children) {
            if (child->IsFolder()) {
                walk(child);
            } else if (child->IsProject() && child->FProject && child->FProject->Status() == psFinished) {
                // The downloaded files stay; the project's own files (its file list and
                // thumbnails included) would otherwise be left behind for good.
                DeleteProject(child, TDeleteOptions{});
            }
        }
    };
    if (TProjectNode* root = ProjectRoot())
        walk(root);
}

// ---- Model

QModelIndex TProjectTree::index(int row, int column, const QModelIndex& parent) const
{
    // Only column 0 exists; a parent in another column has no children.
    if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0))
        return {};
    const auto& list = ChildrenOf(NodeOf(parent));
    if (row >= int(list.size()))
        return {};
    return createIndex(row, 0, list[size_t(row)].get());
}

QModelIndex TProjectTree::parent(const QModelIndex& child) const
{
    const TProjectNode* node = NodeOf(child);
    // The parent's index carries the parent's row in the grandparent's list, found by RowOf.
    return node ? IndexOf(node->FParent) : QModelIndex();
}

int TProjectTree::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(ChildrenOf(NodeOf(parent)).size());
}

int TProjectTree::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant TProjectTree::data(const QModelIndex& index, int role) const
{
    const TProjectNode* node = NodeOf(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return node->Text();
    case KindRole:
        return int(node->FKind);
    case ImageIndexRole:
        return node->FImageIndex;
    case SelectedImageIndexRole:
        return node->SelectedImageIndex();
    case FileCountRole:
        // Only project nodes report a file count.
        return node->IsProject() && node->FProject ? node->FProject->FileCount() : 0;
    default:
        return {};
    }
}

bool TProjectTree::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Edits go through Rename, which refuses blank names and re-sorts renamed folders.
    return role == Qt::EditRole && Rename(NodeOf(index), value.toString());
}

Qt::ItemFlags TProjectTree::flags(const QModelIndex& index) const
{
    const TProjectNode* node = NodeOf(index);
    if (!node)
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only projects and folders can be renamed in place.
    if (node->IsProject() || node->IsFolder())
        result |= Qt::ItemIsEditable;
    return result;
}
