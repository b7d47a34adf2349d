/*
 * Tests the settings stores and the program settings built on them. StoreTest runs each store case
 * twice, once against a registry store and once against an INI file in a sandbox. Each case writes
 * through one store object and reads through a fresh one, so values travel only through what was
 * persisted. The IniStore and RelativePaths tests check INI text directly. ProgramSettingsTest
 * clears the program's QSettings around each test, then drives LoadProgramSettings and
 * WriteProgramSettings from an empty program file made in the sandbox.
 */
#include "core/FileUtils.h"
#include "core/ProgramSettings.h"
#include "core/SettingsStorage.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One variable of every kind the store can bind.
struct TAllTypes
{
    bool B = false;
    int I = 0;
    int Color = 0;
    // The date, date-time and time kinds hold day counts with a fraction of a day, as the
    // round-trip values show: DT = 45000.75 is 18:00 on day 45000, and T = 0.5 is noon.
    double F = 0, D = 0, DT = 0, T = 0;
    QString S, P, SS;

    // Registers every field under its own field name, so one TAllTypes can be bound to a writing
    // store and an equal one to a reading store. refPath only reaches the path entry, and these
    // tests pass an empty one.
    void Bind(TSettingsStorage& s, const QString& refPath)
    {
        s.AddValue(QStringLiteral("B"), vtBool, &B);
        s.AddValue(QStringLiteral("I"), vtInteger, &I);
        s.AddValue(QStringLiteral("Color"), vtColor, &Color);
        s.AddValue(QStringLiteral("F"), vtFloat, &F);
        s.AddValue(QStringLiteral("D"), vtDate, &D);
        s.AddValue(QStringLiteral("DT"), vtDateTime, &DT);
        s.AddValue(QStringLiteral("T"), vtTime, &T);
        s.AddValue(QStringLiteral("S"), vtString, &S);
        s.AddPath(QStringLiteral("P"), &P, refPath);
        s.AddValue(QStringLiteral("SS"), vtShortString, &SS);
    }
};

enum class TStoreKind { Registry, Ini };

class StoreTest : public ::testing::TestWithParam<TStoreKind>
{
protected:
    // Each call gives a new store object over the same backing place: the INI file in this test's
    // sandbox, or a registry key named after the test. A write through one store is therefore what
    // the next one reads.
    std::unique_ptr<TSettingsStorage> MakeStore()
    {
        if (GetParam() == TStoreKind::Ini)
            return std::make_unique<TIniSettingsStorage>(Box.File(QStringLiteral("store.ini")));
        // Name makes the key differ per test and per parameter, so the two instances of a case and
        // different cases never see each other's values.
        return std::make_unique<TRegSettingsStorage>(QStringLiteral("Software\\SkarvoTest\\") + Name);
    }

    void SetUp() override
    {
        // Parameterised test names carry a "/" before the parameter name
        // ("RoundTripsEveryType/Ini"). It is replaced so the whole name stays one component of the
        // registry key.
        Name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()).replace(u'/', u'_');
    }

    TSandbox Box;
    QString Name;
};

TEST_P(StoreTest, RoundTripsEveryType)
{
    TAllTypes out;
    out.B = true;
    out.I = -123456;
    out.Color = 0x00FF8040;
    out.F = 3.25;
    out.D = 45000;          // 2023-03-15
    out.DT = 45000.75;      // ... 18:00
    out.T = 0.5;            // 12:00
    // Backslash, "=" and non-Latin characters are the parts a line-based store must escape or
    // encode to get them back unchanged.
    out.S = QStringLiteral("text with \\ and = and ü 漢");
    out.P = QStringLiteral("/some/folder/");
    out.SS = QStringLiteral("short é");
    {
        auto store = MakeStore();
        out.Bind(*store, QString());
        store->Write();
    }
    TAllTypes in;
    auto store = MakeStore();
    in.Bind(*store, QString());
    store->Read();
    EXPECT_EQ(in.B, out.B);
    EXPECT_EQ(in.I, out.I);
    EXPECT_EQ(in.Color, out.Color);
    EXPECT_DOUBLE_EQ(in.F, out.F);
    EXPECT_DOUBLE_EQ(in.D, out.D);
    // Date-time and time are allowed 1e-6 of a day, while the whole-day date and the float must
    // come back exactly equal.
    EXPECT_NEAR(in.DT, out.DT, 1e-6);
    EXPECT_NEAR(in.T, out.T, 1e-6);
    EXPECT_EQ(in.S, out.S);
    EXPECT_EQ(in.P, out.P);
    EXPECT_EQ(in.SS, out.SS);
}

