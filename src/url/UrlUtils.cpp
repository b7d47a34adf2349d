/*
 * Parses, canonicalises, resolves and takes apart URLs held as UTF-16 text, and turns their parts
 * into file names, folders and titles. ParseReference splits a reference into views over the
 * caller's text without copying, so that text must outlive the result. NormalizeUrl, SplitUrl and
 * CombineUrl build on it, and CrackUrl adds percent-decoding and default ports and keeps recent
 * results per thread. PlainUrlHost and PlainUrlPath read the host or path in place when the text
 * is already canonical and fall back to CrackUrl otherwise. Delimiter scans compare eight
 * characters at a time where SSE2 is available, then finish with a plain loop.
 */
#include "url/UrlUtils.h"

#include "core/AnsiCodec.h"
#include "core/RecentResults.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

namespace {

bool IsAsciiAlpha(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool IsAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// Only A to Z change; any other character, non-ASCII letters included, passes unchanged.
char16_t AsciiLower(char16_t u)
{
    return u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u;
}

QString AsciiLowered(QStringView s)
{
    QString out(s.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (QChar c : s)
        *d++ = QChar(AsciiLower(c.unicode()));
    return out;
}

bool AsciiEqualsCI(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i].unicode()) != AsciiLower(b[i].unicode()))
            return false;
    return true;
}

// Literals are compared by the templates below, whose length is known when compiling: a
// QStringView made from a literal counts its characters at run time, which costs more than
// these short compares.
template <size_t N> bool AsciiEqualsCI(QStringView a, const char16_t (&b)[N])
{
    // N counts the literal's terminating zero, so the text has N - 1 characters.
    if (a.size() != qsizetype(N - 1))
        return false;
    for (size_t i = 0; i + 1 < N; ++i)
        if (AsciiLower(a[i].unicode()) != AsciiLower(b[i]))
            return false;
    return true;
}

template <size_t N> bool AsciiStartsWithCI(QStringView s, const char16_t (&prefix)[N])
{
    return s.size() >= qsizetype(N - 1) && AsciiEqualsCI(s.first(N - 1), prefix);
}

bool IsAscii(QStringView s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
}

qsizetype AsciiIndexOfCI(QStringView s, QStringView needle, qsizetype from)
{
    // Tries each start from "from" on in turn; an empty needle matches at from itself when from is
    // at most s.size().
    for (qsizetype i = from; i + needle.size() <= s.size(); ++i)
        if (AsciiEqualsCI(s.sliced(i, needle.size()), needle))
            return i;
    return -1;
}

// The escape "%XX" at position i, or -1.
int EscapeAt(QStringView s, qsizetype i)
{
    // Both hex digits must lie inside s, so a "%" among the last two characters is no escape.
    if (i + 2 >= s.size() || s[i] != u'%')
        return -1;
    const int hi = HexValue(s[i + 1]);
    const int lo = HexValue(s[i + 2]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// The character of each byte in the 8-bit code page.
const std::array<QChar, 256>& AnsiChars()
{
    // Decodes all 256 bytes in one call on first use; the static is initialised once even when
    // several threads ask for it.
    static const std::array<QChar, 256> table = [] {
        QByteArray all(256, Qt::Uninitialized);
        for (int b = 0; b < 256; ++b)
            all[b] = char(b);
        const QString text = FromAnsi(all);
        std::array<QChar, 256> chars {};
        for (int b = 0; b < 256; ++b)
            chars[b] = text[b];
        return chars;
    }();
    return table;
}

// Writes "%XX" for the byte; returns the position after it.
QChar* WriteEscaped(QChar* d, int byte)
{
    // Upper-case digits: byte 0x20 gives "%20".
    static const char hex[] = "0123456789ABCDEF";
    d[0] = u'%';
    d[1] = QLatin1Char(hex[byte >> 4]);
    d[2] = QLatin1Char(hex[byte & 15]);
    return d + 3;
}

QChar* WriteText(QChar* d, QStringView text)
{
    std::copy_n(text.data(), text.size(), d);
    return d + text.size();
}

QChar* WriteLowered(QChar* d, QStringView text)
{
    for (QChar c : text)
        *d++ = QChar(AsciiLower(c.unicode()));
    return d;
}

bool HasAsciiUpper(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            return true;
    return false;
}

bool IsUnsafePathChar(char16_t u)
{
    return u <= ' ' || u == 0x7F;
}

qsizetype CountUnsafePathChars(QStringView text)
{
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0, count = 0;
#ifdef __SSE2__
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Saturating subtraction of the space leaves zero exactly in lanes at or below it; each
        // marked 16-bit lane sets two bits of the byte mask, hence the halving.
        const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(' ')), _mm_setzero_si128());
        const __m128i del = _mm_cmpeq_epi16(v, _mm_set1_epi16(0x7F));
        count += std::popcount(unsigned(_mm_movemask_epi8(_mm_or_si128(low, del)))) / 2;
    }
#endif
    for (; i < n; ++i)
        count += IsUnsafePathChar(p[i]);
    return count;
}

// The first position from "from" on where s holds one of Cs, or s.size(). URL parsing spends
// most of its time looking for delimiters, so eight characters are compared at a time.
template <char16_t... Cs> qsizetype FindFirstOf(QStringView s, qsizetype from = 0)
{
    const char16_t* p = s.utf16();
    const qsizetype n = s.size();
#ifdef __SSE2__
    for (; from + 8 <= n; from += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
        // The fold expression ORs one lane compare per character in Cs; each hit lane sets two
        // bits of the byte mask, so the lowest set bit, halved, is the index of the first hit in
        // the block.
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi16(v, _mm_set1_epi16(short(Cs))))), ...);
        if (const int bits = _mm_movemask_epi8(hits))
            return from + std::countr_zero(unsigned(bits)) / 2;
    }
