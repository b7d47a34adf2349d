/*
 * Turns a project's folder and file-name templates into destination paths for download items.
 * ExpandTemplate replaces each "{...}" whose name MacroValue knows with a value drawn from the
 * item's URL, referer, content type or stored page titles. TargetFolder and TargetFileName choose
 * the internal or external template, clean the result and collapse repeated '-'. "{AutoNo}" leaves
 * a marker that ApplyAutoNumber later replaces with a counter kept per final path.
 */
#include "crawl/DestinationNaming.h"

#include "core/FileUtils.h"
#include "download/DownloadItem.h"
#include "download/MimeTypes.h"
#include "download/NewHttp.h"
#include "project/Project.h"
#include "url/UrlUtils.h"

#include <QFileInfo>

const QList<TTemplateMacro>& TemplateMacros()
{
    static const QList<TTemplateMacro> macros = {
        {QStringLiteral("{UrlPath}"), QStringLiteral("Source Url Path")},
        {QStringLiteral("{RefUrlPath}"), QStringLiteral("Referer Url Path")},
        {QStringLiteral("{UrlParam:<name>}"), QStringLiteral("Url Parameter Value")},
        {QStringLiteral("{RefUrlParam:<name>}"), QStringLiteral("Referer Url Parameter Value")},
        {QStringLiteral("{Domain}"), QStringLiteral("Domain Name")},
        {QStringLiteral("{RefDomain}"), QStringLiteral("Referer Domain Name")},
        {QStringLiteral("{FileType}"), QStringLiteral("File Type (image, video, audio, etc.)")},
        {QStringLiteral("{PageTitle}"), QStringLiteral("Source Page Title")},
        {QStringLiteral("{FileName}"), QStringLiteral("Default File Name")},
        {QStringLiteral("{FileExt}"), QStringLiteral("File Extension")},
        {QStringLiteral("{AutoNo}"), QStringLiteral("Auto Increment Number")},
    };
    return macros;
}

namespace {

QString DefaultFileName(const QString& url)
{
    return FileNameFromUrl(url, QStringLiteral("index.html"), false);
}

} // namespace

QString TVQProject::ExpandTemplate(const QString& templ, const TDownloadItem& item) const
{
    QString s = templ;
    qsizetype open = -1;
    // Each '{' restarts the open position, so in "{a{Domain}}" only the innermost pair is
    // expanded.
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i) == u'{') {
            open = i;
        } else if (s.at(i) == u'}' && open >= 0) {
            static const QString unknown = QStringLiteral("<\?\?\?>");
            // Example: "{Domain}\x" with domain "site.org": '}' at 7 and open at 0, eight
            // characters replaced by eight, i becomes 7, and scanning resumes at '\'.
            const QString value = MacroValue(s.mid(open + 1, i - open - 1), item, unknown);
            // The sentinel separates an unknown macro, which stays as written, from a known one
            // whose value is empty and is removed.
            if (value != unknown) {
                s.replace(open, i - open + 1, value);
                // Scanning goes on right after the value, which is never scanned again.
                i = open + value.size() - 1;
            }
            open = -1;
        }
    }
    return s;
}

