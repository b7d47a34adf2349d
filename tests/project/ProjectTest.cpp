/*
 * Tests TVQProject and TVQProjects against files in the sandbox projects folder. It covers the
 * binary parameter-stream project file and its record names, index allocation for new projects,
 * and upgrades of older files that lack a file count or keep downloads in parallel legacy lists.
 * It also covers destinations stored relative to the default folder, resetting the resume state,
 * recovery from a damaged file list, and the status change event. Older layouts are written
 * through the fixture's WriteRecords with only the records they held. Int32 builds expected header
 * bytes.
 */
#include "project/Project.h"

#include "core/StartupStatus.h"
#include "ProjectFixture.h"

#include <QFile>
#include <QFileInfo>

namespace {

using ProjectTest = ProjectFolderTest;

// Copies the four bytes of v in memory order, for comparison with the length and type fields of a
// record header.
QByteArray Int32(qint32 v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), 4);
}

TEST_F(ProjectTest, ProjectFileRoundTripWithGoldenRecords)
{
    TVQProject project;
    // The file name is the index in eight hex digits, so this project saves as 0001A2F3.
    project.ChangeIndex(0x0001A2F3);
    project.SetTitle(QStringLiteral("Cats \u043a\u043e\u0442"));
    project.StartUrls().Add(QStringLiteral("http://example.com/cats/"));
    project.StartUrls().Add(QStringLiteral("http://example.com/img[1-3].jpg"));
    project.SetDestinationDir(QStringLiteral("/srv/cats/"));
    project.SetStatus(psFinished);
    project.SetManualLogin(true);
    // Five billion does not fit in 32 bits, so the golden read below binds the size to a qint64.
    project.SetTotalFileSize(5000000000LL);
    project.SetTotalFileCount(7);
    project.SetRepositoryId(42);
    project.SetRepositoryId(43); // only a project without an identifier takes one
    project.Settings().SetScanDepth(2147483647);
    project.Settings().SetPageParser(ppChromium);
    project.Settings().SetMaxPageCount(9);
    project.FileList().AddRec(QStringLiteral("/srv/cats/a.jpg"), QStringLiteral("http://example.com/a.jpg"),
                              QString(), 10, 20, true);
    const QString fileName = ProjectFile(0x0001A2F3);
    project.SaveToFile(fileName);
    // Saving clears the changed flag.
    EXPECT_FALSE(project.Changed());

    // Records come in alphabetical order: the file opens with the empty "AllowedPaths".
    const QByteArray bytes = Box.Read(QStringLiteral("data/Projects_v4/0001A2F3"));
    // The header is a name length that counts the terminating zero, then the name, then the type
    // ptStrings, then a zero for the empty list.
    EXPECT_TRUE(bytes.startsWith(Int32(13) + "AllowedPaths" + '\0' + Int32(ptStrings) + Int32(0)));

    // Any parameter stream reads the records back by name.
    qint32 index = 0, status = -1, level = 0, fileCount = -1;
    qint64 totalFileSize = 0;
    QString title;
    TStrList urls;
    // A stream that binds only a few variables picks those records out by name and skips the rest.
    // The names are therefore part of the file format: scan depth is stored as Level and the file
    // list size as FileCount.
    TParamStream golden;
    golden.AddParam(QStringLiteral("InternalIndex"), index);
    golden.AddParam(QStringLiteral("Status"), status);
    golden.AddParam(QStringLiteral("Title"), title);
    golden.AddParam(QStringLiteral("StartingAddresses"), urls);
    golden.AddParam(QStringLiteral("TotalFileSize"), totalFileSize);
    golden.AddParam(QStringLiteral("Level"), level);
    golden.AddParam(QStringLiteral("FileCount"), fileCount);
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    golden.LoadFromStream(&file);
    EXPECT_EQ(index, 0x0001A2F3);
    EXPECT_EQ(status, int(psFinished));
    EXPECT_EQ(title, project.Title());
    EXPECT_EQ(urls.ToStringList(), project.StartUrls().ToStringList());
    EXPECT_EQ(totalFileSize, 5000000000LL);
    EXPECT_EQ(level, 2147483647);
    EXPECT_EQ(fileCount, 1);

    TVQProject loaded;
    // Loading takes the index and base file name from the file but leaves the file list on disk
    // until it is asked for.
    loaded.LoadFromFile(fileName);
    EXPECT_EQ(loaded.Index(), 0x0001A2F3);
    EXPECT_EQ(loaded.BaseFileName(), fileName);
    EXPECT_EQ(loaded.Title(), project.Title());
    EXPECT_EQ(loaded.StartUrls().ToStringList(), project.StartUrls().ToStringList());
    EXPECT_EQ(loaded.DestinationDir(), QStringLiteral("/srv/cats/"));
    EXPECT_EQ(loaded.Status(), psFinished);
    EXPECT_TRUE(loaded.ManualLogin());
    EXPECT_EQ(loaded.RepositoryId(), 42);
    EXPECT_EQ(loaded.TotalSize(), 5000000000LL);
    EXPECT_EQ(loaded.TotalFileCount(), 7);
    EXPECT_EQ(loaded.Settings().PageParser(), ppChromium);
    EXPECT_EQ(loaded.Settings().MaxPageCount(), 9);
    EXPECT_EQ(loaded.Settings().ExcludeFilters().ToStringList(), (QStringList{u"banner"_qs, u"thumb"_qs}));
    // FileCount comes from the record, while FileList() reads the .skf that was written beside the
    // project file.
    EXPECT_FALSE(loaded.IsFileListLoaded());
    EXPECT_EQ(loaded.FileCount(), 1);
    ASSERT_EQ(loaded.FileList().Count(), 1);
    EXPECT_EQ(loaded.FileList().Url(0), QStringLiteral("http://example.com/a.jpg"));
    EXPECT_TRUE(QFile::exists(fileName + QStringLiteral(".skf")));
}

