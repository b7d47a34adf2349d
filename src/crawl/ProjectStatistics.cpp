/*
 * Sums up a project's file list and decides from that sum whether the project is ready to
 * contribute. GetProjectInfo walks the list once, counting favorites and images and collecting
 * extensions into file kinds. CalcReadyToContribute calls it and stores its verdict on the
 * project.
 */
#include "crawl/ProjectStatistics.h"

#include "download/MimeTypes.h"
#include "project/Project.h"

#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace {

QString RoundedAverage(qint64 sum, int count)
{
    // Integer division truncates the mean to a multiple of ten: sum 3215 over 2 gives 1607, then
    // 160, then 1600. The count must be nonzero.
    return QString::number(sum / count / 10 * 10);
}

} // namespace

TProjectInfo GetProjectInfo(TVQProject& project)
{
    TMimeTypes& mime = MimeTypes();
    const TFileList& files = project.FileList();
    TProjectInfo info;
    QSet<QString> exts;
    qint64 longSum = 0;
    qint64 shortSum = 0;
    for (int i = 0; i < files.Count(); ++i) {
        const QString ext = QFileInfo(files.Strings(i)).suffix().toLower();
        if (!ext.isEmpty())
            exts.insert(ext);
        if (files.IsFav(i))
            ++info.Favorites;
        const int w = files.Width(i);
        const int h = files.Height(i);
        // The product is taken in 64 bits so large sizes cannot overflow. A 1x1 entry falls
        // through to the MIME check.
        if (w > 0 && h > 0 && qint64(w) * h >= 2) {
            ++info.ImageCount;
            longSum += std::max(w, h);
            shortSum += std::min(w, h);
        } else if (const QString type = mime.Get(files.Strings(i));
                   type.startsWith(u"image/") || type.startsWith(u"video/")) {
            ++info.ImageCount;
        }
    }
    if (info.ImageCount > 1) {
        info.AvgWidth = RoundedAverage(longSum, info.ImageCount);
        info.AvgHeight = RoundedAverage(shortSum, info.ImageCount);
    }

    bool kinds[4] = {};
    for (const QString& ext : std::as_const(exts)) {
        const QString type = mime.Get(u'.' + ext);
        // Each extension marks one kind: 0 images, 1 video, 2 audio, 3 anything else.
        kinds[type.startsWith(u"image/") ? 0 : type.startsWith(u"video/") ? 1 : type.startsWith(u"audio/") ? 2 : 3] = true;
    }
    static const char* const names[] = {"images", "video", "audio", "other"};
    QStringList present;
    for (int k = 0; k < 4; ++k)
        if (kinds[k])
            present << QString::fromLatin1(names[k]);
    info.FileTypes = present.join(u',');
    info.HasImages = kinds[0];
    return info;
}

bool CalcReadyToContribute(TVQProject& project)
{
    // Once set, the flag stays set. A project with RepositoryId 0 and at least one file also
    // qualifies.
    bool ready = project.ReadyToContribute() || (project.RepositoryId() == 0 && project.FileList().Count() > 0);
    project.SetReadyToContribute(ready);
    if (!ready)
        return false;
    const TProjectInfo info = GetProjectInfo(project);
    // With 30 images averaging a 1700 long side, this is true. Otherwise more than five files is
    // enough.
    ready = info.HasImages && (info.ImageCount > 50 || (info.ImageCount > 20 && info.AvgWidth.toInt() > 1600));
    if (!ready)
        ready = project.FileList().Count() > 5;
    project.SetReadyToContribute(ready);
    return ready;
}
