/*
 * Fills a flat, multi-select tree widget with one row per failed download of a project, newest
 * first, and gives it a context menu made of actions. The constructor fixes the columns and their
 * widths and adds "Copy URL". SetRetryAction appends a caller's action after it. ShowFailures
 * rebuilds every row from the list on each call.
 */
#include "viewer/FailedView.h"

#include "project/FailureList.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>

TFailedView::TFailedView(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("lvFailed"));
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHeaderLabels({QStringLiteral("URL"), QStringLiteral("Reason"), QStringLiteral("Attempts"), QStringLiteral("Time"),
                     QStringLiteral("Referrer")});
    // The address is what the user reads first: it gets a wide column of its own rather than what the
    // other columns leave, which in a narrow pane is nothing; the pane scrolls sideways instead.
    QHeaderView* h = header();
    h->setStretchLastSection(true);
    h->setSectionResizeMode(fcAttempts, QHeaderView::ResizeToContents);
    h->setSectionResizeMode(fcTime, QHeaderView::ResizeToContents);
    // Widths are in pixels. Attempts and Time size to their contents, and Referrer takes what
    // remains.
    h->resizeSection(fcUrl, 320);
    h->resizeSection(fcReason, 240);
    headerItem()->setTextAlignment(fcAttempts, Qt::AlignRight | Qt::AlignVCenter);

    setContextMenuPolicy(Qt::ActionsContextMenu);
    actCopyUrl = new QAction(QStringLiteral("&Copy URL"), this);
    // Copies the URL column of all selected rows, joined by newlines.
    connect(actCopyUrl, &QAction::triggered, this, [this] {
        QStringList urls;
        for (const QTreeWidgetItem* row : selectedItems())
            urls << row->text(fcUrl);
        QGuiApplication::clipboard()->setText(urls.join(u'\n'));
    });
    addAction(actCopyUrl);
}

void TFailedView::SetRetryAction(QAction* action)
{
    // addAction does not reparent the action, so the caller keeps ownership.
    addAction(action);
}

void TFailedView::ShowFailures(const TFailureList* failures)
{
    // The view is cleared even for null, so a null list leaves it empty.
    clear();
    if (!failures)
        return;
    QList<QTreeWidgetItem*> rows;
    const QList<TFailure>& all = failures->All();
    rows.reserve(all.size());
    // The list is walked backwards, so its last record ends up as the top row.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        auto* row = new QTreeWidgetItem(
            {it->Url, it->Reason, QString::number(it->Attempts),
             QLocale().toString(it->Time.toLocalTime(), QLocale::ShortFormat), it->Referer});
        row->setTextAlignment(fcAttempts, Qt::AlignRight | Qt::AlignVCenter);
        row->setToolTip(fcReason, it->Reason);
        row->setToolTip(fcUrl, it->Url);
        rows << row;
    }
    // The rows are added in one batch rather than one at a time.
    addTopLevelItems(rows);
}
