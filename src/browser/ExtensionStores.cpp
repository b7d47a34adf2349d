#include "browser/ExtensionStores.h"

#include "core/FileUtils.h"
#include "core/ProgramSettings.h"

#include <QFile>


TSKCefExtSettings::TSKCefExtSettings() : TSKCefExtSettings(DefaultPath()) {}

TSKCefExtSettings::TSKCefExtSettings(const QString& path) : TSKDictionaryDB(path, QStringLiteral("settings"))
{
    // Emptied at every program start and written on every page event of the browser parser:
    // flushing each write to disk would buy nothing but waiting.
    Durable = false;
}

QString TSKCefExtSettings::DefaultPath()
{
    // Not a shared temporary folder: other users must not read or plant the session values.
    return UserTempDir() + QStringLiteral("sk_session.db3");
}

void TSKCefExtSettings::DeleteFile()
{
    CloseDB();
    for (const char* suffix : {"", "-journal"})
        QFile::remove(Path() + QLatin1String(suffix));
}

void TSKCefExtSettings::SetBool(const QString& name, bool value)
{
    SetValue(name, value ? QStringLiteral("true") : QStringLiteral("false"));
}

TSKCefExtScripts::TSKCefExtScripts(const QString& path) : TSKDictionaryDB(path, QStringLiteral("scripts")) {}

bool TSKCefExtScripts::Exists(const QString& name)
{
    return !GetISODate(name).isEmpty();
}

void TSKCefExtScripts::Update(const QString& name, const QString& isoDate, const QString& content)
{
    SetValue(name, content);
    SetValue(name + QStringLiteral(".date"), isoDate);
}

std::unique_ptr<TSKDictionaryDB> NewDataStore()
{
    auto store = std::make_unique<TSKDictionaryDB>(Settings.AppDataDir + QStringLiteral("data.db3"), QStringLiteral("data"));
    store->SetPassword(Settings.DataDBPassword);
    return store;
}

std::unique_ptr<TSKCefExtScripts> NewScriptStore()
{
    auto store = std::make_unique<TSKCefExtScripts>(Settings.AppDataDir + QStringLiteral("scripts.db3"));
    store->SetPassword(Settings.ScriptsDBPassword);
    return store;
}

void CreateExtensionStores()
{
    const auto scripts = NewScriptStore();
    const auto data = NewDataStore();
    TSKCefExtSettings session;
    for (TSKDictionaryDB* store : std::initializer_list<TSKDictionaryDB*>{scripts.get(), data.get(), &session}) {
        store->OpenDB();
        store->CloseDB();
    }
}
