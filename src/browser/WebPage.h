#pragma once

#include "browser/ProcessMessage.h"

#include <QHash>
#include <QJsonObject>
#include <QWebEnginePage>

#include <functional>

// A page of the program's profile with the page-script bridge: every page the program makes
// (hidden parser pages, tabs, the browser dialog) is one. Its main frame gets the extension
// script ($skapp, $skparser) at document creation, in a world of its own that the page's own
// scripts cannot see; the extension's native functions are answered by the program's
// TSKAppExtension for calls that carry this page's secret, which only that world knows. A
// page's own script that imitates a call gets nothing.
//
// Audio is muted, media-stream and other device requests are denied, and certificate errors
// are not overridden (such a page fails to load).
//
// Messages the page script sends arrive through ProcessMessageReceived from the event loop,
// after the script's call has returned, in the order sent.
//
// Thread: main thread.
class TSKWebPage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit TSKWebPage(QObject* parent = nullptr);
    ~TSKWebPage() override;

    // Numeric id of this page, unique in the program run; session variables are kept per id.
    int BrowserId() const { return FBrowserId; }

    // Values pushed by the program ("set_app_var"), read first by getGlobalVar.
    QHash<QString, QString>& AppVars() { return FAppVars; }

    // Sends a message to the page side; answers whether it was handled.
    bool SendProcessMessage(const TSKProcessMessage& message);

    // Queues a message from the page side for ProcessMessageReceived.
    void PostProcessMessage(const TSKProcessMessage& message);

    // While set, the page's alert, confirm and prompt dialogs answer at once without showing.
    bool SuppressDialogs = false;

    // Asked for the page of a popup or new window the page opens; without it, or when it
    // answers null, the popup is cancelled.
    std::function<QWebEnginePage*(WebWindowType type)> OnCreateWindow;

Q_SIGNALS:
    // Among them "context_created": the main frame's script context of a new document exists.
    void ProcessMessageReceived(const TSKProcessMessage& message);

protected:
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    int FBrowserId;
    QString FSecret;
    QHash<QString, QString> FAppVars;
    QString FBridgeParts; // the pieces of a long call so far

    // The bridge's answer to one call, as the text the page side reads; false when refused.
    bool AnswerBridgeCall(const QString& request, QString& reply);
    // The answer to one native call {name, args}: {handled, value}.
    QJsonObject Answer(const QJsonObject& call);
};
