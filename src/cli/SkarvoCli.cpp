/*
 * Carries out each skarvo-cli command against the project tree that it shares with the desktop
 * program. Run loads the program settings and file types, then dispatches on the command. Each
 * command loads the tree under the lock file prj_tree.lock through LoadTree, and then finds its
 * project by index or title with FindProject. Commands that change the tree first refuse to run
 * while the desktop program uses the same data folder, and they keep the tree lock until this
 * object ends. Start also holds a per-project run lock for the whole crawl, and the same lock
 * tells other commands that a project is running.
 */
#include "cli/SkarvoCli.h"

#include "cli/CrawlRunner.h"
#include "crawl/BrowserLinkExtractor.h"
#include "core/AnsiCodec.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/InstanceLock.h"
#include "core/ProgramSettings.h"
#include "download/MimeTypes.h"
#include "project/ProjectExport.h"
#include "project/ProjectTree.h"
#include "url/UrlUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace {

// Waiting for another command to finish with the tree: such commands take well under a second.
constexpr int kTreeLockWaitMs = 10000;

QString StatusText(TVQProjectStatus status)
{
    // psStopped breaks out to the return below, so it shares that return with any value the cases
    // do not list.
    switch (status) {
    case psQueued:
        return QStringLiteral("queued");
    case psStarted:
        return QStringLiteral("started");
    case psFinished:
        return QStringLiteral("finished");
    case psFailed:
        return QStringLiteral("failed");
    case psStopped:
        break;
    }
    return QStringLiteral("stopped");
}

QString CanonicalFolder(const QString& dir)
{
    // canonicalFilePath is empty for a folder that does not exist, and the cleaned path is used
    // then. The trailing delimiter makes "/data" and "/data/" compare equal.
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    return IncludeTrailingPathDelimiter(canonical.isEmpty() ? QDir::cleanPath(dir) : canonical);
}

void WriteBytes(FILE* stream, const QByteArray& bytes)
{
    // Flushing on every write keeps stdout and stderr in the order written when both go to one
    // terminal or file.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QStringList CommaList(const QString& text)
{
    // "jpg, ,png " gives ["jpg", "png"], because blank items are dropped. Empty text gives an
    // empty list, which callers check for.
    QStringList result;
    for (const QString& item : SplitCommaText(text)) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty())
            result << trimmed;
    }
    return result;
}

