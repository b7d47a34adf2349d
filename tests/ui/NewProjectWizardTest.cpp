#include "ui/NewProjectWizard.h"
#include "core/ProgramSettings.h"
#include "download/MimeTypes.h"
#include "project/Project.h"
#include "project/ProjectTree.h"
#include "support/Sandbox.h"
#include "ui/MessageBoxes.h"
#include "ui/MimeCheckList.h"
#include "ui/ModalDriver.h"
#include "ui/PortableDataTest.h"
#include "ui/ProjectTreeView.h"
#include "ui/frmProjectSettings.h"
#include "ui/frmSkarvo.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <climits>

namespace {

// A portable data folder of its own, so that templates and settings stay inside the sandbox.
class NewProjectWizardTest : public TPortableDataTest
{
protected:
    void SetUp() override
    {
        TPortableDataTest::SetUp();
        QGuiApplication::clipboard()->clear();
        NewProjectWizardHooks() = {};
    }
    void TearDown() override
    {
        TPortableDataTest::TearDown();
        NewProjectWizardHooks() = {};
    }

    void WriteTemplate(const QString& name, const std::function<void(TVQProjectSettings&)>& edit = {})
    {
        QDir().mkpath(Settings.TemplatesDir);
        TVQProjectSettings settings;
        if (edit)
            edit(settings);
        settings.SaveToFile(Settings.TemplatesDir + name);
    }

    // Runs the wizard as the program does, driving it with code once it is open; a wizard that
    // code leaves open is cancelled.
    std::unique_ptr<TVQProject> Run(
        bool& start, const std::function<void(TfrmNewProjectWizard&)>& code, const QString& url = {})
    {
        QTimer::singleShot(0, [code] {
            TfrmNewProjectWizard* wizard = TfrmNewProjectWizard::Current();
            if (!wizard)
                return;
            if (QTest::qWaitForWindowActive(wizard))
                code(*wizard);
            else
                ADD_FAILURE() << "the wizard did not become active";
            if (TfrmNewProjectWizard::Current() && wizard->isVisible())
                wizard->reject();
        });
        return RunNewProjectWizard(url, start, {}, false, false);
    }

