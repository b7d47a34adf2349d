#include "core/FileUtils.h"

#include "core/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

QString IncludeTrailingPathDelimiter(const QString& dir)
{
    if (dir.isEmpty() || dir.endsWith(u'/'))
        return dir;
    return dir + u'/';
}

QString ExcludeTrailingPathDelimiter(const QString& dir)
{
    QString result = dir;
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
    return !dir.isEmpty() && QDir().mkpath(dir);
}

void WriteFileAtomically(const QString& fileName, const QByteArray& content, QFileDevice::Permissions permissions)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || (permissions && !file.setPermissions(permissions))
        || file.write(content) != content.size() || !file.commit())
        throw Exception(QStringLiteral("Cannot write file %1: %2").arg(fileName, file.errorString()));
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
    if (!IsPrivateDir(dir))
        throw Exception(QStringLiteral("The temporary folder %1 is not private to this user.").arg(dir));
    return dir + u'/';
}
