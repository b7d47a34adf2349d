#include "core/Exception.h"
#include "core/ProgramSettings.h"
#include "ui/MessageBoxes.h"
#include "ui/frmSkarvo.h"
#include "support/Sandbox.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QStatusBar>
#include <QSystemTrayIcon>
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

        // The drop basket's item shows, checked as the setting says.
        EXPECT_TRUE(form.findChild<QAction*>(u"actDropBasket"_qs)->isVisible());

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
    // The frame's corner, title bar included, comes back to the work area's corner.
    EXPECT_EQ(form.frameGeometry().topLeft(), area.topLeft());
    EXPECT_EQ(form.size(), QSize(400, 300));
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

TEST_F(MainWindowTest, TrayClickShowsAndHidesTheWindow)
{
    for (bool singleClick : {true, false}) {
        SCOPED_TRACE(singleClick);
        Settings.SingleClickToOpen = singleClick;
        Settings.MinimizeToTray = false;
        TfrmSkarvo form;
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        EXPECT_TRUE(form.TrayIcon()->toolTip().endsWith(u"(click to show/hide the main window)"_qs));
        Q_EMIT form.TrayIcon()->activated(QSystemTrayIcon::Trigger);
        EXPECT_FALSE(form.isVisible());
        Q_EMIT form.TrayIcon()->activated(QSystemTrayIcon::Trigger);
        EXPECT_TRUE(form.isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        // A double click never hides it.
        Q_EMIT form.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
        EXPECT_TRUE(form.isVisible());
    }
}

TEST_F(MainWindowTest, NarrowWindowShortensTheStatusTexts)
{
    Settings.MaxDownloadSpeed = 1000;
    Settings.SpeedLimitWarning = false;
    TfrmSkarvo form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.SetStatus(0, u"8 files"_qs);
    form.SetStatus(1, u"Links processed: 1,234 / queued: 5,678 / total downloaded: 12.5 MB"_qs);
    form.SetStatus(2, u"1234 KB/s"_qs);
    form.resize(200, 200);
    QApplication::processEvents();
    EXPECT_LT(form.width(), 700) << "the status bar must not hold the window wide";

    QList<TElidedLabel*> panels = form.statusBar()->findChildren<TElidedLabel*>();
    ASSERT_EQ(panels.size(), 4);
    std::sort(panels.begin(), panels.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    for (int i = 0; i < panels.size(); ++i) {
        const TElidedLabel* panel = panels[i];
        SCOPED_TRACE(panel->objectName().toStdString());
        // Each text fits its own panel, shortened where it must be, and the panels do not overlap.
        EXPECT_LE(panel->fontMetrics().horizontalAdvance(panel->ShownText()), panel->contentsRect().width());
        if (i > 0) {
            EXPECT_LE(panels[i - 1]->geometry().right(), panel->geometry().left());
        }
    }
    EXPECT_EQ(form.ConnectionLabel()->text(), u"DL speed limit: 1000 KB/s (7.8 Mbps), 5 connections"_qs);
    EXPECT_TRUE(form.ConnectionLabel()->ShownText().endsWith(QChar(0x2026)));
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
