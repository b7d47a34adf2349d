/*
 * Tests the site password list dialog and how stored site log-ins reach downloads. Each test
 * starts from the list loaded out of the sandbox's password file. The dialog is driven from inside
 * WhenModal handlers. Nested edit dialogs are answered by EditAnswer, which is queued before the
 * button that opens them is pressed. Afterwards the tests check the list in memory, the file
 * written on accept, the recorded message boxes, and the headers that test HTTP servers received.
 */
#include "core/PasswordScrambler.h"
#include "download/DownloadItem.h"
#include "download/DownloadManager.h"
#include "download/SitePasswords.h"
#include "support/HttpTestServer.h"
#include "ui/ModalDriver.h"
#include "ui/NewProjectWizard.h"
#include "ui/PortableDataTest.h"
#include "ui/frmPasswordList.h"
#include "ui/frmSkarvo.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QTreeWidget>

namespace {

// Reuses the sandboxed settings and message recording of TPortableDataTest, and adds a password
// list that each test fills and shows.
class PasswordListTest : public TPortableDataTest
{
protected:
    void SetUp() override
    {
        TPortableDataTest::SetUp();
        // Runs after the base SetUp so the sandbox settings are already loaded when the password
        // file is read.
        List.Load(SitePasswordFileName());
    }

    // Fills in the next "Edit Password" and presses OK (a refused OK cancels it).
    static void EditAnswer(const QString& website, const QString& user, const QString& password, const QWidget* skip)
    {
        WhenModal(
            [=](QDialog& box) {
                auto* site = Child<QLineEdit>(box, "edtWebsite");
                if (!site->isReadOnly())
                    site->setText(website);
                Child<QLineEdit>(box, "edtUsername")->setText(user);
                Child<QLineEdit>(box, "edtPassword")->setText(password);
                box.accept();
            },
            skip);
    }
    // Collects one column of every top-level row in display order, so a whole column can be
    // compared against one expected list.
    static QStringList Texts(const QTreeWidget& list, int column)
    {
        QStringList texts;
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            texts << list.topLevelItem(i)->text(column);
        return texts;
    }

