/*
 * Tests the program options dialog. It checks that every page is stored and read back and that the
 * proxy controls react to each other. It also checks that Cancel changes nothing and that OK
 * applies changes to the running window and its download manager, to the thumbnail cache, to the
 * data folder and to the choice of project folder. Reload writes the settings and loads them again
 * as the next start would, so checks see stored values. OpenWindow creates the main window only
 * for tests that need it; TearDown closes it when it exists.
 */
#include "core/PasswordScrambler.h"
#include "core/ProgramSettings.h"
#include "download/DownloadItem.h"
#include "download/DownloadManager.h"
#include "project/ProjectTree.h"
#include "support/HttpTestServer.h"
#include "support/ProxyTestServers.h"
#include "ui/ModalDriver.h"
#include "ui/PortableDataTest.h"
#include "ui/frmProgramSettings.h"
#include "ui/frmSelectProjectFolder.h"
#include "ui/frmSkarvo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>

namespace {

class ProgramOptionsTest : public TPortableDataTest
{
protected:
    // Settings as the next start reads them from the store.
    void Reload()
    {
        // Writing first and then loading means each check afterwards sees what the store kept, not
        // what stayed in memory.
        WriteProgramSettings();
        LoadProgramSettings(Box.File(u"bin/skarvo"_qs));
    }

    void OpenWindow()
    {
        Form = std::make_unique<TfrmSkarvo>();
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }
    // Form is empty in tests that never call OpenWindow.
    void TearDown() override
    {
        if (Form) {
            Form->close();
            Form.reset();
        }
        TPortableDataTest::TearDown();
    }