#endif
    for (; from < n; ++from)
        if (((p[from] == Cs) || ...))
            return from;
    return n;
}

// The last position of C in s, or -1. Qt's out-of-line lastIndexOf costs more than the search
// on the short parts searched per link, and most of them hold no C at all, which the forward
// search finds eight characters at a time.
template <char16_t C> qsizetype LastIndexOf(QStringView s)
{
    // A C exists once the forward search found one, so the backward loop stops at index 0 at the
    // latest.
    if (FindFirstOf<C>(s) == s.size())
        return -1;
    qsizetype i = s.size() - 1;
    while (s[i] != C)
        --i;
    return i;
}

TUrlRef ParseReference(QStringView s)
{
    TUrlRef r;
    const char16_t* p = s.utf16();
    const qsizetype n = s.size();
    qsizetype i = 0;
    if (n > 0 && IsAsciiAlpha(p[0])) {
        qsizetype j = 1;
        while (j < n && (IsAsciiAlpha(p[j]) || IsAsciiDigit(p[j]) || p[j] == u'+' || p[j] == u'-' || p[j] == u'.'))
            ++j;
        // Without a ":" the leading letters belong to the path, as in "a.b/c".
        if (j < n && p[j] == u':') {
            r.Scheme = s.first(j);
            r.HasScheme = true;
            i = j + 1;
        }
    }
    // An authority needs "//" right after the scheme, or at the very start, as in "//host/x".
    if (i + 1 < n && p[i] == u'/' && p[i + 1] == u'/') {
        const qsizetype j = FindFirstOf<u'/', u'?', u'#'>(s, i + 2);
        r.Authority = s.sliced(i + 2, j - i - 2);
        r.HasAuthority = true;
        i = j;
    }
    qsizetype j = FindFirstOf<u'?', u'#'>(s, i);
    r.Path = s.sliced(i, j - i);
    i = j;
    if (i < n && p[i] == u'?') {
        j = FindFirstOf<u'#'>(s, i + 1);
        r.Query = s.sliced(i + 1, j - i - 1);
        r.HasQuery = true;
        i = j;
    }
    // Only "#" can end the search above, so what follows it is the fragment.
    if (i < n) {
        r.Fragment = s.sliced(i + 1);
        r.HasFragment = true;
    }
    return r;
}

// Whether the path holds a segment that starts with ".", the only ones dot removal touches.
bool HasDotSegmentStart(QStringView path)
{
    const char16_t* p = path.utf16();
    const qsizetype n = path.size();
    for (qsizetype i = FindFirstOf<u'.'>(path); i < n; i = FindFirstOf<u'.'>(path, i + 1))
        if (i == 0 || p[i - 1] == u'/')
            return true;
    return false;
}

// Removes "." and ".." segments from p[0..n) in place (RFC 3986, 5.2.4); returns the new
// length. The output never outgrows the input read so far, so one buffer serves both.
qsizetype RemoveDotSegments(QChar* p, qsizetype n)
{
    if (!HasDotSegmentStart(QStringView(p, n)))
        return n;
    qsizetype r = 0, w = 0;
    bool lead = false; // the input still to read is "/" followed by p[r..]
    auto is = [&](qsizetype k, char16_t c) { return r + k < n && p[r + k] == c; };
    auto atEnd = [&](qsizetype k) { return r + k == n; };
    auto moveSegment = [&] {
        while (r < n && p[r] != u'/')
            p[w++] = p[r++];
    };
    // Trace: "/a/b/../c" writes "/a" and "/b", the "/../" backs w up to just after "/a", and "/c"
    // follows, giving "/a/c".
    while (true) {
        if (!lead) {
            if (r >= n)
                break;
            // Without a pending slash, a leading "../" or "./" is dropped and a lone "." or ".."
            // ends the loop; otherwise a "/" becomes pending or a segment is copied.
            if (is(0, '.') && is(1, '.') && is(2, '/'))
                r += 3;
            else if (is(0, '.') && is(1, '/'))
                r += 2;
            else if (is(0, '.') && (atEnd(1) || (is(1, '.') && atEnd(2))))
                break;
            else if (p[r] == u'/') {
                ++r;
                lead = true;
            } else
                moveSegment();
            continue;
        }
        // "/./" and a final "/." drop the dot and keep the slash pending; "/../" and a final "/.."
        // also drop the last written segment. After a final one, the next round writes the pending
        // "/", so "/a/b/.." gives "/a/".
        if (is(0, '.') && is(1, '/'))
            r += 2;
        else if (is(0, '.') && atEnd(1))
            r += 1;
        else if (is(0, '.') && is(1, '.') && (atEnd(2) || is(2, '/'))) {
            r += atEnd(2) ? 2 : 3;
            // Backs up over the last written segment and then its slash; with nothing written
            // there is nothing to remove, so "/../a" gives "/a".
            while (w > 0 && p[w - 1] != u'/')
                --w;
            if (w > 0)
                --w;
        } else {
            p[w++] = u'/';
            moveSegment();
            lead = false;
        }
    }
    return w;
}

// Writes "?query" and "#fragment" where the references have them.
QChar* WriteQueryAndFragment(QChar* d, const TUrlRef& query, const TUrlRef& fragment)
{
    // Query and fragment come from separate references because CombineUrl may take the query from
    // the base and the fragment from the reference.
    if (query.HasQuery) {
        *d++ = u'?';
        d = WriteText(d, query.Query);
    }
    if (fragment.HasFragment) {
        *d++ = u'#';
        d = WriteText(d, fragment.Fragment);
    }
    return d;
}

// Must equal what WriteQueryAndFragment writes, since callers size their buffers by it.
qsizetype QueryAndFragmentSize(const TUrlRef& query, const TUrlRef& fragment)
{
    return (query.HasQuery ? query.Query.size() + 1 : 0) + (fragment.HasFragment ? fragment.Fragment.size() + 1 : 0);
}

