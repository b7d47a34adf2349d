#include "ui/SingleInstance.h"
#include "support/Sandbox.h"

#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

const QString kProgram = QStringLiteral(SKARVO_BINARY_DIR "/src/skarvo");

// Starts the real program, headless; the test process's sandboxed folders are inherited.
std::unique_ptr<QProcess> StartProgram(const QStringList& args = {})
{
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(kProgram, args);
    p->waitForStarted();
    return p;
}

TEST(SingleInstance, SecondStartHandsOverAndExits)
{
    TSingleInstance probe;
    auto first = StartProgram();
    ASSERT_TRUE(WaitFor([&] { return probe.IsHeldByOther() && probe.Send(QStringLiteral("show"), 200); }, 15000));

    auto second = StartProgram();
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    // A restart waits for the running instance to end, then takes over.
    auto restarted = StartProgram({QStringLiteral("/waitmutex")});
    QTest::qWait(800);
    EXPECT_EQ(restarted->state(), QProcess::Running);

    const QString settingsFile = QSettings(QStringLiteral("Brivane"), QStringLiteral("Skarvo")).fileName();
    EXPECT_FALSE(QFile::exists(settingsFile));
    ASSERT_TRUE(probe.Send(QStringLiteral("close")));
    ASSERT_TRUE(first->waitForFinished(10000));
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_TRUE(QFile::exists(settingsFile)) << "settings written at exit";
    EXPECT_EQ(PosixMode(settingsFile), 0600);

    ASSERT_TRUE(WaitFor([&] { return probe.Send(QStringLiteral("close"), 200); }, 15000));
    ASSERT_TRUE(restarted->waitForFinished(10000));
    EXPECT_EQ(restarted->exitCode(), 0);
}

TEST(SingleInstance, TerminationSignalSavesLikeClosing)
{
    TSingleInstance probe;
    auto program = StartProgram();
    ASSERT_TRUE(WaitFor([&] { return probe.Send(QStringLiteral("show"), 200); }, 15000));
    program->terminate();
    ASSERT_TRUE(program->waitForFinished(10000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(QFile::exists(QSettings(QStringLiteral("Brivane"), QStringLiteral("Skarvo")).fileName()));
}

TEST(SingleInstance, LockOfACrashedProcessIsTakenOver)
{
    TSandbox box;
    TSingleInstance instance(box.Path());
    // The lock file a process left behind when it died.
    box.Write(QFileInfo(instance.ServerName()).fileName() + QStringLiteral(".lock"),
              "999999\nskarvo\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    EXPECT_FALSE(instance.IsHeldByOther());
    EXPECT_TRUE(instance.Claim());
    TSingleInstance other(box.Path());
    EXPECT_FALSE(other.Claim());
}

TEST(Program, PrintsItsVersion)
{
    QProcess p;
    p.start(kProgram, {QStringLiteral("--version")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_TRUE(p.readAllStandardOutput().startsWith("Skarvo 4."));
}

} // namespace
