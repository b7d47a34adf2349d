#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/ImageHeader.h"
#include "crawl/BrowserLinkExtractor.h"
#include "crawl/PageExtraction.h"
#include "download/DownloadManager.h"
#include "download/MimeTypes.h"
#include "download/NewHttp.h"
#include "project/Project.h"
#include "url/UrlUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

const QString HtmlType = QStringLiteral("text/html");

bool IsHtml(const QString& contentType)
{
    return contentType.compare(HtmlType, Qt::CaseInsensitive) == 0;
}

// The file name with its extension (if any) replaced by ext (which has its dot).
QString WithExtension(const QString& name, const QString& ext)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return (dot > 0 ? name.left(dot) : name) + ext;
}

} // namespace

QString TVQProject::ResultContentType(const TDownloadItem& item, QString& urlType, QString* renameTo) const
{
    QString ct;
    if (const TNewHttp* http = item.HTTPClient())
        ct = http->Response().ContentType;
    ct = ct.section(u';', 0, 0).trimmed();
    QString rename = item.RenameTo();
    if (!rename.isEmpty()) {
        urlType = MimeTypes().Get(rename);
    } else {
        urlType = MimeTypes().GetFromUrl(item.Url());
        // A folder URL ("/123/") that serves a file is named after the folder, with the
        // extension of the type the server gives. A missing type does not count as another.
        if (urlType == HtmlType && !ct.isEmpty() && !IsHtml(ct)
            && FileNameFromUrl(item.Url(), QStringLiteral("x"), false) == u"x") {
            urlType = ct;
            rename = FileNameFromUrl(item.Url(), {}, true) + TMimeTypes::GetExtension(ct.toLower());
            if (renameTo)
                *renameTo = rename;
        }
    }
    if (!urlType.isEmpty() && (ct.isEmpty() || !IsHtml(ct) || !rename.isEmpty()))
        ct = urlType;
    return ct.toLower();
}

bool TVQProject::SizeAllowed(qint64 size) const
{
    const qint64 minSize = qint64(FSettings.MinSize()) * 1024;
    const qint64 maxSize = qint64(FSettings.MaxSize()) * 1024;
    return (minSize == 0 || size >= minSize) && (maxSize == 0 || size < maxSize);
}

void TVQProject::DMDone(TDownloadItem& item, const QString& method)
{
    if (const TDMMethodEvent saved = FOnDMDone) {
        // The front end's handler must not keep the project from handling its item.
        try {
            saved(item, method);
        } catch (const std::exception& e) {
            qWarning("%s: %s", qUtf8Printable(item.Url()), e.what());
        }
    }
    if (!OwnsItem(item) || !FStarted)
        return;
    QString urlType;
    QString renameTo;
    const QString ct = ResultContentType(item, urlType, &renameTo);
    if (!renameTo.isEmpty())
        item.SetRenameTo(renameTo);
    if (method == u"HEAD")
        HeadersDone(item, ct, urlType);
    else
        BodyDone(item, ct);
}

void TVQProject::HeadersDone(TDownloadItem& item, const QString& ct, const QString& urlType)
{
    const bool isPage = ct == HtmlType;
    if (!isPage && !IsWantedType(ct)) {
        ReleaseItem(item, true);
        return;
    }
    const int depth = item.Data3;
    if (isPage) {
        if (!ShouldScanPage(item.Url(), depth)) {
            ReleaseItem(item, true);
            return;
        }
        item.SetDownloadStreamType(dsMemory);
        if (UsesBrowser() && FSettings.ChromiumStrictMode()) {
            const QString url = item.Url();
            const QString referer = item.Referer();
            // With the browser alone, only the browser loads the page.
            if (FSettings.PageParser() == ppChromium)
                ReleaseItem(item, false);
            ParseInBrowser(url, referer, depth, {});
        }
        return;
    }

    const QString folder = TargetFolder(item);
    // The name the file gets on the disk, however long the template makes it.
    const QString name = FitFileName(QFileInfo(ApplyAutoNumber(folder + TargetFileName(item))).fileName());
    const QString path = folder + name;
    item.SetRenameTo(name);
    // A body that turns out larger than its headers said stops at the limit.
    item.SizeLimit = qint64(FSettings.MaxSize()) * 1024;

    const qint64 size = item.HTTPClient() ? item.HTTPClient()->Response().ContentLength : -1;
    bool ok = size <= 0 || SizeAllowed(size);
    if (ok) {
        const QFileInfo existing(path);
        if (existing.isFile() && existing.size() == size) {
            // A file no entry claims is adopted. One that another address owns, listed or
            // still being downloaded, only shares the name: this file is fetched and takes a
            // free name when it is moved in.
            const int owner = FileList().IndexOf(path);
            bool downloading = false;
            for (auto it = FFileTargets.cbegin(); it != FFileTargets.cend() && !downloading; ++it)
                downloading = it.key() != &item && it.value().compare(path, Qt::CaseInsensitive) == 0;
            if (owner >= 0) {
                ok = UrlKey(FileList().Url(owner)).compare(UrlKey(item.Url()), Qt::CaseInsensitive) != 0;
            } else if (!downloading) {
                ok = false;
                FProcessedUrls.Add(UrlKey(item.Url()));
                AddDownloadedFile(path, item.Url(), item.Referer(), false);
            }
        }
    }
    if (!ok) {
        ReleaseItem(item, true);
        return;
    }
    if (urlType != ct) {
        // A URL whose own name gives no type: the name gets the extension of the type served.
        const QString ext = u'.' + ct.mid(ct.lastIndexOf(u'/') + 1);
        if (MimeTypes().Get(ext) == ct)
            item.SetRenameTo(FitFileName(WithExtension(name, ext)));
    }
    FFileTargets.insert(&item, folder + item.RenameTo());
}

