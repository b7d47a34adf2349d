#pragma once

#include "project/StrList.h"

// One extension's mapping: its MIME type and the category it was added to (-1 none).
class TExtIndexItem : public TListObject
{
public:
    QString Mime;
    qint32 Cat = -1;
};

// The program's table of file types: extension (with its dot) -> MIME type, the MIME types
// grouped in named categories. Categories whose names begin with "*" are hidden: index 0
// "*Cache" collects the answers of the system MIME database, index 1 "*HTML Pages" the
// extensions treated as web pages; neither is ever written to "mime.ini".
// The first mapping of an extension wins for lookups; a MIME type lists every extension
// added for it, in the order added.
//
// Owns every list and item. Thread: main thread only. Get may add to the table (it caches
// the system's answers), so even a lookup is a write.
class TMimeTypes
{
public:
    TMimeTypes();
    TMimeTypes(const TMimeTypes&) = delete;
    TMimeTypes& operator=(const TMimeTypes&) = delete;
    ~TMimeTypes();

    // Empties the table; with createHidden the two hidden categories and the HTML extensions
    // are created again.
    void Clear(bool createHidden);
    // The built-in table: the hidden categories, then Images, Audio, Video, Archives, Documents.
    void LoadDefault();
    // Appends a category; returns its index, which Add's category -1 stands for from now on.
    int AddCat(const QString& cat);
    // Adds one mapping; cat -1 = the category added last. Returns the extension's index.
    int Add(const QString& ext, const QString& mime, int cat = -1);

    // MIME type of a file name, a path or an extension ("" when unknown). An extension the
    // table lacks is asked of the system MIME database and a known answer is cached in "*Cache".
    QString Get(const QString& fileName);
    // MIME type of a URL by its file name; a folder or an extension-less name is "index.html".
    QString GetFromUrl(const QString& url);
    // An extension with its dot for a MIME type, from the system MIME database, else made
    // from the subtype ("" when that would be an "x-" name or there is no "/").
    static QString GetExtension(const QString& mimeType);

    // Writes the visible categories as INI sections of ".ext=mime/type" lines, replacing the
    // file. Hidden categories are never written, whatever skipHidden says.
    void SaveToFile(const QString& fileName, bool skipHidden = true) const;
    // Replaces the whole table by the file (the hidden categories are recreated); a missing
    // file leaves only the hidden categories.
    void LoadFromFile(const QString& fileName);

    int CatCount() const { return FCats.Count(); }
    const QString& Cat(int index) const { return FCats.Strings(index); }
    int ExtCount() const { return FExtIndex.Count(); }
    const QString& Exts(int index) const { return FExtIndex.Strings(index); }
    const TExtIndexItem& ExtInfo(int index) const;
    int MimeCount() const { return FMimeIndex.Count(); }
    const QString& Mimes(int index) const { return FMimeIndex.Strings(index); }
    int MimeByCatCount(int cat) const { return CatMimes(cat).Count(); }
    const QString& MimeByCat(int cat, int index) const { return CatMimes(cat).Strings(index); }
    // The extensions of a MIME type, without dots, as comma text ("" when unknown).
    QString MimeExts(const QString& mime) const;
    int LastCatIdx() const { return FLastCatIdx; }

private:
    const TStrList& CatMimes(int cat) const;
    const TStrList* MimeExtList(const QString& mime) const;

    TStrList FExtIndex;  // sorted; objects TExtIndexItem
    TStrList FMimeIndex; // sorted; objects the type's extensions (TStrList)
    TStrList FCats;      // in order added; objects the category's MIME types (sorted TStrList)
    int FLastCatIdx = -2;
};

// The one table of the process, filled with the defaults on first use.
TMimeTypes& MimeTypes();

// The user's table in the data folder.
QString MimeFileName();

// Loads a stored table into the table. A file that cannot be read, or that holds a line other
// than a section, a comment or a ".ext=type/subtype" mapping, is not loaded: the table keeps
// what it had and false is returned, so the caller can say so and leave the file alone.
bool LoadMimeFile(TMimeTypes& table, const QString& fileName);
