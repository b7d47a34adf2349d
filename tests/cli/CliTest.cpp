// skarvo-cli as users run it: the built program started with QProcess against a small website
// served on 127.0.0.1, each test with its own home and data folders.
#include "support/HttpTestServer.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSet>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// Outcome of one run of the program; ExitCode stays -1 when Finish timed out or the process
// crashed.
struct TCliResult
{
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// A site of two pages and some pictures: the index links a second page and two pictures, the
// second page one more picture and the index again.
void ServeSite(THttpTestServer& server, int extraPictures = 0, int delayMs = 0)
{
    // The index links page2 with an anchor and shows a.jpg and b.png with img tags; each extra
    // picture is linked with an anchor, not an img tag.
    QByteArray index = "<html><body><a href=\"/page2.html\">next</a><img src=\"/img/a.jpg\"><img src=\"/img/b.png\">";
    for (int i = 0; i < extraPictures; ++i)
        index += "<a href=\"/img/slow" + QByteArray::number(i) + ".jpg\">x</a>";
    index += "</body></html>";
    server.On("/", TTestReply::Text(index));
    server.On("/page2.html", TTestReply::Text("<html><body><a href=\"/\">home</a><img src=\"/img/c.jpg\"></body></html>"));
    // Each picture body is 3000 bytes of one fill character; a delayed picture is also sent in
    // 1000-byte chunks, three per body.
    auto picture = [](const QByteArray& type, char fill, int delay) {
        TTestReply reply = TTestReply::Text(QByteArray(3000, fill), type);
        reply.DelayMs = delay;
        reply.ChunkSize = delay ? 1000 : 0;
        return reply;
    };
    server.On("/img/a.jpg", picture("image/jpeg", 'a', 0));
    server.On("/img/b.png", picture("image/png", 'b', 0));
    server.On("/img/c.jpg", picture("image/jpeg", 'c', 0));
    for (int i = 0; i < extraPictures; ++i)
        server.On("/img/slow" + QByteArray::number(i) + ".jpg", picture("image/jpeg", char('d' + i % 20), delayMs));
}

class CliTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A home of its own: nothing the program writes outside its data folder goes unnoticed.
        FEnv = ProgramHomeEnvironment(FBox.File(QStringLiteral("home")));
        // One quick attempt per download: the fixture site never fails on purpose.
        FBox.Write(QStringLiteral("data/skarvo.ini"), "[General]\nAttempts=1\nPauseBetweenAttempts=1\n");
        // The plain site has no slow pictures; tests that need them call ServeSite again on the
        // same server.
        ServeSite(FServer, 0, 0);
    }

    QString DataDir() const { return FBox.File(QStringLiteral("data")); }

    // withDataDir false leaves --data-dir out, so the program picks its data folder on its own
    // under FEnv.
    void Launch(QProcess& process, QStringList arguments, bool withDataDir = true) const
    {
        if (withDataDir)
            arguments = QStringList{QStringLiteral("--data-dir"), DataDir()} + arguments;
        process.setProcessEnvironment(FEnv);
        // SKARVO_CLI_PATH names the built program at compile time.
        process.start(QStringLiteral(SKARVO_CLI_PATH), arguments);
    }

    static TCliResult Finish(QProcess& process, int timeoutMs = 60000)
    {
        TCliResult result;
        // On a timeout the process is killed and reaped, and Err says "timed out", so the
        // assertion message shows why no output was checked.
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            result.Err = QStringLiteral("timed out");
            return result;
        }
        // A crashed process, such as one killed by SIGKILL, gets -1 rather than its exit code.
        result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.Out = QString::fromUtf8(process.readAllStandardOutput());
        result.Err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    TCliResult Cli(const QStringList& arguments, bool withDataDir = true) const
    {
        QProcess process;
        Launch(process, arguments, withDataDir);
        return Finish(process);
    }

    // Creates the fixture project; returns its index.
    QString NewProject(const QStringList& extra = {}) const
    {
        // Depth all, both picture types and zero minimums let every 3000-byte fixture picture
        // pass. The extra options come after these, so a repeated option such as --depth 1
        // overrides; the export in NewOptionsReachTheProjectAndTheCrawl shows ScanDepth=1.
        const TCliResult r = Cli(QStringList{QStringLiteral("new"), FServer.Url("/"), QStringLiteral("--title"),
                                             QStringLiteral("Fixture"), QStringLiteral("--depth"), QStringLiteral("all"),
                                             QStringLiteral("--types"), QStringLiteral("image/jpeg,image/png"),
                                             QStringLiteral("--min-size"), QStringLiteral("0"), QStringLiteral("--min-width"),
                                             QStringLiteral("0"), QStringLiteral("--min-height"), QStringLiteral("0"),
                                             QStringLiteral("--dest"), FBox.File(QStringLiteral("data/out"))}
                                 + extra);
        EXPECT_EQ(r.ExitCode, 0) << qPrintable(r.Err);
        // stdout of "new" holds only the project id.
        return r.Out.trimmed();
    }

    // The path of every downloaded file that "files" lists, with its URL.
    QHash<QString, QString> ListedFiles(const QString& id) const
    {
        const TCliResult r = Cli({QStringLiteral("files"), id});
        EXPECT_EQ(r.ExitCode, 0) << qPrintable(r.Err);
        QHash<QString, QString> files;
        // Each line of "files" is path, tab, URL. Keying by path means two lines with the same
        // path would keep only the last URL.
        for (const QString& line : r.Out.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList parts = line.split(u'\t');
            EXPECT_EQ(parts.size(), 2) << qPrintable(line);
            files.insert(parts.value(0), parts.value(1));
        }
        return files;
    }

    int GetCount(const QByteArray& path) const
    {
        int count = 0;
        for (const TTestRequest& request : FServer.Requests())
            count += request.Method == "GET" && request.Path() == path;
        return count;
    }

    TSandbox FBox;
    THttpTestServer FServer;
    QProcessEnvironment FEnv;
};

