#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// An application as its freedesktop desktop entry describes it.
struct TDesktopApp
{
    QString Id;       // desktop file id ("org.example.Viewer.desktop")
    QString FileName; // the entry's file
    QString Name;
    QString Exec;
    QString Icon;
    QStringList MimeTypes;
    bool Default = false; // the desktop's default for the type asked about
};

// The applications whose desktop entries (in the XDG data folders' "applications", the
// user's first) declare the MIME type, one of its aliases or a type it derives from, plus
// those mimeapps.list adds, less those it removes. The default of mimeapps.list comes first,
// the others follow by name. Hidden entries and entries whose TryExec program is missing are
// left out.
QList<TDesktopApp> ApplicationsForMimeType(const QString& mimeType);
// The same for a file's MIME type (by name and content).
QList<TDesktopApp> ApplicationsForFile(const QString& fileName);

// The program and arguments an entry's Exec line gives for one file, following the desktop
// entry rules: quoted arguments, "%f" the path and "%u" its file URL, each as one argument
// whatever characters it holds, "%i", "%c", "%k" and "%%"; the file is appended when the
// line names no file at all. False when the line does not parse.
bool ExecArguments(const TDesktopApp& app, const QString& fileName, QString& program, QStringList& arguments);

// Starts the application with the file, as a process of its own and never through a shell.
// False (with the reason) when it cannot be started.
bool LaunchApplication(const TDesktopApp& app, const QString& fileName, QString* error = nullptr);

// Shows the file selected in the desktop's file manager (org.freedesktop.FileManager1 on the
// session bus); where no file manager answers there, opens the file's folder with the
// desktop's default handler. False when neither worked.
bool ShowItemInFolder(const QString& fileName);
