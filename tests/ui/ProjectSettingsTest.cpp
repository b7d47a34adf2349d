#include "ui/frmProjectSettings.h"
#include "core/FileUtils.h"
#include "core/ProgramSettings.h"
#include "project/Project.h"
#include "support/Sandbox.h"
#include "ui/MimeCheckList.h"
#include "ui/ModalDriver.h"
#include "ui/PortableDataTest.h"
#include "ui/ScriptEditor.h"
#include "ui/frmDeleteTemplates.h"
#include "ui/frmSelectMacroVarDialog.h"


#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QTemporaryDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QtEndian>

#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>

namespace {

// The records of a parameter stream, name to type and value bytes, so that two project files
// can be compared record by record.
QMap<QString, QByteArray> Records(const QByteArray& data)
{
    QMap<QString, QByteArray> records;
    qsizetype pos = 0;
    const auto u32 = [&] {
        const quint32 v = qFromLittleEndian<quint32>(data.constData() + pos);
        pos += 4;
        return v;
    };
    while (pos + 8 <= data.size()) {
        const quint32 nameSize = u32();
        const QString name = QString::fromLatin1(data.mid(pos, nameSize - 1));
        pos += nameSize;
        const quint32 type = u32();
        qsizetype size = 0;
        switch (type) {
        case 1: size = 4; break;
        case 2: case 3: case 4: size = 1; break;
        case 9: size = 8; break;
        case 5: case 6: case 7: size = 4 + qFromLittleEndian<quint32>(data.constData() + pos); break;
        default: break;
        }
        records.insert(name, QByteArray::number(type) + ':' + data.mid(pos, size));
        pos += size;
    }
    return records;
}

QByteArray ProjectBytes(TVQProject& project)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    project.SaveToStream(&buffer);
    return buffer.data();
}

// Settings unlike the defaults in every field the dialog shows.
void SetEverything(TVQProjectSettings& s)
{
    s.SetIntLinksPath(u"{UrlPath}"_qs);
    s.SetIntFileName(u"{PageTitle}-{FileName}"_qs);
    s.SetExtLinksPath(u"{Domain}\\{UrlPath}"_qs);
    s.SetExtFileName(u"{AutoNo}{FileExt}"_qs);
    s.SetScanDepth(7);
    s.SetExtScanDepth(2);
    s.SetNoUpperFolders(true);
    s.SetExternalFiles(true);
    s.SetExternalPages(true);
    s.SetFirstScanWebsite(true);
    s.SetExternalIgnoreMainPages(false);
    s.SetIgnoreMainPage(true);
    s.SetScanImageLinks(false);
    s.SetProcessHttp(false);
    s.SetProcessHttps(true);
    s.MimeTypes().Clear();
    for (const char* type : {"video/mp4", "image/png", "x-skarvo/unlisted"})
        s.MimeTypes().Add(QString::fromLatin1(type));
    s.ExcludeFilters().Clear();
    s.ExcludeFilters().Add(u"avatar"_qs);
    s.ExcludeFilters().Add(u":regex:/thumbs?/"_qs);
    s.SetIsRestrictiveFilters(true);
    s.RestrictiveFilters().Add(u"gallery"_qs);
    s.HighPriorityFilters().Add(u"kept-as-is"_qs);
    s.RegexList().Add(u"data-src=\"([^\"]+)\""_qs);
    s.RegexList().Add(u"{$1}"_qs);
    s.SetCustomScript(u"parser.parsePage = function () {};\n"_qs);
    s.SetPageParser(ppChromium);
    s.SetChromiumInstances(6);
    s.SetChromiumStrictMode(false);
    s.SetHandleMultiPage(true);
    s.SetMinSize(3 * 1024);
    s.SetMaxSize(5000);
    s.SetMinWidth(0);
    s.SetMinHeight(250);
    s.SetApplyDownloadLimits(true);
    s.SetMaxFileCount(500);
    s.SetMaxPageCount(40);
}