TEST_F(CliTest, NewListStartFilesExportDeleteImport)
{
    const QString id = NewProject();
    // Project ids are eight upper-case hex digits.
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}$")).match(id).hasMatch()) << qPrintable(id);

    TCliResult r = Cli({QStringLiteral("list")});
    EXPECT_EQ(r.ExitCode, 0);
    // A list row is id, state, file count and title, separated by tabs.
    EXPECT_EQ(r.Out, id + QStringLiteral("\tstopped\t0\tFixture\n"));

    // start finds the project by its title as well as by its id.
    r = Cli({QStringLiteral("start"), QStringLiteral("Fixture"), QStringLiteral("--quiet")});
    ASSERT_EQ(r.ExitCode, 0) << qPrintable(r.Err);
    EXPECT_EQ(r.Err, QString());

    const QHash<QString, QString> files = ListedFiles(id);
    // The set is built from the hash values, that is the URLs.
    const QSet<QString> urls(files.cbegin(), files.cend());
    EXPECT_EQ(urls, (QSet<QString>{FServer.Url("/img/a.jpg"), FServer.Url("/img/b.png"), FServer.Url("/img/c.jpg")}));
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        EXPECT_TRUE(it.key().startsWith(FBox.File(QStringLiteral("data/out/")))) << qPrintable(it.key());
        EXPECT_EQ(QFileInfo(it.key()).size(), 3000) << qPrintable(it.key());
    }
    r = Cli({QStringLiteral("list")});
    EXPECT_EQ(r.Out, id + QStringLiteral("\tfinished\t3\tFixture\n"));

    const QString exported = FBox.File(QStringLiteral("fixture.skprj"));
    r = Cli({QStringLiteral("export"), id, exported});
    ASSERT_EQ(r.ExitCode, 0) << qPrintable(r.Err);
    // Without a target file, export writes the same bytes to stdout; its lines end in CRLF.
    r = Cli({QStringLiteral("export"), id});
    EXPECT_EQ(r.Out.toUtf8(), FBox.Read(QStringLiteral("fixture.skprj")));
    EXPECT_TRUE(r.Out.contains(QStringLiteral("Title=\"Fixture\"\r\n"))) << qPrintable(r.Out);

    r = Cli({QStringLiteral("delete"), id, QStringLiteral("--with-files")});
    ASSERT_EQ(r.ExitCode, 0) << qPrintable(r.Err);
    EXPECT_EQ(Cli({QStringLiteral("list")}).Out, QString());
    // --with-files removes the downloads and the out folder they leave empty.
    EXPECT_FALSE(QFileInfo::exists(FBox.File(QStringLiteral("data/out")))) << "downloads and their empty folder go";

    // import prints the new project's id; its files list starts empty, so it is listed as stopped
    // with 0.
    r = Cli({QStringLiteral("import"), exported});
    ASSERT_EQ(r.ExitCode, 0) << qPrintable(r.Err);
    const QString imported = r.Out.trimmed();
    EXPECT_EQ(Cli({QStringLiteral("list")}).Out, imported + QStringLiteral("\tstopped\t0\tFixture\n"));

    // Everything stayed in the data folder: settings, projects, cookies, downloads.
    QStringList outside;
    // Hidden files and subfolders count too: any file found under home was written outside the
    // data folder.
    QDirIterator it(FBox.File(QStringLiteral("home")), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        outside << it.next();
    EXPECT_EQ(outside, QStringList());
    // The project file is stored under Projects_v4, named by its id.
    EXPECT_TRUE(QFileInfo::exists(DataDir() + QStringLiteral("/Projects_v4/") + imported));
}