    static void Type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    static void Click(QAbstractButton* button)
    {
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    static QTreeWidgetItem* Row(QTreeWidget* list, const QString& text)
    {
        const QList<QTreeWidgetItem*> found = list->findItems(text, Qt::MatchExactly | Qt::MatchRecursive, 0);
        return found.isEmpty() ? nullptr : found.first();
    }
};

TEST_F(NewProjectWizardTest, PagesFollowInOrderAndSkipAnEmptyTemplateList)
{
    bool start = true;
    Run(start, [](TfrmNewProjectWizard& w) {
        EXPECT_EQ(w.windowTitle(), u"New Project Wizard"_qs);
        EXPECT_EQ(w.lblStepName->text(), u"New Project Wizard"_qs);
        EXPECT_FALSE(w.btnBack->isEnabled());
        EXPECT_FALSE(w.btnNext->isEnabled());
        EXPECT_FALSE(w.btnFinish->isEnabled());
        EXPECT_FALSE(w.cbLogon->isChecked());
        EXPECT_FALSE(w.edtUserName->isEnabled());

        Type(w.edtStartUrl, u" www.example.com/photo_albums/ "_qs);
        EXPECT_TRUE(w.btnNext->isEnabled());
        EXPECT_TRUE(w.btnNext->isDefault());
        EXPECT_TRUE(w.btnFinish->isEnabled());

        // No template at all: the template page is skipped both ways, the count stays 5.
        Click(w.btnNext);
        EXPECT_EQ(w.CurrentPage(), TfrmNewProjectWizard::pgFileTypes);
        EXPECT_EQ(w.windowTitle(), u"New Project Wizard (3 of 5)"_qs);
        EXPECT_EQ(w.lblStepName->text(), u"File Types"_qs);
        EXPECT_TRUE(w.btnBack->isEnabled());
        // Leaving the address trimmed it and proposed a title.
        EXPECT_EQ(w.edtStartUrl->text(), u"www.example.com/photo_albums/"_qs);
        EXPECT_EQ(w.edtTitle->text(), u"Photo Albums"_qs);

        Click(w.btnBack);
        EXPECT_EQ(w.CurrentPage(), TfrmNewProjectWizard::pgStart);
        EXPECT_EQ(w.windowTitle(), u"New Project Wizard (1 of 5)"_qs);
        EXPECT_FALSE(w.btnBack->isEnabled());

        Click(w.btnNext);
        Click(w.btnNext);
        EXPECT_EQ(w.lblStepName->text(), u"Scan Settings"_qs);
        EXPECT_EQ(w.edtDestDir->text(), Settings.DefDestDir + u"Photo Albums/"_qs);
        Click(w.btnNext);
        EXPECT_EQ(w.lblStepName->text(), u"Folders"_qs);
        EXPECT_EQ(w.windowTitle(), u"New Project Wizard (5 of 5)"_qs);
        EXPECT_FALSE(w.btnNext->isEnabled());
        EXPECT_TRUE(w.btnFinish->isDefault());

        // An empty address leaves only Back.
        w.edtStartUrl->clear();
        EXPECT_FALSE(w.btnFinish->isEnabled());
        EXPECT_TRUE(w.btnBack->isEnabled());
    });

    // A site template of another host does not show either; one of this host does.
    WriteTemplate(u"Mine@other.org"_qs);
    Run(start, [&](TfrmNewProjectWizard& w) {
        Type(w.edtStartUrl, u"http://www.example.com/"_qs);
        Click(w.btnNext);
        EXPECT_EQ(w.CurrentPage(), TfrmNewProjectWizard::pgFileTypes);
        Click(w.btnBack);
        WriteTemplate(u"Mine@example.com"_qs);
        Click(w.btnNext);
        EXPECT_EQ(w.CurrentPage(), TfrmNewProjectWizard::pgTemplates);
        EXPECT_EQ(w.windowTitle(), u"New Project Wizard (2 of 5)"_qs);
        ASSERT_EQ(w.lvTemplates->topLevelItemCount(), 1);
        EXPECT_EQ(w.lvTemplates->topLevelItem(0)->text(0), u"Mine"_qs);
        EXPECT_EQ(w.lvTemplates->topLevelItem(0)->text(1), u"example.com"_qs);
    });
}

TEST_F(NewProjectWizardTest, MimeListChecksByCategoryAndReadsBack)
{
    TMimeCheckList list(150);
    list.resize(300, 120);
    list.show();
    list.FillMimeList();
    QStringList categories;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        categories << list.topLevelItem(i)->text(0);
    EXPECT_EQ(categories, (QStringList {u"Images"_qs, u"Audio"_qs, u"Video"_qs, u"Archives"_qs, u"Documents"_qs}));
    QTreeWidgetItem* jpeg = Row(&list, u"jpg, jpeg, jfif, jpe"_qs);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->text(1), u"image/jpeg"_qs);

    list.CheckMimeList({u"IMAGE/PNG"_qs, u"video/mp4"_qs, u"x-unknown/none"_qs});
    EXPECT_EQ(list.GetCheckedMimeTypes(), (QStringList {u"image/png"_qs, u"video/mp4"_qs}));

    // Space on a category row checks all its rows; a MIME row's check changes nothing else.
    QTreeWidgetItem* audio = Row(&list, u"Audio"_qs);
    list.setCurrentItem(audio);
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_EQ(audio->checkState(0), Qt::Checked);
    EXPECT_EQ(list.GetCheckedMimeTypes().size(), 2 + audio->childCount());
    list.setCurrentItem(audio->child(0));
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_EQ(audio->checkState(0), Qt::Checked);
    EXPECT_EQ(list.GetCheckedMimeTypes().size(), 1 + audio->childCount());
    list.setCurrentItem(audio);
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_EQ(list.GetCheckedMimeTypes(), (QStringList {u"image/png"_qs, u"video/mp4"_qs}));

