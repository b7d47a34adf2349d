#include "browser/BrowserRuntime.h"

#include "browser/AppExtension.h"
#include "browser/ExtensionStores.h"
#include "core/ProgramSettings.h"
#include "download/CookieJar.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkCookie>
#include <QScopeGuard>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <sqlite3.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcCookies, "skarvo.cookies", QtWarningMsg)

QWebEngineProfile* gProfile = nullptr;

void AppendChromiumFlags(const QByteArray& flags)
{
    QByteArray all = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!all.isEmpty())
        all += ' ';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", all + flags);
}

// The address a cookie applies to, for the mirror's matching rules.
QString CookieUrl(const QNetworkCookie& cookie)
{
    QString host = cookie.domain();
    if (host.startsWith(u'.'))
        host.remove(0, 1);
    const QString path = cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path();
    return (cookie.isSecure() ? QStringLiteral("https://") : QStringLiteral("http://")) + host + path;
}

// The Set-Cookie line that stores the cookie as the engine has it: a cookie of one host
// only carries no Domain attribute.
QString SetCookieLine(QNetworkCookie cookie)
{
    if (!cookie.domain().startsWith(u'.'))
        cookie.setDomain(QString());
    return QString::fromUtf8(cookie.toRawForm(QNetworkCookie::Full));
}

// The profile's cookies as the downloads look them up. The store tells of every change, but
// lists none it holds already, so the mirror starts from the store's file and follows the
// store from the profile's creation on: a login made in a tab, in this run or an earlier
// one, goes with the downloads.
TCookieJar& CookieMirror()
{
    static TCookieJar mirror;
    return mirror;
}

void MirrorCookie(const QNetworkCookie& cookie)
{
    CookieMirror().SetCookies(CookieUrl(cookie), {SetCookieLine(cookie)});
}

// Text of a column, "" for NULL.
QByteArray ColumnBytes(sqlite3_stmt* row, int column)
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(row, column));
    return data ? QByteArray(data, sqlite3_column_bytes(row, column)) : QByteArray();
}

void ReleaseProfile()
{
    ReleaseAppExtension();
    delete gProfile;
    gProfile = nullptr;
}

} // namespace

void PrepareBrowserRuntime()
{
    SetExtensionStoreCreator(&CreateExtensionStores);
    // Sound and cameras stay off: no browser of the program plays sound, and a page asking for
    // a media stream gets a fake device (the pages deny the request itself too).
    AppendChromiumFlags("--use-fake-device-for-media-stream --mute-audio");
    // The parser pages have no view, so the engine takes them for pages in the background and
    // slows their timers to one a second; their scripts wait for the page with timers.
    AppendChromiumFlags("--disable-background-timer-throttling --disable-renderer-backgrounding");
    // Without a display there is no GPU to draw with; the software path renders the pages.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        AppendChromiumFlags("--disable-gpu");
    // Chromium's sandbox refuses to start under the root user, which containers and test
    // machines often are; anyone else keeps the sandbox.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QWebEngineProfile* BrowserProfile()
{
    if (gProfile)
        return gProfile;
    gProfile = new QWebEngineProfile(QStringLiteral("Skarvo"));
    const QString cache = Settings.AppDataDir + QStringLiteral("Cache");
    gProfile->setPersistentStoragePath(cache);
    gProfile->setCachePath(cache);
    gProfile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    gProfile->setHttpUserAgent(BrowserUserAgent);
    QWebEngineCookieStore* cookies = gProfile->cookieStore();
    QObject::connect(cookies, &QWebEngineCookieStore::cookieAdded, gProfile,
                     &MirrorCookie);
    QObject::connect(cookies, &QWebEngineCookieStore::cookieRemoved, gProfile, [](const QNetworkCookie& cookie) {
        QNetworkCookie expired = cookie;
        expired.setExpirationDate(QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
        CookieMirror().SetCookies(CookieUrl(cookie), {SetCookieLine(expired)});
    });
    // The engine announces the cookies it loads from its file to nobody (loadAllCookies only
    // makes it load them), so those of an earlier run are read from that file here, before
    // the engine opens it.
    MirrorStoredCookies(cache + QStringLiteral("/Cookies"));
    QWebEngineSettings* settings = gProfile->settings();
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    // Post routines run in reverse order of registration: this one, added after the engine's
    // own, frees the profile while the engine is still up.
    qAddPostRoutine(&ReleaseProfile);
    return gProfile;
}

void SetBrowserUserAgent(const QString& userAgent)
{
    BrowserUserAgent = userAgent;
    if (gProfile)
        gProfile->setHttpUserAgent(userAgent);
}

QString BrowserCookies(const QString& url)
{
    return CookieMirror().Cookies(url, true);
}

void MirrorStoredCookies(const QString& cookieFile)
{
    if (!QFileInfo::exists(cookieFile))
        return;
    sqlite3* db = nullptr;
    const auto close = qScopeGuard([&db] { sqlite3_close(db); });
    sqlite3_stmt* row = nullptr;
    const auto finish = qScopeGuard([&row] { sqlite3_finalize(row); });
    if (sqlite3_open_v2(QFile::encodeName(cookieFile).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(db,
                              "SELECT host_key, name, value, path, expires_utc, has_expires, is_secure, is_httponly "
                              "FROM cookies",
                              -1, &row, nullptr)
               != SQLITE_OK) {
        // The downloads then go without the logins of earlier runs; the tabs keep them.
        qCWarning(lcCookies, "Cookies of earlier runs not read from %s: %s", qPrintable(cookieFile),
                  sqlite3_errmsg(db));
        return;
    }
    // The file counts microseconds from 1601-01-01 UTC.
    constexpr qint64 kUnixEpochInFileSeconds = 11644473600LL;
    while (sqlite3_step(row) == SQLITE_ROW) {
        // A value the engine encrypted is left empty here and cannot be lent.
        const QByteArray value = ColumnBytes(row, 2);
        if (value.isEmpty())
            continue;
        QNetworkCookie cookie(ColumnBytes(row, 1), value);
        cookie.setDomain(QString::fromUtf8(ColumnBytes(row, 0)));
        cookie.setPath(QString::fromUtf8(ColumnBytes(row, 3)));
        if (sqlite3_column_int(row, 5) != 0)
            cookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(
                sqlite3_column_int64(row, 4) / 1000000 - kUnixEpochInFileSeconds, Qt::UTC));
        cookie.setSecure(sqlite3_column_int(row, 6) != 0);
        cookie.setHttpOnly(sqlite3_column_int(row, 7) != 0);
        MirrorCookie(cookie);
    }
}
