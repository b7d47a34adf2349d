#pragma once

#include "download/DownloadManager.h"
#include "html/Printers.h"
#include "project/Project.h"
#include "project/ProjectFixture.h"
#include "support/HttpTestServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <memory>

// Picture bytes with a real header: a PNG of that size, padded to at least minBytes.
inline QByteArray Png(int width, int height, int minBytes = 0)
{
    QByteArray d("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    for (const quint32 v : {quint32(width), quint32(height)})
        for (int shift = 24; shift >= 0; shift -= 8)
            d += char((v >> shift) & 0xFF);
    d += QByteArray("\x08\x06\0\0\0", 5);
    if (d.size() < minBytes)
        d += QByteArray(minBytes - d.size(), 'x');
    return d;
}

// A project crawling a website served on 127.0.0.1 by the test server, with a real download
// manager whose clock runs fast. Pages are written with Page() and files with File(); "EXT"
// in a page stands for the same server under another host name (another site).
class CrawlTest : public ProjectFolderTest
{
protected:
    void SetUp() override
    {
        ProjectFolderTest::SetUp();
        Manager = std::make_unique<TDownloadManager>(nullptr, Box.File(QStringLiteral("cookies.txt")));
        Manager->SetTickInterval(20);
        Manager->SetPauseBetweenAttempts(1);
        Manager->SetAttempts(1);
        Manager->SetMaxConcurrents(2);
        // A front end's handler, which the running project must keep calling.
        Manager->OnFailed = [this](TDownloadItem& item, const QString&) { Failed << item.Url(); };
        Projects.CreateNewProject(Manager.get());
        Project = Projects.Items(0);
        Project->SetDestinationDir(Dest());
        TVQProjectSettings& s = Project->Settings();
        s.SetMinSize(0);
        s.SetMinWidth(0);
        s.SetMinHeight(0);
        s.SetPageParser(ppSimple);
        s.ExcludeFilters().Clear();
        for (const char* mime : {"image/png", "image/jpeg", "image/gif"})
            s.MimeTypes().Add(QString::fromLatin1(mime));
    }

    void TearDown() override
    {
        if (Project->Started())
            Project->Stop();
        Projects.DeleteAll();
        Manager.reset();
        ProjectFolderTest::TearDown();
    }

    QString Dest() const { return Box.File(QStringLiteral("dest")) + u'/'; }
    QString Url(const QByteArray& path) const { return Server.Url(path); }
    QString ExtUrl(const QByteArray& path) const { return Server.Url(path, "localhost"); }

    void Page(const QByteArray& path, QByteArray html)
    {
        html.replace("EXT", ExtUrl("/").chopped(1).toLatin1());
        Server.On(path, TTestReply::Text(html));
    }
    void File(const QByteArray& path, const QByteArray& body = Png(200, 200), const QByteArray& type = "image/png")
    {
        Server.On(path, TTestReply::Text(body, type));
    }

    // Pictures of 200 x 200 at each path.
    void Pictures(std::initializer_list<const char*> paths)
    {
        for (const char* path : paths)
            File(path);
    }

    // Starts (or resumes) and waits until the project has finished or stopped.
    bool Run(bool resume = false, const TVQProject::TLoadProgressProc& progress = {})
    {
        Project->StartUrls().Clear();
        for (const QString& u : std::as_const(StartUrls))
            Project->StartUrls().Add(u);
        const bool ok = resume ? Project->Resume(progress) : Project->Start();
        return ok && WaitFor([this] { return !Project->Started(); }, 20000);
    }

    // The kept files, relative to the destination folder, sorted.
    QStringList Files()
    {
        QStringList result;
        const TFileList& list = Project->FileList();
        for (int i = 0; i < list.Count(); ++i)
            result << list.Strings(i).mid(Dest().size());
        result.sort();
        return result;
    }

    // Files on disk under the destination folder, relative, sorted.
    QStringList FilesOnDisk() const
    {
        QStringList result;
        QDirIterator it(Dest(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            result << it.next().mid(Dest().size());
        result.sort();
        return result;
    }

    // How often each path was asked for.
    int Requests(const QByteArray& path) const
    {
        int n = 0;
        for (const TTestRequest& r : Server.Requests())
            n += r.Path() == path;
        return n;
    }

    QStringList RequestedPaths() const
    {
        QStringList result;
        for (const TTestRequest& r : Server.Requests())
            result << QString::fromLatin1(r.Path());
        return result;
    }

    bool WorkingFilesExist() const
    {
        for (const QString& ext : TVQProject::ResumeFileExts)
            if (QFileInfo::exists(Project->WorkingFileName(ext)))
                return true;
        return false;
    }

    THttpTestServer Server;
    std::unique_ptr<TDownloadManager> Manager;
    TVQProjects Projects;
    TVQProject* Project = nullptr;
    QStringList StartUrls {QStringLiteral("placeholder")};
    QStringList Failed; // URLs whose download failed
};
