#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/ProgramSettings.h"
#include "crawl/BrowserLinkExtractor.h"
#include "crawl/PageExtraction.h"
#include "download/DownloadManager.h"
#include "download/PartFile.h"
#include "project/Project.h"
#include "url/UrlPattern.h"
#include "url/UrlUtils.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTimer>

namespace {

Q_LOGGING_CATEGORY(lcParser, "skarvo.parser", QtWarningMsg)

const QString LoadingText()
{
    return QStringLiteral("Loading queued links...");
}

} // namespace

TBrowserLinkExtractor* TVQProject::LinkExtractor() const
{
    return FOwner ? FOwner->LinkExtractor() : nullptr;
}

bool TVQProject::UsesBrowser() const
{
    return FSettings.PageParser() != ppSimple && LinkExtractor();
}

bool TVQProject::UsesClassicParser() const
{
    return FSettings.PageParser() != ppChromium;
}

int TVQProject::QueuedLinks() const
{
    int n = FResumeUrls.Count();
    if (FDM)
        n += FDM->Count();
    if (UsesBrowser())
        n += LinkExtractor()->QueueLength();
    return n;
}

bool TVQProject::Launch(const std::function<bool()>& run)
{
    if (FStartUrls.Count() == 0 || FStarted || FStarting)
        return false;
    if (FSettings.PageParser() == ppChromium && !LinkExtractor())
        throw Exception(BrowserParserMissingMessage());
    if (!FDM)
        throw Exception(QStringLiteral("The project has no download manager."));
    CheckStartAddresses();
    if (FOwner && FOwner->StartedProject() && FOwner->StartedProject() != this) {
        SetStatus(psQueued);
        return true;
    }
    FErrorMessage.clear();
    FHalting = false;
    FRootFailures = 0;
    FRootFailure.clear();
    // Nothing is fetched for a folder the files cannot go to.
    try {
        EnsureWritableFolder(DestinationDir());
    } catch (const Exception& e) {
        FErrorMessage = e.Message();
        SetStatus(psFailed);
        throw;
    }
    FStarting = true;
    const auto clearStarting = qScopeGuard([this] { FStarting = false; });
    return run();
}

bool TVQProject::Start()
{
    return Launch([this] { return StartRun(); });
}

bool TVQProject::Resume(const TLoadProgressProc& progress)
{
    return Launch([this, &progress] { return ResumeRun(progress); });
}

bool TVQProject::RetryFailed(const TLoadProgressProc& progress)
{
    if (Failures().Count() == 0)
        return false;
    if (FStarted) {
        QueueFailures();
        FeedDownloads();
        return true;
    }
    // Kept until a resume takes it, also when the project waits in the queue first.
    FRetryFailures = true;
    return Resume(progress);
}

void TVQProject::QueueFailures()
{
    TFailureList& failures = Failures();
    for (const TFailure& f : failures.All()) {
        RemoveUrlFromSet(FProcessedUrls, f.Url);
        FResumeUrls.AddUrl(f.Url, f.Referer, f.ScanDepth, true);
        FQueuedLinks.Add(UrlKey(f.Url));
    }
    failures.Clear();
}

QStringList TVQProject::ExpandedStartUrls() const
{
    QStringList roots;
    for (int i = 0; i < FStartUrls.Count(); ++i) {
        const QString address = FStartUrls.Strings(i).trimmed();
        if (address.isEmpty())
            continue;
        QStringList expanded;
        ExpandUrlPattern(address, expanded);
        if (expanded.isEmpty())
            expanded << address;
        roots << expanded;
    }
    return roots;
}

void TVQProject::CheckStartAddresses() const
{
    for (const QString& url : ExpandedStartUrls()) {
        const QString scheme = url.section(u':', 0, 0).toLower();
        if ((scheme != u"http" && scheme != u"https") || UrlHost(url).isEmpty())
            throw Exception(QStringLiteral("The starting address \"%1\" is not a web address: it must begin with "
                                           "http:// or https:// and name a host.")
                                .arg(url));
    }
}

