#pragma once

#include "ui/SKForm.h"

#include <QDialog>

class QCheckBox;
struct TDeleteOptions;

// The "Confirm" dialog before folders and projects are deleted: the question, and whether the
// downloaded files go too and whether to the Recycle Bin. Modal; main thread only.
class TfrmConfirmDelete : public TSKForm<QDialog>
{
    Q_OBJECT
public:
    explicit TfrmConfirmDelete(QWidget* parent = nullptr);

    // Shows the dialog with the options preset; "&Yes" stores the boxes in them and returns
    // true, Cancel returns false.
    static bool Execute(QWidget* parent, TDeleteOptions& options);

    QCheckBox* chkDeleteFiles;
    QCheckBox* chkRecycleBin;
};
