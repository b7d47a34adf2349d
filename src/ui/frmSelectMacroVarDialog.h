#pragma once

#include "ui/SKForm.h"

#include <QDialog>

#include <optional>

class QPushButton;
class QTreeWidget;

// One naming macro the picker offers: the text put into a naming template, and what it stands for.
struct TSKVarItem
{
    const char* Macro;
    const char* Description;
};

// The naming macros in the order the picker lists them.
extern const TSKVarItem SKVarItems[11];

// The "Select Macro Variable" dialog: the naming macros with their descriptions; OK is enabled
// once a row is selected, a double click on a row acts as OK.
//
// Thread: main thread only.
class TfrmSelectMacroVarDialog : public TSKForm<QDialog>
{
    Q_OBJECT
public:
    explicit TfrmSelectMacroVarDialog(QWidget* parent = nullptr);

    // The macro text of the selected row ("" without one).
    QString SelectedMacro() const;

    QTreeWidget* lvVars;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};

// Runs the macro picker; the chosen macro text on OK ("" when OK came without a selected row),
// nothing on Cancel.
std::optional<QString> SelectMacro(QWidget* owner = nullptr);
