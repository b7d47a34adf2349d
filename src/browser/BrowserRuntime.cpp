#include "browser/BrowserRuntime.h"

#include "browser/AppExtension.h"
#include "browser/ExtensionStores.h"
#include "core/ProgramSettings.h"
#include "download/CookieJar.h"

#include <QCoreApplication>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <unistd.h>

namespace {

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
// loadAllCookies does not list the cookies it already holds in memory, so the mirror
// follows it from the profile's creation on: a login made in a tab before the first browser
// project starts still goes with that project's downloads.
TCookieJar& CookieMirror()
{
    static TCookieJar mirror;
    return mirror;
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
                     [](const QNetworkCookie& cookie) { CookieMirror().SetCookies(CookieUrl(cookie), {SetCookieLine(cookie)}); });
    QObject::connect(cookies, &QWebEngineCookieStore::cookieRemoved, gProfile, [](const QNetworkCookie& cookie) {
        QNetworkCookie expired = cookie;
        expired.setExpirationDate(QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
        CookieMirror().SetCookies(CookieUrl(cookie), {SetCookieLine(expired)});
    });
    // Cookies kept from an earlier run, where the engine delivers them.
    cookies->loadAllCookies();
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
