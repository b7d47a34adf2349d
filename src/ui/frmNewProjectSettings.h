#pragma once

#include "ui/SKForm.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;

// "New Project Settings": the few choices a project made from a page in a browser tab offers
// before it is created (its title, whether it starts at once, whether the tab closes, how many
// files it may download). Modal, of fixed size; main thread only.
class TfrmNewProjectSettings : public TSKForm<QDialog>
{
    Q_OBJECT
public:
    explicit TfrmNewProjectSettings(QWidget* parent = nullptr);

    // Shows the dialog with the values preset. OK writes all four back (a limit that is no
    // number reads as 0) and answers true; Cancel leaves them and answers false.
    static bool Execute(QWidget* parent, QString& title, bool& start, bool& closeTab, int& fileLimit);

    QLineEdit* edtTitle;
    QLineEdit* edtFileLimit;
    QCheckBox* chkStartImmediately;
    QCheckBox* chkCloseBrowserTab;
};