    // The category of the first checked type comes to the top.
    list.CheckMimeList({u"application/pdf"_qs, u"video/webm"_qs});
    list.ScrollToFirstChecked();
    EXPECT_EQ(list.itemAt(QPoint(5, 5)), Row(&list, u"Video"_qs));

    list.SelectAllMime(true);
    int rows = 0;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        rows += list.topLevelItem(i)->childCount();
        EXPECT_EQ(list.topLevelItem(i)->checkState(0), Qt::Checked);
    }
    EXPECT_EQ(list.GetCheckedMimeTypes().size(), rows);
    list.SelectAllMime(false);
    EXPECT_TRUE(list.GetCheckedMimeTypes().isEmpty());
}

TEST_F(NewProjectWizardTest, TemplatesAreListedByHost)
{
    for (const char* name : {"General", "Photos@example.com", "Other@other.org", ".Hidden"})
        Box.Write(u"bin/Data/Templates_v4/"_qs + QString::fromLatin1(name), "");
    QDir().mkpath(Settings.TemplatesDir + u"Folder"_qs);
    const struct
    {
        QString Host;
        bool GeneralOnly;
        QStringList Expected;
    } cases[] = {
        {u"example.com"_qs, false, {u".Hidden"_qs, u"General"_qs, u"Photos@example.com"_qs}},
        {u"Example.COM"_qs, true, {u"Photos@example.com"_qs}},
        {QString(), true, {u".Hidden"_qs, u"General"_qs}},
        {QString(), false, {u".Hidden"_qs, u"General"_qs, u"Other@other.org"_qs, u"Photos@example.com"_qs}},
    };
    for (const auto& c : cases) {
        QStringList names = ListTemplates(c.Host, c.GeneralOnly);
        names.sort();
        EXPECT_EQ(names, c.Expected) << c.Host.toStdString() << ' ' << c.GeneralOnly;
    }

    const QString hosts[][2] = {
        {u"http://www.Example.com:8080/a/"_qs, u"example.com"_qs},
        {u"https://bob:pw@photos.example.org/"_qs, u"photos.example.org"_qs},
        {u"http://wwwx.example.org/"_qs, u"wwwx.example.org"_qs},
        {u"http://"_qs, QString()},
    };
    for (const auto& h : hosts)
        EXPECT_EQ(BrowserUrlHost(h[0]), h[1]) << h[0].toStdString();
}

