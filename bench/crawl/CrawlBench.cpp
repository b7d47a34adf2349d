// Crawl benchmark: skarvo-cli, wget2 and HTTrack fetch the same generated website from nginx on
// 127.0.0.1 with 5 connections, each into a fresh folder: 1,000 pages, each linking 10 other
// pages and 10 JPEG pictures of 5-50 KB (10,000 pictures), plus three 20 MB videos linked from
// the first page. Skarvo and wget2 take turns, three runs each, and the median of each figure
// counts; HTTrack runs once, cut after ten minutes. Prints wall time, CPU time, peak memory and
// files downloaded for each, the ratios, the load average while they ran, and whether Skarvo's
// pictures are wget2's.
// Targets: Skarvo's wall time at most 1.1 times wget2's, its CPU time at most 1.2 times, peak
// memory under 150 MB.
//
// Usage: bench_crawl [pages]   (needs nginx, wget2 and httrack: make bench; SKARVO_CLI=path to
// run another skarvo-cli; SKARVO_BENCH_NO_HTTRACK=1 leaves HTTrack's ten minutes out)

#include "../BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

constexpr int kConnections = 5;
constexpr int kLinksPerPage = 10;
constexpr int kPicturesPerPage = 10;
constexpr int kPagesPerPicture = 1;
constexpr int kVideos = 3;
constexpr qint64 kVideoSize = 20 * 1048576;
constexpr int kHttrackMaxSeconds = 600;
// Skarvo and wget2 run this often each, taking turns, and the median counts: the machine may be
// shared.
constexpr int kRuns = 3;

struct TResult : bench::TUsage
{
    int Pictures = 0;
    int Videos = 0;
    QSet<QString> PictureNames;
};

// The website: pages p0000.html ..., pictures img/i00000.jpg ..., videos video/v0.mp4 ...
// Written from one small block: a large buffer here would count in every child's peak memory,
// since a spawned child starts out with this process's memory until it runs its program.
bool MakeSite(const QString& www, int pages)
{
    QDir().mkpath(www + QStringLiteral("/img"));
    QDir().mkpath(www + QStringLiteral("/video"));
    QRandomGenerator random(1977);
    QByteArray block(1048576, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);

    const int pictures = pages * kPicturesPerPage / kPagesPerPicture;
    for (int i = 0; i < pictures; ++i) {
        const qint64 size = 5 * 1024 + qint64(random.bounded(45 * 1024 + 1));
        // A marker ahead of the random bytes: no reader takes them for a real picture header.
        const QByteArray content = "BENCH" + block.mid(i * 97 % (block.size() - size), size - 5);
        if (!bench::WriteFile(www + QStringLiteral("/img/i%1.jpg").arg(i, 5, 10, QChar(u'0')), content))
            return false;
    }
    for (int v = 0; v < kVideos; ++v) {
        QFile video(www + QStringLiteral("/video/v%1.mp4").arg(v));
        if (!video.open(QIODevice::WriteOnly))
            return false;
        video.write("BENCH");
        for (qint64 left = kVideoSize - 5; left > 0; left -= block.size() - v)
            video.write(block.constData() + v, std::min<qint64>(left, block.size() - v));
    }

    for (int p = 0; p < pages; ++p) {
        QByteArray html = "<!DOCTYPE html>\n<html><head><title>Page " + QByteArray::number(p) + "</title></head><body>\n";
        // The next page first, so every page is reached, then pages spread over the site.
        for (int k = 0; k < kLinksPerPage; ++k) {
            const int target = k == 0 ? (p + 1) % pages : (p * 31 + k * 97 + 7) % pages;
            html += QStringLiteral("<a href=\"p%1.html\">page %1</a>\n").arg(target, 4, 10, QChar(u'0')).toUtf8();
        }
        for (int k = 0; k < kPicturesPerPage; ++k) {
            const int picture = (p * kPicturesPerPage / kPagesPerPicture + k) % pictures;
            html += QStringLiteral("<img src=\"img/i%1.jpg\" alt=\"\">\n").arg(picture, 5, 10, QChar(u'0')).toUtf8();
        }
        if (p == 0)
            for (int v = 0; v < kVideos; ++v)
                html += QStringLiteral("<a href=\"video/v%1.mp4\">video %1</a>\n").arg(v).toUtf8();
        html += "</body></html>\n";
        if (!bench::WriteFile(www + QStringLiteral("/p%1.html").arg(p, 4, 10, QChar(u'0')), html))
            return false;
    }
    return true;
}

// Pictures and videos anywhere below the folder (HTTrack keeps the site's folders).
void CountFiles(const QString& dir, TResult& result)
{
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.suffix() == u"jpg") {
            ++result.Pictures;
            result.PictureNames.insert(info.fileName());
        } else if (info.suffix() == u"mp4") {
            ++result.Videos;
        }
    }
}

