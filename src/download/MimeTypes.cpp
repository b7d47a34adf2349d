/*
 * Keeps the file-type table: three sorted string lists index the same mappings by extension, by
 * MIME type and by category, and Add is the one place that writes all three. Clear and LoadDefault
 * build the table from the built-in arrays. LoadFromFile and SaveToFile move the visible
 * categories through an INI file. Get answers lookups, falls back to the system MIME database and
 * caches what it finds. A category of -1 passed to Add means the one AddCat created last, so
 * mappings must be added right after their category.
 */
#include "download/MimeTypes.h"

#include "url/UrlUtils.h"

#include "core/AnsiCodec.h"
#include "core/IniFile.h"
#include "core/ProgramSettings.h"
#include "core/RecentResults.h"

#include <QFile>
#include <QMimeDatabase>

namespace {

// A sorted, case-insensitive list without duplicates, owning its objects.
void MakeIndex(TStrList& list, bool ownsObjects)
{
    list.SetOwnsObjects(ownsObjects);
    list.SetDuplicates(dupIgnore);
    list.SetSorted(true);
}

struct TDefaultMapping
{
    const char* Ext;
    const char* Mime;
};

const TDefaultMapping kHtmlPages[] = {
    {".htm", "text/html"}, {".html", "text/html"}, {".asp", "text/html"},
    {".aspx", "text/html"}, {".php", "text/html"}, {".php5", "text/html"},
    {".pl", "text/html"}, {".jsp", "text/html"}, {".cfm", "text/html"},
};

const TDefaultMapping kImages[] = {
    {".png", "image/png"}, {".bmp", "image/bmp"}, {".dib", "image/bmp"}, {".gif", "image/gif"},
    {".ico", "image/x-icon"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".jfif", "image/jpeg"},
    {".jpe", "image/jpeg"}, {".tif", "image/tiff"}, {".tiff", "image/tiff"}, {".webp", "image/webp"},
};

const TDefaultMapping kAudio[] = {
    {".mp3", "audio/mpeg"}, {".wma", "audio/x-ms-wma"}, {".flac", "audio/x-flac"},
    {".ape", "audio/x-monkeys-audio"}, {".ogg", "audio/ogg"}, {".mid", "audio/midi"},
    {".midi", "audio/midi"}, {".mdi", "audio/midi"}, {".rmi", "audio/midi"},
};

// ".mp2" and ".mpa" are video here, as in the files other versions wrote.
const TDefaultMapping kVideo[] = {
    {".avi", "video/avi"}, {".mpg", "video/mpeg"}, {".mp2", "video/mpeg"}, {".mp2v", "video/mpeg"},
    {".mpv2", "video/mpeg"}, {".mp4", "video/mp4"}, {".m4v", "video/mp4"}, {".mpg4", "video/mp4"},
    {".mpeg4", "video/mp4"}, {".divx", "video/mp4"}, {".xvid", "video/mp4"}, {".mpa", "video/mpeg"},
    {".mpe", "video/mpeg"}, {".mpeg", "video/mpeg"}, {".mov", "video/quicktime"}, {".qt", "video/quicktime"},
    {".wmv", "video/x-ms-wmv"}, {".webm", "video/webm"}, {".asf", "video/x-ms-asf"}, {".flv", "video/x-flv"},
    {".f4v", "video/x-flv"},
};

const TDefaultMapping kArchives[] = {
    {".zip", "application/x-zip-compressed"},
    {".rar", "application/x-rar-compressed"},
    {".7z", "application/x-7z-compressed"},
};

const TDefaultMapping kDocuments[] = {
    {".doc", "application/msword"}, {".docx", "application/msword"},
    {".pdf", "application/pdf"}, {".txt", "text/plain"},
};

template <size_t N> void AddMappings(TMimeTypes& table, const TDefaultMapping (&mappings)[N])
{
    // Each mapping goes to the category added last, since Add is called here with its default cat
    // of -1.
    for (const TDefaultMapping& m : mappings)
        table.Add(QString::fromLatin1(m.Ext), QString::fromLatin1(m.Mime));
}

// The extension of a file name, path or URL file name: from the last "." after the last
// delimiter, dot included; "" when there is none.
QString ExtractExt(const QString& fileName)
{
    // A name that starts with "." is all extension: ".htaccess" gives ".htaccess".
    if (fileName.startsWith(u'.'))
        return fileName;
    for (qsizetype i = fileName.size() - 1; i >= 0; --i) {
        const QChar c = fileName[i];
        if (c == u'.')
            return fileName.mid(i);
        // A path separator or drive colon reached before any dot means there is no extension:
        // "dir.d/file" gives "".
        if (c == u'/' || c == u'\\' || c == u':')
            break;
    }
    return {};
}

} // namespace