TEST_F(CliTest, NewOptionsReachTheProjectAndTheCrawl)
{
    const QString id = NewProject({QStringLiteral("--depth"), QStringLiteral("1"), QStringLiteral("--exclude"),
                                   QStringLiteral("b.png, banner"), QStringLiteral("--restrict"), QStringLiteral("page"),
                                   QStringLiteral("--ext-depth"), QStringLiteral("2"), QStringLiteral("--max-size"),
                                   QStringLiteral("900"), QStringLiteral("--int-folder"), QStringLiteral("{UrlPath}"),
                                   QStringLiteral("--ext-name"), QStringLiteral("x{FileName}"), QStringLiteral("--external-files"),
                                   QStringLiteral("no"), QStringLiteral("--no-upper-folders"), QStringLiteral("--ignore-main-page"),
                                   QStringLiteral("--scan-image-links"), QStringLiteral("no"), QStringLiteral("--parser"),
                                   QStringLiteral("simple"), QStringLiteral("--folder"), QStringLiteral("Work/Cats")});
    const QString exported = Cli({QStringLiteral("export"), id}).Out;
    // Each line is matched with its CRLF, so "MinSize=0" cannot match a longer value. "b.png,
    // banner" gives two filters, the space after the comma trimmed.
    for (const char* line : {"ScanDepth=1", "ExtScanDepth=2", "ExcludeFiltersCount=2", "ExcludeFilter1=\"b.png\"",
                             "ExcludeFilter2=\"banner\"", "RestrictiveFilters=1", "RestrictiveFilter1=\"page\"",
                             "MimeTypes=\"image/jpeg,image/png\"", "MinSize=0", "MaxSize=900", "MinWidth=0",
                             "IntLinksPath=\"{UrlPath}\"", "ExtFileName=\"x{FileName}\"", "ExternalFiles=0",
                             "NoUpperFolders=1", "IgnoreMainPage=1", "ScanImageLinks=0", "ParserType=0",
                             "Path=\"Work/Cats\""})
        EXPECT_TRUE(exported.contains(QString::fromLatin1(line) + QStringLiteral("\r\n"))) << line;

    // One level deep, without the excluded picture: the second page's picture is out of reach.
    ASSERT_EQ(Cli({QStringLiteral("start"), id, QStringLiteral("--quiet")}).ExitCode, 0);
    const QHash<QString, QString> files = ListedFiles(id);
    EXPECT_EQ(QSet<QString>(files.cbegin(), files.cend()), QSet<QString>{FServer.Url("/img/a.jpg")});
    // b.png was never requested, so exclusion acts before the download and not after it.
    EXPECT_EQ(GetCount("/img/b.png"), 0);
}

