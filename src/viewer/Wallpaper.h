#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// Wallpaper styles of "Set Wallpaper".
enum TWallpaperStyle { wsCentered = 0, wsTiled = 1, wsStretched = 2 };

// The picture reduced to fit the screen (proportions kept, never enlarged, bilinear).
QImage FitWallpaper(const QImage& picture, QSize screen);

// Decodes the picture at full size, saves it reduced for the screen as a BMP file, and makes
// that file the desktop's wallpaper through the running desktop's own setting (GNOME, Unity,
// Cinnamon, MATE and Budgie through gsettings, KDE Plasma over D-Bus, Xfce through xfconf).
// Throws Exception with a message saying why when the picture cannot be read, the file
// cannot be written, or the desktop is not one of those.
// Thread: main thread.
void SetWallpaper(const QString& pictureFile, const QString& bmpFile, QSize screen, TWallpaperStyle style);
