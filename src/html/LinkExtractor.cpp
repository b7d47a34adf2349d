#include "html/LinkExtractor.h"

#include "core/AnsiCodec.h"
#include "html/ByteText.h"
#include "url/UrlUtils.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

QByteArray UpperName(QByteArrayView text)
{
    QByteArray upper = TrimBlanks(text).toByteArray();
    for (char& c : upper)
        c = AsciiUpper(c);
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

// The code page differs from Latin-1 only at bytes 0x80-0x9F; link values rarely hold them,
// and Qt's Latin-1 conversion is much faster than a byte-by-byte one.
QString LinkText(QByteArrayView value)
{
    const char* p = value.data();
    const qsizetype n = value.size();
    qsizetype i = 0;
#ifdef __SSE2__
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xE0))), _mm_set1_epi8(char(0x80)))))
            return FromAnsi(value);
    }
#endif
    for (; i < n; ++i)
        if ((static_cast<unsigned char>(p[i]) & 0xE0) == 0x80)
            return FromAnsi(value);
    return QString::fromLatin1(value);
}

bool IsWebUrl(const QString& url)
{
    return IsHttpUrl(url, true, true);
}

// Compares a tag name with a literal, without a call for the names that differ in length.
template <size_t N>
bool Is(const QString& tag, const char16_t (&literal)[N])
{
    const char16_t* text = QStringView(tag).utf16();
    return tag.size() == qsizetype(N - 1) && std::equal(text, text + N - 1, literal);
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
    FBaseUrl2 = TUrlBase(FBaseUrl);
    FLinks = links;
    FHtmlParser.SetBufferSize(FBufferSize);
}

void TLinkExtractor::BuildTagIndex()
{
    // A crawl makes an extractor per page, all with the same table: the index made for the
    // thread's last table serves again.
    thread_local QStringList tLastTags;
    thread_local std::shared_ptr<const TTagIndex> tLastIndex;
    if (tLastIndex && tLastTags == FTags) {
        FTagIndex = tLastIndex;
        return;
    }
    auto index = std::make_shared<TTagIndex>();
    for (const QString& line : std::as_const(FTags)) {
        const QStringList words = SplitCommaText(line);
        if (words.size() < 2)
            continue;
        TTagEntry entry;
        entry.Tag = FromAnsi(UpperName(ToAnsi(words.first())));
        for (qsizetype i = 1; i < words.size(); ++i)
            entry.Attributes.push_back(UpperName(ToAnsi(words[i])));
        std::sort(entry.Attributes.begin(), entry.Attributes.end());
        for (const QByteArray& attribute : entry.Attributes)
            entry.TagTexts.append(entry.Tag + u' ' + FromAnsi(attribute));
        index->Entries.push_back(std::move(entry));
    }
    std::stable_sort(index->Entries.begin(), index->Entries.end(),
                     [](const TTagEntry& a, const TTagEntry& b) { return a.Tag < b.Tag; });
    for (int i = 0; i < int(index->Entries.size()); ++i)
        if (!index->Entries[size_t(i)].Tag.isEmpty())
            index->ByFirst[index->Entries[size_t(i)].Tag[0].unicode() & 127].push_back(i);
    tLastTags = FTags;
    tLastIndex = index;
    FTagIndex = std::move(index);
}

const TLinkExtractor::TTagEntry* TLinkExtractor::FindTag(const QString& tag) const
{
    if (tag.isEmpty())
        return nullptr;
    for (int i : FTagIndex->ByFirst[tag[0].unicode() & 127])
        if (FTagIndex->Entries[size_t(i)].Tag == tag)
            return &FTagIndex->Entries[size_t(i)];
    return nullptr;
}

// The parser hands over tag names already trimmed and upper-cased.
void TLinkExtractor::DoHtmlTag(const QString& tag, const THtmlAttributes* attributes)
{
    if (Is(tag, u"REFRESH")) {
        // A refresh leads away from the page itself, so it resolves against the page URL; one
        // that names no address would resolve to the page and is no link.
        const QString target = FHtmlParser.RedirectUrl();
        FHtmlParser.SetRedirectUrl(target.isEmpty() ? QString() : CombineUrl(FBaseUrl, target).value_or(QString()));
    } else if (Is(tag, u"BASE")) {
        // A relative BASE href is taken relative to the page, as browsers do; otherwise every
        // relative link after it would be lost.
        const QString href = FromAnsi(attributes->ValueBytes("HREF"));
        FBaseUrl2 = TUrlBase(href.isEmpty() ? FBaseUrl : CombineUrl(FBaseUrl, href).value_or(href));
    }

    const TTagEntry* entry = attributes ? FindTag(tag) : nullptr;
    // An attribute's name is part of the tag's text, so a tag that does not mention one of the
    // wanted names needs no splitting.
    if (entry && std::any_of(entry->Attributes.begin(), entry->Attributes.end(), [&](const QByteArray& name) {
            return ContainsIgnoringAsciiCase(attributes->Text(), name);
        })) {
        for (int i = 0; i < attributes->Count(); ++i) {
            const QByteArrayView name = TrimBlanks(attributes->NameBytes(i));
            const auto wanted = std::find_if(entry->Attributes.begin(), entry->Attributes.end(),
                                             [&](const QByteArray& a) { return EqualsIgnoringAsciiCase(name, a); });
            if (wanted == entry->Attributes.end())
                continue;
            // A repeated attribute stands for its first value, as a lookup by name finds it.
            const QByteArrayView value = attributes->ValueBytes(*wanted);
            if (value.isEmpty())
                continue;
            const QString link = Resolve(value);
            if (link.isEmpty())
                continue;
            const QString& tagText = entry->TagTexts[wanted - entry->Attributes.begin()];
            if (Is(tag, u"IMG") && Is(FSaveTagName, u"A HREF"))
                FImgSrc = link;
            if (Is(tag, u"A")) {
                FSaveAnchorLink = link;
                FSaveTagName = tagText;
            } else {
                ReportLink(link, tagText, QString(), QString());
            }
        }
    }

    if (Is(tag, u"/A") && !FSaveAnchorLink.isEmpty()) {
        ReportLink(FSaveAnchorLink, FSaveTagName, FHtmlParser.AnchorText(), FImgSrc);
        FSaveAnchorLink.clear();
        FSaveTagName.clear();
        FImgSrc.clear();
    }
}

// The absolute http or https URL a value stands for, without fragment; empty when the value
// has another scheme (mailto, javascript, data) or cannot be resolved.
QString TLinkExtractor::Resolve(QByteArrayView value) const
{
    const QString text = LinkText(value);
    QString link = CombineUrl(FBaseUrl2, text).value_or(text);
    if (!IsWebUrl(link))
        return {};
    if (const qsizetype hash = link.indexOf(u'#'); hash >= 0)
        link.truncate(hash);
    return link;
}

void TLinkExtractor::ReportLink(const QString& link, const QString& tag, const QString& anchorText,
                                const QString& imgSrc)
{
    if (FOnLink)
        FOnLink(this, NormalizeUrl(link), tag, DecodeHtmlEntities(anchorText), imgSrc);
    if (FLinks)
        FLinks->append(link);
}
