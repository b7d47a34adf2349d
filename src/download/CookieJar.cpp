/*
 * Keeps every cookie in one list guarded by FLock, matches the list against request URLs, and
 * shares the persistent cookies with other processes through one file. SetCookies parses each
 * Set-Cookie value in Store, which replaces any cookie with the same name, domain and path. Save
 * reads the file under a lock file, folds it into the list with Merge, then writes FileText in one
 * atomic replace. ReadFile reads the layout FileText writes, including the "# Set at" line before
 * each cookie, which lets Merge tell which of two versions was set later.
 */
#include "download/CookieJar.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/ProgramSettings.h"
#include "download/HttpDate.h"
#include "url/PublicSuffix.h"
#include "url/UrlUtils.h"

#include <QFile>
#include <QHash>
#include <QLockFile>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <utility>

namespace {

// Host (lower case) and path of a request URL.
struct TRequestUrl
{
    QString Host;
    QString Path;
    // Only https requests get cookies marked Secure, in Cookies.
    bool Secure = false;
};

TRequestUrl ReadUrl(const QString& url)
{
    const TUrlComponents c = SplitUrl(url);
    TRequestUrl r;
    r.Host = c.Host.toLower();
    r.Path = c.Path.isEmpty() ? QStringLiteral("/") : c.Path;
    r.Secure = c.Scheme.compare(u"https", Qt::CaseInsensitive) == 0;
    return r;
}

// An IPv4 or IPv6 address, which no Domain attribute may widen.
bool IsIpAddress(const QString& host)
{
    return host.contains(u':') || std::all_of(host.begin(), host.end(), [](QChar c) { return c.isDigit() || c == u'.'; });
}

bool DomainMatches(const QString& host, const QString& domain)
{
    // Host "img.example.com" matches domain "example.com": it ends with it, is longer, and the
    // character before it is '.'. "badexample.com" fails that last check.
    return host == domain
        || (host.endsWith(domain) && host.size() > domain.size() && host[host.size() - domain.size() - 1] == u'.'
            && !IsIpAddress(host));
}

bool PathMatches(const QString& requestPath, const QString& cookiePath)
{
    // Cookie path "/docs" matches "/docs" and "/docs/a" but not "/docsx". Indexing at
    // cookiePath.size() stays in range, because a match by startsWith that is not equal means the
    // request path is longer.
    return requestPath == cookiePath
        || (requestPath.startsWith(cookiePath)
            && (cookiePath.endsWith(u'/') || requestPath[cookiePath.size()] == u'/'));
}

// The folder of the request path, as the cookie's path when it names none.
QString DefaultPath(const QString& requestPath)
{
    const qsizetype slash = requestPath.lastIndexOf(u'/');
    // "/a/b/c" gives "/a/b"; "/a" and "/" give "/", since their last slash is at index 0.
    return slash <= 0 ? QStringLiteral("/") : requestPath.first(slash);
}

bool HasControlCharacters(const QString& s)
{
    // Tab and newline are among these characters, so a stored cookie always stays one
    // tab-separated line of the file.
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

// Written before the domain, so readers that do not know it take the whole line for a comment.
const QString kHttpOnlyPrefix = QStringLiteral("#HttpOnly_");
const QByteArray kSetAtPrefix = QByteArrayLiteral("# Set at ");

} // namespace

TCookieJar::TCookieJar(const QString& fileName) : FFileName(fileName)
{
    // Saves replace the file in one rename, so it reads whole without the lock.
    if (!FFileName.isEmpty() && QFile::exists(FFileName))
        for (TCookie& c : ReadFile()) {
            // File order becomes creation order, which Cookies uses to order cookies with paths of
            // equal length.
            c.Serial = FNextSerial++;
            FCookies += c;
        }
}

QString TCookieJar::DefaultFileName()
{
    return IncludeTrailingPathDelimiter(Settings.AppDataDir) + QStringLiteral("cookies.txt");
}

void TCookieJar::SetCookies(const QString& url, const QStringList& setCookieValues)
{
    const TRequestUrl request = ReadUrl(url);
    // A URL with no host stores nothing.
    if (request.Host.isEmpty())
        return;
    // One instant for all values, so each Max-Age in one response counts from the same time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QMutexLocker lock(&FLock);
    for (const QString& value : setCookieValues)
        Store(request.Host, request.Path, value, now);
}

void TCookieJar::Store(const QString& host, const QString& requestPath, const QString& setCookie, const QDateTime& now)
{
    // Only the first part is the name=value pair; the remaining parts are attributes.
    const QStringList parts = setCookie.split(u';');
    const QString pair = parts.first();
    const qsizetype eq = pair.indexOf(u'=');
    if (eq < 0)
        return;
    TCookie cookie;
    cookie.Name = pair.first(eq).trimmed();
    cookie.Value = pair.sliced(eq + 1).trimmed();
    if (cookie.Name.isEmpty() || HasControlCharacters(cookie.Name) || HasControlCharacters(cookie.Value))
        return;

    QDateTime expires;
    bool haveMaxAge = false;
    QString domain;
    QString path;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype aeq = parts[i].indexOf(u'=');
        const QString name = (aeq < 0 ? parts[i] : parts[i].first(aeq)).trimmed().toLower();
        const QString value = aeq < 0 ? QString() : parts[i].sliced(aeq + 1).trimmed();
        // Max-Age wins whichever comes first: a later Expires is skipped, and an earlier one is
        // overwritten.
        if (name == u"expires" && !haveMaxAge) {
            const QDateTime date = ParseHttpDate(value.toLatin1());
            if (date.isValid())
                expires = date;
        } else if (name == u"max-age") {
            bool ok = false;
            const qint64 seconds = value.toLongLong(&ok);
            if (ok) {
                haveMaxAge = true;
                // Zero or a negative number gives the epoch, an expiry already past, which removes
                // a stored cookie of the same name, domain and path.
                expires = seconds <= 0 ? QDateTime::fromSecsSinceEpoch(0, Qt::UTC) : now.addSecs(seconds);
            }
        } else if (name == u"domain" && !value.isEmpty()) {
            // ".Example.com" becomes "example.com".
            domain = (value.startsWith(u'.') ? value.sliced(1) : value).toLower();
        } else if (name == u"path") {
            path = value;
        } else if (name == u"secure") {
            cookie.Secure = true;
        } else if (name == u"httponly") {
            cookie.HttpOnly = true;
        }
    }

