#pragma once

#include "ui/SKForm.h"

#include <QDialog>

class QCheckBox;
class QLabel;
struct TDeleteOptions;

// The "Confirm" dialog before folders and projects are deleted: the question, and whether the
// downloaded files go too and whether to the Recycle Bin; before downloaded files are deleted
// the same dialog asks without the first box. Modal; main thread only.
class TfrmConfirmDelete : public TSKForm<QDialog>
{
    Q_OBJECT
public:
    explicit TfrmConfirmDelete(QWidget* parent = nullptr);

    // Shows the dialog with the options preset; "&Yes" stores the boxes in them and returns
    // true, Cancel returns false.
    static bool Execute(QWidget* parent, TDeleteOptions& options);
    // The question about files with "Delete to the Recycle Bin" preset; "&Yes" stores the box.
    static bool ExecuteForFiles(QWidget* parent, const QString& question, bool& toRecycleBin);

    QLabel* lblMessage;
    QCheckBox* chkDeleteFiles;
    QCheckBox* chkRecycleBin;
};
