/*
 * Tests how TSitePasswords keeps one user and password per host, in a comma-separated file and,
 * when a TPasswordVault is set, in a keyring. The file is written after every change, so the tests
 * read it straight back after each call. SetVault has to come before Load, because Load is the
 * step that moves passwords from the file into the keyring. Passwords that stay in the file are
 * stored in the form ScramblePassword produces.
 */
#include "download/SitePasswords.h"
#include "core/PasswordScrambler.h"
#include "support/Sandbox.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

// A keyring in memory: the desktop's Secret Service does not run on the test machines.
class TMemoryVault : public TPasswordVault
{
public:
    // The password is filled from the map whatever the result. True comes only when the keyring
    // answers and the site has an entry.
    bool Read(const QString& site, QString& password) override
    {
        password = Entries.value(site);
        return Available && Entries.contains(site);
    }
    // When unavailable, nothing is stored and false tells the caller the keyring did not take the
    // password.
    bool Write(const QString& site, const QString& password) override
    {
        if (Available)
            Entries.insert(site, password);
        return Available;
    }
    bool Remove(const QString& site) override { return Available && Entries.remove(site) > 0; }

    QHash<QString, QString> Entries;
    // Setting this to false imitates a keyring that stops answering: every call then fails.
    bool Available = true;
};

class SitePasswordsTest : public ::testing::Test
{
protected:
    QString FileName() const { return Box.File(u"skarvo.wsp"_qs); }

    TSandbox Box;
};

TEST_F(SitePasswordsTest, StoresCompleteEntriesPerHost)
{
    TSitePasswords list;
    list.Load(FileName());
    // Rows are keyed by host alone. Case, scheme, port, user info and path are all ignored, as the
    // lookup from a different URL below shows.
    list.SetSitePassword(u"https://ann@Example.COM:8080/a/b"_qs, u"ann"_qs, u"s3cret"_qs);
    // An empty password makes the entry incomplete, and a string without a host cannot be keyed,
    // so neither is stored.
    list.SetSitePassword(u"http://other.example/"_qs, u"bob"_qs, QString());
    list.SetSitePassword(u"not a url"_qs, u"x"_qs, u"y"_qs);
    ASSERT_EQ(list.Count(), 1) << "an incomplete entry and an entry without a host are not stored";

    QString user, password;
    list.GetSitePassword(u"http://example.com/other/page"_qs, user, password);
    EXPECT_EQ(user, u"ann"_qs);
    EXPECT_EQ(password, u"s3cret"_qs);
    // A miss clears both outputs: they held "ann" and "s3cret" before this call.
    list.GetSitePassword(u"http://sub.example.com/"_qs, user, password);
    EXPECT_TRUE(user.isEmpty() && password.isEmpty()) << "only the host itself";

    // Setting a host that already has a row replaces it rather than adding a second one.
    list.SetSitePassword(u"http://example.com/"_qs, u"ann2"_qs, u"new pw"_qs);
    list.GetSitePassword(u"http://example.com/"_qs, user, password);
    EXPECT_EQ(user + u':' + password, u"ann2:new pw"_qs);
    list.SetSitePassword(u"http://example.com/"_qs, u"ann2"_qs, QString());
    EXPECT_EQ(list.Count(), 0) << "an incomplete entry removes the host's row";
}

TEST_F(SitePasswordsTest, FileKeepsPasswordsOnlyScrambledAndPrivate)
{
    {
        TSitePasswords list;
        list.Load(FileName());
        list.SetSitePassword(u"http://example.com/"_qs, u"ann"_qs, u"s3cret"_qs);
        EXPECT_TRUE(list.PasswordsInFile());
    }
    const QByteArray stored = Box.Read(u"skarvo.wsp"_qs);
    // Rows are host, user and the scrambled password. Permissions are owner read and write only.
    EXPECT_TRUE(stored.startsWith("example.com,ann,")) << stored.toStdString();
    EXPECT_FALSE(stored.contains("s3cret"));
    EXPECT_EQ(PosixMode(FileName()), 0600);

    // Every change is written at once: an emptied list stays empty at the next start.
    TSitePasswords list;
    list.Load(FileName());
    ASSERT_EQ(list.Count(), 1);
    // Assign replaces the whole list and writes the file, so the fresh object below loads no rows.
    list.Assign({});
    TSitePasswords next;
    next.Load(FileName());
    EXPECT_EQ(next.Count(), 0);
}

TEST_F(SitePasswordsTest, PlainPasswordEditedIntoTheFileIsScrambledAtLoad)
{
    // A quoted plain password in the file is accepted at Load. The scrambled one is read as it
    // stands.
    Box.Write(u"skarvo.wsp"_qs,
        "example.com,ann,\"plain pw\"\r\nother.example,bob," + ScramblePassword(u"kept"_qs).toLatin1() + "\r\n");
    TSitePasswords list;
    list.Load(FileName());
    QString user, password;
    list.GetSitePassword(u"http://example.com/"_qs, user, password);
    EXPECT_EQ(password, u"plain pw"_qs);
    list.GetSitePassword(u"http://other.example/"_qs, user, password);
    EXPECT_EQ(password, u"kept"_qs);
    // After Load, the list holds the scrambled form, and the file on disk no longer has the plain
    // text.
    EXPECT_TRUE(IsScrambledPassword(list.List().Items(2, 0)));
    EXPECT_FALSE(Box.Read(u"skarvo.wsp"_qs).contains("plain pw"));
}

TEST_F(SitePasswordsTest, KeyringHoldsThePasswordsWhenItAnswers)
{
    Box.Write(u"skarvo.wsp"_qs, "old.example,ann," + ScramblePassword(u"from file"_qs).toLatin1() + "\r\n");
    TMemoryVault vault;
    {
        TSitePasswords list;
        list.SetVault(&vault);
        // Load moves the file's password into the keyring. The file then keeps only host and user,
        // with an empty password field.
        list.Load(FileName());
        EXPECT_EQ(vault.Entries.value(u"old.example"_qs), u"from file"_qs) << "moved into the keyring";
        list.SetSitePassword(u"http://example.com/"_qs, u"bob"_qs, u"kr pw"_qs);
        EXPECT_FALSE(list.PasswordsInFile());
    }
    EXPECT_EQ(Box.Read(u"skarvo.wsp"_qs), "old.example,ann,\r\nexample.com,bob,\r\n");

    TSitePasswords list;
    list.SetVault(&vault);
    list.Load(FileName());
    QString user, password;
    list.GetSitePassword(u"http://example.com/"_qs, user, password);
    EXPECT_EQ(user + u':' + password, u"bob:kr pw"_qs);
    list.SetSitePassword(u"http://example.com/"_qs, u"bob"_qs, QString());
    EXPECT_FALSE(vault.Entries.contains(u"example.com"_qs)) << "a removed row leaves the keyring too";

    // A keyring that stops answering: the file takes the password, scrambled.
    vault.Available = false;
    // The keyring now refuses the write, so the password goes into the file, scrambled, and
    // PasswordsInFile turns true.
    list.SetSitePassword(u"http://third.example/"_qs, u"cy"_qs, u"fallback pw"_qs);
    EXPECT_TRUE(list.PasswordsInFile());
    const QByteArray stored = Box.Read(u"skarvo.wsp"_qs);
    EXPECT_TRUE(stored.contains("third.example,cy," + ScramblePassword(u"fallback pw"_qs).left(5).toLatin1()));
    EXPECT_FALSE(stored.contains("fallback pw"));
}

} // namespace
