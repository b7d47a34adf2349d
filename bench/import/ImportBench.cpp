// Import benchmark: project documents (".skprj") of 40,000 and 200,000 starting addresses, read
// by the engine (ImportProject) and imported by skarvo-cli into a fresh data folder, and a small
// document that names a tree path of 20,000 folders, which skarvo-cli must refuse. Prints wall
// time, CPU time and peak memory of each (skarvo-cli: the fastest of three runs). No other tool reads these documents, so there is no
// peer: the figures stand against the targets.
// Targets: a 40,000-address import under a second; the import's time grows in proportion to
// the addresses (200,000 take about five times as long); the deep path refused in well under a
// second and a few tens of MB.
//
// Usage: bench_import   (SKARVO_CLI=path to run another skarvo-cli)

#include "../BenchSupport.h"

#include "project/Project.h"
#include "project/ProjectExport.h"
#include "project/ProjectTree.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

bool WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A document as the export writes it, with count addresses of gallery pages.
QByteArray Document(int count, const QByteArray& path = {})
{
    QByteArray text = "[General]\r\nTitle=\"Galleries\"\r\nDestinationDir=\"\\Galleries\"\r\nRepositoryId=0\r\n"
                      "FormatVersion=4.0\r\n";
    if (!path.isEmpty())
        text += "Path=\"" + path + "\"\r\n";
    text += "\r\n[StartingAddresses]\r\nCount=" + QByteArray::number(count) + "\r\n";
    for (int i = 1; i <= count; ++i)
        text += "URL" + QByteArray::number(i) + "=\"http://pics.example/a/" + QByteArray::number(i * 7919 % 1000003) + "/\"\r\n";
    text += "ManualLogin=0\r\n\r\n[ScanSettings]\r\nScanDepth=2\r\n\r\n[FileTypes]\r\nMimeTypes=\"image/jpeg\"\r\n";
    return text;
}

QString CliPath()
{
    const QByteArray path = qgetenv("SKARVO_CLI");
    return path.isEmpty() ? QStringLiteral(SKARVO_CLI_PATH) : QString::fromLocal8Bit(path);
}

// skarvo-cli import of the document into a fresh data folder; the fastest of three runs, since
// the machine may be shared.
bench::TUsage CliImport(const QString& root, const QString& name, const QString& document)
{
    bench::TUsage best;
    for (int run = 0; run < 3; ++run) {
        const QString data = root + QStringLiteral("/data-%1-%2").arg(name).arg(run);
        QDir().mkpath(data);
        const bench::TUsage usage =
            bench::Measure({CliPath(), QStringLiteral("--data-dir"), data, QStringLiteral("import"), document});
        if (run == 0 || usage.Wall < best.Wall)
            best = usage;
    }
    return best;
}

double CpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void PrintRow(const char* what, const bench::TUsage& usage, const char* expected)
{
    std::printf("%-42s %9.3f %9.3f %9.1f  %s\n", what, usage.Wall, usage.Cpu, usage.PeakMB,
                usage.Ok ? "imported" : expected);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    // skarvo-cli keeps everything in its data folder; a home of its own keeps the user's untouched.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, root.path().toLocal8Bit());

    const struct
    {
        const char* Name;
        int Count;
    } sizes[] = {{"40k", 40000}, {"200k", 200000}};
    QByteArray deepPath;
    for (int i = 0; i < 20000; ++i)
        deepPath += i ? "/f" : "f";
    const QString deep = root.filePath(QStringLiteral("deep.skprj"));
    if (!WriteFile(deep, Document(1, deepPath)))
        return 1;

    std::printf("%-42s %9s %9s %9s\n", "", "wall s", "cpu s", "peak MB");
    for (const auto& size : sizes) {
        const QString document = root.filePath(QStringLiteral("%1.skprj").arg(QLatin1String(size.Name)));
        const QByteArray text = Document(size.Count);
        if (!WriteFile(document, text))
            return 1;
        const QByteArray what = "skarvo-cli import, " + QByteArray::number(size.Count) + " addresses ("
            + QByteArray::number(text.size() / 1024) + " KB)";
        PrintRow(what.constData(), CliImport(root.path(), QLatin1String(size.Name), document), "FAILED");
    }
    PrintRow("skarvo-cli import, path of 20,000 folders", CliImport(root.path(), QStringLiteral("deep"), deep),
             "refused");

    // The engine alone: reading the document into a project, as the desktop program does.
    for (const auto& size : sizes) {
        const QString document = root.filePath(QStringLiteral("%1.skprj").arg(QLatin1String(size.Name)));
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = CpuSeconds();
        QString path, version;
        const std::unique_ptr<TVQProject> project = ImportProject(ReadLinesFile(document), path, version);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        std::printf("%-42s %9.3f %9.3f\n",
                    QByteArray("ImportProject, " + QByteArray::number(project->StartUrls().Count()) + " addresses")
                        .constData(),
                    seconds, CpuSeconds() - cpuBefore);
    }
    return 0;
}