    // A Domain attribute widens the cookie to subdomains; it must cover the host and may not
    // be a public suffix such as "co.uk", or one site could set cookies for all others.
    if (!domain.isEmpty() && IsPublicSuffix(domain)) {
        // A public suffix is accepted only when it is the host itself, and the cookie then stays
        // host-only.
        if (domain != host)
            return;
        domain.clear();
    }
    if (domain.isEmpty()) {
        cookie.Domain = host;
    } else {
        if (!DomainMatches(host, domain))
            return;
        cookie.Domain = domain;
        cookie.HostOnly = false;
    }
    // A missing path, or one not starting with "/", falls back to the request's folder.
    cookie.Path = path.startsWith(u'/') ? path : DefaultPath(requestPath);
    cookie.Expires = expires;
    cookie.SetAt = now.toMSecsSinceEpoch();
    cookie.Changed = true;

    const auto same = std::find_if(FCookies.begin(), FCookies.end(), [&](const TCookie& c) {
        return c.Name == cookie.Name && c.Domain == cookie.Domain && c.Path == cookie.Path;
    });
    // Only a persistent cookie, new or replaced, needs the file rewritten; a session cookie
    // replacing a session cookie does not.
    const bool persistentChange = cookie.Expires.isValid() || (same != FCookies.end() && same->Expires.isValid());
    if (same != FCookies.end()) {
        // The replaced cookie's serial is kept, so its place in the Cookies order does not change.
        cookie.Serial = same->Serial;
        FCookies.erase(same);
    } else {
        cookie.Serial = FNextSerial++;
    }
    // An expired cookie stays until the next save as the mark that removes it from the file,
    // where another process may have stored it.
    if (!cookie.Expires.isValid() || cookie.Expires > now || !FFileName.isEmpty())
        FCookies.append(cookie);
    // Stays set until Save has written the file.
    FDirty = FDirty || persistentChange;
}

