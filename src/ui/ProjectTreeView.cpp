/*
 * Draws and drives the project tree pane. The delegate reads each node's picture, bold state and
 * file count from custom roles of TProjectTree, and paints the count after the title. The view
 * keeps the tree's expanded states and its own in step in both directions. A Ctrl+left press runs
 * a private drag sequence: pending, then dragging once the pointer moves 5 pixels, ended on
 * release or on the next press. The view also reports the start and end of in-place editing once
 * each, and turns Delete into DeleteRequested. SetProjectTree must come before the methods that
 * use FTree without checking it.
 */
#include "ui/ProjectTreeView.h"

#include "project/ProjectTree.h"
#include "ui/ProgramImages.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

QString FileCountText(int count)
{
    // sizeHint measures the four trailing spaces too, which widens the row past the count; e.g.
    // 1234 in an English locale gives "(1,234)    ".
    return QStringLiteral("(%1)    ").arg(QLocale().toString(count));
}

// ---- TProjectTreeDelegate

void TProjectTreeDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // A selected row uses the node's selected picture and any other row the normal one; both are
    // indexes for ProgramIcon.
    const int role = option->state & QStyle::State_Selected ? TProjectTree::SelectedImageIndexRole
                                                            : TProjectTree::ImageIndexRole;
    option->icon = ProgramIcon(index.data(role).toInt());
    option->features |= QStyleOptionViewItem::HasDecoration;
    if (index.data(TProjectTree::FileCountRole).toInt() > 0)
        option->font.setBold(true);
    const auto* view = qobject_cast<const TProjectTreeView*>(option->widget);
    // The lime is skipped on a selected row so the selection highlight stays visible; the text
    // turns black so it reads on lime.
    if (view && index == view->BlinkingNode() && !(option->state & QStyle::State_Selected)) {
        option->backgroundBrush = QColor(0, 255, 0);
        option->palette.setColor(QPalette::Text, Qt::black);
    }
}

void TProjectTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The base paint draws the icon and the bold title; only nodes with files get the count drawn
    // on top afterwards.
    QStyledItemDelegate::paint(painter, option, index);
    const int count = index.data(TProjectTree::FileCountRole).toInt();
    if (count <= 0)
        return;
    // A copy is filled through initStyleOption so the text rect is measured with the icon and bold
    // font this delegate sets, not with the bare option.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    // The title's width is capped at the text rect, so an elided long title does not push the
    // count past the item.
    const int textWidth = std::min(QFontMetrics(opt.font).horizontalAdvance(opt.text), textRect.width());
    // The count follows the bold title in the regular weight, 3 pixels after it.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // The margin matches the style's inset of the text, so the 3-pixel gap is measured from where
    // the title's glyphs really end.
    const QRect countRect(textRect.left() + margin + textWidth + 3, textRect.top(), opt.rect.right(), textRect.height());
    painter->save();
    // option.font is the caller's font, not the bold one in opt, so the count is drawn in the
    // regular weight.
    painter->setFont(option.font);
    painter->setPen(opt.palette.color(QPalette::Link));
    painter->drawText(countRect, Qt::AlignLeft | Qt::AlignVCenter, FileCountText(count));
    painter->restore();
}

QSize TProjectTreeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const int count = index.data(TProjectTree::FileCountRole).toInt();
    // The 3 matches the gap that paint leaves, and the count is measured in the same regular font
    // it is drawn in.
    if (count > 0)
        size.rwidth() += 3 + QFontMetrics(option.font).horizontalAdvance(FileCountText(count));
    return size;
}

// ---- TProjectTreeView

TProjectTreeView::TProjectTreeView(QWidget* parent) : QTreeView(parent)
{
    setHeaderHidden(true);
    setSelectionMode(SingleSelection);
    // Only the edit key starts renaming; double-click neither edits nor expands here.
    setEditTriggers(EditKeyPressed);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setItemDelegate(new TProjectTreeDelegate(this));
    setExpandsOnDoubleClick(false);
}

void TProjectTreeView::SetProjectTree(TProjectTree* tree)
{
    FTree = tree;
    setModel(tree);
    // Qt emits expanded and collapsed only on a real change, so a state echoed back from the tree
    // stops after one round.
    connect(tree, &TProjectTree::ExpandedChanged, this, &QTreeView::setExpanded);
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) { FTree->SetExpanded(FTree->NodeOf(index), true); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        TProjectNode* node = FTree->NodeOf(index);
        // The root can never be collapsed.
        if (node && node->IsProjectRoot())
            expand(index);
        else
            FTree->SetExpanded(node, false);
    });
    // This runs after setModel because indexes of the new model exist only from then on.
    ApplyExpandedStates();
}