class ProjectSettingsTest : public TPortableDataTest
{
protected:
    void SetUp() override
    {
        TPortableDataTest::SetUp();
        ProjectSettingsHooks() = {};
    }
    void TearDown() override
    {
        ProjectSettingsHooks() = {};
        TPortableDataTest::TearDown();
    }

    static QTreeWidgetItem* Row(QTreeWidget* list, const QString& text, const QString& host = {})
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == text && list->topLevelItem(i)->text(1) == host)
                return list->topLevelItem(i);
        return nullptr;
    }

    std::unique_ptr<TVQProject> MakeProject()
    {
        auto project = std::make_unique<TVQProject>();
        project->SetTitle(u"Gallery"_qs);
        project->StartUrls().Add(u"https://photos.example.com/albums/"_qs);
        project->SetDestinationDir(Box.Path() + u"/Downloads/Gallery/"_qs);
        return project;
    }

    std::vector<TMessage> MessagesOf(TMessageKind kind) const
    {
        std::vector<TMessage> found;
        for (const TMessage& m : Messages)
            if (m.Kind == kind)
                found.push_back(m);
        return found;
    }
};

TEST_F(ProjectSettingsTest, EverySettingRoundTripsAndCancelChangesNothing)
{
    std::unique_ptr<TVQProject> project = MakeProject();
    project->SetManualLogin(true);
    project->StartUrls().Add(u"http://other.example.org/[1-5].html"_qs);
    SetEverything(project->Settings());
    const QByteArray before = ProjectBytes(*project);

    bool start = true;
    WhenModal<TfrmProjectSettings>([](TfrmProjectSettings& d) { d.edtTitle->setText(u"Changed"_qs); });
    EXPECT_FALSE(EditProjectSettings(project.get(), true, start));
    EXPECT_TRUE(start);
    EXPECT_EQ(ProjectBytes(*project), before);

    TfrmProjectSettings dialog;
    dialog.LoadProject(project.get(), false, false);
    EXPECT_FALSE(dialog.cbStartProject->isVisibleTo(&dialog));
    dialog.Apply(start);
    EXPECT_FALSE(start);
    const QMap<QString, QByteArray> a = Records(before);
    const QMap<QString, QByteArray> b = Records(ProjectBytes(*project));
    ASSERT_EQ(a.keys(), b.keys());
    for (const QString& name : a.keys())
        EXPECT_EQ(a[name], b[name]) << name.toStdString();

    // The defaults make the trip too (the empty script shows the example, and stays empty).
    TVQProject fresh;
    fresh.SetTitle(u"Fresh"_qs);
    fresh.StartUrls().Add(u"http://example.com/"_qs);
    fresh.Settings().SetCustomScript({});
    const QByteArray freshBefore = ProjectBytes(fresh);
    TfrmProjectSettings second;
    second.LoadProject(&fresh, false, false);
    EXPECT_EQ(second.memCustomScript->text(), TVQProjectSettings::DefaultCustomScript());
    second.Apply(start);
    EXPECT_EQ(Records(ProjectBytes(fresh)), Records(freshBefore));
}

