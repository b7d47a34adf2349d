#pragma once

#include "browser/ExtensionStores.h"
#include "browser/ProcessMessage.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class TSKWebPage;

// Native functions reached from the page script by name (letter case ignored). A function
// checks its arguments first: with a wrong count or type it does nothing and answers not
// handled; so does one that fails (traced "EXTENSION EXCEPTION : " and its name).
class TSKCefCustomExtension
{
public:
    virtual ~TSKCefCustomExtension() = default;

    // Runs the function for the calling page. False: not handled, retval untouched.
    bool Execute(TSKWebPage* caller, const QString& name, const QJsonArray& args, QJsonValue& retval);

protected:
    using TNativeFunction = std::function<bool(const QJsonArray& args, QJsonValue& retval)>;
    void Publish(const QString& name, TNativeFunction function);

    // The page whose script made the current call.
    TSKWebPage* FObject = nullptr;

private:
    QHash<QString, TNativeFunction> FFunctions; // by lower-cased name
};

// A dialog request of a page script, waiting for its answer; its index is the request's id.
class TSKCallbackInfo
{
public:
    explicit TSKCallbackInfo(TSKWebPage* page);
    TSKWebPage* Page() const;

private:
    QPointer<TSKWebPage> FPage;
};

// The program side of the page-script extension: the functions of $skapp that need the
// program (the stores, the process messages, the URL tools, the custom script). One object
// serves every page of the program; what belongs to one page (its app variables, its session
// variables, its dialog callbacks) is kept by the page's id.
//
// Stores: the session store (shared with the browser parser), the data store and the script
// store of the data folder (encrypted), and the running project's data store, opened from the
// session store's "project_info" on first use and opened again when another project's file is
// named there. A store that cannot be opened is traced; the functions that need it then
// answer not handled. The session store is opened when the first page is made, so whoever
// empties it at program start (TSKCefExtSettings::DeleteFile) does so before that, or writes
// through SessionStore().
//
// Thread: main thread.
class TSKAppExtension : public TSKCefCustomExtension
{
public:
    TSKAppExtension();
    ~TSKAppExtension() override;

    // A message from the program to a page: "set_app_var" and "browser_dialog" are handled.
    bool doProcessMessageReceived(TSKWebPage* page, const TSKProcessMessage& message);

    TSKCefExtSettings& SessionStore() { return *FSettings; }

private:
    std::unique_ptr<TSKCefExtSettings> FSettings;
    std::unique_ptr<TSKDictionaryDB> FData;
    std::unique_ptr<TSKDictionaryDB> FProjectData;
    std::unique_ptr<TSKCefExtScripts> FScripts;
    std::vector<TSKCallbackInfo> FCallbacks;

    void PublishFunctions();
    void Send(const QString& name, const QVariantList& args);
    QString SessionVar(const QString& name);
    void SetSessionVar(const QString& name, const QString& value);
    TSKDictionaryDB* ProjectData();
    TSKDictionaryDB& Data();
    TSKCefExtScripts& Scripts();
    QString CustomScript();
};

// The program's one extension object, made on first use (after the settings are loaded).
TSKAppExtension& AppExtension();
// Takes it down (the browser runtime does at exit).
void ReleaseAppExtension();