TEST_F(CliTest, ErrorsAreOneLineAndLoseNothing)
{
    const QString id = NewProject();
    const QString before = Cli({QStringLiteral("list")}).Out;
    // The project tree is kept to prove that no failing command below rewrites it.
    const QString treeBefore = QString::fromUtf8(FBox.Read(QStringLiteral("data/Projects_v4/prj_tree")));

    // For "--regex", "(" alone is one value and is rejected for needing two; with a template it
    // fails as a pattern. A bare "$1" and a "{$2}" beyond the pattern's one group are refused by
    // name.
    const QList<QPair<QStringList, QString>> cases = {
        {{}, QStringLiteral("no command")},
        {{QStringLiteral("fetch")}, QStringLiteral("unknown command \"fetch\"")},
        {{QStringLiteral("list"), QStringLiteral("--all")}, QStringLiteral("unknown option --all")},
        {{QStringLiteral("new")}, QStringLiteral("needs a starting address")},
        {{QStringLiteral("new"), FServer.Url("/"), QStringLiteral("--depth"), QStringLiteral("deep")}, QStringLiteral("--depth")},
        {{QStringLiteral("new"), FServer.Url("/"), QStringLiteral("--regex"), QStringLiteral("(")}, QStringLiteral("two values")},
        {{QStringLiteral("new"), FServer.Url("/"), QStringLiteral("--regex"), QStringLiteral("("), QStringLiteral("x")},
         QStringLiteral("not a valid pattern")},
        {{QStringLiteral("new"), FServer.Url("/"), QStringLiteral("--regex"), QStringLiteral("pic\\('(.+)'\\)"),
          QStringLiteral("$1")},
         QStringLiteral("the template \"$1\" names no group of the pattern \"pic\\('(.+)'\\)\" (it has 1); write a group "
                        "as {$1}")},
        {{QStringLiteral("new"), FServer.Url("/"), QStringLiteral("--regex"), QStringLiteral("(a)"), QStringLiteral("{$1}{$2}")},
         QStringLiteral("names no group")},
        {{QStringLiteral("new"), FServer.Url("/"), QStringLiteral("--parser"), QStringLiteral("fast")}, QStringLiteral("--parser")},
        {{QStringLiteral("start"), QStringLiteral("Nothing")}, QStringLiteral("no project \"Nothing\"")},
        {{QStringLiteral("files"), QStringLiteral("0000ABCD")}, QStringLiteral("no project \"0000ABCD\"")},
        {{QStringLiteral("delete"), id, QStringLiteral("extra")}, QStringLiteral("too many arguments")},
        {{QStringLiteral("import"), FBox.File(QStringLiteral("missing.skprj"))}, QStringLiteral("missing.skprj")},
    };
    for (const auto& [arguments, expected] : cases) {
        const TCliResult r = Cli(arguments);
        EXPECT_EQ(r.ExitCode, 1) << qPrintable(arguments.join(u' '));
        EXPECT_EQ(r.Out, QString()) << qPrintable(arguments.join(u' '));
        // Each error is exactly one stderr line with the program prefix, and stdout stays empty.
        EXPECT_TRUE(r.Err.startsWith(QStringLiteral("skarvo-cli: ")) && r.Err.endsWith(u'\n') && r.Err.count(u'\n') == 1)
            << qPrintable(r.Err);
        EXPECT_TRUE(r.Err.contains(expected)) << qPrintable(r.Err);
    }
    EXPECT_EQ(Cli({QStringLiteral("list")}).Out, before);
    EXPECT_EQ(QString::fromUtf8(FBox.Read(QStringLiteral("data/Projects_v4/prj_tree"))), treeBefore);

    // --help goes to stdout with exit 0, and names the {$1} form that the template errors suggest.
    const TCliResult help = Cli({QStringLiteral("--help")});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_TRUE(help.Out.startsWith(QStringLiteral("Usage: skarvo-cli"))) << qPrintable(help.Out);
    EXPECT_TRUE(help.Out.contains(QStringLiteral("{$1}"))) << "how a template names a group";
}

TEST_F(CliTest, DamagedProjectFilesAreMovedAsideAndReported)
{
    const QString id = NewProject();
    const QString other = Cli({QStringLiteral("new"), FServer.Url("/page2.html"), QStringLiteral("--title"),
                               QStringLiteral("Other")}).Out.trimmed();
    const QString damaged = QStringLiteral("data/Projects_v4/") + other;
    // Zeros, as a power cut may leave a file.
    const QByteArray bytes(FBox.Read(damaged).size(), '\0');
    FBox.Write(damaged, bytes);

    TCliResult r = Cli({QStringLiteral("list")});
    EXPECT_EQ(r.ExitCode, 0);
    // The damaged project is left out of the list and the healthy one still shows, with one
    // warning line naming where the file went.
    EXPECT_EQ(r.Out, id + QStringLiteral("\tstopped\t0\tFixture\n"));
    EXPECT_EQ(r.Err.toStdString(), QStringLiteral("skarvo-cli: warning: The project file %1 could not be loaded (Invalid project file). "
                                    "It was moved to %1.damaged.\n")
                         .arg(FBox.File(damaged)).toStdString());
    EXPECT_FALSE(QFileInfo::exists(FBox.File(damaged)));
    // The moved file keeps its zero bytes unchanged.
    EXPECT_EQ(FBox.Read(damaged + QStringLiteral(".damaged")), bytes);
    // Told once: the file aside is left alone.
    r = Cli({QStringLiteral("list")});
    EXPECT_EQ(r.Err, QString());
    EXPECT_EQ(r.Out, id + QStringLiteral("\tstopped\t0\tFixture\n"));
}