TEST_F(ProjectSettingsTest, ValuesAsTheDialogShowsAndStoresThem)
{
    std::unique_ptr<TVQProject> project = MakeProject();
    project->StartUrls().Clear();
    project->StartUrls().Add(u"http://bob:secret@photos.example.com/a/"_qs);
    TVQProjectSettings& s = project->Settings();
    s.SetProcessHttp(false);
    s.SetProcessHttps(false);
    s.SetMinSize(2048);
    s.SetMaxSize(1500);
    s.SetScanDepth(INT_MAX);

    TfrmProjectSettings d;
    d.LoadProject(project.get(), true, true);
    EXPECT_EQ(d.memStartingAddresses->toPlainText(), u"http://photos.example.com/a/"_qs);
    EXPECT_EQ(d.cbProtocol->currentText(), u"HTTP only"_qs);
    EXPECT_EQ(d.udMinSize->value(), 2);
    EXPECT_EQ(d.cbKBMBMin->currentText(), u"MB"_qs);
    EXPECT_EQ(d.udMaxSize->value(), 1500);
    EXPECT_EQ(d.cbKBMBMax->currentText(), u"KB"_qs);
    EXPECT_TRUE(d.cbScanDepthUnlimited->isChecked());
    EXPECT_EQ(d.udScanDepth->text(), u"All Pages"_qs);
    EXPECT_TRUE(d.cbStartProject->isVisibleTo(&d));

    // A minimum of 1 MB over a maximum of 1 KB: the maximum moves above it.
    d.udMinSize->setValue(1);
    d.cbKBMBMin->setCurrentIndex(1);
    d.udMaxSize->setValue(1);
    d.cbKBMBMax->setCurrentIndex(0);
    d.cbScanDepthUnlimited->setChecked(false);
    EXPECT_EQ(d.udScanDepth->value(), 3);
    d.edtMaxFileCount->setText(u""_qs);
    d.memStartingAddresses->setPlainText(u"  example.org/x  \n\n https://example.net/ \n"_qs);
    bool start = false;
    d.Apply(start);
    EXPECT_TRUE(start);
    EXPECT_EQ(s.MinSize(), 1024);
    EXPECT_EQ(s.MaxSize(), 2048);
    EXPECT_EQ(s.ScanDepth(), 3);
    EXPECT_TRUE(s.ProcessHttp());
    EXPECT_FALSE(s.ProcessHttps());
    EXPECT_EQ(s.MaxFileCount(), 0);
    EXPECT_EQ(project->StartUrls().ToStringList(),
        (QStringList {u"http://example.org/x"_qs, u"https://example.net/"_qs}));

    // An unchecked maximum is never corrected.
    d.cbMaxSize->setChecked(false);
    d.Form2Settings(s);
    EXPECT_EQ(s.MinSize(), 1024);
    EXPECT_EQ(s.MaxSize(), 0);
}

