/*
 * Turns the program's image indexes and action names into SVG icons from the resource folder,
 * keeping each index's icon in a cache after its first lookup.
 */
#include "ui/ProgramImages.h"

#include "project/ProjectTree.h"

#include <QHash>

namespace {

// Builds the resource path from the bare name, so "state-stopped" loads
// ":/icons/state-stopped.svg".
QIcon Svg(const QString& name)
{
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(name));
}

} // namespace

QIcon ProgramIcon(int imageIndex)
{
    // Indexes shared between the tree and the download list mean the same state: 3 stopped
    // (a project, an idle slot), 5 waiting, 6 under way.
    static const QHash<int, QString> names = {
        {TreeImage::ProjectStopped, QStringLiteral("state-stopped")},
        {TreeImage::ProjectQueued, QStringLiteral("state-queued")},
        {TreeImage::ProjectStarted, QStringLiteral("state-started")},
        {7, QStringLiteral("download-verify")},
        {TreeImage::ProjectFinished, QStringLiteral("state-finished")},
        {TreeImage::ProjectFailed, QStringLiteral("state-failed")},
        {TreeImage::ProjectRoot, QStringLiteral("node-root")},
        {TreeImage::Folder, QStringLiteral("node-folder")},
        {TreeImage::FolderOpen, QStringLiteral("node-folder-open")},
        {ProgramImage::Flowing, QStringLiteral("download-flowing")},
        {TreeImage::Archive, QStringLiteral("node-archive")},
        {TreeImage::Browser, QStringLiteral("node-browser")},
        {ProgramImage::StripDetailed, QStringLiteral("strip-collapse")},
        {ProgramImage::StripCompact, QStringLiteral("strip-expand")},
        {ProgramImage::BrowserPage, QStringLiteral("node-browser")},
    };
    // Filled lazily, one entry per index asked for; unknown indexes are stored too, as null icons.
    static QHash<int, QIcon> cache;
    const auto found = cache.constFind(imageIndex);
    if (found != cache.constEnd())
        return *found;
    // An index missing from names yields an empty string, which selects the null QIcon below.
    const QString name = names.value(imageIndex);
    return cache[imageIndex] = name.isEmpty() ? QIcon() : Svg(name);
}

QIcon ActionIcon(const QString& name)
{
    // Prefixes the name, so ActionIcon("open") loads ":/icons/action-open.svg"; nothing here
    // caches it.
    return Svg(QStringLiteral("action-") + name);
}
