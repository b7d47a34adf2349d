#pragma once

#include "browser/DictionaryDB.h"

#include <memory>

// The stores of the page-script bridge, besides a project's own data store (a plain
// TSKDictionaryDB with table "data" beside the project file):
// - the session store "sk_session.db3" in the user's private temporary folder, table
//   "settings", no password: the running project's switches, the page scripts' global
//   values and the per-page session variables (name followed by the page's browser id);
// - the data store "data.db3" in the data folder, table "data", encrypted;
// - the script store "scripts.db3" in the data folder, table "scripts", encrypted.
// The two passwords are program settings generated on first run ("DataDBPassword",
// "ScriptsDBPassword"), so no key is built into the program.

class TSKCefExtSettings : public TSKDictionaryDB
{
public:
    // The session store; the file is not opened yet.
    TSKCefExtSettings();
    explicit TSKCefExtSettings(const QString& path);

    // The session store's file: "sk_session.db3" in the user's private temporary folder.
    static QString DefaultPath();

    // Removes the file (closed first), so a program run begins with no session values.
    void DeleteFile();

    bool HandleMultiPage() { return GetValue(QStringLiteral("handle-multi-page")) == QLatin1String("true"); }
    void SetHandleMultiPage(bool value) { SetBool(QStringLiteral("handle-multi-page"), value); }
    bool Aborted() { return GetValue(QStringLiteral("aborted")) == QLatin1String("true"); }
    void SetAborted(bool value) { SetBool(QStringLiteral("aborted"), value); }
    bool Running() { return GetValue(QStringLiteral("running")) == QLatin1String("true"); }
    void SetRunning(bool value) { SetBool(QStringLiteral("running"), value); }

private:
    void SetBool(const QString& name, bool value);
};

// A script named N is two entries: N (its text) and N + ".date" (its date, as the writer put it).
class TSKCefExtScripts : public TSKDictionaryDB
{
public:
    explicit TSKCefExtScripts(const QString& path);

    // A script exists when its date is not empty.
    bool Exists(const QString& name);
    QString GetContent(const QString& name) { return GetValue(name); }
    QString GetISODate(const QString& name) { return GetValue(name + QStringLiteral(".date")); }
    void Update(const QString& name, const QString& isoDate, const QString& content);
};

// The encrypted stores of the data folder, opened with their passwords (not yet opened).
std::unique_ptr<TSKDictionaryDB> NewDataStore();
std::unique_ptr<TSKCefExtScripts> NewScriptStore();

// Creates the data folder's stores and the session store when missing. Installed as the
// settings loader's hook, which runs it on first run, once the passwords are known.
void CreateExtensionStores();