std::optional<TResult> RunSkarvo(const QString& root, const QString& url)
{
    const QString data = root + QStringLiteral("/skarvo-data");
    const QString out = root + QStringLiteral("/out-skarvo");
    QDir(data).removeRecursively();
    QDir(out).removeRecursively();
    QDir().mkpath(data);
    // SKARVO_CLI picks another build, for comparing two versions on the same site.
    const QString cli = qEnvironmentVariableIsSet("SKARVO_CLI") ? qEnvironmentVariable("SKARVO_CLI")
                                                                : QStringLiteral(SKARVO_CLI_PATH);
    if (!bench::WriteFile(data + QStringLiteral("/skarvo.ini"), "[General]\nAttempts=1\n"))
        return std::nullopt;
    if (!bench::Measure({cli, QStringLiteral("--data-dir"), data, QStringLiteral("new"), url, QStringLiteral("--title"),
                  QStringLiteral("Bench"), QStringLiteral("--depth"), QStringLiteral("all"), QStringLiteral("--types"),
                  QStringLiteral("image/jpeg,video/mp4"), QStringLiteral("--min-size"), QStringLiteral("0"),
                  QStringLiteral("--min-width"), QStringLiteral("0"), QStringLiteral("--min-height"), QStringLiteral("0"),
                  QStringLiteral("--parser"), QStringLiteral("simple"), QStringLiteral("--dest"), out})
             .Ok)
        return std::nullopt;
    TResult result;
    static_cast<bench::TUsage&>(result) =
        bench::Measure({cli, QStringLiteral("--data-dir"), data, QStringLiteral("start"), QStringLiteral("Bench"),
                        QStringLiteral("--connections"), QString::number(kConnections), QStringLiteral("--quiet")});
    CountFiles(out, result);
    return result;
}

// A peer's run into a fresh output folder; nullopt when the peer is not installed.
std::optional<TResult> RunPeer(const QString& out, const QStringList& arguments)
{
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    TResult result;
    static_cast<bench::TUsage&>(result) = bench::Measure(arguments);
    if (result.Wall == 0)
        return std::nullopt;
    CountFiles(out, result);
    return result;
}

std::optional<TResult> RunWget2(const QString& root, const QString& url)
{
    const QString out = root + QStringLiteral("/out-wget2");
    // Pages must be accepted for wget2 to follow their links; it keeps them on disk.
    return RunPeer(out, {QStringLiteral("wget2"), QStringLiteral("--no-config"), QStringLiteral("--quiet"),
                         QStringLiteral("--recursive"), QStringLiteral("--level=inf"), QStringLiteral("--no-parent"),
                         QStringLiteral("--accept=html,jpg,mp4"), QStringLiteral("--max-threads=%1").arg(kConnections),
                         QStringLiteral("--tries=1"), QStringLiteral("--robots=off"), QStringLiteral("--no-hsts"),
                         QStringLiteral("--no-hpkp"), QStringLiteral("--no-tcp-fastopen"),
                         QStringLiteral("--no-host-directories"), QStringLiteral("--directory-prefix=") + out, url});
}

std::optional<TResult> RunHttrack(const QString& root, const QString& url)
{
    const QString out = root + QStringLiteral("/out-httrack");
    // Its built-in limits (connections per second, rate) switched off, as the others have none;
    // it still fetches about two files a second here, so its run is cut after a while.
    return RunPeer(out, {QStringLiteral("httrack"), url, QStringLiteral("-O"), out, QStringLiteral("-c%1").arg(kConnections),
                         QStringLiteral("-r9999"), QStringLiteral("-s0"), QStringLiteral("-%!"), QStringLiteral("-%c0"),
                         QStringLiteral("-E%1").arg(kHttrackMaxSeconds),
                         QStringLiteral("-C0"), QStringLiteral("-I0"), QStringLiteral("-q"), QStringLiteral("-Q"),
                         QStringLiteral("+*.jpg"), QStringLiteral("+*.mp4")});
}

// The median of each figure over the runs; the files of the first run (all must agree).
TResult MedianOf(const QList<TResult>& runs)
{
    QList<double> wall;
    QList<double> cpu;
    QList<double> peak;
    TResult result = runs.first();
    for (const TResult& r : runs) {
        wall << r.Wall;
        cpu << r.Cpu;
        peak << r.PeakMB;
        result.Ok = result.Ok && r.Ok && r.PictureNames == result.PictureNames && r.Videos == result.Videos;
    }
    result.Wall = bench::Median(wall);
    result.Cpu = bench::Median(cpu);
    result.PeakMB = bench::Median(peak);
    return result;
}

