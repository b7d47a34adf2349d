/*
 * Checks OpenUrlInExternalBrowser against a table of addresses. The desktop's handler for each
 * scheme is pointed at a recorder, so every case sees both the return value and whether exactly
 * one address reached the desktop. Only http and https addresses with a host are expected to pass,
 * whatever the letter case of the scheme.
 */
#include "browser/ExternalBrowser.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Stands in for the desktop: records what it was asked to open.
class TUrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> Opened;

public Q_SLOTS:
    // QDesktopServices calls this slot by name, so it must remain a slot called Open.
    void Open(const QUrl& url) { Opened << url; }
};

} // namespace

TEST(ExternalBrowserTest, OnlyWebAddressesAreOpened)
{
    TUrlRecorder recorder;
    // Every scheme in the table gets a handler, so a rejected address would show up in Opened if
    // it were handed on.
    const char* schemes[] = {"http", "https", "file", "mailto", "javascript", "smb", "skarvo"};
    for (const char* scheme : schemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "Open");

    const struct
    {
        const char* url;
        bool opened;
    } cases[] = {
        {"http://example.com/page", true},
        {"HTTPS://example.com/", true},
        {"file:///etc/passwd", false},
        {"mailto:someone@example.com", false},
        {"javascript:alert(1)", false},
        {"smb://server/share", false},
        {"skarvo://run", false},
        {"http:///no-host", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Cleared per case, so the size check counts only this address.
        recorder.Opened.clear();
        EXPECT_EQ(OpenUrlInExternalBrowser(QString::fromLatin1(c.url)), c.opened);
        EXPECT_EQ(recorder.Opened.size(), c.opened ? 1 : 0);
    }
    // The handlers are process-wide; removing them keeps later tests from reaching this recorder
    // once it is destroyed.
    for (const char* scheme : schemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

#include "ExternalBrowserTest.moc"