// Nothing was written under this test's name, so Read finds no entries and must leave the values
// set before binding untouched.
TEST_P(StoreTest, AbsentValuesKeepDefaults)
{
    TAllTypes in;
    in.I = 42;
    in.S = QStringLiteral("default");
    auto store = MakeStore();
    in.Bind(*store, QString());
    store->Read();
    EXPECT_EQ(in.I, 42);
    EXPECT_EQ(in.S, QStringLiteral("default"));
}

// The value is bound as a plain string while writing, so it reaches the store at 300 characters;
// reading the same name as a short string must cut it to 255.
TEST_P(StoreTest, ShortStringIsCutTo255CodePageCharacters)
{
    QString value = QString(300, u'x');
    {
        auto store = MakeStore();
        store->AddValue(QStringLiteral("SS"), vtString, &value); // written unshortened
        store->Write();
    }
    QString in;
    auto store = MakeStore();
    store->AddValue(QStringLiteral("SS"), vtShortString, &in);
    store->Read();
    EXPECT_EQ(in, QString(255, u'x'));
}

// AddValue returns the new entry's index (0, then 1) or -1 for a name already bound. A duplicate
// is not added, so Count stays 2, and "key" differs from "Key". Binding an int variable as vtBool
// throws std::logic_error even under an unused name.
TEST_P(StoreTest, RegisteringTwiceKeepsTheFirstBinding)
{
    int first = 1, second = 2;
    auto store = MakeStore();
    EXPECT_EQ(store->AddValue(QStringLiteral("Key"), vtInteger, &first), 0);
    EXPECT_EQ(store->AddValue(QStringLiteral("Key"), vtInteger, &second), -1);
    EXPECT_EQ(store->AddValue(QStringLiteral("key"), vtInteger, &second), 1) << "names are case-sensitive";
    EXPECT_EQ(store->Count(), 2);
    EXPECT_THROW(store->AddValue(QStringLiteral("Wrong"), vtBool, &first), std::logic_error);
}

// The name generator gives the "Ini" and "Registry" suffixes that end up in Name, which keeps the
// two registry keys apart.
INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values(TStoreKind::Registry, TStoreKind::Ini),
                         [](const auto& info) { return info.param == TStoreKind::Ini ? "Ini" : "Registry"; });

// An INI file with a foreign section and values that do not parse as their types.
TEST(IniStore, UnreadableTextGivesTypedDefaultsAndOthersAreKept)
{
    TSandbox box;
    const QString file = box.Write(QStringLiteral("s.ini"),
                                   "[Other]\nKeep=me\n[General]\nI=abc\nB=yes\nH=$1F\n");
    int i = 7, h = 0;
    bool b = true;
    TIniSettingsStorage store(file);
    store.AddValue(QStringLiteral("I"), vtInteger, &i);
    store.AddValue(QStringLiteral("B"), vtBool, &b);
    store.AddValue(QStringLiteral("H"), vtInteger, &h);
    store.Read();
    // Unlike an absent value, text that cannot be parsed replaces the bound value with the type's
    // default: 7 becomes 0 and true becomes false.
    EXPECT_EQ(i, 0);
    EXPECT_FALSE(b);
    // "$1F" is read as hexadecimal: 1 × 16 + 15 = 31.
    EXPECT_EQ(h, 31);
    store.Write();
    // Write rewrites the file but keeps the section it has no bindings for.
    EXPECT_TRUE(box.Read(QStringLiteral("s.ini")).contains("Keep=me"));
    // The written file is readable and writable by its owner only.
    EXPECT_EQ(PosixMode(file), 0600);
}