    // Owned here so TearDown can close the window before the base fixture removes the message
    // handler.
    std::unique_ptr<TfrmSkarvo> Form;
};

TEST_F(ProgramOptionsTest, EveryPageRoundTripsThroughTheStore)
{
    TfrmProgramSettings form;
    // Each row pairs a spin box with the setting it must end up in, through a pointer to member,
    // so one loop sets the values and another checks them after Reload.
    struct TSpin
    {
        const char* Name;
        int Value;
        int TProgramSettings::*Setting;
    };
    const TSpin spins[] = {
        {"udMinDiskFreeSpace", 120, &TProgramSettings::MinDiskFreeSpace},
        {"udMaxDownloadSpeed", 300, &TProgramSettings::MaxDownloadSpeed},
        {"udParallelConnections", 12, &TProgramSettings::ParallelConnections},
        {"udAttempts", 9, &TProgramSettings::Attempts},
        {"udPauseBetweenAttempts", 45, &TProgramSettings::PauseBetweenAttempts},
        {"udMaxPageSize", 4, &TProgramSettings::MaxPageSize},
        {"udMaxFileSize", 700, &TProgramSettings::MaxFileSize},
        {"udLowSpeedLimit", 0, &TProgramSettings::LowSpeedLimit},
        {"udBrowserPageTimeLimit", 90, &TProgramSettings::BrowserPageTimeLimit},
        {"udDelay", 17, &TProgramSettings::SlideshowPause},
    };
    for (const TSpin& spin : spins)
        Child<QSpinBox>(form, spin.Name)->setValue(spin.Value);

    struct TCheck
    {
        const char* Name;
        bool TProgramSettings::*Setting;
    };
    const TCheck checks[] = {
        {"cbCreateSubfolders", &TProgramSettings::CreateSubfolders},
        {"cbMinimizeByEscape", &TProgramSettings::MinimizeByEscape},
        {"cbMinimizeToTray", &TProgramSettings::MinimizeToTray},
        {"cbSingleClickToOpen", &TProgramSettings::SingleClickToOpen},
        {"cbAutoSelectStartedProjects", &TProgramSettings::AutoSelectStartedProjects},
        {"cbAutoPlayAudioVideo", &TProgramSettings::AutoPlayAudioVideo},
        {"cbRememberSelectedFile", &TProgramSettings::RememberSelectedFile},
        {"cbActiveSelectLastPic", &TProgramSettings::ActiveSelectLastPic},
        {"cbAutoSelectNewPic", &TProgramSettings::AutoSelectNewPic},
        {"cbNotifyProjectCompleted", &TProgramSettings::NotifyProjectCompleted},
        {"cbDeleteFilesToRecycleBin", &TProgramSettings::DeleteFilesToRecycleBin},
        {"cbVerifyTlsCertificates", &TProgramSettings::VerifyTlsCertificates},
        {"cbUseWizardWhenDropUrl", &TProgramSettings::UseWizardWhenDropUrl},
        {"cbStartDroppedProjectsImmediately", &TProgramSettings::StartDroppedProjectsImmediately},
    };
    std::vector<bool> expected;
    for (const TCheck& check : checks) {
        // Each box is set to the opposite of its current setting, so every checkbox really changes
        // and an ignored one would fail the check.
        expected.push_back(!(Settings.*check.Setting));
        Child<QCheckBox>(form, check.Name)->setChecked(expected.back());
    }

    const QString dest = Box.Path() + u"/Elsewhere"_qs;
    const QString thumbs = Box.Path() + u"/Thumbs"_qs;
    Child<QLineEdit>(form, "edtDefDestDir")->setText(dest);
    Child<QLineEdit>(form, "edtThumbCacheDir")->setText(thumbs);
    Child<QLineEdit>(form, "edtDefDropProjectFolder")->setText(u"Music/Rock"_qs);
    // A new data folder is not used at once; it is kept as pending, with a slash added.
    Child<QLineEdit>(form, "edtAppDataDir")->setText(Box.Path() + u"/NewData"_qs);
    Child<QRadioButton>(form, "rbSocksProxy")->click();
    // Index 2 of the version box is stored as Version 2 and is checked after Reload.
    Child<QComboBox>(form, "cbxProxyVersion")->setCurrentIndex(2);
    Child<QLineEdit>(form, "edtProxyHost")->setText(u"proxy.example"_qs);
    Child<QSpinBox>(form, "udProxyPort")->setValue(9050);
    Child<QLineEdit>(form, "edtProxyUser")->setText(u"sam"_qs);
    Child<QLineEdit>(form, "edtProxyPassword")->setText(u"proxy secret"_qs);
    // The third radio button of the sequence group is stored as SlideshowOrder 2.
    form.findChild<QWidget*>(u"gbSequence"_qs)->findChildren<QRadioButton*>().at(2)->click();
    form.Store();

    // The pending folder is set by Store itself, before any reload.
    EXPECT_EQ(Settings.PendingAppDataDir, Box.Path() + u"/NewData/"_qs);
    Reload();
    for (const TSpin& spin : spins)
        EXPECT_EQ(Settings.*spin.Setting, spin.Value) << spin.Name;
    for (size_t i = 0; i < std::size(checks); ++i)
        EXPECT_EQ(Settings.*checks[i].Setting, expected[i]) << checks[i].Name;
    // Folders come back with a trailing slash: ".../Elsewhere" becomes ".../Elsewhere/".
    EXPECT_EQ(Settings.DefDestDir, dest + u'/');
    EXPECT_EQ(Settings.ThumbCacheDir, thumbs + u'/');
    EXPECT_EQ(Settings.DefDropProjectFolder, u"Music/Rock"_qs);
    // Choosing SOCKS stores UseProxy as 2.
    EXPECT_EQ(Settings.ProxyParams.UseProxy, 2);
    EXPECT_EQ(Settings.ProxyParams.Version, 2);
    EXPECT_EQ(Settings.ProxyParams.Host, u"proxy.example"_qs);
    EXPECT_EQ(Settings.ProxyParams.Port, 9050);
    EXPECT_EQ(Settings.ProxyParams.UserID, u"sam"_qs);
    // The stored proxy password is scrambled and must unscramble to the typed text.
    EXPECT_EQ(UnscramblePassword(Settings.ProxyParams.Password), u"proxy secret"_qs);
    EXPECT_EQ(Settings.SlideshowOrder, 2);
    // The plain password appears nowhere in the settings file.
    EXPECT_FALSE(Box.Read(u"bin/skarvo.ini"_qs).contains("proxy secret"));

    // The dialog opens on what was stored.
    TfrmProgramSettings again;
    // A new dialog unscrambles the stored password for its field but shows it masked.
    EXPECT_EQ(Child<QLineEdit>(again, "edtProxyPassword")->text(), u"proxy secret"_qs);
    EXPECT_EQ(Child<QLineEdit>(again, "edtProxyPassword")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Child<QSpinBox>(again, "udMaxFileSize")->value(), 700);
    EXPECT_EQ(again.iUseProxy, 2);
}

TEST_F(ProgramOptionsTest, ProxyPageFollowsTheConnectionKind)
{
    // The values follow the order UseProxy, Host, Port, Version, UserID, Password: an HTTP proxy
    // on port 3128 with the log-in ann.
    Settings.ProxyParams = {1, u"127.0.0.1"_qs, 3128, 0, u"ann"_qs, ScramblePassword(u"pw"_qs)};
    TfrmProgramSettings form;
    auto* user = Child<QLineEdit>(form, "edtProxyUser");
    auto* password = Child<QLineEdit>(form, "edtProxyPassword");
    auto* port = Child<QSpinBox>(form, "udProxyPort");
    auto* version = Child<QComboBox>(form, "cbxProxyVersion");
    // An HTTP proxy keeps its login; SOCKS 4 carries none.
    EXPECT_EQ(user->text(), u"ann"_qs);
    EXPECT_EQ(password->text(), u"pw"_qs);
    EXPECT_TRUE(user->isEnabled());
    EXPECT_FALSE(version->isEnabled());
    Child<QRadioButton>(form, "rbSocksProxy")->click();
    // Switching to SOCKS clears and disables the log-in, enables the version box and moves the
    // port from 3128 to 1080.
    EXPECT_TRUE(user->text().isEmpty());
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_FALSE(user->isEnabled());
    EXPECT_TRUE(version->isEnabled());
    EXPECT_EQ(port->value(), 1080);
    // Index 2 of the version box allows a log-in again.
    version->setCurrentIndex(2);
    EXPECT_TRUE(user->isEnabled());

    // The usual ports follow the kind only from the other kind's usual port.
    port->setValue(3128);
    Child<QRadioButton>(form, "rbHttpProxy")->click();
    EXPECT_EQ(port->value(), 3128);
    Child<QRadioButton>(form, "rbSocksProxy")->click();
    EXPECT_EQ(port->value(), 1080);
    port->setValue(8888);
    Child<QRadioButton>(form, "rbHttpProxy")->click();
    EXPECT_EQ(port->value(), 8888);

    Child<QRadioButton>(form, "rbDirectConnection")->click();
    EXPECT_FALSE(Child<QLineEdit>(form, "edtProxyHost")->isEnabled());
    // Direct connection disables the host and sets iUseProxy to 0.
    EXPECT_EQ(form.iUseProxy, 0);
}

TEST_F(ProgramOptionsTest, DelayEditAndTrackBarFollowEachOther)
{
    TfrmProgramSettings form;
    auto* edit = Child<QSpinBox>(form, "udDelay");
    auto* bar = Child<QSlider>(form, "tbDelay");
    edit->selectAll();
    // Typed text moves the bar at once, before any Store.
    QTest::keyClicks(edit, u"30"_qs);
    EXPECT_EQ(bar->value(), 30);
    bar->setValue(45);
    EXPECT_EQ(edit->value(), 45);
    // The bar's last value is the one Store saves.
    bar->setValue(30);
    form.Store();
    EXPECT_EQ(Settings.SlideshowPause, 30);
}

TEST_F(ProgramOptionsTest, CancelChangesNothing)
{
    const int connections = Settings.ParallelConnections;
    WhenModal([](QDialog& dialog) {
        Child<QSpinBox>(dialog, "udParallelConnections")->setValue(17);
        Child<QLineEdit>(dialog, "edtAppDataDir")->setText(u"/elsewhere"_qs);
        dialog.reject();
    });
    // Rejecting makes ShowProgramOptions return false; neither the connection count nor the
    // pending data folder is touched.
    EXPECT_FALSE(ShowProgramOptions(TfrmProgramSettings::pgConnections));
    EXPECT_EQ(Settings.ParallelConnections, connections);
    EXPECT_TRUE(Settings.PendingAppDataDir.isEmpty());
}

TEST_F(ProgramOptionsTest, OkFromTheStatusBarAppliesConnectionsToTheRunningManager)
{
    OpenWindow();
    int page = -1;
    WhenModal([&](QDialog& dialog) {
        page = Child<QStackedWidget>(dialog, "pglOptions")->currentIndex();
        Child<QSpinBox>(dialog, "udParallelConnections")->setValue(7);
        Child<QSpinBox>(dialog, "udMaxDownloadSpeed")->setValue(64);
        Child<QSpinBox>(dialog, "udMaxFileSize")->setValue(3);
        dialog.accept();
    });
    // Clicking the connection label in the status bar opens the options on the connections page.
    QTest::mouseClick(Form->ConnectionLabel(), Qt::LeftButton);
    EXPECT_EQ(page, TfrmProgramSettings::pgConnections);
    TDownloadManager* dm = Form->DownloadManager();
    EXPECT_EQ(dm->MaxConcurrents(), 7);
    // The speed is given in KB/s and the file size in MB: 64 becomes 65536 bytes a second, and 3
    // becomes 3145728 bytes.
    EXPECT_EQ(dm->MaxBytesPerSec(), 64 * 1024);
    EXPECT_EQ(dm->MaxFileSize, 3 << 20);
    EXPECT_TRUE(Form->ConnectionLabel()->text().contains(u"7 connections"_qs));
    // The connections menu entry whose data is 7 must be the checked one.
    QAction* seven = nullptr;
    for (QAction* item : Form->ConnectionsMenu()->actions())
        if (item->data().toInt() == 7)
            seven = item;
    ASSERT_NE(seven, nullptr);
    EXPECT_TRUE(seven->isChecked());
    // Written to the store at once, not only at exit.
    EXPECT_TRUE(Box.Read(u"bin/skarvo.ini"_qs).contains("ParallelConnections=7"));
}

TEST_F(ProgramOptionsTest, ProxyChosenInTheDialogCarriesDownloads)
{
    THttpTestServer server;
    server.On("/a.jpg", TTestReply::Text("a", "image/jpeg"));
    THttpTestProxy proxy("ann:proxy pw");
    OpenWindow();
    WhenModal([&](QDialog& dialog) {
        Child<QRadioButton>(dialog, "rbHttpProxy")->click();
        Child<QLineEdit>(dialog, "edtProxyHost")->setText(u"127.0.0.1"_qs);
        // The proxy listens on a port of its own, so the port is read from it.
        Child<QSpinBox>(dialog, "udProxyPort")->setValue(proxy.Port());
        Child<QLineEdit>(dialog, "edtProxyUser")->setText(u"ann"_qs);
        Child<QLineEdit>(dialog, "edtProxyPassword")->setText(u"proxy pw"_qs);
        dialog.accept();
    });
    // The dialog is handled by the handler queued above, and OK applies the proxy to the running
    // download manager.
    Form->ShowOptions(TfrmProgramSettings::pgProxy);

    Form->DownloadManager()->SetTickInterval(20);
    auto* item = new TDownloadItem;
    item->SetUrl(server.Url("/a.jpg"));
    item->SetLocalDir(Box.Path());
    Form->DownloadManager()->Add(item);
    item->Start();
    // The wait ends on failure too, so a refused proxy log-in fails fast and the attempt count is
    // reported.
    ASSERT_TRUE(WaitFor([&] { return item->Phase() == dpDone || item->Phase() == dpFailed; }, 10000));
    EXPECT_EQ(item->Phase(), dpDone) << " attempts " << item->UsedAttempts();
    ASSERT_EQ(proxy.Requests().size(), 1);
    // The proxy received exactly one request, carrying the proxy log-in as Basic credentials.
    EXPECT_EQ(proxy.Requests()[0].Credentials, "Basic " + QByteArray("ann:proxy pw").toBase64());
}

TEST_F(ProgramOptionsTest, NewThumbnailFolderTakesOnlyTheCacheFilesAway)
{
    OpenWindow();
    const QString old = Settings.ThumbCacheDir;
    QDir().mkpath(old);
    // One cache file and one other file, so the test can tell what the folder change removes.
    QFile(old + u"0000002A.thumbs"_qs).open(QIODevice::WriteOnly);
    QFile(old + u"keep.txt"_qs).open(QIODevice::WriteOnly);
    const QString fresh = Box.Path() + u"/new/thumbs"_qs;
    WhenModal([&](QDialog& dialog) {
        Child<QLineEdit>(dialog, "edtThumbCacheDir")->setText(fresh);
        dialog.accept();
    });
    Form->ShowOptions(TfrmProgramSettings::pgSystem);
    // The new folder is stored with a slash added and is created.
    EXPECT_EQ(Settings.ThumbCacheDir, fresh + u'/');
    EXPECT_TRUE(QDir(fresh).exists());
    // Only the cache file leaves the old folder; keep.txt stays.
    EXPECT_FALSE(QFile::exists(old + u"0000002A.thumbs"_qs));
    EXPECT_TRUE(QFile::exists(old + u"keep.txt"_qs));
}

TEST_F(ProgramOptionsTest, NewDataFolderOffersARestart)
{
    OpenWindow();
    const QString current = Settings.AppDataDir;
    // The restart question is declined.
    Answer = false;
    WhenModal([&](QDialog& dialog) {
        Child<QLineEdit>(dialog, "edtAppDataDir")->setText(Box.Path() + u"/Data2"_qs);
        dialog.accept();
    });
    Form->ShowOptions(TfrmProgramSettings::pgSystem);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text, u"Do you want to restart the application to apply the changes?"_qs);
    // Declined: the folder changes at the next exit; the one in use stays until then.
    EXPECT_EQ(Settings.AppDataDir, current);
    // The chosen folder waits as pending, with a slash added, while the current one stays in use.
    EXPECT_EQ(Settings.PendingAppDataDir, Box.Path() + u"/Data2/"_qs);
    EXPECT_TRUE(Form->isVisible()) << "a restart would have closed the window";
}

