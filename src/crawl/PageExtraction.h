#pragma once

#include <QByteArrayView>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class TParsedLinks;

// Types of the links a page parse hands to the crawl (the low bits of TParsedLinks entries).
enum TParsedLinkType {
    ltLink = 0,       // any link: tags, custom parser rules, embedded addresses
    ltImage = 1,      // from an IMG tag
    ltImageLink = 2,  // an A tag around an image of the same site
    ltFrame = 3,      // a FRAME SRC (also reported with its own type)
    ltRedirect = 4,   // the META refresh target
    ltPageTitle = 15, // not a link: the page's title (possibly empty), for the title dictionary
};

// What the page parse of a run reads: taken from the project when the run begins and never
// changed afterwards, so the download workers share it without locks.
struct TCrawlRules
{
    QStringList AllowedPaths;
    // The custom parser rules: pattern (case-insensitive, multi-line) and template.
    std::vector<std::pair<QRegularExpression, QString>> RegexRules;
    bool ProcessHttp = true;
    bool ProcessHttps = true;

    // Internal: on the site of one of the allowed folders.
    bool IsInternal(const QString& url) const;
};

// A fetched page as text: decoded by its byte-order mark when it has one, else one character
// per byte in the 8-bit code page (as links of pages without one are read).
QString DecodePageText(QByteArrayView body);
// The same with every line ending in CR LF, as the browser parser is given a fetched page.
QString PageTextWithCrLf(QByteArrayView body);

// The classic extraction of a page fetched into memory: links of the crawl's tag table typed
// by the typing rule, the page title (ltPageTitle), the META refresh, the custom parser rules'
// matches and the addresses embedded in redirector links, added to links in that order. A
// page with a byte-order mark is read as UTF-8 text throughout.
// Thread: any (the download worker that fetched the page).
void ExtractPageLinks(const TCrawlRules& rules, const QString& pageUrl, QByteArrayView body, TParsedLinks& links);
