#include "html/HtmlParser.h"

#include "core/AnsiCodec.h"
#include "html/CopyParser.h"

namespace {

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

QByteArrayView TrimBlanks(QByteArrayView text)
{
    qsizetype first = 0, last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
        --last;
    return text.sliced(first, last - first);
}

// Upper-cases ASCII letters only, as the tag names of the tag tables are written.
void AppendUpper(QByteArray& to, QByteArrayView text)
{
    for (char c : text)
        to += c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

// Sets text to the bytes, reusing its storage when it holds no other reference.
void AssignAnsi(QString& text, QByteArrayView bytes)
{
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            text = FromAnsi(bytes);
            return;
        }
    }
    text.resize(bytes.size());
    QChar* out = text.data();
    for (char c : bytes)
        *out++ = QLatin1Char(c);
}

} // namespace

QByteArray CleanText(QByteArrayView text)
{
    QByteArray result;
    result.reserve(text.size());
    for (char c : text) {
        if (c == '\n' || c == '\t' || c == '<' || c == '>' || c == '\r')
            c = ' ';
        if (c == ' ' && result.endsWith(' '))
            continue;
        result += c;
    }
    return TrimBlanks(result).toByteArray();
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

    QByteArray output;
    output.reserve(page.size());
    TCopyParser parser(page, output, FBufferSize);
    THtmlAttributes attributes;
    QByteArray tag;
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

        tag.clear();
        if (IsAsciiLetter(word[0])) {
            AppendUpper(tag, word);
            const bool isScript = tag == "SCRIPT";
            // Inside a script the code may hold "<" and tags in strings; none is reported.
            if (inScript)
                continue;
            inScript = isScript;
            attributes.SetText(TrimBlanks(parser.SkipToToken('>')));
            HandleTag(tag, &attributes, output);
        } else if (word == "/") {
            parser.SkipToken(true);
            tag += '/';
            AppendUpper(tag, TrimBlanks(parser.TokenBytes()));
            if (inScript && tag == "/SCRIPT")
                inScript = false;
            if (!inScript)
                HandleTag(tag, nullptr, output);
        } else if (word == "!") {
            parser.SkipToken(true);
            // A comment ends at the first ">" right after "--", so "a > b" inside it does not
            // end it. Other declarations stay page text.
            if (parser.Token() == '-') {
                while (!parser.SkipToToken('>').endsWith("--") && parser.Token() != toEndOfInput) {
                }
            }
        }
    }
    return true;
}

void THtmlParser::HandleTag(QByteArrayView tag, const THtmlAttributes* attributes, const QByteArray& output)
{
    if (tag == "TITLE" || tag == "A") {
        FTextAnchor = output.size() + 1;
    } else if ((tag == "/TITLE" || tag == "/A") && FTextAnchor >= 0) {
        // The text written since the opening tag, without the "<" that began this one.
        const qsizetype from = qMax<qsizetype>(FTextAnchor, 1) - 1;
        const qsizetype count = output.size() - 1 - from;
        const QString text = count > 0 ? DecodeUtf8OrAnsi(CleanText(QByteArrayView(output).sliced(from, count)))
                                       : QString();
        (tag == "/A" ? FAnchorText : FTitle) = text;
        FTextAnchor = -1;
    }

    bool isRefresh = false;
    if (tag == "META" && TrimBlanks(attributes->ValueBytes("HTTP-EQUIV")).compare("REFRESH", Qt::CaseInsensitive) == 0) {
        // "5; URL=page.html" gives page.html; a bare delay is kept as it is.
        QByteArrayView content = TrimBlanks(attributes->ValueBytes("CONTENT"));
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

    if (FOnHtmlTag) {
        if (isRefresh)
            FTagName = QStringLiteral("REFRESH");
        else
            AssignAnsi(FTagName, tag);
        FOnHtmlTag(FTagName, attributes);
    }
}