TEST_F(ProgramOptionsTest, SelectProjectFolderFindsOrAddsThePath)
{
    OpenWindow();
    TProjectTree& tree = *Form->ProjectTree();
    // Only Music exists at first; Rock is created by the dialog in the first case.
    tree.AddNode(tree.ProjectRoot(), nkFolder, u"Music"_qs);
    struct
    {
        QString Path;
        QString Chosen;
    } const cases[] = {
        {u"Music/Rock"_qs, u"Music/Rock"_qs}, // Rock is made in the dialog, under Music
        {u" music /"_qs, u"Music"_qs}, // trimmed, any letter case
        {u"/"_qs, u"/"_qs}, // the root
        {QString(), u"/"_qs},
    };
    for (const auto& c : cases) {
        TfrmSelectProjectFolder form(tree);
        form.SelectPath(c.Path);
        EXPECT_EQ(form.SelectedPath(), c.Chosen) << c.Path.toStdString();
    }
    // Only folders are offered, and new ones go under the selected folder.
    TfrmSelectProjectFolder form(tree);
    form.SelectPath(u"Music"_qs);
    form.AddFolder(u"Jazz"_qs);
    EXPECT_EQ(form.SelectedPath(), u"Music/Jazz"_qs);
    // The project root still has only Music.
    EXPECT_EQ(tree.ProjectRoot()->ChildCount(), 1) << "folders made in the dialog stay in it";

    // The Drop Basket page picks through it.
    WhenModal([&](QDialog& options) {
        // The folder dialog's handler is queued inside the options handler, before Browse is
        // pressed, with the options dialog passed as skip.
        WhenModal(
            [](QDialog& select) {
                static_cast<TfrmSelectProjectFolder&>(select).SelectPath(u"Music/Rock"_qs);
                select.accept();
            },
            &options);
        options.findChild<QPushButton*>(u"edtDefDropProjectFolderBrowse"_qs)->click();
        // Browse writes the chosen path into the Drop Basket field, and OK stores it.
        EXPECT_EQ(Child<QLineEdit>(options, "edtDefDropProjectFolder")->text(), u"Music/Rock"_qs);
        options.accept();
    });
    Form->ShowOptions(TfrmProgramSettings::pgDropBasket);
    EXPECT_EQ(Settings.DefDropProjectFolder, u"Music/Rock"_qs);
}

} // namespace