// Percent-decodes into 8-bit characters; escapes of byte 0 stay, and with keepHash so does
// "%23", which would otherwise end the query.
QString DecodeEscapes(const QString& s, qsizetype from, bool keepHash)
{
    // Text up to from is copied untouched; without a "%" from there on, s comes back as it is.
    qsizetype i = FindFirstOf<u'%'>(s, from);
    if (i == s.size())
        return s;
    const auto& chars = AnsiChars();
    QString out;
    out.reserve(s.size());
    out += QStringView(s).first(i);
    const qsizetype n = s.size();
    while (i < n) {
        const int b = s[i] == u'%' ? EscapeAt(s, i) : -1;
        // b > 0 leaves "%00" as written, keepHash leaves "%23", and a "%" without two hex digits
        // after it is copied as a plain character. Each decoded byte becomes one character through
        // the code page table, so "%C3%A9" gives two characters.
        if (b > 0 && !(keepHash && b == '#')) {
            out += chars[b];
            i += 3;
        } else
            out += s[i++];
    }
    return out;
}

bool IsDotsOnly(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c != u'.')
            return false;
    return true;
}

// Splits "user:password@host:port" into its parts.
void SplitAuthority(QStringView authority, QStringView& user, QStringView& password, QStringView& host,
                    QStringView& port)
{
    // The last "@" ends the user info, so an "@" inside it stays there; the first ":" of the user
    // info parts user from password.
    const qsizetype at = authority.lastIndexOf(u'@');
    QStringView hostPort = authority;
    if (at >= 0) {
        const QStringView userInfo = authority.first(at);
        const qsizetype colon = userInfo.indexOf(u':');
        user = colon < 0 ? userInfo : userInfo.first(colon);
        password = colon < 0 ? QStringView() : userInfo.sliced(colon + 1);
        hostPort = authority.sliced(at + 1);
    }
    qsizetype colon = -1;
    // A bracketed host comes without its brackets, with a port only after "]:"; without "]" the
    // whole text is the host and no port is taken. Otherwise the last ":" starts the port:
    // "u:p@h:81" gives user "u", password "p", host "h", port "81".
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = hostPort.indexOf(u']');
        if (close >= 0) {
            host = hostPort.sliced(1, close - 1);
            if (close + 1 < hostPort.size() && hostPort[close + 1] == u':')
                port = hostPort.sliced(close + 2);
            return;
        }
    } else
        colon = hostPort.lastIndexOf(u':');
    host = colon < 0 ? hostPort : hostPort.first(colon);
    port = colon < 0 ? QStringView() : hostPort.sliced(colon + 1);
}

} // namespace

QString DecodeHtmlEntities(const QString& s)
{
    if (FindFirstOf<u'&'>(s) == s.size())
        return s;
    QString out = s;
    out.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    out.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    out.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    out.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    // "&amp;" goes last, so "&amp;lt;" gives "&lt;" and not "<"; numeric entities stay as written.
    out.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return out;
}

QString CollapseDoubled(QString s, QChar ch)
{
    // Read through a const view first: most texts have nothing to collapse and keep their data.
    const QStringView text(s);
    // Finds the first ch preceded by ch; none means no change. With "_", "a__b___c" gives "a_b_c".
    qsizetype w = 1;
    while (w < text.size() && !(text[w] == ch && text[w - 1] == ch))
        ++w;
    if (w >= text.size())
        return s;
    // From the first doubled ch on, a character is kept unless it is ch right after a kept ch,
    // written back in place.
    for (qsizetype r = w; r < s.size(); ++r)
        if (!(s[r] == ch && w > 0 && s[w - 1] == ch))
            s[w++] = s[r];
    s.truncate(w);
    return s;
}

bool IsControlChar(QChar c)
{
    const char16_t u = c.unicode();
    // C0 controls, DEL and the C1 controls.
    return u < 0x20 || (u >= 0x7F && u < 0xA0);
}

QString ReplaceControlChars(QString s, QChar ch)
{
    const QStringView text(s);
    if (std::none_of(text.begin(), text.end(), IsControlChar))
        return s;
    for (QChar& c : s)
        if (IsControlChar(c))
            c = ch;
    return s;
}

QString SanitizeFileName(QString s, QChar ch)
{
    // Unfit are the nine characters listed and every code below 32.
    const auto unfit = [](char16_t u) {
        switch (u) {
        case u'"': case u'*': case u'/': case u':': case u'<': case u'>': case u'?': case u'\\': case u'|':
            return true;
        default:
            return u < 32;
        }
    };
    // Most names need no change: they are only read, and keep their data.
    const QStringView text(s);
    qsizetype i = 0;
    while (i < text.size() && !unfit(text[i].unicode()))
        ++i;
    for (; i < s.size(); ++i)
        if (unfit(s[i].unicode()))
            s[i] = ch;
    qsizetype b = 0;
    // Leading and trailing ch go while at least two characters remain, so a name made only of ch
    // ends as one ch, never empty: "___" gives "_".
    while (s.size() - b >= 2 && s[b] == ch)
        ++b;
    s.remove(0, b);
    while (s.size() >= 2 && s.endsWith(ch))
        s.chop(1);
    return CollapseDoubled(std::move(s), ch);
}

