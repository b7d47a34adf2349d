#pragma once

#include <QString>

class TVQProject;

// What a project's downloaded files amount to, as the project repository is told of them.
struct TProjectInfo
{
    // Files counted as pictures: those with a known size of at least 2 pixels, and those
    // without a size whose MIME type is a picture's or a video's.
    int ImageCount = 0;
    // Average longer and shorter side of the counted files with a size, rounded down to tens;
    // empty unless more than one file was counted.
    QString AvgWidth;
    QString AvgHeight;
    // The kinds of file present, by MIME type of their extensions: "images", "video", "audio",
    // "other", in this order, separated by commas.
    QString FileTypes;
    bool HasImages = false;
    // Files marked as favourites.
    int Favorites = 0;
};

// Reads the project's file list; file types come from the shared MIME table.
TProjectInfo GetProjectInfo(TVQProject& project);

// Works out and stores whether the project is worth offering to the repository: it was found
// ready before, or has no repository identifier yet and has files; and it either holds many
// pictures (more than 50, or more than 20 averaging over 1600 pixels wide) or more than 5
// files. Returns the stored value.
bool CalcReadyToContribute(TVQProject& project);
