/*
 * Keeps an INI file in memory as ordered sections of ordered key/value entries, each list paired
 * with a case-folded hash from name to vector position. Lookups therefore ignore case, while Text
 * writes names with their first spelling in their original order. The constructor reads the file
 * once; reads and writes then work on memory until UpdateFile saves the whole text atomically in
 * the chosen encoding. New names are added only through EnsureSection and WriteString, and each
 * removal rebuilds the affected hash, because erasing from a vector shifts the later positions.
 */
#include "core/IniFile.h"

#include "core/AnsiCodec.h"
#include "core/Exception.h"
#include "core/FileUtils.h"

#include <QFile>

TIniFile::TIniFile(const QString& fileName, TEncoding encoding) : FFileName(fileName), FEncoding(encoding)
{
    QFile file(fileName);
    // An unreadable or missing file leaves the document empty; UpdateFile can still create it
    // later.
    if (!file.open(QIODevice::ReadOnly))
        return;
    FExists = true;
    // Reading accepts UTF-8 or the 8-bit code page whatever FEncoding says; FEncoding only chooses
    // how UpdateFile writes.
    SetText(DecodeUtf8OrAnsi(file.readAll()));
}

void TIniFile::Clear()
{
    FSections.clear();
    FSectionIndex.clear();
}

void TIniFile::SetText(const QString& text)
{
    Clear();
    TSection* current = nullptr;
    // Splitting on '\n' and then trimming also removes the '\r' of Windows line ends.
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // A repeated header reopens the existing section, so its keys merge into it instead of
            // forming a duplicate section.
            current = &EnsureSection(line.mid(1, line.size() - 2).trimmed().toString());
            continue;
        }
        // Key lines before the first header are dropped.
        if (!current)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // eq <= 0 also skips a line starting with '=', whose key would be empty.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toString();
        const QString value = line.mid(eq + 1).trimmed().toString();
        // Going through WriteString makes a later duplicate key overwrite the value in place,
        // keeping the first occurrence's position and spelling.
        WriteString(current->Name, key, value);
    }
}

QString TIniFile::Text() const
{
    QString out;
    for (const TSection& s : FSections) {
        out += u'[' + s.Name + QStringLiteral("]\n");
        for (const TEntry& e : s.Entries)
            out += e.Key + u'=' + e.Value + u'\n';
        out += u'\n';
    }
    return out;
}

QStringList TIniFile::Sections() const
{
    QStringList names;
    for (const TSection& s : FSections)
        names << s.Name;
    return names;
}

QStringList TIniFile::Keys(const QString& section) const
{
    QStringList keys;
    if (const TSection* s = FindSection(section))
        for (const TEntry& e : s->Entries)
            keys << e.Key;
    return keys;
}

bool TIniFile::SectionExists(const QString& section) const
{
    return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    return FindEntry(section, key) != nullptr;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const TEntry* e = FindEntry(section, key);
    return e ? e->Value : def;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    const TEntry* e = FindEntry(section, key);
    if (!e)
        return def;
    QString v = e->Value.trimmed();
    bool ok = false;
    int result;
    // "$1F" and "0x1F" both read as hex 31. The hex digits are parsed unsigned and then cast, so
    // "$FFFFFFFF" gives -1. An unparsable value such as "12abc" gives def.
    if (v.startsWith(u'$'))
        result = int(v.mid(1).toUInt(&ok, 16));
    else if (v.startsWith(u"0x", Qt::CaseInsensitive))
        result = int(v.mid(2).toUInt(&ok, 16));
    else
        result = v.toInt(&ok);
    return ok ? result : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    // Any non-zero integer is true; a non-numeric value such as "true" gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString& section, const QString& key, double def) const
{
    const TEntry* e = FindEntry(section, key);
    if (!e)
        return def;
    bool ok = false;
    const double v = e->Value.trimmed().toDouble(&ok);
    return ok ? v : def;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    TSection& s = EnsureSection(section);
    // Keys are case-folded, so "Name" and "NAME" are one entry, stored with the spelling written
    // first.
    const QString folded = key.toCaseFolded();
    if (const auto e = s.Index.constFind(folded); e != s.Index.cend()) {
        s.Entries[*e].Value = value;
        return;
    }
    s.Index.insert(folded, s.Entries.size());
    s.Entries.push_back({key, value});
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::WriteFloat(const QString& section, const QString& key, double value)
{
    // 17 significant digits let a double read back as the same value.
    WriteString(section, key, QString::number(value, 'g', 17));
}

void TIniFile::DeleteKey(const QString& section, const QString& key)
{
    const auto s = FSectionIndex.constFind(section.toCaseFolded());
    if (s == FSectionIndex.cend())
        return;
    TSection& found = FSections[*s];
    const auto e = found.Index.constFind(key.toCaseFolded());
    if (e == found.Index.cend())
        return;
    // Erasing shifts the later entries down by one, so the whole section hash is rebuilt from the
    // vector.
    found.Entries.erase(found.Entries.begin() + qsizetype(*e));
    found.Index.clear();
    for (size_t i = 0; i < found.Entries.size(); ++i)
        found.Index.insert(found.Entries[i].Key.toCaseFolded(), i);
}

void TIniFile::EraseSection(const QString& section)
{
    const auto s = FSectionIndex.constFind(section.toCaseFolded());
    if (s == FSectionIndex.cend())
        return;
    // Later sections move down one position, so IndexSections rebuilds the name hash.
    FSections.erase(FSections.begin() + qsizetype(*s));
    IndexSections();
}

void TIniFile::IndexSections()
{
    FSectionIndex.clear();
    for (size_t i = 0; i < FSections.size(); ++i)
        FSectionIndex.insert(FSections[i].Name.toCaseFolded(), i);
}

void TIniFile::UpdateFile(QFileDevice::Permissions permissions) const
{
    const QString text = Text();
    // Ansi mode writes through ToAnsi, so any character outside the code page is saved as '?'.
    WriteFileAtomically(FFileName, FEncoding == TEncoding::Ansi ? ToAnsi(text) : text.toUtf8(), permissions);
}

const TIniFile::TSection* TIniFile::FindSection(const QString& name) const
{
    const auto s = FSectionIndex.constFind(name.toCaseFolded());
    return s == FSectionIndex.cend() ? nullptr : &FSections[*s];
}

TIniFile::TSection& TIniFile::EnsureSection(const QString& name)
{
    const QString folded = name.toCaseFolded();
    if (const auto s = FSectionIndex.constFind(folded); s != FSectionIndex.cend())
        return FSections[*s];
    FSectionIndex.insert(folded, FSections.size());
    // push_back may move every section, so a held TSection pointer lasts only until the next new
    // section. SetText takes its pointer afresh at each header.
    FSections.push_back({name, {}, {}});
    return FSections.back();
}

const TIniFile::TEntry* TIniFile::FindEntry(const QString& section, const QString& key) const
{
    const TSection* s = FindSection(section);
    if (!s)
        return nullptr;
    const auto e = s->Index.constFind(key.toCaseFolded());
    return e == s->Index.cend() ? nullptr : &s->Entries[*e];
}
