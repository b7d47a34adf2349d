#pragma once

#include <QPushButton>
#include <QString>

#include <utility>

class QDialog;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// A control named as the code calls it, so that tests and styles find it by name.
template <typename T, typename... TArgs> T* Named(const char* name, TArgs&&... args)
{
    auto* control = new T(std::forward<TArgs>(args)...);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

// A button that never becomes the dialog's default on focus: only OK is.
QPushButton* PlainButton(const char* name, const QString& caption);

// A label whose mnemonic focuses buddy.
QLabel* BuddyLabel(const QString& caption, QWidget* buddy);

// The label over its control, as the next two rows of the layout.
void AddLabeledField(QVBoxLayout* layout, const QString& caption, QWidget* control);

// A folder dialog ("dlgSelectFolder") opening at start; the chosen folder, empty when cancelled.
QString ChooseFolder(QWidget* parent, const QString& title, const QString& start);

// The dialog's OK (the default, "btnOK" or okName) and Cancel ("btnCancel") buttons, wired to
// accept and reject.
QDialogButtonBox* OkCancelButtons(
    QDialog* dialog, const QString& ok, const QString& cancel, const char* okName = "btnOK");

// Lets the user pick a destination folder, starting from the edit's folder; the folder chosen
// replaces the edit's text, ending in "/".
void BrowseDestFolder(QWidget* owner, QLineEdit* edit);
