// Download benchmark: Skarvo's download manager and wget2 fetch the same URL lists from nginx on
// 127.0.0.1 with 5 connections and no bandwidth limit, over HTTP and over HTTPS (a CA and a
// server certificate made at run time; both tools trust that CA and check the certificate):
// 2,000 files of 20 KB and 20 files of 50 MB. The two tools take turns, run after run, and the
// median of each one's runs counts. Prints wall time, files per second, MB/s and CPU seconds of
// each, their ratio, the load average while they ran, and whether the manager left file
// descriptors open. Targets: at most 1.1 times wget2's time on the small files, at least its
// rate on the large ones.
//
// Usage: bench_download [small-count large-count]   (needs nginx, wget2 and openssl: make bench)

#include "../BenchSupport.h"
#include "download/DownloadManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>


#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

constexpr int kConnections = 5;

struct TSet
{
    QString Name;
    int Count;
    qint64 Size;
    // Each tool's median run counts. A small-file run takes a fraction of a second, where one
    // scheduling hiccup on a busy machine shows; more runs make the figure steadier.
    int Runs;
};

struct TResult
{
    double Wall = 0;
    double Cpu = 0;
    int Files = 0;
    qint64 Bytes = 0;
};

double OwnCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return bench::Seconds(usage.ru_utime) + bench::Seconds(usage.ru_stime);
}

// Writes the files of a set: random content, so nothing along the way can compress it.
QStringList MakeFiles(const QString& root, const TSet& set, const QByteArray& block)
{
    QDir().mkpath(root + u'/' + set.Name);
    QStringList paths;
    for (int i = 0; i < set.Count; ++i) {
        const QString path = QStringLiteral("/%1/%2-%3.bin").arg(set.Name).arg(set.Name).arg(i, 5, 10, QChar(u'0'));
        QFile file(root + path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        // Each file starts at another offset of the block, so no two are alike.
        const qint64 step = block.size() - 97;
        for (qint64 left = set.Size; left > 0; left -= step)
            file.write(block.constData() + (i % 97), qMin(left, step));
        paths << path;
    }
    return paths;
}

// The files and bytes in a folder, to check that a run fetched everything.
void Count(const QString& dir, TResult& result)
{
    const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files);
    result.Files = int(files.size());
    for (const QFileInfo& f : files)
        result.Bytes += f.size();
}

TResult RunSkarvo(const QStringList& urls, const QString& out, const QString& caFile)
{
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    TDownloadManager manager;
    manager.TrustedCertificates = caFile;
    manager.SetMaxConcurrents(kConnections);
    manager.SetAttempts(1);
    qsizetype next = 0;
    int finished = 0;
    // Fed one item at a time as connections come free, and each removed when done: the way a
    // crawl uses the manager.
    manager.OnMoreItemsNeeded = [&](TDownloadManager& dm) {
        if (next >= urls.size())
            return;
        auto* item = new TDownloadItem;
        item->SetUrl(urls[next++]);
        item->SetLocalDir(out);
        dm.Add(item);
        item->Start();
    };
    manager.OnDone = [&](TDownloadItem& item, const QString& method) {
        if (method == u"GET") {
            ++finished;
            item.Del();
        }
    };
    manager.OnFailed = [&](TDownloadItem& item, const QString&) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(item.Url()));
        ++finished;
        item.Del();
    };
    const double cpu = OwnCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    manager.Refresh();
    while (finished < urls.size())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    TResult result;
    result.Wall = double(clock.nsecsElapsed()) / 1e9;
    result.Cpu = OwnCpuSeconds() - cpu;

    Count(out, result);
    return result;
}

std::optional<TResult> RunWget2(const QString& listFile, const QString& out, const QString& caFile)
{
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    const bench::TUsage usage =
        bench::Measure({QStringLiteral("wget2"), QStringLiteral("--no-config"), QStringLiteral("--quiet"),
                        QStringLiteral("--max-threads=%1").arg(kConnections), QStringLiteral("--tries=1"),
                        QStringLiteral("--no-directories"), QStringLiteral("--no-hsts"), QStringLiteral("--no-hpkp"),
                        QStringLiteral("--no-tcp-fastopen"), QStringLiteral("--no-ocsp"),
                        QStringLiteral("--check-certificate"), QStringLiteral("--ca-certificate=") + caFile,
                        QStringLiteral("--directory-prefix=") + out, QStringLiteral("--input-file=") + listFile},
                       false);
    if (usage.Wall == 0)
        return std::nullopt;
    TResult result;
    result.Wall = usage.Wall;
    result.Cpu = usage.Cpu;
    Count(out, result);
    return result;
}

void Print(const char* who, const TResult& r)
{
    std::printf("  %-8s %6d files %8.1f MB  %7.2f s  %9.1f files/s  %8.1f MB/s  %6.2f CPU s\n", who, r.Files,
                double(r.Bytes) / 1048576.0, r.Wall, r.Files / r.Wall, double(r.Bytes) / 1048576.0 / r.Wall, r.Cpu);
}