void TVQProject::MarkFileListProcessed()
{
    TUpdateGuard update(FProcessedUrls);
    FProcessedUrls.SetSorted(false);
    const TFileList& files = FileList();
    for (int i = 0; i < files.Count(); ++i)
        FProcessedUrls.Add(UrlKey(files.Url(i)));
    FProcessedUrls.SetSorted(true);
}

bool TVQProject::StartRun()
{
    FRetryFailures = false;
    Failures().Clear();
    FFileCount = FileList().Count();
    FStarted = true;
    InstallHandlers();

    DeleteWorkingFiles();
    FProcessedUrls.Clear();
    FFailedUrls.Clear();
    FResumeUrls.Clear();
    FQueuedLinks.Clear();
    FResumeUrls.SetImagesAreFirst(!FSettings.FirstScanWebsite());
    FUrlTitles.Clear();
    FAutoFileNames.Clear();
    FWorkLinks.Clear();
    FAllowedPaths.Clear();

    // Files of earlier runs are not fetched again.
    MarkFileListProcessed();

    BeginRun();

    for (const QString& url : ExpandedStartUrls())
        FWorkLinks.Add(url);

    if (!ManualLoginAccepted()) {
        FStarting = false;
        Stop();
        return false;
    }

    BuildAllowedPaths();
    TakeRulesSnapshot();
    if (UsesBrowser())
        LinkExtractor()->WriteStore(QStringLiteral("handle-multi-page"),
                                    FSettings.HandleMultiPage() ? QStringLiteral("true") : QStringLiteral("false"));

    // Work links are a sorted list that frames and redirects change while we walk it.
    const QStringList roots = FWorkLinks.ToStringList();
    for (const QString& link : roots) {
        if (UsesClassicParser())
            EnqueueDownload(link, FSettings.ScanDepth(), {});
        else
            ParseInBrowser(link, {}, FSettings.ScanDepth(), {});
    }
    return true;
}

bool TVQProject::ResumeRun(const TLoadProgressProc& progress)
{
    const auto report = [&](int value, const QString& text) {
        if (progress)
            progress(value, text);
    };

    report(-1, {});
    report(1, LoadingText());
    const bool retry = std::exchange(FRetryFailures, false) && Failures().Count() > 0;
    const QString processed = WorkingFileName(QStringLiteral(".skp"));
    FProcessedUrls.SetSorted(false);
    if (QFileInfo::exists(processed))
        FProcessedUrls.LoadFromFile(processed);
    FProcessedUrls.SetSorted(true);
    // A retry after a completed run: what was downloaded then is not fetched again.
    if (retry && !QFileInfo::exists(processed))
        MarkFileListProcessed();
    report(2, LoadingText());

    FResumeUrls.SetImagesAreFirst(!FSettings.FirstScanWebsite());
    const QString queue = WorkingFileName(QStringLiteral(".skr"));
    if (QFileInfo::exists(queue))
        FResumeUrls.LoadFromFile(queue);
    const QString titles = WorkingFileName(QStringLiteral(".skt"));
    if (QFileInfo::exists(titles))
        FUrlTitles.LoadFromFile(titles);
    const QString numbers = WorkingFileName(QStringLiteral(".ska"));
    if (QFileInfo::exists(numbers))
        FAutoFileNames.LoadFromFile(numbers);

    if (FResumeUrls.Count() == 0 && !retry) {
        const bool started = StartRun();
        report(101, {});
        return started;
    }

    FFileCount = FileList().Count();
    FStarted = true;
    InstallHandlers();
    BeginRun();
    FDM->BeginUpdate();
    bool updating = true;
    const auto endUpdate = qScopeGuard([&] {
        if (updating)
            FDM->EndUpdate();
    });

    if (FWorkLinks.Count() == 0)
        for (int i = 0; i < FStartUrls.Count(); ++i)
            FWorkLinks.Add(FStartUrls.Strings(i));

    const QString queuedFile = WorkingFileName(QStringLiteral(".skq"));
    FQueuedLinks.SetSorted(false);
    if (QFileInfo::exists(queuedFile))
        FQueuedLinks.LoadFromFile(queuedFile);
    if (FQueuedLinks.Count() == 0) {
        const int count = FResumeUrls.Count();
        TUpdateGuard update(FQueuedLinks);
        for (int i = 0; i < count; ++i) {
            FQueuedLinks.Add(UrlKey(FResumeUrls.Strings(i)));
            report(i * 100 / count, LoadingText());
        }
    }
    FQueuedLinks.SetSorted(true);
    if (retry)
        QueueFailures();

    if (FResumeUrls.TopImagesCount() == 0) {
        // A queue file without its trailer: count the media region again.
        const int count = FResumeUrls.Count();
        if (FResumeUrls.ImagesAreFirst()) {
            for (int i = 0; i < count && FResumeUrls.IsImage(i); ++i) {
                FResumeUrls.SetTopImagesCount(FResumeUrls.TopImagesCount() + 1);
                report(i * 100 / count, LoadingText());
            }
        } else {
            for (int i = count - 1; i >= 0 && FResumeUrls.IsImage(i); --i) {
                FResumeUrls.SetTopImagesCount(FResumeUrls.TopImagesCount() + 1);
                report(100 - (count - 1 - i) * 100 / count, LoadingText());
            }
        }
    }

    // One login per program run is enough.
    if (!FManualLogged && !ManualLoginAccepted()) {
        updating = false;
        FDM->EndUpdate();
        FStarting = false;
        Stop();
        return false;
    }

    BuildAllowedPaths();
    TakeRulesSnapshot();
    // Nothing starts before the update ends; the queue may be fed now.
    FStarting = false;
    FeedDownloads();
    updating = false;
    FDM->EndUpdate();
    report(101, {});
    return true;
}

