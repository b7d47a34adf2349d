/*
 * Decides which links a crawl follows and which pages it parses. AddLink runs AcceptLink's checks,
 * works out the scan depth and queues the link. ShouldScanPage decides whether a fetched page's
 * links are taken, and frames and refresh redirects take their own route. URL-set lookups go
 * through TUrlForms, so small spelling variants of a URL match. Filters are case-insensitive
 * substrings or ":regex:" patterns, compiled once and cached in FFilterRegex.
 */
#include "core/ProgramSettings.h"
#include "download/DownloadManager.h"
#include "download/MimeTypes.h"
#include "project/Project.h"
#include "url/UrlUtils.h"

#include <array>

namespace {

// The forms under which a URL may stand in one of the crawl's URL sets, in the order they are
// looked up: its key, then its lower-case text, that without a final "/", and that without
// "www.". Made once where a link is looked up in several sets.
class TUrlForms
{
public:
    explicit TUrlForms(const QString& url) : FKey(UrlKey(url))
    {
        QString s = LowerCaseAscii(StripUrlCredentials(StripImageMark(url)));
        Add(s);
        if (s.endsWith(u'/')) {
            s.chop(1);
            Add(s);
        }
        if (s.size() >= 11 && QStringView(s).sliced(7, 4) == u"www.") {
            s.remove(7, 4);
            Add(s);
        }
    }

    int IndexIn(const TStrList& set) const
    {
        // The key is tried first, then the other forms in the order they were made; the first hit
        // gives the index.
        int index = set.IndexOf(FKey);
        for (int i = 0; i < FCount && index < 0; ++i)
            index = set.IndexOf(FOthers[size_t(i)]);
        return index;
    }

private:
    // A form that is the key itself has its answer already.
    void Add(const QString& form)
    {
        if (form != FKey)
            FOthers[size_t(FCount++)] = form;
    }

    QString FKey;
    // The constructor adds at most three forms, one per slot.
    std::array<QString, 3> FOthers;
    int FCount = 0;
};

// Sites of the program's maker: their links (help, updates, the project repository) are
// never crawled.
const QString MakerSites[] = {MakerSiteUrl, QStringLiteral("https://www.brivane.example/")};

const QRegularExpression& MainPageRegex()
{
    // Matches a site root, or an index, main, tour or default page, with an optional extension and
    // query.
    static const QRegularExpression regex(
        QStringLiteral("https?://[^/$]+/?((index|main|tour|default)(.\\w+)?)?(\\?[^$]+)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return regex;
}

bool IsMakerSite(const QString& url)
{
    for (const QString& site : MakerSites)
        if (IsSameSite(site, url, false))
            return true;
    return false;
}

// Whether the folder path of the URL lies at or below the folder of an allowed path on its site.
bool InsideFolderOf(const TStrList& allowed, const QString& url)
{
    // Both folders are upper-cased, so the comparison ignores case.
    const QString folder = UrlPathFolder(url).toUpper();
    for (int i = 0; i < allowed.Count(); ++i)
        if (IsSameSite(allowed.Strings(i), url, false) && folder.contains(UrlPathFolder(allowed.Strings(i)).toUpper()))
            return true;
    return false;
}

} // namespace

bool TVQProject::IsInternal(const QString& url) const
{
    // An empty allowed list makes every URL external.
    for (int i = 0; i < FAllowedPaths.Count(); ++i)
        if (IsSameSite(FAllowedPaths.Strings(i), url, false))
            return true;
    return false;
}

bool TVQProject::IsWithinAllowedFolders(const QString& url)
{
    // The allowed paths are built on first use.
    if (FAllowedPaths.Count() == 0)
        BuildAllowedPaths();
    return InsideFolderOf(FAllowedPaths, url);
}

bool TVQProject::MatchesUrlFilters(const QString& url, bool restrictive) const
{
    const TStrList& filters = restrictive ? FSettings.RestrictiveFilters() : FSettings.ExcludeFilters();
    static const QString regexMark = QStringLiteral(":regex:");
    for (int i = 0; i < filters.Count(); ++i) {
        const QString& filter = filters.Strings(i);
        if (filter.startsWith(regexMark)) {
            // Each regex is compiled once per filter text and reused on later calls. An invalid
            // pattern compiles to an invalid expression, which never matches.
            auto it = FFilterRegex.find(filter);
            if (it == FFilterRegex.end())
                it = FFilterRegex.insert(filter, QRegularExpression(filter.mid(regexMark.size()).trimmed(),
                                                                    QRegularExpression::CaseInsensitiveOption));
            if (it->match(url).hasMatch())
                return true;
        } else if (ContainsCI(url, filter)) {
            return true;
        }
    }
    // Restrictive lists stop at the filters; the main-page rule applies only to exclusion.
    if (restrictive)
        return false;
    bool result = false;
    const bool internal = IsInternal(url);
    // The two conditions differ on internal, so at most one of them sets the result.
    if (FSettings.ExternalIgnoreMainPages() && FSettings.ExternalPages() && !internal)
        result = MainPageRegex().match(url).hasMatch();
    if (FSettings.IgnoreMainPage() && internal)
        result = MainPageRegex().match(url).hasMatch();
    return result;
}

bool TVQProject::AcceptLink(const QString& link, const QString& referer, bool& isFile)
{
    if (link.isEmpty())
        return false;
    // The trailing '*' marks a file and is what the caller sees on early rejections. Past the
    // duplicate checks, isFile is replaced by the content-type test.
    isFile = link.endsWith(u'*');
    QString t = StripImageMark(link);
    if (IsMakerSite(t))
        return false;
    t = StripUrlCredentials(t);
    if (!IsHttpUrl(t, FSettings.ProcessHttp(), FSettings.ProcessHttps()))
        return false;
    const TUrlForms forms(t);
    // A link already processed or already queued, under any of its forms, is dropped.
    if (forms.IndexIn(FProcessedUrls) >= 0 || forms.IndexIn(FQueuedLinks) >= 0)
        return false;
    isFile = IsWantedType(MimeTypes().GetFromUrl(t));
    if (IsInternal(t)) {
        if (FSettings.NoUpperFolders() && !isFile && !IsWithinAllowedFolders(t))
            return false;
    } else {
        if (!FSettings.ExternalFiles())
            return false;
        // An external page is taken only when it is a wanted file, when external pages are on and
        // the referer is internal, or when it shares a site with its referer.
        if (!isFile && !(FSettings.ExternalPages() && IsInternal(referer)) && !IsSameSite(t, referer, false))
            return false;
    }
    // A URL the download manager already holds is not queued again.
    if (FDM && FDM->IndexByUrl(t) != -1)
        return false;
    return !MatchesUrlFilters(t, false);
}

void TVQProject::AddLink(const QString& link, const QString& referer, int scanDepth, bool bypassFilters,
                         const QString& title)
{
    if (!FStarted || link.isEmpty())
        return;
    bool isFile = link.endsWith(u'*');
    // Bypassing the filters keeps the '*' marker as the only file test.
    if (!bypassFilters && !AcceptLink(link, referer, isFile))
        return;
    // Example: a link found at depth 3 is queued at 2. An external link from an internal page
    // starts over at ExtScanDepth instead.
    int d = scanDepth - 1;
    if (!IsInternal(link) && IsInternal(referer))
        d = FSettings.ExtScanDepth();
    // A file found at the last depth still gets depth 1, so it is queued and downloaded.
    if (isFile && d == 0)
        d = 1;
    if (d > 0 || d == -1 || isFile)
        QueueUrl(link, d, referer, title);
}

bool TVQProject::ShouldScanPage(const QString& url, int scanDepth) const
{
    const bool internal = IsInternal(url);
    bool r = internal || FSettings.ExternalPages();
    r = r && (scanDepth > 0 || scanDepth == -1);
    if (r && internal && FSettings.NoUpperFolders())
        r = InsideFolderOf(FAllowedPaths, url);
    // With restrictive filters on, a page is parsed only when it matches one of them or is a
    // starting address in FWorkLinks.
    if (r && FSettings.IsRestrictiveFilters())
        r = MatchesUrlFilters(url, true) || FWorkLinks.IndexOf(url) >= 0;
    return r;
}

QString TVQProject::NormalizeLink(const QString& link)
{
    // No link (a page without a refresh) is not a link to "http://".
    if (link.isEmpty() || link.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive))
        return {};
    QString s = link;
    if (!s.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive)
        && !s.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive))
        s.prepend(QStringLiteral("http://"));
    const qsizetype hash = s.indexOf(u'#');
    if (hash >= 0)
        s.truncate(hash);
    return s;
}

