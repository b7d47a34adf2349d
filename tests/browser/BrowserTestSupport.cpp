#include "BrowserTestSupport.h"

#include "core/ProgramSettings.h"
#include "support/Sandbox.h"

#include <QWebEngineScript>

#include <optional>

namespace {

QVariant Run(TSKWebPage& page, const QString& script, quint32 world)
{
    std::optional<QVariant> result;
    page.runJavaScript(script, world, [&](const QVariant& v) { result = v; });
    WaitFor([&] { return result.has_value(); }, 10000);
    return result.value_or(QVariant());
}

} // namespace

void EnsureBrowserSettings()
{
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
