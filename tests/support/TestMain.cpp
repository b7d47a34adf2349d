// The main of every test program: each process gets its own home, config, data and runtime
// folders, so no test reads or writes the user's real settings.
#include "support/Sandbox.h"

#if defined(SKARVO_TEST_SKARVO_APP)
#include "ui/SkarvoApplication.h"
using TTestApplication = TSkarvoApplication;
#elif defined(SKARVO_TEST_WIDGETS)
#include <QApplication>
using TTestApplication = QApplication;
#else
#include <QCoreApplication>
using TTestApplication = QCoreApplication;
#endif
#if defined(SKARVO_TEST_BROWSER)
#include "browser/BrowserRuntime.h"
#endif
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Lives until main returns, so the whole home is removed after the last test.
    QTemporaryDir home;
    home.setAutoRemove(true);
    const QString root = home.path();
    for (const char* sub : {"config", "data", "cache", "runtime"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    // The runtime folder gets owner-only access (0700).
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // These are set before the application object exists, so it and every program a test starts
    // see these folders.
    qputenv("HOME", QFile::encodeName(root));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/runtime")));
    // A platform chosen by the caller is kept; otherwise windows are drawn without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

#if defined(SKARVO_TEST_BROWSER)
    PrepareBrowserRuntime();
#endif
    // The application is made before Google Test reads argv, so the options Qt takes out are
    // already gone, and it stays alive for the whole run.
    TTestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
