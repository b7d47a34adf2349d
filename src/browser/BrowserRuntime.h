#pragma once

class QString;
class QWebEngineProfile;

// The browser engine's set-up for the whole program: its command-line switches, and the one
// profile every browser of the program uses (tabs, the browser dialog, hidden parser pages).
// The profile keeps its cache and its cookies in the data folder's "Cache" (session cookies
// too, so a login survives a restart), presents BrowserUserAgent, and has the PDF viewer off.
// Certificates are checked: a page with a bad certificate fails to load.
//
// Thread: main thread.

// Sets the engine's switches and the application attributes it needs, and installs the hook
// that creates the page-script stores on first run. Call before the settings are loaded and
// before the application object exists.
void PrepareBrowserRuntime();

// The program's profile, made on the first call (the application object must exist). It is
// taken down with the application, after the pages the program made on it.
QWebEngineProfile* BrowserProfile();

// Gives the profile a new user agent (a tab's page script may ask for one).
void SetBrowserUserAgent(const QString& userAgent);

// Adds the cookies of an engine cookie file (the profile's "Cookies") to the mirror that
// BrowserCookies answers from. A file that is missing or not readable adds nothing.
void MirrorStoredCookies(const QString& cookieFile);

// The Cookie header value the profile's cookies give for a request to the URL ("a=1; b=2",
// HttpOnly cookies included), answered at once from a mirror that starts with the profile's
// cookie file and follows its cookie store from the profile's creation on. Any thread.
QString BrowserCookies(const QString& url);