void TVQProject::BodyDone(TDownloadItem& item, const QString& ct)
{
    const bool classic = UsesClassicParser();
    if (ct != HtmlType && IsWantedType(ct)) {
        const QString downloaded = item.FileName();
        const qint64 size = item.FileSize() >= 0 ? item.FileSize() : QFileInfo(downloaded).size();
        if (SizeAllowed(size)) {
            if (item.MoveFileTo(TargetFolder(item) + QFileInfo(downloaded).fileName())) {
                FProcessedUrls.Add(UrlKey(item.Url()));
                FTotalFileSize += size;
                ++FTotalFileCount;
                AddDownloadedFile(item.FileName(), item.Url(), item.Referer(), true, item.FileImageSize());
            }
        } else {
            QFile::remove(downloaded);
        }
    } else if (ct == HtmlType) {
        const QByteArray body = item.MemoryData();
        if (item.PageCut())
            AddFailure(item, QStringLiteral("The page is larger than %1 KB: only that much of it was read.")
                                 .arg(FDM->MaxPageSize / 1024));
        ++FTotalPageCount;
        FTotalPageSize += body.size();
        if (!classic) {
            ParseInBrowser(item.Url(), item.Referer(), item.Data3, body.isEmpty() ? QString() : PageTextWithCrLf(body));
        } else {
            HandleParsedLinks(item);
        }
        CheckDownloadLimits();
    }
    ReleaseItem(item, classic);
}

void TVQProject::HandleParsedLinks(TDownloadItem& item)
{
    TParsedLinks& links = item.ParsedLinks();
    links.SetMode(plmExtract);
    const QString pageUrl = item.Url();
    const QString page = StripUrlCredentials(pageUrl);
    int depth = item.Data3;
    for (int i = 0; i < links.Count() && FStarted; ++i) {
        const QString link = links.Links(i);
        switch (links.LinkType(i)) {
        case ltPageTitle:
            FUrlTitles.AddOrSetValue(pageUrl, link);
            break;
        case ltImage:
            AddLink(link + u'*', page, depth);
            break;
        case ltImageLink:
            // The page behind a thumbnail is scanned even on the last level.
            if (FSettings.ScanImageLinks() && depth == 1)
                depth = 0;
            AddLink(link, page, depth);
            break;
        case ltFrame:
            FollowFrameOrRedirect(link, pageUrl, true, FSettings.ScanDepth());
            break;
        case ltRedirect:
            if (!FollowFrameOrRedirect(link, pageUrl, false, depth))
                AddLink(link, pageUrl, depth);
            break;
        default:
            AddLink(link, page, depth);
            break;
        }
    }
}

void TVQProject::DMFailed(TDownloadItem& item, const QString& method)
{
    if (const TDMMethodEvent saved = FOnDMFailed)
        saved(item, method);
    if (!OwnsItem(item) || !FStarted)
        return;
    if (item.WriteFailed()) {
        // Every other file would fail the same way. The item stays listed and unprocessed, so
        // the stop puts it back in the queue.
        Halt(item.ErrorText());
        return;
    }
    // A file refused for its size is no failure: it is not wanted.
    if (!item.SizeRefused()) {
        const QString reason = item.ErrorText().isEmpty() ? QStringLiteral("Unknown error") : item.ErrorText();
        AddFailure(item, reason);
        if (item.Referer().isEmpty() && FRootFailures++ == 0)
            FRootFailure = QStringLiteral("Could not fetch %1: %2").arg(item.Url(), reason);
    }
    FFailedUrls.Add(item.Url());
    ReleaseItem(item, true);
}

