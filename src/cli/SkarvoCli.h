#pragma once

#include "cli/CommandLine.h"

#include <QString>

#include <functional>
#include <memory>

class QLockFile;
class TBrowserLinkExtractor;
class TProjectNode;
class TProjectTree;
class TVQProject;
class TVQProjects;

// One run of skarvo-cli: loads the settings and the project tree of the data folder (the one
// the desktop program uses, or --data-dir) and carries out the command.
//
// Sharing the data folder: commands that change the tree (new, import, delete) hold the lock
// file "prj_tree.lock" in the projects folder from loading the tree until it is saved, so two
// of them never overwrite each other's tree. "start" holds "<index>.lock" beside the project
// file while the project runs and writes only that project's files, never the tree; "delete"
// refuses a project that another process runs. Every command that writes refuses to work while
// the desktop program runs on the same data folder, since it keeps the tree and the projects in
// memory and writes them when it ends.
//
// The browser page parser: skarvo-cli links only the engine, so that it starts at once. A
// project whose pages go to the browser parser is run by the helper program
// "skarvo-cli-browser" beside it (the same commands, with the browser layer), which "start"
// replaces the process with; the helper passes MakeBrowserParser. A project that asks for a
// manual login is refused: only the desktop program can show the login.
//
// Errors are thrown as Exception with a one-line message. Thread: main thread; "start" runs
// the application's event loop.
class TSkarvoCli
{
public:
    using TBrowserParserMaker = std::function<std::unique_ptr<TBrowserLinkExtractor>()>;

    explicit TSkarvoCli(const TCommandLine& commandLine, TBrowserParserMaker makeBrowserParser = {});
    ~TSkarvoCli();

    // The exit code: 0 done, 2 when a run finished with failures, 130 when a run was
    // interrupted by a signal (TCrawlRunner::Run).
    int Run();

private:
    void CheckDesktopProgram() const;
    void LockTree();
    void LoadTree(bool keepLock);
    // The project node named by an index (8 hexadecimal digits) or a title.
    TProjectNode* FindProject(const QString& id) const;
    // Index of the process running the project, 0 when none does.
    static qint64 RunningProcess(const TVQProject& project);
    static QString RunLockFile(const TVQProject& project);
    std::unique_ptr<TVQProject> NewProjectFromOptions() const;

    int New();
    int List();
    int Start();
    int Files();
    int Failed();
    int Export();
    int Import();
    int Delete();

    const TCommandLine& FArgs;
    TBrowserParserMaker FMakeBrowserParser;
    std::unique_ptr<TBrowserLinkExtractor> FBrowserParser;
    std::unique_ptr<TVQProjects> FProjects;
    std::unique_ptr<TProjectTree> FTree;
    std::unique_ptr<QLockFile> FTreeLock;
};

// Writes text to standard output as UTF-8.
void PrintOut(const QString& text);
// Writes a line to standard error as UTF-8, its control characters escaped.
void PrintErr(const QString& line);
// Control characters as "\xHH": titles, names and addresses come from files and servers, and
// printed raw they could move the cursor, recolour the terminal or start a forged line.
QString EscapeControlChars(const QString& text);