TEST_F(ProjectTest, NewProjectsHaveRandomIndexesAndDefaults)
{
    TVQProjects projects;
    // Fifty new projects must get fifty distinct indexes within the checked range, each with a
    // file name derived from its index and the list as its owner.
    for (int i = 0; i < 50; ++i)
        projects.CreateNewProject(nullptr);
    QSet<qint32> seen;
    for (int i = 0; i < projects.Count(); ++i) {
        const qint32 index = projects.Items(i)->Index();
        EXPECT_GE(index, 100);
        EXPECT_LE(index, 2147483546);
        seen << index;
        EXPECT_EQ(projects.Items(i)->BaseFileName(), ProjectFile(quint32(index)));
        EXPECT_EQ(projects.Items(i)->Owner(), &projects);
    }
    EXPECT_EQ(seen.size(), 50);
    TVQProject* first = projects.Items(0);
    EXPECT_TRUE(first->Changed());
    EXPECT_EQ(first->Status(), psStopped);
    EXPECT_EQ(projects.GetItemByIndex(first->Index()), first);

    // A project that arrives with a taken index gets a fresh one.
    auto* twin = new TVQProject;
    twin->ChangeIndex(first->Index());
    projects.Add(twin);
    EXPECT_NE(twin->Index(), first->Index());
    EXPECT_EQ(projects.Add(twin), projects.Count() - 1);

    // A repository lookup follows the list: once the project is deleted, it is no longer found.
    twin->SetRepositoryId(77);
    EXPECT_EQ(projects.GetItemByRepositoryId(77), twin);
    EXPECT_EQ(projects.GetItemByRepositoryId(78), nullptr);
    projects.Delete(projects.IndexOf(twin));
    EXPECT_EQ(projects.GetItemByRepositoryId(77), nullptr);
}

