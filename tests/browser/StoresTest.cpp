/*
 * Exercises the SQLite-backed stores: the settings store with case-insensitive names, the
 * dictionary store encrypted with a password, the script store, and the store keys that program
 * settings create. Each test works in its own TSandbox folder, so tests share no database file. A
 * store is built on a file path, and OpenDB runs before any value is read or written. Several
 * tests close or drop a store and open a second object on the same file to prove what reached
 * disk. The last test changes the global Settings and reloads them at its end.
 */
#include "BrowserTestSupport.h"

#include "browser/ExtensionStores.h"
#include "core/Exception.h"
#include "core/ProgramSettings.h"
#include "support/Sandbox.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <sqlite3.h>

TEST(StoresTest, NamesIgnoreCaseAndValuesStayAsGiven)
{
    TSandbox box;
    TSKCefExtSettings store(box.File(QStringLiteral("sk_session.db3")));
    store.OpenDB();
    // A name never written reads as an empty QString, and HandleMultiPage is false on a fresh
    // file.
    EXPECT_EQ(store.GetValue(QStringLiteral("never-written")), QString());
    EXPECT_FALSE(store.HandleMultiPage());

    // The flag is written with odd casing, yet HandleMultiPage then reads true, so the lookup
    // ignores case.
    store.SetValue(QStringLiteral("Handle-Multi-PAGE"), QStringLiteral("true"));
    EXPECT_TRUE(store.HandleMultiPage());
    // The non-ASCII name "ÄBC" is found again as "äbc", so case folding goes beyond ASCII, while
    // the value keeps its case and its check mark.
    store.SetValue(QStringLiteral("ÄBC"), QStringLiteral("Mixed Case ✓"));
    EXPECT_EQ(store.GetValue(QStringLiteral("äbc")), QStringLiteral("Mixed Case ✓"));
    // A name that looks like SQL is only ever a value of the name column.
    store.SetValue(QStringLiteral("x'); DROP TABLE settings; --"), QStringLiteral("kept"));
    // The upper-cased form finds the value, and the flag read next still works, so the settings
    // table survived the odd name.
    EXPECT_EQ(store.GetValue(QStringLiteral("X'); DROP TABLE SETTINGS; --")), QStringLiteral("kept"));
    EXPECT_TRUE(store.HandleMultiPage());

    // These flags are closed into the file and read back through a second object, so they outlast
    // CloseDB.
    store.SetAborted(true);
    store.SetRunning(false);
    store.CloseDB();
    TSKCefExtSettings again(box.File(QStringLiteral("sk_session.db3")));
    again.OpenDB();
    EXPECT_TRUE(again.Aborted());
    EXPECT_FALSE(again.Running());

    // A new program run begins with no session values.
    again.DeleteFile();
    // DeleteFile removes the file, and the next OpenDB makes an empty store, so even the aborted
    // flag written above is gone.
    again.OpenDB();
    EXPECT_EQ(again.GetValue(QStringLiteral("aborted")), QString());
}

TEST(StoresTest, EncryptedStoreNeedsItsPassword)
{
    TSandbox box;
    const QString file = box.File(QStringLiteral("data.db3"));
    {
        TSKDictionaryDB store(file, QStringLiteral("data"));
        // The password must be set before OpenDB; the block ends this store before the raw file
        // bytes are read.
        store.SetPassword(QStringLiteral("Secret123Secret123"));
        store.OpenDB();
        store.SetValue(QStringLiteral("k"), QStringLiteral("hidden value"));
    }
    const QByteArray bytes = box.Read(QStringLiteral("data.db3"));
    // Neither the plain SQLite header nor the written value appears in the file bytes, so the
    // content is encrypted on disk.
    EXPECT_FALSE(bytes.startsWith("SQLite format 3"));
    EXPECT_FALSE(bytes.contains("hidden value"));

    // An empty password and a wrong one both throw from OpenDB and leave the store unconnected;
    // the password is streamed into the failure message so the failing case shows.
    for (const QString& password : {QString(), QStringLiteral("wrong")}) {
        TSKDictionaryDB store(file, QStringLiteral("data"));
        store.SetPassword(password);
        EXPECT_THROW(store.OpenDB(), Exception) << password.toStdString();
        EXPECT_FALSE(store.Connected());
    }
    TSKDictionaryDB store(file, QStringLiteral("data"));
    store.SetPassword(QStringLiteral("Secret123Secret123"));
    store.OpenDB();
    // With the right password the value comes back, looked up as "K" although it was written as
    // "k".
    EXPECT_EQ(store.GetValue(QStringLiteral("K")), QStringLiteral("hidden value"));
}

TEST(StoresTest, ScriptsCountOnlyWithADate)
{
    TSandbox box;
    TSKCefExtScripts scripts(box.File(QStringLiteral("scripts.db3")));
    scripts.OpenDB();
    scripts.Update(QStringLiteral("Gallery"), QStringLiteral("2026-01-02T03:04:05"), QStringLiteral("var a = 1;"));
    // A script updated with an empty date is still given content, but Exists below reports it like
    // a name never stored.
    scripts.Update(QStringLiteral("undated"), QString(), QStringLiteral("var b = 2;"));
    EXPECT_TRUE(scripts.Exists(QStringLiteral("gallery")));
    // Content and ISO date are found under any casing of the name.
    EXPECT_EQ(scripts.GetContent(QStringLiteral("GALLERY")), QStringLiteral("var a = 1;"));
    EXPECT_EQ(scripts.GetISODate(QStringLiteral("gallery")), QStringLiteral("2026-01-02T03:04:05"));
    EXPECT_FALSE(scripts.Exists(QStringLiteral("undated")));
    EXPECT_FALSE(scripts.Exists(QStringLiteral("missing")));
}