QString SanitizePath(QString s, QChar ch)
{
    s.replace(u'\\', u'/');
    // Every listed character becomes ch except the one at index 1 of a path of three or more,
    // which keeps the ":" of "C:/dir".
    for (qsizetype i = 0; i < s.size(); ++i)
        if (!(i == 1 && s.size() >= 3) && QStringView(u"\"*:<>?|").contains(s[i]))
            s[i] = ch;
    qsizetype b = 0;
    // Leading and trailing ch are dropped while more than two characters remain; then characters
    // up to the space are trimmed at both ends.
    while (s.size() - b > 2 && s[b] == ch)
        ++b;
    s.remove(0, b);
    while (s.size() > 2 && s.endsWith(ch))
        s.chop(1);
    qsizetype e = s.size();
    b = 0;
    while (b < e && s[b].unicode() <= ' ')
        ++b;
    while (e > b && s[e - 1].unicode() <= ' ')
        --e;
    s = s.sliced(b, e - b);

    const QString chSlash = QString(ch) + u'/';
    const QString slashCh = QStringLiteral("/") + ch;
    const QString rules[][2] = {
        {chSlash, QStringLiteral("/")}, {QStringLiteral(" /"), QStringLiteral("/")},
        {slashCh, QStringLiteral("/")}, {QStringLiteral("/ "), QStringLiteral("/")},
        {QStringLiteral(" ."), QStringLiteral(".")}, {QStringLiteral(". "), QStringLiteral(".")},
        {QStringLiteral("//"), QStringLiteral("/")},
    };
    bool changed = true;
    // Rules repeat until none applies, as one can create another's match: "a_ /b" becomes "a_/b"
    // by the second rule and "a/b" on the next pass. Each replacement shortens s, so the loop
    // ends.
    while (changed) {
        changed = false;
        for (const auto& rule : rules)
            while (s.contains(rule[0])) {
                s.replace(rule[0], rule[1]);
                changed = true;
            }
    }
    return s;
}

QString CapitalizeWords(QString s, QStringView separators)
{
    // Upper-cases the first character and each one after a separator, leaving the rest as they
    // are; by default digits separate too, so "my photos_2x" gives "My Photos_2X".
    if (separators.isEmpty())
        separators = u" ,-./0123456789:;@\\_|";
    for (qsizetype i = 0; i < s.size(); ++i)
        if (i == 0 || separators.contains(s[i - 1]))
            s[i] = s[i].toUpper();
    return s;
}

QStringList SplitCommaText(QStringView text, QChar delimiter)
{
    // Items are separated by the delimiter or by spaces (codes 1 to 32), which are also trimmed. A
    // quoted item runs to its closing quote, with "" inside standing for one quote, and an
    // unquoted item ends at a NUL, which ends the whole text. Two delimiters in a row give an
    // empty item, and so does one at the end: with ",", "a, b," gives "a", "b" and "".
    auto isSpace = [](QChar c) { return c.unicode() >= 1 && c.unicode() <= ' '; };
    QStringList out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && isSpace(text[i]))
        ++i;
    while (i < n) {
        QString item;
        if (text[i] == u'"') {
            for (++i; i < n; ++i) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        item += u'"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i];
            }
        } else {
            const qsizetype start = i;
            while (i < n && !isSpace(text[i]) && text[i] != delimiter && text[i] != QChar(0))
                ++i;
            item = text.sliced(start, i - start).toString();
            if (i < n && text[i] == QChar(0))
                i = n;
        }
        out += item;
        while (i < n && isSpace(text[i]))
            ++i;
        if (i < n && text[i] == delimiter) {
            if (i + 1 == n)
                out += QString();
            do
                ++i;
            while (i < n && isSpace(text[i]));
        }
    }
    return out;
}

QString NormalizeUrl(const QString& url)
{
    if (url.isEmpty())
        return url;
    QString s = DecodeHtmlEntities(url);
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= ' ')
        ++b;
    while (e > b && s[e - 1].unicode() <= ' ')
        --e;
    if (b > 0 || e < s.size())
        s = s.sliced(b, e - b);

    TUrlRef r = ParseReference(s);
    // Browsers read "\" as "/" before the query of web addresses; so do we.
    if (r.HasScheme && (AsciiEqualsCI(r.Scheme, u"http") || AsciiEqualsCI(r.Scheme, u"https"))) {
        // hierEnd counts scheme, ":", "//" with the authority, and the path, which is where the
        // query or fragment starts.
        const qsizetype hierEnd = r.Scheme.size() + 1 + (r.HasAuthority ? r.Authority.size() + 2 : 0) + r.Path.size();
        const qsizetype backslash = FindFirstOf<u'\\'>(QStringView(s).first(hierEnd));
        if (backslash < hierEnd) {
            for (qsizetype i = backslash; i < hierEnd; ++i)
                if (s[i] == u'\\')
                    s[i] = u'/';
            r = ParseReference(s);
        }
    }
    if (!r.HasScheme || !r.HasAuthority)
        return s;

    // at is -1 without "@", so the host runs over the whole authority, port included; only this
    // part is lower-cased.
    const qsizetype at = LastIndexOf<u'@'>(r.Authority);
    const QStringView host = r.Authority.sliced(at + 1);
    const qsizetype unsafe = CountUnsafePathChars(r.Path);
    // Most links are canonical already; they come back as they are, without a copy.
    if (unsafe == 0 && !r.Path.isEmpty() && !HasAsciiUpper(r.Scheme) && !HasAsciiUpper(host) &&
        !HasDotSegmentStart(r.Path))
        return s.size() > 2084 ? url : s;

    // Every part is as long as in s except the path: each escape adds two, an empty path one.
    QString out(s.size() + 2 * unsafe + 1, Qt::Uninitialized);
    QChar* d = WriteLowered(out.data(), r.Scheme);
    d = WriteText(d, u"://");
    d = WriteText(d, r.Authority.first(at + 1));
    d = WriteLowered(d, host);
    QChar* const path = d;
    for (QChar c : r.Path) {
        if (IsUnsafePathChar(c.unicode()))
            d = WriteEscaped(d, c.unicode());
        else
            *d++ = c;
    }
    // Dot removal works in place on the escaped path, which starts at path.
    d = path + RemoveDotSegments(path, d - path);
    if (d == path)
        *d++ = u'/';
    d = WriteQueryAndFragment(d, r, r);
    out.truncate(d - out.constData());
    // A result longer than 2084 characters gives the input as given, untrimmed and with its
    // entities; the early return above does the same.
    return out.size() > 2084 ? url : out;
}

