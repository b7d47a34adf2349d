/*
 * Gives each test a throwaway folder with file helpers, plus helpers for waiting on the event
 * loop, reading permission bits and building an environment for started programs. Waiting runs the
 * event loop in short slices, so signals and queued work keep arriving.
 */
#include "support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

// FDir is declared before FPath, so the temporary folder exists when its path is copied.
TSandbox::TSandbox() : FPath(FDir.path()) {}

QString TSandbox::Write(const QString& name, const QByteArray& content) const
{
    const QString path = File(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A file that cannot be opened is left unwritten, and its path is still returned.
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return path;
}

QByteArray TSandbox::Read(const QString& name) const
{
    QFile f(File(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is checked before any wait, so one that already holds returns at once.
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

bool WaitForSignal(QSignalSpy& spy, int count, int timeoutMs)
{
    return WaitFor([&] { return spy.count() >= count; }, timeoutMs);
}

int PosixMode(const QString& fileName)
{
    struct stat st {};
    // The mask drops the file-type bits: a regular file with st_mode 0100644 gives 0644.
    return ::stat(QFile::encodeName(fileName).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

QProcessEnvironment ProgramHomeEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    const std::pair<const char*, const char*> folders[] = {{"XDG_CONFIG_HOME", "config"},
                                                           {"XDG_DATA_HOME", "data"},
                                                           {"XDG_CACHE_HOME", "cache"},
                                                           {"XDG_RUNTIME_DIR", "runtime"}};
    for (const auto& [variable, name] : folders) {
        const QString folder = home + u'/' + QString::fromLatin1(name);
        QDir().mkpath(folder);
        env.insert(QString::fromLatin1(variable), folder);
    }
    // After mkpath made it, the runtime folder is narrowed to owner-only access (0700).
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return env;
}
