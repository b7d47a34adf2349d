/*
 * Exposes native functions to page scripts and carries messages between them and the browser. The
 * constructor opens three dictionary stores, for settings, data and scripts, then PublishFunctions
 * registers each function under its lower-cased name. Execute finds a function by name, sets
 * FObject to the calling page for just that call and runs it on the JSON arguments, so Send and
 * the session variables work only inside a call. A dialog call records its page in FCallbacks and
 * returns the index, which doProcessMessageReceived later uses to route the reply back to that
 * page.
 */
#include "browser/AppExtension.h"

#include "browser/WebPage.h"
#include "core/Exception.h"
#include "core/ProgramSettings.h"
#include "url/PublicSuffix.h"
#include "url/UrlUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QWebEngineScript>

// Warnings and worse by default, so the qCDebug lines below stay silent unless logging rules turn
// on the category's debug output.
Q_LOGGING_CATEGORY(lcExtension, "skarvo.extension", QtWarningMsg)

namespace {

// A script name that is served from the custom_script setting, not from the script store.
const QString kCustomScriptName = QStringLiteral("_custom_script_");

// The one instance, made by AppExtension() on first use and destroyed by ReleaseAppExtension().
std::unique_ptr<TSKAppExtension> gExtension;

// Argument kinds of a native function: 's' string, 'b' boolean, 'f' function, '*' any value.
bool ArgsMatch(const QJsonArray& args, QLatin1String kinds)
{
    // The count must equal the number of kinds, and any other character, such as '*', accepts
    // every value: with "s*" the arguments ["k", 5] pass and ["k"] fails. A function comes as an
    // object whose kind field is "function"; anything that is not an object has no such field and
    // fails.
    if (args.size() != kinds.size())
        return false;
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const QJsonValue v = args.at(i);
        switch (kinds[i].toLatin1()) {
        case 's':
            if (!v.isString())
                return false;
            break;
        case 'b':
            if (!v.isBool())
                return false;
            break;
        case 'f':
            if (v.toObject().value(QStringLiteral("kind")).toString() != QLatin1String("function"))
                return false;
            break;
        default:
            break;
        }
    }
    return true;
}

// Any value read as text: a non-string reads as "".
QString Text(const QJsonArray& args, int i)
{
    // An index past the end also reads as an empty string, so setGlobalVar("k", 5) stores an empty
    // value.
    return args.at(i).isString() ? args.at(i).toString() : QString();
}

QString Bool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Names match without regard to case, since Publish stores them lower-cased. False means an
// unknown name, arguments the function refused or a std::exception it threw; retval is then left
// as it was. FObject is cleared on both the normal and the exception path, so no call sees the
// page of an earlier one.
bool TSKCefCustomExtension::Execute(TSKWebPage* caller, const QString& name, const QJsonArray& args, QJsonValue& retval)
{
    const auto function = FFunctions.constFind(name.toLower());
    if (function == FFunctions.cend())
        return false;
    FObject = caller;
    try {
        QJsonValue value = QJsonValue::Undefined;
        const bool handled = (*function)(args, value);
        FObject = nullptr;
        // A handled call always assigns retval, which is Undefined when the function set nothing.
        if (handled)
            retval = value;
        return handled;
    } catch (const std::exception& e) {
        FObject = nullptr;
        qCDebug(lcExtension).noquote() << QStringLiteral("EXTENSION EXCEPTION : ") + name << ExceptionMessage(e);
        return false;
    }
}

// A second function under the same name, in any case, replaces the first.
void TSKCefCustomExtension::Publish(const QString& name, TNativeFunction function)
{
    FFunctions.insert(name.toLower(), std::move(function));
}

TSKCallbackInfo::TSKCallbackInfo(TSKWebPage* page) : FPage(page) {}

TSKWebPage* TSKCallbackInfo::Page() const
{
    return FPage;
}

// A store that fails to open is only logged; the object is still built, and Data() and Scripts()
// then refuse to hand out an unconnected store.
TSKAppExtension::TSKAppExtension()
    : FSettings(std::make_unique<TSKCefExtSettings>()), FData(NewDataStore()), FScripts(NewScriptStore())
{
    for (TSKDictionaryDB* store : std::initializer_list<TSKDictionaryDB*>{FSettings.get(), FData.get(),
                                                                          FScripts.get()}) {
        try {
            store->OpenDB();
        } catch (const Exception& e) {
            qCDebug(lcExtension).noquote() << QStringLiteral("DB ERROR: ") + store->Path() << e.Message();
        }
    }
    PublishFunctions();
}

TSKAppExtension::~TSKAppExtension() = default;

void TSKAppExtension::Send(const QString& name, const QVariantList& args)
{
    // FObject is set only while Execute runs a function, so Send is for use from published
    // functions.
    FObject->PostProcessMessage({name, args});
}

