// Preview speed against vipsthumbnail (libvips).
//
// Makes one 6000 x 4000 JPEG photo (a gradient with noise, so that it does not compress to
// nothing) once into ~/.cache/skarvo-bench/preview and 50 hard links to it under distinct
// names. Then the preview pane (1600 x 1000, shrinking on, as in the main window) shows the
// first photo: the time from the request to the picture painted (target under 150 ms). Then it
// steps through the 50 photos one after the other, each painted before the next is asked for,
// as holding the arrow key does at worst; beside it one vipsthumbnail --size 1920 run over the
// same files. Figures are pictures per second of wall time (target at least 0.7x vipsthumbnail).
//
// Usage: bench_preview [count]   (default 50)

#include "viewer/PreviewPane.h"

#include "../BenchSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

QString MakePhoto(const QString& folder)
{
    const QString file = folder + QStringLiteral("/photo-6000x4000.jpg");
    if (QFile::exists(file))
        return file;
    std::printf("making a 6000 x 4000 photo in %s...\n", qPrintable(folder));
    std::fflush(stdout);
    QImage image(6000, 4000, QImage::Format_RGB888);
    QRandomGenerator noise(7);
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const quint32 r = noise.generate();
            line[3 * x] = uchar((x * 255 / 6000 + (r & 15)) & 255);
            line[3 * x + 1] = uchar((y * 255 / 4000 + ((r >> 4) & 15)) & 255);
            line[3 * x + 2] = uchar(((x + y) * 255 / 10000 + ((r >> 8) & 31)) & 255);
        }
    }
    const QString part = file + QStringLiteral(".part");
    if (!image.save(part, "JPEG", 85) || !QFile::rename(part, file))
        return QString();
    return file;
}

// Shows the file and runs the event loop until its picture is painted; seconds, or -1.
double ShowAndWait(TPreviewPane& pane, const QString& file)
{
    QSignalSpy shown(&pane, &TPreviewPane::PictureShown);
    QElapsedTimer clock;
    clock.start();
    pane.ShowFile(file, ftImage);
    while (shown.isEmpty() && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (shown.isEmpty() || pane.CurrentFileType() == ftError)
        return -1;
    pane.repaint();
    return double(clock.nsecsElapsed()) / 1e9;
}

std::optional<double> RunVips(const QStringList& files, const QString& outDir)
{
    if (!QDir().mkpath(outDir))
        return std::nullopt;
    const QStringList arguments{QStringLiteral("vipsthumbnail"), QStringLiteral("--size"), QStringLiteral("1920"),
                                QStringLiteral("-o"), outDir + QStringLiteral("/%s.jpg[Q=90]")};
    const bench::TUsage usage = bench::Measure(arguments + files);
    if (!usage.Ok || QDir(outDir).entryList(QDir::Files).size() != files.size())
        return std::nullopt;
    return usage.Wall;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/skarvo-bench/preview");
    QDir().mkpath(folder);
    const QString photo = MakePhoto(folder);
    QTemporaryDir work;
    if (photo.isEmpty() || !work.isValid()) {
        std::printf("cannot make the photos\n");
        return 1;
    }
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString name = work.path() + QStringLiteral("/photo%1.jpg").arg(i, 3, 10, QChar(u'0'));
        if (::link(QFile::encodeName(photo).constData(), QFile::encodeName(name).constData()) != 0)
            return 1;
        files << name;
    }

    TPreviewPane pane;
    pane.resize(1600, 1000);
    pane.show();
    QCoreApplication::processEvents();
    // One picture first, so that the decoder's libraries are loaded as in a running program.
    ShowAndWait(pane, photo);
    const double first = ShowAndWait(pane, files[0]);
    QElapsedTimer clock;
    clock.start();
    for (const QString& file : files)
        if (ShowAndWait(pane, file) < 0) {
            std::printf("the preview failed on %s\n", qPrintable(file));
            return 1;
        }
    const double stepping = double(clock.nsecsElapsed()) / 1e9;
    const double rate = count / stepping;

    std::printf("preview of a 6000 x 4000 JPEG in a 1600 x 1000 pane\n");
    std::printf("  first picture on screen:   %7.1f ms   (target under 150 ms)\n", first * 1000);
    std::printf("  stepping through %d:       %7.2f pictures/s\n", count, rate);
    if (const std::optional<double> vips = RunVips(files, work.path() + QStringLiteral("/vips"))) {
        const double vipsRate = count / *vips;
        std::printf("  vipsthumbnail --size 1920: %7.2f pictures/s\n", vipsRate);
        std::printf("  ratio: %.2fx vipsthumbnail (target at least 0.7x)\n", rate / vipsRate);
    } else
        std::printf("  vipsthumbnail: not installed (make bench installs it)\n");
    return 0;
}
