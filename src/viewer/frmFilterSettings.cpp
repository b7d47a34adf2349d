/*
 * Builds the Filter dialog in code and copies a TFilterSettings into and out of its widgets. The
 * constructor lays out the enable box, mask, type boxes, orientation buttons and three range rows,
 * then calls Reset. Execute calls LoadFrom, runs the dialog, and calls StoreTo only when OK is
 * pressed. Each range row is a TRange of four widgets, and UpdateRange shows or hides its parts to
 * follow the chosen compare method. UpdateControls enables the panel only while filtering is on,
 * and enables the picture-only tests only while the image type box is checked.
 */
#include "viewer/frmFilterSettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

TfrmFilterSettings::TfrmFilterSettings(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Filter"));
    auto* layout = new QVBoxLayout(this);
    chkEnabled = new QCheckBox(QStringLiteral("Enable &Filter"));
    chkEnabled->setObjectName(QStringLiteral("chkEnabled"));
    layout->addWidget(chkEnabled);

    pnlSettings = new QWidget;
    auto* settings = new QVBoxLayout(pnlSettings);
    settings->setContentsMargins(0, 0, 0, 0);
    settings->addWidget(new QLabel(QStringLiteral("File Mask (wildcards * and ? are allowed):")));
    auto* maskRow = new QHBoxLayout;
    edMask = new QLineEdit;
    edMask->setObjectName(QStringLiteral("edMask"));
    auto* btnClear = new QToolButton;
    btnClear->setText(QStringLiteral("X"));
    connect(btnClear, &QToolButton::clicked, edMask, &QLineEdit::clear);
    maskRow->addWidget(edMask);
    maskRow->addWidget(btnClear);
    settings->addLayout(maskRow);

    auto* types = new QGroupBox(QStringLiteral("File Types"));
    auto* typesRow = new QHBoxLayout(types);
    const QString typeNames[] = {QStringLiteral("Images"), QStringLiteral("Video"), QStringLiteral("Audio"),
                                 QStringLiteral("Other")};
    // LoadFrom and StoreTo use the loop index as a TFilterFileType, so the caption order must
    // follow that enum. Object names come out as chkTypeImages, chkTypeVideo and so on.
    for (int i = 0; i < 4; ++i) {
        chkTypes[i] = new QCheckBox(typeNames[i]);
        chkTypes[i]->setObjectName(QStringLiteral("chkType") + typeNames[i]);
        typesRow->addWidget(chkTypes[i]);
    }
    // Only the image type box changes which controls are enabled, since the size test applies to
    // every type.
    connect(chkTypes[fftImage], &QCheckBox::toggled, this, &TfrmFilterSettings::UpdateControls);
    settings->addWidget(types);

    grpOrientation = new QGroupBox(QStringLiteral("Image Orientation"));
    auto* orientationRow = new QHBoxLayout(grpOrientation);
    rgOrientation = new QButtonGroup(this);
    const QString orientations[] = {QStringLiteral("Any"), QStringLiteral("Square"), QStringLiteral("Portrait"),
                                    QStringLiteral("Landscape")};
    for (int i = 0; i < 4; ++i) {
        auto* button = new QRadioButton(orientations[i]);
        // Button ids 0 to 3 are read and written directly as TFilterOrientation values, so the
        // caption order must match that enum.
        rgOrientation->addButton(button, i);
        orientationRow->addWidget(button);
    }
    settings->addWidget(grpOrientation);

    auto* grid = new QGridLayout;
    // Range rows use grid rows 0, 1 and 3. Row 2 holds the longer-side box, which spans all five
    // columns.
    FWidth = AddRange(grid, 0, QStringLiteral("&Width (pixels):"), QStringLiteral("Width"));
    FHeight = AddRange(grid, 1, QStringLiteral("&Height (pixels):"), QStringLiteral("Height"));
    chkGreaterSide = new QCheckBox(QStringLiteral("&Treat longer side as width, shorter as height"));
    chkGreaterSide->setObjectName(QStringLiteral("chkGreaterSide"));
    grid->addWidget(chkGreaterSide, 2, 0, 1, 5);
    FSize = AddRange(grid, 3, QStringLiteral("File &Size (KB):"), QStringLiteral("Size"));
    settings->addLayout(grid);
    layout->addWidget(pnlSettings);

    auto* buttons = new QDialogButtonBox;
    QPushButton* btnReset = buttons->addButton(QStringLiteral("Reset"), QDialogButtonBox::ResetRole);
    btnReset->setObjectName(QStringLiteral("btnReset"));
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    connect(btnReset, &QPushButton::clicked, this, &TfrmFilterSettings::Reset);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(chkEnabled, &QCheckBox::toggled, this, &TfrmFilterSettings::UpdateControls);
    Reset();
}

