#pragma once

#include <QTreeWidget>

class QAction;
class TFailureList;

// The file pane's "Failed" page: one row per address of a project that could not be
// downloaded, with the reason, the attempts made, when, and the page that linked to it. Its
// context menu copies the URL and holds the main window's "Retry Failed" action.
//
// Thread: main thread only.
class TFailedView : public QTreeWidget
{
    Q_OBJECT
public:
    enum TColumn { fcUrl, fcReason, fcAttempts, fcTime, fcReferrer };

    explicit TFailedView(QWidget* parent = nullptr);

    // Shows the list's records (none for null), the latest first.
    void ShowFailures(const TFailureList* failures);
    // Put in the context menu after "Copy URL"; not owned.
    void SetRetryAction(QAction* action);

private:
    QAction* actCopyUrl = nullptr;
};