bool TVQProject::ManualLoginAccepted()
{
    if (!FManualLogin || !FOnManualLogin || FWorkLinks.Count() == 0)
        return true;
    QString continueUrl;
    QString referrer;
    if (!FOnManualLogin(this, FWorkLinks.Strings(0), continueUrl, referrer))
        return false;
    FManualLogged = true;
    return true;
}

void TVQProject::InstallHandlers()
{
    FOnDMDone = FDM->OnDone;
    FOnDMFailed = FDM->OnFailed;
    FOnDMMoreItemsNeeded = FDM->OnMoreItemsNeeded;
    FOnDMRedirect = FDM->OnRedirect;
    FDM->OnDone = [this](TDownloadItem& item, const QString& method) { DMDone(item, method); };
    FDM->OnFailed = [this](TDownloadItem& item, const QString& method) { DMFailed(item, method); };
    FDM->OnMoreItemsNeeded = [this](TDownloadManager&) { FeedDownloads(); };
    FDM->OnRedirect = [this](TDownloadItem& item, QString& dest, int& numRedirect, bool& handled, QString& method) {
        DMRedirect(item, dest, numRedirect, handled, method);
    };
    // A login made in the browser dialog lives in the browsers' cookies: the downloads carry
    // them also when the pages are parsed classically.
    if (UsesBrowser() || (FManualLogin && LinkExtractor())) {
        TBrowserLinkExtractor* extractor = LinkExtractor();
        const void* owner = this;
        FDM->SetOnGetCookies([extractor, owner](TDownloadItem& item, QString& cookies) {
            if (item.Data2 == owner)
                cookies = MergeCookieHeaders(extractor->GetCookies(item.Url()), cookies);
        });
    }
}

