#pragma once

#include <QString>

// Opens a page's address in the user's default browser, as a page script may ask
// ("open_url_in_external_browser"). Only http and https addresses are opened: a page must not
// make the desktop open local files or start handlers of other schemes. Answers whether the
// address was handed on.
bool OpenUrlInExternalBrowser(const QString& url);
