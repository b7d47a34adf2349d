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

int gLastBrowserId = 0;

const QString& ExtensionSource()
{
    static const QString source = [] {
        QFile file(QStringLiteral(":/scripts/extension.js"));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }();
    return source;
}

QString NewSecret()
{
    quint64 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex());
}

} // namespace

TSKWebPage::TSKWebPage(QObject* parent)
    : QWebEnginePage(BrowserProfile(), parent), FBrowserId(++gLastBrowserId), FSecret(NewSecret())
{
    setAudioMuted(true);
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) { setFeaturePermission(origin, feature, PermissionDeniedByUser); },
            Qt::DirectConnection);

    // The extension is a function of its bridge settings; the world id keeps it, and the
    // secret inside, out of reach of the page's own scripts.
    const QJsonObject bridge{{QStringLiteral("prefix"), kBridgePrefix},
                             {QStringLiteral("secret"), FSecret},
                             {QStringLiteral("browserId"), FBrowserId}};
    QWebEngineScript script;
    script.setName(QStringLiteral("skarvo-extension"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(u'(' + ExtensionSource() + QStringLiteral(")(") +
                         QString::fromUtf8(QJsonDocument(bridge).toJson(QJsonDocument::Compact)) + QStringLiteral(");"));
    scripts().insert(script);
}

TSKWebPage::~TSKWebPage() = default;

bool TSKWebPage::SendProcessMessage(const TSKProcessMessage& message)
{
    return AppExtension().doProcessMessageReceived(this, message);
}

void TSKWebPage::PostProcessMessage(const TSKProcessMessage& message)
{
    QMetaObject::invokeMethod(this, [this, message] { Q_EMIT ProcessMessageReceived(message); }, Qt::QueuedConnection);
}

bool TSKWebPage::AnswerBridgeCall(const QString& request, QString& reply)
{
    const QJsonObject call = QJsonDocument::fromJson(request.toUtf8()).object();
    if (call.value(QStringLiteral("secret")).toString() != FSecret)
        return false;
    const QString op = call.value(QStringLiteral("op")).toString();
    if (op == QLatin1String("context")) {
        PostProcessMessage({QStringLiteral("context_created"), {}});
        reply = QStringLiteral("{}");
        return true;
    }
    if (op != QLatin1String("call"))
        return false;
    QJsonValue value;
    const bool handled = AppExtension().Execute(this, call.value(QStringLiteral("name")).toString(),
                                                call.value(QStringLiteral("args")).toArray(), value);
    QJsonObject answer{{QStringLiteral("handled"), handled}};
    if (handled && !value.isUndefined())
        answer.insert(QStringLiteral("value"), value);
    reply = QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    return true;
}

bool TSKWebPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                                  QString* result)
{
    if (msg.startsWith(kBridgePrefix)) {
        QString reply;
        if (!AnswerBridgeCall(msg.mid(kBridgePrefix.size()), reply))
            return false;
        *result = reply;
        return true;
    }
    if (SuppressDialogs)
        return false;
    return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
}

bool TSKWebPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg)
{
    return !SuppressDialogs && QWebEnginePage::javaScriptConfirm(securityOrigin, msg);
}

void TSKWebPage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg)
{
    if (!SuppressDialogs)
        QWebEnginePage::javaScriptAlert(securityOrigin, msg);
}

QWebEnginePage* TSKWebPage::createWindow(WebWindowType type)
{
    return OnCreateWindow ? OnCreateWindow(type) : nullptr;
}
