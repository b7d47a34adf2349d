#pragma once

#include "ui/SKForm.h"

#include <QWidget>

#include <functional>

class QTimer;
class QTreeView;
class TQueueListModel;
class TResumeUrls;
class TStrList;
class TVQProject;

// "Queued Links": the crawl queue (TResumeUrls) of one project as a list (row number and URL,
// level, referrer), refreshed while the queue changes. A window of its own that stays on top;
// one exists at a time and closing it frees it (the owner keeps a guarded pointer).
//
// While bound, the window chains itself to the queue's change handler and gives the previous
// handler back when it lets go (SetProject with another project or none, or destruction), so
// the project's own handler keeps working. The owner binds it to none before the project goes.
//
// Thread: main thread only.
class TfrmQueueList : public TSKForm<QWidget>
{
    Q_OBJECT
public:
    explicit TfrmQueueList(QWidget* parent = nullptr);
    ~TfrmQueueList() override;

    void SetProject(TVQProject* project);
    TVQProject* Project() const { return FPrj; }
    // Row count from the queue, and a repaint; changes of the queue call it (at most every
    // UpdateDelayMs).
    void UpdateList();
    QTreeView* List() const { return LV; }
    // The text of a cell as the list shows it.
    QString CellText(int row, int column) const;
    int RowCount() const;

    int UpdateDelayMs = 100;

private:
    void Unhook();

    QTreeView* LV = nullptr;
    TQueueListModel* FModel = nullptr;
    TVQProject* FPrj = nullptr;
    TResumeUrls* FList = nullptr;
    std::function<void(TStrList*)> FPreviousOnChange;
    QTimer* FUpdateTimer = nullptr;
};
