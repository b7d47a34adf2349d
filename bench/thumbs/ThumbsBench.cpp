// Thumbnail rate of the thumbnail cache against vipsthumbnail (libvips).
//
// Makes JPEG photos of 6000 x 4000 and PNG images of 1000 x 1000 (gradients with noise, so that
// they do not compress to nothing) once into ~/.cache/skarvo-bench/thumbs, where later runs
// find them again. Each set is then thumbnailed to fit 126 x 110 by the cache with its worker
// threads (JPEG quality 90 into a fresh cache file) and by one vipsthumbnail run over the same
// files (JPEG quality 90 files). Figures are thumbnails per second of wall time. Then a project
// of 10,000 photos (links to the photo set under distinct names) is opened in the file list's
// thumbnail view: the time until its first screen shows every thumbnail on it (target under 1 s).
//
// Usage: bench_thumbs [photos [pngs]]   (default 500 and 500; smaller counts for quick runs)

#include "project/Project.h"
#include "viewer/FileListView.h"
#include "viewer/ImageListModel.h"
#include "viewer/ThumbCache.h"

#include "../BenchSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMaxW = 126;
constexpr int kMaxH = 110;

struct TSet
{
    const char* Name;
    int Count;
    int Width;
    int Height;
    const char* Ext;
};

QImage Picture(int w, int h, quint32 seed)
{
    QImage image(w, h, QImage::Format_RGB888);
    QRandomGenerator noise(seed);
    for (int y = 0; y < h; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const quint32 r = noise.generate();
            line[3 * x] = uchar((x * 255 / w + seed * 37 + (r & 15)) & 255);
            line[3 * x + 1] = uchar((y * 255 / h + ((r >> 4) & 15)) & 255);
            line[3 * x + 2] = uchar(((x + y) * 255 / (w + h) + ((r >> 8) & 31)) & 255);
        }
    }
    return image;
}

// The set's files in folder, made on both cores when they are not there from an earlier run.
QStringList MakeSet(const QString& folder, const TSet& set)
{
    QStringList files;
    for (int i = 0; i < set.Count; ++i)
        files << QStringLiteral("%1/%2-%3.%4")
                     .arg(folder, QLatin1String(set.Name))
                     .arg(i, 4, 10, QLatin1Char('0'))
                     .arg(QLatin1String(set.Ext));
    const QString done = QStringLiteral("%1/%2-%3.done").arg(folder, QLatin1String(set.Name)).arg(set.Count);
    if (QFile::exists(done))
        return files;
    std::printf("making %d %s images of %d x %d in %s...\n", set.Count, set.Name, set.Width, set.Height,
                qPrintable(folder));
    std::fflush(stdout);
    std::vector<std::thread> makers;
    for (int t = 0; t < 2; ++t)
        makers.emplace_back([&, t] {
            for (int i = t; i < set.Count; i += 2)
                Picture(set.Width, set.Height, quint32(i)).save(files[i], nullptr, 85);
        });
    for (std::thread& maker : makers)
        maker.join();
    QFile(done).open(QIODevice::WriteOnly);
    return files;
}

struct TResult
{
    int Made = 0;
    double Wall = 0;
};

