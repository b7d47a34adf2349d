#pragma once

#include <QWidget>

#include <functional>

class QTreeWidget;

// The narrow strip beside (detailed) or instead of (compact) the download list. Detailed, it
// shows only the collapse picture; compact, one picture per download row (at least 10, free
// positions as idle slots) and the expand picture at the right. A click toggles the mode
// (OnClick). Thread: main thread only.
class TDownloadStrip : public QWidget
{
public:
    TDownloadStrip(QTreeWidget* list, QWidget* parent = nullptr);

    bool Compact() const { return FCompact; }
    void SetCompact(bool compact);
    // Device-independent pixels per design pixel (monitor DPI / 96).
    void SetScale(double scale);
    // The picture index of each download row, in list order.
    QList<int> RowImages() const;

    std::function<void()> OnClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QTreeWidget* FList;
    bool FCompact = false;
    double FScale = 1;
};

// The row's picture index, kept with the row.
constexpr int RowImageRole = Qt::UserRole + 1;
