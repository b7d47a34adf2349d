#pragma once

#include "core/ProxyParams.h"

#include <QString>
#include <QStringList>

#include <memory>

class QFileInfo;
class TSettingsStorage;

// The program-wide options and folder values. Loaded once by LoadProgramSettings before any
// window exists; the persisted fields are bound by name to the settings store, which writes
// them back when the options dialog is confirmed and at exit.
//
// Thread: the main thread reads and changes them; workers get what they need through setters
// of the objects they serve (the download manager's proxy, limits and attempts).
struct TProgramSettings
{
    // Persisted keys, in registration order (see RegisterSettings).
    QString StyleName;
    TDMProxyParams ProxyParams; // "UseProxy", "SocksHost", "SocksPort", "SocksVersion", "SocksUserID", "SocksPassword"
    int Attempts = 5;
    int PauseBetweenAttempts = 20;
    QString LastCopyDir;
    QString LastProjectDir; // folder of the last exported or imported project file
    int MinSize = -1; // KB for new projects; -1 never set, 0 off
    int MaxSize = -1;
    int MinWidth = -1;
    int MinHeight = -1;
    bool CompactDownloads = true;
    int FormLeft = 0, FormTop = 0, FormWidth = 0, FormHeight = 0;
    bool Maximized = false;
    bool ImageShrink = true;
    int ImagesLVWidth = 0;
    int ProjectTVWidth = 0;
    int DownloadsLVHeight = 0;
    int DStatusColumnWidth = 0, DSizeColumnWidth = 0, DDoneColumnWidth = 0, DAvgSpeedColumnWidth = 0;
    int SlideshowPause = 5;
    int SlideshowOrder = 0;
    int DBLeft = 0, DBTop = 0;
    bool ShowDropBasket = true;
    bool CreateSubfolders = true;
    bool FirstTimeOpenRepository = true;
    bool FirstRun = true;
    bool SpeedLimitWarning = true;
    QString Version;
    int JFFWidth = 0, JFFHeight = 0;
    int PSFWidth = 0, PSFHeight = 0;
    int LFWidth = 0, LFHeight = 0;
    QString DefDropProjectFolder;
    bool UseWizardWhenDropUrl = true;
    bool StartDroppedProjectsImmediately = true;
    bool CloseBrowserPageAfterProjectCreate = false;
    int FileDownloadLimit = 0;
    bool ConfirmDeleteImages = true;
    bool ConfirmDeleteProject = true;
    bool DeletePicturesWhenDeletingProject = false;
    bool RememberSelectedFile = true;
    bool AutoPlayAudioVideo = false;
    bool ActiveSelectLastPic = false;
    bool AutoSelectNewPic = false;
    bool NotifyProjectCompleted = true;
    bool SingleClickToOpen = true;
    bool MinimizeToTray = false;
    bool MinimizeByEscape = false;
    bool AutoSelectStartedProjects = false;
    bool DeleteFilesToRecycleBin = false;
    bool DeveloperVersion = false; // read at start, never written back
    QString LastUsedTemplate;
    QString LastUsedMime;
    QString DownloadPageURL;
    // The maker's page that shares a picture ("Share Image"); empty hides the command.
    QString ShareImageUrl;
    int MinDiskFreeSpace = 30; // MB
    int VideoZoom = 100;
    int ViewStyle = 0;
    int MaxDownloadSpeed = 0; // KB/s, 0 unlimited
    int ParallelConnections = 5;
    QString AppDataDir;
    QString ThumbCacheDir;
    QString DefDestDir;
    QString FullDefDestDir;
    bool VerifyTlsCertificates = true; // HTTPS downloads check the server's certificate
    int MaxPageSize = 16;              // MB of a page kept for parsing; 0 unlimited
    int MaxFileSize = 0;               // MB a file may not reach when its project sets no limit; 0 unlimited
    int LowSpeedLimit = 100;           // bytes/s under which a transfer fails after a minute; 0 off
    int BrowserPageTimeLimit = 60;     // s a page may take in a hidden browser parser instance
    int ScrambleKey = 31527;           // key of ScramblePassword
    // Keys of the page scripts' encrypted stores in the data folder; made at random when the
    // settings have none (first run), so no key is built into the program. A store whose key
    // is made anew is replaced by an empty one.
    QString DataDBPassword;
    QString ScriptsDBPassword;
    // Address of the project repository that finished projects may be contributed to; empty:
    // none, and the program offers no contribution.
    QString RepositoryUrl;
    // The page "Home" and new browser tabs open; the start page shipped with the program unless
    // the user names another.
    QString BrowserStartPage;

