#pragma once

#include "project/StrList.h"

// What a project knows of one downloaded file. Width carries two marks in its high bits.
class TFileItemInfo : public TListObject
{
public:
    static constexpr quint32 FavFlag = 1u << 30;
    static constexpr quint32 NewFlag = 1u << 31;

    QString FUrl;
    QString FRef;
    quint32 FWidth = 0;  // bits 0-15 width in pixels, bit 30 favourite, bit 31 not yet viewed
    quint32 FHeight = 0; // bits 0-15 height in pixels
    qint64 FThumbPos = -1; // position in the thumbnail cache, -1 none
};

// A project's downloaded files: the string of each entry is the file's full path, its object
// an owned TFileItemInfo, which every entry must have. Text is four lines per entry:
// path, URL (TAB referrer when there is one), width word and height word as 8 hex digits.
// Paths order by folder first, then by name.
//
// Reading a damaged text keeps every record that reads: a record whose lines do not line up
// (a line lost, added or split, a byte that is no UTF-8) is skipped and counted in
// DamagedRecords, and reading goes on at the next record that does. A record whose size words
// alone are unreadable keeps its path and URL with unknown sizes; so does a short last record.
//
// Thread: main thread only. Events as TStrList.
class TFileList : public TStrList
{
public:
    TFileList() { FOwnsObjects = true; }

    // Adds a file with a fresh record (sizes cut to 16 bits, not a favourite, no thumbnail).
    int AddRec(const QString& name, const QString& url, const QString& ref, int width, int height, bool isNew);

    const TFileItemInfo& Info(int index) const;
    const QString& Url(int index) const { return Info(index).FUrl; }
    const QString& Ref(int index) const { return Info(index).FRef; }
    // -1 for a size that could not be read (kept as 0xFFFF in the 16 bits).
    int Width(int index) const { return Side(Info(index).FWidth); }
    int Height(int index) const { return Side(Info(index).FHeight); }
    bool IsNew(int index) const { return Info(index).FWidth & TFileItemInfo::NewFlag; }
    bool IsFav(int index) const { return Info(index).FWidth & TFileItemInfo::FavFlag; }
    qint64 ThumbPos(int index) const { return Info(index).FThumbPos; }
    // Each setter notifies a change only when the value differs.
    void SetUrl(int index, const QString& value);
    void SetRef(int index, const QString& value);
    void SetWidth(int index, int value);
    void SetHeight(int index, int value);
    void SetIsNew(int index, bool value);
    void SetIsFav(int index, bool value);
    void SetThumbPos(int index, qint64 value);

    // From another TFileList: paths, URLs, referrers and sizes; marks and thumbnails start fresh.
    void Assign(const TStrList& source) override;

    QString Text() const override;
    void SetText(const QString& text) override;
    // Records the last SetText or load skipped as damaged.
    int DamagedRecords() const { return FDamagedRecords; }
    // Both clear IsChanged.
    void LoadFromStream(QIODevice& stream) override;
    void SaveToStream(QIODevice& stream, TTextEncoding encoding = TTextEncoding::Default) override;

    int CompareStrings(const QString& a, const QString& b) const override;

protected:
    void InsertItem(int index, const QString& s, TListObject* object, bool notify) override;

private:
    static int Side(quint32 word)
    {
        const int side = int(word & 0xFFFF);
        return side == 0xFFFF ? -1 : side;
    }
    TFileItemInfo& MutableInfo(int index);
    template <class T> void Change(T& field, const T& value);
    // Lines that are not text (undecodable bytes) are null strings.
    void ReadRecords(const QStringList& lines);

    int FDamagedRecords = 0;
};
