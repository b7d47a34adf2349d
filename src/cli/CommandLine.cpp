/*
 * Parses the command-line program's arguments against a fixed table of commands, each with its
 * allowed count of positional arguments and its options. The result is a TCommandLine holding the
 * command name, its positional arguments and every value given for each option name. Parse reads
 * the arguments once from left to right and throws an Exception with a readable message at the
 * first unknown command or option, missing value or wrong count. Value, IntValue and YesNoValue
 * then read the stored values, each taking the last one given and checking its form. UsageText
 * returns the help text.
 */
#include "cli/CommandLine.h"

#include "core/Exception.h"

namespace {

// A switch takes no value. A value option takes one, either inline as "--name=value" or as the
// next argument. A pair option takes the next two arguments and has no inline form.
enum TOptionKind { okSwitch, okValue, okPair };

struct TOptionRule
{
    const char* Name;
    TOptionKind Kind;
};

struct TCommandRule
{
    const char* Name;
    // These bound the count of arguments after the command word; the error for too few quotes
    // PositionalName.
    int MinPositional;
    int MaxPositional; // -1: any number
    const char* PositionalName;
    // The options this command accepts besides the global ones.
    std::initializer_list<TOptionRule> Options;
};

// "new" takes any number of starting addresses, "list" takes none, "export" takes the project and
// an optional file, and the rest take exactly one argument.
const TCommandRule kCommands[] = {
    {"new", 1, -1, "a starting address",
     {{"title", okValue},           {"dest", okValue},          {"folder", okValue},
      {"depth", okValue},           {"ext-depth", okValue},     {"types", okValue},
      {"exclude", okValue},         {"restrict", okValue},      {"min-size", okValue},
      {"max-size", okValue},        {"min-width", okValue},     {"min-height", okValue},
      {"int-folder", okValue},      {"int-name", okValue},      {"ext-folder", okValue},
      {"ext-name", okValue},        {"external-files", okValue}, {"external-pages", okValue},
      {"no-upper-folders", okSwitch}, {"ignore-main-page", okSwitch}, {"scan-image-links", okValue},
      {"first-scan-website", okSwitch}, {"parser", okValue},   {"browser-instances", okValue}, {"max-files", okValue},
      {"max-pages", okValue},       {"regex", okPair}}},
    {"list", 0, 0, "", {}},
    {"start", 1, 1, "a project (index or title)", {{"connections", okValue}, {"speed-limit", okValue}, {"quiet", okSwitch}}},
    {"files", 1, 1, "a project (index or title)", {}},
    {"failed", 1, 1, "a project (index or title)", {}},
    {"export", 1, 2, "a project (index or title)", {}},
    {"import", 1, 1, "a project file", {}},
    {"delete", 1, 1, "a project (index or title)", {{"with-files", okSwitch}}},
};

const TCommandRule* FindCommand(const QString& name)
{
    // Names are compared exactly, letter case included, so "List" is an unknown command.
    for (const TCommandRule& rule : kCommands)
        if (name == QLatin1String(rule.Name))
            return &rule;
    return nullptr;
}

const TOptionRule* FindOption(const TCommandRule* command, const QString& name)
{
    // The global options are checked first and hold for every command, even before the command
    // word. Until the command is known only these are accepted, so "--title x new URL" fails on
    // --title.
    static const TOptionRule kGlobal[] = {{"data-dir", okValue}, {"help", okSwitch}, {"version", okSwitch}};
    for (const TOptionRule& rule : kGlobal)
        if (name == QLatin1String(rule.Name))
            return &rule;
    if (command)
        for (const TOptionRule& rule : command->Options)
            if (name == QLatin1String(rule.Name))
                return &rule;
    return nullptr;
}

} // namespace

