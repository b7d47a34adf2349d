#pragma once

#include "core/ProgramSettings.h"
#include "project/Project.h"
#include "support/Sandbox.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// The path of a project file in the projects folder.
inline QString ProjectFile(quint32 index)
{
    return Settings.ProjectsDir + Hex8(index);
}

// Saves a valid project with this index under its own name in the projects folder; returns
// the path.
inline QString WriteProject(quint32 index, const QString& title, const QString& url = QStringLiteral("http://example.com/"),
                            TVQProjectStatus status = psStopped)
{
    TVQProject project;
    project.ChangeIndex(qint32(index));
    project.SetTitle(title);
    if (!url.isEmpty())
        project.StartUrls().Add(url);
    project.SetStatus(status);
    project.SaveToFile(ProjectFile(index));
    return ProjectFile(index);
}

// Each test gets its own data folder: projects, thumbnails and downloads inside the sandbox.
class ProjectFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Settings = TProgramSettings{};
        Settings.AppDataDir = Box.Path() + QStringLiteral("/data/");
        Settings.ProjectsDir = Settings.AppDataDir + QStringLiteral("Projects_v4/");
        Settings.ThumbCacheDir = Settings.AppDataDir + QStringLiteral("Thumbs/");
        Settings.DefDestDir = Box.Path() + QStringLiteral("/Downloads/");
        for (const QString& dir : {Settings.ProjectsDir, Settings.ThumbCacheDir, Settings.DefDestDir})
            QDir().mkpath(dir);
    }
    void TearDown() override { Settings = TProgramSettings{}; }

    // Writes a parameter stream with only the records the caller binds, as older versions or
    // other programs wrote them.
    static void WriteRecords(const QString& fileName, const std::function<void(TParamStream&)>& bind)
    {
        TParamStream stream;
        bind(stream);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        stream.SaveToStream(&buffer);
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(buffer.data());
    }

    TSandbox Box;
};