// Files from older versions lack the FileCount record. The count then comes from the .skf list if
// one exists, and it is stored on the next save.
TEST_F(ProjectTest, FileWithoutFileCountBuildsTheFileList)
{
    const auto writeOld = [](const QString& fileName, qint32 index) {
        QString title = u"Old"_qs;
        TStrList urls;
        urls.Add(u"http://example.com/"_qs);
        WriteRecords(fileName, [&](TParamStream& s) {
            s.AddParam(u"InternalIndex"_qs, index);
            s.AddParam(u"Title"_qs, title);
            s.AddParam(u"StartingAddresses"_qs, urls);
        });
    };
    // No ".skf" either: an empty list.
    writeOld(ProjectFile(0x100), 0x100);
    TVQProject empty;
    empty.LoadFromFile(ProjectFile(0x100));
    EXPECT_EQ(empty.FileCount(), 0);
    EXPECT_FALSE(empty.IsFileListLoaded());

    // An existing ".skf" gives the count, and the count is stored from now on.
    writeOld(ProjectFile(0x200), 0x200);
    // The records are added out of order; only their number matters for the count.
    TFileList files;
    files.AddRec(u"/d/b.jpg"_qs, u"http://example.com/b.jpg"_qs, QString(), 0, 0, false);
    files.AddRec(u"/d/a.jpg"_qs, u"http://example.com/a.jpg"_qs, QString(), 0, 0, false);
    files.SaveToFile(ProjectFile(0x200) + u".skf"_qs, TTextEncoding::Utf8);
    TVQProject withList;
    withList.LoadFromFile(ProjectFile(0x200));
    EXPECT_EQ(withList.FileCount(), 2);
    // The total count is still zero at this point; only the saved and reloaded file shows it.
    EXPECT_EQ(withList.TotalFileCount(), 0);
    withList.SaveToFile(ProjectFile(0x200));
    TVQProject again;
    again.LoadFromFile(ProjectFile(0x200));
    EXPECT_EQ(again.FileCount(), 2);
    EXPECT_EQ(again.TotalFileCount(), 2); // the downloads of older versions count as kept files
}

TEST_F(ProjectTest, LegacyFileListIsConvertedOnceAndBackedUp)
{
    std::vector<QString> statuses;
    // The status texts are collected so the backup message can be counted. The handler is cleared
    // at the end so that other tests see none.
    SetStartupStatusHandler([&](const QString& text) { statuses.push_back(text); });
    const auto writeLegacy = [](quint32 index, const QStringList& names, const QStringList& urls) {
        qint32 idx = qint32(index);
        QString title = u"Legacy"_qs;
        TStrList start, fileNames, fileUrls, processed;
        start.Add(u"http://example.com/"_qs);
        fileNames.SetText(names.join(u'\n'));
        fileUrls.SetText(urls.join(u'\n'));
        processed.Add(u"http://example.com/page"_qs);
        WriteRecords(ProjectFile(index), [&](TParamStream& s) {
            s.AddParam(u"InternalIndex"_qs, idx);
            s.AddParam(u"Title"_qs, title);
            s.AddParam(u"StartingAddresses"_qs, start);
            s.AddParam(u"ImageFileNames"_qs, fileNames);
            s.AddParam(u"ImageUrls"_qs, fileUrls);
            s.AddParam(u"ProcessedUrls"_qs, processed);
        });
    };
    writeLegacy(0x300, {u"/d/a.jpg"_qs, u"/d/b.jpg"_qs, u"/d/a.jpg"_qs},
                {u"http://e.com/a.jpg"_qs, u"http://e.com/b.jpg"_qs, u"http://e.com/a2.jpg"_qs});
    // Two names with one URL, so the lengths differ.
    writeLegacy(0x400, {u"/d/a.jpg"_qs, u"/d/b.jpg"_qs}, {u"http://e.com/a.jpg"_qs});

    TVQProject converted;
    converted.LoadFromFile(ProjectFile(0x300));
    // A path listed twice is one file.
    EXPECT_EQ(converted.FileCount(), 2);
    // Conversion writes the list to .skf and leaves it unloaded, as an ordinary load would.
    EXPECT_FALSE(converted.IsFileListLoaded());
    EXPECT_TRUE(QFile::exists(ProjectFile(0x300) + u".skf"_qs));
    EXPECT_TRUE(QFile::exists(Settings.AppDataDir + u"Projects.backup/00000300"_qs));
    // Loading the first project backs up both legacy files, including the one not yet loaded.
    EXPECT_TRUE(QFile::exists(Settings.AppDataDir + u"Projects.backup/00000400"_qs));
    // The processed URLs of older versions became the resume state.
    EXPECT_TRUE(QFile::exists(ProjectFile(0x300) + u".skp"_qs));
    EXPECT_EQ(converted.ProcessedUrls().Count(), 0);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), u"Backing up project files..."_qs), 1);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), u"Converting\n\"Legacy\"..."_qs), statuses.end());

    // After a save, the converted list reloads from the .skf with its two files.
    converted.SaveToFile(ProjectFile(0x300));
    TVQProject reloaded;
    reloaded.LoadFromFile(ProjectFile(0x300));
    EXPECT_EQ(reloaded.FileList().Count(), 2);

    // Lists of unequal length are not converted.
    TVQProject unequal;
    unequal.LoadFromFile(ProjectFile(0x400));
    // No .skf is written for this project, and its count stays zero.
    EXPECT_EQ(unequal.FileCount(), 0);
    EXPECT_FALSE(QFile::exists(ProjectFile(0x400) + u".skf"_qs));
    SetStartupStatusHandler({});
}