bool ContainsCI(QStringView text, QStringView part)
{
    // Checked per link and keyword: ASCII, by far the most common, without the Unicode tables.
    if (IsAscii(part) && IsAscii(text))
        return AsciiIndexOfCI(text, part, 0) >= 0;
    return text.contains(part, Qt::CaseInsensitive);
}

QByteArray UrlBytes(QStringView text)
{
    // Plain ASCII, by far the most common, is the same in both encodings.
    if (IsAscii(text))
        return text.toLatin1();
    QByteArray out;
    out.reserve(text.size());
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        qsizetype j = i;
        // Splits the text into runs the code page can hold, written with ToAnsi, and runs it
        // cannot, written as UTF-8, testing one character at a time.
        while (j < n && IsAnsiText(text.sliced(j, 1)))
            ++j;
        out += ToAnsi(text.sliced(i, j - i));
        i = j;
        while (j < n && !IsAnsiText(text.sliced(j, 1)))
            ++j;
        out += text.sliced(i, j - i).toUtf8();
        i = j;
    }
    return out;
}

QString DecodeUrlComponent(QStringView text)
{
    bool plain = true;
    for (QChar c : text)
        if (c.unicode() >= 0x80 || c == u'%') {
            plain = false;
            break;
        }
    if (plain)
        return text.toString();
    // Unlike DecodeEscapes, this works on bytes: UrlBytes makes them, every "%XX" becomes its byte
    // ("%00" included), and the whole byte string goes to DecodeUtf8OrAnsi at once, so an escaped
    // multibyte sequence is decoded together.
    const QByteArray bytes = UrlBytes(text);
    QByteArray decoded;
    decoded.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int hi = bytes[i] == '%' && i + 2 < bytes.size() ? HexValue(QLatin1Char(bytes[i + 1])) : -1;
        const int lo = hi >= 0 ? HexValue(QLatin1Char(bytes[i + 2])) : -1;
        if (lo >= 0) {
            decoded += char(hi * 16 + lo);
            i += 2;
        } else
            decoded += bytes[i];
    }
    return DecodeUtf8OrAnsi(decoded);
}

TUrlComponents SplitUrl(const QString& url)
{
    const TUrlRef r = ParseReference(url);
    TUrlComponents c;
    c.Scheme = r.Scheme.toString();
    if (r.HasAuthority) {
        QStringView user, password, host, port;
        SplitAuthority(r.Authority, user, password, host, port);
        c.UserName = user.toString();
        c.Password = password.toString();
        c.Host = host.toString();
        c.Port = port.toString();
    }
    c.Path = r.Path.toString();
    // r.Path points into url, so the offset of its end in url gives the start of
    // "?query#fragment", marks included.
    c.Extra = QStringView(url).sliced(r.Path.data() - url.constData() + r.Path.size()).toString();
    return c;
}

namespace {

TUrlComponents CrackUrlUncached(const QString& url)
{
    TUrlComponents c = SplitUrl(NormalizeUrl(url));
    for (QString* part : {&c.UserName, &c.Password, &c.Host, &c.Path, &c.Extra})
        *part = DecodeUrlComponent(*part);
    if (c.Port.isEmpty()) {
        if (c.Scheme == u"http")
            c.Port = QStringLiteral("80");
        else if (c.Scheme == u"https")
            c.Port = QStringLiteral("443");
        else if (c.Scheme == u"ftp")
            c.Port = QStringLiteral("21");
    }
    return c;
}

} // namespace

TUrlComponents CrackUrl(const QString& url)
{
    // A crawl cracks the same few URLs (its start addresses, the page being read, each link)
    // several times per link, for their host and file name.
    thread_local TRecentResults<TUrlComponents> recent;
    // Each thread keeps its own cache, so no two threads share one.
    return recent.Get(url, CrackUrlUncached);
}