TResult RunCache(const QStringList& files, const QString& cacheFile)
{
    TThumbCache cache;
    TResult result;
    cache.FOnThumbMade = [&](TThumbCache*, const QString&, const QImage*) { ++result.Made; };
    cache.OpenCacheFile(cacheFile);
    QElapsedTimer clock;
    clock.start();
    for (const QString& file : files)
        cache.GetThumb(file, kMaxW, kMaxH);
    while (cache.QueueCount() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    result.Wall = double(clock.nsecsElapsed()) / 1e9;
    cache.CloseCacheFile();
    return result;
}

// outDir must be a new folder of its own: the thumbnails in it are counted.
std::optional<TResult> RunVips(const QStringList& files, const QString& outDir)
{
    if (!QDir().mkpath(outDir))
        return std::nullopt;
    const QStringList arguments {QStringLiteral("vipsthumbnail"), QStringLiteral("--size"),
                                 QStringLiteral("%1x%2").arg(kMaxW).arg(kMaxH), QStringLiteral("-o"),
                                 outDir + QStringLiteral("/%s.jpg[Q=90]")};
    const bench::TUsage usage = bench::Measure(arguments + files);
    if (!usage.Ok)
        return std::nullopt;
    return TResult {int(QDir(outDir).entryList(QDir::Files).size()), usage.Wall};
}

constexpr int kProjectFiles = 10000;

struct TFirstScreen
{
    double Shown = 0;    // the list painted, thumbnails still coming
    double Filled = 0;   // every thumbnail of the screen made and painted
    double Reopened = 0; // shown again with the thumbnails read from the cache file
};

// Opens the project in a thumbnail view until its first screen holds all its thumbnails; false
// when that takes over a minute.
bool ShowFirstScreen(TVQProject& project, const QString& cacheFile, bool readPositions, double& shown, double& filled)
{
    TFileListView view;
    TThumbCache cache;
    TImageListModel* model = view.Model();
    QSet<QString> waiting;
    cache.FOnThumbMade = [&](TThumbCache*, const QString& path, const QImage*) {
        waiting.remove(path);
        model->ThumbnailArrived(path);
    };
    cache.KeepPositionsIn([&project] { return &project.FileList(); });
    model->ThumbnailFor = [&](int, const QString& path, QSize max) {
        const QImage* thumb = cache.GetThumb(path, max.width(), max.height());
        if (!thumb)
            waiting.insert(path);
        return thumb ? *thumb : QImage();
    };
    view.resize(1000, 700);
    view.show();
    view.ChangeViewStyle(0);
    QElapsedTimer clock;
    clock.start();
    cache.OpenCacheFile(cacheFile);
    if (readPositions)
        cache.ReadThumbList();
    view.ShowProject(&project);
    view.grab(); // the first paint asks for the thumbnails on screen
    shown = double(clock.nsecsElapsed()) / 1e9;
    while (!waiting.isEmpty() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    view.grab();
    filled = double(clock.nsecsElapsed()) / 1e9;
    const bool complete = waiting.isEmpty();
    cache.CloseCacheFile();
    return complete;
}

// A project of kProjectFiles photos (hard links to the photo set under distinct names: distinct
// files for the cache at no cost in disk space) opened, then opened again; nullopt on failure.
std::optional<TFirstScreen> FirstScreen(const QStringList& photos, const QString& workDir)
{
    const QString linkDir = workDir + QStringLiteral("/project");
    if (photos.isEmpty() || !QDir().mkpath(linkDir))
        return std::nullopt;
    TVQProject project;
    for (int i = 0; i < kProjectFiles; ++i) {
        const QString name = linkDir + QStringLiteral("/photo%1.jpg").arg(i, 5, 10, QChar(u'0'));
        if (::link(QFile::encodeName(photos[i % photos.size()]).constData(), QFile::encodeName(name).constData()) != 0)
            return std::nullopt;
        project.FileList().AddRec(name, QStringLiteral("http://127.0.0.1/") + QFileInfo(name).fileName(), QString(), 0,
                                  0, true);
    }
    const QString cacheFile = workDir + QStringLiteral("/project.thumbs");
    TFirstScreen r;
    double reshown = 0; // the list alone; the figure is when its thumbnails are back
    if (!ShowFirstScreen(project, cacheFile, false, r.Shown, r.Filled)
        || !ShowFirstScreen(project, cacheFile, true, reshown, r.Reopened))
        return std::nullopt;
    return r;
}

void Print(const char* who, const TResult& r)
{
    std::printf("  %-14s %5d thumbnails  %7.2f s  %8.1f thumbnails/s\n", who, r.Made, r.Wall, r.Made / r.Wall);
}

} // namespace

int main(int argc, char** argv)
{
    // The file list is a window: drawn off screen when there is no display.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TSet sets[] = {{"photo", 500, 6000, 4000, "jpg"}, {"png", 500, 1000, 1000, "png"}};
    if (argc >= 2)
        sets[0].Count = std::atoi(argv[1]);
    if (argc >= 3)
        sets[1].Count = std::atoi(argv[2]);

    // Gigabytes of pictures: on disk in the user's cache folder, not in a memory-backed one.
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/skarvo-bench/thumbs");
    QDir().mkpath(folder);
    QTemporaryDir work(folder + QStringLiteral("-out-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a work folder beside %s\n", qPrintable(folder));
        return 1;
    }
    std::printf("Thumbnail benchmark: fit into %d x %d, JPEG quality 90, %d threads for Skarvo\n", kMaxW, kMaxH,
                TThumbCache().MaxThreads());
    bool ok = true;
    QStringList photos;
    for (const TSet& set : sets) {
        if (set.Count <= 0)
            continue;
        const QStringList files = MakeSet(folder, set);
        const QString name = QLatin1String(set.Name);
        if (&set == &sets[0])
            photos = files;
        std::printf("%s: %d files of %d x %d\n", set.Name, set.Count, set.Width, set.Height);
        const TResult skarvo = RunCache(files, work.filePath(name + QStringLiteral(".thumbs")));
        Print("Skarvo", skarvo);
        if (skarvo.Made != set.Count) {
            std::printf("  Skarvo made %d thumbnails; expected %d\n", skarvo.Made, set.Count);
            ok = false;
        }
        const std::optional<TResult> vips = RunVips(files, work.filePath(QStringLiteral("vips-") + name));
        if (!vips) {
            std::printf("  vipsthumbnail not found or failed (install it with make bench)\n");
            continue;
        }
        Print("vipsthumbnail", *vips);
        const double ratio = (skarvo.Made / skarvo.Wall) / (vips->Made / vips->Wall);
        std::printf("  rate Skarvo / vipsthumbnail: %.2f (target at least 0.5) %s\n", ratio,
                    ratio >= 0.5 ? "met" : "NOT MET");
    }

    if (!photos.isEmpty()) {
        const std::optional<TFirstScreen> first = FirstScreen(photos, work.path());
        if (!first) {
            std::printf("  first screen of a %d-file project: not shown (links or thumbnails failed)\n", kProjectFiles);
            ok = false;
        } else {
            std::printf("project of %d photos in thumbnail view (1000 x 700 window):\n", kProjectFiles);
            std::printf("  first screen shown in %.3f s (target under 1 s) %s\n", first->Shown,
                        first->Shown < 1.0 ? "met" : "NOT MET");
            std::printf("  its thumbnails made and shown after %.2f s; opened again from the cache file: %.3f s\n",
                        first->Filled, first->Reopened);
        }
    }
    return ok ? 0 : 1;
}
