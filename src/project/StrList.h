#pragma once

#include "core/Exception.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <vector>

class QIODevice;

// Case-insensitive text comparison of the program: ordinal, only the ASCII letters fold
// (to upper case, so "_" sorts after the letters as in the files other programs wrote);
// no locale rules. Returns <0, 0 or >0.
int CompareTextAscii(QStringView a, QStringView b);
bool SameTextAscii(QStringView a, QStringView b);
// Folds A..Z to a..z and leaves every other character as it is.
QString LowerCaseAscii(QString text);

// Encodings of text files written by the lists. Utf8 writes a byte-order mark, as the files
// of other programs do; Default is UTF-8 without one.
enum class TTextEncoding { Default, Utf8, Utf16, Ansi };

// Decodes a text file: a UTF-8 or UTF-16 byte-order mark decides the encoding; without one,
// valid UTF-8 is read as UTF-8 and anything else as the 8-bit code page.
QString DecodeText(const QByteArray& bytes);
QByteArray EncodeText(const QString& text, TTextEncoding encoding);

// Eight upper-case hexadecimal digits, the form of flags and counts in the list files.
QString Hex8(quint32 value);
// Hexadecimal digits only, at most 32 bits; false for anything else.
bool ParseHex32(QStringView text, quint32& value);
// A signed 32-bit decimal; false for anything else.
bool ParseInt32(QStringView text, qint32& value);

// Splits text into lines the way every list reads it: a line ends at CR, LF or NUL; after
// it one CR, then one LF are skipped; a NUL ends the text.
QStringList SplitTextLines(QStringView text);

// The object an entry of a list may carry. Lists that own their objects delete them through
// this base.
class TListObject
{
public:
    virtual ~TListObject() = default;
};

// Errors of the list classes ("List index out of bounds (%d)" and the like).
class EListError : public Exception
{
public:
    using Exception::Exception;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

// One item of a TStrList (its hash is kept apart).
struct TStrItem
{
    QString FString;
    TListObject* FObject = nullptr;
};
Q_DECLARE_TYPEINFO(TStrItem, Q_RELOCATABLE_TYPE);

// The program's string list: every item is a string, an optional object and the string's
// 32-bit hash. A sorted list is kept in text order, or in hash order with SortByHash, which
// makes a lookup a binary search over integers plus a text comparison on a hash match.
// Text forms (Text, CommaText, files) are the formats other programs wrote.
//
// Ownership: a list with OwnsObjects deletes the objects of removed and replaced items and
// takes every object handed to AddObject/InsertObject, also when it is not stored (a
// duplicate with dupIgnore) or the call throws. Otherwise objects belong to the caller.
// Events run synchronously on the calling thread; OnChange/OnChanging only while no update
// (BeginUpdate) is open. Thread: one thread at a time, in practice the main thread; even a
// lookup may write (it builds the search index of a large list sorted by hash).
class TStrList : public TListObject
{
public:
    using TNotifyEvent = std::function<void(TStrList* sender)>;
    using TItemEvent = std::function<void(TStrList* list, int index)>;
    using TExchangeEvent = std::function<void(TStrList* list, int index1, int index2)>;
    using TSortCompare = std::function<int(TStrList& list, int index1, int index2)>;

    TStrList() = default;
    TStrList(const TStrList&) = delete;
    TStrList& operator=(const TStrList&) = delete;
    ~TStrList() override;

    int Count() const { return int(FList.size()); }
    int Capacity() const { return FCapacity; }
    void SetCapacity(int capacity);

    // Item access; an index outside 0..Count-1 throws "List index out of bounds (%d)".
    const QString& Strings(int index) const;
    void Put(int index, const QString& s);
    TListObject* Objects(int index) const;
    void PutObject(int index, TListObject* object);
    qint32 Hash(int index) const;