TfrmFilterSettings::TRange TfrmFilterSettings::AddRange(QGridLayout* grid, int row, const QString& caption,
                                                        const QString& name)
{
    TRange range;
    auto* label = new QLabel(caption);
    range.Method = new QComboBox;
    range.Method->setObjectName(QStringLiteral("cb") + name + QStringLiteral("Method"));
    // Each combo index must equal its TFilterCompareMethod value. LoadRange, StoreRange,
    // UpdateRange and Reset pass indexes and methods back and forth unchanged.
    for (int m = cmAny; m <= cmBetween; ++m)
        range.Method->addItem(CompareMethodText(TFilterCompareMethod(m)));
    label->setBuddy(range.Method);
    range.Value1 = new QLineEdit;
    range.Value1->setObjectName(QStringLiteral("ed") + name + QStringLiteral("1"));
    range.And = new QLabel(QStringLiteral("and"));
    range.Value2 = new QLineEdit;
    range.Value2->setObjectName(QStringLiteral("ed") + name + QStringLiteral("2"));
    // Room for sizes and pixel counts of up to seven digits beside the frame and margins.
    for (QLineEdit* value : {range.Value1, range.Value2})
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("00000000")) + 12);
    grid->addWidget(label, row, 0);
    grid->addWidget(range.Method, row, 1);
    grid->addWidget(range.Value1, row, 2);
    grid->addWidget(range.And, row, 3);
    grid->addWidget(range.Value2, row, 4);
    // The lambda captures a copy of the TRange, which is just four widget pointers. It stays valid
    // after the struct is returned by value into a member.
    connect(range.Method, &QComboBox::currentIndexChanged, this, [this, range] { UpdateRange(range); });
    return range;
}

void TfrmFilterSettings::UpdateRange(const TRange& range)
{
    const int method = range.Method->currentIndex();
    // cmAny hides both values, and cmBetween shows both along with the "and" label. Any other
    // method shows only the first value.
    range.Value1->setVisible(method != cmAny);
    range.And->setVisible(method == cmBetween);
    range.Value2->setVisible(method == cmBetween);
}

void TfrmFilterSettings::UpdateControls()
{
    // Disabling the panel greys its children but keeps their values, so turning filtering off and
    // on again loses nothing.
    pnlSettings->setEnabled(chkEnabled->isChecked());
    const bool pictures = chkTypes[fftImage]->isChecked();
    // Orientation and the longer-side option only apply to pictures, like the width and height
    // rows below.
    for (QWidget* w : {static_cast<QWidget*>(grpOrientation), static_cast<QWidget*>(chkGreaterSide)})
        w->setEnabled(pictures);
    for (const TRange* r : {&FWidth, &FHeight})
        for (QWidget* w : {static_cast<QWidget*>(r->Method), static_cast<QWidget*>(r->Value1),
                           static_cast<QWidget*>(r->Value2)})
            w->setEnabled(pictures);
}