TEST_F(ProjectSettingsTest, ControlsFollowTheSettingsThatDriveThem)
{
    TfrmProjectSettings d;
    std::unique_ptr<TVQProject> project = MakeProject();
    d.LoadProject(project.get(), false, false);
    struct TCase
    {
        const char* Name;
        std::function<void()> Set;
        QWidget* Control;
        bool Enabled;
    };
    const TCase cases[] = {
        {"whole website", [&] { d.cbScanDepthUnlimited->setChecked(true); }, d.udScanDepth, false},
        {"depth again", [&] { d.cbScanDepthUnlimited->setChecked(false); }, d.udScanDepth, true},
        {"external files off", [&] { d.cbExternalFiles->setChecked(false); }, d.cbExternalPages, false},
        {"external pages cleared", [] {}, d.udExtScanDepth, false},
        {"external files on",
            [&] {
                EXPECT_FALSE(d.cbExternalPages->isChecked());
                d.cbExternalFiles->setChecked(true);
            },
            d.cbExternalPages, true},
        {"external pages off", [] {}, d.cbExternalIgnoreMainPages, false},
        {"external pages on", [&] { d.cbExternalPages->setChecked(true); }, d.udExtScanDepth, true},
        {"static parser", [&] { d.cbPageParser->setCurrentIndex(0); }, d.udChromiumInstances, false},
        {"static parser multi-page", [] {}, d.cbHandleMultiPage, false},
        {"dynamic parser", [&] { d.cbPageParser->setCurrentIndex(1); }, d.udChromiumInstances, true},
        {"restrictive off", [&] { d.cbIsRestrictiveFilters->setChecked(false); }, d.memRestrictiveFilters, false},
        {"restrictive on", [&] { d.cbIsRestrictiveFilters->setChecked(true); }, d.memRestrictiveFilters, true},
        {"min size off", [&] { d.cbMinSize->setChecked(false); }, d.cbKBMBMin, false},
        {"max size on", [&] { d.cbMaxSize->setChecked(true); }, d.udMaxSize, true},
        {"min width off", [&] { d.cbMinWidth->setChecked(false); }, d.udMinWidth, false},
        {"limits off", [&] { d.cbApplyDownloadLimits->setChecked(false); }, d.edtMaxPageCount, false},
        {"limits on", [&] { d.cbApplyDownloadLimits->setChecked(true); }, d.edtMaxFileCount, true},
    };
    for (const TCase& c : cases) {
        c.Set();
        EXPECT_EQ(c.Control->isEnabled(), c.Enabled) << c.Name;
    }

    // Static pages make the script page unreachable; the warning shows above 5 instances.
    d.cbPageParser->setCurrentIndex(0);
    d.ShowPage(TfrmProjectSettings::pgCustomParser);
    EXPECT_NE(d.CurrentPage(), TfrmProjectSettings::pgCustomParser);
    EXPECT_FALSE(d.IsPageEnabled(TfrmProjectSettings::pgCustomParser));
    d.cbPageParser->setCurrentIndex(2);
    d.ShowPage(TfrmProjectSettings::pgCustomParser);
    EXPECT_EQ(d.CurrentPage(), TfrmProjectSettings::pgCustomParser);
    d.udChromiumInstances->setValue(5);
    EXPECT_TRUE(d.lblCpuWarning->isHidden());
    d.udChromiumInstances->setValue(6);
    EXPECT_FALSE(d.lblCpuWarning->isHidden());
    EXPECT_TRUE(d.cbChromiumStrictMode->isHidden());
}

TEST_F(ProjectSettingsTest, OkKeepsTheDialogOpenUntilTheRequiredFieldsAreFilled)
{
    std::unique_ptr<TVQProject> project = MakeProject();
    TfrmProjectSettings d;
    d.LoadProject(project.get(), false, false);
    d.show();
    d.memStartingAddresses->clear();
    d.edtTitle->clear();
    d.btnOk->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.CurrentPage(), TfrmProjectSettings::pgStartingAddresses);

    // Blank lines pass, and leave the project without starting addresses.
    d.memStartingAddresses->setPlainText(u"\n  \n"_qs);
    d.btnOk->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.CurrentPage(), TfrmProjectSettings::pgGeneral);
    d.edtTitle->setText(u"T"_qs);
    d.edtDestDir->clear();
    d.btnOk->click();
    EXPECT_TRUE(d.isVisible());
    d.edtDestDir->setText(Box.Path() + u"/Elsewhere"_qs);
    d.btnOk->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    bool start = false;
    d.Apply(start);
    EXPECT_EQ(project->StartUrls().Count(), 0);
    EXPECT_EQ(project->DestinationDir(), Box.Path() + u"/Elsewhere/"_qs);
}

TEST_F(ProjectSettingsTest, AnotherProjectsFolderIsTakenOnlyWhenTheUserAgrees)
{
    TVQProjects projects;
    TVQProject* mine = MakeProject().release();
    TVQProject* other = MakeProject().release();
    other->SetTitle(u"Other"_qs);
    other->SetDestinationDir(Box.Path() + u"/Downloads/Other/"_qs);
    projects.Add(mine);
    projects.Add(other);

    TfrmProjectSettings d;
    d.LoadProject(mine, false, false);
    d.show();
    d.edtDestDir->setText(Box.Path() + u"/Downloads/Other"_qs);
    Answer = false;
    d.btnOk->click();
    EXPECT_TRUE(d.isVisible());
    ASSERT_EQ(MessagesOf(TMessageKind::Confirm).size(), 1u);
    EXPECT_TRUE(MessagesOf(TMessageKind::Confirm)[0].Text.contains(u"\"Other\""_qs));
    Answer = true;
    d.btnOk->click();
    EXPECT_FALSE(d.isVisible());
}