namespace {

// Where the authority of "scheme://..." starts, for a scheme of letters; -1 for any other text.
qsizetype AuthorityStart(QStringView url)
{
    const char16_t* p = url.utf16();
    const qsizetype n = url.size();
    qsizetype i = 0;
    while (i < n && IsAsciiAlpha(p[i]))
        ++i;
    // Only letters may form the scheme, so a scheme with a digit, "+", "-" or "." gives -1 and the
    // full way.
    if (i == 0 || i + 2 >= n || p[i] != u':' || p[i + 1] != u'/' || p[i + 2] != u'/')
        return -1;
    return i + 3;
}

// The host CrackUrl gives, read in place, for a URL whose canonical form keeps its authority
// as written: "scheme://" at the start and an authority of printable ASCII without an entity,
// a backslash, an escape, an IPv6 address or an upper-case letter. nullopt for any other URL,
// which takes the full way. Only the authority is read: what follows it cannot change it.
// Every link of every page asks for the site of two URLs.
std::optional<QStringView> PlainUrlHost(QStringView url)
{
    enum : uchar { kPlain, kEnd, kRefuse, kAt, kColon };
    // Classes for ASCII, built while compiling; ":" is kept apart because only the last one after
    // the last "@" starts the port.
    static constexpr auto kClass = [] {
        std::array<uchar, 128> t {};
        for (int c = 0; c <= ' '; ++c)
            t[c] = kRefuse;
        for (int c = 'A'; c <= 'Z'; ++c)
            t[c] = kRefuse;
        t['&'] = t['\\'] = t['%'] = t['['] = t[0x7F] = kRefuse;
        t['/'] = t['?'] = t['#'] = kEnd;
        t['@'] = kAt;
        t[':'] = kColon;
        return t;
    }();
    const char16_t* p = url.utf16();
    const qsizetype n = url.size();
    const qsizetype authority = AuthorityStart(url);
    if (authority < 0)
        return std::nullopt;
    qsizetype hostStart = authority;
    qsizetype colon = -1;
    qsizetype end = hostStart;
    for (; end < n; ++end) {
        const char16_t c = p[end];
        const uchar kind = c < 128 ? kClass[c] : uchar(kRefuse);
        if (kind == kPlain)
            continue;
        if (kind == kEnd)
            break;
        if (kind == kRefuse)
            return std::nullopt;
        if (kind == kAt) {
            hostStart = end + 1;
            colon = -1;
        } else {
            colon = end;
        }
    }
    // The port, when there is one, is left out.
    return url.sliced(hostStart, (colon < 0 ? end : colon) - hostStart);
}

// The path CrackUrl gives, read in place, for a URL whose canonical form keeps its path as
// written: "scheme://" at the start, printable ASCII throughout without an entity, a
// backslash or an escape, and no "." or ".." segment. nullopt for any other URL. Every
// accepted link and every download asks for its file name.
std::optional<QStringView> PlainUrlPath(QStringView url)
{
    const char16_t* p = url.utf16();
    const qsizetype n = url.size();
    // An empty path becomes "/", which must not take the text over the length limit.
    if (n >= 2084)
        return std::nullopt;
    const qsizetype authority = AuthorityStart(url);
    if (authority < 0)
        return std::nullopt;
    enum : uchar { kPlain, kSlash, kQueryOrFragment, kRefuse };
    static constexpr auto kClass = [] {
        std::array<uchar, 128> t {};
        for (int c = 0; c <= ' '; ++c)
            t[c] = kRefuse;
        t['&'] = t['\\'] = t['%'] = t[0x7F] = kRefuse;
        t['/'] = kSlash;
        t['?'] = t['#'] = kQueryOrFragment;
        return t;
    }();
    qsizetype pathStart = -1, pathEnd = n;
    for (qsizetype j = authority; j < n; ++j) {
        const char16_t c = p[j];
        const uchar kind = c < 128 ? kClass[c] : uchar(kRefuse);
        if (kind == kPlain)
            continue;
        if (kind == kRefuse)
            return std::nullopt;
        if (pathStart < 0)
            pathStart = j;
        // Only the first "?" or "#" ends the path; later ones belong to the query or fragment.
        if (kind == kQueryOrFragment && pathEnd == n)
            pathEnd = j;
    }
    if (pathStart < 0)
        return QStringView(u"/");
    const QStringView path = url.sliced(pathStart, pathEnd - pathStart);
    if (path.isEmpty())
        return QStringView(u"/");
    if (HasDotSegmentStart(path))
        return std::nullopt;
    return path;
}

// The host without a leading "www.": a view into url when it can be read in place, else into
// storage.
QStringView DomainOf(const QString& url, QString& storage)
{
    QStringView host;
    if (const std::optional<QStringView> plain = PlainUrlHost(url)) {
        host = *plain;
    } else {
        storage = CrackUrl(url).Host;
        host = storage;
    }
    return AsciiStartsWithCI(host, u"www.") ? host.sliced(4) : host;
}

} // namespace

QString UrlHost(const QString& url)
{
    if (const std::optional<QStringView> plain = PlainUrlHost(url))
        return plain->toString();
    return CrackUrl(url).Host;
}

QString UrlDomain(const QString& url)
{
    QString storage;
    return DomainOf(url, storage).toString();
}

bool IsSameSite(const QString& a, const QString& b, bool byLabels)
{
    QString storageA, storageB;
    const QStringView da = DomainOf(a, storageA);
    const QStringView db = DomainOf(b, storageB);
    if (!byLabels)
        return AsciiEqualsCI(da, db);
    if (da.isEmpty() || db.isEmpty())
        return false;
    // Label by label from the right, over the labels of the shorter.
    qsizetype endA = da.size(), endB = db.size();
    // From the right, label against label until either side runs out: "photos.example.com" and
    // "example.com" agree on "com" and "example" and are the same site, "a.com" and "b.com" are
    // not.
    while (true) {
        const qsizetype dotA = da.first(endA).lastIndexOf(u'.');
        const qsizetype dotB = db.first(endB).lastIndexOf(u'.');
        if (!AsciiEqualsCI(da.sliced(dotA + 1, endA - dotA - 1), db.sliced(dotB + 1, endB - dotB - 1)))
            return false;
        if (dotA < 0 || dotB < 0)
            return true;
        endA = dotA;
        endB = dotB;
    }
}

QString StripUrlCredentials(const QString& url)
{
    const qsizetype p = url.indexOf(u"://");
    if (p < 0)
        return url;
    const qsizetype i = p + 3;
    const qsizetype at = url.indexOf(u'@', i);
    if (at < 0)
        return url;
    const qsizetype colon = url.indexOf(u':', i);
    if (colon >= 0 && colon > at)
        return url;
    qsizetype limit = url.indexOf(u'.', i);
    if (limit < 0)
        limit = url.indexOf(u'/', i);
    if (limit < 0)
        limit = url.size() - 1;
    if (at >= limit)
        return url;
    QString out = url;
    return out.remove(i, at - i + 1);
}

TUrlBase::TUrlBase(const QString& url) : FText(DecodeQueryPart(url)), FRef(ParseReference(FText))
{
    // FRef and FFolder view into FText, the URL with its query decoded. FFolder is the path
    // through its last "/": "/a/b.html" gives "/a/", a path without "/" gives empty, and an
    // authority with an empty path gives "/".
    FFolder = FRef.HasAuthority && FRef.Path.isEmpty() ? QStringView(u"/")
                                                       : FRef.Path.first(LastIndexOf<u'/'>(FRef.Path) + 1);
}

std::optional<QString> CombineUrl(const QString& base, const QString& rel)
{
    return CombineUrl(TUrlBase(base), rel);
}

