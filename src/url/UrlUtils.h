#pragma once

#include <QByteArray>
#include <QRegularExpressionMatch>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// URL and text helpers of the crawl: comparing, cleaning and splitting URLs, and turning URL
// parts into file and folder names.
//
// URLs taken from pages hold one character per byte of the page (the 8-bit code page of
// core/AnsiCodec.h); the helpers keep that form, so the bytes survive until they are escaped
// on the wire. Case-insensitive comparisons and lower-casing fold ASCII letters only.
//
// Thread: every function is pure (the public suffix table is built once, thread-safely) and may
// be called from any thread.

// ---- Text helpers

// Replaces "&apos;", "&quot;", "&gt;", "&lt;" and last "&amp;" (case-sensitive, in this order).
QString DecodeHtmlEntities(const QString& s);

// The value of a hexadecimal digit, or -1.
int HexValue(QChar c);

// Deletes one of every two neighbouring ch until no two are left side by side.
QString CollapseDoubled(QString s, QChar ch);

// C0 and C1 control characters and DEL: what a terminal may take for a command.
bool IsControlChar(QChar c);
// Every control character (IsControlChar) becomes ch.
QString ReplaceControlChars(QString s, QChar ch);

// A name fit for one file: quotes, * / : < > ? \ | and control characters become ch; ch is
// trimmed from both ends (while at least 2 characters remain); doubled ch collapse.
QString SanitizeFileName(QString s, QChar ch);

// A relative folder path fit for the file system. "\" and "/" both separate folders and "/" is
// written. Quotes and * : < > ? | become ch (the second character of a text of 3 or more
// is kept, the colon of a drive); ch and white space are trimmed from both ends; ch and spaces
// around a delimiter, spaces around "." and doubled delimiters are removed.
QString SanitizePath(QString s, QChar ch);

// Upper-cases the first character and every character that follows one of separators.
// Empty separators: space , - . / 0-9 : ; @ \ _ |.
QString CapitalizeWords(QString s, QStringView separators = {});

// Splits comma text: entries are separated by the delimiter and by unquoted white space;
// double quotes group (a doubled quote inside stands for one).
QStringList SplitCommaText(QStringView text, QChar delimiter = u',');

// ---- URL helpers

// The components of a URL, percent-decoded (escaped bytes read as UTF-8 when they are valid
// UTF-8, else in the 8-bit code page).
struct TUrlComponents
{
    QString Scheme;
    QString Host;
    QString UserName;
    QString Password;
    QString Path;  // from the first "/" after the host
    QString Extra; // query and fragment, from the first "?" (or "#")
    QString Port;  // decimal text; the scheme's default when none is given
};

// Canonical form: HTML entities decoded, outer white space trimmed, scheme and host
// lower-cased, "\" in the path read as "/", "." and ".." segments resolved, spaces and control
// characters of the path escaped, an empty path made "/". Query and fragment stay as they are.
// A URL without "scheme://" is only entity-decoded. Results over 2084 characters are refused:
// the input comes back unchanged. Never throws.
QString NormalizeUrl(const QString& url);

// Splits NormalizeUrl(url) into decoded components.
TUrlComponents CrackUrl(const QString& url);

// Splits a URL as written: no canonical form, no decoding, no default port.
TUrlComponents SplitUrl(const QString& url);

QString UrlHost(const QString& url);
// The host without a leading "www.".
QString UrlDomain(const QString& url);

// Whether both URLs belong to one site: equal domains, or with byLabels, domains whose labels
// agree from the right over the length of the shorter (a host and its parent domain match,
// sibling subdomains do not, an empty domain never does).
bool IsSameSite(const QString& a, const QString& b, bool byLabels);

// Removes "user:password@" when it stands before the host's first "." (or the first "/").
QString StripUrlCredentials(const QString& url);

// A URL reference split as in RFC 3986, appendix B; the views point into the parsed text.
struct TUrlRef
{
    QStringView Scheme, Authority, Path, Query, Fragment;
    bool HasScheme = false, HasAuthority = false, HasQuery = false, HasFragment = false;
};