TEST(RelativePaths, WrittenWithPrefixAndExpandedOnRead)
{
    TSandbox box;
    const QString ref = box.Path() + QStringLiteral("/App/");
    QString thumbs = ref + QStringLiteral("thumbs/");
    QString other = QStringLiteral("/elsewhere/");
    {
        TIniSettingsStorage store(box.File(QStringLiteral("p.ini")));
        store.AddPath(QStringLiteral("Thumbs"), &thumbs, ref);
        store.AddPath(QStringLiteral("Other"), &other, ref);
        store.Write();
    }
    const QByteArray text = box.Read(QStringLiteral("p.ini"));
    // A path under the reference folder is written with that prefix replaced by ".\"; the rest
    // keeps its "/". A path outside it, like "/elsewhere/", is written as it is.
    EXPECT_TRUE(text.contains("Thumbs=.\\thumbs/")) << text.constData();
    EXPECT_TRUE(text.contains("Other=/elsewhere/"));

    // A Windows-made file with backslashes reads back with "/".
    box.Write(QStringLiteral("w.ini"), "[General]\nThumbs=.\\Data\\thumbs\\\n");
    QString in;
    TIniSettingsStorage store(box.File(QStringLiteral("w.ini")));
    // On read, ".\" is replaced by the reference folder given now and backslashes become "/":
    // ".\Data\thumbs\" with "/moved/" gives "/moved/Data/thumbs/".
    store.AddPath(QStringLiteral("Thumbs"), &in, QStringLiteral("/moved/"));
    store.Read();
    EXPECT_EQ(in, QStringLiteral("/moved/Data/thumbs/"));
}

// ---------------------------------------------------------------------------------------------

class ProgramSettingsTest : public ::testing::Test
{
protected:
    // Clearing before and after each test stops stored values of one test, or of a real
    // installation, from reaching another.
    void SetUp() override { QSettings(QStringLiteral("Brivane"), QStringLiteral("Skarvo")).clear(); }
    void TearDown() override { QSettings(QStringLiteral("Brivane"), QStringLiteral("Skarvo")).clear(); }

    // Writes an empty program file into the given sandbox folder and returns its path.
    // LoadProgramSettings takes ProgramDir and ProgramFileName from this path.
    QString Program(const QString& folder = QStringLiteral("bin")) const
    {
        return Box.Write(folder + QStringLiteral("/skarvo"), "");
    }

    TSandbox Box;
};

TEST_F(ProgramSettingsTest, FirstStartUsesDefaultsAndUserFolders)
{
    LoadProgramSettings(Program());
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    EXPECT_FALSE(Settings.PortableMode);
    // With no INI beside the program, data folders go under the user's generic data location and
    // downloads under the download location.
    EXPECT_EQ(Settings.AppDataDir, data + QStringLiteral("/Skarvo/"));
    EXPECT_EQ(Settings.ProjectsDir, data + QStringLiteral("/Skarvo/Projects_v4/"));
    EXPECT_EQ(Settings.TemplatesDir, data + QStringLiteral("/Skarvo/Templates_v4/"));
    // ThumbCacheDir defaults to the projects folder, and FullDefDestDir defaults to DefDestDir.
    EXPECT_EQ(Settings.ThumbCacheDir, Settings.ProjectsDir);
    EXPECT_EQ(Settings.DefDestDir, downloads + QStringLiteral("/Skarvo/"));
    EXPECT_EQ(Settings.FullDefDestDir, Settings.DefDestDir);
    EXPECT_EQ(Settings.ProgramDir, Box.File(QStringLiteral("bin/")));
    EXPECT_EQ(Settings.ProgramFileName, QStringLiteral("skarvo"));
    EXPECT_EQ(Settings.StyleName, DefaultStyleName);
    EXPECT_EQ(Settings.DefDropProjectFolder, QStringLiteral("{ Drop Basket }"));
    EXPECT_EQ(Settings.LastUsedMime, QStringLiteral("image/jpeg,image/gif,image/png"));
    EXPECT_EQ(Settings.ParallelConnections, 5);
    EXPECT_EQ(Settings.ProxyParams.Port, 1080);
    EXPECT_EQ(Settings.MinSize, -1);
    EXPECT_EQ(Settings.MaxPageSize, 16);
    EXPECT_EQ(Settings.MaxFileSize, 0);
    EXPECT_EQ(Settings.LowSpeedLimit, 100);
    // Version is replaced by the short version on load.
    EXPECT_EQ(Settings.Version, Settings.ShortVersion);
    // Loading also creates each of these folders.
    for (const QString& dir : {Settings.AppDataDir, Settings.ProjectsDir, Settings.TemplatesDir, Settings.DefDestDir})
        EXPECT_TRUE(QDir(dir).exists()) << dir.toStdString();
}