std::optional<QString> CombineUrl(const TUrlBase& base, const QString& rel)
{
    const TUrlRef& B = base.Ref();
    if (!B.HasScheme)
        return std::nullopt;
    // The reference's query is percent-decoded the way TUrlBase decodes the base's.
    const QString r = DecodeQueryPart(rel);
    const TUrlRef R = ParseReference(r);
    // An absolute reference without dot segments resolves to itself.
    if (R.HasScheme && !HasDotSegmentStart(R.Path)) {
        if (r.size() > 2048)
            return std::nullopt;
        return r;
    }

    // The result is scheme, authority, path (a head from the base and R's path, or the base's
    // path alone), query and fragment; it is written once into a buffer of the full size and
    // only dot removal shortens it.
    const bool ownAuthority = R.HasScheme || R.HasAuthority;
    const TUrlRef& authority = ownAuthority ? R : B;
    const QStringView scheme = R.HasScheme ? R.Scheme : B.Scheme;
    QStringView head, tail = R.Path;
    const TUrlRef* query = &R;
    bool removeDots = true;
    if (!ownAuthority && R.Path.isEmpty()) {
        tail = B.Path;
        removeDots = false;
        query = R.HasQuery ? &R : &B;
    } else if (!ownAuthority && !R.Path.startsWith(u'/')) {
        head = base.Folder();
    }
    const qsizetype size = scheme.size() + 1 + (authority.HasAuthority ? authority.Authority.size() + 2 : 0) +
                           head.size() + tail.size() + QueryAndFragmentSize(*query, R);
    QString out(size, Qt::Uninitialized);
    QChar* d = WriteText(out.data(), scheme);
    *d++ = u':';
    if (authority.HasAuthority) {
        d = WriteText(d, u"//");
        d = WriteText(d, authority.Authority);
    }
    QChar* const path = d;
    d = WriteText(WriteText(d, head), tail);
    if (removeDots)
        d = path + RemoveDotSegments(path, d - path);
    d = WriteQueryAndFragment(d, *query, R);
    out.truncate(d - out.constData());
    // The length limit applies to the combined text, after dot removal.
    if (out.size() > 2048)
        return std::nullopt;
    return out;
}

QString DecodeQueryPart(const QString& url, bool decodeHash)
{
    const qsizetype q = FindFirstOf<u'?'>(url);
    // Only the part after the first "?" is decoded; "%23" stays unless decodeHash.
    return q == url.size() ? url : DecodeEscapes(url, q + 1, !decodeHash);
}

QString DecodeUrl(const QString& url)
{
    QString out = DecodeEscapes(url, 0, false);
    // A decoded text over 1024 characters gives empty text.
    return out.size() > 1024 ? QString() : out;
}

QString UrlParam(const QString& url, const QString& name)
{
    const qsizetype q = url.indexOf(u'?');
    if (q < 0)
        return {};
    // Items are split with SplitCommaText at "&", so spaces also split and quotes group. Names
    // compare case-insensitively in ASCII and values come back undecoded: "?a=1&B=2" with name "b"
    // gives "2". A name without "=" gives empty text, as does no match.
    for (const QString& item : SplitCommaText(QStringView(url).sliced(q + 1), u'&')) {
        const qsizetype eq = item.indexOf(u'=');
        if (AsciiEqualsCI(eq < 0 ? QStringView(item) : QStringView(item).first(eq), name))
            return eq < 0 ? QString() : item.sliced(eq + 1);
    }
    return {};
}