TEST_F(NewProjectWizardTest, ChosenTemplateAndPagesMakeTheProject)
{
    WriteTemplate(u"General"_qs);
    WriteTemplate(u"Photos@example.com"_qs, [](TVQProjectSettings& s) {
        s.MimeTypes().Clear();
        s.MimeTypes().Add(u"video/mp4"_qs);
        s.SetScanDepth(INT_MAX);
        s.SetPageParser(ppSimple);
        s.SetIntLinksPath(u"{UrlPath}"_qs);
        s.SetExtLinksPath(u"{Domain}"_qs);
        s.SetMinSize(99);
    });
    // Set as the default for new projects: they reach a project made from a template.
    Settings.MinSize = 0;
    Settings.MaxSize = 500;
    Settings.MinWidth = 10;
    Settings.MinHeight = 20;
    const QString dest = Box.Path() + u"/Pictures/"_qs;

    bool start = true;
    std::unique_ptr<TVQProject> project = Run(start, [&](TfrmNewProjectWizard& w) {
        Type(w.edtStartUrl, u"https://www.example.com/gallery/"_qs);
        Click(w.btnNext);
        ASSERT_EQ(w.lvTemplates->topLevelItemCount(), 2);
        EXPECT_EQ(w.lvTemplates->topLevelItem(0)->text(0), u"General"_qs);
        w.lvTemplates->setCurrentItem(w.lvTemplates->topLevelItem(1));
        Click(w.btnNext);
        EXPECT_EQ(w.lvMimeTypes->GetCheckedMimeTypes(), QStringList {u"video/mp4"_qs});
        EXPECT_TRUE(w.cbScanWholeWebsite->isChecked());
        EXPECT_FALSE(w.udScanDepth->isEnabled());
        EXPECT_EQ(w.udScanDepth->text(), u"All Pages"_qs);
        EXPECT_EQ(w.rgPageParser->checkedId(), int(ppSimple));
        EXPECT_TRUE(w.cbCopyFolderStructure->isChecked());

        // Going back to the template and forward again shows the template once more.
        w.lvMimeTypes->SelectAllMime(true);
        Click(w.btnBack);
        EXPECT_EQ(w.GetTemplateName(), u"Photos@example.com"_qs);
        Click(w.btnNext);
        EXPECT_EQ(w.lvMimeTypes->GetCheckedMimeTypes(), QStringList {u"video/mp4"_qs});
        Row(w.lvMimeTypes, u"png"_qs)->setCheckState(0, Qt::Checked);

        Click(w.btnNext);
        w.cbScanWholeWebsite->click();
        EXPECT_TRUE(w.udScanDepth->isEnabled());
        EXPECT_EQ(w.udScanDepth->value(), 3);
        w.udScanDepth->setValue(5);
        Click(w.btnNext);
        // Clearing the box keeps the template's folder templates.
        w.cbCopyFolderStructure->click();
        Type(w.edtDestDir, dest);
        w.cbStartImmediately->click();
        Click(w.btnFinish);
    });
    ASSERT_TRUE(project);
    EXPECT_FALSE(start);
    EXPECT_EQ(project->StartUrls().ToStringList(), QStringList {u"https://www.example.com/gallery/"_qs});
    EXPECT_EQ(project->Title(), u"Gallery"_qs);
    EXPECT_EQ(project->DestinationDir(), dest);
    const TVQProjectSettings& s = project->Settings();
    EXPECT_EQ(s.MimeTypes().ToStringList(), (QStringList {u"image/png"_qs, u"video/mp4"_qs}));
    EXPECT_EQ(s.ScanDepth(), 5);
    EXPECT_EQ(s.PageParser(), ppSimple);
    EXPECT_EQ(s.IntLinksPath(), u"{UrlPath}"_qs);
    EXPECT_EQ(s.ExtLinksPath(), u"{Domain}"_qs);
    EXPECT_EQ(s.MinSize(), 0);
    EXPECT_EQ(s.MaxSize(), 500);
    EXPECT_EQ(s.MinWidth(), 10);
    EXPECT_EQ(s.MinHeight(), 20);
    EXPECT_EQ(s.RegexList().Count(), 10);
    EXPECT_EQ(Settings.LastUsedMime, u"image/png,video/mp4"_qs);
    EXPECT_EQ(Settings.LastUsedTemplate, u"Photos"_qs);
}