QString TVQProject::MacroValue(const QString& macro, const TDownloadItem& item, const QString& def) const
{
    // Names match without regard to ASCII case: "{DOMAIN}" and "{Domain}" both become "domain".
    // "UrlParam:id" splits into the name "urlparam" and the parameter "id".
    const QString m = LowerCaseAscii(macro);
    const qsizetype colon = m.indexOf(u':');
    const QString name = colon < 0 ? m : m.left(colon);
    // The parameter keeps its case: query names are matched without regard to it anyway.
    const QString param = colon < 0 ? QString() : macro.mid(colon + 1);
    const QString& url = item.Url();
    const QString& ref = item.Referer();

    if (name == u"urlpath")
        return UrlPathFolder(url);
    if (name == u"refurlpath")
        return UrlPathFolder(ref);
    if (name == u"urlparam")
        return UrlParam(url, param);
    if (name == u"refurlparam")
        return UrlParam(ref, param);
    if (name == u"domain")
        return UrlDomain(url);
    if (name == u"refdomain")
        return UrlDomain(ref);
    if (name == u"filetype") {
        QString urlType;
        // Only the major type is kept: "image/png" gives "image"; a type without '/' gives an
        // empty value.
        const QString ct = ResultContentType(item, urlType, nullptr);
        const qsizetype slash = ct.indexOf(u'/');
        return slash < 0 ? QString() : ct.left(slash);
    }
    if (name == u"pagetitle" || name == u"title") {
        // A page without a title has an empty one stored.
        QString title;
        // The title is looked up under the referer, since the page the item was found on is its
        // source page.
        return FUrlTitles.TryGetValue(ref, title) && !title.isEmpty() ? title : QStringLiteral("unknown");
    }
    if (name == u"filename") {
        QString title;
        // A title stored under the item's own URL wins over RenameTo and the URL's file name, with
        // "index.html" standing in when the URL names no file.
        if (FUrlTitles.TryGetValue(url, title))
            return title;
        return item.RenameTo().isEmpty() ? DefaultFileName(url) : item.RenameTo();
    }
    if (name == u"fileext") {
        // The suffix comes from RenameTo, and from the URL's default name only when RenameTo has
        // none; a name without a dot gives an empty value.
        QString suffix = QFileInfo(item.RenameTo()).suffix();
        if (suffix.isEmpty())
            suffix = QFileInfo(DefaultFileName(url)).suffix();
        return suffix;
    }
    if (name == u"autono")
        return AutoNumberMarker();
    return def;
}

QString TVQProject::TargetFolder(TDownloadItem& item)
{
    // Links on an allowed site use the internal template, and all others use the external one.
    const QString& templ = IsInternal(item.Url()) ? FSettings.IntLinksPath() : FSettings.ExtLinksPath();
    // Values come from URLs and pages: whatever they hold, the folder stays inside the
    // destination folder (no "..", no absolute part).
    QString t = ContainedRelativePath(SanitizePath(ExpandTemplate(templ, item), u'-'));
    // Collapsing runs after sanitizing, which replaces bad characters with '-', so a run such as
    // "a--b" becomes "a-b".
    t = CollapseDoubled(t, u'-');
    return IncludeTrailingPathDelimiter(DestinationDir() + t);
}

QString TVQProject::TargetFileName(const TDownloadItem& item) const
{
    const QString f = ExpandTemplate(QStringLiteral("{FileName}"), item);
    const QString& templ = IsInternal(item.Url()) ? FSettings.IntFileName() : FSettings.ExtFileName();
    QString n = CollapseDoubled(SanitizeFileName(ExpandTemplate(templ, item), u'-'), u'-');
    // When the expanded name maps to no type with an extension, the extension of the type the
    // default name maps to is appended.
    if (TMimeTypes::GetExtension(MimeTypes().Get(n)).isEmpty())
        n += TMimeTypes::GetExtension(MimeTypes().Get(f));
    // "." and ".." would name the folder or its parent.
    if (!n.isEmpty() && n.count(u'.') == n.size())
        n.prepend(u'_');
    return n;
}

QString TVQProject::ApplyAutoNumber(const QString& path)
{
    const QString marker = AutoNumberMarker();
    // Only the first marker is numbered.
    const qsizetype at = path.indexOf(marker);
    if (at < 0)
        return path;
    QString key = path;
    key.remove(at, marker.size());
    qint32 n = 0;
    // The counter is keyed by the path without the marker, starting from 0 for a key not yet seen.
    FAutoFileNames.TryGetValue(key, n);
    ++n;
    FAutoFileNames.AddOrSetValue(key, n);
    // Example: "D:\x\#AutoNo#.jpg" keys on "D:\x\.jpg" and gives "D:\x\001.jpg", then "002" on the
    // next call. %.3d pads to three digits, and 1000 prints in full.
    return key.insert(at, QString::asprintf("%.3d", n));
}