// The median run of each figure.
TResult MedianOf(const QList<TResult>& runs)
{
    QList<double> wall;
    QList<double> cpu;
    for (const TResult& r : runs) {
        wall << r.Wall;
        cpu << r.Cpu;
    }
    TResult result = runs.first();
    result.Wall = bench::Median(wall);
    result.Cpu = bench::Median(cpu);
    // Every run must have fetched everything.
    for (const TResult& r : runs)
        if (r.Files != result.Files || r.Bytes != result.Bytes)
            result.Files = -1;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QList<TSet> sets = {{QStringLiteral("small"), 2000, 20 * 1024, 7}, {QStringLiteral("large"), 20, 50 * 1048576, 3}};
    if (argc == 3) {
        sets[0].Count = std::atoi(argv[1]);
        sets[1].Count = std::atoi(argv[2]);
    }

    QTemporaryDir work;
    const QString root = work.path();
    // nginx's workers run as an unprivileged user when started by root.
    QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    QByteArray block(1048576 + 97, Qt::Uninitialized);
    QRandomGenerator generator(1977);
    generator.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);

    std::printf("Download benchmark: nginx on 127.0.0.1, %d connections, no limit; the tools take turns, "
                "medians of their runs\n",
                kConnections);
    QList<QStringList> paths;
    for (const TSet& set : sets)
        paths << MakeFiles(root + QStringLiteral("/www"), set, block);
    const bench::TTestPki pki(root);
    if (!pki.Ok) {
        std::fprintf(stderr, "cannot make the certificates (install openssl with make bench)\n");
        return 1;
    }
    const bench::TNginx nginx(root, false, &pki);
    if (!nginx.Running()) {
        std::fprintf(stderr, "nginx did not start (install it with make bench)\n");
        return 1;
    }

    const int descriptorsBefore = bench::OpenDescriptors();
    bool ok = true;
    for (qsizetype s = 0; s < sets.size(); ++s) {
        for (const bool tls : {false, true}) {
            const TSet& set = sets[s];
            const QString scheme = tls ? QStringLiteral("https") : QStringLiteral("http");
            const quint16 port = tls ? nginx.TlsPort() : nginx.Port();
            QStringList urls;
            for (const QString& path : paths[s])
                urls << QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port).arg(path);
            const QString listFile = root + u'/' + set.Name + u'-' + scheme + QStringLiteral(".list");
            QFile list(listFile);
            if (!list.open(QIODevice::WriteOnly))
                return 1;
            list.write(urls.join(u'\n').toUtf8() + '\n');
            list.close();

            const double loadBefore = bench::LoadAverage();
            QList<TResult> skarvoRuns;
            QList<TResult> wget2Runs;
            bool haveWget2 = true;
            // Turns alternate which tool goes first, so neither always meets a warm or a cold cache.
            for (int run = 0; run < set.Runs; ++run) {
                const auto skarvo = [&] {
                    skarvoRuns << RunSkarvo(urls, root + QStringLiteral("/out-skarvo"), pki.CaFile);
                };
                const auto wget2 = [&] {
                    const std::optional<TResult> r = RunWget2(listFile, root + QStringLiteral("/out-wget2"), pki.CaFile);
                    if (r)
                        wget2Runs << *r;
                    else
                        haveWget2 = false;
                };
                if (run % 2 == 0) {
                    skarvo();
                    if (haveWget2)
                        wget2();
                } else {
                    if (haveWget2)
                        wget2();
                    skarvo();
                }
            }
            const TResult skarvo = MedianOf(skarvoRuns);
            std::printf("%s over %s: %d files of %lld KB, median of %d runs, load average %.2f before, %.2f after\n",
                        qPrintable(set.Name), qPrintable(scheme.toUpper()), set.Count, set.Size / 1024, set.Runs,
                        loadBefore, bench::LoadAverage());
            Print("Skarvo", skarvo);
            const qint64 expected = qint64(set.Count) * set.Size;
            if (skarvo.Files != set.Count || skarvo.Bytes != expected) {
                std::printf("  Skarvo fetched %d files, %lld bytes in some run; expected %d, %lld\n", skarvo.Files,
                            skarvo.Bytes, set.Count, expected);
                ok = false;
            }
            if (!haveWget2 || wget2Runs.isEmpty()) {
                std::printf("  wget2    not found (install it with make bench)\n");
                continue;
            }
            const TResult wget2 = MedianOf(wget2Runs);
            Print("wget2", wget2);
            const double ratio = skarvo.Wall / wget2.Wall;
            const double target = s == 0 ? 1.1 : 1.0;
            std::printf("  time Skarvo / wget2: %.2f (target at most %.1f) %s; CPU Skarvo / wget2: %.2f\n", ratio,
                        target, ratio <= target ? "met" : "NOT MET", skarvo.Cpu / wget2.Cpu);
        }
    }
    // Every manager has ended: its workers and their connections with it.
    const int descriptorsAfter = bench::OpenDescriptors();
    std::printf("file descriptors open before the runs %d, after %d: %s\n", descriptorsBefore, descriptorsAfter,
                descriptorsAfter <= descriptorsBefore ? "none left open" : "LEAKED");
    return ok && descriptorsAfter <= descriptorsBefore ? 0 : 1;
}