TEST_F(NewProjectWizardTest, WithoutTemplateTheLogInGoesToThePasswordList)
{
    struct TStored
    {
        QString Url, User, Password;
    };
    std::vector<TStored> stored;
    NewProjectWizardHooks().SetSitePassword = [&](const QString& url, const QString& user, const QString& password) {
        stored.push_back({url, user, password});
    };
    NewProjectWizardHooks().GetSitePassword = [](const QString& url, QString& user, QString& password) {
        if (url.contains(u"known.example"_qs)) {
            user = u"kim"_qs;
            password = u"saved"_qs;
        }
    };
    WriteTemplate(u"General"_qs);
    Settings.LastUsedMime = u"image/gif,image/jpeg"_qs;
    Settings.MinSize = Settings.MaxSize = Settings.MinWidth = Settings.MinHeight = 0;

    bool start = false;
    std::unique_ptr<TVQProject> project = Run(start, [&](TfrmNewProjectWizard& w) {
        EXPECT_FALSE(w.cbStartImmediately->isChecked());
        Type(w.edtStartUrl, u"known.example/x"_qs);
        EXPECT_EQ(w.edtUserName->text(), u"kim"_qs);
        EXPECT_TRUE(w.cbLogon->isChecked());

        Type(w.edtStartUrl, u"http://bob:s%40cret@members.example.org/area/"_qs);
        EXPECT_EQ(w.edtUserName->text(), u"bob"_qs);
        EXPECT_EQ(w.edtPassword->text(), u"s@cret"_qs);
        EXPECT_TRUE(w.cbLogon->isChecked());
        EXPECT_TRUE(w.edtPassword->isEnabled());
        Type(w.edtTitle, u"Members: area?"_qs);
        Click(w.btnNext);
        EXPECT_EQ(w.edtTitle->text(), u"Members area"_qs);
        EXPECT_EQ(w.GetTemplateName(), QString());
        Click(w.btnNext);
        EXPECT_EQ(w.lvMimeTypes->GetCheckedMimeTypes(), (QStringList {u"image/gif"_qs, u"image/jpeg"_qs}));
        Click(w.btnNext);
        w.cbScanWholeWebsite->click();
        w.rgPageParser->button(ppChromium)->click();
        Click(w.btnNext);
        w.cbCopyFolderStructure->click();
        w.cbStartImmediately->click();
        w.cbManualLogin->setChecked(true);
        Click(w.btnFinish);
    });
    ASSERT_TRUE(project);
    EXPECT_TRUE(start);
    EXPECT_EQ(project->StartUrls().ToStringList(), QStringList {u"http://members.example.org/area/"_qs});
    EXPECT_EQ(project->Title(), u"Members area"_qs);
    EXPECT_EQ(project->DestinationDir(), Settings.DefDestDir + u"Members area/"_qs);
    EXPECT_TRUE(project->ManualLogin());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Url, u"http://members.example.org/area/"_qs);
    EXPECT_EQ(stored[0].User, u"bob"_qs);
    EXPECT_EQ(stored[0].Password, u"s@cret"_qs);
    const TVQProjectSettings& s = project->Settings();
    EXPECT_EQ(s.ScanDepth(), INT_MAX);
    EXPECT_EQ(s.PageParser(), ppChromium);
    EXPECT_EQ(s.IntLinksPath(), u"{UrlPath}"_qs);
    EXPECT_EQ(s.ExtLinksPath(), u"{Domain}\\{UrlPath}"_qs);
    // Without a chosen template the program's size filters stay out.
    EXPECT_EQ(s.MinSize(), 15);
    EXPECT_EQ(s.MinWidth(), 100);
    EXPECT_EQ(s.RegexList().Count(), 10);
}

TEST_F(NewProjectWizardTest, ProjectFileAddressesGoToTheImport)
{
    std::vector<std::pair<QString, QString>> downloads;
    NewProjectWizardHooks().DownloadProject
        = [&](const QString& url, const QString& referrer) { downloads.emplace_back(url, referrer); };
    bool start = true;
    for (const QString& address : {u"127.0.0.1:8080/shared/Cats.skprj"_qs, u"http://127.0.0.1:8080/all.SKLIST"_qs}) {
        std::unique_ptr<TVQProject> project = Run(
            start,
            [&](TfrmNewProjectWizard& w) {
                // A second wizard is refused while this one is open.
                bool again = true;
                EXPECT_FALSE(RunNewProjectWizard({}, again, {}, false, false));
                EXPECT_EQ(TfrmNewProjectWizard::Current(), &w);
                Click(w.btnFinish);
            },
            address);
        EXPECT_FALSE(project);
    }
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_EQ(downloads[0].first, u"http://127.0.0.1:8080/shared/Cats.skprj"_qs);
    EXPECT_EQ(downloads[0].second, u"wizard"_qs);
    EXPECT_EQ(downloads[1].first, u"http://127.0.0.1:8080/all.SKLIST"_qs);
    EXPECT_EQ(TfrmNewProjectWizard::Current(), nullptr);

    // Cancel makes nothing.
    EXPECT_FALSE(Run(
        start, [](TfrmNewProjectWizard& w) { Click(w.btnCancel); }, u"http://example.com/"_qs));
}