bool TVQProject::FollowFrameOrRedirect(const QString& link, const QString& pageUrl, bool isFrame, int scanDepth)
{
    const QString p = NormalizeLink(StripUrlCredentials(pageUrl));
    const QString t = NormalizeLink(link);
    if (isFrame) {
        bool onSite = false;
        for (int i = 0; i < FAllowedPaths.Count() && !onSite; ++i)
            onSite = IsSameSite(FAllowedPaths.Strings(i), p, false);
        // A frame is followed only from a page on an allowed site, and only once, since it then
        // joins FWorkLinks.
        if (!IsHttpUrl(link, FSettings.ProcessHttp(), FSettings.ProcessHttps()) || !onSite || t.isEmpty()
            || UrlInSet(FWorkLinks, t))
            return false;
        FWorkLinks.Add(t);
        // A frame is queued at the project's full scan depth, like a starting address.
        QueueUrl(t, FSettings.ScanDepth(), p, {});
        return true;
    }
    // A refresh is followed only from a page that is a starting address. That address is swapped
    // for the target, which is then queued at the page's depth.
    for (int i = 0; i < FWorkLinks.Count(); ++i) {
        if (NormalizeLink(StripUrlCredentials(FWorkLinks.Strings(i))) != p)
            continue;
        FWorkLinks.Delete(i);
        FWorkLinks.Add(t);
        QueueUrl(t, scanDepth, p, {});
        return true;
    }
    return false;
}

bool TVQProject::AcceptRedirect(const TDownloadItem& item, const QString& dest)
{
    // The user named a starting address; where it moved to is still what they asked for.
    if (UrlInSet(FWorkLinks, item.Url()))
        return true;
    // isFile is required by AcceptLink but not used here.
    bool isFile = false;
    return AcceptLink(dest, item.Referer(), isFile);
}

int TVQProject::UrlSetIndex(const TStrList& set, const QString& url) const
{
    return TUrlForms(url).IndexIn(set);
}

bool TVQProject::UrlInSet(const TStrList& set, const QString& url) const
{
    return UrlSetIndex(set, url) >= 0;
}

void TVQProject::RemoveUrlFromSet(TStrList& set, const QString& url)
{
    const int index = UrlSetIndex(set, url);
    // Only the first matching entry is removed.
    if (index >= 0)
        set.Delete(index);
}

bool TVQProject::IsWantedType(const QString& contentType) const
{
    // An empty type is never wanted; otherwise the project's type list must contain it exactly.
    return !contentType.isEmpty() && FSettings.MimeTypes().IndexOf(contentType) >= 0;
}