void TVQProject::TakeRulesSnapshot()
{
    auto rules = std::make_shared<TCrawlRules>();
    rules->AllowedPaths = FAllowedPaths.ToStringList();
    rules->ProcessHttp = FSettings.ProcessHttp();
    rules->ProcessHttps = FSettings.ProcessHttps();
    const TStrList& list = FSettings.RegexList();
    // Pattern and template lines in pairs; an odd last line has no template.
    for (int i = 0; i + 1 < list.Count(); i += 2)
        rules->RegexRules.emplace_back(
            QRegularExpression(list.Strings(i),
                               QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption),
            list.Strings(i + 1));
    FRules = rules;
    if (!UsesClassicParser()) {
        FDM->SetOnDoneInThread({});
        return;
    }
    // Runs on the download worker: it reads only the snapshot and the item.
    const void* owner = this;
    std::shared_ptr<const TCrawlRules> shared = FRules;
    FDM->SetOnDoneInThread([owner, shared](TDownloadItem& item, const QString&) {
        if (item.Data2 != owner)
            return;
        const QByteArray body = item.MemoryData();
        if (!body.isEmpty())
            ExtractPageLinks(*shared, item.Url(), body, item.ParsedLinks());
    });
}

void TVQProject::BeginRun()
{
    // What downloads of a process that ended without stopping them were writing; none of
    // this run has begun yet.
    RemoveLeftoverPartFiles(DestinationDir());
    PrepareBrowserParser();
    FChanged = true;
    if (FOwner)
        FOwner->SetStartedProject(this);
    FStartTime = QDateTime::currentDateTime();
    FFilesDownloaded = 0;
    FFileTargets.clear();
    FSavePageCount = FTotalPageCount;
    FSaveQueuedLinks = 0;
    if (FOnStart)
        FOnStart(this);
    SetStatus(psStarted);
    StartRunStateSaves();
}

void TVQProject::StartRunStateSaves()
{
    if (!FSaveTimer) {
        FSaveTimer = std::make_unique<QTimer>();
        FSaveTimer->setSingleShot(true);
        QObject::connect(FSaveTimer.get(), &QTimer::timeout, FSaveTimer.get(), [this] { RunStateSaveDue(); });
    }
    FSaveCostMs = 0;
    FUnsavedFiles = 0;
    FSinceSave.start();
    FSaveTimer->start(SaveIntervalMs);
}

void TVQProject::RunStateSaveDue()
{
    if (!FStarted)
        return;
    // Starting and stopping save what they need themselves; the timer only waits for them.
    if (!FStarting && !FStopping && FChanged) {
        QElapsedTimer clock;
        clock.start();
        try {
            SaveRunState();
            if (FOnRunStateSaved)
                FOnRunStateSaved(this);
        } catch (const std::exception& e) {
            // The downloads go on: a save that fails only moves back where a resume after a
            // crash would begin, and the next one tries again.
            qWarning("Cannot save the state of the project \"%s\": %s", qUtf8Printable(FTitle), e.what());
        }
        FSaveCostMs = clock.elapsed();
        FSinceSave.start();
        FUnsavedFiles = 0;
    }
    FSaveTimer->start(int(std::max<qint64>(SaveIntervalMs, 10 * FSaveCostMs)));
}

void TVQProject::CountUnsavedFile()
{
    if (!FSaveTimer || !FSaveTimer->isActive() || ++FUnsavedFiles < SaveBatchFiles)
        return;
    // Small files can arrive by the hundred a second: a batch does not make saves much more
    // frequent than the timer does.
    const qint64 gap = std::max<qint64>(SaveIntervalMs / 3, 10 * FSaveCostMs);
    const qint64 wait = std::max<qint64>(0, gap - FSinceSave.elapsed());
    if (wait < FSaveTimer->remainingTime())
        FSaveTimer->start(int(wait));
}