TEST_F(NewProjectWizardTest, DroppedAddressWizardStandsAloneWithTheDropOption)
{
    Settings.UseWizardWhenDropUrl = true;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        TfrmNewProjectWizard* w = TfrmNewProjectWizard::Current();
        ASSERT_TRUE(w);
        seen = true;
        EXPECT_TRUE(dynamic_cast<TfrmNewProjectWizard2*>(w));
        EXPECT_FALSE(w->parentWidget());
        EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(w->edtStartUrl->text(), u"http://example.com/dropped/"_qs);
        EXPECT_EQ(w->edtTitle->text(), u"Dropped Page"_qs);
        EXPECT_FALSE(w->cbStartImmediately->isChecked());
        ASSERT_TRUE(w->cbUseWizardWhenDropUrl->isVisible());
        w->cbUseWizardWhenDropUrl->click();
        EXPECT_FALSE(Settings.UseWizardWhenDropUrl);
        w->btnCancel->click();
    });
    bool start = false;
    EXPECT_FALSE(RunNewProjectWizard(u"http://example.com/dropped/"_qs, start, u"Dropped Page"_qs, true, true));
    EXPECT_TRUE(seen);
    // Cancelling keeps the choice.
    EXPECT_FALSE(Settings.UseWizardWhenDropUrl);
}

TEST_F(NewProjectWizardTest, EmptyAddressTakesAWebAddressFromTheClipboard)
{
    TfrmNewProjectWizard::ClipboardPollMs = 5;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(u"https://example.com/first"_qs);
    TfrmNewProjectWizard wizard;
    wizard.Prepare({}, {}, true, false);
    EXPECT_EQ(wizard.edtStartUrl->text(), u"https://example.com/first"_qs);

    wizard.edtStartUrl->clear();
    for (const QString& text : {u"just some words"_qs, u"ftp://example.com/"_qs}) {
        clipboard->setText(text);
        wizard.PasteFromClipboard();
        EXPECT_EQ(wizard.edtStartUrl->text(), QString()) << text.toStdString();
    }
    clipboard->setText(u"WWW.example.org"_qs);
    EXPECT_TRUE(WaitFor([&] { return wizard.edtStartUrl->text() == u"WWW.example.org"_qs; }));
    clipboard->setText(u"http://example.net/"_qs);
    wizard.PasteFromClipboard();
    EXPECT_EQ(wizard.edtStartUrl->text(), u"WWW.example.org"_qs);
    TfrmNewProjectWizard::ClipboardPollMs = 500;
}

