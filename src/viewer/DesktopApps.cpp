/*
 * Finds the applications that can open a MIME type, using freedesktop desktop entries and
 * mimeapps.list files. It also turns an entry's Exec line into a program and its arguments, and
 * asks the desktop to show a file in its folder. ApplicationsForMimeType widens the type with its
 * aliases and ancestors, reads the Added, Removed and Default groups through MimeAppsIds, keeps
 * the InstalledApplications that match, sorts them by name and moves the first installed default
 * to the front. LaunchApplication gets its command from ExecArguments, which unescapes the line,
 * splits it into words and only then expands field codes word by word. Nothing is cached, so every
 * query reads the files again.
 */
#include "viewer/DesktopApps.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace {

// The escapes of a desktop entry's string values; any other backslash stays for the Exec
// quoting rules, which come after.
QString Unescape(QStringView value)
{
    // Walks the value once. A backslash followed by s, n, t, r or another backslash becomes that
    // character, any other pair is copied unchanged, and a trailing lone backslash is kept.
    // Example: the characters a\sb\$c become "a b\$c", which leaves \$ for the Exec quoting step.
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // The last character, even a backslash, is copied as it is, so value[++i] below never
        // reads past the end.
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar n = value[++i];
        switch (n.unicode()) {
        case 's':
            out += u' ';
            break;
        case 'n':
            out += u'\n';
            break;
        case 't':
            out += u'\t';
            break;
        case 'r':
            out += u'\r';
            break;
        case '\\':
            out += u'\\';
            break;
        // Both characters stay, so the later Exec parsing still sees the escape.
        default:
            out += u'\\';
            out += n;
        }
    }
    return out;
}

// The keys of the "[Desktop Entry]" group (unlocalised ones only).
QHash<QString, QString> ReadDesktopEntry(const QString& fileName)
{
    // A missing or unreadable file gives an empty hash. Callers then find no Type key, so the
    // entry is dropped.
    QHash<QString, QString> keys;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Every group header switches the state, so only keys between "[Desktop Entry]" and
            // the next header are read.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // eq <= 0 skips lines without '=' and lines that start with it, since neither has a key.
        if (!inEntry || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // The first occurrence of a key wins over later duplicates. Localised keys such as
        // Name[xx] are stored under their full bracketed text, so a lookup of "Name" never returns
        // them.
        if (!keys.contains(key))
            keys.insert(key, line.mid(eq + 1).trimmed());
    }
    return keys;
}

QStringList SplitList(const QString& value)
{
    // Empty parts are dropped: "image/png;image/jpeg;" gives two items, and an empty value gives
    // an empty list.
    return value.split(u';', Qt::SkipEmptyParts);
}

bool IsTrue(const QString& value)
{
    // Only the exact lowercase "true" counts; "True" or "1" are false.
    return value == QLatin1String("true");
}

// Every application entry of the data folders by id; the first folder holding an id wins.
QList<TDesktopApp> InstalledApplications()
{
    // seen records every id visited, including entries rejected below. A hidden or non-application
    // entry in an earlier folder therefore still shadows an entry with the same id in a later
    // folder.
    QList<TDesktopApp> apps;
    QHash<QString, bool> seen;
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The id is the path relative to the folder, with '/' turned into '-':
            // "kde/viewer.desktop" becomes "kde-viewer.desktop".
            QString id = QDir(dir).relativeFilePath(path);
            id.replace(u'/', u'-');
            if (seen.contains(id))
                continue;
            seen.insert(id, true);
            const QHash<QString, QString> keys = ReadDesktopEntry(path);
            if (keys.value(QStringLiteral("Type")) != QLatin1String("Application") || IsTrue(keys.value(QStringLiteral("Hidden"))))
                continue;
            const QString tryExec = Unescape(keys.value(QStringLiteral("TryExec")));
            // TryExec is tried first as a command on PATH and then as a path to an executable
            // file. The entry is dropped only when both fail.
            if (!tryExec.isEmpty() && QStandardPaths::findExecutable(tryExec).isEmpty()
                && !QFileInfo(tryExec).isExecutable())
                continue;
            TDesktopApp app;
            app.Id = id;
            app.FileName = path;
            app.Name = Unescape(keys.value(QStringLiteral("Name")));
            // Exec stays escaped here; ExecArguments unescapes it when it builds the command.
            app.Exec = keys.value(QStringLiteral("Exec"));
            app.Icon = Unescape(keys.value(QStringLiteral("Icon")));
            app.MimeTypes = SplitList(keys.value(QStringLiteral("MimeType")));
            // Entries without Exec are left out, but their id still counts as seen.
            if (!app.Exec.isEmpty())
                apps.append(app);
        }
    }
    return apps;
}

