/*
 * Extracts one web address and a title from drag data. ReadDroppedLink tries the formats in a
 * fixed order: the two Mozilla line formats, text/uri-list, HTML, then plain text. The first
 * address found is kept, and HTML can still supply a title when its link equals that address.
 * Every candidate goes through WebAddress, and DecodeLines decodes the line formats.
 */
#include "ui/UrlDrop.h"

#include "url/UrlUtils.h"

#include <QMimeData>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextDocumentFragment>
#include <QUrl>

namespace {

// Firefox writes its link formats in UTF-16 (little-endian, without a byte-order mark),
// other programs in UTF-8.
QStringList DecodeLines(const QByteArray& bytes)
{
    QString text;
    // UTF-16 is assumed on a byte-order mark, or on an even length with a zero second byte; e.g.
    // "h\0t\0" reads as UTF-16LE.
    const bool utf16 = bytes.size() >= 2
        && (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || (bytes.size() % 2 == 0 && bytes[1] == '\0'));
    if (utf16) {
        // Only a leading FE FF selects big-endian.
        QStringDecoder decoder(bytes.startsWith("\xFE\xFF") ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE,
                               QStringDecoder::Flag::Stateless);
        text = decoder.decode(bytes);
        // A byte-order mark left in the text by the decoder is removed.
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
    } else {
        text = QString::fromUtf8(bytes);
    }
    // Stray NUL characters, such as a terminator, are dropped.
    text.remove(QChar(0));
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        line = line.trimmed();
    return lines;
}

// A web address, or a local project file; empty for anything else. Text without a scheme
// counts only when its host has a dot, so a dragged word makes no project.
QString WebAddress(const QString& candidate, bool fromPlainText)
{
    const QString text = candidate.trimmed();
    // Text that spans several lines is not a single address.
    if (text.isEmpty() || text.contains(u'\n'))
        return {};
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    // A file URL passes only when IsProjectFileUrl accepts it.
    if (scheme == QLatin1String("file"))
        return IsProjectFileUrl(text) ? text : QString();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url.isValid() && !url.host().isEmpty() ? text : QString();
    // "example.com:8080/a" reads as a scheme; other schemes are no web addresses.
    if (!scheme.isEmpty() && !(fromPlainText && scheme.contains(u'.')))
        return {};
    const QUrl prefixed(AddHttpPrefix(text), QUrl::StrictMode);
    if (!prefixed.isValid() || !prefixed.host().contains(u'.') || text.contains(u' '))
        return {};
    return text;
}

void ReadHtml(const QString& html, TDroppedLink& link)
{
    // Static, so each pattern compiles once. Captures 1 to 3 hold a double-quoted, single-quoted
    // or bare value; capture 4 holds the link's inner HTML.
    static const QRegularExpression anchor(
        QString::fromLatin1(R"re(<a\b[^>]*?\bhref\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))[^>]*>(.*?)</a\s*>)re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression image(
        QString::fromLatin1(R"re(<img\b[^>]*?\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))[^>]*>)re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression alt(QString::fromLatin1(R"re(\b(?:alt|title)\s*=\s*(?:"([^"]*)"|'([^']*)'))re"),
                                        QRegularExpression::CaseInsensitiveOption);
    // Entities and tags are resolved and whitespace is collapsed, so "&amp;" in an href becomes
    // "&".
    const auto plain = [](const QString& fragment) {
        return QTextDocumentFragment::fromHtml(fragment).toPlainText().simplified();
    };
    // Only the first anchor is read, and when an anchor exists, pictures are not looked at.
    if (const QRegularExpressionMatch m = anchor.match(html); m.hasMatch()) {
        const QString href = plain(m.captured(1) + m.captured(2) + m.captured(3));
        if (link.Url.isEmpty())
            link.Url = WebAddress(href, false);
        // A title is taken only when the address equals this anchor's href, whether it was found
        // here or in an earlier format.
        if (link.Title.isEmpty() && link.Url == href) {
            link.Title = plain(m.captured(4));
            // A linked picture without text: its alternative text.
            if (const QRegularExpressionMatch a = alt.match(m.captured(4)); link.Title.isEmpty() && a.hasMatch())
                link.Title = plain(a.captured(1) + a.captured(2));
        }
        return;
    }
    if (const QRegularExpressionMatch m = image.match(html); m.hasMatch()) {
        const QString src = plain(m.captured(1) + m.captured(2) + m.captured(3));
        if (link.Url.isEmpty())
            link.Url = WebAddress(src, false);
        // The alt or title attribute is searched only inside the img tag itself (capture 0).
        if (const QRegularExpressionMatch a = alt.match(m.captured(0)); link.Title.isEmpty() && link.Url == src && a.hasMatch())
            link.Title = plain(a.captured(1) + a.captured(2));
    }
}

} // namespace

bool ReadDroppedLink(const QMimeData& data, TDroppedLink& link)
{
    // The link is reset first, so a false result leaves it empty.
    link = {};
    for (const char* format : {"text/x-moz-url", "_NETSCAPE_URL"}) {
        const QString name = QString::fromLatin1(format);
        if (!data.hasFormat(name))
            continue;
        const QStringList lines = DecodeLines(data.data(name));
        // The first line is the address and the second the title; a format without a valid address
        // falls through to the next.
        link.Url = WebAddress(lines.value(0), false);
        if (!link.Url.isEmpty()) {
            link.Title = lines.value(1);
            break;
        }
    }
    if (link.Url.isEmpty() && data.hasFormat(QStringLiteral("text/uri-list"))) {
        // Only the first line that is not a comment is tried, whether or not it is valid.
        for (const QString& line : DecodeLines(data.data(QStringLiteral("text/uri-list")))) {
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            link.Url = WebAddress(line, false);
            break;
        }
    }
    // HTML is read even when an address is already known, so it can supply a missing title.
    if (data.hasHtml())
        ReadHtml(data.html(), link);
    if (link.Url.isEmpty() && data.hasText())
        link.Url = WebAddress(data.text().trimmed(), true);
    link.Title = link.Title.simplified();
    return !link.Url.isEmpty();
}