QString TCookieJar::Cookies(const QString& url, bool includeHttpOnly) const
{
    QMutexLocker lock(&FLock);
    if (FCookies.isEmpty())
        return {};
    const TRequestUrl request = ReadUrl(url);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<const TCookie*> matches;
    for (const TCookie& c : FCookies) {
        // A host-only cookie needs the exact host; a domain cookie also goes to subdomains.
        if ((c.HostOnly ? request.Host == c.Domain : DomainMatches(request.Host, c.Domain))
            && PathMatches(request.Path, c.Path) && (!c.Secure || request.Secure) && (includeHttpOnly || !c.HttpOnly)
            && (!c.Expires.isValid() || c.Expires > now))
            matches += &c;
    }
    // Longer paths first, then the older cookie first.
    std::stable_sort(matches.begin(), matches.end(), [](const TCookie* a, const TCookie* b) {
        // "/a/b" comes before "/a"; for equal lengths the lower serial comes first.
        return a->Path.size() != b->Path.size() ? a->Path.size() > b->Path.size() : a->Serial < b->Serial;
    });
    QStringList pairs;
    for (const TCookie* c : matches)
        pairs += c->Name + u'=' + c->Value;
    return pairs.join(QStringLiteral("; "));
}

void TCookieJar::Save()
{
    {
        QMutexLocker lock(&FLock);
        // Checked under the jar lock, which is released before the file lock is taken.
        if (!FDirty || FFileName.isEmpty())
            return;
    }
    // Taken before the jar's own lock, so downloads are not held up while another process
    // saves.
    QLockFile fileLock(FFileName + QStringLiteral(".lock"));
    if (!fileLock.tryLock(LockWaitMs))
        throw Exception(QStringLiteral("Cannot save cookies: %1 is locked by another process").arg(FFileName));
    // ReadFile leaves out cookies whose expiry has passed.
    const QList<TCookie> stored = QFile::exists(FFileName) ? ReadFile() : QList<TCookie>();

    QMutexLocker lock(&FLock);
    // Merging and writing happen under the jar lock, so a Store running at the same time waits and
    // does not get lost.
    Merge(stored);
    WriteFileAtomically(FFileName, FileText(), OwnerOnly);
    // Once the file is written, every cookie in memory agrees with it.
    for (TCookie& c : FCookies)
        c.Changed = false;
    FDirty = false;
}

