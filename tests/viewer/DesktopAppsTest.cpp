#include "viewer/DesktopApps.h"
#include "viewer/frmOpenWith.h"

#include "support/Sandbox.h"
#include "ui/ModalDriver.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

struct TExecCase
{
    const char* Exec;
    const char* Program;
    QStringList Arguments;
};

// The file names here hold what a shell would split or run: each must arrive as one argument.
TEST(DesktopAppsTest, ExecLinesGiveTheFileAsOneArgument)
{
    const QString file = QStringLiteral("/home/u/my \"holiday\"; rm -rf $HOME `x`.png");
    const QString url = QStringLiteral("file:///home/u/my%20%22holiday%22;%20rm%20-rf%20$HOME%20%60x%60.png");
    const TExecCase cases[] = {
        {"viewer %f", "viewer", {file}},
        {"viewer %F --new", "viewer", {file, QStringLiteral("--new")}},
        {"viewer %U", "viewer", {url}},
        {"\"/opt/My App/run\" --open=%f", "/opt/My App/run", {QStringLiteral("--open=") + file}},
        {"env LABEL=\"a \\\"b\\\" c\" viewer %f", "env", {QStringLiteral("LABEL=a \"b\" c"), QStringLiteral("viewer"), file}},
        {"viewer", "viewer", {file}},
        {"viewer %i %c %d %%", "viewer", {QStringLiteral("--icon"), QStringLiteral("pic"), QStringLiteral("Pic Viewer"),
                                          QStringLiteral("%"), file}},
    };
    for (const TExecCase& c : cases) {
        SCOPED_TRACE(c.Exec);
        TDesktopApp app;
        app.Name = QStringLiteral("Pic Viewer");
        app.Icon = QStringLiteral("pic");
        app.Exec = QString::fromUtf8(c.Exec);
        QString program;
        QStringList arguments;
        ASSERT_TRUE(ExecArguments(app, file, program, arguments));
        EXPECT_EQ(program, QString::fromUtf8(c.Program));
        EXPECT_EQ(arguments, c.Arguments);
    }
    TDesktopApp broken;
    broken.Exec = QStringLiteral("viewer \"%f");
    QString program;
    QStringList arguments;
    EXPECT_FALSE(ExecArguments(broken, file, program, arguments));
}

// Desktop entries in a data folder of the test's own, and its mimeapps.list.
class OpenWithTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The system's applications stay out; its MIME database, which lives in the same
        // folders, stays in.
        const QString mime = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                                    QStandardPaths::LocateDirectory);
        QDir().mkpath(Box.File(QStringLiteral("share")));
        if (!mime.isEmpty())
            QFile::link(mime, Box.File(QStringLiteral("share/mime")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(Box.File(QStringLiteral("share"))));
        MimeApps = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/mimeapps.list");
        QFile list(MimeApps);
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("[Default Applications]\nimage/png=missing.desktop;zed.desktop\n"
                   "[Removed Associations]\nimage/png=removed.desktop\n");
    }
    void TearDown() override
    {
        qunsetenv("XDG_DATA_DIRS");
        QFile::remove(MimeApps);
    }
    void Entry(const QString& name, const QByteArray& keys)
    {
        Box.Write(QStringLiteral("share/applications/") + name, "[Desktop Entry]\nType=Application\n" + keys);
    }
    QStringList Names(const QList<TDesktopApp>& apps)
    {
        QStringList names;
        for (const TDesktopApp& app : apps)
            names << app.Name + (app.Default ? QStringLiteral(" *") : QString());
        return names;
    }

    TSandbox Box;
    QString MimeApps;
};

TEST_F(OpenWithTest, ListsTheApplicationsOfTheTypeDefaultFirst)
{
    Entry(QStringLiteral("alpha.desktop"), "Name=Alpha Viewer\nExec=alpha %f\nMimeType=image/png;image/jpeg;\n");
    Entry(QStringLiteral("zed.desktop"), "Name=Zed Paint\nExec=zed %U\nMimeType=image/png;\n");
    Entry(QStringLiteral("kde/gallery.desktop"), "Name=Gallery\nExec=gallery %f\nMimeType=image/*;\n");
    Entry(QStringLiteral("editor.desktop"), "Name=Any Text\nExec=edit %f\nMimeType=text/plain;\n");
    Entry(QStringLiteral("hidden.desktop"), "Name=Hidden\nExec=hidden %f\nHidden=true\nMimeType=image/png;\n");
    Entry(QStringLiteral("gone.desktop"), "Name=Gone\nExec=gone %f\nTryExec=/nonexistent/gone\nMimeType=image/png;\n");
    Entry(QStringLiteral("removed.desktop"), "Name=Removed\nExec=removed %f\nMimeType=image/png;\n");
    Entry(QStringLiteral("link.desktop"), "Type=Link\nName=Link\nURL=http://example.com/\nMimeType=image/png;\n");

    const QList<TDesktopApp> apps = ApplicationsForMimeType(QStringLiteral("image/png"));
    EXPECT_EQ(Names(apps), (QStringList{"Zed Paint *", "Alpha Viewer", "Gallery"}));
    ASSERT_EQ(apps.size(), 3);
    EXPECT_EQ(apps[2].Id, QStringLiteral("kde-gallery.desktop"));
    // Plain text is what many types derive from; a picture is not text.
    EXPECT_EQ(Names(ApplicationsForMimeType(QStringLiteral("text/x-csrc"))), (QStringList{"Any Text"}));
}

// The chosen program is started directly, the file's path its one argument.
TEST_F(OpenWithTest, StartsTheChosenApplicationWithThePath)
{
    const QString script = Box.Write(QStringLiteral("bin/recorder"),
                                     "#!/bin/sh\n"
                                     "out=\"$(dirname \"$0\")/args\"\n"
                                     "printf '%s\\n' \"$#\" > \"$out.tmp\"\n"
                                     "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out.tmp\"; done\n"
                                     "mv \"$out.tmp\" \"$out\"\n");
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    Entry(QStringLiteral("recorder.desktop"), "Name=Recorder\nExec=\"" + script.toUtf8() + "\" %f\nMimeType=image/png;\n");
    Entry(QStringLiteral("other.desktop"), "Name=Another\nExec=/nonexistent/other %f\nMimeType=image/png;\n");
    const QString picture = Box.Write(QStringLiteral("files/my \"holiday\"; photo $(id).png"), "\x89PNG\r\n\x1a\n");
    ASSERT_EQ(QMimeDatabase().mimeTypeForFile(picture).name(), QStringLiteral("image/png"));

    WhenModal([](QDialog& dialog) {
        auto* list = Child<QListWidget>(dialog, "lvApps");
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->currentRow(), 0);
        list->setCurrentItem(list->findItems(QStringLiteral("Recorder"), Qt::MatchExactly).value(0));
        dialog.accept();
    });
    EXPECT_TRUE(TfrmOpenWith::Execute(picture, nullptr));
    const QString args = Box.File(QStringLiteral("bin/args"));
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(args); }));
    EXPECT_EQ(QString::fromUtf8(Box.Read(QStringLiteral("bin/args"))), QStringLiteral("1\n[%1]\n").arg(picture));
}

} // namespace
