/*
 * Implements the browser test helpers. Each helper starts an asynchronous action, then spins
 * WaitFor until a callback fills a local std::optional, and so hands the caller a plain return
 * value. RunDialog works differently, because the dialog runs its own modal loop: a timer finds
 * the dialog and acts on it from inside that loop.
 */
#include "BrowserTestSupport.h"

#include "browser/frmBrowserDialog.h"
#include "core/ProgramSettings.h"
#include "support/Sandbox.h"

#include <QApplication>
#include <QTimer>
#include <QWebEngineScript>

#include <optional>

namespace {

QVariant Run(TSKWebPage& page, const QString& script, quint32 world)
{
    // Stays empty until the callback runs; if 10 s pass first, an invalid QVariant is returned,
    // the same as for a script answering undefined.
    std::optional<QVariant> result;
    page.runJavaScript(script, world, [&](const QVariant& v) { result = v; });
    WaitFor([&] { return result.has_value(); }, 10000);
    return result.value_or(QVariant());
}

} // namespace

void EnsureBrowserSettings()
{
    // A process-wide guard: the settings are loaded and written back only on the first call.
    static bool loaded = false;
    if (!loaded) {
        LoadProgramSettings();
        // Saved as at exit, so loading them again keeps the store keys.
        WriteProgramSettings();
        loaded = true;
    }
}

bool LoadPage(TSKWebPage& page, const QString& url, int timeoutMs)
{
    std::optional<bool> ok;
    const auto connection = QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool success) { ok = success; });
    page.load(QUrl(url));
    WaitFor([&] { return ok.has_value(); }, timeoutMs);
    // Disconnecting before returning keeps a later loadFinished from writing to this function's
    // finished local.
    QObject::disconnect(connection);
    return ok.value_or(false);
}

QVariant RunInExtension(TSKWebPage& page, const QString& script)
{
    return Run(page, script, QWebEngineScript::ApplicationWorld);
}

QVariant RunInPage(TSKWebPage& page, const QString& script)
{
    return Run(page, script, QWebEngineScript::MainWorld);
}

bool RunDialog(const QString& url, const std::function<void(TfrmBrowserDialog&)>& act, bool showToolbar)
{
    QTimer poll;
    TfrmBrowserDialog* seen = nullptr;
    bool loaded = false;
    bool acted = false;
    // ShowBrowserDialog blocks in the dialog's own loop, so the test reaches the dialog only
    // through this timer, which fires every 20 ms.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TfrmBrowserDialog*>(QApplication::activeModalWidget());
        if (!dialog || acted)
            return;
        // loadFinished is hooked once per dialog; acted then blocks further calls, so act runs
        // exactly once even if the page loads again.
        if (dialog != seen) {
            seen = dialog;
            QObject::connect(dialog->Page(), &QWebEnginePage::loadFinished, dialog, [&] { loaded = true; });
        }
        if (!loaded)
            return;
        acted = true;
        act(*dialog);
    });
    poll.start(20);
    // Returns the dialog's answer after it closes; the poll timer is stopped by its destructor
    // when this function returns.
    return ShowBrowserDialog(url, showToolbar, true);
}