// Titles, names and addresses from crafted or damaged files: no control character reaches the
// terminal raw, and a damaged file list loses only its damaged record, with a word on stderr.
TEST_F(CliTest, CraftedAndDamagedFilesReachTheTerminalSafely)
{
    // The title carries percent-escaped control bytes: ESC, line feed, tab and 0x9B.
    const QString document = FBox.Write(QStringLiteral("evil.skprj"),
                                        "[General]\r\nTitle=\"Evil%1B[31m%0AFORGED%09row%9B\"\r\n"
                                        "[StartingAddresses]\r\nCount=1\r\nURL1=\"http://example.com/\"\r\n");
    TCliResult r = Cli({QStringLiteral("import"), document});
    ASSERT_EQ(r.ExitCode, 0) << qPrintable(r.Err);
    const QString id = r.Out.trimmed();
    // In the list row the first three become spaces and 0x9B is gone, so the row keeps its four
    // tab-separated fields on one line.
    EXPECT_EQ(Cli({QStringLiteral("list")}).Out, id + QStringLiteral("\tstopped\t0\tEvil [31m FORGED row\n"));

    // The file list starts with a UTF-8 BOM; each record is a path, a URL and two lines of eight
    // digits, the second record without its URL.
    FBox.Write(QStringLiteral("data/Projects_v4/") + id + QStringLiteral(".skf"),
               "\xEF\xBB\xBF/x/a\x1B[2Jb.jpg\r\nhttp://h/a.jpg\r\n00000000\r\n00000000\r\n"
               "/x/b.jpg\r\n00000000\r\n00000000\r\n" // its URL line is lost
               "/x/c.jpg\r\nhttp://h/c\x07.jpg\r\n00000000\r\n00000000\r\n");
    r = Cli({QStringLiteral("files"), id});
    EXPECT_EQ(r.ExitCode, 0);
    // Splitting on the final newline leaves an empty last element, which sorts first.
    QStringList rows = r.Out.split(u'\n');
    rows.sort();
    // Control characters in path and URL are printed as \x escapes; the record without its URL is
    // skipped.
    EXPECT_EQ(rows, QStringList({QString(), QStringLiteral("/x/a\\x1B[2Jb.jpg\thttp://h/a.jpg"),
                                 QStringLiteral("/x/c.jpg\thttp://h/c\\x07.jpg")}));
    EXPECT_TRUE(r.Err.startsWith(QStringLiteral("skarvo-cli: warning: The file list "))) << qPrintable(r.Err);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("could not be read: 1 (skipped); files kept: 2."))) << qPrintable(r.Err);
    EXPECT_EQ(r.Err.count(u'\n'), 1) << qPrintable(r.Err);
    r = Cli({QStringLiteral("files"), id});
    EXPECT_EQ(r.Err, QString()) << "told once";
    // The second run prints no warning but still the two good rows.
    EXPECT_EQ(r.Out.count(u'\n'), 2);
}

TEST_F(CliTest, InterruptStopsAndStartResumesWithoutFetchingTwice)
{
    constexpr int kSlow = 6;
    // Registers six slow pictures, 150 ms each, on top of the plain site; with one connection they
    // load one at a time.
    ServeSite(FServer, kSlow, 150);
    const QString id = NewProject();

    QProcess run;
    Launch(run, {QStringLiteral("start"), id, QStringLiteral("--connections"), QStringLiteral("1")});
    // Interrupted once some pictures are in and others are still waiting.
    ASSERT_TRUE(WaitFor([&] { return GetCount("/img/slow1.jpg") > 0; }, 30000));

    // While it runs, the project belongs to that process.
    TCliResult other = Cli({QStringLiteral("start"), id});
    EXPECT_EQ(other.ExitCode, 1);
    EXPECT_TRUE(other.Err.contains(QStringLiteral("already running"))) << qPrintable(other.Err);
    other = Cli({QStringLiteral("delete"), id});
    EXPECT_EQ(other.ExitCode, 1);
    EXPECT_TRUE(other.Err.contains(QStringLiteral("stop it first"))) << qPrintable(other.Err);
    EXPECT_TRUE(Cli({QStringLiteral("list")}).Out.contains(QStringLiteral("\tstarted\t")));

    ::kill(pid_t(run.processId()), SIGINT);
    const TCliResult stopped = Finish(run);
    ASSERT_EQ(stopped.ExitCode, 130) << qPrintable(stopped.Err);
    EXPECT_TRUE(stopped.Err.contains(QStringLiteral("\"Fixture\" is stopped."))) << qPrintable(stopped.Err);
    EXPECT_TRUE(Cli({QStringLiteral("list")}).Out.contains(QStringLiteral("\tstopped\t")));

    const QHash<QString, QString> first = ListedFiles(id);
    // The site has 3 + kSlow pictures, 9 here, so fewer means the run stopped early.
    ASSERT_LT(first.size(), 3 + kSlow);
    QHash<QByteArray, int> fetched;
    // Records how often each picture already downloaded was requested, to compare after the
    // resume.
    for (const QString& url : first)
        fetched[QUrl(url).path().toUtf8()] = GetCount(QUrl(url).path().toUtf8());

    const TCliResult resumed = Cli({QStringLiteral("start"), id});
    ASSERT_EQ(resumed.ExitCode, 0) << qPrintable(resumed.Err);
    const QHash<QString, QString> all = ListedFiles(id);
    EXPECT_EQ(all.size(), 3 + kSlow);
    for (auto it = fetched.cbegin(); it != fetched.cend(); ++it)
        EXPECT_EQ(GetCount(it.key()), it.value()) << "fetched again: " << it.key().constData();
    for (const QString& file : all.keys())
        EXPECT_TRUE(QFileInfo::exists(file)) << qPrintable(file);
}