void TVQProject::SaveRunState()
{
    // The run goes on with its own queue: a copy gets the unfinished downloads, as Stop would
    // put them back.
    TResumeUrls queue;
    queue.SetImagesAreFirst(FResumeUrls.ImagesAreFirst());
    for (int i = 0; i < FResumeUrls.Count(); ++i)
        queue.AddUrl(FResumeUrls.Strings(i), FResumeUrls.Referer(i), FResumeUrls.ScanDepth(i), false);
    queue.SetTopImagesCount(FResumeUrls.TopImagesCount());
    TStrList queuedKeys;
    queuedKeys.Assign(FQueuedLinks);
    QueueUnfinishedDownloads(queue, queuedKeys);
    QueueBrowserPages(PendingBrowserPages(), queue, queuedKeys);
    // The file list before the processed URLs: a crash between the two may fetch a listed
    // file's headers again, never lose a file the working files count as done.
    SaveFileList();
    WriteResumeFiles(queue, queuedKeys);
    SaveToFile(ProjectFileName());
}

QList<TBrowserPage> TVQProject::PendingBrowserPages() const
{
    return UsesBrowser() ? LinkExtractor()->PendingPages() : QList<TBrowserPage>();
}

void TVQProject::QueueBrowserPages(const QList<TBrowserPage>& pages, TResumeUrls& queue, TStrList& queuedKeys)
{
    // Fetched again after a resume and handed to the browser from there; a page whose parse
    // ended is processed and stays done.
    for (const TBrowserPage& page : pages) {
        if (!UrlInSet(FProcessedUrls, page.Url) && !UrlInSet(queuedKeys, page.Url)) {
            queue.AddUrl(page.Url, page.Referer, page.ScanDepth, true);
            queuedKeys.Add(UrlKey(page.Url));
        }
    }
}

void TVQProject::QueueUnfinishedDownloads(TResumeUrls& queue, TStrList& queuedKeys)
{
    for (int i = FDM->Count() - 1; i >= 0; --i) {
        const TDownloadItem& item = *FDM->Items(i);
        if (OwnsItem(item) && item.Phase() != dpDone && !UrlInSet(FProcessedUrls, item.Url())) {
            queue.AddUrl(item.Url(), item.Referer(), item.Data3, true);
            // Known as queued, so that a link to it found after the resume is not queued twice.
            queuedKeys.Add(UrlKey(item.Url()));
        }
    }
}

void TVQProject::PrepareBrowserParser()
{
    if (!UsesBrowser())
        return;
    TBrowserLinkExtractor* extractor = LinkExtractor();
    extractor->ClearBrowsers();
    extractor->AddBrowsers(FSettings.ChromiumInstances());
    extractor->WriteStore(QStringLiteral("custom_script"), FSettings.CustomScript());
    const QJsonObject info {{QStringLiteral("data_file"), FBaseFileName + QStringLiteral(".db3")},
                            {QStringLiteral("id"), Hex8(quint32(FIndex))}};
    extractor->WriteStore(QStringLiteral("project_info"),
                          QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact)));

    TBrowserExtractorEvents events;
    events.OnAddDownloadItem = [this](const QString& url, const QString& ref, const QString& tag,
                                      const QString& fileName, int scanDepth, bool bypassFilters) {
        BrowserAddDownloadItem(url, ref, tag, fileName, scanDepth, bypassFilters);
    };
    events.OnDone = [this] {
        CheckQueue();
        FeedDownloads();
    };
    const auto passOn = [this](const TNotifyEvent& handler) {
        if (handler)
            handler(this);
    };
    events.OnPageParseEnd = [this, passOn](const QString& pageUrl) {
        FProcessedUrls.Add(UrlKey(pageUrl));
        passOn(FOnPageParseEnd);
    };
    events.OnTitleChange = [this](const QString& pageUrl, const QString& title) {
        FUrlTitles.AddOrSetValue(pageUrl, title);
    };
    events.OnPageLoadStart = [this, passOn](const QString&) { passOn(FOnPageLoadStart); };
    events.OnPageLoadEnd = [this, passOn](const QString&) { passOn(FOnPageLoadEnd); };
    events.OnPageParseStart = [this, passOn](const QString&) { passOn(FOnPageParseStart); };
    events.OnPageParseAbort = [this, passOn](const QString&) { passOn(FOnPageParseAbort); };
    events.OnStatusMessage = [this](const QString& message) {
        if (FOnStatusMessage)
            FOnStatusMessage(this, message);
    };
    events.OnShowSticker = [this](const QString& message, const QString& code) {
        if (FOnShowSticker)
            FOnShowSticker(this, message, code);
    };
    events.OnConsoleMessage = [](const QString& message, const QString& source, int line) {
        qCDebug(lcParser, "PARS %s:%d - %s", qUtf8Printable(source), line, qUtf8Printable(message));
    };
    extractor->SetEvents(events);
    extractor->Run();
}

