#pragma once

#include "project/ProjectTree.h"

#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>

// The text drawn after a project's title: its file count with thousands separators.
QString FileCountText(int count);

// Draws project nodes: the status icon, the title in bold once the project has files, and the
// file count after it in the link colour.
class TProjectTreeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// The project tree pane of the main window, a view of TProjectTree.
//
// It follows the tree's expanded states both ways (the root never collapses), moves nodes by
// dragging with Ctrl held (the drag starts after 5 pixels; the owner carries out the move),
// renames in place with F2, and reports the Delete key. Thread: main thread only.
class TProjectTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit TProjectTreeView(QWidget* parent = nullptr);

    void SetProjectTree(TProjectTree* tree);
    TProjectTree* ProjectTree() const { return FTree; }
    // Expands the nodes the tree marks expanded.
    void ApplyExpandedStates();
    TProjectNode* NodeAt(const QPoint& pos) const;
    TProjectNode* SelectedNode() const;
    void SelectNode(TProjectNode* node);
    bool IsEditing() const { return state() == EditingState; }
    bool IsDragging() const { return FDragging; }
    // The node drawn on a lime background (a blink of the main window), or none.
    void SetBlinkingNode(const QModelIndex& index);
    QModelIndex BlinkingNode() const { return FBlinkingNode; }
    using QTreeView::edit;

Q_SIGNALS:
    // The dragged node was dropped on target (the tree may move it there).
    void NodeDropped(TProjectNode* node, TProjectNode* target);
    void DeleteRequested(bool shift);
    // In-place editing began (true) or ended (false).
    void EditingChanged(bool editing);

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void EndDrag();

    QPointer<TProjectTree> FTree;
    QPersistentModelIndex FDragIndex;
    QPoint FDragStart;
    bool FDragPending = false;
    bool FDragging = false;
    bool FEditing = false;
    QPersistentModelIndex FBlinkingNode;
};