TEST_F(NewProjectWizardTest, AdvancedPropertiesOpenTheProjectSettings)
{
    // Cancel in the settings dialog creates nothing; OK hands its start choice back.
    for (const bool ok : {false, true}) {
        Messages.clear();
        bool start = true;
        bool shown = false;
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [&, timer] {
            auto* d = qobject_cast<TfrmProjectSettings*>(QApplication::activeModalWidget());
            if (!d)
                return;
            timer->deleteLater();
            timer->stop();
            shown = true;
            EXPECT_TRUE(d->cbStartProject->isVisible());
            EXPECT_TRUE(d->cbStartProject->isChecked());
            d->cbStartProject->setChecked(false);
            if (ok)
                d->btnOk->click();
            else
                d->btnCancel->click();
        });
        timer->start();
        std::unique_ptr<TVQProject> project = Run(
            start,
            [&](TfrmNewProjectWizard& w) {
                Click(w.btnNext);
                // The file types come back from the editor with the same ones checked.
                const QStringList checked = w.lvMimeTypes->GetCheckedMimeTypes();
                WhenModal([](QDialog& editor) { editor.accept(); }, &w);
                Click(w.btnEditMimeTypes);
                EXPECT_EQ(w.lvMimeTypes->GetCheckedMimeTypes(), checked);
                Click(w.btnNext);
                Click(w.btnNext);
                w.cbAdvancedProperties->click();
                Click(w.btnFinish);
            },
            u"http://example.com/"_qs);
        EXPECT_TRUE(shown);
        EXPECT_EQ(bool(project), ok);
        EXPECT_EQ(start, !ok);
        EXPECT_TRUE(Messages.empty());
    }
}

TEST_F(NewProjectWizardTest, NewAsksBeforeASecondProjectOfTheSameAddress)
{
    TfrmSkarvo form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.BlinkIntervalMs = 50;
    std::vector<TVQProject*> starts;
    form.OnStartNewProject = [&](TVQProject* project) { starts.push_back(project); };
    const auto runNew = [&](const QString& url, bool startNow, bool byKey = false) {
        QTimer::singleShot(0, [url, startNow] {
            TfrmNewProjectWizard* w = TfrmNewProjectWizard::Current();
            ASSERT_TRUE(w);
            w->edtStartUrl->setText(url);
            w->cbStartImmediately->setChecked(startNow);
            w->btnFinish->click();
        });
        if (byKey)
            QTest::keyClick(&form, Qt::Key_N, Qt::ControlModifier);
        else
            form.NewAction()->trigger();
    };
    const int before = form.Projects()->Count();

    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    runNew(u"http://example.com/cats/"_qs, true, true);
    ASSERT_EQ(form.Projects()->Count(), before + 1);
    TVQProject* first = form.Projects()->Items(before);
    const QModelIndex firstNode = form.ProjectTree()->IndexOf(form.ProjectTree()->GetNodeByProject(first));
    EXPECT_EQ(form.ProjectTreeView()->SelectedNode(), form.ProjectTree()->GetNodeByProject(first));
    EXPECT_EQ(starts, std::vector<TVQProject*> {first});
    EXPECT_TRUE(Messages.empty());

    // The same address again: the first project's node blinks while the question is open.
    bool lit = false;
    SetMessageHandler([&](TMessageKind kind, const QString&, const QString& text) {
        Messages.push_back({kind, text});
        lit = WaitFor([&] { return form.ProjectTreeView()->BlinkingNode() == firstNode; });
        return Answer;
    });
    Answer = false;
    runNew(u"http://example.com/cats/"_qs, true);
    EXPECT_EQ(form.Projects()->Count(), before + 1);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Kind, TMessageKind::Confirm);
    EXPECT_EQ(
        Messages[0].Text, u"A project with this URL already exists.\r\nAre you sure you want to create a new one?"_qs);
    EXPECT_TRUE(lit);
    EXPECT_TRUE(WaitFor([&] { return !form.IsBlinking(); }));
    EXPECT_FALSE(form.ProjectTreeView()->BlinkingNode().isValid());

    Answer = true;
    Messages.clear();
    SetMessageHandler([&](TMessageKind kind, const QString&, const QString& text) {
        Messages.push_back({kind, text});
        return Answer;
    });
    runNew(u"http://example.com/cats/"_qs, false);
    EXPECT_EQ(form.Projects()->Count(), before + 2);
    EXPECT_EQ(starts.size(), 1u);
    // Both download into the same folder: said once the second is made.
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_EQ(Messages[1].Kind, TMessageKind::Warning);
    EXPECT_TRUE(Messages[1].Text.startsWith(u"The destination folder of this project is already used by"_qs));
}

} // namespace
