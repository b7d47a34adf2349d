#pragma once

#include <QList>
#include <QString>

enum TParsedLinksMode { plmCollect, plmExtract };

// One link found in a page: its text, and a number holding the link type (0-15, chosen by
// whoever adds it) in the low 4 bits and the entry's sequence number above them.
struct TParsedLink
{
    QString Text;
    int Number = 0;
};

// The links a page parser found in one download item's page. While collecting, the list is
// sorted by text without regard to case (duplicates kept, in the order they came); switching
// to extract mode puts the entries back into the order in which they were added.
//
// Thread: filled by the worker that parsed the page, read afterwards on the main thread; one
// thread at a time.
class TParsedLinks
{
public:
    // Returns the index at which the link now stands.
    int Add(const QString& link, int linkType);

    int Count() const { return int(FLinks.size()); }
    const QString& Links(int index) const { return FLinks.at(index).Text; }
    // Replaces the text; while collecting, the entry moves to its sorted place.
    void SetLinks(int index, const QString& link);
    int LinkType(int index) const { return FLinks.at(index).Number & 15; }
    const QList<TParsedLink>& List() const { return FLinks; }

    TParsedLinksMode Mode() const { return FMode; }
    void SetMode(TParsedLinksMode mode);

private:
    int Insert(TParsedLink link);

    QList<TParsedLink> FLinks;
    TParsedLinksMode FMode = plmCollect;
};
