#include "html/LinkExtractor.h"

#include "core/AnsiCodec.h"
#include "crawl/UrlUtils.h"

#include <algorithm>

namespace {

QByteArray AsciiUpper(QByteArrayView text)
{
    QByteArray upper = text.trimmed().toByteArray();
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return upper;
}

QStringList DefaultTags()
{
    return {QStringLiteral("A HREF"),         QStringLiteral("AREA HREF"),
            QStringLiteral("BGSOUND SRC"),    QStringLiteral("BODY BACKGROUND"),
            QStringLiteral("EMBED SRC"),      QStringLiteral("FORM TARGET"),
            QStringLiteral("FRAME SRC"),      QStringLiteral("IFRAME SRC"),
            QStringLiteral("IMG SRC"),        QStringLiteral("INPUT SRC"),
            QStringLiteral("ISINDEX ACTION"), QStringLiteral("LINK HREF"),
            QStringLiteral("META URL"),       QStringLiteral("OBJECT CLASSID CODEBASE DATA NAME USEMAP"),
            QStringLiteral("SCRIPT SRC"),     QStringLiteral("TD BACKGROUND"),
            QStringLiteral("TH BACKGROUND")};
}

bool IsWebUrl(const QString& url)
{
    return url.startsWith(u"http://", Qt::CaseInsensitive) || url.startsWith(u"https://", Qt::CaseInsensitive);
}

// Whether a reference starts with "scheme:", i.e. is absolute.
bool HasScheme(const QString& url)
{
    for (qsizetype i = 0; i < url.size(); ++i) {
        const char16_t c = url[i].unicode();
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (c == ':')
            return i > 0;
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return false;
    }
    return false;
}

} // namespace

QStringList CrawlLinkTags()
{
    return {QStringLiteral("A HREF"),      QStringLiteral("AREA HREF"),     QStringLiteral("BODY BACKGROUND"),
            QStringLiteral("FRAME SRC"),   QStringLiteral("IFRAME SRC"),    QStringLiteral("IMG SRC"),
            QStringLiteral("TD BACKGROUND"), QStringLiteral("TH BACKGROUND"), QStringLiteral("INPUT SRC"),
            QStringLiteral("LINK HREF"),   QStringLiteral("EMBED SRC")};
}

TLinkExtractor::TLinkExtractor() : FTags(DefaultTags())
{
    FHtmlParser.SetOnHtmlTag([this](const QString& tag, const THtmlAttributes* attributes) {
        DoHtmlTag(tag, attributes);
    });
}

bool TLinkExtractor::Extract(QStringList* links)
{
    Prepare(links);
    return FHtmlParser.Parse();
}

bool TLinkExtractor::ExtractPage(QByteArrayView page, QStringList* links)
{
    Prepare(links);
    return FHtmlParser.ParsePage(page);
}

void TLinkExtractor::Prepare(QStringList* links)
{
    BuildTagIndex();
    FBaseUrl2 = FBaseUrl;
    FLinks = links;
    FHtmlParser.SetBufferSize(FBufferSize);
}

void TLinkExtractor::BuildTagIndex()
{
    FParsedTags.clear();
    for (const QString& line : std::as_const(FTags)) {
        const QStringList words = SplitCommaText(line);
        if (words.size() < 2)
            continue;
        TTagEntry entry;
        entry.Tag = FromAnsi(AsciiUpper(ToAnsi(words.first())));
        for (qsizetype i = 1; i < words.size(); ++i)
            entry.Attributes.push_back(AsciiUpper(ToAnsi(words[i])));
        std::sort(entry.Attributes.begin(), entry.Attributes.end());
        FParsedTags.push_back(std::move(entry));
    }
    std::stable_sort(FParsedTags.begin(), FParsedTags.end(),
                     [](const TTagEntry& a, const TTagEntry& b) { return a.Tag < b.Tag; });
}

// The parser hands over tag names already trimmed and upper-cased.
void TLinkExtractor::DoHtmlTag(const QString& tag, const THtmlAttributes* attributes)
{
    if (tag == u"REFRESH") {
        // A refresh leads away from the page itself, so it resolves against the page URL.
        FHtmlParser.SetRedirectUrl(CombineUrl(FBaseUrl, FHtmlParser.RedirectUrl()).value_or(QString()));
    } else if (tag == u"BASE") {
        // A relative BASE href is taken relative to the page, as browsers do; otherwise every
        // relative link after it would be lost.
        const QString href = attributes->Value(u"HREF");
        if (href.isEmpty())
            FBaseUrl2 = FBaseUrl;
        else
            FBaseUrl2 = HasScheme(href) ? href : CombineUrl(FBaseUrl, href).value_or(href);
    }

    const auto entry = std::lower_bound(FParsedTags.begin(), FParsedTags.end(), tag,
                                        [](const TTagEntry& e, const QString& t) { return e.Tag < t; });
    if (entry != FParsedTags.end() && entry->Tag == tag && attributes) {
        for (int i = 0; i < attributes->Count(); ++i) {
            const QByteArray name = AsciiUpper(attributes->NameBytes(i));
            if (name.isEmpty() || !std::binary_search(entry->Attributes.begin(), entry->Attributes.end(), name))
                continue;
            // A repeated attribute stands for its first value, as a lookup by name finds it.
            const QString value = FromAnsi(attributes->ValueBytes(name));
            if (value.isEmpty())
                continue;
            QString link = CombineUrl(FBaseUrl2, value).value_or(value);
            if (!IsWebUrl(link))
                continue;
            if (const qsizetype hash = link.indexOf(u'#'); hash >= 0)
                link.truncate(hash);
            const QString tagText = entry->Tag + u' ' + FromAnsi(name);
            if (tag == u"IMG" && FSaveTagName == u"A HREF")
                FImgSrc = link;
            if (tag == u"A") {
                FSaveAnchorLink = link;
                FSaveTagName = tagText;
            } else {
                ReportLink(link, tagText, QString(), QString());
            }
        }
    }

    if (tag == u"/A" && !FSaveAnchorLink.isEmpty()) {
        ReportLink(FSaveAnchorLink, FSaveTagName, FHtmlParser.AnchorText(), FImgSrc);
        FSaveAnchorLink.clear();
        FSaveTagName.clear();
        FImgSrc.clear();
    }
}

void TLinkExtractor::ReportLink(const QString& link, const QString& tag, const QString& anchorText,
                                const QString& imgSrc)
{
    if (FOnLink)
        FOnLink(this, NormalizeUrl(link), tag, DecodeHtmlEntities(anchorText), imgSrc);
    if (FLinks)
        FLinks->append(link);
}
