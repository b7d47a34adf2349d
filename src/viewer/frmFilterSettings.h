#pragma once

#include "viewer/FilterSettings.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

// The "Filter" dialog: edits a TFilterSettings. Main thread only.
class TfrmFilterSettings : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmFilterSettings(QWidget* parent = nullptr);

    void LoadFrom(const TFilterSettings& settings);
    // Value fields that are not numbers store 0.
    void StoreTo(TFilterSettings& settings) const;
    // Clears the mask, checks all types, and sets every test to "* Any" with empty values.
    void Reset();

    // Runs the dialog on settings; true (and settings stored) when OK was pressed.
    static bool Execute(TFilterSettings& settings, QWidget* parent = nullptr);

private:
    struct TRange
    {
        QComboBox* Method = nullptr;
        QLineEdit* Value1 = nullptr;
        QLabel* And = nullptr;
        QLineEdit* Value2 = nullptr;
    };
    TRange AddRange(class QGridLayout* grid, int row, const QString& caption, const QString& name);
    void UpdateRange(const TRange& range);
    void UpdateControls();
    static void LoadRange(const TRange& range, TFilterCompareMethod method, quint32 value1, quint32 value2);
    static void StoreRange(const TRange& range, TFilterCompareMethod& method, quint32& value1, quint32& value2);

    QCheckBox* chkEnabled = nullptr;
    QWidget* pnlSettings = nullptr;
    QLineEdit* edMask = nullptr;
    QCheckBox* chkTypes[4] = {};
    QGroupBox* grpOrientation = nullptr;
    QButtonGroup* rgOrientation = nullptr;
    QCheckBox* chkGreaterSide = nullptr;
    TRange FWidth;
    TRange FHeight;
    TRange FSize;
};
