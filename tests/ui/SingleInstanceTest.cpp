#include "ui/SingleInstance.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

const QString kProgram = QStringLiteral(SKARVO_BINARY_DIR "/src/skarvo");

// The real program, headless, in a home of its own: what other tests of this process left in
// theirs (settings, locks) cannot touch it.
class SingleInstance : public ::testing::Test
{
protected:
    std::unique_ptr<QProcess> StartProgram(const QStringList& args = {})
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->setProcessEnvironment(Env);
        p->start(kProgram, args);
        p->waitForStarted();
        return p;
    }

    QString SettingsFile() const { return Home.File(u"config/Brivane/Skarvo.conf"_qs); }

    TSandbox Home;
    QProcessEnvironment Env = ProgramHomeEnvironment(Home.Path());
    // Talks to the instance in that home.
    TSingleInstance Probe{Home.File(u"runtime"_qs)};
};

TEST_F(SingleInstance, SecondStartHandsOverAndExits)
{
    auto first = StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Probe.IsHeldByOther() && Probe.Send(QStringLiteral("show"), 200); }, 15000));

    auto second = StartProgram();
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    // A restart waits for the running instance to end, then takes over.
    auto restarted = StartProgram({QStringLiteral("/waitmutex")});
    QTest::qWait(800);
    EXPECT_EQ(restarted->state(), QProcess::Running);

    const QString settingsFile = SettingsFile();
    EXPECT_FALSE(QFile::exists(settingsFile));
    ASSERT_TRUE(Probe.Send(QStringLiteral("close")));
    ASSERT_TRUE(first->waitForFinished(10000));
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_TRUE(QFile::exists(settingsFile)) << "settings written at exit";
    EXPECT_EQ(PosixMode(settingsFile), 0600);

    ASSERT_TRUE(WaitFor([&] { return Probe.Send(QStringLiteral("close"), 200); }, 15000));
    ASSERT_TRUE(restarted->waitForFinished(10000));
    EXPECT_EQ(restarted->exitCode(), 0);
}

TEST_F(SingleInstance, TerminationSignalSavesLikeClosing)
{
    auto program = StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Probe.Send(QStringLiteral("show"), 200); }, 15000));
    EXPECT_FALSE(QFile::exists(SettingsFile()));
    program->terminate();
    ASSERT_TRUE(program->waitForFinished(10000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(QFile::exists(SettingsFile()));
}

TEST_F(SingleInstance, LockOfACrashedProcessIsTakenOver)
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
