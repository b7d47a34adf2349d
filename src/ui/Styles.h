#pragma once

#include <QString>
#include <QStringList>

// The visual styles the user can choose: the toolkit's own styles and the program's dark
// palettes on Fusion. "Windows" comes first, the others sorted.
QStringList StyleNames();

// Applies the style to the application; false when there is no such style (the default
// style is applied instead).
bool ApplyStyle(const QString& name);
