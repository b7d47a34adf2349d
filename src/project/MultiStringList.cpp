/*
 * Holds a table of strings as parallel TStrList columns whose insert, delete and exchange events
 * are wired to repeat each change in every other column, so a row's cells keep one index. Rows are
 * created through column 0 and then filled cell by cell from comma text; FSortedColumn names the
 * column the rows are sorted by, or -1 when no order is known.
 */
#include "project/MultiStringList.h"

TMultiStringList::TMultiStringList(int columns)
{
    // At least two columns are made: asking for 0 or 1 gives 2.
    for (int i = 0; i < std::max(columns, 2); ++i) {
        FList.push_back(std::make_unique<TStrList>());
        Wire(*FList.back());
    }
}

TMultiStringList::~TMultiStringList() = default;

void TMultiStringList::Wire(TStrList& column)
{
    // Each mirror runs without notification, so it does not echo back.
    column.SetOnInsertItem([this](TStrList* list, int index) {
        for (auto& other : FList)
            if (other.get() != list)
                other->InsertItem(index, QString(), nullptr, false);
    });
    column.SetOnDeleteItem([this](TStrList* list, int index) {
        for (auto& other : FList)
            if (other.get() != list)
                other->RemoveItem(index, false);
    });
    column.SetOnExchangeItems([this](TStrList* list, int index1, int index2) {
        for (auto& other : FList)
            if (other.get() != list)
                other->ExchangeItems(index1, index2, false);
    });
}

void TMultiStringList::Insert(int index, const QString& commaText)
{
    // The empty cell inserted in column 0 is mirrored into the other columns, so the row exists
    // everywhere before SetCommaItem fills it.
    FList[0]->Insert(index, QString());
    FSortedColumn = -1;
    SetCommaItem(index, commaText);
}

int TMultiStringList::Add(const QString& commaText)
{
    const int index = Count();
    Insert(index, commaText);
    return index;
}

void TMultiStringList::Delete(int index)
{
    FList[0]->Delete(index);
}

void TMultiStringList::Clear()
{
    for (auto& column : FList)
        column->Clear();
    FSortedColumn = -1;
}

void TMultiStringList::Sort(int column)
{
    if (column == FSortedColumn)
        return;
    FList.at(column)->Sort();
    FSortedColumn = column;
}

bool TMultiStringList::Find(int column, const QString& s, int& index)
{
    // Searching a different column re-sorts all rows, so row indices taken earlier may then name
    // other rows.
    Sort(column);
    return FList[column]->Find(s, index);
}

void TMultiStringList::SetItems(int column, int row, const QString& value)
{
    FList.at(column)->Put(row, value);
    // A changed cell of the sorted column may break its order.
    if (column == FSortedColumn)
        FSortedColumn = -1;
}

QString TMultiStringList::CommaItem(int row) const
{
    TStrList cells;
    for (const auto& column : FList)
        cells.Add(column->Strings(row));
    return cells.CommaText();
}

void TMultiStringList::SetCommaItem(int row, const QString& commaText)
{
    TStrList cells;
    cells.SetCommaText(commaText);
    // Extra elements are dropped and missing ones become empty: "a,b" set into three columns gives
    // "a", "b" and "".
    for (int i = 0; i < Columns(); ++i)
        SetItems(i, row, i < cells.Count() ? cells.Strings(i) : QString());
}

void TMultiStringList::LoadFromFile(const QString& fileName)
{
    TStrList lines;
    lines.LoadFromFile(fileName);
    // Rows are appended to what the table already holds, one row per line.
    for (int i = 0; i < lines.Count(); ++i)
        Add(lines.Strings(i));
}

void TMultiStringList::SaveToFile(const QString& fileName, TTextEncoding encoding) const
{
    TStrList lines;
    for (int i = 0; i < Count(); ++i)
        lines.Add(CommaItem(i));
    lines.SaveToFile(fileName, encoding);
}

void TMultiStringList::SetOnChange(TNotifyEvent handler)
{
    FOnChange = std::move(handler);
    for (auto& column : FList) {
        // Each column's change is forwarded with the table as sender; an empty handler clears the
        // columns' handlers as well.
        if (FOnChange)
            column->SetOnChange([this](TStrList*) { FOnChange(this); });
        else
            column->SetOnChange({});
    }
}
