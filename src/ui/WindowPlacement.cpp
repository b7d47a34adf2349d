/*
 * Geometry helpers that bring stored window bounds onto the monitors present now, plus a range
 * check for a zoom value. ClampToWorkArea calls NearestWorkArea, which ranks areas by squared
 * distance from a point.
 */
#include "ui/WindowPlacement.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int kMinSide = 200;

long long DistanceSquared(const QPoint& p, const QRect& r)
{
    // The distance on each axis is 0 within the rect's span, so a point inside is at distance 0;
    // e.g. (-10, 5) to the rect (0, 0, 100, 100) gives 100.
    const long long dx = p.x() < r.left() ? r.left() - p.x() : (p.x() > r.right() ? p.x() - r.right() : 0);
    const long long dy = p.y() < r.top() ? r.top() - p.y() : (p.y() > r.bottom() ? p.y() - r.bottom() : 0);
    return dx * dx + dy * dy;
}

} // namespace

QRect NearestWorkArea(const QPoint& point, const QList<QRect>& workAreas)
{
    QRect best;
    // On a tie the earlier area is kept; an empty list returns a null QRect.
    long long bestDistance = std::numeric_limits<long long>::max();
    for (const QRect& area : workAreas) {
        const long long d = DistanceSquared(point, area);
        if (d < bestDistance) {
            bestDistance = d;
            best = area;
        }
    }
    return best;
}

QRect ClampToWorkArea(const QRect& stored, const QList<QRect>& workAreas)
{
    const QRect area = NearestWorkArea(stored.topLeft(), workAreas);
    // With no work area (an empty list) the stored bounds are returned unchanged.
    if (area.isEmpty())
        return stored;
    QRect r = stored;
    // For example, a width of 3000 on an area 1920 wide becomes 1920, and 150 becomes 200; the max
    // keeps the range valid on an area narrower than 200.
    r.setWidth(std::clamp(stored.width(), kMinSide, std::max(kMinSide, area.width())));
    r.setHeight(std::clamp(stored.height(), kMinSide, std::max(kMinSide, area.height())));
    // A window that crosses either edge moves to the area's left edge; after the size clamp it
    // then fits, unless the area is narrower than 200.
    if (r.left() < area.left() || r.left() + r.width() > area.left() + area.width())
        r.moveLeft(area.left());
    if (r.top() < area.top() || r.top() + r.height() > area.top() + area.height())
        r.moveTop(area.top());
    return r;
}

int NormalizeVideoZoom(int zoom)
{
    // Values from 1 to 49 and above 200 become 100; 0 and negative values are returned unchanged.
    if ((zoom > 0 && zoom < 50) || zoom > 200)
        return 100;
    return zoom;
}