QString LastPathSegment(const QString& path)
{
    QStringView p = path;
    if (p.endsWith(u'/'))
        p.chop(1);
    // "/a/b/" and "/a/b" give "b"; "/" or an empty path give "unknown".
    const QString name = p.sliced(p.lastIndexOf(u'/') + 1).toString();
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

QString FileNameFromUrl(const QString& url, const QString& defaultName, bool useFolderName)
{
    const std::optional<QStringView> plain = PlainUrlPath(url);
    const QString path = plain ? plain->toString() : CrackUrl(url).Path;
    const QString last = path.sliced(path.lastIndexOf(u'/') + 1);
    QString name;
    // Only a last segment with a dot counts as a file name: "/img/a.jpg" gives "a.jpg", while
    // "/img/" or "/img/a" give the folder name ("img" or "a") with useFolderName, else
    // defaultName.
    if (path.isEmpty() || path.endsWith(u'/') || !last.contains(u'.'))
        name = useFolderName ? LastPathSegment(path) : defaultName;
    else
        name = last;
    name = SanitizeFileName(name, u'_');
    // "." or ".." would name the destination folder or its parent instead of a file.
    if (IsDotsOnly(name))
        name = SanitizeFileName(defaultName, u'_');
    return name;
}

QString AddHttpPrefix(const QString& s)
{
    if (s.isEmpty() || AsciiStartsWithCI(s, u"http://") || AsciiStartsWithCI(s, u"https://"))
        return s;
    return QStringLiteral("http://") + s;
}

bool IsHttpUrl(const QString& url, bool allowHttp, bool allowHttps)
{
    return (allowHttp && AsciiStartsWithCI(url, u"http://")) || (allowHttps && AsciiStartsWithCI(url, u"https://"));
}

QString UrlFolder(const QString& url)
{
    const qsizetype q = url.indexOf(u'?');
    const QString s = q < 0 ? url : url.first(q);
    const qsizetype k = s.lastIndexOf(u'/');
    if (k < 0 || (k >= 2 && QStringView(s).sliced(k - 2, 3) == u"://"))
        return s;
    return s.first(k + 1);
}

QString UrlPathFolder(const QString& url)
{
    if (url.isEmpty())
        return {};
    QString path = CrackUrl(url).Path;
    const qsizetype slash = path.lastIndexOf(u'/');
    // A dot after the last "/" marks a file name to drop: "/x/y/z.html" gives "/x/y", while
    // "/x/y.d/z" keeps its last segment.
    if (slash < path.lastIndexOf(u'.'))
        path.truncate(slash + 1);
    if (path.endsWith(u'/'))
        path.chop(1);
    if (path.isEmpty())
        path = QStringLiteral("/");
    path = SanitizePath(path, u'_');
    // Escaped dots decode to "." and ".." segments, which must not climb out of a folder.
    QStringList segments = path.split(u'/');
    segments.removeIf([](const QString& segment) { return IsDotsOnly(segment); });
    path = segments.join(u'/');
    return path.isEmpty() ? QStringLiteral("/") : path;
}

QString UrlKey(const QString& url)
{
    QString s = StripUrlCredentials(StripImageMark(url));
    if (s.size() >= 11 && AsciiEqualsCI(QStringView(s).sliced(7, 4), u"www."))
        s.remove(7, 4);
    if (s.endsWith(u'/'))
        s.chop(1);
    return s;
}

QString StripImageMark(const QString& url)
{
    return url.endsWith(u'*') ? url.first(url.size() - 1) : url;
}

QString TitleFromUrl(const QString& url)
{
    const QString u = AddHttpPrefix(url);
    QString t = UrlPathFolder(u);
    while (t.endsWith(u'/'))
        t.chop(1);
    t = t.sliced(t.lastIndexOf(u'/') + 1).trimmed();
    if (!t.isEmpty()) {
        for (QChar& c : t)
            if (c == u'_' || c == u'.' || c == u'-')
                c = u' ';
        return CapitalizeWords(CollapseDoubled(t, u' ').trimmed());
    }
    QString host = AsciiLowered(UrlHost(u));
    if (host.startsWith(u"www."))
        host.remove(0, 4);
    return CapitalizeWords(host, u"-");
}

QString EmbeddedUrl(const QString& link)
{
    const QString d = DecodeUrl(link);
    const qsizetype at = AsciiIndexOfCI(d, u"http://", 7);
    if (at >= 0) {
        QString result = d.sliced(at);
        // Without a "?" of its own the embedded URL ends at "&", which belongs to the outer query;
        // a "*" always ends it.
        if (!result.contains(u'?')) {
            const qsizetype amp = result.indexOf(u'&');
            if (amp >= 0)
                result.truncate(amp);
        }
        const qsizetype star = result.indexOf(u'*');
        if (star >= 0)
            result.truncate(star);
        return result;
    }
    const qsizetype q = d.indexOf(u'?');
    if (q < 0)
        return {};
    for (QStringView item : QStringView(d).sliced(q + 1).split(u'&')) {
        // A value without "=" is taken whole, since indexOf gives -1.
        item = item.sliced(item.indexOf(u'=') + 1);
        QByteArray base64;
        for (QChar c : item)
            if (IsAsciiAlpha(c) || IsAsciiDigit(c) || c == u'+' || c == u'/' || c == u'=')
                base64 += char(c.unicode());
        // Only Base64 characters of each value are kept; text that is still not valid Base64
        // decodes to no value and gives empty text.
        const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        const QString text = decoded ? FromAnsi(*decoded) : QString();
        if (text.contains(u"http://"))
            return text;
        if (AsciiIndexOfCI(text, u"http%3a%2f%2f", 0) >= 0)
            return DecodeUrl(text);
    }
    return {};
}

namespace {

// The group number of a "{$N}" that starts at open, with the position of its "}"; -1 when the
// text there is no group reference.
int TemplateGroupAt(QStringView templ, qsizetype open, qsizetype& close)
{
    close = templ.indexOf(u'}', open + 1);
    if (close < 0)
        return -1;
    const QStringView inner = templ.sliced(open + 1, close - open - 1);
    // Needs "$" and at least one digit, digits only: "{$12}" gives 12, while "{$}" and "{$1a}"
    // give -1 with close still set.
    bool ok = inner.size() >= 2 && inner[0] == u'$';
    for (qsizetype k = 1; ok && k < inner.size(); ++k)
        ok = IsAsciiDigit(inner[k]);
    const int group = ok ? inner.sliced(1).toInt(&ok) : -1;
    return ok ? group : -1;
}

} // namespace

QString ExpandRegexTemplate(const QString& templ, const QRegularExpressionMatch& match)
{
    const int groups = match.regularExpression().captureCount();
    QString out;
    out.reserve(templ.size());
    const qsizetype n = templ.size();
    qsizetype i = 0;
    while (i < n) {
        if (templ[i] != u'{') {
            out += templ[i++];
            continue;
        }
        qsizetype close = -1;
        const int group = TemplateGroupAt(templ, i, close);
        if (close < 0) {
            out += QStringView(templ).sliced(i);
            break;
        }
        // Groups above the pattern's capture count, and braces holding no group, are copied one
        // character at a time, so "{{$1}" gives "{" and then group 1; a group that took part in no
        // match gives empty text.
        if (group >= 0 && group <= groups) {
            out += match.captured(group);
            i = close + 1;
        } else
            out += templ[i++];
    }
    return out;
}

QList<int> RegexTemplateGroups(const QString& templ)
{
    QList<int> groups;
    // Every "{$N}" is listed in order, duplicates and numbers beyond any pattern's groups
    // included.
    for (qsizetype i = templ.indexOf(u'{'); i >= 0; i = templ.indexOf(u'{', i + 1)) {
        qsizetype close = -1;
        const int group = TemplateGroupAt(templ, i, close);
        if (group >= 0)
            groups += group;
    }
    return groups;
}

bool IsProjectFileUrl(const QString& url)
{
    const QString name = FileNameFromUrl(url, QStringLiteral("index.html"), false);
    const qsizetype dot = name.lastIndexOf(u'.');
    // The extension runs from the last dot and is lower-cased; a URL with no dotted file name is
    // judged by "index.html".
    const QString ext = dot < 0 ? QString() : AsciiLowered(QStringView(name).sliced(dot));
    return ext == u".skprj" || ext == u".sklist";
}