QString TSKAppExtension::SessionVar(const QString& name)
{
    // Each browser has its own values in the shared settings store: running for browser 3 is kept
    // under running3.
    return FSettings->GetValue(name + QString::number(FObject->BrowserId()));
}

void TSKAppExtension::SetSessionVar(const QString& name, const QString& value)
{
    FSettings->SetValue(name + QString::number(FObject->BrowserId()), value);
}

TSKDictionaryDB& TSKAppExtension::Data()
{
    if (!FData->Connected())
        throw Exception(QStringLiteral("The data store is not open."));
    return *FData;
}

TSKCefExtScripts& TSKAppExtension::Scripts()
{
    if (!FScripts->Connected())
        throw Exception(QStringLiteral("The script store is not open."));
    return *FScripts;
}

// Returns null when the project_info setting is empty, which makes the project data functions
// fail; otherwise it returns the store for the data_file named in that JSON.
TSKDictionaryDB* TSKAppExtension::ProjectData()
{
    const QString info = FSettings->GetValue(QStringLiteral("project_info"));
    if (info.isEmpty())
        return nullptr;
    const QString file = QJsonDocument::fromJson(info.toUtf8()).object().value(QStringLiteral("data_file")).toString();
    // The open store is reused while the same file is named, so the folder check below runs only
    // when the name changes.
    if (FProjectData && FProjectData->Path() == file)
        return FProjectData.get();
    // Page scripts can rewrite the session store's values, so the named file is only taken
    // when it is a project's own data file.
    const QFileInfo fi(file);
    // With ProjectsDir /p, the file /p/site.db3 passes, while /p/sub/site.db3, a relative name, or
    // an empty one from JSON without data_file throws.
    if (!fi.isAbsolute() || fi.suffix().compare(QLatin1String("db3"), Qt::CaseInsensitive) != 0 ||
        QDir::cleanPath(fi.absolutePath()) != QDir::cleanPath(Settings.ProjectsDir))
        throw Exception(QStringLiteral("The project data file %1 is not in the projects folder.").arg(file));
    // Bound to the project named now: another project started later has a file of its own.
    FProjectData.reset();
    // The store is opened before it is kept, so a file that fails to open leaves no store behind
    // and the next call tries again.
    auto store = std::make_unique<TSKDictionaryDB>(file, QStringLiteral("data"));
    store->OpenDB();
    FProjectData = std::move(store);
    return FProjectData.get();
}

QString TSKAppExtension::CustomScript()
{
    return FSettings->GetValue(QStringLiteral("custom_script"));
}

