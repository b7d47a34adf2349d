/*
 * Drives a loaded form page by wrapping small script snippets in a function that gets its
 * arguments as a JSON literal, and runs them in the application world. Each public call builds one
 * snippet and passes its data through Run. When a callback is given, the script's result comes
 * back to it as a QJsonValue. Clicks on elements wired by AttachClick come back as process
 * messages named kClickMessage, and the constructor's handler turns each one into ElementClicked.
 */
#include "browser/FormPage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineHttpRequest>
#include <QWebEngineScript>

namespace {

const QString kClickMessage = QStringLiteral("form_element_click");

QJsonArray Names(const QStringList& names)
{
    return QJsonArray::fromStringList(names);
}

} // namespace

TSKFormPage::TSKFormPage(QObject* parent) : TSKWebPage(parent)
{
    connect(this, &TSKWebPage::ProcessMessageReceived, this, [this](const TSKProcessMessage& message) {
        if (message.Name != kClickMessage)
            return;
        // Invalid JSON or a non-object gives an empty object, so the signal then carries an empty
        // id and zero width and height.
        const QJsonObject click = QJsonDocument::fromJson(message.Arg(0).toUtf8()).object();
        Q_EMIT ElementClicked(click.value(QStringLiteral("id")).toString(), click.value(QStringLiteral("width")).toInt(),
                              click.value(QStringLiteral("height")).toInt());
    });
}

// QJsonDocument cannot hold a bare value, so args is wrapped in a one-element array and read back
// with [0]. For example, args "a" is embedded as (["a"][0]), which works the same for strings,
// numbers, arrays and objects.
void TSKFormPage::Run(const QString& code, const QJsonValue& args, const TAnswer& done)
{
    // The arguments travel as JSON, so no text from the program or the page becomes code.
    const QString script = QStringLiteral("(function (args) {'use strict';"
                                          "const el = function (n) {"
                                          " return document.getElementById(n) || document.getElementsByName(n)[0] || null; };")
        + code + QStringLiteral("})(")
        + QString::fromUtf8(QJsonDocument(QJsonArray{args}).toJson(QJsonDocument::Compact)) + QStringLiteral("[0]);");
    // With no callback the result is dropped, as happens for SetValues, AttachClick, Click, Focus,
    // SetImage and SubmitForm, which pass none.
    runJavaScript(script, QWebEngineScript::ApplicationWorld, [done](const QVariant& result) {
        if (done)
            done(QJsonValue::fromVariant(result));
    });
}

void TSKFormPage::ReadValues(const QStringList& names, const TAnswer& done)
{
    // String() turns any value to text, so an element with no value property still appears, with
    // the text "undefined".
    Run(QStringLiteral("const r = {}; for (const n of args) { const e = el(n); if (e) r[n] = String(e.value); }"
                       "return r;"),
        Names(names), done);
}

void TSKFormPage::SetValues(const TValues& values)
{
    QJsonArray pairs;
    // Each pair becomes a two-element array, which the snippet reads as p[0] for the name and p[1]
    // for the value.
    for (const auto& [name, value] : values)
        pairs.append(QJsonArray{name, value});
    Run(QStringLiteral("for (const p of args) { const e = el(p[0]); if (e) e.value = p[1]; }"), pairs);
}

void TSKFormPage::ReadImages(const QString& prefix, const TAnswer& done)
{
    // Here args is the prefix string itself, so an empty prefix matches every image, because
    // startsWith("") is true.
    Run(QStringLiteral("return Array.prototype.filter.call(document.images, function (i) { return i.id.startsWith(args); })"
                       ".map(function (i) { return { id: i.id, width: i.width, height: i.height }; });"),
        prefix, done);
}

// The WeakSet lives on window in the application world, so it survives between calls on the same
// document; "| 0" gives 0 for elements with no width or height.
void TSKFormPage::AttachClick(const QStringList& names)
{
    // The handlers live in this world; the set keeps one per element.
    Run(QStringLiteral("const attached = window.__skarvoClicks || (window.__skarvoClicks = new WeakSet());"
                       "for (const n of args) { const e = el(n); if (!e || attached.has(e)) continue; attached.add(e);"
                       " e.addEventListener('click', function (event) { event.preventDefault();"
                       "  $skapp.appEventNotify('")
            + kClickMessage
            + QStringLiteral("', JSON.stringify({ id: e.id || n, width: e.width | 0, height: e.height | 0 })); }); }"),
        Names(names));
}

void TSKFormPage::Click(const QString& name)
{
    Run(QStringLiteral("const e = el(args); if (e) e.click();"), name);
}

void TSKFormPage::Focus(const QString& name)
{
    Run(QStringLiteral("const e = el(args); if (e) e.focus();"), name);
}

void TSKFormPage::SetImage(const QString& name, const QString& source, int width, int height, const QString& title)
{
    // The arguments are positional: name, source, width, height and title, in that order.
    Run(QStringLiteral("const e = el(args[0]); if (!e) return; e.src = args[1]; e.width = args[2]; e.height = args[3];"
                       "e.title = args[4];"),
        QJsonArray{name, source, width, height, title});
}

void TSKFormPage::SubmitForm(const QString& name)
{
    // The prototype's submit: a field named "submit" hides the form's own.
    Run(QStringLiteral("const f = el(args); if (f instanceof HTMLFormElement) HTMLFormElement.prototype.submit.call(f);"),
        name);
}

void TSKFormPage::PostBody(const QUrl& url, const QByteArray& body, const QByteArray& contentType)
{
    // The header tells the server how to read body, and load replaces the current document with
    // the server's response.
    QWebEngineHttpRequest request(url, QWebEngineHttpRequest::Post);
    request.setHeader(QByteArrayLiteral("Content-Type"), contentType);
    request.setPostData(body);
    load(request);
}
