#pragma once

#include "ui/SKForm.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// The template dialog: names a settings template to save (save mode) or picks one to load
// (load mode), and deletes templates. Templates are the files of the templates folder: general
// ones ("name") and site ones bound to a host ("name@host"). A row shows the name; the host
// of a site template rides in the row's hidden second column, so a general and a site
// template of one name show as two rows of the same text. The dialog changes files only
// through "Delete..."; saving and loading are the caller's.
//
// Thread: main thread only.
class TfrmDeleteTemplates : public TSKForm<QDialog>
{
    Q_OBJECT
public:
    // addresses: the project's starting addresses; the site choice is offered only when all
    // lie on one host. Without addresses the dialog offers general templates only.
    TfrmDeleteTemplates(bool saveMode, const QStringList& addresses, QWidget* parent = nullptr);

    // Fills the list with the templates that the current choice can overwrite (save mode) or
    // load (load mode), sorted.
    void PopulateTemplateList();
    // The template file name chosen: the typed name (with "@host" when saving for the site),
    // or the selected row's. Empty when there is none.
    QString GetTemplateName() const;

    // The lower-case host a template may be bound to ("" when there is none).
    const QString& Host() const { return FHost; }
    bool SaveMode() const { return FSaveMode; }
    // Whether all starting addresses lie on Host.
    bool CanBeLocal() const { return FCanBeLocal; }

    QWidget* pnlName;
    QLineEdit* edtTemplateName;
    QCheckBox* cbLocalTemplate;
    QLabel* lblTemplates;
    QTreeWidget* LV;
    QPushButton* btnDelete;
    QPushButton* btnSelect;
    QPushButton* btnCancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SelectionChanged();
    void SelectClicked();
    void DeleteClicked();
    // The file name of a row: its text, with "@" and the host when it is a site template.
    static QString RowTemplateName(const QTreeWidgetItem* item);

    QString FHost;
    bool FSaveMode;
    bool FCanBeLocal;
};

// Runs the template dialog; the chosen template file name, "" when cancelled.
QString SelectTemplate(bool saveMode, const QStringList& addresses, QWidget* owner = nullptr);

// Whether a template file name is one the templates folder can hold: not empty, no folder
// separators, not "." or "..".
bool IsValidTemplateName(const QString& name);