TEST_F(CliTest, KilledRunResumesFromItsLastSave)
{
    constexpr int kSlow = 16;
    ServeSite(FServer, kSlow, 150);
    const QString id = NewProject();
    const QString projectFile = DataDir() + QStringLiteral("/Projects_v4/") + id;
    const QString fileList = projectFile + QStringLiteral(".skf");
    const QString out = FBox.File(QStringLiteral("data/out"));
    // Reads the file list straight from disk and keeps the paths of its URL lines.
    const auto listedUrls = [&] {
        QSet<QByteArray> paths;
        QFile file(fileList);
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (line.startsWith("http://"))
                    paths << QUrl(QString::fromUtf8(line.trimmed())).path().toUtf8();
        return paths;
    };
    // Partial downloads in progress, found as *.part files under out.
    const auto partFiles = [&] {
        QStringList parts;
        QDirIterator it(out, {QStringLiteral("*.part")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            parts << it.next();
        return parts;
    };

    QProcess run;
    Launch(run, {QStringLiteral("start"), id, QStringLiteral("--connections"), QStringLiteral("2"), QStringLiteral("--quiet")});
    // Killed in mid-download, once the run has saved some of its work: the project file is
    // the last file of a save.
    ASSERT_TRUE(WaitFor(
        [&] {
            // At least three files saved, a download under way, and a project file no older than
            // the file list, which the comment above marks as a finished save.
            return listedUrls().size() >= 3 && !partFiles().isEmpty()
                && QFileInfo(projectFile).lastModified() >= QFileInfo(fileList).lastModified();
        },
        30000));
    ::kill(pid_t(run.processId()), SIGKILL);
    run.waitForFinished();
    const QSet<QByteArray> saved = listedUrls();
    ASSERT_LT(saved.size(), 3 + kSlow);
    EXPECT_FALSE(partFiles().isEmpty());
    const QHash<QByteArray, int> before = FServer.RequestCounts();

    // The project that was running is queued, its saved files listed.
    const TCliResult listed = Cli({QStringLiteral("list")});
    // A project that was running when killed is listed as queued.
    EXPECT_TRUE(listed.Out.startsWith(id + QStringLiteral("\tqueued\t"))) << qPrintable(listed.Out);
    EXPECT_GE(ListedFiles(id).size(), saved.size());

    const TCliResult resumed = Cli({QStringLiteral("start"), id, QStringLiteral("--quiet")});
    ASSERT_EQ(resumed.ExitCode, 0) << qPrintable(resumed.Err);
    const QHash<QString, QString> all = ListedFiles(id);
    EXPECT_EQ(all.size(), 3 + kSlow);
    for (const QString& file : all.keys())
        EXPECT_TRUE(QFileInfo::exists(file)) << qPrintable(file);
    QStringList onDisk;
    QDirIterator it(out, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        onDisk << it.next();
    // Exactly 19 files, hidden ones included, on disk: the left-over .part files were replaced,
    // not kept beside the finished ones.
    EXPECT_EQ(onDisk.size(), 3 + kSlow) << qPrintable(onDisk.join(u'\n'));
    EXPECT_EQ(partFiles(), QStringList());

    // Only what was under way since the last save is asked for again: saved files never.
    const QList<QByteArray> again = FServer.RequestedAgain(before);
    for (const QByteArray& path : saved)
        EXPECT_FALSE(again.contains(path)) << path.constData();
    // RequestedAgain lists the paths asked for after the snapshot before the resume.
    EXPECT_LE(again.size(), 6) << again.join(' ').constData();
}

TEST_F(CliTest, RunsAtOnceKeepEachOthersCookies)
{
    // Each login page answers once both runs have asked, so both have read the cookie file
    // before either saves it.
    auto arrived = std::make_shared<std::atomic<int>>(0);
    const QByteArray names[] = {"one", "two"};
    QStringList ids;
    for (const QByteArray& name : names) {
        FServer.On("/" + name + "/", [arrived, name](const TTestRequest&) {
            ++*arrived;
            // Waits up to 600 × 50 ms, that is 30 s, for both requests, then answers anyway.
            for (int i = 0; i < 600 && *arrived < 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return TTestReply::Text("<html><body>in</body></html>")
                .With("Set-Cookie", name + "=1; Max-Age=3600; Path=/");
        });
        const TCliResult r = Cli({QStringLiteral("new"), FServer.Url("/" + name + "/"), QStringLiteral("--title"),
                                  QString::fromLatin1(name)});
        ASSERT_EQ(r.ExitCode, 0) << qPrintable(r.Err);
        ids << r.Out.trimmed();
    }
    // Both runs start before either is waited for, so they overlap.
    QProcess runs[2];
    for (int i = 0; i < 2; ++i)
        Launch(runs[i], {QStringLiteral("start"), ids[i], QStringLiteral("--quiet")});
    for (QProcess& run : runs) {
        const TCliResult r = Finish(run);
        EXPECT_EQ(r.ExitCode, 0) << qPrintable(r.Err);
    }
    const QByteArray jar = FBox.Read(QStringLiteral("data/cookies.txt"));
    // Both cookies end up in the jar, so neither run's save dropped the other's.
    EXPECT_TRUE(jar.contains("\tone\t1\n")) << jar.constData();
    EXPECT_TRUE(jar.contains("\ttwo\t1\n")) << jar.constData();
}

TEST_F(CliTest, DesktopProgramOnTheSameDataFolderBlocksWrites)
{
    // This test process stands in for the desktop program: it holds the single-instance lock.
    const QString runtime = FBox.File(QStringLiteral("home/runtime/"));
    // The lock file is named from SKARVOMTX-, the user id and .lock, under the sandbox home's
    // runtime folder; tryLock(0) does not wait.
    QLockFile desktop(runtime + QStringLiteral("SKARVOMTX-") + QString::number(::getuid()) + QStringLiteral(".lock"));
    ASSERT_TRUE(desktop.tryLock(0));

    // Without --data-dir, the command targets the folder the lock guards; writing commands fail
    // with exit 1 while list still works.
    const TCliResult blocked = Cli({QStringLiteral("new"), FServer.Url("/")}, false);
    EXPECT_EQ(blocked.ExitCode, 1);
    EXPECT_TRUE(blocked.Err.contains(QStringLiteral("Skarvo is running on the data folder"))) << qPrintable(blocked.Err);
    EXPECT_EQ(Cli({QStringLiteral("list")}, false).ExitCode, 0) << "reading is fine";

    // Another data folder is not the desktop program's.
    EXPECT_EQ(Cli({QStringLiteral("new"), FServer.Url("/")}).ExitCode, 0);
    desktop.unlock();
    // Once the lock is released, the same command succeeds.
    EXPECT_EQ(Cli({QStringLiteral("new"), FServer.Url("/")}, false).ExitCode, 0);
}

// A run tells failures apart from success, in its exit status and in what it prints.
TEST_F(CliTest, FailuresAreSummedUpAndSetTheExitStatus)
{
    // Only b.png fails, with a 404.
    FServer.On("/img/b.png", TTestReply {.Status = 404, .Body = "gone"});
    const QString id = NewProject();
    TCliResult r = Cli({QStringLiteral("start"), id, QStringLiteral("--quiet")});
    // Exit 2 marks a finished run with failed files.
    EXPECT_EQ(r.ExitCode, 2) << qPrintable(r.Err);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("\"Fixture\" is completed. Downloaded 2 files, 1 failed.\n")))
        << qPrintable(r.Err);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("  %1: 404 Not Found\n").arg(FServer.Url("/img/b.png")))) << qPrintable(r.Err);
    r = Cli({QStringLiteral("failed"), id});
    ASSERT_EQ(r.ExitCode, 0) << qPrintable(r.Err);
    // The failed list has five tab-separated fields: URL, status, "1", an unchecked field, and the
    // index page where b.png was linked.
    const QStringList fields = r.Out.trimmed().split(u'\t');
    ASSERT_EQ(fields.size(), 5) << qPrintable(r.Out);
    EXPECT_EQ(fields[0], FServer.Url("/img/b.png"));
    EXPECT_EQ(fields[1], QStringLiteral("404 Not Found"));
    EXPECT_EQ(fields[2], QStringLiteral("1"));
    EXPECT_EQ(fields[4], FServer.Url("/"));

    // Nothing at the starting address: an error, not a completed run.
    QTcpServer probe;
    // Binds a free port and closes it, so nothing listens there and the connection is refused.
    probe.listen(QHostAddress::LocalHost);
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort());
    probe.close();
    r = Cli({QStringLiteral("new"), refused, QStringLiteral("--title"), QStringLiteral("Unreachable"), QStringLiteral("--dest"),
             FBox.File(QStringLiteral("data/out2"))});
    ASSERT_EQ(r.ExitCode, 0) << qPrintable(r.Err);
    r = Cli({QStringLiteral("start"), QStringLiteral("Unreachable"), QStringLiteral("--quiet")});
    // A starting address that cannot be fetched gives exit 1 and the failed state, not
    // "completed".
    EXPECT_EQ(r.ExitCode, 1) << qPrintable(r.Err);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("\"Unreachable\" failed: Could not fetch %1: ").arg(refused))) << qPrintable(r.Err);
    EXPECT_FALSE(r.Err.contains(QStringLiteral("completed"))) << qPrintable(r.Err);
    EXPECT_TRUE(Cli({QStringLiteral("list")}).Out.contains(QStringLiteral("\tfailed\t0\tUnreachable\n")));

    // A destination that cannot be made: refused before any request.
    FBox.Write(QStringLiteral("blocker"), "a file");
    r = Cli({QStringLiteral("new"), FServer.Url("/"), QStringLiteral("--title"), QStringLiteral("Blocked"), QStringLiteral("--dest"),
             FBox.File(QStringLiteral("blocker/out"))});
    ASSERT_EQ(r.ExitCode, 0) << qPrintable(r.Err);
    const qsizetype requests = FServer.Requests().size();
    r = Cli({QStringLiteral("start"), QStringLiteral("Blocked")});
    EXPECT_EQ(r.ExitCode, 1) << qPrintable(r.Err);
    EXPECT_TRUE(r.Err.contains(FBox.File(QStringLiteral("blocker/out")))) << qPrintable(r.Err);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Not a directory"))) << qPrintable(r.Err);
    // The request count is unchanged, so the destination is checked before any fetch.
    EXPECT_EQ(FServer.Requests().size(), requests);
}

} // namespace