TEST_F(ProjectSettingsTest, TemplatesAreSavedListedLoadedAndDeleted)
{
    std::unique_ptr<TVQProject> project = MakeProject();
    TfrmProjectSettings d;
    d.LoadProject(project.get(), false, false);

    // Saved for the site (the choice the dialog offers checked), then as a general template.
    d.udChromiumInstances->setValue(9);
    WhenModal<TfrmDeleteTemplates>([](TfrmDeleteTemplates& t) {
        EXPECT_EQ(t.windowTitle(), u"Save Template"_qs);
        EXPECT_EQ(t.btnSelect->text(), u"Save"_qs);
        EXPECT_FALSE(t.btnSelect->isEnabled());
        EXPECT_TRUE(t.cbLocalTemplate->isChecked());
        EXPECT_EQ(t.cbLocalTemplate->text(), u"Use this template only for photos.example.com"_qs);
        t.edtTemplateName->setText(u"Big"_qs);
        t.btnSelect->click();
    });
    d.SaveTemplate();
    d.udChromiumInstances->setValue(2);
    WhenModal<TfrmDeleteTemplates>([](TfrmDeleteTemplates& t) {
        t.cbLocalTemplate->click();
        t.edtTemplateName->setText(u"Big"_qs);
        t.btnSelect->click();
    });
    d.SaveTemplate();
    EXPECT_TRUE(QFile::exists(Settings.TemplatesDir + u"Big@photos.example.com"_qs));
    EXPECT_TRUE(QFile::exists(Settings.TemplatesDir + u"Big"_qs));

    // Load mode lists both rows of the same name; the site one is chosen.
    d.udChromiumInstances->setValue(1);
    d.edtTitle->setText(u"Kept"_qs);
    WhenModal<TfrmDeleteTemplates>([&](TfrmDeleteTemplates& t) {
        EXPECT_EQ(t.windowTitle(), u"Select Template"_qs);
        EXPECT_FALSE(t.pnlName->isVisibleTo(&t));
        EXPECT_EQ(t.LV->topLevelItemCount(), 2);
        t.LV->setCurrentItem(Row(t.LV, u"Big"_qs, u"photos.example.com"_qs));
        EXPECT_TRUE(t.btnSelect->isEnabled());
        t.btnSelect->click();
    });
    d.LoadTemplate();
    EXPECT_EQ(d.udChromiumInstances->value(), 9);
    EXPECT_EQ(d.edtTitle->text(), u"Kept"_qs);

    // Deleting the site template leaves the general one of the same name.
    WhenModal<TfrmDeleteTemplates>([&](TfrmDeleteTemplates& t) {
        t.LV->setCurrentItem(Row(t.LV, u"Big"_qs, u"photos.example.com"_qs));
        t.btnDelete->click();
        EXPECT_EQ(t.LV->topLevelItemCount(), 1);
    });
    d.LoadTemplate();
    EXPECT_FALSE(QFile::exists(Settings.TemplatesDir + u"Big@photos.example.com"_qs));
    EXPECT_TRUE(QFile::exists(Settings.TemplatesDir + u"Big"_qs));
}

