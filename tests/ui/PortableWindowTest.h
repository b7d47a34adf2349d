#pragma once

#include "core/ProgramSettings.h"
#include "ui/MessageBoxes.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>

#include <vector>

struct TMessage
{
    TMessageKind Kind;
    QString Text;
};

// Tests of the main window over a portable data folder in the sandbox (no speed-limit warning
// at start), downloading into its "Downloads" folder, with an empty import folder. The message boxes are recorded, and
// questions answered with Answer.
class PortableWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings(QStringLiteral("Brivane"), QStringLiteral("Skarvo")).clear();
        Box.Write(QStringLiteral("bin/skarvo.ini"), "[General]\nSpeedLimitWarning=0\n");
        LoadProgramSettings(Box.Write(QStringLiteral("bin/skarvo"), ""));
        Settings.DefDestDir = Box.Path() + QStringLiteral("/Downloads/");
        // The import folder lies outside the sandbox: what an earlier test left is cleared.
        QDir(ImportDir()).removeRecursively();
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
