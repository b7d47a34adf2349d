#include "browser/BrowserRuntime.h"

#include "browser/AppExtension.h"
#include "browser/ExtensionStores.h"
#include "core/ProgramSettings.h"

#include <QCoreApplication>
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