TEST_F(ProjectTest, DestinationFolderRelativeToTheDefault)
{
    // With DeveloperVersion on, a destination under the default folder is stored relative as a
    // backslash path and read back with a trailing slash. The match ignores case, so /D/ is stored
    // as a single backslash. A folder elsewhere stays absolute.
    Settings.DefDestDir = u"/d/"_qs;
    TVQProject project;
    EXPECT_EQ(project.DestinationDir(), u"/d/"_qs);

    Settings.DeveloperVersion = true;
    project.SetDestinationDir(u"/d/x"_qs);
    EXPECT_EQ(project.StoredDestinationDir(), u"\\x"_qs);
    EXPECT_EQ(project.DestinationDir(), u"/d/x/"_qs);
    EXPECT_EQ(project.StoredDestinationDir(), u"\\x"_qs);
    project.SetDestinationDir(u"/D/"_qs);
    EXPECT_EQ(project.StoredDestinationDir(), u"\\"_qs);
    project.SetDestinationDir(u"/other/x"_qs);
    EXPECT_EQ(project.DestinationDir(), u"/other/x/"_qs);

    // Without DeveloperVersion the relative form is expanded for good when read.
    Settings.DeveloperVersion = false;
    // With DeveloperVersion off, reading expands the relative form and stores the absolute path
    // without its trailing slash.
    project.SetDestinationDir(u"\\Cats\\Big"_qs);
    EXPECT_EQ(project.DestinationDir(), u"/d/Cats/Big/"_qs);
    EXPECT_EQ(project.StoredDestinationDir(), u"/d/Cats/Big"_qs);
}

TEST_F(ProjectTest, ResetDeletesTheResumeStateAndEmptiesTheFileList)
{
    TVQProject project;
    project.SetTitle(u"Resumable"_qs);
    project.StartUrls().Add(u"http://example.com/"_qs);
    project.ResumeUrls().AddUrl(u"http://example.com/next"_qs, u"http://example.com/"_qs, 2, false);
    project.ProcessedUrls().Add(u"http://example.com/"_qs);
    project.UrlTitles().Add(u"http://example.com/next"_qs, u"Next"_qs);
    project.AutoFileNames().Add(u"/d/x.jpg"_qs, 3);
    project.FileList().AddRec(u"/d/x.jpg"_qs, u"http://example.com/x.jpg"_qs, QString(), 0, 0, true);
    project.SetTotalPageCount(5);
    project.Settings().SetFirstScanWebsite(true);
    project.SetStatus(psStopped);
    // Saving the project and then its resume URLs creates every file listed in ResumeFileExts, and
    // CanRestart reads true while they exist.
    project.SaveToFile(project.BaseFileName());
    project.SaveResumeUrls();
    for (const QString& ext : TVQProject::ResumeFileExts)
        EXPECT_TRUE(QFile::exists(project.WorkingFileName(ext))) << ext.toStdString();
    EXPECT_TRUE(project.CanRestart());

    // The resume files hold what the run left.
    TResumeUrls queue;
    // The queue file keeps each URL's scan depth, and the .skp file starts with the UTF-8
    // byte-order mark.
    queue.LoadFromFile(project.WorkingFileName(u".skr"_qs));
    ASSERT_EQ(queue.Count(), 1);
    EXPECT_EQ(queue.ScanDepth(0), 2);
    EXPECT_TRUE(Box.Read(u"data/Projects_v4/"_qs + QFileInfo(project.BaseFileName()).fileName() + u".skp"_qs)
                    .startsWith("\xEF\xBB\xBF"));

    project.SetStatus(psFinished);
    // Reset is run from psFinished. It sets the status to stopped, deletes the resume files,
    // empties the file list and URL titles, and turns FirstScanWebsite off, which the queue sees
    // as images first.
    project.Reset();
    EXPECT_EQ(project.Status(), psStopped);
    EXPECT_FALSE(project.CanRestart());
    for (const QString& ext : TVQProject::ResumeFileExts)
        EXPECT_FALSE(QFile::exists(project.WorkingFileName(ext))) << ext.toStdString();
    EXPECT_EQ(project.FileCount(), 0);
    EXPECT_EQ(project.TotalCount(), 0);
    EXPECT_FALSE(project.Settings().FirstScanWebsite());
    EXPECT_TRUE(project.ResumeUrls().ImagesAreFirst());
    EXPECT_EQ(project.UrlTitles().Count(), 0);

    // The emptied list is written at the next save of the list.
    project.SaveFileList();
    // A fresh list object reads the file as the project left it.
    TFileList onDisk;
    onDisk.LoadFromFile(project.WorkingFileName(u".skf"_qs));
    EXPECT_EQ(onDisk.Count(), 0);
}