void TVQProject::AddFailure(const TDownloadItem& item, const QString& reason)
{
    TFailure f;
    f.Url = item.Url();
    f.Referer = item.Referer();
    f.Reason = reason;
    f.Attempts = item.UsedAttempts();
    f.Time = QDateTime::currentDateTimeUtc();
    f.ScanDepth = item.Data3;
    Failures().Add(std::move(f));
    FChanged = true;
}

void TVQProject::Halt(const QString& message)
{
    if (FHalting)
        return;
    FHalting = true;
    FErrorMessage = message;
    ScheduleStop();
}

void TVQProject::DMRedirect(TDownloadItem& item, QString& dest, int& numRedirect, bool& handled, QString& method)
{
    if (!OwnsItem(item)) {
        if (const TDMRedirectEvent saved = FOnDMRedirect)
            saved(item, dest, numRedirect, handled, method);
        return;
    }
    // A server must not lead the crawl where its filters refuse to go: a refused target is
    // never asked for, and the item ends as a link that was not wanted.
    if (FStarted && !AcceptRedirect(item, dest)) {
        ReleaseItem(item, true);
        return;
    }
    QString title;
    if (FUrlTitles.TryGetValue(item.Url(), title) && !FUrlTitles.ContainsKey(dest))
        FUrlTitles.Add(dest, title);
    handled = false;
}

void TVQProject::BrowserAddDownloadItem(const QString& url, const QString& referer, const QString& tag,
                                        const QString& fileName, int scanDepth, bool bypassFilters)
{
    const QString t = LowerCaseAscii(tag);
    const QString link = t == u"img" ? url + u'*' : url;
    const int depth = t == u"a:img" && scanDepth == 1 && FSettings.ScanImageLinks() ? 0 : scanDepth;
    AddLink(link, referer, depth, bypassFilters, SanitizeFileName(fileName, u' '));
    CheckQueue();
    FeedDownloads();
}

int TVQProject::AddDownloadedFile(const QString& path, const QString& url, const QString& referer, bool isNew,
                                  std::optional<QSize> imageSize)
{
    TFileList& files = FileList();
    const int index = files.AddRec(path, url, referer, 0, 0, isNew);
    if (MimeTypes().Get(path).startsWith(QStringLiteral("image/"))) {
        const QSize size = imageSize ? *imageSize : ReadImageSize(path);
        const int width = size.isValid() ? size.width() : -1;
        const int height = size.isValid() ? size.height() : -1;
        files.SetWidth(index, width);
        files.SetHeight(index, height);
        // A size that cannot be read passes.
        const int minWidth = FSettings.MinWidth();
        const int minHeight = FSettings.MinHeight();
        if ((minWidth > 0 && width >= 0 && width < minWidth) || (minHeight > 0 && height >= 0 && height < minHeight)) {
            files.Delete(index);
            QFile::remove(path);
            return -1;
        }
    }
    if (isNew) {
        ++FFilesDownloaded;
        CountUnsavedFile();
    }
    if (FOnAddImage)
        FOnAddImage(this, index);
    CheckDownloadLimits();
    return index;
}

void TVQProject::CheckDownloadLimits()
{
    if (!FSettings.ApplyDownloadLimits() || !FStarted || FStopping)
        return;
    const bool files = FSettings.MaxFileCount() > 0 && FFilesDownloaded >= FSettings.MaxFileCount();
    const bool pages = FSettings.MaxPageCount() > 0 && PagesFetched() >= FSettings.MaxPageCount();
    if (!files && !pages)
        return;
    ScheduleStop();
}

void TVQProject::ScheduleStop()
{
    if (!FStopTimer) {
        FStopTimer = std::make_unique<QTimer>();
        FStopTimer->setSingleShot(true);
        // Stopping waits for the downloads, so it never runs inside the event that noticed
        // the reason to stop.
        QObject::connect(FStopTimer.get(), &QTimer::timeout, FStopTimer.get(), [this] { Stop(); });
    }
    if (!FStopTimer->isActive())
        FStopTimer->start(StopDelayMs);
}
