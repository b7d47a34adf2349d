#pragma once

#include "core/Exception.h"

#include <QHash>
#include <QString>
#include <QStringList>

class QIODevice;

// A hash dictionary with unique string keys and a text form: the key on one line, the
// value on the next, in the order the pairs were added, UTF-8 without byte-order mark.
// Keys compare case-insensitively (ASCII letters fold) unless made case-sensitive.
// TStrStrDictionary keeps page titles, TStrIntDictionary automatic file numbers.
//
// Thread: one thread at a time.
template <class V> class TStrDictionary
{
public:
    explicit TStrDictionary(Qt::CaseSensitivity cs = Qt::CaseInsensitive) : FCaseSensitivity(cs) {}

    int Count() const { return int(FItems.size()); }
    bool ContainsKey(const QString& key) const { return FItems.contains(HashKey(key)); }
    // Throws "Duplicates not allowed" when the key is present.
    void Add(const QString& key, const V& value);
    void AddOrSetValue(const QString& key, const V& value);
    bool TryGetValue(const QString& key, V& value) const;
    // Throws "Item not found" when the key is absent.
    V Value(const QString& key) const;
    void Remove(const QString& key) { FItems.remove(HashKey(key)); }
    void Clear() { FItems.clear(); }
    // The keys in the order they were added.
    QStringList Keys() const;

    void SaveToStream(QIODevice& stream) const;
    // Reads from the stream's position to its end (UTF-8, or UTF-16 by byte-order mark) and
    // replaces the content; a repeated key throws, keeping the pairs before it.
    void LoadFromStream(QIODevice& stream);
    void SaveToFile(const QString& fileName) const;
    void LoadFromFile(const QString& fileName);

private:
    struct TEntry
    {
        QString Key;
        V Value;
        quint64 Order;
    };

    QString HashKey(const QString& key) const;

    QHash<QString, TEntry> FItems;
    quint64 FNextOrder = 0;
    Qt::CaseSensitivity FCaseSensitivity;
};

using TStrStrDictionary = TStrDictionary<QString>;
using TStrIntDictionary = TStrDictionary<qint32>;

extern template class TStrDictionary<QString>;
extern template class TStrDictionary<qint32>;
