/*
 * Tests GetProjectInfo, which sums up a project's file list into counts, average sides, kinds of
 * files and favourites, and CalcReadyToContribute, which decides and stores whether a project is
 * ready to contribute. List adds sandbox files with an example URL, an optional size and a
 * favourite flag. The readiness cases build their own projects so that counts, repository
 * identifier and earlier readiness vary together.
 */
#include "crawl/ProjectStatistics.h"
#include "project/Project.h"
#include "project/ProjectFixture.h"

#include <gtest/gtest.h>

namespace {

// A width and height of 0 mean no known size.
struct TListedFile
{
    const char* Name;
    int Width = 0;
    int Height = 0;
    bool Favorite = false;
};

class ProjectStatisticsTest : public ProjectFolderTest
{
protected:
    void List(const std::vector<TListedFile>& files)
    {
        for (const TListedFile& f : files) {
            const QString name = QString::fromLatin1(f.Name);
            // AddRec returns the new entry's index, which the favourite flag is set on.
            const int i = Project.FileList().AddRec(Box.File(name), u"http://example.com/"_qs + name, {}, f.Width,
                                                    f.Height, false);
            Project.FileList().SetIsFav(i, f.Favorite);
        }
    }

    TVQProject Project;
};

// Seven count as pictures: the four sized images, the unsized gif, the mp4 and the sized txt; the
// mp3 and the unsized txt do not.
TEST_F(ProjectStatisticsTest, CountsPicturesAveragesTheirSidesAndNamesTheKinds)
{
    List({{"b.mp3"},
          {"landscape.jpg", 3000, 2000, true},
          {"portrait.JPG", 2000, 3000},
          {"small.png", 105, 52, true},
          {"unsized.gif"},       // a picture by its type: counted, without a size
          {"clip.mp4"},          // so is a video
          {"dot.png", 1, 1},     // too small to be a picture, but still one by its type
          {"notes.txt", 10, 10}, // a size makes it a picture, whatever its type
          {"readme.txt"}});
    const TProjectInfo info = GetProjectInfo(Project);
    EXPECT_EQ(info.ImageCount, 7);
    // The sides of the sized ones over all seven, rounded down to tens: 6115 / 7 and 4062 / 7.
    EXPECT_EQ(info.AvgWidth, u"870"_qs);
    EXPECT_EQ(info.AvgHeight, u"580"_qs);
    // The kinds come in a fixed order, not in the order the files were listed: the mp3 is listed
    // first yet "audio" comes after "images" and "video".
    EXPECT_EQ(info.FileTypes, u"images,video,audio,other"_qs);
    EXPECT_TRUE(info.HasImages);
    EXPECT_EQ(info.Favorites, 2);
}

// Only one.jpg counts, and one counted file leaves both averages empty.
TEST_F(ProjectStatisticsTest, AveragesNeedMoreThanOneCountedFile)
{
    List({{"one.jpg", 800, 600}, {"song.mp3"}});
    const TProjectInfo info = GetProjectInfo(Project);
    EXPECT_EQ(info.ImageCount, 1);
    EXPECT_TRUE(info.AvgWidth.isEmpty());
    EXPECT_TRUE(info.AvgHeight.isEmpty());
    EXPECT_EQ(info.FileTypes, u"images,audio"_qs);
}

TEST_F(ProjectStatisticsTest, ReadinessNeedsFilesAndNoRepositoryIdentifierUnlessFoundReadyBefore)
{
    struct TCase
    {
        int Pictures;
        int Others;
        qint32 RepositoryId;
        bool ReadyBefore;
        bool Expected;
    };
    // Cases: no files or five pictures alone are not ready, three pictures with three other files
    // are; thirty pictures with a repository identifier are ready only if found ready before; five
    // other files without pictures are not ready even if found ready before.
    for (const TCase& c : {TCase{0, 0, 0, false, false}, TCase{5, 0, 0, false, false}, TCase{3, 3, 0, false, true},
                           TCase{30, 0, 12, false, false}, TCase{30, 0, 12, true, true}, TCase{0, 5, 0, true, false}}) {
        TVQProject project;
        for (int i = 0; i < c.Pictures; ++i)
            project.FileList().AddRec(QStringLiteral("/d/p%1.jpg").arg(i), QStringLiteral("http://e.com/p%1.jpg").arg(i),
                                      {}, 1800, 1200, false);
        for (int i = 0; i < c.Others; ++i)
            project.FileList().AddRec(QStringLiteral("/d/f%1.zip").arg(i), QStringLiteral("http://e.com/f%1.zip").arg(i),
                                      {}, 0, 0, false);
        project.SetRepositoryId(c.RepositoryId);
        project.SetReadyToContribute(c.ReadyBefore);
        const bool ready = CalcReadyToContribute(project);
        EXPECT_EQ(ready, c.Expected) << c.Pictures << " pictures, " << c.Others << " others, id " << c.RepositoryId;
        // The result is also stored in the project.
        EXPECT_EQ(project.ReadyToContribute(), ready);
    }
}

} // namespace