void TVQProject::BuildAllowedPaths()
{
    if (FAllowedPaths.Count() > 0)
        return;
    for (int i = 0; i < FWorkLinks.Count(); ++i)
        FAllowedPaths.Add(UrlFolder(FWorkLinks.Strings(i)));
}

void TVQProject::EnqueueDownload(const QString& url, int scanDepth, const QString& referer)
{
    if (url.isEmpty() || !FStarted)
        return;
    auto* item = new TDownloadItem;
    item->SetUrl(url);
    item->SetLocalDir(DestinationDir());
    item->Data2 = this;
    item->Data3 = scanDepth;
    item->SetReferer(StripUrlCredentials(referer));
    item->RestoreFileDateTime = true;
    const int index = FDM->Add(item);
    // A second item for a URL already listed is not listed and never starts.
    if (FDM->Items(index) == item)
        item->Start();
    CheckQueue();
}

void TVQProject::QueueUrl(const QString& url, int scanDepth, const QString& referer, const QString& title)
{
    if (url.isEmpty() || !FStarted)
        return;
    const QString plain = StripImageMark(url);
    if (!title.isEmpty() && !FUrlTitles.ContainsKey(plain))
        FUrlTitles.Add(plain, title);
    FResumeUrls.AddUrl(url, referer, scanDepth, true);
    FQueuedLinks.Add(UrlKey(url));
}

void TVQProject::ParseInBrowser(const QString& url, const QString& referer, int scanDepth, const QString& pageText)
{
    // A page whose download ends while the run stops would reach a browser whose queue the stop
    // has already taken and dropped: it waits in the resume queue instead.
    if (FStopping) {
        QueueUrl(url, scanDepth, referer, {});
        return;
    }
    LinkExtractor()->Parse(url, referer, scanDepth, pageText);
}

void TVQProject::ReleaseItem(TDownloadItem& item, bool markProcessed)
{
    if (!OwnsItem(item))
        return;
    if (markProcessed)
        FProcessedUrls.Add(UrlKey(item.Url()));
    FFileTargets.remove(&item);
    const int index = item.Index();
    if (index >= 0)
        FDM->Delete(index);
    CheckQueue();
}

void TVQProject::FeedDownloads()
{
    if (FStarting)
        return;
    while (FResumeUrls.Count() > 0 && !FStopping && !FHalting && FStarted) {
        const QString url = StripImageMark(FResumeUrls.Strings(0));
        const QString referer = FResumeUrls.Referer(0);
        const int depth = FResumeUrls.ScanDepth(0);
        RemoveUrlFromSet(FQueuedLinks, url);
        FResumeUrls.Delete(0);
        if (!url.isEmpty() && !MatchesUrlFilters(url, false)) {
            EnqueueDownload(url, depth, referer);
            break;
        }
    }
    CheckQueue();
    if (const TDMNotifyEvent saved = FOnDMMoreItemsNeeded)
        saved(*FDM);
}

void TVQProject::CheckQueue()
{
    // While stopping, an empty queue is not the end of the work: the stop saves it.
    if (!FStarted || FStopping)
        return;
    if (FOnChange)
        FOnChange(this);
    const int n = QueuedLinks();
    TBrowserLinkExtractor* extractor = UsesBrowser() ? LinkExtractor() : nullptr;
    if (n == 0 && !(extractor && extractor->Busy())) {
        FinishRun();
    } else if (n != FSaveQueuedLinks) {
        FSaveQueuedLinks = n;
        if (extractor)
            extractor->SetAppQueuedLinks(n);
    }
}

