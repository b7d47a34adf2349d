/*
 * Table-driven checks of two placement helpers. ClampToWorkArea brings stored window bounds back
 * into a set of monitor work areas, and NormalizeVideoZoom maps a stored zoom value to one the
 * program uses.
 */
#include "ui/WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowPlacement, StoredBoundsComeBackIntoTheNearestWorkArea)
{
    // Two monitors side by side; the right one starts at x 1920 and is smaller.
    const QRect left(0, 0, 1920, 1040);
    const QRect right(1920, 0, 1280, 984);
    const QList<QRect> both{left, right};
    // Width and height are raised to at least 200. A window bigger than its monitor takes that
    // monitor's size at its corner. A window sticking past the right edge moves to the area's left
    // edge and keeps its y: 3000 plus 400 passes 3200, so x becomes 1920. A window outside every
    // area lands at the origin of the nearest area.
    struct { QRect stored; QList<QRect> areas; QRect expected; const char* what; } cases[] = {
        {{100, 100, 800, 600}, both, {100, 100, 800, 600}, "fits: unchanged"},
        {{100, 100, 50, 600}, both, {100, 100, 200, 600}, "width 50 becomes 200"},
        {{100, 100, 800, 20}, both, {100, 100, 800, 200}, "height likewise"},
        {{2000, 50, 3000, 3000}, both, {1920, 0, 1280, 984}, "larger than the monitor: its size, at its corner"},
        {{3000, 100, 400, 300}, both, {1920, 100, 400, 300}, "past the right edge moves to the left edge"},
        {{5000, 2000, 800, 600}, {left}, {0, 0, 800, 600}, "vanished monitor: the nearest area"},
        {{-700, 200, 800, 600}, both, {0, 200, 800, 600}, "left of the area"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClampToWorkArea(c.stored, c.areas), c.expected) << c.what;
}

TEST(WindowPlacement, VideoZoomNormalisation)
{
    // 30 and 300 both become 100, while 0, -5, 50, 100 and 200 come back unchanged.
    const std::pair<int, int> cases[] = {{30, 100}, {300, 100}, {0, 0}, {50, 50}, {100, 100}, {200, 200}, {-5, -5}};
    for (auto [stored, expected] : cases)
        EXPECT_EQ(NormalizeVideoZoom(stored), expected) << stored;
}

} // namespace