void TSKAppExtension::PublishFunctions()
{
    // Functions that only pass their string arguments on as a message.
    const std::pair<const char*, const char*> messages[] = {
        {"download", "add_download_item"},
        {"downloadSetupFile", "download_setup"},
        {"openUrlInExternalBrowser", "open_url_in_external_browser"},
        {"createProject", "create_project"},
        {"statusText", "status_text"},
        {"log", "notify"},
    };
    // Each takes exactly one string and forwards it under its message name: log("x") sends notify
    // with the argument "x".
    for (const auto& [function, message] : messages) {
        const QString name = QString::fromLatin1(message);
        Publish(QString::fromLatin1(function), [this, name](const QJsonArray& args, QJsonValue&) {
            if (!ArgsMatch(args, QLatin1String("s")))
                return false;
            Send(name, {args.at(0).toString()});
            return true;
        });
    }
    Publish(QStringLiteral("showSticker"), [this](const QJsonArray& args, QJsonValue&) {
        if (!ArgsMatch(args, QLatin1String("ss")))
            return false;
        Send(QStringLiteral("show_sticker"), {args.at(0).toString(), args.at(1).toString()});
        return true;
    });
    Publish(QStringLiteral("appEventNotify"), [this](const QJsonArray& args, QJsonValue&) {
        // One or two arguments, the first a string naming the event; the second, of any kind, is
        // passed on as text, and a call with one argument sends an empty text.
        if (args.isEmpty() || args.size() > 2 || !args.at(0).isString())
            return false;
        const QString name = args.at(0).toString();
        // The session variables change before the message leaves, so a script that asks
        // right after reporting sees its own state.
        if (name == QLatin1String("process_start")) {
            SetSessionVar(QStringLiteral("aborted"), Bool(false));
            SetSessionVar(QStringLiteral("running"), Bool(true));
        } else if (name == QLatin1String("process_finish")) {
            SetSessionVar(QStringLiteral("aborted"), Bool(false));
            SetSessionVar(QStringLiteral("running"), Bool(false));
        } else if (name == QLatin1String("process_abort")) {
            SetSessionVar(QStringLiteral("aborted"), Bool(true));
            SetSessionVar(QStringLiteral("running"), Bool(false));
        }
        // Every event name is sent on, not only the three that set session variables.
        Send(name, {args.size() == 2 ? Text(args, 1) : QString()});
        return true;
    });
    Publish(QStringLiteral("browserDialog"), [this](const QJsonArray& args, QJsonValue& retval) {
        if (!ArgsMatch(args, QLatin1String("sf")))
            return false;
        // The id goes back to the extension script, which keeps the callback under it.
        const int id = int(FCallbacks.size());
        FCallbacks.emplace_back(FObject);
        Send(QStringLiteral("browser_dialog"), {id, args.at(0).toString()});
        retval = id;
        return true;
    });
    Publish(QStringLiteral("getGlobalVar"), [this](const QJsonArray& args, QJsonValue& retval) {
        if (!ArgsMatch(args, QLatin1String("s")))
            return false;
        const QString name = args.at(0).toString();
        // A value pushed into the page by a set_app_var message hides the setting of the same
        // name.
        const auto pushed = FObject->AppVars().constFind(name);
        retval = pushed != FObject->AppVars().cend() ? *pushed : FSettings->GetValue(name);
        return true;
    });
    Publish(QStringLiteral("setGlobalVar"), [this](const QJsonArray& args, QJsonValue&) {
        if (!ArgsMatch(args, QLatin1String("s*")))
            return false;
        // Only the settings store is written, so on a page with a pushed value of this name
        // getGlobalVar keeps returning the pushed one.
        FSettings->SetValue(args.at(0).toString(), Text(args, 1));
        return true;
    });
    Publish(QStringLiteral("getSessionVar"), [this](const QJsonArray& args, QJsonValue& retval) {
        if (!ArgsMatch(args, QLatin1String("s")))
            return false;
        retval = SessionVar(args.at(0).toString());
        return true;
    });
    Publish(QStringLiteral("setSessionVar"), [this](const QJsonArray& args, QJsonValue&) {
        if (!ArgsMatch(args, QLatin1String("s*")))
            return false;
        SetSessionVar(args.at(0).toString(), Text(args, 1));
        return true;
    });
    Publish(QStringLiteral("readData"), [this](const QJsonArray& args, QJsonValue& retval) {
        if (!ArgsMatch(args, QLatin1String("s")))
            return false;
        retval = Data().GetValue(args.at(0).toString());
        return true;
    });
    Publish(QStringLiteral("writeData"), [this](const QJsonArray& args, QJsonValue&) {
        if (!ArgsMatch(args, QLatin1String("s*")))
            return false;
        Data().SetValue(args.at(0).toString(), Text(args, 1));
        return true;
    });
    Publish(QStringLiteral("readProjectData"), [this](const QJsonArray& args, QJsonValue& retval) {
        if (!ArgsMatch(args, QLatin1String("s")))
            return false;
        TSKDictionaryDB* store = ProjectData();
        if (!store)
            return false;
        retval = store->GetValue(args.at(0).toString());
        return true;
    });
    Publish(QStringLiteral("writeProjectData"), [this](const QJsonArray& args, QJsonValue&) {
        if (!ArgsMatch(args, QLatin1String("s*")))
            return false;
        TSKDictionaryDB* store = ProjectData();
        if (!store)
            return false;
        store->SetValue(args.at(0).toString(), Text(args, 1));
        return true;
    });
    Publish(QStringLiteral("isProcessRunning"), [this](const QJsonArray&, QJsonValue& retval) {
        // Only the text true, as written by Bool, counts; any other stored value reads as false.
        retval = SessionVar(QStringLiteral("running")) == QLatin1String("true");
        return true;
    });
    Publish(QStringLiteral("isProcessAborted"), [this](const QJsonArray&, QJsonValue& retval) {
        // Also true whenever the settings store reports Aborted(), whatever this browser's own
        // value is.
        retval = SessionVar(QStringLiteral("aborted")) == QLatin1String("true") || FSettings->Aborted();
        return true;
    });
    Publish(QStringLiteral("getInfo"), [](const QJsonArray&, QJsonValue& retval) {
        retval = QJsonObject{{QStringLiteral("version"), Settings.ProgramVersion},
                             {QStringLiteral("build"), Settings.BuildNumber},
                             {QStringLiteral("isBeta"), Settings.ProgramVersion.contains(QLatin1String(" beta"))}};
        return true;
    });
    Publish(QStringLiteral("sameDomains"), [](const QJsonArray& args, QJsonValue& retval) {
        if (!ArgsMatch(args, QLatin1String("ssb")))
            return false;
        retval = IsSameSite(args.at(0).toString(), args.at(1).toString(), args.at(2).toBool());
        return true;
    });
    Publish(QStringLiteral("getDomainWithoutSuffix"), [](const QJsonArray& args, QJsonValue& retval) {
        if (!ArgsMatch(args, QLatin1String("s")))
            return false;
        try {
            // Any std::exception from the lookup becomes an empty result, so the call still counts
            // as handled.
            retval = DomainWithoutPublicSuffix(args.at(0).toString());
        } catch (const std::exception&) {
            retval = QString();
        }
        return true;
    });
    Publish(QStringLiteral("fileExists"), [this](const QJsonArray& args, QJsonValue& retval) {
        if (!ArgsMatch(args, QLatin1String("s")))
            return false;
        const QString name = args.at(0).toString();
        // The custom script always counts as present, without a look into the store.
        retval = name == kCustomScriptName || Scripts().Exists(name);
        return true;
    });
    Publish(QStringLiteral("fileContent"), [this](const QJsonArray& args, QJsonValue& retval) {
        if (!ArgsMatch(args, QLatin1String("s")))
            return false;
        const QString name = args.at(0).toString();
        // The custom script is wrapped in a function that is called with $skapp and $skparser as
        // its app and parser; any other name is read from the script store.
        if (name.compare(kCustomScriptName, Qt::CaseInsensitive) == 0)
            retval = QStringLiteral("(function (app, parser) {\r\n") + CustomScript() + QStringLiteral("})($skapp, $skparser);");
        else
            retval = Scripts().GetContent(name);
        return true;
    });
    Publish(QStringLiteral("fileUpdateNeeded"), [this](const QJsonArray& args, QJsonValue& retval) {
        if (!ArgsMatch(args, QLatin1String("ss")))
            return false;
        // Any difference in the date text counts, not only an older stored date.
        retval = Scripts().GetISODate(args.at(0).toString()) != args.at(1).toString();
        return true;
    });
    Publish(QStringLiteral("fileUpdate"), [this](const QJsonArray& args, QJsonValue& retval) {
        if (!ArgsMatch(args, QLatin1String("sss")))
            return false;
        Scripts().Update(args.at(0).toString(), args.at(1).toString(), args.at(2).toString());
        retval = true;
        return true;
    });
    // The extension script runs the text it gets back in the calling frame's world.
    Publish(QStringLiteral("executeJavaScript"), [this](const QJsonArray& args, QJsonValue& retval) {
        if (!ArgsMatch(args, QLatin1String("s")))
            return false;
        const QString name = args.at(0).toString();
        if (name.compare(kCustomScriptName, Qt::CaseInsensitive) == 0) {
            // Errors in the custom script are caught inside the page and reported through
            // $skapp.showError; the sourceURL line names the code custom_script.js in the
            // browser's developer tools.
            retval = QStringLiteral("(function (app, parser) {try {") + CustomScript() +
                     QStringLiteral("\n} catch (e) { $skapp.showError(\"Javascript \" + e.toString()); }})($skapp, $skparser);"
                                    "\n//# sourceURL=custom_script.js");
        } else {
            // Other names are looked up lower-cased; empty content leaves retval Undefined, yet
            // the call still counts as handled.
            const QString content = Scripts().GetContent(name.toLower());
            if (!content.isEmpty())
                retval = content;
        }
        return true;
    });
}

