/*
 * Stores pairs in a QHash keyed by HashKey, which lowercases ASCII letters unless the dictionary
 * is case-sensitive. Each entry keeps the key as given, its value and an insertion counter. Keys
 * sorts the entries by that counter, and SaveToStream and LoadFromStream write and read key and
 * value lines in that order, so a file reloads in the order it was saved. The ValueToText and
 * TextToValue overloads pick the conversion for the two instantiated value types, QString and
 * qint32.
 */
#include "project/StrDictionary.h"

#include "core/FileUtils.h"
#include "project/StrList.h"

#include <QBuffer>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>

namespace {

QString ValueToText(const QString& value)
{
    return value;
}

QString ValueToText(qint32 value)
{
    return QString::number(value);
}

void TextToValue(const QString& text, QString& value)
{
    value = text;
}

void TextToValue(const QString& text, qint32& value)
{
    // An unparsable value, or the empty text of a missing value line, loads as 0.
    if (!ParseInt32(text, value))
        value = 0;
}

// Dictionary files are UTF-8 unless a byte-order mark says otherwise.
QString DecodeDictionaryText(const QByteArray& bytes)
{
    // UTF-16 byte-order marks go to DecodeText; anything else is decoded as UTF-8 after dropping a
    // UTF-8 mark, with no fallback to ANSI.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return DecodeText(bytes);
    const QByteArrayView body = bytes.startsWith("\xEF\xBB\xBF") ? QByteArrayView(bytes).sliced(3) : bytes;
    return QString::fromUtf8(body);
}

} // namespace

template <class V> QString TStrDictionary<V>::HashKey(const QString& key) const
{
    // Only A to Z fold, so "Index.HTML" and "index.html" share an entry while non-ASCII capitals
    // stay distinct.
    return FCaseSensitivity == Qt::CaseSensitive ? key : LowerCaseAscii(key);
}

template <class V> void TStrDictionary<V>::Add(const QString& key, const V& value)
{
    const QString hashKey = HashKey(key);
    // A duplicate leaves the stored entry and the counter untouched.
    if (FItems.contains(hashKey))
        throw Exception(QStringLiteral("Duplicates not allowed"));
    FItems.insert(hashKey, TEntry{key, value, FNextOrder++});
}

template <class V> void TStrDictionary<V>::AddOrSetValue(const QString& key, const V& value)
{
    const QString hashKey = HashKey(key);
    auto it = FItems.find(hashKey);
    // An existing key keeps its first spelling and position; only its value changes.
    if (it == FItems.end())
        FItems.insert(hashKey, TEntry{key, value, FNextOrder++});
    else
        it->Value = value;
}

template <class V> bool TStrDictionary<V>::TryGetValue(const QString& key, V& value) const
{
    const auto it = FItems.constFind(HashKey(key));
    if (it == FItems.constEnd())
        return false;
    value = it->Value;
    return true;
}

template <class V> V TStrDictionary<V>::Value(const QString& key) const
{
    V value;
    if (!TryGetValue(key, value))
        throw Exception(QStringLiteral("Item not found"));
    return value;
}

template <class V> QStringList TStrDictionary<V>::Keys() const
{
    std::vector<const TEntry*> entries;
    entries.reserve(FItems.size());
    // QHash iterates in no set order, so the entries are sorted by their counter; the pointers
    // stay valid because nothing changes FItems meanwhile.
    for (const TEntry& e : FItems)
        entries.push_back(&e);
    std::sort(entries.begin(), entries.end(), [](const TEntry* a, const TEntry* b) { return a->Order < b->Order; });
    QStringList keys;
    for (const TEntry* e : entries)
        keys << e->Key;
    return keys;
}

template <class V> void TStrDictionary<V>::SaveToStream(QIODevice& stream) const
{
    QString text;
    for (const QString& key : Keys())
        text += key + QStringLiteral("\r\n") + ValueToText(Value(key)) + QStringLiteral("\r\n");
    const QByteArray bytes = text.toUtf8();
    if (stream.write(bytes) != bytes.size())
        throw Exception(QStringLiteral("Stream write error"));
}

template <class V> void TStrDictionary<V>::LoadFromStream(QIODevice& stream)
{
    const QStringList lines = SplitTextLines(DecodeDictionaryText(stream.readAll()));
    Clear();
    // An odd line count leaves the last key with an empty value text.
    for (qsizetype i = 0; i < lines.size(); i += 2) {
        V value;
        TextToValue(lines.value(i + 1), value);
        Add(lines[i], value);
    }
}

template <class V> void TStrDictionary<V>::SaveToFile(const QString& fileName) const
{
    // The whole text is encoded into memory first, so a failure in SaveToStream throws before the
    // file is touched.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    SaveToStream(buffer);
    WriteFileAtomically(fileName, buffer.data());
}

template <class V> void TStrDictionary<V>::LoadFromFile(const QString& fileName)
{
    QFile file(fileName);
    OpenForReading(file);
    LoadFromStream(file);
}

// These match the header's extern declarations; another value type would need its own line here
// plus ValueToText and TextToValue overloads.
template class TStrDictionary<QString>;
template class TStrDictionary<qint32>;
