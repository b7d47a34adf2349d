#pragma once

#include <QIcon>
#include <QString>

// Indexes of the program's small image list beyond the project tree's (TreeImage): the
// pictures of the download list and its strip.
namespace ProgramImage {
constexpr int FreeSlot = 3;   // a download row without a download
constexpr int NewRow = 6;     // a row just given to a download
constexpr int Flowing = 27;   // data is arriving
constexpr int StripDetailed = 41;
constexpr int StripCompact = 42;
constexpr int BrowserPage = 45; // a hidden browser instance loads or parses a page
// The phase pictures are phase + PhaseOffset (dpStarting, dpHead, dpGet).
constexpr int PhaseOffset = 2;
} // namespace ProgramImage

// The picture of an index of the program's small image list (SVG, sharp at any scale); a null
// icon for an index without one.
QIcon ProgramIcon(int imageIndex);

// The picture of a toolbar and menu action, by name: ":/icons/action-<name>.svg".
QIcon ActionIcon(const QString& name);