TMimeTypes::TMimeTypes()
{
    MakeIndex(FExtIndex, true);
    MakeIndex(FMimeIndex, true);
    FCats.SetOwnsObjects(true);
}

TMimeTypes::~TMimeTypes() = default;

void TMimeTypes::Clear(bool createHidden)
{
    FExtIndex.Clear();
    FMimeIndex.Clear();
    FCats.Clear();
    FLastCatIdx = -2;
    if (!createHidden)
        return;
    AddCat(QStringLiteral("*Cache"));
    AddCat(QStringLiteral("*HTML Pages"));
    AddMappings(*this, kHtmlPages);
}

void TMimeTypes::LoadDefault()
{
    Clear(true);
    AddCat(QStringLiteral("Images"));
    AddMappings(*this, kImages);
    AddCat(QStringLiteral("Audio"));
    AddMappings(*this, kAudio);
    AddCat(QStringLiteral("Video"));
    AddMappings(*this, kVideo);
    AddCat(QStringLiteral("Archives"));
    AddMappings(*this, kArchives);
    AddCat(QStringLiteral("Documents"));
    AddMappings(*this, kDocuments);
}

int TMimeTypes::AddCat(const QString& cat)
{
    auto* mimes = new TStrList;
    MakeIndex(*mimes, false);
    FLastCatIdx = FCats.AddObject(cat, mimes);
    return FLastCatIdx;
}

int TMimeTypes::Add(const QString& ext, const QString& mime, int cat)
{
    auto* item = new TExtIndexItem;
    item->Mime = mime;
    // Before the first AddCat, FLastCatIdx is -2, so a mapping added then stores -2 and the range
    // check below keeps it out of every category, though it still enters both indexes.
    item->Cat = cat == -1 ? FLastCatIdx : cat;
    const int category = item->Cat;
    // An extension already present keeps its first mapping; the new item is dropped.
    const int index = FExtIndex.AddObject(ext, item);

    if (category >= 0 && category < FCats.Count())
        static_cast<TStrList*>(FCats.Objects(category))->Add(mime);

    // The MIME index keeps extensions without their dot: ".jpg" is listed as "jpg", and SaveToFile
    // puts the dot back on.
    const QString bareExt = ext.mid(1);
    int mimeIndex;
    // This runs even when FExtIndex kept an earlier mapping of ext, so the MIME type still lists
    // the extension.
    if (FMimeIndex.Find(mime, mimeIndex)) {
        static_cast<TStrList*>(FMimeIndex.Objects(mimeIndex))->Add(bareExt);
    } else {
        auto* exts = new TStrList;
        exts->Add(bareExt);
        FMimeIndex.AddObject(mime, exts);
    }
    return index;
}

QString TMimeTypes::Get(const QString& fileName)
{
    // Lowercased, so the extension cached below is stored in one form: "Photo.JPG" looks up and
    // caches ".jpg".
    const QString ext = LowerCaseAscii(ExtractExt(fileName));
    if (ext.isEmpty() || ext == u".")
        return {};
    int index;
    if (FExtIndex.Find(ext, index))
        return ExtInfo(index).Mime;

    // Prefixing "x" turns the bare extension into a file name such as "x.svg", which
    // MatchExtension judges by its name alone.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(u'x' + ext, QMimeDatabase::MatchExtension);
    // The default type is the database's answer for a name it does not know, so it is passed on as
    // "".
    if (type.isDefault())
        return {};
    // Cached, so that the next lookup of this extension is answered from the table.
    Add(ext, type.name(), 0);
    return type.name();
}

QString TMimeTypes::GetFromUrl(const QString& url)
{
    // A URL without a file name is given "index.html", which the hidden HTML mappings type as
    // text/html.
    return Get(FileNameFromUrl(url, QStringLiteral("index.html"), false));
}

