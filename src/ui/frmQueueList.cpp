/*
 * Shows one project's crawl queue in a table whose cells are read from the queue only when the
 * view paints them. SetProject chains a handler onto the queue's change callback. That handler
 * first runs the previous handler, then starts a single-shot timer. When the timer fires,
 * UpdateList brings the model's row count up or down to the queue's current count and repaints
 * every row. Unhook gives the queue back its previous handler and empties the model; it runs on
 * every rebinding and in the destructor.
 */
#include "ui/frmQueueList.h"

#include "project/Project.h"
#include "url/UrlUtils.h"

#include <QHeaderView>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <climits>

// The queue's rows, produced only as the view asks for them; the row count follows the queue
// only in UpdateList, so a row the queue lost meanwhile reads empty.
class TQueueListModel : public QAbstractTableModel
{
public:
    explicit TQueueListModel(QObject* parent) : QAbstractTableModel(parent) {}

    // A model reset rather than row inserts, since the whole source changes. The row count is
    // taken once here, and afterwards only Update moves it.
    void SetList(TResumeUrls* list)
    {
        beginResetModel();
        FList = list;
        FCount = list ? list->Count() : 0;
        endResetModel();
    }
    // Reports only the difference in row count: 5 rows before and 8 now inserts rows 5 to 7, and 8
    // before and 5 now removes rows 5 to 7. Then every remaining row is marked changed, because
    // the cells are read live and entries can differ without the count moving.
    void Update()
    {
        const int count = FList ? FList->Count() : 0;
        if (count > FCount) {
            beginInsertRows({}, FCount, count - 1);
            FCount = count;
            endInsertRows();
        } else if (count < FCount) {
            beginRemoveRows({}, count, FCount - 1);
            FCount = count;
            endRemoveRows();
        }
        // With no rows, index(FCount - 1, 2) would be invalid, so nothing is signalled.
        if (FCount > 0)
            Q_EMIT dataChanged(index(0, 0), index(FCount - 1, 2), {Qt::DisplayRole});
    }
    QString Text(int row, int column) const
    {
        // The row count lags the queue between updates, so a row past the queue's current end
        // reads as empty text instead of indexing outside it.
        if (!FList || row < 0 || row >= FList->Count())
            return {};
        switch (column) {
        case 0:
            // Without the media mark the queue keeps on known pictures and videos.
            return QStringLiteral("%1 - %2").arg(row).arg(StripImageMark(FList->Strings(row)));
        case 1:
            // The level is shown as the distance of ScanDepth from INT_MAX, computed in qint64 so
            // a negative depth cannot overflow. A depth of INT_MAX - 2 shows 2.
            return QString::number(qint64(INT_MAX) - FList->ScanDepth(row));
        default:
            return FList->Referer(row);
        }
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : FCount; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Tooltips carry the same text as the cell, so a long URL or referrer can be read whole.
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        return Text(index.row(), index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char* names[] = {"URL", "Level", "Referrer"};
        // qBound keeps an unexpected section number from reading outside the three names.
        return QString::fromLatin1(names[qBound(0, section, 2)]);
    }

private:
    TResumeUrls* FList = nullptr;
    int FCount = 0;
};

TfrmQueueList::TfrmQueueList(QWidget* parent) : TSKForm(parent)
{
    setObjectName(QStringLiteral("frmQueueList"));
    setWindowTitle(QStringLiteral("Queued Links"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    // Closing frees the window, and its destructor unhooks it from the queue.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(900, 420);
    FModel = new TQueueListModel(this);
    LV = new QTreeView;
    LV->setObjectName(QStringLiteral("LV"));
    LV->setRootIsDecorated(false);
    LV->setUniformRowHeights(true);
    LV->setAlternatingRowColors(true);
    LV->setSelectionBehavior(QAbstractItemView::SelectRows);
    LV->setModel(FModel);
    QHeaderView* header = LV->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Interactive);
    header->setSectionResizeMode(2, QHeaderView::Interactive);
    header->resizeSection(1, 90);
    header->resizeSection(2, 300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(LV);
    // Single-shot, so a burst of queue changes starts it once and yields one UpdateList per
    // UpdateDelayMs.
    FUpdateTimer = new QTimer(this);
    FUpdateTimer->setSingleShot(true);
    connect(FUpdateTimer, &QTimer::timeout, this, &TfrmQueueList::UpdateList);
}

TfrmQueueList::~TfrmQueueList()
{
    Unhook();
}

// Restores the queue's handler before forgetting the queue. FPreviousOnChange is cleared after
// use, so a second call has nothing left to restore.
void TfrmQueueList::Unhook()
{
    if (FList)
        FList->SetOnChange(FPreviousOnChange);
    FPreviousOnChange = nullptr;
    FList = nullptr;
    FPrj = nullptr;
    FModel->SetList(nullptr);
}

void TfrmQueueList::SetProject(TVQProject* project)
{
    // Rebinding the same project would only reset the view and re-chain the handler for nothing.
    if (project == FPrj)
        return;
    Unhook();
    if (!project)
        return;
    FPrj = project;
    FList = &project->ResumeUrls();
    // Kept so Unhook can put the project's own handler back.
    FPreviousOnChange = FList->OnChange();
    // The lambda holds its own copy of the previous handler, so the chain keeps working whatever
    // happens to the member.
    FList->SetOnChange([this, previous = FPreviousOnChange](TStrList* list) {
        if (previous)
            previous(list);
        // A busy queue changes many times a second: the list follows at most every UpdateDelayMs.
        if (!FUpdateTimer->isActive())
            FUpdateTimer->start(UpdateDelayMs);
    });
    FModel->SetList(FList);
}

void TfrmQueueList::UpdateList()
{
    FModel->Update();
}

QString TfrmQueueList::CellText(int row, int column) const
{
    return FModel->Text(row, column);
}

int TfrmQueueList::RowCount() const
{
    return FModel->rowCount();
}
