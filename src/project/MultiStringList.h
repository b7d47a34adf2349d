#pragma once

#include "project/StrList.h"

#include <memory>
#include <vector>

// A table of strings: rows across at least two TStrList columns kept in step. Inserting or
// deleting a row in column 0 and swapping rows in any column are mirrored into the other
// columns, so rows stay whole when one column is sorted. A file holds one row per line as
// comma text.
//
// Owns its columns. Thread: one thread at a time. OnChange fires for changes in any column,
// with the table as sender.
class TMultiStringList
{
public:
    using TNotifyEvent = std::function<void(TMultiStringList* sender)>;

    explicit TMultiStringList(int columns);
    TMultiStringList(const TMultiStringList&) = delete;
    TMultiStringList& operator=(const TMultiStringList&) = delete;
    virtual ~TMultiStringList();

    int Columns() const { return int(FList.size()); }
    int Count() const { return FList[0]->Count(); }
    int SortedColumn() const { return FSortedColumn; }
    const TStrList& Column(int column) const { return *FList.at(column); }

    virtual void Insert(int index, const QString& commaText);
    virtual int Add(const QString& commaText);
    virtual void Delete(int index);
    virtual void Clear();
    // Sorts the rows by that column unless it is the sorted column already.
    virtual void Sort(int column);
    // Sorts by the column, then searches it.
    bool Find(int column, const QString& s, int& index);

    const QString& Items(int column, int row) const { return FList.at(column)->Strings(row); }
    void SetItems(int column, int row, const QString& value);
    // The row as comma text; setting assigns cell i from element i ("" when there are fewer).
    QString CommaItem(int row) const;
    void SetCommaItem(int row, const QString& commaText);

    void LoadFromFile(const QString& fileName);
    void SaveToFile(const QString& fileName, TTextEncoding encoding = TTextEncoding::Default) const;

    void SetOnChange(TNotifyEvent handler);

private:
    void Wire(TStrList& column);

    std::vector<std::unique_ptr<TStrList>> FList;
    int FSortedColumn = -1;
    TNotifyEvent FOnChange;
};
