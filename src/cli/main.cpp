// skarvo-cli: the command-line program on the engine. Parses the command line, runs the
// command and turns every failure into one line on standard error and exit code 1.
#include "cli/CommandLine.h"
#include "cli/SkarvoCli.h"
#include "core/Exception.h"
#include "Version.h"

#include <QCoreApplication>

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
    QCoreApplication app(argc, argv);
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
        TSkarvoCli cli(commandLine);
        return cli.Run();
    } catch (const std::exception& e) {
        PrintErr(QStringLiteral("skarvo-cli: ") + ExceptionMessage(e));
        return 1;
    }
}
