// What the page script of a browser tab asks of the main window.

#include "ui/frmSkarvo.h"

#include "browser/BrowserRuntime.h"
#include "browser/ExternalBrowser.h"
#include "browser/ProcessMessage.h"
#include "browser/WebPage.h"
#include "browser/frmBrowserDialog.h"
#include "core/FileUtils.h"
#include "core/ProgramSettings.h"
#include "download/DownloadManager.h"
#include "project/Project.h"
#include "project/ProjectTree.h"
#include "ui/FormControls.h"
#include "ui/MessageBoxes.h"
#include "ui/NewProjectWizard.h"
#include "ui/frmNewProjectSettings.h"
#include "url/UrlUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTimer>

#include <optional>
#include <utility>

namespace {

Q_LOGGING_CATEGORY(lcTabs, "skarvo.tabs", QtWarningMsg)

// A page's payload: one JSON object, parsed strictly; anything else is no request.
std::optional<QJsonObject> JsonObject(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// The project settings a page may set. A key counts only with the type of its setting: a page
// that sends "3" for a depth gets the default, not a guess.
void ApplyPageProjectKeys(const QJsonObject& o, TVQProjectSettings& s)
{
    using TIntSetter = void (TVQProjectSettings::*)(int);
    using TBoolSetter = void (TVQProjectSettings::*)(bool);
    using TTextSetter = void (TVQProjectSettings::*)(const QString&);
    static const std::pair<const char*, TIntSetter> integers[] = {
        {"scandepth", &TVQProjectSettings::SetScanDepth},
        {"externalscandepth", &TVQProjectSettings::SetExtScanDepth},
        {"parserinstances", &TVQProjectSettings::SetChromiumInstances},
        {"minsize", &TVQProjectSettings::SetMinSize},
        {"maxsize", &TVQProjectSettings::SetMaxSize},
        {"minwidth", &TVQProjectSettings::SetMinWidth},
        {"minheight", &TVQProjectSettings::SetMinHeight},
    };
    static const std::pair<const char*, TBoolSetter> booleans[] = {
        {"scanwithinfolder", &TVQProjectSettings::SetNoUpperFolders},
        {"scanimagelinks", &TVQProjectSettings::SetScanImageLinks},
        {"externalfiles", &TVQProjectSettings::SetExternalFiles},
        {"externalpages", &TVQProjectSettings::SetExternalPages},
        {"http", &TVQProjectSettings::SetProcessHttp},
        {"https", &TVQProjectSettings::SetProcessHttps},
    };
    static const std::pair<const char*, TTextSetter> texts[] = {
        {"filename", &TVQProjectSettings::SetIntFileName},
        {"folder", &TVQProjectSettings::SetIntLinksPath},
        {"extfilename", &TVQProjectSettings::SetExtFileName},
        {"extfolder", &TVQProjectSettings::SetExtLinksPath},
    };
    const auto value = [&o](const char* key) { return o.value(QLatin1String(key)); };
    for (const auto& [key, set] : integers) {
        const QJsonValue v = value(key);
        // toInt answers 0 for fractions and numbers out of range.
        if (v.isDouble() && v.toDouble() == v.toInt())
            (s.*set)(v.toInt());
    }
    for (const auto& [key, set] : booleans)
        if (value(key).isBool())
            (s.*set)(value(key).toBool());
    for (const auto& [key, set] : texts)
        if (value(key).isString())
            (s.*set)(value(key).toString());
    if (value("mime").isString())
        s.MimeTypes().SetCommaText(value("mime").toString());
    if (value("excludefilters").isString())
        s.ExcludeFilters().SetCommaText(value("excludefilters").toString());
}

} // namespace

void TfrmSkarvo::InitPageRequests()
{
    FCallbackTimer = new QTimer(this);
    FCallbackTimer->setSingleShot(true);
    FCallbackTimer->setInterval(50);
    connect(FCallbackTimer, &QTimer::timeout, this, [this] { RunGuarded([this] { OnCallbackTimer(); }); });
}

bool TfrmSkarvo::WB_OnProcessMessageReceived(TSKWebPage* page, const TSKProcessMessage& message)
{
    const QString& name = message.Name;
    if (name == u"set_user_agent") {
        SetBrowserUserAgent(message.Arg(0));
        FDM->SetUserAgent(message.Arg(0));
        return true;
    }
    RunGuarded([&] {
        if (name == u"add_download_item") {
            AddPageDownload(message.Arg(0));
        } else if (name == u"download_setup") {
            DownloadSetupFile(message.Arg(0));
        } else if (name == u"open_url_in_external_browser") {
            // Only web addresses leave the program: a page must not open local files or start
            // the handlers of other schemes.
            if (!OpenUrlInExternalBrowser(message.Arg(0)))
                qCDebug(lcTabs).noquote() << QStringLiteral("Not a web address, not opened: ") + message.Arg(0);
        } else if (name == u"create_project") {
            CreateProjectFromPage(message.Arg(0));
        } else if (name == u"show_sticker") {
            LinkExtShowSticker(message.Arg(0), message.Arg(1));
        } else if (name == u"browser_dialog") {
            // The dialog is modal: it opens from the timer, outside the message's delivery. A
            // request that comes before the timer fires replaces this one.
            FCallbackId = message.Args.value(0).toInt();
            FCallbackData = message.Arg(1);
            FCallbackBrowser = page;
            FCallbackTimer->start();
        } else if (name == u"log_debug") {
            qCDebug(lcTabs).noquote() << message.Arg(0);
        }
    });
    return false;
}

void TfrmSkarvo::OnCallbackTimer()
{
    FCallbackTimer->stop();
    const std::optional<QJsonObject> request = JsonObject(FCallbackData);
    if (!request)
        return;
    // Another request may come while the dialog is open: this one's answer goes to its own page.
    const qint32 id = FCallbackId;
    const QPointer<TSKWebPage> page = FCallbackBrowser;
    const bool answer = ShowBrowserDialog(request->value(QStringLiteral("url")).toString(),
        request->value(QStringLiteral("showToolbar")).toBool(true),
        request->value(QStringLiteral("resizeable")).toBool(true), this);
    if (page)
        page->SendProcessMessage({QStringLiteral("browser_dialog"), {id, answer}});
}

void TfrmSkarvo::AddPageDownload(const QString& json)
{
    const std::optional<QJsonObject> request = JsonObject(json);
    if (!request)
        return;
    const auto text = [&request](const char* key) { return request->value(QLatin1String(key)).toString(); };
    DownloadForPage({text("url"), text("ref"), text("filename")});
}

void TfrmSkarvo::DownloadForPage(const TPageDownload& download)
{
    if (FPageDownloadDir.isEmpty()) {
        // Requests that come while the folder dialog is open wait for its answer: the folder is
        // asked for once.
        FWaitingPageDownloads.push_back(download);
        if (FAskingPageDownloadDir)
            return;
        FAskingPageDownloadDir = true;
        const auto asked = qScopeGuard([this] { FAskingPageDownloadDir = false; });
        const QString dir = ChooseFolder(this, QStringLiteral("Select destination folder"), Settings.DefDestDir);
        const std::vector<TPageDownload> waiting = std::exchange(FWaitingPageDownloads, {});
        if (dir.isEmpty())
            return;
        FPageDownloadDir = IncludeTrailingPathDelimiter(dir);
        for (const TPageDownload& w : waiting)
            DownloadForPage(w);
        return;
    }
    if (download.Url.isEmpty())
        return;
    TDownloadItem* item = AddOwnDownload(download.Url, FPageDownloadDir, FDM->UserAgent());
    // A page names a file, never a folder: its name is made safe as the crawl's names are, and
    // the download keeps it inside the folder.
    item->SetRenameTo(SanitizeFileName(download.FileName, u' ').trimmed());
    item->SetReferer(download.Referrer);
    // The file is often behind the login the user made in the tab.
    item->SetCookieSource(&BrowserCookies);
    item->Start();
}

void TfrmSkarvo::CreateProjectFromPage(const QString& json)
{
    const std::optional<QJsonObject> request = JsonObject(json);
    if (!request)
        return;
    const QJsonObject& o = *request;
    const bool useWizard = o.value(QStringLiteral("usewizard")).toBool(false);
    const QJsonValue urlValue = o.value(QStringLiteral("url"));
    QStringList urls;
    if (urlValue.isString())
        urls << urlValue.toString();
    else
        for (const QJsonValue& v : urlValue.toArray())
            urls << v.toString();
    const QString url = urls.value(0);
    if (url.isEmpty()) {
        ShowError(QStringLiteral("URL is empty."));
        return;
    }
    QString title = o.value(QStringLiteral("title")).toString();
    if (!ConfirmNewProjectUrl(url))
        return;

    bool start = true;
    if (useWizard) {
        if (std::unique_ptr<TVQProject> project = RunNewProjectWizard(url, start, title, !isVisible(), false, this))
            AddNewProject(std::move(project), nullptr, false, start);
        return;
    }

    if (title.isEmpty())
        title = TitleFromUrl(url);
    bool closeTab = Settings.CloseBrowserPageAfterProjectCreate;
    int fileLimit = Settings.FileDownloadLimit;
    if (!TfrmNewProjectSettings::Execute(this, title, start, closeTab, fileLimit))
        return;
    Settings.CloseBrowserPageAfterProjectCreate = closeTab;
    Settings.FileDownloadLimit = fileLimit;

    auto project = std::make_unique<TVQProject>();
    project->SetTitle(title);
    for (const QString& u : urls)
        if (!u.isEmpty())
            project->StartUrls().Add(u);
    TVQProjectSettings& s = project->Settings();
    s.SetMaxFileCount(fileLimit);
    s.SetApplyDownloadLimits(fileLimit > 0);
    ApplyPageProjectKeys(o, s);
    // The page is one that needs the browser to show its files, whatever the program's default.
    s.SetPageParser(ppChromium);
    // The title comes from a page: a title of dots must not name the folder above.
    project->SetDestinationDir(
        IncludeTrailingPathDelimiter(Settings.DefDestDir + ContainedRelativePath(SanitizeFileName(title, u' ').trimmed())));
    const QJsonValue folder = o.value(QStringLiteral("projectfolder"));
    TProjectNode* target = folder.isString() ? GetDefDropFolderNode(folder.toString()) : nullptr;
    // The tab that asked is normally the active one.
    if (closeTab)
        CloseBrowserPage(-1);
    AddNewProject(std::move(project), target, false, start);
}