void TfrmFilterSettings::LoadRange(const TRange& range, TFilterCompareMethod method, quint32 value1, quint32 value2)
{
    range.Method->setCurrentIndex(method);
    // Values that the method does not use are shown empty rather than as old numbers. For example,
    // cmAny with a stored 640 shows an empty field.
    range.Value1->setText(method == cmAny ? QString() : QString::number(value1));
    range.Value2->setText(method == cmBetween ? QString::number(value2) : QString());
}

void TfrmFilterSettings::StoreRange(const TRange& range, TFilterCompareMethod& method, quint32& value1,
                                    quint32& value2)
{
    // Hidden value fields are read too, so any numbers left in them after the method changed are
    // saved. A value above 4294967295 also fails to convert and gives 0.
    method = TFilterCompareMethod(range.Method->currentIndex());
    value1 = range.Value1->text().trimmed().toUInt(); // 0 when not a number
    value2 = range.Value2->text().trimmed().toUInt();
}

void TfrmFilterSettings::Reset()
{
    edMask->clear();
    for (QCheckBox* c : chkTypes)
        c->setChecked(true);
    rgOrientation->button(foAny)->setChecked(true);
    chkGreaterSide->setChecked(false);
    for (const TRange* r : {&FWidth, &FHeight, &FSize}) {
        r->Method->setCurrentIndex(cmAny);
        r->Value1->clear();
        r->Value2->clear();
        // setCurrentIndex emits no signal when the index is already cmAny, so the visibility is
        // set directly here.
        UpdateRange(*r);
    }
    UpdateControls();
}

void TfrmFilterSettings::LoadFrom(const TFilterSettings& settings)
{
    // setChecked signals only on a change, so UpdateControls is called at the end to cover boxes
    // that keep their state.
    chkEnabled->setChecked(settings.FActive);
    edMask->setText(settings.FileMask());
    for (int i = 0; i < 4; ++i)
        chkTypes[i]->setChecked(settings.HasFileType(TFilterFileType(i)));
    // FOrientation is used as a button id, so it must lie between 0 and 3.
    rgOrientation->button(settings.FOrientation)->setChecked(true);
    chkGreaterSide->setChecked(settings.FGreaterSideIsWidth);
    // A changed combo index fires UpdateRange through the connection made in AddRange, so the
    // value fields show or hide to match. An unchanged index keeps visibility that already fits.
    LoadRange(FWidth, settings.FWidthMethod, settings.FWidthValue1, settings.FWidthValue2);
    LoadRange(FHeight, settings.FHeightMethod, settings.FHeightValue1, settings.FHeightValue2);
    LoadRange(FSize, settings.FFileSizeMethod, settings.FFileSizeValue1, settings.FFileSizeValue2);
    UpdateControls();
}

void TfrmFilterSettings::StoreTo(TFilterSettings& settings) const
{
    settings.FActive = chkEnabled->isChecked();
    settings.SetFileMask(edMask->text());
    for (int i = 0; i < 4; ++i)
        settings.SetFileType(TFilterFileType(i), chkTypes[i]->isChecked());
    // checkedId is -1 when no button is checked, and qMax turns that into id 0.
    settings.FOrientation = TFilterOrientation(qMax(0, rgOrientation->checkedId()));
    settings.FGreaterSideIsWidth = chkGreaterSide->isChecked();
    StoreRange(FWidth, settings.FWidthMethod, settings.FWidthValue1, settings.FWidthValue2);
    StoreRange(FHeight, settings.FHeightMethod, settings.FHeightValue1, settings.FHeightValue2);
    StoreRange(FSize, settings.FFileSizeMethod, settings.FFileSizeValue1, settings.FFileSizeValue2);
}

bool TfrmFilterSettings::Execute(TFilterSettings& settings, QWidget* parent)
{
    TfrmFilterSettings dialog(parent);
    dialog.LoadFrom(settings);
    // Cancelling or closing the dialog leaves settings untouched, because StoreTo is the only
    // writer.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.StoreTo(settings);
    return true;
}
