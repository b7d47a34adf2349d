#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

// One address of a run that was not downloaded (or, for a page, only partly read).
struct TFailure
{
    QString Url;
    QString Referer;  // empty for a starting address
    QString Reason;   // one line: "404 Not Found", "Connection refused", ...
    int Attempts = 0;
    QDateTime Time;   // of the last attempt, UTC
    int ScanDepth = 0; // the depth it had in the crawl, so that a retry goes as deep
};

// The failures of a project's runs, one record per address (a later failure of the same
// address replaces the earlier one), in the order they happened.
//
// File form (".ske" beside the project file): UTF-8 with byte-order mark, six lines per
// record: URL, referrer, reason, attempts, time (ISO 8601, UTC), scan depth. Written to a
// temporary name and renamed over the old file; an empty list removes the file. A file cut
// short keeps the whole records before the cut.
//
// Thread: one thread at a time (the main thread for a project's list).
class TFailureList
{
public:
    // Adds the failure, or replaces the record of the same address (case-insensitive).
    // Line breaks in its texts become spaces: each field stays one line of the file.
    void Add(TFailure failure);
    // Removes the record of the address; false when there is none.
    bool Remove(const QString& url);
    void Clear();
    int Count() const { return int(FItems.size()); }
    const TFailure& Items(int index) const { return FItems.at(index); }
    const QList<TFailure>& All() const { return FItems; }
    int IndexOf(const QString& url) const;

    // Whether it changed since it was loaded or saved.
    bool IsChanged() const { return FChanged; }

    // A missing file reads as an empty list. Throws Exception when the file cannot be read.
    void LoadFromFile(const QString& fileName);
    // Throws Exception when the file cannot be written.
    void SaveToFile(const QString& fileName);

private:
    QList<TFailure> FItems;
    QSet<QString> FKeys; // the addresses, lower-cased
    bool FChanged = false;
};
