// Throughput of the classic HTML link extraction against libxml2's HTML parser.
//
// Reads the HTML pages under the given folders (real documentation pages that Debian packages
// ship), repeats them until the corpus holds at least 50 MB, and runs every page through
// Skarvo's tokenizer and link extractor with the crawl's tag table, one page after another on
// one core, as the crawl does on a download worker. The same pages go through libxml2's HTML
// parser (SAX, the fastest way it offers) looking at the same tags and attributes. Figures are
// MB/s of page bytes per second of the thread's CPU time, best of three runs.
//
// Usage: bench_html [folder with HTML files ...]   (default: the HTML documentation of Python
// and PostgreSQL, Debian packages python3.11-doc and postgresql-doc-15, else every HTML file
// under /usr/share/doc)

#include "core/AnsiCodec.h"
#include "html/LinkExtractor.h"
#include "url/UrlUtils.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#ifdef SKARVO_HAVE_LIBXML2
#include <libxml/HTMLparser.h>
#include <libxml/uri.h>
#endif

namespace {

constexpr qint64 kMinCorpusBytes = 50LL * 1000 * 1000;
constexpr int kRuns = 3;

struct TPage
{
    QByteArray Bytes;
    QString Url;
};

struct TCorpus
{
    std::vector<TPage> Pages;
    qint64 Bytes = 0;
    int Files = 0;
    int Rounds = 0;
};

TCorpus LoadCorpus(const QStringList& folders)
{
    std::vector<TPage> files;
    for (const QString& folder : folders) {
        QStringList names;
        QDirIterator it(folder, {QStringLiteral("*.html"), QStringLiteral("*.htm")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            names.append(it.next());
        names.sort();
        for (const QString& name : std::as_const(names)) {
            QFile file(name);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            if (!bytes.isEmpty())
                files.push_back({bytes, QStringLiteral("http://docs.example/") + QFileInfo(name).fileName()});
        }
    }
    TCorpus corpus;
    corpus.Files = int(files.size());
    if (files.empty())
        return corpus;
    while (corpus.Bytes < kMinCorpusBytes) {
        for (const TPage& page : files) {
            corpus.Pages.push_back(page);
            corpus.Bytes += page.Bytes.size();
        }
        ++corpus.Rounds;
    }
    return corpus;
}

double ThreadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct TFigure
{
    const char* Name;
    std::function<qint64(const TPage&)> Run; // returns the links (or tags) found
    double MBps = 0;
    qint64 Found = 0;
};

// Runs the figures in turn, kRuns times, keeping the best of each: the machine may be shared,
// and taking turns spreads any disturbance over all of them.
void Measure(std::vector<TFigure>& figures, const TCorpus& corpus)
{
    for (int i = 0; i < kRuns; ++i) {
        for (TFigure& figure : figures) {
            qint64 found = 0;
            const double start = ThreadSeconds();
            for (const TPage& page : corpus.Pages)
                found += figure.Run(page);
            const double seconds = ThreadSeconds() - start;
            figure.MBps = std::max(figure.MBps, double(corpus.Bytes) / 1e6 / seconds);
            figure.Found = found;
        }
    }
}

qint64 SkarvoTokenizer(const TPage& page)
{
    qint64 tags = 0;
    THtmlParser parser;
    parser.SetBufferSize(page.Bytes.size() + 1024);
    parser.SetOnHtmlTag([&tags](const QString&, const THtmlAttributes*) { ++tags; });
    parser.ParsePage(page.Bytes);
    return tags;
}

qint64 SkarvoExtract(const TPage& page, bool asText)
{
    qint64 links = 0;
    TLinkExtractor extractor;
    extractor.SetTags(CrawlLinkTags());
    extractor.SetBaseUrl(page.Url);
    extractor.SetOnLink([&links](TLinkExtractor*, const QString&, const QString&, const QString&, const QString&) {
        ++links;
    });
    extractor.SetBufferSize(page.Bytes.size() + 1024);
    if (asText) {
        // As the crawl loads a body without byte-order mark: one character per byte.
        extractor.HtmlSource() = QStringList{FromAnsi(page.Bytes)};
        extractor.Extract();
    } else {
        extractor.ExtractPage(page.Bytes);
    }
    return links;
}

#ifdef SKARVO_HAVE_LIBXML2

// The crawl's table, in libxml2's lower-case element names.
const std::set<std::pair<std::string, std::string>> kPeerTags = {
    {"a", "href"},      {"area", "href"},     {"body", "background"}, {"frame", "src"},
    {"iframe", "src"},  {"img", "src"},       {"td", "background"},   {"th", "background"},
    {"input", "src"},   {"link", "href"},     {"embed", "src"}};

struct TPeerState
{
    const xmlChar* Base;
    bool Resolve;
    qint64 Links = 0;
};

void PeerStartElement(void* context, const xmlChar* name, const xmlChar** attributes)
{
    auto* state = static_cast<TPeerState*>(context);
    if (!attributes)
        return;
    for (const xmlChar** a = attributes; a[0]; a += 2) {
        if (!a[1] || !*a[1] || !kPeerTags.count({reinterpret_cast<const char*>(name), reinterpret_cast<const char*>(a[0])}))
            continue;
        if (!state->Resolve) {
            ++state->Links;
            continue;
        }
        xmlChar* uri = xmlBuildURI(a[1], state->Base);
        if (uri && (xmlStrncasecmp(uri, BAD_CAST "http://", 7) == 0 || xmlStrncasecmp(uri, BAD_CAST "https://", 8) == 0))
            ++state->Links;
        xmlFree(uri);
    }
}

qint64 PeerParse(const TPage& page, bool resolve)
{
    htmlSAXHandler sax{};
    sax.startElement = PeerStartElement;
    const QByteArray base = page.Url.toUtf8();
    TPeerState state{reinterpret_cast<const xmlChar*>(base.constData()), resolve};
    htmlParserCtxtPtr context = htmlCreatePushParserCtxt(&sax, &state, nullptr, 0, nullptr, XML_CHAR_ENCODING_NONE);
    htmlCtxtUseOptions(context, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    htmlParseChunk(context, page.Bytes.constData(), int(page.Bytes.size()), 1);
    htmlFreeParserCtxt(context);
    return state.Links;
}

#endif

// The share of the URL functions (resolution and canonicalisation of every link found).
double UrlSeconds(const TCorpus& corpus)
{
    std::vector<std::pair<QString, QStringList>> links;
    for (const TPage& page : corpus.Pages) {
        TLinkExtractor extractor;
        extractor.SetTags(CrawlLinkTags());
        extractor.SetBaseUrl(page.Url);
        extractor.SetBufferSize(page.Bytes.size() + 1024);
        links.emplace_back(page.Url, QStringList());
        extractor.ExtractPage(page.Bytes, &links.back().second);
    }
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        qsizetype size = 0;
        const double start = ThreadSeconds();
        for (const auto& [url, list] : links)
            for (const QString& link : list)
                size += NormalizeUrl(CombineUrl(url, link).value_or(link)).size();
        best = std::min(best, ThreadSeconds() - start + (size < 0 ? 1 : 0));
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList folders;
    for (int i = 1; i < argc; ++i)
        folders.append(QString::fromLocal8Bit(argv[i]));
    if (folders.isEmpty()) {
        for (const char* folder : {"/usr/share/doc/python3.11/html", "/usr/share/doc/postgresql-doc-15/html"})
            if (QFileInfo(QString::fromLatin1(folder)).isDir())
                folders.append(QString::fromLatin1(folder));
        if (folders.isEmpty())
            folders.append(QStringLiteral("/usr/share/doc"));
    }
    const TCorpus corpus = LoadCorpus(folders);
    if (corpus.Pages.empty()) {
        std::fprintf(stderr, "no HTML pages found\n");
        return 1;
    }
    std::printf("HTML link extraction, one core, MB/s of page bytes per CPU second, best of %d runs\n", kRuns);
    std::printf("corpus: %d files, %zu pages, %.1f MB (%d round%s)\n\n", corpus.Files, corpus.Pages.size(),
                double(corpus.Bytes) / 1e6, corpus.Rounds, corpus.Rounds == 1 ? "" : "s");

    std::vector<TFigure> figures = {
        {"Skarvo tokenizer alone (tags)", SkarvoTokenizer},
        {"Skarvo extractor, page bytes", [](const TPage& p) { return SkarvoExtract(p, false); }},
        {"Skarvo extractor, page as text (HtmlSource)", [](const TPage& p) { return SkarvoExtract(p, true); }},
#ifdef SKARVO_HAVE_LIBXML2
        {"libxml2 HTML parser, SAX, same tags", [](const TPage& p) { return PeerParse(p, false); }},
        {"libxml2 HTML parser, SAX + xmlBuildURI", [](const TPage& p) { return PeerParse(p, true); }},
#endif
    };
    Measure(figures, corpus);
    for (const TFigure& figure : figures)
        std::printf("  %-46s %8.1f MB/s %10lld %s\n", figure.Name, figure.MBps, static_cast<long long>(figure.Found),
                    &figure == &figures.front() ? "tags" : "links");

    const double urlSeconds = UrlSeconds(corpus);
    const double extractSeconds = double(corpus.Bytes) / 1e6 / figures[1].MBps;
    std::printf("\n  of the extractor's %.0f ms, CombineUrl + NormalizeUrl of the links take about %.0f ms\n",
                extractSeconds * 1000, urlSeconds * 1000);
#ifdef SKARVO_HAVE_LIBXML2
    std::printf("\nSkarvo extractor / libxml2 SAX: %.2fx   (target: at least 150 MB/s and at least 3x)\n",
                figures[1].MBps / figures[3].MBps);
#else
    std::printf("\nlibxml2 is not installed: `make bench` installs it and runs the comparison.\n");
#endif
    return 0;
}
