/*
 * Drives the modal browser dialog through RunDialog and checks what it answers: Continue gives
 * true, while Cancel or a plain close gives false, and without the toolbar the Continue button is
 * hidden. Other tests check three things. A cookie set by a page inside the dialog is sent, along
 * with the browser user agent, when a separate TSKWebPage later loads from the same server.
 * window.open fetches its page only after the popup-block box is cleared. The dialog constructor's
 * third argument decides whether the status bar shows and whether the size is fixed.
 */
#include "BrowserTestSupport.h"

#include "browser/frmBrowserDialog.h"
#include "core/ProgramSettings.h"
#include "support/HttpTestServer.h"
#include "support/Sandbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <functional>


class BrowserDialogTest : public ::testing::Test
{
protected:
    // Settings load only once per process, so every test can call this first without reloading
    // them.
    void SetUp() override { EnsureBrowserSettings(); }
};

TEST_F(BrowserDialogTest, ContinueAndCancelReachTheCaller)
{
    THttpTestServer server;
    // The page has a <title> because the dialog's window title is expected to follow it.
    server.On("/login", TTestReply::Text("<html><head><title>Log in</title></head><body>form</body></html>"));
    const QString url = server.Url("/login");
    EXPECT_TRUE(RunDialog(url, [&](TfrmBrowserDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Log in"));
        EXPECT_EQ(d.edAddress->text(), url);
        d.btnContinue->click();
    }));
    // Both Cancel and closing the window must reach the caller as false.
    EXPECT_FALSE(RunDialog(url, [](TfrmBrowserDialog& d) { d.btnCancel->click(); }));
    EXPECT_FALSE(RunDialog(url, [](TfrmBrowserDialog& d) { d.close(); }));
    // Without the toolbar there are no buttons; closing answers false.
    EXPECT_FALSE(RunDialog(url, [](TfrmBrowserDialog& d) {
        EXPECT_FALSE(d.btnContinue->isVisible());
        d.close();
    }, false));
}

TEST_F(BrowserDialogTest, CookiesSetInTheDialogAreSeenByOtherPages)
{
    THttpTestServer server;
    server.On("/login", TTestReply::Text("<html><body>welcome</body></html>").With("Set-Cookie", "session=opened; Path=/"));
    server.On("/gallery", TTestReply::Text("<html><body>pictures</body></html>"));
    // The dialog's page and the later TSKWebPage are expected to share one cookie store; the
    // Cookie header check below depends on that.
    EXPECT_TRUE(RunDialog(server.Url("/login"), [](TfrmBrowserDialog& d) { d.btnContinue->click(); }));

    TSKWebPage page;
    ASSERT_TRUE(LoadPage(page, server.Url("/gallery")));
    // Cookies are per host, not per port: other tests' cookies for 127.0.0.1 may come along.
    EXPECT_TRUE(server.LastRequest().Header("Cookie").contains("session=opened"))
        << server.LastRequest().Header("Cookie").toStdString();
    // The later page is also expected to send the program-wide BrowserUserAgent.
    EXPECT_EQ(server.LastRequest().Header("User-Agent"), BrowserUserAgent.toLatin1());
}

TEST_F(BrowserDialogTest, PopupsOpenOnlyWhenNotBlocked)
{
    THttpTestServer server;
    server.On("/opener", TTestReply::Text("<html><body><script>window.open('/popup', 'pop');</script></body></html>"));
    server.On("/popup", TTestReply::Text("<html><body>popup</body></html>"));
    const auto popupRequested = [&] {
        for (const TTestRequest& r : server.Requests())
            if (r.Path() == "/popup")
                return true;
        return false;
    };

    RunDialog(server.Url("/opener"), [&](TfrmBrowserDialog& d) {
        // Half a second lets the opener's script run; with blocking on, the server must still not
        // have seen /popup.
        QTest::qWait(500);
        EXPECT_FALSE(popupRequested());
        d.cbBlockPopups->setChecked(false);
        // Reloading runs window.open again, now with blocking off.
        d.Page()->triggerAction(QWebEnginePage::Reload);
        EXPECT_TRUE(WaitFor(popupRequested, 10000));
        // Two views are expected: the dialog's own, and the one made for the popup.
        EXPECT_EQ(d.findChildren<QWebEngineView*>().size(), 2);
        d.btnCancel->click();
    });
}

TEST_F(BrowserDialogTest, FixedDialogHasNoStatusBar)
{
    TfrmBrowserDialog fixed(QStringLiteral("about:blank"), true, false);
    EXPECT_TRUE(fixed.sbStatus->isHidden());
    // Equal minimum and maximum sizes mean the fixed dialog cannot be resized.
    EXPECT_EQ(fixed.minimumSize(), fixed.maximumSize());
    TfrmBrowserDialog resizable(QStringLiteral("about:blank"), true, true);
    EXPECT_FALSE(resizable.sbStatus->isHidden());
    EXPECT_NE(resizable.minimumSize(), resizable.maximumSize());
    // A new dialog starts with popups blocked.
    EXPECT_TRUE(resizable.cbBlockPopups->isChecked());
}
