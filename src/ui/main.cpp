// The desktop program's entry: settings first, then the single-instance check, then the
// application object and the main window.
#include "browser/BrowserRuntime.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/ProgramSettings.h"
#include "ui/SingleInstance.h"
#include "ui/SkarvoApplication.h"
#include "core/TerminationWatch.h"
#include "ui/Styles.h"
#include "ui/frmSkarvo.h"
#include "Version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <cstring>

namespace {

bool HasSwitch(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i)
        if (strcasecmp(argv[i], name) == 0)
            return true;
    return false;
}

// Project files named on the command line wait in the import folder until the window is up.
void CopyArgumentsToImportDir(int argc, char** argv)
{
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QFile::decodeName(argv[i]);
        if (QFileInfo(arg).isFile())
            files << arg;
    }
    if (files.isEmpty())
        return;
    const QString dir = ImportDir();
    ForceDirectories(dir);
    for (const QString& file : files) {
        const QString target = dir + QFileInfo(file).fileName();
        QFile::remove(target);
        QFile::copy(file, target);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (HasSwitch(argc, argv, "--version")) {
        std::printf("%s %s\n", SKARVO_PRODUCT_NAME, SKARVO_FILE_VERSION);
        return 0;
    }

    try {
        // A restarting instance waits until the previous one has ended.
        if (HasSwitch(argc, argv, "/waitmutex") && !TSingleInstance().WaitForRelease())
            return 0;

        // Before the settings (it installs the first run's store maker) and before the
        // application object (the browser engine reads its switches when that is made).
        PrepareBrowserRuntime();
        LoadProgramSettings();

        TSingleInstance instance;
        if (!instance.Claim()) {
            instance.Send(QStringLiteral("show"));
            return 0;
        }

        CopyArgumentsToImportDir(argc, argv);

        TSkarvoApplication app(argc, argv);
        TSkarvoApplication::setApplicationName(ProductName);
        TSkarvoApplication::setApplicationVersion(Settings.ProgramVersion);
        TSkarvoApplication::setOrganizationName(QStringLiteral("Brivane"));
        TSkarvoApplication::setDesktopFileName(QStringLiteral("skarvo"));
        TSkarvoApplication::setQuitOnLastWindowClosed(true);
        // A polite termination request closes the window as the user would, saving state.
        TfrmSkarvo* mainWindow = nullptr;
        bool terminationPending = false;
        TTerminationWatch termination([&] {
            if (mainWindow)
                mainWindow->RequestClose();
            else
                terminationPending = true;
        });
        // Listening last: whoever reaches us finds the handlers in place.
        instance.Listen();
        if (!ApplyStyle(Settings.StyleName))
            qWarning("The visual style \"%s\" is not available.", qPrintable(Settings.StyleName));

        int result;
        {
            TfrmSkarvo mainForm(&instance);
            mainWindow = &mainForm;
            mainForm.show();
            if (terminationPending)
                mainForm.RequestClose();
            result = TSkarvoApplication::exec();
            mainWindow = nullptr;
        }

        if (TfrmSkarvo::RestartRequested())
            QProcess::startDetached(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                                    {QStringLiteral("/waitmutex")});
        return result;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Skarvo: %s\n", qPrintable(ExceptionMessage(e)));
        return 1;
    }
}