    // Appends, or with Sorted inserts in order (see Duplicates); returns the item's index.
    int Add(const QString& s) { return AddObject(s, nullptr); }
    virtual int AddObject(const QString& s, TListObject* object);
    void Insert(int index, const QString& s) { InsertObject(index, s, nullptr); }
    virtual void InsertObject(int index, const QString& s, TListObject* object);
    virtual void Delete(int index);
    virtual void Clear();
    virtual void Exchange(int index1, int index2);
    // Moves the item with its object inside one update; the object is never freed on the way.
    void Move(int curIndex, int newIndex);
    int IndexOf(const QString& s) const;
    // Binary search, whether or not Sorted is set; index is the match or the insertion point.
    virtual bool Find(const QString& s, int& index) const;
    // Removes the second of every adjacent pair CompareStrings calls equal; returns the count.
    int RemoveDuplicates();

    virtual qint32 GetStringHash(QStringView s) const;
    virtual void Sort();
    // Quicksort with the comparison; nothing happens when Sorted is set or Count < 2.
    void CustomSort(const TSortCompare& compare);

    // Copies strings and objects; a list that owns objects copies the strings only.
    virtual void Assign(const TStrList& source);

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    // Every line followed by CR LF; setting reads lines with SplitTextLines.
    virtual QString Text() const;
    virtual void SetText(const QString& text);
    // Comma text: a string holding a space, control character, comma or quote is quoted.
    QString CommaText() const;
    void SetCommaText(const QString& text);
    QStringList ToStringList() const;

    // "name=value" items; names compare with CompareStrings.
    int IndexOfName(const QString& name) const;
    QString Values(const QString& name) const;
    // An empty value removes the item.
    void SetValues(const QString& name, const QString& value);

    virtual void LoadFromStream(QIODevice& stream);
    virtual void SaveToStream(QIODevice& stream, TTextEncoding encoding = TTextEncoding::Default);
    // Throws Exception when the file cannot be read or written; saving replaces atomically.
    void LoadFromFile(const QString& fileName);
    void SaveToFile(const QString& fileName, TTextEncoding encoding = TTextEncoding::Default);

    bool Sorted() const { return FSorted; }
    void SetSorted(bool value);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates value) { FDuplicates = value; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value);
    bool SortByHash() const { return FSortByHash; }
    void SetSortByHash(bool value);
    bool IsChanged() const { return FIsChanged; }
    void SetIsChanged(bool value) { FIsChanged = value; }
    bool OwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool value) { FOwnsObjects = value; }

    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }
    void SetOnChanging(TNotifyEvent handler) { FOnChanging = std::move(handler); }
    void SetOnExchangeItems(TExchangeEvent handler) { FOnExchangeItems = std::move(handler); }
    void SetOnInsertItem(TItemEvent handler) { FOnInsertItem = std::move(handler); }
    void SetOnDeleteItem(TItemEvent handler) { FOnDeleteItem = std::move(handler); }
    const TNotifyEvent& OnChange() const { return FOnChange; }

    virtual int CompareStrings(const QString& a, const QString& b) const;

protected:
    virtual void NotifyChanged();
    virtual void NotifyChanging();
    // Stores the item without any ownership rule; raises OnInsertItem when notify.
    virtual void InsertItem(int index, const QString& s, TListObject* object, bool notify);
    // Drops the item without freeing its object; raises OnDeleteItem when notify.
    virtual void RemoveItem(int index, bool notify);
    // Put without the sorted-list check, for subclasses that mark their own entries.
    void PutString(int index, const QString& s);
    // Swaps two items and raises OnExchangeItems; indexes are not checked.
    void ExchangeItems(int index1, int index2, bool notify = true);

    void CheckIndex(int index) const;
    [[noreturn]] static void Error(const QString& message, int index);
    // Binary search with the duplicates rule: compareItem(i) compares item i with the
    // searched value. Index is the match or the insertion point.
    template <class CompareItem> bool BinarySearch(CompareItem compareItem, int& index) const
    {
        bool found = false;
        int l = 0;
        int h = Count() - 1;
        while (l <= h) {
            const int i = int((unsigned(l) + unsigned(h)) >> 1);
            const int c = compareItem(i);
            if (c < 0) {
                l = i + 1;
            } else {
                h = i - 1;
                if (c == 0) {
                    found = true;
                    if (FDuplicates != dupAccept)
                        l = i;
                }
            }
        }
        index = l;
        return found;
    }
    // The plain text comparison under the list's case rule.
    int CompareCase(QStringView a, QStringView b) const;
    // The hash comparison of two items, for sorts by hash.
    int CompareHashes(int index1, int index2) const;
    // Deletes an object the list owns (nothing otherwise).
    void ReleaseObject(TListObject* object) const;

    bool FIsChanged = false;
    bool FOwnsObjects = false;

