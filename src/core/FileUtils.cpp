/*
 * Path and folder helpers shared across the program: tidying '/' delimiters, creating folders with
 * a real write probe, saving files atomically through QSaveFile, choosing private temporary
 * folders checked by owner and mode, and trimming file names to a byte limit in UTF-8. The POSIX
 * calls are used where the message must carry the system's own errno text for the step that
 * failed.
 */
#include "core/FileUtils.h"

#include "core/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString IncludeTrailingPathDelimiter(const QString& dir)
{
    // An empty value stays empty, so a blank setting never turns into the root "/".
    if (dir.isEmpty() || dir.endsWith(u'/'))
        return dir;
    return dir + u'/';
}

QString ExcludeTrailingPathDelimiter(const QString& dir)
{
    QString result = dir;
    // Stops at one character, so "/" stays the root rather than becoming empty. Both delimiters
    // are stripped because stored paths may hold '\'; "/a//" becomes "/a".
    while (result.size() > 1 && (result.endsWith(u'/') || result.endsWith(u'\\')))
        result.chop(1);
    return result;
}

QString ToNativePath(QString path)
{
    return path.replace(u'\\', u'/');
}

bool ForceDirectories(const QString& dir)
{
    // An empty name is refused here instead of being handed to mkpath.
    return !dir.isEmpty() && QDir().mkpath(dir);
}

void EnsureWritableFolder(const QString& dir)
{
    const QString path = ExcludeTrailingPathDelimiter(dir);
    if (path.isEmpty())
        throw Exception(QStringLiteral("No destination folder is set."));
    const auto fail = [&](const char* what, int error) {
        throw Exception(QStringLiteral("Cannot %1 the folder \"%2\": %3")
                            .arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(error))));
    };
    // Each missing parent in turn, so the reason is the system's own for the one that fails.
    qsizetype from = path.startsWith(u'/') ? 1 : 0;
    // The loop runs to <= size so its last pass covers the part after the final '/'. A leading '/'
    // is skipped so the first prefix is not empty. For "/a/b" it checks "/a", then "/a/b", then
    // stops when from reaches 5.
    while (from <= path.size()) {
        qsizetype slash = path.indexOf(u'/', from);
        if (slash < 0)
            slash = path.size();
        const QByteArray part = QFile::encodeName(path.left(slash));
        struct stat info {};
        if (::stat(part.constData(), &info) != 0) {
            // Only a missing part is created. EEXIST covers another process making it between stat
            // and mkdir, and any other stat error, such as EACCES, is reported with its own errno.
            if (errno != ENOENT || (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST))
                fail("create", errno);
        } else if (!S_ISDIR(info.st_mode)) {
            // A file standing where a folder is needed is reported with the system's "Not a
            // directory" text.
            fail("create", ENOTDIR);
        }
        from = slash + 1;
    }
    // Root may write where the mode says no; only a real write tells.
    QByteArray probe = QFile::encodeName(path + QStringLiteral("/.skarvo-write-XXXXXX"));
    // mkstemp fills in the XXXXXX and creates the file exclusively, so the probe never touches an
    // existing file.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        fail("write to", errno);
    const bool written = ::write(fd, "x", 1) == 1;
    // errno is saved first because close and unlink may overwrite it.
    const int error = errno;
    ::close(fd);
    ::unlink(probe.constData());
    if (!written)
        fail("write to", error);
}

void WriteFileAtomically(const QString& fileName, const QByteArray& content, QFileDevice::Permissions permissions)
{
    QSaveFile file(fileName);
    // Permissions are set before any content is written. If a step fails before commit, QSaveFile
    // drops its temporary file and the target keeps its old content.
    if (!file.open(QIODevice::WriteOnly) || (permissions && !file.setPermissions(permissions))
        || file.write(content) != content.size() || !file.commit())
        throw Exception(QStringLiteral("Cannot write file %1: %2").arg(fileName, file.errorString()));
}

QString DamagedFileName(const QString& fileName)
{
    QString aside = fileName + QStringLiteral(".damaged");
    // Numbering starts at 2, so the sequence runs ".damaged", ".damaged-2", ".damaged-3".
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = fileName + QStringLiteral(".damaged-%1").arg(n);
    return aside;
}

void OpenForReading(QFile& file)
{
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(file.fileName(), file.errorString()));
}

namespace {

// A folder we may keep private files in: ours alone and closed to others.
bool IsPrivateDir(const QString& dir)
{
    struct stat st {};
    // lstat rather than stat, so a symbolic link is never accepted as the folder. The mode must
    // have no group or other bits at all.
    return ::lstat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

} // namespace

QString UserTempDir()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && IsPrivateDir(runtime))
        return IncludeTrailingPathDelimiter(runtime);

    const QString dir = QDir::tempPath() + QStringLiteral("/skarvo-") + QString::number(::getuid());
    ::mkdir(QFile::encodeName(dir).constData(), 0700);
    // The mkdir result is ignored: a folder that already exists is accepted only when this check
    // finds it owned by the user and closed to others.
    if (!IsPrivateDir(dir))
        throw Exception(QStringLiteral("The temporary folder %1 is not private to this user.").arg(dir));
    return dir + u'/';
}

namespace {

qsizetype Utf8Length(QStringView s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Counts the UTF-8 bytes of UTF-16 text: 1, 2 or 3 per unit, with a valid surrogate pair
        // taking 4 together and a lone surrogate taking 3.
        const char16_t c = s[i].unicode();
        if (c < 0x80)
            n += 1;
        else if (c < 0x800)
            n += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            n += 4;
            ++i;
        } else {
            n += 3;
        }
    }
    return n;
}

// The longest start of s whose UTF-8 form takes at most maxBytes.
QStringView Utf8Prefix(QStringView s, qsizetype maxBytes)
{
    qsizetype n = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        const char16_t c = s[i].unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode());
        // Uses the same byte classes as Utf8Length, and a pair advances as one, so it is never
        // split. With maxBytes 5 and three 2-byte characters, two are kept and the third would
        // make 6.
        const qsizetype bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : pair ? 4 : 3;
        if (n + bytes > maxBytes)
            break;
        n += bytes;
        i += pair ? 2 : 1;
    }
    return s.first(i);
}

} // namespace

QString FitFileName(const QString& name, const QString& suffix, qsizetype maxBytes)
{
    // A name without '.' has an empty extension; a name beginning with '.' is all extension and an
    // empty base.
    const qsizetype dot = name.lastIndexOf(u'.');
    QStringView base = dot < 0 ? QStringView(name) : QStringView(name).first(dot);
    QStringView extension = dot < 0 ? QStringView() : QStringView(name).sliced(dot);
    // Most names fit without counting: no character takes more than three bytes.
    if ((name.size() + suffix.size()) * 3 > maxBytes && Utf8Length(name) + Utf8Length(suffix) > maxBytes) {
        constexpr qsizetype kKeptExtensionBytes = 64;
        extension = Utf8Prefix(extension, kKeptExtensionBytes);
        // The base gets what remains after the suffix and the kept extension, floored at 0, which
        // drops the whole base. With maxBytes 255, a 4-byte suffix and ".html", the base keeps at
        // most 246 bytes.
        base = Utf8Prefix(base, std::max<qsizetype>(maxBytes - Utf8Length(suffix) - Utf8Length(extension), 0));
    }
    QString result;
    result.reserve(base.size() + suffix.size() + extension.size());
    result += base;
    result += suffix;
    result += extension;
    return result;
}