    // The list handed to the dialog, and checked again after the dialog closes.
    TSitePasswords List;
};

TEST_F(PasswordListTest, DialogAddsEditsAndRemovesEntries)
{
    // Stored under a full URL but shown by host only, so its row reads "kept.example".
    List.SetSitePassword(u"http://kept.example/"_qs, u"kim"_qs, u"kim pw"_qs);
    WhenModal([](QDialog& dialog) {
        auto& form = static_cast<TfrmPasswordList&>(dialog);
        auto* rows = Child<QTreeWidget>(form, "lvPasswords");
        // The answer is queued before AddClick because AddClick opens the edit dialog modally and
        // only returns once that dialog has closed.
        EditAnswer(u"example.com"_qs, u"ann"_qs, u"first pw"_qs, &form);
        form.AddClick();
        // The same site in other letters is a duplicate.
        EditAnswer(u"EXAMPLE.com"_qs, u"bob"_qs, u"x"_qs, &form);
        // The refused duplicate gives the first recorded message.
        form.AddClick();
        // A row without a password is refused by the edit dialog.
        EditAnswer(u"third.example"_qs, u"cy"_qs, QString(), &form);
        // The third add is refused inside the edit dialog, so it adds no row and no recorded
        // message; two rows remain.
        form.AddClick();
        EXPECT_EQ(Texts(*rows, 0), (QStringList {u"kept.example"_qs, u"example.com"_qs}));
        EXPECT_EQ(rows->currentItem()->text(0), u"example.com"_qs) << "the duplicate's row is selected";

        // The website is left empty because it is read-only when editing; the row edited is
        // example.com, which is current after the duplicate.
        EditAnswer({}, u"ann"_qs, u"second pw"_qs, &form);
        form.EditClick();

        // Passwords never show in the clear, not even with "Show Passwords".
        Child<QCheckBox>(form, "cbShowPasswords")->setChecked(true);
        // The password column appears once the box is checked, but its text is masked: it contains
        // no "pw" and is still not empty.
        EXPECT_FALSE(rows->isColumnHidden(2));
        EXPECT_FALSE(Texts(*rows, 2).join(u',').contains(u"pw"_qs));
        EXPECT_FALSE(Texts(*rows, 2)[0].isEmpty());

        // Row 0 is kept.example; removing it asks "Are you sure?", which the fixture's Answer of
        // true confirms.
        form.SelectRow(0);
        form.RemoveClick();
        form.accept();
    });
    EXPECT_TRUE(ShowPasswordList(List));
    // There are exactly two messages, for the duplicate and the removal question, in that order.
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_EQ(Messages[0].Text, u"Duplicate entry: EXAMPLE.com"_qs);
    EXPECT_EQ(Messages[1].Text, u"Are you sure?"_qs);

    QString user, password;
    List.GetSitePassword(u"https://example.com/x"_qs, user, password);
    EXPECT_EQ(user + u':' + password, u"ann:second pw"_qs);
    EXPECT_EQ(List.Count(), 1);
    // A fresh list read from the file holds one entry, so accepting the dialog also wrote the
    // file.
    TSitePasswords reread;
    reread.Load(SitePasswordFileName());
    EXPECT_EQ(reread.Count(), 1);

    // Clear, then Cancel: the list stays as it was.
    WhenModal([](QDialog& dialog) {
        // Clear empties the rows on screen only; the reject below throws that away.
        static_cast<TfrmPasswordList&>(dialog).ClearClick();
        EXPECT_EQ(Child<QTreeWidget>(dialog, "lvPasswords")->topLevelItemCount(), 0);
        dialog.reject();
    });
    // Cancelling returns false and keeps the single stored entry.
    EXPECT_FALSE(ShowPasswordList(List));
    EXPECT_EQ(List.Count(), 1);
}

// Checks that project URLs become placeholder rows, that a host stored in another letter case is
// matched, and that rows left without a password are dropped on accept.
TEST_F(PasswordListTest, ProjectSitesShowAsEmptyRowsAndAreNotStoredEmpty)
{
    List.SetSitePassword(u"http://known.example/"_qs, u"kim"_qs, u"pw"_qs);
    WhenModal([](QDialog& dialog) {
        auto* rows = Child<QTreeWidget>(dialog, "lvPasswords");
        // Project hosts that are not yet stored come first, in the order given, followed by stored
        // entries; "KNOWN.example" matches the stored known.example, so it adds no row.
        EXPECT_EQ(Texts(*rows, 0), (QStringList {u"new.example"_qs, u"other.example"_qs, u"known.example"_qs}));
        // Placeholder rows are drawn in red; the stored row is not.
        EXPECT_EQ(rows->topLevelItem(0)->foreground(0).color(), QColor(Qt::red));
        EXPECT_NE(rows->topLevelItem(2)->foreground(0).color(), QColor(Qt::red));
        dialog.accept();
    });
    ShowPasswordList(List, {u"http://new.example/a"_qs, u"http://KNOWN.example/"_qs, u"http://other.example/"_qs});
    // Accepting keeps only the stored entry, because the two empty placeholder rows are not saved.
    ASSERT_EQ(List.Count(), 1);
    EXPECT_EQ(List.List().Items(0, 0), u"known.example"_qs);
}

// Checks that a stored log-in is sent as Basic authentication to its own host only, and that its
// plain password ends up in no file written under the sandbox.
TEST_F(PasswordListTest, SiteInTheListGetsBasicAuthenticationAndNoOtherHost)
{
    THttpTestServer site;
    // A second loopback address makes this server a different host from the first one.
    THttpTestServer other("127.0.0.2");
    TTestReply secret = TTestReply::Text("secret", "image/jpeg");
    // The server requires this log-in for the secret file.
    secret.BasicAuth = "ann:s3cret";
    site.On("/secret.jpg", secret);
    // The redirect leads from the logged-in host to the other one.
    site.On("/away.jpg", TTestReply::Redirect(302, other.Url("/landing.jpg").toLatin1()));
    other.On("/landing.jpg", TTestReply::Text("landing", "image/jpeg"));
    other.On("/direct.jpg", TTestReply::Text("direct", "image/jpeg"));

    TfrmSkarvo form;
    // Through the wizard's hook, as a new project stores a log-in.
    NewProjectWizardHooks().SetSitePassword(site.Url("/"), u"ann"_qs, u"s3cret"_qs);
    NewProjectWizardHooks().SetSitePassword(u"http://second.example/"_qs, u"bo"_qs, u"pw2"_qs);
    // No keyring runs here: the user is told once that the list file keeps the passwords.
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Kind, TMessageKind::Info);
    EXPECT_TRUE(Messages[0].Text.contains(u"scrambled"_qs));
    TDownloadManager& dm = *form.DownloadManager();
    // A short tick keeps waiting times small.
    dm.SetTickInterval(20);
    const auto fetch = [&](const QString& url, bool windowOwn = false) {
        auto* item = new TDownloadItem;
        item->SetUrl(url);
        item->SetLocalDir(Box.Path());
        // The window's own downloads follow redirects within the request (and are gone when done);
        // a project's redirect becomes a download of its own.
        if (windowOwn)
            item->Data1 = &form;
        dm.Add(item);
        item->Start();
        // The window's own items are gone once they finish, so they are not polled; the caller
        // waits on the other server instead.
        if (!windowOwn) {
            EXPECT_TRUE(WaitFor([&] { return item->Phase() == dpDone; }, 10000)) << url.toStdString();
        }
    };
    fetch(site.Url("/secret.jpg"));
    // One request only: the credentials went with the first request rather than after a refusal.
    ASSERT_EQ(site.Requests().size(), 1) << "the log-in goes with the first request";
    EXPECT_EQ(site.Requests()[0].Header("Authorization"), "Basic " + QByteArray("ann:s3cret").toBase64());

    fetch(site.Url("/away.jpg"), true);
    ASSERT_TRUE(WaitFor([&] { return other.Requests().size() == 1; }, 10000));
    // The request that was redirected still carried the log-in, because it went to its own host.
    EXPECT_EQ(site.Requests().last().Header("Authorization"), "Basic " + QByteArray("ann:s3cret").toBase64());
    fetch(other.Url("/direct.jpg"));
    // The other host received two requests, the redirect target and a direct fetch, and neither
    // carried the log-in.
    ASSERT_EQ(other.Requests().size(), 2);
    for (const TTestRequest& request : other.Requests())
        EXPECT_FALSE(request.HasHeader("Authorization")) << request.Target.toStdString();
    form.close();

    // The password is in no file the program wrote but the password list, and there only scrambled.
    QDirIterator files(Box.Path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("s3cret")) << file.fileName().toStdString();
    }
    // The password file exists among the scanned files, so the check above proves it holds the
    // password only in scrambled form.
    EXPECT_TRUE(QFile::exists(SitePasswordFileName()));
}

} // namespace