TEST_F(CliTest, BrowserParserRunsHeadlessAndManualLoginIsRefused)
{
    // The pictures of this page exist only once its script has run.
    FServer.On("/gallery.html", TTestReply::Text("<html><body><script>for (const p of ['a.jpg', 'b.png', 'c.jpg']) {"
                                                 " const i = document.createElement('img'); i.src = '/img/' + p;"
                                                 " document.body.appendChild(i); }</script></body></html>"));
    // With depth 1 and the browser parser, the pictures are found only through the page's script,
    // run in two browser instances.
    TCliResult r = Cli({QStringLiteral("new"), FServer.Url("/gallery.html"), QStringLiteral("--title"), QStringLiteral("Scripted"),
                        QStringLiteral("--depth"), QStringLiteral("1"), QStringLiteral("--types"),
                        QStringLiteral("image/jpeg,image/png"), QStringLiteral("--min-size"), QStringLiteral("0"),
                        QStringLiteral("--min-width"), QStringLiteral("0"), QStringLiteral("--min-height"), QStringLiteral("0"),
                        QStringLiteral("--parser"), QStringLiteral("browser"), QStringLiteral("--browser-instances"),
                        QStringLiteral("2"), QStringLiteral("--dest"), FBox.File(QStringLiteral("data/out"))});
    ASSERT_EQ(r.ExitCode, 0) << qPrintable(r.Err);
    const QString id = r.Out.trimmed();
    const QString exported = Cli({QStringLiteral("export"), id}).Out;
    EXPECT_TRUE(exported.contains(QStringLiteral("ChromiumInstances=2\r\n"))) << qPrintable(exported);

    r = Cli({QStringLiteral("start"), id, QStringLiteral("--quiet")});
    ASSERT_EQ(r.ExitCode, 0) << qPrintable(r.Err);
    EXPECT_EQ(r.Err, QString());
    QStringList names;
    for (const QString& path : ListedFiles(id).keys())
        names << QFileInfo(path).fileName();
    names.sort();
    EXPECT_EQ(names, QStringList({"a.jpg", "b.png", "c.jpg"}));

    // A login needs the desktop program's browser dialog: refused before anything is fetched.
    QString document = exported;
    document.replace(QStringLiteral("ManualLogin=0"), QStringLiteral("ManualLogin=1"));
    // The export must contain ManualLogin=0 for the replacement to have set the flag.
    ASSERT_NE(document, exported);
    FBox.Write(QStringLiteral("login.skprj"), document.toUtf8());
    r = Cli({QStringLiteral("import"), FBox.File(QStringLiteral("login.skprj"))});
    ASSERT_EQ(r.ExitCode, 0) << qPrintable(r.Err);
    const qsizetype requests = FServer.Requests().size();
    r = Cli({QStringLiteral("start"), r.Out.trimmed()});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("manual login"))) << qPrintable(r.Err);
    // The run is refused before any request reaches the server.
    EXPECT_EQ(FServer.Requests().size(), requests);
}