// A damaged record costs that record only; the damaged file is kept aside, the list written
// again without it, and the owner told once.
TEST_F(ProjectTest, DamagedFileListKeepsWhatReads)
{
    TVQProjects projects;
    // CreateNewProject returns a position, and the project belongs to the list that collects load
    // problems.
    TVQProject* project = projects.Items(projects.CreateNewProject(nullptr));
    project->SetTitle(u"Cats"_qs);
    for (const char* name : {"a", "b", "c", "d"})
        project->FileList().AddRec(u"/d/%1.jpg"_qs.arg(QLatin1String(name)), u"http://e.com/%1.jpg"_qs.arg(QLatin1String(name)),
                                   QString(), 10, 10, false);
    // Writes the four records to the .skf and frees the list, so the next FileList() call reads
    // the file again.
    project->SaveAndFreeFileList();
    const QString skf = project->WorkingFileName(u".skf"_qs);
    QFile file(skf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    bytes.replace("http://e.com/b.jpg\r\n", ""); // record b loses its URL line
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    // Reading the damaged file keeps a, c and d in order and drops b.
    EXPECT_EQ(project->FileList().ToStringList(), (QStringList{u"/d/a.jpg"_qs, u"/d/c.jpg"_qs, u"/d/d.jpg"_qs}));
    EXPECT_EQ(project->FileCount(), 3);
    // No OnLoadProblem handler is set yet, so the report waits in the list until TakeLoadProblems.
    // It names the project, the counts and the copy set aside, which holds the damaged bytes
    // unchanged.
    const QStringList problems = projects.TakeLoadProblems();
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(u"\"Cats\""_qs) && problems[0].contains(u"could not be read: 1 (skipped); files kept: 3."_qs)) << problems[0].toStdString();
    EXPECT_TRUE(problems[0].contains(skf + u".damaged"_qs)) << problems[0].toStdString();
    QFile aside(skf + u".damaged"_qs);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), bytes);

    // Read again: the list as kept, nothing more to tell, no second copy.
    project->SaveAndFreeFileList();
    QString heard;
    projects.OnLoadProblem = [&](const QString& message) { heard = message; };
    EXPECT_EQ(project->FileList().Count(), 3);
    EXPECT_EQ(heard, QString());
    EXPECT_FALSE(QFile::exists(skf + u".damaged-2"_qs));

    // Told at once when someone listens.
    project->SaveAndFreeFileList();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    EXPECT_EQ(project->FileList().Count(), 3);
    EXPECT_TRUE(heard.contains(skf + u".damaged-2"_qs)) << heard.toStdString();
    EXPECT_EQ(projects.TakeLoadProblems(), QStringList());
}

TEST_F(ProjectTest, StatusEventOnlyForChanges)
{
    TVQProject project;
    // Changed is cleared so the test can see whether SetStatus sets it.
    project.SetChanged(false);
    int events = 0;
    project.SetOnChangeStatus([&](TVQProject* sender) {
        EXPECT_EQ(sender, &project);
        ++events;
    });
    // Setting the current status again raises no event and leaves the project unchanged; a
    // different status raises exactly one event and marks it changed.
    project.SetStatus(psStopped);
    EXPECT_EQ(events, 0);
    EXPECT_FALSE(project.Changed());
    project.SetStatus(psQueued);
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(project.Changed());
}

} // namespace
