/*
 * Checks a page-supplied address strictly, then hands it to the default browser only when it is
 * http or https and has a host.
 */
#include "browser/ExternalBrowser.h"

#include <QDesktopServices>
#include <QUrl>

bool OpenUrlInExternalBrowser(const QString& url)
{
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return QDesktopServices::openUrl(address);
}