void TProjectTreeView::ApplyExpandedStates()
{
    // Nodes that are not marked expanded are left in whatever state the view has.
    for (TProjectNode* node : FTree->AllNodes())
        if (node->Expanded())
            expand(FTree->IndexOf(node));
}

TProjectNode* TProjectTreeView::NodeAt(const QPoint& pos) const
{
    return FTree ? FTree->NodeOf(indexAt(pos)) : nullptr;
}

TProjectNode* TProjectTreeView::SelectedNode() const
{
    // The view uses single selection, so at most one index is selected and first() is that index.
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    return FTree && !selected.isEmpty() ? FTree->NodeOf(selected.first()) : nullptr;
}

void TProjectTreeView::SelectNode(TProjectNode* node)
{
    const QModelIndex index = FTree->IndexOf(node);
    setCurrentIndex(index);
    scrollTo(index);
}

bool TProjectTreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    const bool started = QTreeView::edit(index, trigger, event);
    // EditingChanged(true) fires only once, even if edit() succeeds again while an editor is
    // already open.
    if (started && !FEditing) {
        FEditing = true;
        Q_EMIT EditingChanged(true);
    }
    return started;
}

void TProjectTreeView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTreeView::closeEditor(editor, hint);
    // This pairs with edit(): the end is reported only when a start was reported.
    if (FEditing) {
        FEditing = false;
        Q_EMIT EditingChanged(false);
    }
}

void TProjectTreeView::keyPressEvent(QKeyEvent* event)
{
    // Shift+Delete passes true; Delete with Ctrl, Alt or Meta, and Delete inside an open editor,
    // go to the base class.
    if (event->key() == Qt::Key_Delete && !IsEditing()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        Q_EMIT DeleteRequested(event->modifiers() & Qt::ShiftModifier);
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TProjectTreeView::mousePressEvent(QMouseEvent* event)
{
    // Any earlier drag state is cleared, so every press starts with no drag.
    EndDrag();
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        // Ctrl held: the click selects (never deselects) and may begin a drag of the selection.
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid())
            setCurrentIndex(index);
        // A click that misses every row keeps the current node as the drag source; with no current
        // node, no drag is pending.
        FDragIndex = currentIndex();
        FDragStart = event->position().toPoint();
        FDragPending = FDragIndex.isValid();
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void TProjectTreeView::mouseMoveEvent(QMouseEvent* event)
{
    if (FDragPending || FDragging) {
        const QPoint pos = event->position().toPoint();
        // This is the Manhattan distance: a move 3 right and 2 down (5) starts the drag, while 2
        // and 2 (4) does not.
        if (!FDragging && (pos - FDragStart).manhattanLength() >= 5) {
            FDragPending = false;
            FDragging = true;
        }
        if (FDragging) {
            // Rechecked on every move, so the cursor shows whether the node under the pointer can
            // take the dragged node.
            const bool accepted = FTree->CanMove(FTree->NodeOf(FDragIndex), NodeAt(pos));
            viewport()->setCursor(accepted ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
        }
        event->accept();
        return;
    }
    QTreeView::mouseMoveEvent(event);
}

void TProjectTreeView::mouseReleaseEvent(QMouseEvent* event)
{
    if (FDragPending || FDragging) {
        TProjectNode* node = FTree->NodeOf(FDragIndex);
        TProjectNode* target = NodeAt(event->position().toPoint());
        // A pending drag that never moved 5 pixels drops nothing; that press only selected a node.
        const bool drop = FDragging && FTree->CanMove(node, target);
        // The drag state and cursor are reset before the signal, so the receiver sees a view that
        // is no longer dragging.
        EndDrag();
        event->accept();
        if (drop)
            Q_EMIT NodeDropped(node, target);
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}

void TProjectTreeView::SetBlinkingNode(const QModelIndex& index)
{
    // Both the old row and the new row are repainted so the lime moves; an invalid index clears
    // the blink.
    const QModelIndex previous = FBlinkingNode;
    FBlinkingNode = index;
    if (previous.isValid())
        update(previous);
    if (index.isValid())
        update(index);
}

void TProjectTreeView::EndDrag()
{
    FDragPending = false;
    FDragging = false;
    FDragIndex = QPersistentModelIndex();
    viewport()->unsetCursor();
}
