/*
 * Connects each page's extension script to the program. Each page gets a random secret and an id,
 * and the extension, read once from the resources, is injected with them when a document is
 * created. The extension calls native functions by raising a JavaScript prompt whose text starts
 * with the bridge prefix. javaScriptPrompt joins any pieces; AnswerBridgeCall checks the secret
 * and passes each call to the program's extension object through Answer, and the JSON reply
 * becomes the prompt's result. Messages to the page side go out through SendProcessMessage;
 * messages from it come back queued through PostProcessMessage.
 */
#include "browser/WebPage.h"

#include "browser/AppExtension.h"
#include "browser/BrowserRuntime.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

// Calls from the extension script reach the program as prompts that begin with this text: a
// prompt answers synchronously, which the native functions' return values need.
const QString kBridgePrefix = QStringLiteral("skarvo-bridge:");
// The engine cuts a prompt's text at 10240 characters: a longer call comes first in pieces,
// each this prefix, the page's secret, ":" and a piece of the call's text.
const QString kBridgePartPrefix = QStringLiteral("skarvo-bridge-part:");

// Each constructor pre-increments this, so the first page gets id 1 and no two pages of a run
// share an id.
int gLastBrowserId = 0;

const QString& ExtensionSource()
{
    // The resource is read on first use only; the static is initialised once and later pages reuse
    // the text.
    static const QString source = [] {
        QFile file(QStringLiteral(":/scripts/extension.js"));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }();
    return source;
}

QString NewSecret()
{
    // Four 64-bit words from the system's random source make 32 bytes, which toHex turns into 64
    // characters.
    quint64 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex());
}

} // namespace

TSKWebPage::TSKWebPage(QObject* parent)
    : QWebEnginePage(BrowserProfile(), parent), FBrowserId(++gLastBrowserId), FSecret(NewSecret())
{
    setAudioMuted(true);
    // Every feature request is denied at once; the direct connection answers while the signal is
    // still being emitted.
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) { setFeaturePermission(origin, feature, PermissionDeniedByUser); },
            Qt::DirectConnection);

    // The extension is a function of its bridge settings; the world id keeps it, and the
    // secret inside, out of reach of the page's own scripts.
    const QJsonObject bridge{{QStringLiteral("prefix"), kBridgePrefix},
                             {QStringLiteral("partPrefix"), kBridgePartPrefix},
                             {QStringLiteral("secret"), FSecret},
                             {QStringLiteral("browserId"), FBrowserId}};
    QWebEngineScript script;
    script.setName(QStringLiteral("skarvo-extension"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    // The extension's source is a function expression. Wrapping it as "(source)(settings);" calls
    // it with the compact JSON of the bridge settings, so each page's copy carries its own secret
    // and id.
    script.setSourceCode(u'(' + ExtensionSource() + QStringLiteral(")(") +
                         QString::fromUtf8(QJsonDocument(bridge).toJson(QJsonDocument::Compact)) + QStringLiteral(");"));
    scripts().insert(script);
}

TSKWebPage::~TSKWebPage() = default;

bool TSKWebPage::SendProcessMessage(const TSKProcessMessage& message)
{
    // The answer is whatever the program's extension object reports for this page and message.
    return AppExtension().doProcessMessageReceived(this, message);
}

void TSKWebPage::PostProcessMessage(const TSKProcessMessage& message)
{
    // The message is captured by value and the signal is emitted from the event loop, so receivers
    // run only after the page script's current call has returned.
    QMetaObject::invokeMethod(this, [this, message] { Q_EMIT ProcessMessageReceived(message); }, Qt::QueuedConnection);
}

bool TSKWebPage::AnswerBridgeCall(const QString& request, QString& reply)
{
    const QJsonObject call = QJsonDocument::fromJson(request.toUtf8()).object();
    // A request without this page's secret is refused, and so is text that is not a JSON object,
    // since its empty object has no secret. The prompt then counts as cancelled.
    if (call.value(QStringLiteral("secret")).toString() != FSecret)
        return false;
    const QString op = call.value(QStringLiteral("op")).toString();
    // "context" only announces context_created to the program and gets an empty object back.
    if (op == QLatin1String("context")) {
        PostProcessMessage({QStringLiteral("context_created"), {}});
        reply = QStringLiteral("{}");
        return true;
    }
    QJsonValue answer;
    if (op == QLatin1String("call")) {
        answer = Answer(call);
    } else if (op == QLatin1String("calls")) {
        // Several calls in one round trip, made in their order.
        QJsonArray answers;
        for (const QJsonValue& one : call.value(QStringLiteral("calls")).toArray())
            answers.append(Answer(one.toObject()));
        answer = answers;
    } else {
        return false;
    }
    // A single call is answered with an object; "calls" is answered with an array of objects in
    // the order of the calls.
    reply = QString::fromUtf8(answer.isArray() ? QJsonDocument(answer.toArray()).toJson(QJsonDocument::Compact)
                                               : QJsonDocument(answer.toObject()).toJson(QJsonDocument::Compact));
    return true;
}

QJsonObject TSKWebPage::Answer(const QJsonObject& call)
{
    QJsonValue value;
    const bool handled = AppExtension().Execute(this, call.value(QStringLiteral("name")).toString(),
                                                call.value(QStringLiteral("args")).toArray(), value);
    QJsonObject answer{{QStringLiteral("handled"), handled}};
    // "value" is present only when the program handled the call and gave a defined value;
    // otherwise the page side sees just the handled flag.
    if (handled && !value.isUndefined())
        answer.insert(QStringLiteral("value"), value);
    return answer;
}

bool TSKWebPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                                  QString* result)
{
    if (msg.startsWith(kBridgePartPrefix)) {
        const QStringView part = QStringView(msg).mid(kBridgePartPrefix.size());
        // A piece must start with this page's secret followed by ":". A piece without them drops
        // every piece gathered so far and cancels its prompt.
        if (!part.startsWith(FSecret) || part.mid(FSecret.size(), 1) != u":") {
            FBridgeParts.clear();
            return false;
        }
        // Pieces are appended in arrival order, and each piece's prompt answers an empty string.
        FBridgeParts += part.mid(FSecret.size() + 1);
        *result = QString();
        return true;
    }
    if (msg.startsWith(kBridgePrefix)) {
        QString reply;
        // The final call's text goes after the gathered pieces. The pieces are cleared before
        // answering, so a refused call leaves none behind for the next one.
        const QString request = FBridgeParts + msg.mid(kBridgePrefix.size());
        FBridgeParts.clear();
        if (!AnswerBridgeCall(request, reply))
            return false;
        *result = reply;
        return true;
    }
    // Bridge prompts are answered above even while dialogs are suppressed; other prompts then
    // count as cancelled.
    if (SuppressDialogs)
        return false;
    return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
}

bool TSKWebPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg)
{
    // With dialogs suppressed, a confirm answers false, as if cancelled, without showing.
    return !SuppressDialogs && QWebEnginePage::javaScriptConfirm(securityOrigin, msg);
}

void TSKWebPage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg)
{
    if (!SuppressDialogs)
        QWebEnginePage::javaScriptAlert(securityOrigin, msg);
}

QWebEnginePage* TSKWebPage::createWindow(WebWindowType type)
{
    // Returning null cancels the popup.
    return OnCreateWindow ? OnCreateWindow(type) : nullptr;
}