// A base URL taken apart once, so that the many links of one page do not parse it again.
// Copies share the text the parts point into, which is never changed.
class TUrlBase
{
public:
    TUrlBase() = default;
    explicit TUrlBase(const QString& url);

    const TUrlRef& Ref() const { return FRef; }
    // The path up to its last "/" ("/" for an empty path after an authority): what a relative
    // path is appended to.
    QStringView Folder() const { return FFolder; }

private:
    QString FText; // the URL with its query percent-decoded as DecodeQueryPart does
    TUrlRef FRef;
    QStringView FFolder;
};

// Resolves a reference against an absolute base by RFC 3986 (queries first percent-decoded
// as DecodeQueryPart does). Empty when the base is not absolute or the result is longer than
// 2048 characters; never throws.
std::optional<QString> CombineUrl(const QString& base, const QString& rel);
// The same for a base already taken apart.
std::optional<QString> CombineUrl(const TUrlBase& base, const QString& rel);

// After the first "?", every "%" with two hex digits of value 1-255 becomes that character
// (in the 8-bit code page); other "%" stay. "%23" stays too unless decodeHash: a "#" there
// would end the query at a fragment mark and lose the rest of the value.
QString DecodeQueryPart(const QString& url, bool decodeHash = false);

// Full percent-decoding into 8-bit characters ("%00" is kept); empty when the result would
// exceed 1024 characters.
QString DecodeUrl(const QString& url);

// The value of the first query item whose name equals name (case-insensitive); items are the
// text after the first "?" split as comma text at "&".
QString UrlParam(const QString& url, const QString& name);

// The text after the last "/" (one trailing "/" ignored); "unknown" when that is empty.
QString LastPathSegment(const QString& path);

// The file name a URL names. A path that ends in "/" or whose last segment has no "." gives
// LastPathSegment(path) with useFolderName, else defaultName. The result is sanitized with "_";
// a name made only of dots is never returned (the fallback is used instead).
QString FileNameFromUrl(const QString& url, const QString& defaultName, bool useFolderName);

// text.contains(part, Qt::CaseInsensitive), faster for ASCII.
bool ContainsCI(QStringView text, QStringView part);

QString AddHttpPrefix(const QString& s);
bool IsHttpUrl(const QString& url, bool allowHttp, bool allowHttps);

// The URL without query, cut after its last "/" unless that belongs to "://".
QString UrlFolder(const QString& url);

// The folder path of a URL as a relative path ("/" for the root), sanitized with "_". Dot-only
// segments (from escaped dots in the URL) are dropped, so the result never climbs up.
QString UrlPathFolder(const QString& url);

// The form in which URL sets store URLs: without the media mark "*", without credentials,
// without "www." right after "http://", without one trailing "/".
QString UrlKey(const QString& url);

// The URL without one trailing "*" (the media mark).
QString StripImageMark(const QString& url);

// The title proposed for a new project made from a URL.
QString TitleFromUrl(const QString& url);

// The address hidden in a redirector link (plainly or Base64 in a query value), or empty.
QString EmbeddedUrl(const QString& link);

// Replaces every "{$N}" (N a group number of the match) by the text of that group; other brace
// texts, and an unclosed "{", stay as they are.
QString ExpandRegexTemplate(const QString& templ, const QRegularExpressionMatch& match);
// The group numbers a template names as "{$N}", in order.
QList<int> RegexTemplateGroups(const QString& templ);

// Whether the URL names a project file (".skprj") or a URL list (".sklist").
bool IsProjectFileUrl(const QString& url);

// The bytes a URL text stands for: a character of the 8-bit code page gives its byte (links
// from pages hold their bytes that way), any other character its UTF-8 bytes.
QByteArray UrlBytes(QStringView text);

// Decodes a URL component: escapes are turned into bytes, and the bytes are read as UTF-8
// when valid, else in the 8-bit code page.
QString DecodeUrlComponent(QStringView text);