// set_app_var stores a value that getGlobalVar then prefers for that page. A browser_dialog
// message returns true even when its id is refused, and any other message returns false.
bool TSKAppExtension::doProcessMessageReceived(TSKWebPage* page, const TSKProcessMessage& message)
{
    if (message.Name == QLatin1String("set_app_var")) {
        page->AppVars().insert(message.Arg(0), message.Arg(1));
        return true;
    }
    if (message.Name == QLatin1String("browser_dialog")) {
        bool ok = false;
        // Arg 0 must parse as a number. A reply to id 2 with true runs $skapp._dialogReply(2,
        // true); in the page's application world, and a missing second argument reads as false.
        const int id = message.Arg(0).toInt(&ok);
        // Only an id issued to this page is answered; the callback waits in its script.
        if (ok && id >= 0 && id < int(FCallbacks.size()) && FCallbacks[size_t(id)].Page() == page)
            page->runJavaScript(QStringLiteral("$skapp._dialogReply(%1, %2);")
                                    .arg(id)
                                    .arg(message.Args.value(1).toBool() ? QLatin1String("true") : QLatin1String("false")),
                                QWebEngineScript::ApplicationWorld);
        return true;
    }
    return false;
}

TSKAppExtension& AppExtension()
{
    // Made on first use; after ReleaseAppExtension the next call builds a new one, which opens its
    // stores again.
    if (!gExtension)
        gExtension = std::make_unique<TSKAppExtension>();
    return *gExtension;
}

void ReleaseAppExtension()
{
    gExtension.reset();
}