TEST_F(ProjectSettingsTest, TemplateDialogOffersTheSiteOnlyForOneHostAndRefusesPathNames)
{
    QDir().mkpath(Settings.TemplatesDir);
    for (const char* name : {"General", "Mine@example.com", "Theirs@other.org"})
        TVQProjectSettings().SaveToFile(Settings.TemplatesDir + QString::fromLatin1(name));
    const QStringList twoHosts = {u"http://www.example.com/a"_qs, u"http://other.org/"_qs};
    const QStringList oneHost = {u"http://www.example.com/a"_qs, u"https://example.com/b"_qs};

    TfrmDeleteTemplates saveTwo(true, twoHosts);
    EXPECT_FALSE(saveTwo.cbLocalTemplate->isVisibleTo(&saveTwo));
    saveTwo.edtTemplateName->setText(u"New"_qs);
    EXPECT_EQ(saveTwo.GetTemplateName(), u"New"_qs);
    TfrmDeleteTemplates loadTwo(false, twoHosts);
    EXPECT_EQ(loadTwo.LV->topLevelItemCount(), 1);

    TfrmDeleteTemplates saveOne(true, oneHost);
    ASSERT_EQ(saveOne.LV->topLevelItemCount(), 1);
    EXPECT_EQ(saveOne.LV->topLevelItem(0)->text(0), u"Mine"_qs);
    saveOne.cbLocalTemplate->click();
    ASSERT_EQ(saveOne.LV->topLevelItemCount(), 1);
    EXPECT_EQ(saveOne.LV->topLevelItem(0)->text(0), u"General"_qs);
    TfrmDeleteTemplates loadOne(false, oneHost);
    EXPECT_EQ(loadOne.LV->topLevelItemCount(), 2);

    // Leaving the name turns what a file name cannot hold into "_"; ".." is refused outright.
    TfrmDeleteTemplates named(true, twoHosts);
    named.show();
    named.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&named));
    named.edtTemplateName->setFocus();
    named.edtTemplateName->setText(u"a/b:c?"_qs);
    named.btnCancel->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(named.edtTemplateName->text(), u"a_b_c"_qs);
    named.edtTemplateName->setText(u"../../x"_qs);
    named.btnSelect->click();
    EXPECT_EQ(named.result(), QDialog::Accepted);
    EXPECT_EQ(named.GetTemplateName(), u".._.._x"_qs);
    TfrmDeleteTemplates dots(true, twoHosts);
    dots.show();
    dots.edtTemplateName->setText(u".."_qs);
    dots.btnSelect->click();
    EXPECT_TRUE(dots.isVisible());
    EXPECT_EQ(MessagesOf(TMessageKind::Error).size(), 1u);

    saveTwo.show();
    // An existing name asks first; No keeps the dialog open with the name.
    saveTwo.LV->setCurrentItem(saveTwo.LV->topLevelItem(0));
    EXPECT_EQ(saveTwo.edtTemplateName->text(), u"General"_qs);
    Answer = false;
    saveTwo.btnSelect->click();
    EXPECT_TRUE(saveTwo.isVisible());
    EXPECT_EQ(MessagesOf(TMessageKind::Confirm).back().Text,
        u"Are you sure you want to overwrite existing template?"_qs);
    Answer = true;
    saveTwo.btnSelect->click();
    EXPECT_EQ(saveTwo.result(), QDialog::Accepted);
}

TEST_F(ProjectSettingsTest, MacroPickerAppendsTheChosenMacro)
{
    std::unique_ptr<TVQProject> project = MakeProject();
    TfrmProjectSettings d;
    d.LoadProject(project.get(), false, false);
    d.edtIntLinkPath->setText(u"pics\\"_qs);
    QList<QPushButton*> plus;
    for (QPushButton* button : d.findChildren<QPushButton*>(u"btnInsertMacro"_qs))
        plus << button;
    ASSERT_EQ(plus.size(), 4);

    WhenModal<TfrmSelectMacroVarDialog>([](TfrmSelectMacroVarDialog& m) {
        EXPECT_EQ(m.windowTitle(), u"Select Macro Variable"_qs);
        ASSERT_EQ(m.lvVars->topLevelItemCount(), 11);
        EXPECT_FALSE(m.btnOk->isEnabled());
        m.lvVars->setCurrentItem(m.lvVars->topLevelItem(2));
        EXPECT_TRUE(m.btnOk->isEnabled());
        m.btnOk->click();
    });
    plus[0]->click();
    EXPECT_EQ(d.edtIntLinkPath->text(), u"pics\\{UrlParam:<name>}"_qs);

    // Cancel appends nothing.
    WhenModal<TfrmSelectMacroVarDialog>([](TfrmSelectMacroVarDialog& m) {
        m.lvVars->setCurrentItem(m.lvVars->topLevelItem(0));
        m.btnCancel->click();
    });
    plus[0]->click();
    EXPECT_EQ(d.edtIntLinkPath->text(), u"pics\\{UrlParam:<name>}"_qs);
}

} // namespace

