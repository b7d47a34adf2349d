#pragma once

#include <QList>
#include <QRect>

// The main window's stored bounds brought back onto the screens present now: the work area
// of the monitor nearest to the stored top-left corner is taken; width and height are kept
// between 200 and the work area's size; a window left of or past the area's edge moves to its
// left (likewise top). Monitors may have vanished since the bounds were saved.
QRect ClampToWorkArea(const QRect& stored, const QList<QRect>& workAreas);

// The work area nearest to a point: the one holding it, else the one at the least distance.
QRect NearestWorkArea(const QPoint& point, const QList<QRect>& workAreas);

// "VideoZoom" as the player accepts it: 0 (fit) or 50 to 200; anything else becomes 100.
int NormalizeVideoZoom(int zoom);
