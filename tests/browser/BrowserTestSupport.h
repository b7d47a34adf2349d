#pragma once

#include "browser/WebPage.h"

#include <QString>
#include <QVariant>

#include <functional>

class TfrmBrowserDialog;

// Helpers of the browser tests. Every test program shares one browser engine and one profile;
// the settings (data folder, store passwords) are loaded once, before the first page.
void EnsureBrowserSettings();

// Loads the address and waits for the end of the load; answers whether it succeeded.
bool LoadPage(TSKWebPage& page, const QString& url, int timeoutMs = 20000);

// Runs the script in the page's main frame, in the extension's world or the page's own one, and
// waits for its value (invalid for undefined or when it did not answer).
QVariant RunInExtension(TSKWebPage& page, const QString& script);
QVariant RunInPage(TSKWebPage& page, const QString& script);

// Shows the browser dialog modally and, once its page has loaded, acts on it as the user would;
// answers what the dialog answered.
bool RunDialog(const QString& url, const std::function<void(TfrmBrowserDialog&)>& act, bool showToolbar = true);