// Presets stored values, some stale or out of range, and checks which ones LoadProgramSettings
// keeps, replaces or cuts, and which ones WriteProgramSettings leaves alone.
TEST_F(ProgramSettingsTest, StoredValuesFixUpsAndWhatIsNeverWritten)
{
    {
        // The QSettings object closes at the end of the block, which writes the values out before
        // LoadProgramSettings opens the store.
        QSettings reg(QStringLiteral("Brivane"), QStringLiteral("Skarvo"));
        reg.setValue(QStringLiteral("DeveloperVersion"), 1);
        reg.setValue(QStringLiteral("FullDefDestDir"), Box.File(QStringLiteral("stale/")));
        reg.setValue(QStringLiteral("DefDestDir"), Box.File(QStringLiteral("dl")));
        reg.setValue(QStringLiteral("SocksUserID"), QString(300, u'u'));
        reg.setValue(QStringLiteral("DefDropProjectFolder"), QString());
        reg.setValue(QStringLiteral("Version"), QStringLiteral("3.1"));
        reg.setValue(QStringLiteral("ParallelConnections"), 8);
        reg.setValue(QStringLiteral("MaxPageSize"), 64);
    }
    LoadProgramSettings(Program());
    EXPECT_TRUE(Settings.DeveloperVersion);
    // "dl", stored without a trailing slash, comes back as "dl/", and the stale FullDefDestDir is
    // ignored in favour of it.
    EXPECT_EQ(Settings.DefDestDir, Box.File(QStringLiteral("dl/")));
    EXPECT_EQ(Settings.FullDefDestDir, Settings.DefDestDir);
    // A stored SocksUserID of 300 characters lands in ProxyParams.UserID cut to 255.
    EXPECT_EQ(Settings.ProxyParams.UserID.size(), 255);
    // An empty stored drop-project folder is replaced by the default name.
    EXPECT_EQ(Settings.DefDropProjectFolder, QStringLiteral("{ Drop Basket }"));
    EXPECT_EQ(Settings.Version, Settings.ShortVersion);
    EXPECT_EQ(Settings.ParallelConnections, 8);
    EXPECT_EQ(Settings.MaxPageSize, 64);

    // Changing DeveloperVersion in memory must not reach the store: the stored 1 survives the
    // write.
    Settings.DeveloperVersion = false;
    Settings.LowSpeedLimit = 10;
    WriteProgramSettings();
    QSettings reg(QStringLiteral("Brivane"), QStringLiteral("Skarvo"));
    EXPECT_EQ(reg.value(QStringLiteral("DeveloperVersion")).toInt(), 1) << "never written back";
    EXPECT_EQ(reg.value(QStringLiteral("FullDefDestDir")).toString(), Box.File(QStringLiteral("dl/")));
    EXPECT_EQ(reg.value(QStringLiteral("Version")).toString(), Settings.ShortVersion);
    EXPECT_EQ(reg.value(QStringLiteral("LowSpeedLimit")).toInt(), 10);
    // On this platform the QSettings file is written with owner-only permissions.
    EXPECT_EQ(PosixMode(reg.fileName()), 0600);

    // With the key removed, a load and write must not create it again, even though
    // DeveloperVersion now holds its default.
    reg.remove(QStringLiteral("DeveloperVersion"));
    reg.sync();
    LoadProgramSettings(Program());
    WriteProgramSettings();
    reg.sync();
    EXPECT_FALSE(reg.contains(QStringLiteral("DeveloperVersion")));
}

