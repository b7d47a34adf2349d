/*
 * Turns a fetched page's bytes into decoded text and into typed links for the crawl.
 * DecodePageText chooses the decoding from a byte-order mark, and PageTextWithCrLf builds on it to
 * fix line endings. ExtractPageLinks first runs the tag parser over bytes, then runs the custom
 * regex rules over the decoded text, and finally adds the addresses embedded in the links gathered
 * so far. TCrawlRules supplies the allowed folders, the rule list and the scheme switches that the
 * typing and filtering steps read.
 */
#include "crawl/PageExtraction.h"

#include "core/AnsiCodec.h"
#include "download/ParsedLinks.h"
#include "html/LinkExtractor.h"
#include "project/Project.h"
#include "url/UrlUtils.h"

#include <QStringDecoder>

namespace {

// Only the UTF-8, UTF-16LE and UTF-16BE marks count; any other start is treated as 8-bit text.
bool HasBom(QByteArrayView body)
{
    return body.startsWith("\xEF\xBB\xBF") || body.startsWith("\xFF\xFE") || body.startsWith("\xFE\xFF");
}

// The namespace and schema addresses markup is full of.
bool IsW3cAddress(const QString& url)
{
    return IsSameSite(QStringLiteral("http://www.w3.org/"), url, true);
}

// A custom rule's match made into a URL, or empty (the steps mirror how such values look in
// pages: quoted arguments, escaped ampersands, addresses glued to other text).
QString RuleMatchUrl(const TCrawlRules& rules, const QString& pageUrl, const QString& templ,
                     const QRegularExpressionMatch& match)
{
    QString v = DecodeHtmlEntities(ExpandRegexTemplate(templ, match).trimmed());
    const QString lower = LowerCaseAscii(v);
    qsizetype at = lower.indexOf(QStringLiteral("http://"), 1);
    if (at < 0)
        at = lower.indexOf(QStringLiteral("https://"), 1);
    if (at > 0)
        v.remove(0, at);
    // Each stop character truncates at its own first occurrence, so the earliest one wins whatever
    // the loop order.
    for (const QChar stop : {u'#', u'\r', u'\n', u'\t', u'<', u'>', u'"', u'\''}) {
        const qsizetype cut = v.indexOf(stop);
        if (cut >= 0)
            v.truncate(cut);
    }
    const qsizetype amp = v.indexOf(u'&');
    const qsizetype question = v.indexOf(u'?');
    // An ampersand before any question mark ends the value: "a.html&x=1" becomes "a.html", but
    // "a.php?x=1&y=2" keeps its query.
    if (amp >= 0 && (question < 0 || amp < question))
        v.truncate(amp);
    v = v.trimmed();
    if (!v.isEmpty()) {
        const QChar c = v.at(0).toLower();
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'/' || c == u'\\'))
            v.clear();
    }
    // A value without a dot is not taken for an address.
    if (!v.contains(u'.'))
        return {};
    // Absolute http(s) values are normalized; anything else is resolved against the page, and is
    // kept as it is when CombineUrl gives nothing.
    if (IsHttpUrl(v, true, true)) {
        v = NormalizeUrl(v);
    } else if (const std::optional<QString> combined = CombineUrl(pageUrl, v)) {
        v = *combined;
    }
    // The scheme test follows the run's http/https switches.
    if (!IsHttpUrl(LowerCaseAscii(v), rules.ProcessHttp, rules.ProcessHttps) || IsW3cAddress(v))
        return {};
    return v;
}

} // namespace

bool TCrawlRules::IsInternal(const QString& url) const
{
    // An empty AllowedPaths makes every URL external.
    for (const QString& folder : AllowedPaths)
        if (IsSameSite(folder, url, false))
            return true;
    return false;
}

QString DecodePageText(QByteArrayView body)
{
    if (!HasBom(body))
        return FromAnsi(body);
    QStringDecoder decoder(body.startsWith("\xEF\xBB\xBF") ? QStringConverter::Utf8
                               : body.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                             : QStringConverter::Utf16BE,
                           QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(body);
}

QString PageTextWithCrLf(QByteArrayView body)
{
    QString text = DecodePageText(body);
    // Collapsing CR LF first keeps it from turning into two breaks: "a\rb\r\nc" becomes
    // "a\r\nb\r\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return text.replace(u'\n', QStringLiteral("\r\n"));
}

void ExtractPageLinks(const TCrawlRules& rules, const QString& pageUrl, QByteArrayView body, TParsedLinks& links)
{
    TLinkExtractor extractor;
    extractor.SetTags(CrawlLinkTags());
    extractor.SetBaseUrl(pageUrl);
    extractor.SetOnLink([&](TLinkExtractor*, const QString& link, const QString& tag, const QString&,
                            const QString& imgSrc) {
        const QString upper = tag.toUpper();
        // This check is not part of the chain below, so a frame is also added again as ltLink.
        if (upper == u"FRAME SRC")
            links.Add(link, ltFrame);
        if (upper.startsWith(QStringLiteral("IMG")))
            links.Add(link, ltImage);
        else if (upper.startsWith(QStringLiteral("A ")) && !imgSrc.isEmpty() && rules.IsInternal(link)
                 && IsSameSite(link, imgSrc, true))
            links.Add(link, ltImageLink);
        else
            links.Add(link, ltLink);
    });

    // The parser reads bytes. A page behind a byte-order mark reaches it as UTF-8, as a page
    // declared UTF-8 is received: its links keep the bytes the server knows them by, and its
    // title and anchor texts read as UTF-8. The 8-bit code page would lose what it cannot hold.
    const QString text = DecodePageText(body);
    QByteArray utf8;
    QByteArrayView bytes = body;
    // The UTF-8 mark is dropped; UTF-16 pages are re-encoded as UTF-8.
    if (body.startsWith("\xEF\xBB\xBF")) {
        bytes = body.sliced(3);
    } else if (HasBom(body)) {
        utf8 = text.toUtf8();
        bytes = utf8;
    }
    extractor.SetBufferSize(bytes.size() + 1024);
    extractor.ExtractPage(bytes);

    // The title is added even when empty.
    links.Add(extractor.Title(), ltPageTitle);
    const QString refresh = TVQProject::NormalizeLink(extractor.RedirectUrl());
    if (!refresh.isEmpty())
        links.Add(refresh, ltRedirect);

    for (const auto& [pattern, templ] : rules.RegexRules) {
        if (!pattern.isValid())
            continue;
        QRegularExpressionMatchIterator it = pattern.globalMatch(text);
        while (it.hasNext()) {
            const QString url = RuleMatchUrl(rules, pageUrl, templ, it.next());
            if (!url.isEmpty())
                links.Add(url, ltLink);
        }
    }

    QStringList embedded;
    // Embedded addresses are gathered apart and appended afterwards, so the loop never rescans its
    // own additions.
    for (int i = 0; i < links.Count(); ++i) {
        if (links.LinkType(i) == ltPageTitle)
            continue;
        const QString url = EmbeddedUrl(links.Links(i));
        if (!url.isEmpty())
            embedded << url;
    }
    for (const QString& url : std::as_const(embedded))
        links.Add(url, ltLink);
}