private:
    friend class TMultiStringList;

    template <class Compare> void QuickSort(int l, int r, Compare& compare);
    template <class Compare> void SortWith(Compare compare);
    void Grow();
    void RecomputeHashes();
    void ResortIfSorted();

    int BucketOf(qint32 hash) const { return int((quint32(hash) ^ 0x80000000u) >> (32 - FBucketBits)); }
    void BuildBuckets() const;
    // The first item whose hash is not below hash, in a sorted list with a range index.
    int FirstOfHashInRange(qint32 hash) const;
    void AdjustBuckets(int index, qint32 hash, int delta, bool inserted);

    // Hashes live apart from the strings so that a search by hash walks a compact array of
    // integers.
    QList<TStrItem> FList;
    QList<qint32> FHashes;
    // A large list sorted by hash also keeps where each range of hash values starts, so a
    // lookup reads one short slice of the hashes instead of bisecting a million of them.
    // Built by the first lookup, kept up to date by inserts and deletes, dropped by any
    // other change of order or hash, and built anew once the list has halved or doubled.
    mutable std::vector<int> FBucketStart;
    // With the range index, each item's text address and length packed in one word (see
    // PackText): a lookup compares texts without reading the four times larger items.
    mutable std::vector<quintptr> FTexts;
    mutable int FBucketBits = 0;
    mutable int FBucketMinCount = 0;
    mutable int FBucketMaxCount = 0;
    mutable bool FBucketsValid = false;
    int FCapacity = 0;
    int FUpdateCount = 0;
    bool FSorted = false;
    TDuplicates FDuplicates = dupIgnore;
    bool FCaseSensitive = false;
    bool FSortByHash = false;
    TNotifyEvent FOnChange;
    TNotifyEvent FOnChanging;
    TExchangeEvent FOnExchangeItems;
    TItemEvent FOnInsertItem;
    TItemEvent FOnDeleteItem;
};

// Opens an update on construction and closes it on every exit path.
class TUpdateGuard
{
public:
    explicit TUpdateGuard(TStrList& list) : FList(list) { FList.BeginUpdate(); }
    ~TUpdateGuard() { FList.EndUpdate(); }
    TUpdateGuard(const TUpdateGuard&) = delete;
    TUpdateGuard& operator=(const TUpdateGuard&) = delete;

private:
    TStrList& FList;
};

// Number-aware name order: "img9.jpg" before "img10.jpg". The texts' common prefix and
// suffix are cut (never inside a number); when both middle parts are integers their
// difference is the result, else the case-insensitive text order. Numbers that are equal
// in different texts ("a05", "a5") fall back to the text order, so that only equal texts
// compare equal and a sorted list never drops a name as a duplicate.
int NaturalCompare(QStringView a, QStringView b, Qt::CaseSensitivity cs);

// Splits a path at its last "/" or "\" into folder (delimiter included) and name.
void SplitFolderName(QStringView path, QStringView& folder, QStringView& name);

// A string list that owns its objects unless told otherwise, in natural order.
class TObjectStringList : public TStrList
{
public:
    TObjectStringList() { FOwnsObjects = true; }
    int CompareStrings(const QString& a, const QString& b) const override;
};

// A list of file paths in natural order: folders first, then names.
class TLiteFileList : public TObjectStringList
{
public:
    int CompareStrings(const QString& a, const QString& b) const override;
};
