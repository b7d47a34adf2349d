#include "browser/ExternalBrowser.h"

#include "support/UrlRecorder.h"

#include <gtest/gtest.h>

TEST(ExternalBrowserTest, OnlyWebAddressesAreOpened)
{
    TUrlRecorder recorder({"http", "https", "file", "mailto", "javascript", "smb", "skarvo"});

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
        recorder.Opened.clear();
        EXPECT_EQ(OpenUrlInExternalBrowser(QString::fromLatin1(c.url)), c.opened);
        EXPECT_EQ(recorder.Opened.size(), c.opened ? 1 : 0);
    }
}
