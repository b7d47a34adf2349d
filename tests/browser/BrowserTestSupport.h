#pragma once

#include "browser/WebPage.h"

#include <QByteArray>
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

// Slots that get their picture (as a lazy "data-src") only when scrolled into view.
inline const QByteArray kLazyGallery = R"(<html><body><script>
for (let i = 1; i <= 12; ++i) {
  const slot = document.createElement('div');
  slot.style.height = '700px';
  slot.dataset.n = i;
  document.body.appendChild(slot);
}
const seen = new IntersectionObserver(function (entries) {
  for (const e of entries) {
    if (!e.isIntersecting || e.target.firstChild)
      continue;
    const img = document.createElement('img');
    img.setAttribute('data-src', '/lazy' + e.target.dataset.n + '.png');
    img.className = 'lazyload';
    e.target.appendChild(img);
  }
});
document.querySelectorAll('div').forEach(function (d) { seen.observe(d); });
</script></body></html>)";
