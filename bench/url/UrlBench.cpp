// URL benchmark: CombineUrl, NormalizeUrl and UrlKey over a million links taken from real
// HTML pages, beside Qt's QUrl doing the same work. Target: at least 2,000,000 CombineUrl
// calls per second on one core.
//
// Usage: bench_url [folder with HTML files ...]   (default: Python's HTML documentation,
// Debian package python3.11-doc, else every HTML file under /usr/share/doc)

#include "core/AnsiCodec.h"
#include "url/UrlUtils.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <cstdio>
#include <functional>

namespace {

constexpr qsizetype kLinks = 1000000;
constexpr int kRuns = 3;

struct TLink
{
    QString Base;
    QString Href;
};

// Every href and src value of the HTML files under the folders, each with the URL its page
// would have on a web site.
QList<TLink> CollectLinks(const QStringList& folders, int& files)
{
    static const QRegularExpression attribute(
        QStringLiteral(R"re((?:href|src)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>"']+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    QList<TLink> links;
    files = 0;
    for (const QString& folder : folders) {
        QDirIterator it(folder, {QStringLiteral("*.html"), QStringLiteral("*.htm")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            ++files;
            // Pages are handled byte for byte, one character per byte, as the crawler does.
            const QString html = FromAnsi(file.readAll());
            const QString base = QStringLiteral("http://www.docs.example.org/") + it.filePath().mid(folder.size() + 1);
            for (auto m = attribute.globalMatch(html); m.hasNext();) {
                const QRegularExpressionMatch match = m.next();
                for (int group = 1; group <= 3; ++group)
                    if (match.hasCaptured(group))
                        links.append({base, match.captured(group)});
            }
        }
    }
    return links;
}

// Runs the work over every link kRuns times; returns the best rate in links per second.
double Rate(qsizetype count, const std::function<qsizetype(qsizetype)>& work)
{
    double best = 0;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        qsizetype checksum = 0;
        for (qsizetype i = 0; i < count; ++i)
            checksum += work(i);
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (checksum < 0)
            std::puts("");
        best = std::max(best, count / seconds);
    }
    return best;
}

void Print(const char* name, double rate)
{
    std::printf("%-34s %12.0f %10.0f\n", name, rate, 1e9 / rate);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList folders = app.arguments().mid(1);
    if (folders.isEmpty())
        folders << (QDir(QStringLiteral("/usr/share/doc/python3.11/html")).exists()
                        ? QStringLiteral("/usr/share/doc/python3.11/html")
                        : QStringLiteral("/usr/share/doc"));
    int files = 0;
    const QList<TLink> found = CollectLinks(folders, files);
    if (found.isEmpty()) {
        std::fprintf(stderr, "No links found under %s\n", qPrintable(folders.join(u' ')));
        return 1;
    }
    QList<TLink> links;
    links.reserve(kLinks);
    while (links.size() < kLinks)
        links.append(found.mid(0, kLinks - links.size()));
    std::printf("URL benchmark: %lld links (%lld distinct) from %d HTML files under %s, best of %d runs, one core\n\n",
                qlonglong(links.size()), qlonglong(found.size()), files, qPrintable(folders.join(u' ')), kRuns);

    QStringList absolute(links.size());
    for (qsizetype i = 0; i < links.size(); ++i)
        absolute[i] = CombineUrl(links[i].Base, links[i].Href).value_or(links[i].Href);

    std::printf("%-34s %12s %10s\n", "function", "links/s", "ns/link");
    const double combine =
        Rate(links.size(), [&](qsizetype i) { return CombineUrl(links[i].Base, links[i].Href).value_or(QString()).size(); });
    Print("Skarvo CombineUrl", combine);
    Print("Qt QUrl::resolved (peer)", Rate(links.size(), [&](qsizetype i) {
              return QUrl(links[i].Base).resolved(QUrl(links[i].Href)).toString().size();
          }));
    Print("Skarvo NormalizeUrl", Rate(links.size(), [&](qsizetype i) { return NormalizeUrl(absolute[i]).size(); }));
    Print("Qt QUrl normalized (peer)", Rate(links.size(), [&](qsizetype i) {
              return QUrl(absolute[i]).adjusted(QUrl::NormalizePathSegments).toString().size();
          }));
    Print("Skarvo UrlKey", Rate(links.size(), [&](qsizetype i) { return UrlKey(absolute[i]).size(); }));

    std::printf("\nTarget: CombineUrl at least 2,000,000 links/s: %s\n", combine >= 2e6 ? "met" : "NOT met");
    return 0;
}