void TCookieJar::Merge(const QList<TCookie>& stored)
{
    // NUL separators keep keys apart that plain concatenation would confuse, such as name "ab"
    // with domain "c" and name "a" with domain "bc".
    const auto key = [](const TCookie& c) { return c.Name + QChar(0) + c.Domain + QChar(0) + c.Path; };
    QHash<QString, qsizetype> ours;
    for (qsizetype i = 0; i < FCookies.size(); ++i)
        ours.insert(key(FCookies[i]), i);
    // Sized before the file's new cookies are appended; the check at 439 leaves those appended
    // cookies out.
    QList<bool> inFile(FCookies.size(), false);
    for (const TCookie& s : stored) {
        const auto it = ours.constFind(key(s));
        if (it == ours.cend()) {
            TCookie c = s;
            c.Serial = FNextSerial++;
            FCookies += c;
            continue;
        }
        inFile[*it] = true;
        TCookie& c = FCookies[*it];
        // The file's version replaces ours when ours was not changed here or was set earlier.
        // SetAt 0 (unknown) in the file loses to a changed cookie of ours.
        if (!c.Changed || c.SetAt < s.SetAt) {
            const qint64 serial = c.Serial;
            c = s;
            // Serial stays ours, so the order in lookups does not jump.
            c.Serial = serial;
        }
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<TCookie> kept;
    for (qsizetype i = 0; i < FCookies.size(); ++i) {
        const TCookie& c = FCookies[i];
        // A persistent cookie the file no longer holds was removed by another process.
        const bool removedElsewhere = i < inFile.size() && !inFile[i] && !c.Changed && c.Expires.isValid();
        // An expired cookie kept as a removal mark is dropped here, after it has won over the
        // file's version, so the file written next no longer holds it.
        if (!removedElsewhere && (!c.Expires.isValid() || c.Expires > now))
            kept += c;
    }
    FCookies = std::move(kept);
}

QByteArray TCookieJar::FileText() const
{
    QByteArray text = "# Netscape HTTP Cookie File\n";
    for (const TCookie& c : FCookies) {
        // Session cookies are never written.
        if (!c.Expires.isValid())
            continue;
        const QStringList fields = {
            (c.HttpOnly ? kHttpOnlyPrefix : QString()) + (c.HostOnly ? QString() : QStringLiteral(".")) + c.Domain,
            c.HostOnly ? QStringLiteral("FALSE") : QStringLiteral("TRUE"),
            c.Path,
            c.Secure ? QStringLiteral("TRUE") : QStringLiteral("FALSE"),
            QString::number(c.Expires.toSecsSinceEpoch()),
            c.Name,
            c.Value,
        };
        // Comes before its cookie line, where ReadFile expects it.
        text += kSetAtPrefix + QByteArray::number(c.SetAt) + '\n';
        text += (fields.join(u'\t') + u'\n').toUtf8();
    }
    return text;
}

QList<TCookieJar::TCookie> TCookieJar::ReadFile() const
{
    QFile file(FFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Error reading cookie file %1").arg(FFileName));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<TCookie> cookies;
    qint64 setAt = 0;
    for (const QByteArray& rawLine : file.readAll().split('\n')) {
        // The time a cookie was set is a comment line before it, which other readers of the
        // format pass over.
        if (rawLine.startsWith(kSetAtPrefix)) {
            // A number that does not parse gives 0, which means the time is not known.
            setAt = rawLine.sliced(kSetAtPrefix.size()).trimmed().toLongLong();
            continue;
        }
        QString line = QString::fromUtf8(rawLine);
        TCookie c;
        // Reset after use, so a time applies only to the line right after it.
        c.SetAt = std::exchange(setAt, 0);
        if (line.startsWith(kHttpOnlyPrefix)) {
            c.HttpOnly = true;
            line.remove(0, kHttpOnlyPrefix.size());
        } else if (line.startsWith(u'#')) {
            continue;
        }
        const QStringList f = line.split(u'\t');
        bool ok = false;
        const qint64 expires = f.value(4).toLongLong(&ok);
        // Lines that are not cookies (blank, damaged) are passed over.
        if (f.size() != 7 || !ok || f[0].isEmpty() || f[5].isEmpty())
            continue;
        // Any value other than "TRUE" counts as host-only.
        c.HostOnly = f[1] != u"TRUE";
        c.Domain = f[0].startsWith(u'.') ? f[0].sliced(1) : f[0];
        c.Path = f[2];
        c.Secure = f[3] == u"TRUE";
        c.Expires = QDateTime::fromSecsSinceEpoch(expires, Qt::UTC);
        c.Name = f[5];
        c.Value = f[6];
        // Expired lines are dropped as they are read.
        if (c.Expires > now)
            cookies += c;
    }
    return cookies;
}

QString MergeCookieHeaders(const QString& first, const QString& second)
{
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    QStringList pairs;
    QSet<QString> names;
    for (const QString& text : {first, second}) {
        for (const QString& part : text.split(u';', Qt::SkipEmptyParts)) {
            const QString pair = part.trimmed();
            // The name is the text before the first '='; a pair with no '=' is its own name.
            const QString name = pair.section(u'=', 0, 0);
            // A name already seen, in either header, is skipped, so the earlier pair wins.
            if (pair.isEmpty() || names.contains(name))
                continue;
            names.insert(name);
            pairs += pair;
        }
    }
    return pairs.join(QStringLiteral("; "));
}