// Replaces this process with the helper that has the browser layer, with the same arguments.
[[noreturn]] void ExecBrowserHelper()
{
    // The helper is looked up beside this program's own executable, not on PATH.
    const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/skarvo-cli-browser");
    QList<QByteArray> args{QFile::encodeName(helper)};
    // The program name is skipped (mid(1)) because args already starts with the helper's path as
    // argv[0].
    for (const QString& arg : QCoreApplication::arguments().mid(1))
        args << arg.toLocal8Bit();
    // The char pointers point into the buffers of args, which stays alive until execv has run.
    std::vector<char*> argv;
    for (QByteArray& arg : args)
        argv.push_back(arg.data());
    // execv needs a null-terminated argument vector.
    argv.push_back(nullptr);
    // exec discards unflushed stdio buffers, so pending output is written first.
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv(argv[0], argv.data());
    // execv returns only when it failed, and errno then holds the reason.
    throw Exception(QStringLiteral("the browser page parser cannot be started (%1): %2")
                        .arg(helper, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

void PrintOut(const QString& text)
{
    // The text is written as given, with no newline and no escaping: callers escape the fields
    // they print.
    WriteBytes(stdout, text.toUtf8());
}

void PrintErr(const QString& line)
{
    // Unlike PrintOut, it escapes control characters and adds the newline.
    WriteBytes(stderr, EscapeControlChars(line).toUtf8() + '\n');
}

QString EscapeControlChars(const QString& text)
{
    // When there is nothing to escape, the same string is returned without building a new one.
    if (std::none_of(text.begin(), text.end(), IsControlChar))
        return text;
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (QChar c : text) {
        if (IsControlChar(c))
            escaped += QStringLiteral("\\x") + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        else
            escaped += c;
    }
    return escaped;
}

TSkarvoCli::TSkarvoCli(const TCommandLine& commandLine, TBrowserParserMaker makeBrowserParser)
    : FArgs(commandLine), FMakeBrowserParser(std::move(makeBrowserParser))
{
}

TSkarvoCli::~TSkarvoCli()
{
    // The tree goes before the projects it was built on, and the projects before the browser
    // parser that was set as their link extractor, so nothing outlives what it points to.
    FTree.reset();
    FProjects.reset();
    FBrowserParser.reset();
}

int TSkarvoCli::Run()
{
    // Settings and folders are shared with the desktop program, whose file lies beside this one.
    LoadProgramSettings(QCoreApplication::applicationDirPath() + QStringLiteral("/skarvo"), FArgs.DataDir);
    // A data folder of its own has its settings file from the first use on, ready to be edited.
    if (!FArgs.DataDir.isEmpty() && !QFileInfo::exists(Settings.AppDataDir + QStringLiteral("skarvo.ini")))
        WriteProgramSettings();
    // The file types the desktop program's editor saved apply to crawls from here too.
    if (QFileInfo::exists(MimeFileName()) && !LoadMimeFile(MimeTypes(), MimeFileName()))
        PrintErr(QStringLiteral("skarvo-cli: warning: the file types in \"%1\" could not be read; the default file "
                                "types are used")
                     .arg(MimeFileName()));

    // Any command other than the first seven goes to Delete.
    const QString& c = FArgs.Command;
    if (c == u"new")
        return New();
    if (c == u"list")
        return List();
    if (c == u"start")
        return Start();
    if (c == u"files")
        return Files();
    if (c == u"failed")
        return Failed();
    if (c == u"export")
        return Export();
    if (c == u"import")
        return Import();
    return Delete();
}

void TSkarvoCli::CheckDesktopProgram() const
{
    // An empty result means no desktop program is running. Canonical forms make a symlinked or
    // differently spelled path to the same folder count as a match.
    const QString desktop = RunningDesktopDataFolder();
    if (!desktop.isEmpty() && CanonicalFolder(desktop) == CanonicalFolder(Settings.AppDataDir))
        throw Exception(QStringLiteral("Skarvo is running on the data folder %1; close it first, or use --data-dir "
                                       "with another folder")
                            .arg(Settings.AppDataDir));
}

void TSkarvoCli::LockTree()
{
    // A single lock file in the projects folder serialises every command that reads or writes the
    // tree.
    FTreeLock = std::make_unique<QLockFile>(Settings.ProjectsDir + QStringLiteral("prj_tree.lock"));
    // Only a live owner counts: the lock of a command that crashed is taken over.
    FTreeLock->setStaleLockTime(0);
    // The lock is waited for up to kTreeLockWaitMs (10 s) before giving up.
    if (!FTreeLock->tryLock(kTreeLockWaitMs)) {
        // The owner's process id is read for the message before the lock object is dropped.
        const qint64 pid = LiveLockOwner(FTreeLock->fileName());
        FTreeLock.reset();
        throw Exception(QStringLiteral("another Skarvo command (process %1) is changing the projects in %2; try again "
                                       "when it has finished")
                            .arg(pid)
                            .arg(Settings.ProjectsDir));
    }
}

void TSkarvoCli::LoadTree(bool keepLock)
{
    // Loading may itself write: it merges a leftover tree file and deletes invalid project files.
    LockTree();
    // The warning handler is set before Load, so problems found while loading and problems found
    // later when a project's files are read both print the same way.
    FProjects = std::make_unique<TVQProjects>();
    // Files of a project may be read later than the tree (the file list): each is told when read.
    FProjects->OnLoadProblem = [](const QString& problem) { PrintErr(QStringLiteral("skarvo-cli: warning: ") + problem); };
    FTree = std::make_unique<TProjectTree>(FProjects.get());
    FTree->Load();
    for (const QString& problem : FTree->TakeLoadProblems())
        FProjects->OnLoadProblem(problem);
    for (int i = 0; i < FProjects->Count(); ++i) {
        TVQProject* project = FProjects->Items(i);
        // A project that ran when its program ended resumes, as in the desktop program.
        if (project->Status() == psStarted && RunningProcess(*project) == 0)
            project->SetStatus(psQueued);
        // Only what a command changes is written: other processes may be running those projects.
        project->SetChanged(false);
    }
    // Read-only commands and Start release the tree lock at once. New, Import and Delete pass true
    // and keep it until this object is destroyed.
    if (!keepLock)
        FTreeLock.reset();
}

TProjectNode* TSkarvoCli::FindProject(const QString& id) const
{
    // An id of exactly eight hex digits is tried as an index first, for example "0000002a" as
    // index 42. When no project has that index, the id is matched as a title.
    quint32 index = 0;
    if (id.size() == 8 && ParseHex32(id, index))
        if (TVQProject* project = FProjects->GetItemByIndex(qint32(index)))
            return FTree->GetNodeByProject(project);
    QList<TProjectNode*> exact, caseless;
    for (TProjectNode* node : FTree->AllNodes()) {
        if (!node->IsProject() || !node->Project())
            continue;
        const QString& title = node->Project()->Title();
        if (title == id)
            exact << node;
        else if (title.compare(id, Qt::CaseInsensitive) == 0)
            caseless << node;
    }
    // Exact title matches win over case-insensitive ones. Two or more matches in the chosen group
    // are refused, not guessed between.
    const QList<TProjectNode*>& found = exact.isEmpty() ? caseless : exact;
    if (found.isEmpty())
        throw Exception(QStringLiteral("no project \"%1\" (see skarvo-cli list)").arg(id));
    if (found.size() > 1)
        throw Exception(QStringLiteral("%1 projects are titled \"%2\"; name one by its index").arg(found.size()).arg(id));
    return found.first();
}

QString TSkarvoCli::RunLockFile(const TVQProject& project)
{
    return ProjectRunLockFile(project.BaseFileName());
}

qint64 TSkarvoCli::RunningProcess(const TVQProject& project)
{
    return LiveLockOwner(RunLockFile(project));
}

std::unique_ptr<TVQProject> TSkarvoCli::NewProjectFromOptions() const
{
    // The project is built completely in memory, and any bad option throws before the tree is
    // loaded or locked.
    auto project = std::make_unique<TVQProject>();
    TVQProjectSettings& s = project->Settings();
    for (const QString& arg : FArgs.Positional) {
        const QString url = arg.trimmed();
        if (url.isEmpty())
            throw Exception(QStringLiteral("an empty starting address"));
        project->StartUrls().Add(StripUrlCredentials(AddHttpPrefix(url)));
    }
    const QString firstUrl = project->StartUrls().Strings(0);

    // The title comes from --title, else from the first starting address. If sanitising leaves
    // nothing, the address itself is the title.
    QString title = FArgs.Value(QStringLiteral("title"));
    if (title.trimmed().isEmpty())
        title = TitleFromUrl(firstUrl);
    title = SanitizeFileName(title, u' ').trimmed();
    project->SetTitle(title.isEmpty() ? firstUrl : title);

    // --dest is made absolute against the current folder. Without it, the default folder is used,
    // with a subfolder named after the title when CreateSubfolders is set.
    if (FArgs.Has(QStringLiteral("dest"))) {
        const QString dest = FArgs.Value(QStringLiteral("dest")).trimmed();
        if (dest.isEmpty())
            throw Exception(QStringLiteral("--dest needs a folder"));
        project->SetDestinationDir(IncludeTrailingPathDelimiter(QFileInfo(dest).absoluteFilePath()));
    } else if (Settings.CreateSubfolders) {
        project->SetDestinationDir(
            IncludeTrailingPathDelimiter(Settings.DefDestDir + SanitizeFileName(project->Title(), u'_').trimmed()));
    } else {
        project->SetDestinationDir(Settings.DefDestDir);
    }

    // New projects scan three levels deep unless told otherwise.
    if (FArgs.Value(QStringLiteral("depth")).trimmed().compare(QStringLiteral("all"), Qt::CaseInsensitive) == 0)
        s.SetScanDepth(INT_MAX);
    else
        s.SetScanDepth(FArgs.IntValue(QStringLiteral("depth"), 3, 0, INT_MAX));
    s.SetExtScanDepth(FArgs.IntValue(QStringLiteral("ext-depth"), s.ExtScanDepth(), 0, INT_MAX));

    // The file types come from --types, else from the last used types, and are stored in lower
    // case. An empty list is refused.
    const QStringList types =
        CommaList(FArgs.Has(QStringLiteral("types")) ? FArgs.Value(QStringLiteral("types")) : Settings.LastUsedMime);
    if (types.isEmpty())
        throw Exception(QStringLiteral("--types names no file type"));
    s.MimeTypes().Clear();
    for (const QString& type : types)
        s.MimeTypes().Add(type.toLower());
    if (FArgs.Has(QStringLiteral("exclude"))) {
        s.ExcludeFilters().Clear();
        for (const QString& word : CommaList(FArgs.Value(QStringLiteral("exclude"))))
            s.ExcludeFilters().Add(word);
    }
    // --restrict replaces the restrictive words and turns restriction on only when some word
    // remains, so an empty value turns it off.
    if (FArgs.Has(QStringLiteral("restrict"))) {
        const QStringList words = CommaList(FArgs.Value(QStringLiteral("restrict")));
        s.RestrictiveFilters().Clear();
        for (const QString& word : words)
            s.RestrictiveFilters().Add(word);
        s.SetIsRestrictiveFilters(!words.isEmpty());
    }

    // Each size or dimension keeps the project's default when its option is absent, and accepts 0
    // to INT_MAX.
    s.SetMinSize(FArgs.IntValue(QStringLiteral("min-size"), s.MinSize(), 0, INT_MAX));
    s.SetMaxSize(FArgs.IntValue(QStringLiteral("max-size"), s.MaxSize(), 0, INT_MAX));
    s.SetMinWidth(FArgs.IntValue(QStringLiteral("min-width"), s.MinWidth(), 0, INT_MAX));
    s.SetMinHeight(FArgs.IntValue(QStringLiteral("min-height"), s.MinHeight(), 0, INT_MAX));
    if (FArgs.Has(QStringLiteral("int-folder")))
        s.SetIntLinksPath(FArgs.Value(QStringLiteral("int-folder")));
    if (FArgs.Has(QStringLiteral("int-name")))
        s.SetIntFileName(FArgs.Value(QStringLiteral("int-name")));
    if (FArgs.Has(QStringLiteral("ext-folder")))
        s.SetExtLinksPath(FArgs.Value(QStringLiteral("ext-folder")));
    if (FArgs.Has(QStringLiteral("ext-name")))
        s.SetExtFileName(FArgs.Value(QStringLiteral("ext-name")));

    s.SetExternalFiles(FArgs.YesNoValue(QStringLiteral("external-files"), s.ExternalFiles()));
    // The fallback is never used, because the option is only read when present. Without it, the
    // project's default stays.
    if (FArgs.Has(QStringLiteral("external-pages")))
        s.SetExternalPages(FArgs.YesNoValue(QStringLiteral("external-pages"), false));
    s.SetScanImageLinks(FArgs.YesNoValue(QStringLiteral("scan-image-links"), s.ScanImageLinks()));
    // These switches can only turn their setting on.
    if (FArgs.Has(QStringLiteral("no-upper-folders")))
        s.SetNoUpperFolders(true);
    if (FArgs.Has(QStringLiteral("ignore-main-page")))
        s.SetIgnoreMainPage(true);
    if (FArgs.Has(QStringLiteral("first-scan-website")))
        s.SetFirstScanWebsite(true);

    // The classic parser by default: the browser starts only when asked for.
    const QString parser = FArgs.Value(QStringLiteral("parser")).trimmed().toLower();
    // No --parser, or "simple", gives the simple parser. Any other word than the three is refused.
    if (parser == u"both")
        s.SetPageParser(ppBoth);
    else if (parser.isEmpty() || parser == u"simple")
        s.SetPageParser(ppSimple);
    else if (parser == u"browser")
        s.SetPageParser(ppChromium);
    else
        throw Exception(QStringLiteral("--parser: \"%1\" is none of simple, browser, both").arg(FArgs.Value(QStringLiteral("parser"))));

    // Browser instances are limited to the range 1 to 10.
    s.SetChromiumInstances(FArgs.IntValue(QStringLiteral("browser-instances"), s.ChromiumInstances(), 1, 10));

    // Both limits default to 0, and limits are applied only when at least one of them is positive.
    s.SetMaxFileCount(FArgs.IntValue(QStringLiteral("max-files"), 0, 0, INT_MAX));
    s.SetMaxPageCount(FArgs.IntValue(QStringLiteral("max-pages"), 0, 0, INT_MAX));
    s.SetApplyDownloadLimits(s.MaxFileCount() > 0 || s.MaxPageCount() > 0);

    // The standard rules first; rules given here come after them.
    s.AddStandardParserRegex();
    // Values arrive in pattern and template pairs. A trailing pattern without a template is
    // skipped by the loop condition.
    const QStringList rules = FArgs.Values(QStringLiteral("regex"));
    for (qsizetype i = 0; i + 1 < rules.size(); i += 2) {
        const QRegularExpression pattern(rules[i]);
        if (!pattern.isValid())
            throw Exception(QStringLiteral("--regex: \"%1\" is not a valid pattern: %2").arg(rules[i], pattern.errorString()));
        // A template that names no group of its pattern ("$1", "{$3}" for one group) yields no
        // address: refused, so the mistake shows before a run finds nothing.
        const QList<int> groups = RegexTemplateGroups(rules[i + 1]);
        // With pattern "a(\d+)", whose captureCount is 1, the template "{$1}" passes, while "{$2}"
        // fails because 2 > 1.
        if (groups.isEmpty() || *std::max_element(groups.begin(), groups.end()) > pattern.captureCount())
            throw Exception(QStringLiteral("--regex: the template \"%1\" names no group of the pattern \"%2\" (it has %3); "
                                           "write a group as {$1} ({$0} is the whole match)")
                                .arg(rules[i + 1], rules[i])
                                .arg(pattern.captureCount()));
        // Pattern and template are stored next to each other, in the same pairing as on the
        // command line.
        s.RegexList().Add(rules[i]);
        s.RegexList().Add(rules[i + 1]);
    }
    return project;
}

int TSkarvoCli::New()
{
    CheckDesktopProgram();
    // Options are checked before anything is touched.
    std::unique_ptr<TVQProject> project = NewProjectFromOptions();
    // The tree is loaded only once the options have been accepted, and its lock is kept while the
    // project is inserted.
    LoadTree(true);
    const QString folder = FArgs.Value(QStringLiteral("folder")).trimmed();
    // With no --folder, the project goes under the project root; otherwise GetDefDropFolderNode
    // resolves the folder.
    TProjectNode* target = folder.isEmpty() ? FTree->EnsureProjectRoot() : FTree->GetDefDropFolderNode(folder);
    TVQProject* p = project.release();
    FTree->InsertProject(p, target);
    // The printed eight-digit hex index is the id form that FindProject accepts.
    PrintOut(Hex8(quint32(p->Index())) + u'\n');
    return 0;
}

int TSkarvoCli::List()
{
    LoadTree(false);
    QString text;
    for (const TProjectNode* node : FTree->AllNodes()) {
        if (!node->IsProject() || !node->Project())
            continue;
        TVQProject* p = node->Project();
        // A live run lock overrides the stored status, so a project crawling in another process
        // shows as started.
        const TVQProjectStatus status = RunningProcess(*p) != 0 ? psStarted : p->Status();
        // Each line holds the index, status, file count and escaped title, separated by tabs.
        text += QStringLiteral("%1\t%2\t%3\t%4\n")
                    .arg(Hex8(quint32(p->Index())), StatusText(status))
                    .arg(p->FileCount())
                    .arg(EscapeControlChars(p->Title()));
    }
    PrintOut(text);
    return 0;
}

int TSkarvoCli::Start()
{
    TCrawlRunner::TOptions options;
    // Connections are limited to 1 to 100. The speed limit's upper bound keeps the value times
    // 1024 within an int.
    options.Connections = FArgs.IntValue(QStringLiteral("connections"), Settings.ParallelConnections, 1, 100);
    options.SpeedLimitKBps = FArgs.IntValue(QStringLiteral("speed-limit"), Settings.MaxDownloadSpeed, 0, INT_MAX / 1024);
    options.Quiet = FArgs.Has(QStringLiteral("quiet"));

    CheckDesktopProgram();
    LoadTree(false);
    TVQProject* project = FindProject(FArgs.Positional[0])->Project();
    if (project->ManualLogin())
        throw Exception(QStringLiteral("project \"%1\" asks for a manual login, which only the desktop program can show; "
                                       "run it there, or turn its manual login off")
                            .arg(project->Title()));
    // Any parser but the simple one needs the browser layer. Without a maker, the process is
    // replaced by the helper, which runs this same command.
    if (project->Settings().PageParser() != ppSimple) {
        if (!FMakeBrowserParser)
            ExecBrowserHelper();
        FBrowserParser = FMakeBrowserParser();
        FProjects->SetLinkExtractor(FBrowserParser.get());
    }
    // The run lock is taken without waiting and is held until Start returns, across the whole
    // crawl. A stale lock left by a dead process is taken over.
    QLockFile runLock(RunLockFile(*project));
    runLock.setStaleLockTime(0);
    if (!runLock.tryLock(0))
        throw Exception(QStringLiteral("project \"%1\" is already running in process %2")
                            .arg(project->Title())
                            .arg(RunningProcess(*project)));
    TCrawlRunner runner(*project, options);
    // The runner's exit code (0, 1, 2 or 130) becomes the program's.
    return runner.Run();
}

int TSkarvoCli::Files()
{
    LoadTree(false);
    TVQProject* project = FindProject(FArgs.Positional[0])->Project();
    const TFileList& files = project->FileList();
    QString text;
    for (int i = 0; i < files.Count(); ++i)
        text += EscapeControlChars(files.Strings(i)) + u'\t' + EscapeControlChars(files.Url(i)) + u'\n';
    PrintOut(text);
    return 0;
}

int TSkarvoCli::Failed()
{
    LoadTree(false);
    TVQProject* project = FindProject(FArgs.Positional[0])->Project();
    QString text;
    // Each line holds the address, reason, attempt count, time in UTC ISO form and referring page,
    // separated by tabs.
    for (const TFailure& f : project->Failures().All())
        text += QStringList {EscapeControlChars(f.Url), EscapeControlChars(f.Reason), QString::number(f.Attempts),
                             f.Time.toUTC().toString(Qt::ISODate), EscapeControlChars(f.Referer)}
                    .join(u'\t')
            + u'\n';
    PrintOut(text);
    return 0;
}

int TSkarvoCli::Export()
{
    LoadTree(false);
    TProjectNode* node = FindProject(FArgs.Positional[0]);
    const QStringList lines = ExportProject(FTree.get(), node, *node->Project());
    // A second positional argument names an output file. Without it, the lines go to stdout as CR
    // LF text.
    if (FArgs.Positional.size() > 1)
        WriteLinesFile(FArgs.Positional[1], lines);
    else
        WriteBytes(stdout, ToAnsiOrUtf8(CrLfText(lines)));
    return 0;
}

int TSkarvoCli::Import()
{
    CheckDesktopProgram();
    const QString fileName = FArgs.Positional[0];
    // The file is read and checked before the tree is locked, so a bad file changes nothing.
    const QStringList lines = ReadLinesFile(fileName);
    QString path, version;
    std::unique_ptr<TVQProject> project = ImportProject(lines, path, version);
    // A project without starting addresses could never be loaded again.
    if (project->StartUrls().Count() == 0)
        throw Exception(QStringLiteral("%1 does not contain project data").arg(fileName));
    // A version mismatch only warns; the import goes on.
    if (IsNewerVersion(ProjectFormatVersion, version))
        PrintErr(QStringLiteral("skarvo-cli: warning: %1 was made by a newer version of %2 (format %3) and may not "
                                "download correctly")
                     .arg(fileName, ProductName, version));
    LoadTree(true);
    // A project that CanInsertImported rejects is refused, and the tree is left as loaded.
    if (!CanInsertImported(*FProjects, *project))
        throw Exception(QStringLiteral("That project is already in the list."));
    // The folder path recorded in the file picks the target folder, and an empty one means the
    // project root.
    TProjectNode* target = path.trimmed().isEmpty() ? FTree->EnsureProjectRoot() : FTree->GetDefDropFolderNode(path);
    TVQProject* p = project.release();
    FTree->InsertProject(p, target);
    PrintOut(Hex8(quint32(p->Index())) + u'\n');
    return 0;
}

int TSkarvoCli::Delete()
{
    CheckDesktopProgram();
    LoadTree(true);
    TProjectNode* node = FindProject(FArgs.Positional[0]);
    TVQProject* project = node->Project();
    // A project with a live run lock cannot be deleted.
    if (const qint64 pid = RunningProcess(*project))
        throw Exception(QStringLiteral("project \"%1\" is running in process %2; stop it first").arg(project->Title()).arg(pid));
    TDeleteOptions options;
    // DeleteFiles is set only by --with-files.
    options.DeleteFiles = FArgs.Has(QStringLiteral("with-files"));
    FTree->DeleteProject(node, options);
    // The tree is saved right after the deletion, while the lock is still held.
    FTree->SaveProjects();
    return 0;
}