// The "mimeapps.list" files, most important first.
QStringList MimeAppsLists()
{
    // Config folders come before application folders, each in QStandardPaths order, which lists
    // the user's folder first. Folders without the file are skipped.
    QStringList files;
    const auto add = [&files](const QStringList& dirs) {
        for (const QString& dir : dirs) {
            const QString file = QDir(dir).filePath(QStringLiteral("mimeapps.list"));
            if (QFileInfo::exists(file))
                files << file;
        }
    };
    add(QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation));
    add(QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation));
    return files;
}

// The ids a group of the mimeapps.list files names for the types, in the files' order.
QStringList MimeAppsIds(const QString& group, const QStringList& types)
{
    // Ids are appended across files and lines without removing duplicates. An id in the group of
    // any file counts.
    QStringList ids;
    for (const QString& fileName : MimeAppsLists()) {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        bool inGroup = false;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.startsWith(u'[')) {
                // The group name must match exactly, including case.
                inGroup = line == u'[' + group + u']';
                continue;
            }
            const qsizetype eq = line.indexOf(u'=');
            // The key must equal one of the given types. Wildcards are not matched here.
            if (inGroup && eq > 0 && types.contains(line.left(eq).trimmed()))
                ids << SplitList(line.mid(eq + 1).trimmed());
        }
    }
    return ids;
}

bool Declares(const TDesktopApp& app, const QStringList& types)
{
    for (const QString& declared : app.MimeTypes) {
        if (types.contains(declared))
            return true;
        if (declared.endsWith(QLatin1String("/*"))) {
            const QStringView group = QStringView(declared).chopped(1);
            for (const QString& type : types)
                if (type.startsWith(group))
                    return true;
        }
    }
    return false;
}

} // namespace

QList<TDesktopApp> ApplicationsForMimeType(const QString& mimeType)
{
    // An unknown name gives an invalid type, and the list then holds only the name as asked.
    const QMimeType mime = QMimeDatabase().mimeTypeForName(mimeType);
    QStringList types{mimeType};
    // Ancestors let an application that declares "text/plain" appear for a type derived from it.
    // types.first() stays the name as passed.
    if (mime.isValid())
        types << mime.name() << mime.aliases() << mime.allAncestors();
    types.removeDuplicates();

    const QStringList added = MimeAppsIds(QStringLiteral("Added Associations"), types);
    const QStringList removed = MimeAppsIds(QStringLiteral("Removed Associations"), types);
    // Defaults are looked up only for the name as passed, not for its aliases or ancestors.
    const QStringList defaults = MimeAppsIds(QStringLiteral("Default Applications"), {types.first()});
    QList<TDesktopApp> result;
    for (const TDesktopApp& app : InstalledApplications())
        if ((Declares(app, types) || added.contains(app.Id)) && !removed.contains(app.Id))
            result.append(app);
    // The list is sorted by display name in the user's locale before the default is moved.
    std::sort(result.begin(), result.end(), [](const TDesktopApp& a, const TDesktopApp& b) {
        return a.Name.localeAwareCompare(b.Name) < 0;
    });
    // The first default that is installed leads.
    for (const QString& id : defaults) {
        // A default id that is not in the result is skipped, and the next id is tried. At most one
        // entry gets Default set.
        const auto it = std::find_if(result.begin(), result.end(), [&id](const TDesktopApp& app) { return app.Id == id; });
        if (it == result.end())
            continue;
        // The entry is copied before erase invalidates the iterator.
        TDesktopApp app = *it;
        app.Default = true;
        result.erase(it);
        result.prepend(app);
        break;
    }
    return result;
}

QList<TDesktopApp> ApplicationsForFile(const QString& fileName)
{
    // The type comes from the file's name and content, and then follows the same path as a type
    // given by name.
    return ApplicationsForMimeType(QMimeDatabase().mimeTypeForFile(fileName).name());
}