    // Folder and identity values worked out at start-up; folders end in "/".
    QString ProgramDir;
    QString ProgramFileName;
    QString ProjectsDir;
    QString TemplatesDir;
    QString PendingAppDataDir; // a new data folder chosen in the options, applied at exit
    bool PortableMode = false;
    QString ProgramVersion;    // full file version, e.g. "4.0.0.1"
    QString ShortVersion;      // e.g. "4.0"
    QString BuildNumber;       // e.g. "1"
};

extern TProgramSettings Settings;

// The identity the embedded browsers present; the program's own downloads present it too, so a
// site sees one browser. A tab's page script may replace it for the rest of the run.
inline const QString DefaultBrowserUserAgent = QStringLiteral(
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/137.0.0.0 Safari/537.36");
extern QString BrowserUserAgent;

// Product and maker identity shown to the user.
inline const QString ProductName = QStringLiteral("Skarvo");
inline const QString DefaultStyleName = QStringLiteral("Skarvo Dark");
inline const QString DropBasketFolderName = QStringLiteral("{ Drop Basket }");
inline const QString MakerSiteUrl = QStringLiteral("https://skarvo.brivane.example/");
inline const QString MakerDownloadsUrl = QStringLiteral("https://skarvo.brivane.example/download/");
inline const QString MakerSupportUrl = QStringLiteral("https://skarvo.brivane.example/support/");
// The start page compiled into the desktop program: it opens without a network.
inline const QString DefaultBrowserStartPage = QStringLiteral("qrc:/browser/start.html");

// Loads the settings for the program file given (the running program when empty): chooses the
// registry-style store or, when an ini file lies beside the program, the portable ini store;
// binds and reads every key; works out the folders and creates them; records the version.
// Any earlier state of Settings is replaced.
// With a data folder given, that folder is the data folder whatever the store says, and the
// settings live in its "skarvo.ini" as in portable mode, with folder values relative to it and
// downloads in its "Downloads" folder.
void LoadProgramSettings(const QString& programFile = {}, const QString& dataDir = {});

// The settings store of a program file: the portable ini store when an ini file lies beside the
// program, else the user's registry-style store. dataDir receives the data folder that applies
// until the store's "AppDataDir" says otherwise, refPath the folder relative paths start from.
std::unique_ptr<TSettingsStorage> OpenProgramSettingsStore(const QFileInfo& program, QString& dataDir,
                                                           QString& refPath);

// The store chosen by LoadProgramSettings (null before it ran).
TSettingsStorage* ProgramSettingsStorage();

// Writes every bound setting to the store.
void WriteProgramSettings();

// The data folder's page-script stores are created through this hook when missing; the
// browser layer installs it. Without one nothing is created.
using TExtensionStoreCreator = void (*)();
void SetExtensionStoreCreator(TExtensionStoreCreator creator);

// Splits a four-part file version at its last "." into the short version and the build
// number; a trailing ".0" of a short version longer than three characters is dropped.
void SplitVersion(const QString& fileVersion, QString& shortVersion, QString& buildNumber);

// "Skarvo" and the short version, as in window titles and the tray hint.
QString AppTitle();

// Texts of the download item states, indexed by state: stopped, paused, queued, starting,
// connecting, verifying, done, failed.
extern const QStringList DownloadStatusNames;

// Where project files handed to the program (command line, start-up) wait to be imported.
QString ImportDir();