namespace {

TEST_F(ProjectSettingsTest, MovingToAnotherFileSystemLosesNothing)
{
    QTemporaryDir shm(u"/dev/shm/skarvo-move-XXXXXX"_qs);
    struct stat a {}, b {};
    if (!shm.isValid() || ::stat(QFile::encodeName(Box.Path()).constData(), &a) != 0
        || ::stat(QFile::encodeName(shm.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm to move to";
    const QString newDir = shm.path() + u"/Gallery/"_qs;

    std::unique_ptr<TVQProject> project = MakeProject();
    const QString oldDir = project->DestinationDir();
    QStringList relatives;
    for (int i = 0; i < 200; ++i)
        relatives << QStringLiteral("sub%1/f%2.jpg").arg(i % 5).arg(i);
    relatives << u"blocked/x.jpg"_qs;
    for (const QString& relative : relatives) {
        const QString path = Box.Write(u"Downloads/Gallery/"_qs + relative, "content " + relative.toUtf8());
        project->FileList().AddRec(path, u"http://example.com/"_qs + relative, {}, 0, 0, false);
    }
    QFile::setPermissions(oldDir + u"sub0/f0.jpg"_qs, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QDir().mkpath(newDir + u"sub1"_qs);
    QFile taken(newDir + u"sub1/f1.jpg"_qs);
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("theirs");
    taken.close();
    // A file where a folder is needed: the file that goes there cannot move.
    QFile blocker(newDir + u"blocked"_qs);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    WhenModal<TfrmProjectSettings>([&](TfrmProjectSettings& d) {
        d.edtDestDir->setText(newDir);
        d.btnOk->click();
    });
    bool start = false;
    ASSERT_TRUE(EditProjectSettings(project.get(), false, start));

    EXPECT_EQ(project->DestinationDir(), newDir);
    TFileList& list = project->FileList();
    ASSERT_EQ(list.Count(), relatives.size());
    for (int i = 0; i < list.Count(); ++i) {
        const QString relative = list.Url(i).mid(19);
        QFile file(list.Strings(i));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << list.Strings(i).toStdString();
        EXPECT_EQ(file.readAll(), "content " + relative.toUtf8()) << relative.toStdString();
        const bool stays = relative == u"blocked/x.jpg"_qs;
        EXPECT_EQ(list.Strings(i).startsWith(newDir), !stays) << relative.toStdString();
    }
    EXPECT_TRUE(list.IndexOf(newDir + u"sub1/f1-001.jpg"_qs) >= 0);
    QFile theirs(newDir + u"sub1/f1.jpg"_qs);
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), "theirs");
    EXPECT_EQ(PosixMode(newDir + u"sub0/f0.jpg"_qs), 0444);
    EXPECT_FALSE(QFileInfo::exists(oldDir + u"sub0"_qs));
    EXPECT_TRUE(QFileInfo::exists(oldDir + u"blocked/x.jpg"_qs));

    const std::vector<TMessage> warnings = MessagesOf(TMessageKind::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].Text.contains(QDir::toNativeSeparators(oldDir + u"blocked/x.jpg"_qs)));
    EXPECT_TRUE(warnings[0].Text.contains(u"f1-001.jpg"_qs));
    EXPECT_EQ(MessagesOf(TMessageKind::Confirm).size(), 1u);
}

} // namespace
