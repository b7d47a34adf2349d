#pragma once

#include "viewer/DesktopApps.h"

#include <QDialog>

class QLabel;
class QListWidget;

// "Open With": the applications whose desktop entries take the file's type, the desktop's
// default first and selected. OK (or a double click) starts the chosen one with the file.
// Modal; main thread only.
class TfrmOpenWith : public QDialog
{
    Q_OBJECT
public:
    TfrmOpenWith(const QString& fileName, QWidget* parent = nullptr);

    // Shows the dialog for the file and starts the chosen application. False when cancelled;
    // throws Exception when the application cannot be started.
    static bool Execute(const QString& fileName, QWidget* parent);

    QListWidget* lvApps = nullptr;
    const QList<TDesktopApp>& Apps() const { return FApps; }
    // The chosen row's application; null when none is chosen.
    const TDesktopApp* Chosen() const;

private:
    QString FFileName;
    QList<TDesktopApp> FApps;
    QLabel* lblFile = nullptr;
};