TCommandLine TCommandLine::Parse(const QStringList& arguments)
{
    TCommandLine result;
    const TCommandRule* command = nullptr;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // An argument is positional after "--", when it does not start with "-", or when it is a
        // lone "-". The first positional names the command and every later one is one of its
        // arguments, so options and arguments may be mixed in any order after it.
        if (optionsEnded || !arg.startsWith(u'-') || arg == u"-") {
            if (!command) {
                command = FindCommand(arg);
                if (!command)
                    throw Exception(QStringLiteral("unknown command \"%1\" (see --help)").arg(arg));
                result.Command = arg;
            } else {
                result.Positional << arg;
            }
            continue;
        }
        // "--" itself is dropped; every argument after it is positional, even one that starts with
        // "-".
        if (arg == u"--") {
            optionsEnded = true;
            continue;
        }
        // "-h" is the only short form. Any other single-dash argument gets an empty name and fails
        // as an unknown option.
        if (arg == u"-h") {
            result.Help = true;
            continue;
        }
        QString name = arg.startsWith(QStringLiteral("--")) ? arg.mid(2) : QString();
        QString inlineValue;
        bool hasInlineValue = false;
        // The split is at the first "=", so "--title=a=b" gives the value "a=b", and "--data-dir="
        // gives an empty value.
        if (const qsizetype eq = name.indexOf(u'='); eq >= 0) {
            inlineValue = name.mid(eq + 1);
            name.truncate(eq);
            hasInlineValue = true;
        }
        const TOptionRule* rule = name.isEmpty() ? nullptr : FindOption(command, name);
        if (!rule)
            throw Exception(command ? QStringLiteral("unknown option %1 for \"%2\"").arg(arg, result.Command)
                                    : QStringLiteral("unknown option %1").arg(arg));
        // The entry for the name is made here; each occurrence adds to it rather than replacing
        // it.
        QStringList& values = result.FValues[name];
        switch (rule->Kind) {
        case okSwitch:
            if (hasInlineValue)
                throw Exception(QStringLiteral("--%1 takes no value").arg(name));
            // A switch records one empty value per occurrence, so the name has values whenever the
            // switch was given.
            values << QString();
            break;
        case okValue:
            if (hasInlineValue) {
                values << inlineValue;
            } else {
                if (i + 1 >= arguments.size())
                    throw Exception(QStringLiteral("--%1 needs a value").arg(name));
                // The next argument is taken as the value whatever it looks like: "--title
                // --quiet" sets the title to "--quiet".
                values << arguments[++i];
            }
            break;
        case okPair:
            // Two more arguments must follow. With "new URL --regex P T" the option is at index 2
            // and index 4 still exists, and the loop's own step then moves past T. Repeated pairs
            // accumulate as P1, T1, P2, T2.
            if (hasInlineValue || i + 2 >= arguments.size())
                throw Exception(QStringLiteral("--%1 needs two values").arg(name));
            values << arguments[i + 1] << arguments[i + 2];
            i += 2;
            break;
        }
    }
    // Help is set by either "-h" or "--help".
    result.Help = result.Help || result.Has(QStringLiteral("help"));
    result.Version = result.Has(QStringLiteral("version"));
    result.DataDir = result.Value(QStringLiteral("data-dir"));
    // An empty data folder is refused even alongside --help or --version, because this check comes
    // before their early return.
    if (result.Has(QStringLiteral("data-dir")) && result.DataDir.isEmpty())
        throw Exception(QStringLiteral("--data-dir needs a folder"));
    // Help and version skip the command and count checks, so "--help" alone parses; an unknown
    // command or option has still thrown above.
    if (result.Help || result.Version)
        return result;
    if (!command)
        throw Exception(QStringLiteral("no command given (see --help)"));
    const qsizetype count = result.Positional.size();
    // Too few: "start" alone gives "start" needs a project (index or title).
    if (count < command->MinPositional)
        throw Exception(QStringLiteral("\"%1\" needs %2").arg(result.Command, QLatin1String(command->PositionalName)));
    // Too many: for "start a b c" the arguments past the maximum of 1 are listed, giving too many
    // arguments for "start": b c.
    if (command->MaxPositional >= 0 && count > command->MaxPositional)
        throw Exception(QStringLiteral("too many arguments for \"%1\": %2")
                            .arg(result.Command, result.Positional.mid(command->MaxPositional).join(u' ')));
    return result;
}

QString TCommandLine::Value(const QString& option) const
{
    const QStringList values = FValues.value(option);
    // The last value wins: "--depth 2 --depth 5" answers "5". A switch answers an empty string,
    // and so does an absent option.
    return values.isEmpty() ? QString() : values.last();
}

int TCommandLine::IntValue(const QString& option, int fallback, int min, int max) const
{
    // An absent option answers the fallback as it is, without the range check.
    if (!Has(option))
        return fallback;
    bool ok = false;
    // Surrounding spaces are ignored, but any other stray character makes the conversion fail: " 7
    // " reads 7, while "7x" throws.
    const int value = Value(option).trimmed().toInt(&ok);
    // Each arg call fills the lowest placeholder left: the first fills %1 and %2, then min fills
    // %3 and max fills %4. With 1 and 10, "12" for depth gives --depth: "12" is not a whole number
    // from 1 to 10.
    if (!ok || value < min || value > max)
        throw Exception(QStringLiteral("--%1: \"%2\" is not a whole number from %3 to %4")
                            .arg(option, Value(option))
                            .arg(min)
                            .arg(max));
    return value;
}