TEST(StoresTest, TwoConnectionsWritingAtOnceBothSucceed)
{
    TSandbox box;
    const QString file = box.File(QStringLiteral("sk_session.db3"));
    constexpr int kWrites = 40;
    // The outer lambda captures by reference, but the thread body captures by value, so each
    // thread holds its own copies of file and prefix. Each thread opens its own connection and
    // writes kWrites names under its own prefix.
    auto writer = [&](const QString& prefix) {
        return QThread::create([=] {
            TSKCefExtSettings store(file);
            store.OpenDB();
            for (int i = 0; i < kWrites; ++i)
                store.SetValue(prefix + QString::number(i), QString::number(i));
        });
    };
    // QThread::create hands back an unowned thread; unique_ptr deletes it after the waits.
    std::unique_ptr<QThread> a(writer(QStringLiteral("a"))), b(writer(QStringLiteral("b")));
    a->start();
    b->start();
    // Waits at most 60 s per thread, so a writer stuck on the lock fails the test instead of
    // hanging it.
    ASSERT_TRUE(a->wait(60000));
    ASSERT_TRUE(b->wait(60000));

    TSKCefExtSettings store(file);
    store.OpenDB();
    // A fresh connection must find all 80 values, 40 per prefix, so no write was lost while the
    // two connections competed.
    for (int i = 0; i < kWrites; ++i) {
        ASSERT_EQ(store.GetValue(QStringLiteral("a") + QString::number(i)), QString::number(i));
        ASSERT_EQ(store.GetValue(QStringLiteral("b") + QString::number(i)), QString::number(i));
    }
}

TEST(StoresTest, WriteToALockedStoreDoesNotStopTheCaller)
{
    TSandbox box;
    const QString file = box.File(QStringLiteral("sk_session.db3"));
    TSKCefExtSettings store(file);
    // BusyTimeout is set before OpenDB, so the store waits only 100 ms on a locked file.
    store.BusyTimeout = 100;
    store.OpenDB();
    store.SetValue(QStringLiteral("before"), QStringLiteral("1"));

    // Another process holds the file locked for longer than the store waits.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &other), SQLITE_OK);
    // An exclusive transaction on a second raw connection holds the file longer than the 100 ms
    // the store waits.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    // The write during the lock must not throw, and the read after the lock is released finds no
    // "during" value, so the blocked write is dropped, not queued. Writes after the lock work
    // again.
    EXPECT_NO_THROW(store.SetValue(QStringLiteral("during"), QStringLiteral("2")));
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_EQ(store.GetValue(QStringLiteral("during")), QString());
    store.SetValue(QStringLiteral("after"), QStringLiteral("3"));
    EXPECT_EQ(store.GetValue(QStringLiteral("after")), QStringLiteral("3"));
}

TEST(StoresTest, StoreThatCannotBeCreatedFailsToOpen)
{
    TSandbox box;
    // The parent folders do not exist, so OpenDB cannot create the file.
    TSKDictionaryDB store(box.File(QStringLiteral("missing/folder/data.db3")), QStringLiteral("data"));
    EXPECT_THROW(store.OpenDB(), Exception);
    // After the failed open, SetValue returns without throwing, while GetValue throws.
    EXPECT_NO_THROW(store.SetValue(QStringLiteral("a"), QStringLiteral("b")));
    EXPECT_THROW(store.GetValue(QStringLiteral("a")), Exception);
}

TEST(StoresTest, StoreKeysAreGeneratedOnFirstRunAndKept)
{
    // Settings is a global shared by the tests; LoadProgramSettings points it at this sandbox
    // folder.
    EnsureBrowserSettings();
    TSandbox dir;
    LoadProgramSettings({}, dir.Path());
    // On first load the keys are created with 18 and 13 characters, and both store files already
    // exist.
    EXPECT_EQ(Settings.DataDBPassword.size(), 18);
    EXPECT_EQ(Settings.ScriptsDBPassword.size(), 13);
    EXPECT_TRUE(QFile::exists(dir.File(QStringLiteral("data.db3"))));
    EXPECT_TRUE(QFile::exists(dir.File(QStringLiteral("scripts.db3"))));
    {
        auto data = NewDataStore();
        data->OpenDB();
        data->SetValue(QStringLiteral("kept"), QStringLiteral("yes"));
    }
    const QString key = Settings.DataDBPassword;
    // The keys reach the settings file only through WriteProgramSettings, so the reload below sees
    // the same key.
    WriteProgramSettings();

    // The next start has the same keys and reads the same stores.
    LoadProgramSettings({}, dir.Path());
    EXPECT_EQ(Settings.DataDBPassword, key);
    {
        auto data = NewDataStore();
        data->OpenDB();
        EXPECT_EQ(data->GetValue(QStringLiteral("kept")), QStringLiteral("yes"));
    }

    // Settings lost after a run: the stores nobody can decrypt any more make way for new ones.
    QFile::remove(dir.File(QStringLiteral("skarvo.ini")));
    LoadProgramSettings({}, dir.Path());
    // With the settings file gone, a new data key is made; the old data file cannot be read with
    // it, yet OpenDB succeeds on an empty store and the old value is gone.
    EXPECT_NE(Settings.DataDBPassword, key);
    {
        auto data = NewDataStore();
        EXPECT_NO_THROW(data->OpenDB());
        EXPECT_EQ(data->GetValue(QStringLiteral("kept")), QString());
        EXPECT_NO_THROW(NewScriptStore()->OpenDB());
    }

    // Reloads with the default arguments, so later tests do not run on this sandbox's folder and
    // keys.
    LoadProgramSettings();
}