// An INI file named after the program and placed beside it switches to portable mode, where every
// folder sits under the program folder.
TEST_F(ProgramSettingsTest, PortableModeKeepsEverythingBesideTheProgram)
{
    const QString program = Program(QStringLiteral("stick/App"));
    Box.Write(QStringLiteral("stick/App/skarvo.ini"), "");
    LoadProgramSettings(program);
    const QString dir = Box.File(QStringLiteral("stick/App/"));
    EXPECT_TRUE(Settings.PortableMode);
    EXPECT_EQ(Settings.AppDataDir, dir + QStringLiteral("Data/"));
    EXPECT_EQ(Settings.ProjectsDir, dir + QStringLiteral("Data/Projects_v4/"));
    EXPECT_EQ(Settings.DefDestDir, dir + QStringLiteral("Downloads/"));
    // The portable Downloads folder is created on load.
    EXPECT_TRUE(QDir(dir + QStringLiteral("Downloads")).exists());

    Settings.ThumbCacheDir = dir + QStringLiteral("Thumbs/");
    WriteProgramSettings();
    const QByteArray ini = Box.Read(QStringLiteral("stick/App/skarvo.ini"));
    // Portable settings go to the INI beside the program, with the values under [General].
    EXPECT_TRUE(ini.startsWith("[General]"));
    // Folders under the program folder are written relative (".\"), so they follow the program
    // when the whole folder moves.
    EXPECT_TRUE(ini.contains("ThumbCacheDir=.\\Thumbs/")) << ini.constData();
    EXPECT_TRUE(ini.contains("AppDataDir=.\\Data/"));
    EXPECT_TRUE(ini.contains("DefDestDir=.\\Downloads/"));

    // The stick is mounted elsewhere next time.
    ASSERT_TRUE(QDir().rename(Box.File(QStringLiteral("stick")), Box.File(QStringLiteral("moved"))));
    // Loading from the renamed folder expands each relative entry against the new program folder.
    LoadProgramSettings(Box.File(QStringLiteral("moved/App/skarvo")));
    const QString moved = Box.File(QStringLiteral("moved/App/"));
    EXPECT_EQ(Settings.ThumbCacheDir, moved + QStringLiteral("Thumbs/"));
    EXPECT_EQ(Settings.AppDataDir, moved + QStringLiteral("Data/"));
    EXPECT_EQ(Settings.DefDestDir, moved + QStringLiteral("Downloads/"));
}

TEST(Version, SplitsAtTheLastDot)
{
    // The build is the text after the last dot. The short version is the text before it, with one
    // trailing ".0" dropped: "4.9.0" gives "4.9" and "4.0.0" gives "4.0", while "4.10.2" stays
    // whole.
    struct { const char* text; const char* shortVersion; const char* build; } cases[] = {
        {"4.9.0.1234", "4.9", "1234"},
        {"4.10.2.77", "4.10.2", "77"},
        {"4.0.0.1", "4.0", "1"},
        {"4.0.1", "4.0", "1"},
    };
    for (const auto& c : cases) {
        QString s, b;
        SplitVersion(QString::fromLatin1(c.text), s, b);
        EXPECT_EQ(s, QString::fromLatin1(c.shortVersion)) << c.text;
        EXPECT_EQ(b, QString::fromLatin1(c.build)) << c.text;
    }
}

} // namespace
