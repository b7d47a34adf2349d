#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// A fresh folder for one test, removed afterwards. Paths it returns end without "/".
class TSandbox
{
public:
    TSandbox();
    const QString& Path() const { return FPath; }
    // The path of a name inside the sandbox.
    QString File(const QString& name) const { return FPath + u'/' + name; }
    // Creates the file with its folders; returns its path.
    QString Write(const QString& name, const QByteArray& content) const;
    QByteArray Read(const QString& name) const;

private:
    QTemporaryDir FDir;
    QString FPath;
};

// Runs the event loop until the condition holds or the time is up; returns the condition.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000);

// Runs the event loop until the signal fires (count times in all) or the time is up.
bool WaitForSignal(QSignalSpy& spy, int count = 1, int timeoutMs = 5000);

// The permission bits of a file (0777 mask), or -1 when it does not exist.
int PosixMode(const QString& fileName);

// Makes HOME and the XDG config, data, cache and runtime folders (the last private, as the
// programs want it) below home, and returns the system's environment pointed at them: a
// program the test starts reaches neither the user's files nor those of other tests.
QProcessEnvironment ProgramHomeEnvironment(const QString& home);