namespace {

QString ExtensionOfType(const QString& mimeType)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    if (type.isValid() && !type.preferredSuffix().isEmpty())
        return u'.' + type.preferredSuffix();
    const qsizetype slash = mimeType.indexOf(u'/');
    if (slash < 0)
        return {};
    const QString ext = u'.' + mimeType.mid(slash + 1);
    // Otherwise the subtype is used: "text/foo" gives ".foo", while "application/x-foo" gives ""
    // because ".x-" appears in it.
    return ext.contains(QStringLiteral(".x-")) ? QString() : ext;
}

} // namespace

QString TMimeTypes::GetExtension(const QString& mimeType)
{
    // Asked per downloaded file, and the MIME database look-up costs more than the rest of the
    // file's naming.
    thread_local TRecentResults<QString, 64> recent;
    // Each thread has its own cache, so this static function needs no lock.
    return recent.Get(mimeType, ExtensionOfType);
}

void TMimeTypes::SaveToFile(const QString& fileName, [[maybe_unused]] bool skipHidden) const
{
    TIniFile ini(fileName);
    // Starting from an empty file drops every mapping removed from the table since the last save.
    ini.Clear();
    for (int c = 0; c < FCats.Count(); ++c) {
        const QString& cat = FCats.Strings(c);
        if (cat.startsWith(u'*'))
            continue;
        const TStrList& mimes = CatMimes(c);
        for (int m = 0; m < mimes.Count(); ++m) {
            const QString& mime = mimes.Strings(m);
            // Every extension of the MIME type is written under this category, including ones
            // added under another category for the same type.
            if (const TStrList* exts = MimeExtList(mime))
                for (int e = 0; e < exts->Count(); ++e)
                    ini.WriteString(cat, u'.' + exts->Strings(e), mime);
        }
    }
    ini.UpdateFile();
}

void TMimeTypes::LoadFromFile(const QString& fileName)
{
    const TIniFile ini(fileName);
    // The hidden categories and HTML mappings are added first, so a file's line for an extension
    // such as ".htm" does not change what its lookup returns.
    Clear(true);
    for (const QString& section : ini.Sections()) {
        AddCat(section);
        for (const QString& key : ini.Keys(section))
            Add(key, ini.ReadString(section, key, {}));
    }
}

const TExtIndexItem& TMimeTypes::ExtInfo(int index) const
{
    return *static_cast<const TExtIndexItem*>(FExtIndex.Objects(index));
}

const TStrList& TMimeTypes::CatMimes(int cat) const
{
    return *static_cast<const TStrList*>(FCats.Objects(cat));
}

const TStrList* TMimeTypes::MimeExtList(const QString& mime) const
{
    int index;
    return FMimeIndex.Find(mime, index) ? static_cast<const TStrList*>(FMimeIndex.Objects(index)) : nullptr;
}

QString TMimeTypes::MimeExts(const QString& mime) const
{
    const TStrList* exts = MimeExtList(mime);
    return exts ? exts->CommaText() : QString();
}

TMimeTypes& MimeTypes()
{
    // Initialized once even when several threads call first, as C++ guarantees for local statics;
    // the comma expression runs LoadDefault and gives the flag its value.
    static TMimeTypes table;
    static const bool loaded = (table.LoadDefault(), true);
    Q_UNUSED(loaded);
    return table;
}

QString MimeFileName()
{
    return Settings.AppDataDir + QStringLiteral("mime.ini");
}

bool LoadMimeFile(TMimeTypes& table, const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inSection = false;
    for (QString line : DecodeUtf8OrAnsi(file.readAll()).split(u'\n')) {
        line = line.trimmed();
        // The byte-order mark is removed after trimming, so it cannot hide a leading "[" or "." on
        // the first line.
        if (line.startsWith(u'\uFEFF'))
            line.remove(0, 1);
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            inSection = true;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // eq < 2 rejects a key of "." alone or an empty key: ".a=text/x" has eq 2 and passes.
        if (!inSection || eq < 2 || !line.startsWith(u'.') || !line.mid(eq + 1).contains(u'/'))
            return false;
    }
    table.LoadFromFile(fileName);
    return true;
}
