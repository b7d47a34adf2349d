// skarvo-cli: the command-line program on the engine. Parses the command line, runs the
// command and turns every failure into one line on standard error and exit code 1.
//
// Built twice: skarvo-cli on the engine alone, and skarvo-cli-browser (SKARVO_CLI_BROWSER)
// with the browser layer, which skarvo-cli hands a project over to when its pages go to the
// browser parser. The helper runs the browser headless.
#include "cli/CommandLine.h"
#include "cli/SkarvoCli.h"
#include "core/Exception.h"
#include "Version.h"

#if defined(SKARVO_CLI_BROWSER)
#include "browser/BrowserRuntime.h"
#include "browser/LinkExtractor.h"

#include <QApplication>
#else
#include <QCoreApplication>
#endif

namespace {

QtMessageHandler gQtHandler = nullptr;

// Standard error carries the program's own lines only (progress, one line per error): Qt's
// diagnostics, such as a missing XDG_RUNTIME_DIR, stay silent like the engine's debug traces.
void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if ((type == QtCriticalMsg || type == QtFatalMsg) && gQtHandler)
        gQtHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    gQtHandler = qInstallMessageHandler(FilterQtMessages);
#if defined(SKARVO_CLI_BROWSER)
    // No window ever shows; the engine's own log lines stay off standard error.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + (flags.isEmpty() ? "" : " ") + "--log-level=3");
    PrepareBrowserRuntime();
    QApplication app(argc, argv);
    const TSkarvoCli::TBrowserParserMaker makeBrowserParser = [] {
        return std::unique_ptr<TBrowserLinkExtractor>(std::make_unique<TSKLinkExtractor>());
    };
#else
    // Nothing here needs GLib's main loop, and Qt's own wakes up for a worker's notification at
    // a fraction of its cost: a crawl pays that twice per file. For this process only: the
    // browser helper it may start keeps GLib's.
    const bool dispatcherGiven = qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (!dispatcherGiven)
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    if (!dispatcherGiven)
        qunsetenv("QT_NO_GLIB");
    const TSkarvoCli::TBrowserParserMaker makeBrowserParser;
#endif
    try {
        const TCommandLine commandLine = TCommandLine::Parse(QCoreApplication::arguments().mid(1));
        if (commandLine.Version) {
            PrintOut(QStringLiteral("%1 %2\n").arg(QStringLiteral(SKARVO_PRODUCT_NAME), QStringLiteral(SKARVO_FILE_VERSION)));
            return 0;
        }
        if (commandLine.Help) {
            PrintOut(UsageText());
            return 0;
        }
        TSkarvoCli cli(commandLine, makeBrowserParser);
        return cli.Run();
    } catch (const std::exception& e) {
        PrintErr(QStringLiteral("skarvo-cli: ") + ExceptionMessage(e));
        return 1;
    }
}
