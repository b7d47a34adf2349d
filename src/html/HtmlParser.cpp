#include "html/HtmlParser.h"

#include "core/AnsiCodec.h"
#include "html/ByteText.h"
#include "html/CopyParser.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Compares with a literal, inline.
template <size_t N>
bool Is(QByteArrayView text, const char (&literal)[N])
{
    if (text.size() != qsizetype(N - 1))
        return false;
    for (size_t i = 0; i + 1 < N; ++i)
        if (text[qsizetype(i)] != literal[i])
            return false;
    return true;
}

// Tag names are a few bytes long: a loop beats a call to memcmp.
bool SameBytes(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Decodes captured text as UTF-8, or as 8-bit text when it is not valid UTF-8.
QString DecodeText(QByteArrayView text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return DecodeUtf8OrAnsi(text);
    return QString::fromLatin1(text);
}

} // namespace

QByteArray CleanText(QByteArrayView text)
{
    QByteArray result(text.size(), Qt::Uninitialized);
    char* out = result.data();
    qsizetype size = 0;
    for (char c : text) {
        if (c == '\n' || c == '\t' || c == '<' || c == '>' || c == '\r')
            c = ' ';
        if (c != ' ' || size == 0 || out[size - 1] != ' ')
            out[size++] = c;
    }
    // Trimmed in place: the text is copied once.
    const QByteArrayView trimmed = TrimBlanks(QByteArrayView(out, size));
    result.truncate(trimmed.data() - out + trimmed.size());
    result.remove(0, trimmed.data() - out);
    return result;
}

bool THtmlParser::Parse()
{
    return Parse(FHtmlSource.join(u'\n'));
}

bool THtmlParser::Parse(const QString& html)
{
    return ParsePage(ToAnsi(html));
}

bool THtmlParser::ParsePage(QByteArrayView page)
{
    FTextAnchor = -1;
    FTitle.clear();
    FRedirectUrl.clear();
    if (page.isEmpty())
        return false;

    TCopyOutput output;
    TCopyParser parser(page, output, FBufferSize);
    THtmlAttributes attributes;
    bool inScript = false;

    while (parser.Token() != toEndOfInput) {
        // Page text, up to and including the "<" of the next tag, goes to the output.
        parser.CopyToToken('<');
        if (parser.Token() == toEndOfInput)
            break;
        parser.SkipToken(false);
        const QByteArrayView word = parser.TokenBytes();
        if (word.isEmpty())
            continue;

        if (IsAsciiLetter(word[0])) {
            const TTagName& tag = TagName(false, word);
            const bool isScript = Is(tag.Upper, "SCRIPT");
            // Inside a script the code may hold "<" and tags in strings; none is reported.
            if (inScript)
                continue;
            inScript = isScript;
            attributes.SetText(TrimBlanks(parser.SkipToToken('>')));
            HandleTag(tag, &attributes, output);
        } else if (Is(word, "/")) {
            parser.SkipToken(true);
            const TTagName& tag = TagName(true, TrimBlanks(parser.TokenBytes()));
            if (inScript && Is(tag.Upper, "/SCRIPT"))
                inScript = false;
            if (!inScript)
                HandleTag(tag, nullptr, output);
        } else if (Is(word, "!")) {
            parser.SkipToken(true);
            // A comment ends at the first ">" right after "--", so "a > b" inside it does not
            // end it. Other declarations stay page text.
            if (parser.Token() == '-') {
                QByteArrayView passed;
                do
                    passed = parser.SkipToToken('>');
                while (!passed.endsWith("--") && parser.Token() != toEndOfInput);
            }
        }
    }
    return true;
}

void THtmlParser::HandleTag(const TTagName& name, const THtmlAttributes* attributes, TCopyOutput& output)
{
    const QByteArrayView tag = name.Upper;
    if (Is(tag, "TITLE") || Is(tag, "A")) {
        FTextAnchor = output.Position() + 1;
        output.Keep();
    } else if ((Is(tag, "/TITLE") || Is(tag, "/A")) && FTextAnchor >= 0) {
        // The text written since the opening tag, without the "<" that began this one.
        const qsizetype from = qMax<qsizetype>(FTextAnchor, 1) - 1;
        const QByteArrayView text = output.Kept(from, output.Position() - 1 - from);
        (Is(tag, "/A") ? FAnchorText : FTitle) = text.isEmpty() ? QString() : DecodeText(CleanText(text));
        FTextAnchor = -1;
        output.Drop();
    }

    bool isRefresh = false;
    if (Is(tag, "META") && TrimBlanks(attributes->ValueBytes("HTTP-EQUIV")).compare("REFRESH", Qt::CaseInsensitive) == 0) {
        // "5; URL=page.html" gives page.html. A bare delay only reloads the page: no link.
        QByteArrayView content = TrimBlanks(attributes->ValueBytes("CONTENT"));
        if (!content.contains(';') && !content.contains('='))
            content = {};
        if (const qsizetype semicolon = content.indexOf(';'); semicolon >= 0)
            content = content.sliced(semicolon + 1);
        if (const qsizetype equals = content.indexOf('='); equals >= 0)
            content = content.sliced(equals + 1);
        content = TrimBlanks(content);
        // url='page.html' is common; the quotes are not part of the address.
        if (content.size() >= 2 && (content.front() == '\'' || content.front() == '"') && content.back() == content.front())
            content = content.sliced(1, content.size() - 2);
        FRedirectUrl = FromAnsi(content);
        isRefresh = true;
    }

    if (FOnHtmlTag)
        FOnHtmlTag(isRefresh ? FRefreshName : name.Name, attributes);
}

// Pages use few distinct tags, so each name is upper-cased and made into a string once per
// slot instead of once per tag. The slot comes from the length and first four bytes of the
// name, mixed by a multiplication whose top bits pick the slot.
const THtmlParser::TTagName& THtmlParser::TagName(bool closing, QByteArrayView raw)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(raw.data());
    const qsizetype n = raw.size();
    uint32_t head = 0;
    if (n >= 4)
        std::memcpy(&head, p, 4);
    else if (n > 0)
        head = p[0] | uint32_t(p[n / 2]) << 8 | uint32_t(p[n - 1]) << 16;
    constexpr int slotBits = std::countr_zero(std::tuple_size_v<decltype(FTagNames)>);
    const uint32_t hash = (head ^ uint32_t(n) << 25 ^ (closing ? 1u << 24 : 0u)) * 0x9E3779B1u;
    TTagName& slot = FTagNames[hash >> (32 - slotBits)];
    if (slot.Closing != closing || !SameBytes(raw, slot.Raw))
        FillTagName(slot, closing, raw);
    return slot;
}

void THtmlParser::FillTagName(TTagName& slot, bool closing, QByteArrayView raw)
{
    slot.Raw = raw.toByteArray();
    slot.Closing = closing;
    slot.Upper.resize(raw.size() + (closing ? 1 : 0));
    char* out = slot.Upper.data();
    if (closing)
        *out++ = '/';
    for (char c : raw)
        *out++ = AsciiUpper(c);
    slot.Name = FromAnsi(slot.Upper);
}
