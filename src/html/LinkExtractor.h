#pragma once

#include "html/HtmlParser.h"
#include "url/UrlUtils.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TLinkExtractor;

// One link found in a page: the absolute http or https URL (canonicalised, entities decoded),
// the tag and attribute it came from in upper case ("IMG SRC"), and for "A HREF" links the
// anchor's text and the URL of an image shown inside the anchor.
using TLinkEvent = std::function<void(TLinkExtractor* Sender, const QString& Link, const QString& Tag,
                                      const QString& AnchorText, const QString& ImgSrc)>;

// The tag table of the classic crawl: links to follow and files to fetch, without scripts,
// objects, sounds, forms and META URL attributes.
QStringList CrawlLinkTags();

// Turns one HTML page into the absolute http and https links its tags point to, with the page
// title and the target of a META refresh. Relative links resolve against BaseUrl, or against
// the page's BASE href from that element on. An A element's link is reported at its closing
// tag, with the text between; links of other tags at once; fragments are cut off.
//
// The tag table holds one line per tag: the tag name and one or more attribute names,
// separated by blanks or commas, in any case.
//
// Owns its THtmlParser and a copy of the tag table; the table's index is shared with the
// thread's other extractors of the same table. An extractor serves one page: the crawl creates
// one per fetched page on the download worker that fetched it. It shares nothing with other
// threads, so extractors on several threads run side by side.
// Thread: used by one thread; OnLink is called synchronously during Extract, on that thread,
// in document order.
// Errors: Exception("Line too long") from the tokenizer when a line exceeds BufferSize.
class TLinkExtractor
{
public:
    TLinkExtractor();
    TLinkExtractor(const TLinkExtractor&) = delete;
    TLinkExtractor& operator=(const TLinkExtractor&) = delete;

    // The page text (see THtmlParser::HtmlSource).
    QStringList& HtmlSource() { return FHtmlParser.HtmlSource(); }

    const QStringList& Tags() const { return FTags; }
    void SetTags(const QStringList& tags) { FTags = tags; }

    // The page's own URL.
    const QString& BaseUrl() const { return FBaseUrl; }
    void SetBaseUrl(const QString& url) { FBaseUrl = url; }

    // Scan buffer size; the crawl passes the page length plus 1024.
    qsizetype BufferSize() const { return FBufferSize; }
    void SetBufferSize(qsizetype size) { FBufferSize = size; }

    const TLinkEvent& OnLink() const { return FOnLink; }
    void SetOnLink(TLinkEvent handler) { FOnLink = std::move(handler); }

    // Parses HtmlSource and reports its links; every link is also added to links, when given,
    // as resolved (entities not decoded). False, with nothing reported, for an empty page.
    bool Extract(QStringList* links = nullptr);
    // The same for a page given as the bytes it was received as.
    bool ExtractPage(QByteArrayView page, QStringList* links = nullptr);

    QString Title() const { return FHtmlParser.Title(); }
    // Absolute, resolved against BaseUrl; empty when there is none or it cannot be resolved.
    QString RedirectUrl() const { return FHtmlParser.RedirectUrl(); }

private:
    struct TTagEntry
    {
        QString Tag;
        std::vector<QByteArray> Attributes; // upper case, sorted
        QStringList TagTexts;               // "TAG ATTRIBUTE" for each of Attributes
    };
    // The tag table read for look-ups; never changed once made, so extractors share it.
    struct TTagIndex
    {
        std::vector<TTagEntry> Entries; // sorted by tag
        std::vector<int> ByFirst[128];  // entries by the tag's first character
    };

    void Prepare(QStringList* links);
    void BuildTagIndex();
    const TTagEntry* FindTag(const QString& tag) const;
    void DoHtmlTag(const QString& tag, const THtmlAttributes* attributes);
    QString Resolve(QByteArrayView value) const;
    void ReportLink(const QString& link, const QString& tag, const QString& anchorText, const QString& imgSrc);

    THtmlParser FHtmlParser;
    QStringList* FLinks = nullptr;
    QStringList FTags;
    std::shared_ptr<const TTagIndex> FTagIndex; // made from FTags
    QString FBaseUrl;
    TUrlBase FBaseUrl2; // what relative links resolve against: BaseUrl or the BASE href
    TLinkEvent FOnLink;
    qsizetype FBufferSize = 10240;
    QString FSaveAnchorLink; // link of the open A element, reported when it closes
    QString FSaveTagName;
    QString FImgSrc; // image shown inside the open A element
};
