#include "core/Exception.h"
#include "core/ProgramSettings.h"
#include "ui/MessageBoxes.h"
#include "ui/frmSkarvo.h"
#include "support/Sandbox.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct TMessage
{
    TMessageKind Kind;
    QString Caption, Text;
};

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings(QStringLiteral("Brivane"), QStringLiteral("Skarvo")).clear();
        LoadProgramSettings(Box.Write(QStringLiteral("bin/skarvo"), ""));
        SetMessageHandler([this](TMessageKind kind, const QString& caption, const QString& text) {
            Messages.push_back({kind, caption, text});
            return true;
        });
    }
    void TearDown() override { SetMessageHandler({}); }

    TSandbox Box;
    std::vector<TMessage> Messages;
};

TEST_F(MainWindowTest, BuildsTheShellAndSavesItsStateOnClose)
{
    Settings.MaxDownloadSpeed = 1000;
    Settings.ParallelConnections = 3;
    {
        TfrmSkarvo form;
        form.show();
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Skarvo"));
        EXPECT_EQ(form.ConnectionLabel()->text(), QStringLiteral("DL speed limit: 1000 KB/s (7.8 Mbps), 3 connections"));

        // The first idle moment warns once about the speed limit.
        ASSERT_TRUE(WaitFor([&] { return !Messages.empty(); }));
        EXPECT_EQ(Messages[0].Kind, TMessageKind::Warning);
        EXPECT_EQ(Messages[0].Caption, QStringLiteral("Information"));
        EXPECT_TRUE(Messages[0].Text.startsWith(QStringLiteral("The maximum download speed is limited to 1000 KB/s.")));
        EXPECT_FALSE(Settings.SpeedLimitWarning);

        Settings.MaxDownloadSpeed = 0;
        form.UpdateSettings();
        EXPECT_EQ(form.ConnectionLabel()->text(), QStringLiteral("DL speed limit: (unlim), 3 connections"));

        const QList<QAction*> styles = form.StylesMenu()->actions();
        ASSERT_GE(styles.size(), 3);
        EXPECT_EQ(styles[0]->text(), QStringLiteral("Windows"));
        for (QAction* a : styles)
            EXPECT_EQ(a->isChecked(), a->text() == DefaultStyleName) << a->text().toStdString();

        form.setGeometry(40, 30, 900, 640);
        form.close();
    }
    QSettings reg(QStringLiteral("Brivane"), QStringLiteral("Skarvo"));
    EXPECT_EQ(reg.value(QStringLiteral("FormWidth")).toInt(), 900);
    EXPECT_EQ(reg.value(QStringLiteral("FormHeight")).toInt(), 640);
    EXPECT_EQ(reg.value(QStringLiteral("SpeedLimitWarning")).toInt(), 0);
    EXPECT_EQ(reg.value(QStringLiteral("CompactDownloads")).toInt(), 1);
    EXPECT_EQ(Messages.size(), 1u);
}

TEST_F(MainWindowTest, FirstStartCentresAndStoredBoundsAreClamped)
{
    {
        TfrmSkarvo form;
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_EQ(form.geometry().center(), area.center());
        EXPECT_TRUE(Settings.ImageShrink);
        EXPECT_TRUE(form.FitAction()->isChecked());
    }
    Settings.FormLeft = 5000;
    Settings.FormTop = -3000;
    Settings.FormWidth = 400;
    Settings.FormHeight = 300;
    Settings.ImageShrink = false;
    TfrmSkarvo form;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(form.geometry().topLeft(), area.topLeft());
    EXPECT_FALSE(form.FitAction()->isChecked());
}

TEST_F(MainWindowTest, StyleChoiceRestartsWhenNothingRuns)
{
    TfrmSkarvo form;
    form.show();
    QAction* fusion = nullptr;
    for (QAction* a : form.StylesMenu()->actions())
        if (a->text() == QStringLiteral("Fusion"))
            fusion = a;
    ASSERT_TRUE(fusion);
    fusion->trigger();
    EXPECT_EQ(Settings.StyleName, QStringLiteral("Fusion"));
    EXPECT_TRUE(TfrmSkarvo::RestartRequested());
    EXPECT_FALSE(form.isVisible());
}

TEST_F(MainWindowTest, KeysOfTheWindow)
{
    Settings.MinimizeByEscape = true;
    TfrmSkarvo form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const bool fit = form.FitAction()->isChecked();
    QTest::keyClick(&form, Qt::Key_Asterisk);
    EXPECT_NE(form.FitAction()->isChecked(), fit);
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([&] { return form.isMinimized(); }));
}

TEST_F(MainWindowTest, EscapedExceptionsAreShownAndTheProgramGoesOn)
{
    TfrmSkarvo form;
    QTimer::singleShot(0, &form, [] { throw Exception(QStringLiteral("Something broke")); });
    ASSERT_TRUE(WaitFor([&] { return !Messages.empty() && Messages.back().Kind == TMessageKind::Error; }));
    EXPECT_EQ(Messages.back().Caption, QStringLiteral("Error"));
    EXPECT_EQ(Messages.back().Text, QStringLiteral("Something broke"));
    bool ranAfter = false;
    QTimer::singleShot(0, &form, [&] { ranAfter = true; });
    EXPECT_TRUE(WaitFor([&] { return ranAfter; }));
}

} // namespace
