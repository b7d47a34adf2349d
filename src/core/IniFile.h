#pragma once

#include <QFileDevice>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

// An INI document held in memory: sections in file order, each with its keys in order.
// Section and key names match without regard to case; values are stored as written, with
// no escaping (Windows programs write these files, and "\" in a value is just a character).
// Reading tolerates UTF-8 with or without byte-order mark and 8-bit text; writing uses the
// encoding chosen for the file. Saving replaces the file atomically. Sections and keys are
// found through hash indexes, so reading or writing a document of n keys costs O(n): imported
// documents come from anywhere and may hold hundreds of thousands of keys.
//
// Thread: not shared; one thread at a time.
class TIniFile
{
public:
    enum class TEncoding { Utf8, Ansi };

    TIniFile() = default;
    // Loads the file when it exists; a missing file gives an empty document.
    explicit TIniFile(const QString& fileName, TEncoding encoding = TEncoding::Utf8);

    const QString& FileName() const { return FFileName; }
    bool Exists() const { return FExists; }

    void SetText(const QString& text);
    QString Text() const;

    QStringList Sections() const;
    QStringList Keys(const QString& section) const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // Decimal or hexadecimal ("$1F", "0x1F") integer; anything else gives the default.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    double ReadFloat(const QString& section, const QString& key, double def) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);
    void WriteFloat(const QString& section, const QString& key, double value);

    void DeleteKey(const QString& section, const QString& key);
    void EraseSection(const QString& section);
    void Clear();

    // Writes the document to its file; throws Exception when the file cannot be written.
    void UpdateFile(QFileDevice::Permissions permissions = {}) const;

private:
    struct TEntry { QString Key, Value; };
    struct TSection
    {
        QString Name;
        std::vector<TEntry> Entries;
        QHash<QString, size_t> Index; // case-folded key -> position in Entries
    };

    const TSection* FindSection(const QString& name) const;
    TSection& EnsureSection(const QString& name);
    const TEntry* FindEntry(const QString& section, const QString& key) const;
    void IndexSections();

    QString FFileName;
    TEncoding FEncoding = TEncoding::Utf8;
    bool FExists = false;
    std::vector<TSection> FSections;
    QHash<QString, size_t> FSectionIndex; // case-folded name -> position in FSections
};