void Print(const char* who, const TResult& r, const TResult& skarvo)
{
    std::printf("  %-13s %7.2f s  %7.2f CPU s  %7.1f MB peak  %5d pictures  %d videos%s\n", who, r.Wall, r.Cpu,
                r.PeakMB, r.Pictures, r.Videos, r.Ok ? "" : "  (exit status not 0)");
    if (&r != &skarvo)
        std::printf("           Skarvo / %s: wall %.2f, CPU %.2f, memory %.2f\n", who, skarvo.Wall / r.Wall,
                    skarvo.Cpu / r.Cpu, skarvo.PeakMB / r.PeakMB);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Each figure shows as soon as it is known; HTTrack takes a while.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int pages = argc >= 2 ? std::max(2, std::atoi(argv[1])) : 1000;

    QTemporaryDir work;
    const QString root = work.path();
    bench::OpenToNginx(root);
    if (!MakeSite(root + QStringLiteral("/www"), pages)) {
        std::fprintf(stderr, "cannot write the website\n");
        return 1;
    }

    const double floorMB = bench::Measure({QStringLiteral("true")}).PeakMB;

    const bench::TNginx nginx(root, true);
    if (!nginx.Running()) {
        std::fprintf(stderr, "nginx did not start (install it with make bench)\n");
        return 1;
    }
    const quint16 port = nginx.Port();

    const int pictures = pages * kPicturesPerPage / kPagesPerPicture;
    const QString url = QStringLiteral("http://127.0.0.1:%1/p0000.html").arg(port);
    std::printf("Crawl benchmark: nginx on 127.0.0.1, %d pages, %d pictures of 5-50 KB, %d videos of %lld MB, "
                "%d connections, medians of %d runs each, taking turns (HTTrack: one)\n",
                pages, pictures, kVideos, kVideoSize / 1048576, kConnections, kRuns);
    std::printf("  (peak memory counts at most %.1f MB of this launcher)\n", floorMB);

    bool ok = true;
    const double loadBefore = bench::LoadAverage();
    QList<TResult> skarvoRuns;
    QList<TResult> wget2Runs;
    bool skarvoRan = true;
    bool haveWget2 = true;
    // Turns alternate which tool goes first.
    for (int run = 0; run < kRuns && skarvoRan; ++run) {
        for (int turn = 0; turn < 2; ++turn) {
            if ((run + turn) % 2 == 0) {
                const std::optional<TResult> r = RunSkarvo(root, url);
                skarvoRan = skarvoRan && r;
                if (r)
                    skarvoRuns << *r;
            } else if (haveWget2) {
                const std::optional<TResult> r = RunWget2(root, url);
                haveWget2 = bool(r);
                if (r)
                    wget2Runs << *r;
            }
        }
    }
    std::printf("  load average %.2f before, %.2f after\n", loadBefore, bench::LoadAverage());
    std::optional<TResult> skarvo;
    if (!skarvoRan || skarvoRuns.isEmpty()) {
        std::printf("  skarvo-cli could not run\n");
        ok = false;
    } else {
        skarvo = MedianOf(skarvoRuns);
        Print("Skarvo", *skarvo, *skarvo);
        if (skarvo->Pictures != pictures || skarvo->Videos != kVideos) {
            std::printf("  Skarvo fetched %d pictures and %d videos; expected %d and %d\n", skarvo->Pictures,
                        skarvo->Videos, pictures, kVideos);
            ok = false;
        }
        std::printf("  peak memory %.1f MB (target under 150) %s\n", skarvo->PeakMB,
                    skarvo->PeakMB < 150 ? "met" : "NOT MET");
    }

    if (!haveWget2 || wget2Runs.isEmpty()) {
        std::printf("  wget2    not found (install it with make bench)\n");
    } else if (skarvo) {
        const TResult wget2 = MedianOf(wget2Runs);
        Print("wget2", wget2, *skarvo);
        const double ratio = skarvo->Wall / wget2.Wall;
        const double cpuRatio = skarvo->Cpu / wget2.Cpu;
        std::printf("  time Skarvo / wget2: %.2f (target at most 1.1) %s\n", ratio, ratio <= 1.1 ? "met" : "NOT MET");
        std::printf("  CPU Skarvo / wget2: %.2f (target at most 1.2) %s\n", cpuRatio,
                    cpuRatio <= 1.2 ? "met" : "NOT MET");
        const bool same = skarvo->PictureNames == wget2.PictureNames;
        std::printf("  pictures the same as wget2's: %s\n", same ? "yes" : "NO");
        ok = ok && same;
    }

    if (qEnvironmentVariableIsSet("SKARVO_BENCH_NO_HTTRACK"))
        return ok ? 0 : 1;
    const std::optional<TResult> httrack = RunHttrack(root, url);
    if (!httrack) {
        std::printf("  HTTrack  not found (install it with make bench)\n");
    } else if (skarvo) {
        // Its own clock stops it, a little before ours would say so.
        Print(httrack->Wall >= kHttrackMaxSeconds - 1 ? "HTTrack (cut)" : "HTTrack", *httrack, *skarvo);
    }

    return ok ? 0 : 1;
}