bool TCommandLine::YesNoValue(const QString& option, bool fallback) const
{
    if (!Has(option))
        return fallback;
    // Letter case and surrounding spaces are ignored, so " YES " is true. Anything outside the six
    // words throws, quoting the value as given.
    const QString value = Value(option).trimmed().toLower();
    if (value == u"yes" || value == u"true" || value == u"1")
        return true;
    if (value == u"no" || value == u"false" || value == u"0")
        return false;
    throw Exception(QStringLiteral("--%1: \"%2\" is neither yes nor no").arg(option, Value(option)));
}

QString UsageText()
{
    // The text is fixed rather than built from kCommands, so an option added to the table appears
    // here only once it is written in.
    return QStringLiteral(
        "Usage: skarvo-cli [--data-dir DIR] COMMAND [ARGUMENTS]\n"
        "\n"
        "Downloads the images, media and other files of websites, sharing projects and settings\n"
        "with the Skarvo desktop program.\n"
        "\n"
        "Commands:\n"
        "  new URL... [OPTIONS]     create a project and print its index\n"
        "  list                     one line per project: index, status, files, title (tab separated)\n"
        "  start ID [--connections N] [--speed-limit KBPS] [--quiet]\n"
        "                           run a project until it finishes (resumes a stopped one);\n"
        "                           Ctrl-C stops it, keeping what is left to do; the addresses\n"
        "                           that failed are summed up at the end\n"
        "  files ID                 the downloaded files: path TAB URL\n"
        "  failed ID                the addresses of the last runs that could not be downloaded:\n"
        "                           URL TAB reason TAB attempts TAB time (UTC) TAB referrer\n"
        "  export ID [FILE]         write the project as a .skprj document (standard output without FILE)\n"
        "  import FILE              add the project of a .skprj document and print its index\n"
        "  delete ID [--with-files] delete a project (and its downloaded files)\n"
        "\n"
        "ID is a project's index (8 hexadecimal digits) or its title.\n"
        "\n"
        "Options of new:\n"
        "  --title T                project title (default: from the address)\n"
        "  --dest DIR               destination folder\n"
        "  --folder TREEPATH        project tree folder, e.g. Work/Photos (created when missing)\n"
        "  --depth N|all            link depth inside the site (default 3; all = whole website)\n"
        "  --ext-depth N            depth given to pages of other sites\n"
        "  --types MIME,...         file types to download (default: the last types chosen)\n"
        "  --exclude WORD,...       ignore addresses containing any of these words\n"
        "  --restrict WORD,...      scan only pages whose address contains one of these words\n"
        "  --min-size KB  --max-size KB  --min-width PX  --min-height PX\n"
        "  --int-folder T  --int-name T  --ext-folder T  --ext-name T\n"
        "                           folder and file name templates for the site's own and other files\n"
        "  --external-files yes|no  --external-pages yes|no  --scan-image-links yes|no\n"
        "  --no-upper-folders  --ignore-main-page  --first-scan-website\n"
        "  --parser simple|browser|both\n"
        "                           how pages are read: the program's own HTML parser (the\n"
        "                           default), hidden browser pages that run the pages' scripts\n"
        "                           (headless), or both\n"
        "  --browser-instances N    browser pages working at once (1-10, default 3)\n"
        "  --max-files N  --max-pages N   stop a run after so many files or pages\n"
        "  --regex PATTERN TEMPLATE  a custom parser rule (may be repeated): each match of PATTERN\n"
        "                           gives the address TEMPLATE, in which {$1}, {$2}... stand for\n"
        "                           the pattern's groups and {$0} for the whole match\n"
        "\n"
        "Global options:\n"
        "  --data-dir DIR           use DIR as the data folder, with the settings in DIR/skarvo.ini\n"
        "  --help                   show this text\n"
        "  --version                show the version\n"
        "\n"
        "Exit status:\n"
        "  0    done (start: the run completed, or stopped at its limits, with no failure)\n"
        "  1    error: the command failed, or the run could not begin or ended on an error\n"
        "       (destination folder not writable, no starting address reachable, disk full)\n"
        "  2    start: the run finished with failures (listed by \"failed ID\")\n"
        "  130  start: stopped by Ctrl-C or SIGTERM\n");
}