void TVQProject::FinishRun()
{
    if (!FStarted)
        return;
    if (UsesBrowser())
        LinkExtractor()->Finish();
    EndRun();
    FStarted = false;
    // Nothing could be fetched from where the crawl begins: that is no completed download.
    if (FRootFailures > 0 && FFilesDownloaded == 0 && PagesFetched() == 0) {
        FErrorMessage = FRootFailures == 1
            ? FRootFailure
            : QStringLiteral("%1 (and %2 more starting addresses)").arg(FRootFailure).arg(FRootFailures - 1);
        SetStatus(psFailed);
    } else {
        SetStatus(psFinished);
    }
    DeleteWorkingFiles();
    if (FOnDone)
        FOnDone(this);
}

void TVQProject::EndRun()
{
    if (FOwner && FOwner->StartedProject() == this)
        FOwner->SetStartedProject(nullptr);
    FDM->OnDone = FOnDMDone;
    FDM->OnFailed = FOnDMFailed;
    FDM->OnMoreItemsNeeded = FOnDMMoreItemsNeeded;
    FDM->OnRedirect = FOnDMRedirect;
    FDM->SetOnDoneInThread({});
    FDM->SetOnGetCookies({});
    FOnDMDone = {};
    FOnDMFailed = {};
    FOnDMMoreItemsNeeded = {};
    FOnDMRedirect = {};
    FQueuedLinks.Clear();
    FUrlTitles.Clear();
    FAutoFileNames.Clear();
    if (FResumeUrls.Count() == 0) {
        FProcessedUrls.Clear();
        FFailedUrls.Clear();
    }
    if (UsesBrowser()) {
        LinkExtractor()->ClearBrowsers();
        LinkExtractor()->SetEvents({});
    }
    if (FStopTimer)
        FStopTimer->stop();
    if (FSaveTimer)
        FSaveTimer->stop();
}

void TVQProject::Stop()
{
    if (!FStarted) {
        if (FStatus == psQueued)
            SetStatus(psStopped);
        return;
    }
    if (FStopping)
        return;
    FStopping = true;
    const auto clearStopping = qScopeGuard([this] { FStopping = false; });
    // Every step is tried: the project must reach psStopped whatever fails on the way.
    const auto attempt = [](const std::function<void()>& step) {
        try {
            step();
        } catch (const std::exception& e) {
            qWarning("Error while stopping a project: %s", e.what());
        }
    };

    // The browser's queue and the pages it is parsing are dropped by the abort: kept first.
    QList<TBrowserPage> browserPages;
    attempt([this, &browserPages] {
        browserPages = PendingBrowserPages();
        if (UsesBrowser())
            LinkExtractor()->Abort();
    });
    attempt([this] {
        FDM->UndeleteAll();
        FDM->StopAll();
    });
    // A download that ends while the others stop is still handled (its file kept, its links
    // queued); so the unfinished items are put back and the working files saved only once
    // nothing moves any more, or a file kept during the wait would be fetched again after a
    // resume.
    attempt([this] { FDM->WaitForStoppedItems(); });
    attempt([this, &browserPages] {
        QueueUnfinishedDownloads(FResumeUrls, FQueuedLinks);
        QueueBrowserPages(browserPages, FResumeUrls, FQueuedLinks);
    });
    attempt([this] { SaveToFile(ProjectFileName()); });
    attempt([this] { SaveResumeUrls(); });
    attempt([this] {
        FDM->DeleteAll();
        FDM->WaitForDeletedItems();
    });
    if (FStarted) {
        attempt([this] { EndRun(); });
        FStarted = false;
        if (FOnStop)
            attempt([this] { FOnStop(this); });
        SetStatus(FHalting ? psFailed : psStopped);
        FHalting = false;
    }
    FResumeUrls.Clear();
    FProcessedUrls.Clear();
    FUrlTitles.Clear();
    FAutoFileNames.Clear();
}
