// libFuzzer target for the HTML tokenizer and link extractor: any page must parse without a
// crash, hang or sanitizer report, and the answers must not depend on how the page reaches
// the extractor (as bytes or as text) or on the size of the scan buffer, as long as the
// buffer holds every line.

#include "core/AnsiCodec.h"
#include "core/Exception.h"
#include "html/LinkExtractor.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct TResult
{
    QStringList Events;
    QStringList Links;
    QString Title;
    QString RedirectUrl;
    bool Extracted = false;

    bool operator==(const TResult&) const = default;
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

TResult Extract(const QByteArray& page, qsizetype bufferSize, bool asText)
{
    TResult result;
    TLinkExtractor extractor;
    extractor.SetBaseUrl(QStringLiteral("http://example.com/dir/page.html?q=1"));
    extractor.SetBufferSize(bufferSize);
    extractor.SetOnLink([&](TLinkExtractor*, const QString& link, const QString& tag, const QString& anchor,
                            const QString& img) {
        Check(tag.count(u' ') == 1);
        result.Events.append(link + u'|' + tag + u'|' + anchor + u'|' + img);
    });
    if (asText) {
        extractor.HtmlSource() = QStringList{FromAnsi(page)};
        result.Extracted = extractor.Extract(&result.Links);
    } else {
        result.Extracted = extractor.ExtractPage(page, &result.Links);
    }
    for (const QString& link : std::as_const(result.Links)) {
        Check(link.startsWith(u"http://", Qt::CaseInsensitive) || link.startsWith(u"https://", Qt::CaseInsensitive));
        Check(!link.contains(u'#'));
    }
    result.Title = extractor.Title();
    result.RedirectUrl = extractor.RedirectUrl();
    return result;
}

// Every attribute of every tag, so that splitting runs on all of them.
void ReadAllAttributes(const QByteArray& page)
{
    THtmlParser parser;
    parser.SetBufferSize(page.size() + 1024);
    parser.SetOnHtmlTag([](const QString& tag, const THtmlAttributes* attributes) {
        Check(!tag.isEmpty());
        if (!attributes)
            return;
        for (int i = 0; i < attributes->Count(); ++i) {
            Check(!attributes->Line(i).isEmpty());
            attributes->ValueBytes(attributes->NameBytes(i));
        }
    });
    parser.ParsePage(page);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray page = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const TResult whole = Extract(page, page.size() + 1024, false);
    Check(whole == Extract(page, page.size() + 1024, true));
    ReadAllAttributes(page);
    // A small buffer either holds every line and changes nothing, or refuses the page.
    try {
        Check(whole == Extract(page, 16 + qsizetype(size % 251), false));
    } catch (const Exception& e) {
        Check(e.Message() == u"Line too long");
    }
    return 0;
}