bool ExecArguments(const TDesktopApp& app, const QString& fileName, QString& program, QStringList& arguments)
{
    // Split into arguments first: a quoted argument keeps its blanks, and within quotes a
    // backslash escapes '"', '`', '$' and '\'.
    const QString exec = Unescape(app.Exec);
    // words and quotedWords run in parallel: quotedWords[w] records whether word w had a quoted
    // part. This lets an empty quoted argument "" survive the expansion step.
    QStringList words;
    QList<bool> quotedWords;
    QString word;
    bool inWord = false;
    bool quoted = false;
    bool wordQuoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        // Inside quotes, a backslash makes the next character literal, whatever it is. A backslash
        // at the very end is kept.
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\' && i + 1 < exec.size()) {
                word += exec[++i];
            } else {
                word += c;
            }
        } else if (c == u'"') {
            quoted = true;
            inWord = true;
            wordQuoted = true;
        } else if (c.isSpace()) {
            if (inWord) {
                words << word;
                quotedWords << wordQuoted;
            }
            word.clear();
            inWord = false;
            wordQuoted = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // An unclosed quote makes the line unreadable.
    if (quoted)
        return false;
    if (inWord) {
        words << word;
        quotedWords << wordQuoted;
    }
    // An empty Exec, or one of blanks only, has no program.
    if (words.isEmpty())
        return false;

    // Then the field codes, each argument on its own, so that a file name never splits or
    // joins arguments whatever it holds.
    const QString url = QUrl::fromLocalFile(fileName).toString(QUrl::FullyEncoded);
    bool fileGiven = false;
    QStringList out;
    for (qsizetype w = 0; w < words.size(); ++w) {
        const QString& arg = words[w];
        // A standalone %f or %F becomes exactly one argument holding the path, even when the path
        // contains blanks or quotes.
        if (arg == QLatin1String("%f") || arg == QLatin1String("%F")) {
            out << fileName;
            fileGiven = true;
            continue;
        }
        if (arg == QLatin1String("%u") || arg == QLatin1String("%U")) {
            out << url;
            fileGiven = true;
            continue;
        }
        // A standalone %i becomes two arguments, or none when the entry has no Icon.
        if (arg == QLatin1String("%i")) {
            if (!app.Icon.isEmpty())
                out << QStringLiteral("--icon") << app.Icon;
            continue;
        }
        QString expanded;
        for (qsizetype i = 0; i < arg.size(); ++i) {
            // A '%' at the end of an argument is kept literally.
            if (arg[i] != u'%' || i + 1 == arg.size()) {
                expanded += arg[i];
                continue;
            }
            switch (arg[++i].unicode()) {
            case '%':
                expanded += u'%';
                break;
            case 'f':
            case 'F':
                expanded += fileName;
                fileGiven = true;
                break;
            case 'u':
            case 'U':
                expanded += url;
                fileGiven = true;
                break;
            case 'c':
                expanded += app.Name;
                break;
            case 'k':
                expanded += app.FileName;
                break;
            default:
                // Deprecated and unknown codes are dropped.
                break;
            }
        }
        // An argument that was only a dropped code goes away; a quoted empty one stays.
        if (!expanded.isEmpty() || quotedWords[w])
            out << expanded;
    }
    // out is empty when every word was a dropped code, for example Exec=%d. There is then no
    // program.
    if (out.isEmpty())
        return false;
    // When no %f or %u appeared, the path is appended: Exec=viewer -r gives program "viewer" with
    // the arguments "-r" and "/x/a.png".
    if (!fileGiven)
        out << fileName;
    // The first remaining word is the program; the rest are passed as they are.
    program = out.takeFirst();
    arguments = out;
    return true;
}

bool LaunchApplication(const TDesktopApp& app, const QString& fileName, QString* error)
{
    QString program;
    QStringList arguments;
    // A false return means the Exec line did not parse. Nothing is started, and the error text is
    // set when a pointer was given.
    if (!ExecArguments(app, fileName, program, arguments)) {
        if (error)
            *error = QStringLiteral("The application's command line cannot be read.");
        return false;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // The file's folder becomes the working directory. QFileInfo resolves a relative name against
    // the current directory.
    process.setWorkingDirectory(QFileInfo(fileName).absolutePath());
    // startDetached runs the program directly with the argument list, with no shell, and the child
    // outlives this QProcess object.
    if (process.startDetached())
        return true;
    if (error)
        *error = QStringLiteral("\"%1\" cannot be started.").arg(program);
    return false;
}

bool ShowItemInFolder(const QString& fileName)
{
    // With no session bus, the folder is opened directly.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                           QStringLiteral("/org/freedesktop/FileManager1"),
                                                           QStringLiteral("org.freedesktop.FileManager1"),
                                                           QStringLiteral("ShowItems"));
        // ShowItems takes a list of URIs and a startup id; the id is passed empty.
        call << QStringList{QUrl::fromLocalFile(fileName).toString()} << QString();
        // A file manager that has to be started first may take a moment; none at all answers at once.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
        // An error reply or a timeout falls through to opening the folder.
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    // The fallback opens only the folder, without selecting the file.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(fileName).absolutePath()));
}
