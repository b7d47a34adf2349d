/*
 * Loads, holds and saves the program-wide options in the global Settings. LoadProgramSettings
 * resets Settings and picks a store: a given data folder's ini, the portable ini beside the
 * program, or the user's registry-style store. It then sets the defaults that are not constants,
 * and RegisterSettings binds every persisted field by address and reads the store into them.
 * Afterwards the folders are derived and created, and missing database keys are made. The store
 * stays in gStorage, so WriteProgramSettings saves the same bound fields. The extension-store hook
 * must be installed before a load to take part in it.
 */
#include "core/ProgramSettings.h"

#include "core/FileUtils.h"
#include "core/SettingsStorage.h"
#include "Version.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <memory>

TProgramSettings Settings;
QString BrowserUserAgent = DefaultBrowserUserAgent;

// The list is indexed by download state, so its order must follow the states' numbering.
const QStringList DownloadStatusNames = {
    QStringLiteral("Stopped"), QStringLiteral("Paused"),        QStringLiteral("Queued"),
    QStringLiteral("Starting..."), QStringLiteral("Connecting..."), QStringLiteral("Verifying..."),
    QStringLiteral("Done"),    QStringLiteral("Failed"),
};

namespace {

// Holds the store of the last LoadProgramSettings; a new load replaces and destroys the old one.
std::unique_ptr<TSettingsStorage> gStorage;
// Consulted only at the end of LoadProgramSettings; null means no store gets created.
TExtensionStoreCreator gExtensionStoreCreator = nullptr;

QString RunningProgramFile()
{
    // Valid before the application object exists, unlike QCoreApplication::applicationFilePath.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// The store gets the address of each field, so Read fills the fields in place and a later Write
// saves whatever they hold at that moment. A field added to TProgramSettings is persisted only
// when it is bound here. The fields already hold their defaults when Read runs.
void RegisterSettings(TSettingsStorage& s, const QString& refPath)
{
    TProgramSettings& v = Settings;
    s.AddValue(QStringLiteral("StyleName"), vtString, &v.StyleName);
    s.AddValue(QStringLiteral("UseProxy"), vtInteger, &v.ProxyParams.UseProxy);
    s.AddValue(QStringLiteral("SocksHost"), vtShortString, &v.ProxyParams.Host);
    s.AddValue(QStringLiteral("SocksPort"), vtInteger, &v.ProxyParams.Port);
    s.AddValue(QStringLiteral("SocksVersion"), vtInteger, &v.ProxyParams.Version);
    s.AddValue(QStringLiteral("SocksUserID"), vtShortString, &v.ProxyParams.UserID);
    s.AddValue(QStringLiteral("SocksPassword"), vtShortString, &v.ProxyParams.Password);
    s.AddValue(QStringLiteral("Attempts"), vtInteger, &v.Attempts);
    s.AddValue(QStringLiteral("PauseBetweenAttempts"), vtInteger, &v.PauseBetweenAttempts);
    s.AddValue(QStringLiteral("LastCopyDir"), vtString, &v.LastCopyDir);
    s.AddValue(QStringLiteral("LastProjectDir"), vtString, &v.LastProjectDir);
    s.AddValue(QStringLiteral("MinSize"), vtInteger, &v.MinSize);
    s.AddValue(QStringLiteral("MaxSize"), vtInteger, &v.MaxSize);
    s.AddValue(QStringLiteral("MinWidth"), vtInteger, &v.MinWidth);
    s.AddValue(QStringLiteral("MinHeight"), vtInteger, &v.MinHeight);
    s.AddValue(QStringLiteral("CompactDownloads"), vtBool, &v.CompactDownloads);
    s.AddValue(QStringLiteral("FormLeft"), vtInteger, &v.FormLeft);
    s.AddValue(QStringLiteral("FormTop"), vtInteger, &v.FormTop);
    s.AddValue(QStringLiteral("FormWidth"), vtInteger, &v.FormWidth);
    s.AddValue(QStringLiteral("FormHeight"), vtInteger, &v.FormHeight);
    s.AddValue(QStringLiteral("Maximized"), vtBool, &v.Maximized);
    s.AddValue(QStringLiteral("ImageShrink"), vtBool, &v.ImageShrink);
    s.AddValue(QStringLiteral("ImagesLVWidth"), vtInteger, &v.ImagesLVWidth);
    s.AddValue(QStringLiteral("ProjectTVWidth"), vtInteger, &v.ProjectTVWidth);
    s.AddValue(QStringLiteral("DownloadsLVHeight"), vtInteger, &v.DownloadsLVHeight);
    s.AddValue(QStringLiteral("DStatusColumnWidth"), vtInteger, &v.DStatusColumnWidth);
    s.AddValue(QStringLiteral("DSizeColumnWidth"), vtInteger, &v.DSizeColumnWidth);
    s.AddValue(QStringLiteral("DDoneColumnWidth"), vtInteger, &v.DDoneColumnWidth);
    s.AddValue(QStringLiteral("DAvgSpeedColumnWidth"), vtInteger, &v.DAvgSpeedColumnWidth);
    s.AddValue(QStringLiteral("SlideshowPause"), vtInteger, &v.SlideshowPause);
    s.AddValue(QStringLiteral("SlideshowOrder"), vtInteger, &v.SlideshowOrder);
    s.AddValue(QStringLiteral("DBLeft"), vtInteger, &v.DBLeft);
    s.AddValue(QStringLiteral("DBTop"), vtInteger, &v.DBTop);
    s.AddValue(QStringLiteral("ShowDropBasket"), vtBool, &v.ShowDropBasket);
    s.AddValue(QStringLiteral("CreateSubfolders"), vtBool, &v.CreateSubfolders);
    s.AddValue(QStringLiteral("FirstTimeOpenRepository"), vtBool, &v.FirstTimeOpenRepository);
    s.AddValue(QStringLiteral("FirstRun"), vtBool, &v.FirstRun);
    s.AddValue(QStringLiteral("SpeedLimitWarning"), vtBool, &v.SpeedLimitWarning);
    s.AddValue(QStringLiteral("Version"), vtString, &v.Version);
    s.AddValue(QStringLiteral("JFFWidth"), vtInteger, &v.JFFWidth);
    s.AddValue(QStringLiteral("JFFHeight"), vtInteger, &v.JFFHeight);
    s.AddValue(QStringLiteral("PSFWidth"), vtInteger, &v.PSFWidth);
    s.AddValue(QStringLiteral("PSFHeight"), vtInteger, &v.PSFHeight);
    s.AddValue(QStringLiteral("LFWidth"), vtInteger, &v.LFWidth);
    s.AddValue(QStringLiteral("LFHeight"), vtInteger, &v.LFHeight);
    s.AddValue(QStringLiteral("DefDropProjectFolder"), vtString, &v.DefDropProjectFolder);
    s.AddValue(QStringLiteral("UseWizardWhenDropUrl"), vtBool, &v.UseWizardWhenDropUrl);
    s.AddValue(QStringLiteral("StartDroppedProjectsImmediately"), vtBool, &v.StartDroppedProjectsImmediately);
    s.AddValue(QStringLiteral("CloseBrowserPageAfterProjectCreate"), vtBool, &v.CloseBrowserPageAfterProjectCreate);
    s.AddValue(QStringLiteral("FileDownloadLimit"), vtInteger, &v.FileDownloadLimit);
    s.AddValue(QStringLiteral("ConfirmDeleteImages"), vtBool, &v.ConfirmDeleteImages);
    s.AddValue(QStringLiteral("ConfirmDeleteProject"), vtBool, &v.ConfirmDeleteProject);
    s.AddValue(QStringLiteral("DeletePicturesWhenDeletingProject"), vtBool, &v.DeletePicturesWhenDeletingProject);
    s.AddValue(QStringLiteral("RememberSelectedFile"), vtBool, &v.RememberSelectedFile);
    s.AddValue(QStringLiteral("AutoPlayAudioVideo"), vtBool, &v.AutoPlayAudioVideo);
    s.AddValue(QStringLiteral("ActiveSelectLastPic"), vtBool, &v.ActiveSelectLastPic);
    s.AddValue(QStringLiteral("AutoSelectNewPic"), vtBool, &v.AutoSelectNewPic);
    s.AddValue(QStringLiteral("NotifyProjectCompleted"), vtBool, &v.NotifyProjectCompleted);
    s.AddValue(QStringLiteral("SingleClickToOpen"), vtBool, &v.SingleClickToOpen);
    s.AddValue(QStringLiteral("MinimizeToTray"), vtBool, &v.MinimizeToTray);
    s.AddValue(QStringLiteral("MinimizeByEscape"), vtBool, &v.MinimizeByEscape);
    s.AddValue(QStringLiteral("AutoSelectStartedProjects"), vtBool, &v.AutoSelectStartedProjects);
    s.AddValue(QStringLiteral("DeleteFilesToRecycleBin"), vtBool, &v.DeleteFilesToRecycleBin);
    s.AddValue(QStringLiteral("DeveloperVersion"), vtBool, &v.DeveloperVersion);
    s.AddValue(QStringLiteral("LastUsedTemplate"), vtString, &v.LastUsedTemplate);
    s.AddValue(QStringLiteral("LastUsedMime"), vtString, &v.LastUsedMime);
    s.AddValue(QStringLiteral("DownloadPageURL"), vtString, &v.DownloadPageURL);
    s.AddValue(QStringLiteral("ShareImageUrl"), vtString, &v.ShareImageUrl);
    s.AddValue(QStringLiteral("MinDiskFreeSpace"), vtInteger, &v.MinDiskFreeSpace);
    s.AddValue(QStringLiteral("VideoZoom"), vtInteger, &v.VideoZoom);
    s.AddValue(QStringLiteral("ViewStyle"), vtInteger, &v.ViewStyle);
    s.AddValue(QStringLiteral("MaxDownloadSpeed"), vtInteger, &v.MaxDownloadSpeed);
    s.AddValue(QStringLiteral("ParallelConnections"), vtInteger, &v.ParallelConnections);
    // Path values are bound with refPath, the folder that stored relative paths start from; it is
    // empty for the registry-style store.
    s.AddPath(QStringLiteral("AppDataDir"), &v.AppDataDir, refPath);
    s.AddPath(QStringLiteral("ThumbCacheDir"), &v.ThumbCacheDir, refPath);
    s.AddPath(QStringLiteral("DefDestDir"), &v.DefDestDir, refPath);
    s.AddPath(QStringLiteral("FullDefDestDir"), &v.FullDefDestDir, refPath);
    s.AddValue(QStringLiteral("VerifyTlsCertificates"), vtBool, &v.VerifyTlsCertificates);
    s.AddValue(QStringLiteral("MaxPageSize"), vtInteger, &v.MaxPageSize);
    s.AddValue(QStringLiteral("MaxFileSize"), vtInteger, &v.MaxFileSize);
    s.AddValue(QStringLiteral("LowSpeedLimit"), vtInteger, &v.LowSpeedLimit);
    s.AddValue(QStringLiteral("BrowserPageTimeLimit"), vtInteger, &v.BrowserPageTimeLimit);
    s.AddValue(QStringLiteral("ScrambleKey"), vtInteger, &v.ScrambleKey);
    s.AddValue(QStringLiteral("DataDBPassword"), vtString, &v.DataDBPassword);
    s.AddValue(QStringLiteral("ScriptsDBPassword"), vtString, &v.ScriptsDBPassword);
    s.AddValue(QStringLiteral("RepositoryUrl"), vtString, &v.RepositoryUrl);
    s.AddValue(QStringLiteral("BrowserStartPage"), vtString, &v.BrowserStartPage);
    s.Read();
}

// A key of the given length from the system's random source: letters, and digits too when asked.
QString RandomKey(int length, bool withDigits)
{
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The alphabet has 52 letters, or 62 characters with digits. Each draw is uniform over it.
    const QString alphabet = withDigits ? letters + QStringLiteral("0123456789") : letters;
    QString key;
    for (int i = 0; i < length; ++i)
        key += alphabet.at(int(QRandomGenerator::system()->bounded(quint32(alphabet.size()))));
    return key;
}

// Chooses, in order: the given data folder's "Downloads/", then the program folder's "Downloads/"
// in portable mode, then a product-named folder in the system's downloads folder, or in the
// documents folder when that is unknown. The result ends in "/".
QString DefaultDownloadsFolder(const QString& dataDir)
{
    if (!dataDir.isEmpty())
        return dataDir + QStringLiteral("Downloads/");
    if (Settings.PortableMode)
        return Settings.ProgramDir + QStringLiteral("Downloads/");
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return IncludeTrailingPathDelimiter(IncludeTrailingPathDelimiter(dir) + ProductName);
}

} // namespace

void SplitVersion(const QString& fileVersion, QString& shortVersion, QString& buildNumber)
{
    const qsizetype dot = fileVersion.lastIndexOf(u'.');
    shortVersion = dot < 0 ? QString() : fileVersion.left(dot);
    buildNumber = fileVersion.mid(dot + 1);
    if (shortVersion.size() > 3 && shortVersion.endsWith(QStringLiteral(".0")))
        shortVersion.chop(2);
}

QString AppTitle()
{
    return QStringLiteral("%1 %2").arg(ProductName, Settings.ShortVersion);
}

QString ImportDir()
{
    return UserTempDir() + ProductName + QStringLiteral("/import/");
}

namespace {

QString PortableIniFile(const QFileInfo& program)
{
    // The ini beside the program shares its base name: "/opt/app/skarvo" gives
    // "/opt/app/skarvo.ini". completeBaseName drops only the last suffix.
    return program.absolutePath() + u'/' + program.completeBaseName() + QStringLiteral(".ini");
}

} // namespace

std::unique_ptr<TSettingsStorage> OpenProgramSettingsStore(const QFileInfo& program, QString& dataDir,
                                                           QString& refPath)
{
    const QString iniFile = PortableIniFile(program);
    // The ini's existence alone selects portable mode. Its folder then serves both as the base of
    // relative paths and as the parent of the default "Data/" folder.
    if (QFileInfo::exists(iniFile)) {
        refPath = IncludeTrailingPathDelimiter(program.absolutePath());
        dataDir = refPath + QStringLiteral("Data/");
        return std::make_unique<TIniSettingsStorage>(iniFile);
    }
    // The registry-style store has no base folder, so refPath is cleared rather than left holding
    // the caller's value.
    refPath.clear();
    dataDir = IncludeTrailingPathDelimiter(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' + ProductName);
    return std::make_unique<TRegSettingsStorage>(QStringLiteral("Software\\Brivane\\Skarvo"));
}

void LoadProgramSettings(const QString& programFile, const QString& dataDir)
{
    // Starting from a fresh object means each field comes from the constructor default, then this
    // function, then the store, and nothing carries over from a previous load.
    Settings = TProgramSettings{};
    TProgramSettings& s = Settings;

    // An empty programFile means the running executable, so the portable check and the folders
    // refer to it.
    const QFileInfo program(programFile.isEmpty() ? RunningProgramFile() : programFile);
    // Portable mode follows the ini beside the program even when a data folder is given.
    // DefaultDownloadsFolder looks at the data folder first, so downloads still go there.
    s.PortableMode = QFileInfo::exists(PortableIniFile(program));
    s.ProgramDir = IncludeTrailingPathDelimiter(program.absolutePath());

    // The folder is made absolute, so it does not depend on a later change of the working
    // directory.
    const QString ownDataDir =
        dataDir.isEmpty() ? QString() : IncludeTrailingPathDelimiter(QFileInfo(dataDir).absoluteFilePath());
    QString refPath;
    if (!ownDataDir.isEmpty()) {
        // A given data folder keeps its settings in its own ini and is the base for relative
        // paths, just as the portable folder is.
        gStorage = std::make_unique<TIniSettingsStorage>(ownDataDir + QStringLiteral("skarvo.ini"));
        refPath = ownDataDir;
    } else {
        // Sets s.AppDataDir to the folder that applies until the store's "AppDataDir" value, read
        // in RegisterSettings, replaces it.
        gStorage = OpenProgramSettingsStore(program, s.AppDataDir, refPath);
    }
    s.PendingAppDataDir.clear();
    s.ProgramFileName = program.fileName();

    // Defaults that are not plain constants.
    s.ProgramVersion = QStringLiteral(SKARVO_FILE_VERSION);
    // ProgramVersion, ShortVersion and BuildNumber are not bound, so the read leaves these values
    // alone.
    SplitVersion(s.ProgramVersion, s.ShortVersion, s.BuildNumber);
    s.StyleName = DefaultStyleName;
    s.Version = s.ShortVersion;
    s.DefDropProjectFolder = DropBasketFolderName;
    s.LastUsedMime = QStringLiteral("image/jpeg,image/gif,image/png");
    s.DownloadPageURL = MakerDownloadsUrl;
    s.BrowserStartPage = DefaultBrowserStartPage;

    RegisterSettings(*gStorage, refPath);

    // A given data folder wins over any stored "AppDataDir". Every folder derived below builds on
    // this value, which ends in "/".
    s.AppDataDir = IncludeTrailingPathDelimiter(ownDataDir.isEmpty() ? s.AppDataDir : ownDataDir);
    s.TemplatesDir = s.AppDataDir + QStringLiteral("Templates_v4/");
    s.ProjectsDir = s.AppDataDir + QStringLiteral("Projects_v4/");
    // An empty value, whether unset or stored empty, means thumbnails are cached with the
    // projects.
    if (s.ThumbCacheDir.isEmpty())
        s.ThumbCacheDir = s.ProjectsDir;
    // Honoured for this run, never written back.
    gStorage->DeleteValue(QStringLiteral("DeveloperVersion"));
    // This also catches an empty value read from the store, which would have overwritten the
    // default set before the read.
    if (s.DefDropProjectFolder.isEmpty())
        s.DefDropProjectFolder = DropBasketFolderName;
    if (s.DefDestDir.isEmpty())
        s.DefDestDir = DefaultDownloadsFolder(ownDataDir);
    s.DefDestDir = IncludeTrailingPathDelimiter(s.DefDestDir);
    // FullDefDestDir is bound as well, but its stored value is overwritten here by DefDestDir.
    s.FullDefDestDir = s.DefDestDir;

    // The four folders are created on every load, not only on the first.
    for (const QString& dir : {s.DefDestDir, s.AppDataDir, s.TemplatesDir, s.ProjectsDir})
        ForceDirectories(dir);

    // The stored "Version" only tells which version saved the settings last.
    s.Version = s.ShortVersion;

    // A store left from a run whose settings were never saved is encrypted with a key that is
    // gone: nobody can read it, so it makes way for a new one under the new key.
    QDir data(s.AppDataDir);
    if (s.DataDBPassword.isEmpty()) {
        s.DataDBPassword = RandomKey(18, true);
        // The file is removed before the hook below runs, so the hook finds the store missing and
        // makes a new one.
        data.remove(QStringLiteral("data.db3"));
    }
    if (s.ScriptsDBPassword.isEmpty()) {
        s.ScriptsDBPassword = RandomKey(13, false);
        data.remove(QStringLiteral("scripts.db3"));
    }

    // Runs when either store is missing, whether it was removed above or never made. Without an
    // installed hook, missing stores stay missing.
    if (gExtensionStoreCreator && (!data.exists(QStringLiteral("scripts.db3")) || !data.exists(QStringLiteral("data.db3"))))
        gExtensionStoreCreator();
}

TSettingsStorage* ProgramSettingsStorage()
{
    return gStorage.get();
}

// Before the first load there is no store, so nothing is written.
void WriteProgramSettings()
{
    if (gStorage)
        gStorage->Write();
}

// The hook takes effect only for loads that come after this call.
void SetExtensionStoreCreator(TExtensionStoreCreator creator)
{
    gExtensionStoreCreator = creator;
}
