#pragma once

#include "core/ProgramSettings.h"
#include "support/Sandbox.h"
#include "ui/MessageBoxes.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <vector>

// A test of the windows over a portable data folder in its own sandbox (settings, projects and
// templates stay inside it; downloads go to its "Downloads" folder). Message boxes are
// recorded instead of shown; questions get Answer.
class TPortableDataTest : public ::testing::Test
{
protected:
    struct TMessage
    {
        TMessageKind Kind;
        QString Text;
    };

    void SetUp() override
    {
        QSettings(QStringLiteral("Brivane"), QStringLiteral("Skarvo")).clear();
        Box.Write(u"bin/skarvo.ini"_qs, "[General]\nSpeedLimitWarning=0\n");
        LoadProgramSettings(Box.Write(u"bin/skarvo"_qs, ""));
        Settings.DefDestDir = Box.Path() + u"/Downloads/"_qs;
        SetMessageHandler([this](TMessageKind kind, const QString&, const QString& text) {
            Messages.push_back({kind, text});
            return Answer;
        });
    }
    void TearDown() override { SetMessageHandler({}); }

    TSandbox Box;
    std::vector<TMessage> Messages;
    bool Answer = true;
};
