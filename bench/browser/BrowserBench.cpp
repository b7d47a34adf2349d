// Browser parser benchmark: skarvo-cli crawls a generated website from nginx on 127.0.0.1 with
// its pages parsed in hidden browser pages (--parser browser), with 1, 3 and 6 browser
// instances: 200 gallery pages whose 20 pictures each (and the links to the other pages) exist
// only once the page's script has run. Prints pages per second, peak memory of the whole
// process tree (skarvo-cli and the browser engine's processes, sampled) and, on a static copy
// of the same site (the same pictures written into the HTML), the ratio to the classic
// parser's time. The machine's load average is printed beside the figures: other work on the
// machine slows the browser pages.
// Targets: at least 10 pages per second with 3 instances, peak memory under 1.5 GB with 6.
//
// Usage: bench_browser [pages [instances...]]   (needs nginx: make bench; SKARVO_CLI=path to run another build)

#include "../BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

namespace {

constexpr int kPicturesPerPage = 20;
constexpr int kConnections = 5;

QString PageName(int p)
{
    return QStringLiteral("p%1.html").arg(p, 3, 10, QChar(u'0'));
}

QString PictureName(int p, int k)
{
    return QStringLiteral("img/p%1-%2.jpg").arg(p, 3, 10, QChar(u'0')).arg(k, 2, 10, QChar(u'0'));
}

// The site twice: www/dyn (each page builds its gallery and its links with a script) and
// www/static (the same elements written in the HTML). Page 0 links every other page.
bool MakeSite(const QString& www, int pages)
{
    QRandomGenerator random(2026);
    QByteArray block(65536, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    for (const char* kind : {"dyn", "static"}) {
        const QString dir = www + u'/' + QLatin1String(kind);
        QDir().mkpath(dir + QStringLiteral("/img"));
        const bool scripted = QLatin1String(kind) == QLatin1String("dyn");
        for (int p = 0; p < pages; ++p) {
            QStringList links;
            if (p == 0)
                for (int q = 1; q < pages; ++q)
                    links << PageName(q);
            QStringList pictures;
            for (int k = 0; k < kPicturesPerPage; ++k) {
                pictures << PictureName(p, k);
                const qint64 size = 2048 + random.bounded(6 * 1024);
                if (!bench::WriteFile(dir + u'/' + PictureName(p, k), "BENCH" + block.mid(int(k * 131 % 32768), int(size))))
                    return false;
            }
            QByteArray html = "<!DOCTYPE html>\n<html><head><title>Gallery " + QByteArray::number(p) + "</title></head><body>\n";
            if (scripted) {
                html += "<div id=\"g\"></div><script>\nconst pictures = [\"" + pictures.join(QStringLiteral("\",\"")).toUtf8()
                    + "\"];\nconst links = [" + (links.isEmpty() ? QByteArray() : "\"" + links.join(QStringLiteral("\",\"")).toUtf8() + "\"")
                    + "];\nconst g = document.getElementById('g');\n"
                      "for (const p of pictures) { const a = document.createElement('a'); a.href = p;"
                      " const i = document.createElement('img'); i.src = p; i.width = 160; i.height = 120;"
                      " a.appendChild(i); g.appendChild(a); }\n"
                      "for (const l of links) { const a = document.createElement('a'); a.href = l;"
                      " a.textContent = l; g.appendChild(a); }\n</script>\n";
            } else {
                for (const QString& picture : pictures)
                    html += QStringLiteral("<a href=\"%1\"><img src=\"%1\" width=\"160\" height=\"120\"></a>\n").arg(picture).toUtf8();
                for (const QString& link : links)
                    html += QStringLiteral("<a href=\"%1\">%1</a>\n").arg(link).toUtf8();
            }
            html += "</body></html>\n";
            if (!bench::WriteFile(dir + u'/' + PageName(p), html))
                return false;
        }
    }
    return true;
}

// Resident memory of a process and every process below it, in MB. The tree is walked from its
// root (each thread's children), so sampling costs little beside the processes measured.
double TreeRssMB(pid_t root)
{
    qint64 pages = 0;
    QList<pid_t> todo{root};
    while (!todo.isEmpty()) {
        const pid_t pid = todo.takeLast();
        QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
        if (!statm.open(QIODevice::ReadOnly))
            continue;
        pages += statm.readAll().split(' ').value(1).toLongLong();
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks + u'/' + task + QStringLiteral("/children"));
            if (children.open(QIODevice::ReadOnly))
                for (const QByteArray& child : children.readAll().split(' '))
                    if (const pid_t c = child.trimmed().toInt(); c > 0)
                        todo.append(c);
        }
    }
    return double(pages) * double(::sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// Runs the program to its end, sampling the memory of its process tree every 50 ms.
bench::TUsage MeasureTree(const QStringList& arguments)
{
    bench::TUsage result;
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = bench::Spawn(arguments, true);
    if (pid < 0)
        return result;
    std::atomic<bool> done{false};
    double peak = 0;
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak, TreeRssMB(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    done = true;
    sampler.join();
    result.Wall = double(clock.nsecsElapsed()) / 1e9;
    result.Cpu = bench::Seconds(usage.ru_utime) + bench::Seconds(usage.ru_stime);
    result.PeakMB = peak;
    result.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

int CountPictures(const QString& dir)
{
    int n = 0;
    QDirIterator it(dir, {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

struct TRun : bench::TUsage
{
    int Pictures = 0;
};

std::optional<TRun> Crawl(const QString& root, const QString& url, const QString& parser, int instances)
{
    const QString data = root + QStringLiteral("/skarvo-data");
    const QString out = root + QStringLiteral("/out");
    QDir(data).removeRecursively();
    QDir(out).removeRecursively();
    QDir().mkpath(data);
    const QString cli = qEnvironmentVariableIsSet("SKARVO_CLI") ? qEnvironmentVariable("SKARVO_CLI")
                                                                : QStringLiteral(SKARVO_CLI_PATH);
    if (!bench::WriteFile(data + QStringLiteral("/skarvo.ini"), "[General]\nAttempts=1\n"))
        return std::nullopt;
    if (!bench::Measure({cli, QStringLiteral("--data-dir"), data, QStringLiteral("new"), url, QStringLiteral("--title"),
                         QStringLiteral("Bench"), QStringLiteral("--depth"), QStringLiteral("2"), QStringLiteral("--types"),
                         QStringLiteral("image/jpeg"), QStringLiteral("--min-size"), QStringLiteral("0"),
                         QStringLiteral("--min-width"), QStringLiteral("0"), QStringLiteral("--min-height"),
                         QStringLiteral("0"), QStringLiteral("--parser"), parser, QStringLiteral("--browser-instances"),
                         QString::number(instances), QStringLiteral("--dest"), out})
             .Ok)
        return std::nullopt;
    TRun run;
    static_cast<bench::TUsage&>(run) =
        MeasureTree({cli, QStringLiteral("--data-dir"), data, QStringLiteral("start"), QStringLiteral("Bench"),
                     QStringLiteral("--connections"), QString::number(kConnections), QStringLiteral("--quiet")});
    run.Pictures = CountPictures(out);
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int pages = argc >= 2 ? std::max(2, std::atoi(argv[1])) : 200;

    QTemporaryDir work;
    const QString root = work.path();
    bench::OpenToNginx(root);
    if (!MakeSite(root + QStringLiteral("/www"), pages)) {
        std::fprintf(stderr, "cannot write the website\n");
        return 1;
    }
    const bench::TNginx nginx(root, true);
    if (!nginx.Running()) {
        std::fprintf(stderr, "nginx did not start (install it with make bench)\n");
        return 1;
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(nginx.Port());
    const int pictures = pages * kPicturesPerPage;
    std::printf("Browser parser benchmark: nginx on 127.0.0.1, %d script-built gallery pages of %d pictures, "
                "%d connections; load average before: %.2f\n",
                pages, kPicturesPerPage, kConnections, bench::LoadAverage());

    bool ok = true;
    const std::optional<TRun> classic = Crawl(root, base + QStringLiteral("static/p000.html"), QStringLiteral("simple"), 1);
    if (!classic || classic->Pictures != pictures) {
        std::printf("  classic parser on the static copy could not run or missed pictures\n");
        return 1;
    }
    std::printf("  classic, static copy   %7.2f s  %6.1f pages/s  %7.1f MB peak  %d pictures\n", classic->Wall,
                pages / classic->Wall, classic->PeakMB, classic->Pictures);
    QList<int> counts;
    for (int i = 2; i < argc; ++i)
        counts << std::clamp(std::atoi(argv[i]), 1, 10);
    if (counts.isEmpty())
        counts = {1, 3, 6};
    for (const int instances : counts) {
        const std::optional<TRun> run = Crawl(root, base + QStringLiteral("dyn/p000.html"), QStringLiteral("browser"), instances);
        if (!run) {
            std::printf("  skarvo-cli could not run\n");
            return 1;
        }
        const double rate = pages / run->Wall;
        std::printf("  browser, %d instance%s  %7.2f s  %6.1f pages/s  %7.1f MB peak  %d pictures  "
                    "cpu %.1f s  time / classic %.1f  (load average %.2f)%s\n",
                    instances, instances == 1 ? " " : "s", run->Wall, rate, run->PeakMB, run->Pictures, run->Cpu,
                    run->Wall / classic->Wall, bench::LoadAverage(), run->Ok ? "" : "  (exit status not 0)");
        if (run->Pictures != pictures) {
            std::printf("    expected %d pictures\n", pictures);
            ok = false;
        }
        if (instances == 3)
            std::printf("    pages per second %.1f (target at least 10) %s\n", rate, rate >= 10 ? "met" : "NOT MET");
        if (instances == 6)
            std::printf("    peak memory %.0f MB (target under 1536) %s\n", run->PeakMB,
                        run->PeakMB < 1536 ? "met" : "NOT MET");
    }
    return ok ? 0 : 1;
}
