#pragma once

#include "html/CopyParser.h"
#include "html/HtmlAttributes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

// Called for every tag: the tag name trimmed and upper-cased ("IMG"; "/A" for a closing tag;
// "REFRESH" for a META refresh) and its attributes, or nullptr for a closing tag. The
// attributes are valid only during the call.
using THtmlTagEvent = std::function<void(const QString& Tag, const THtmlAttributes* Attributes)>;

// Walks an HTML page once and reports every tag through OnHtmlTag, in document order. It keeps
// no tree and never fails on malformed HTML; it only tracks SCRIPT elements (no tag inside one
// is reported) and skips comments. On the way it collects the text of the last TITLE and of
// the last A element and the target of a META refresh.
//
// The parser works on the page's bytes: text given as a QString is taken one character per
// byte through the 8-bit code page (core/AnsiCodec.h), so tag names and attribute values come
// back byte for byte. Title and anchor text are decoded as UTF-8 (as 8-bit text when they are
// not valid UTF-8).
//
// Errors: Exception("Line too long") when a line of the page does not fit BufferSize bytes.
// Thread: one parser is used by one thread at a time; OnHtmlTag runs synchronously on the
// thread that calls Parse. Parses of one parser may follow each other.
class THtmlParser
{
public:
    THtmlParser() = default;

    // The page text; its lines are joined with line breaks. One entry may hold a whole page.
    QStringList& HtmlSource() { return FHtmlSource; }
    void SetHtmlSource(const QStringList& lines) { FHtmlSource = lines; }

    // Scan buffer size in bytes; no line of the page may be longer.
    qsizetype BufferSize() const { return FBufferSize; }
    void SetBufferSize(qsizetype size) { FBufferSize = size; }

    const THtmlTagEvent& OnHtmlTag() const { return FOnHtmlTag; }
    void SetOnHtmlTag(THtmlTagEvent handler) { FOnHtmlTag = std::move(handler); }

    // Parses HtmlSource, or the given text. False, with nothing reported, for an empty page.
    bool Parse();
    bool Parse(const QString& html);
    // Parses a page given as the bytes it was received as.
    bool ParsePage(QByteArrayView page);

    QString Title() const { return FTitle; }
    // Text of the last A element; it keeps its value until another A element closes.
    QString AnchorText() const { return FAnchorText; }
    // Target of the last META refresh: what follows "url=" without quotes; empty when the
    // content holds only a delay.
    QString RedirectUrl() const { return FRedirectUrl; }
    // Lets the owner replace the refresh target with its resolved form.
    void SetRedirectUrl(const QString& url) { FRedirectUrl = url; }

private:
    struct TTagName
    {
        QByteArray Raw; // as written, without the "/" of a closing tag
        bool Closing = false;
        QByteArray Upper; // "/" and the name upper-cased for a closing tag
        QString Name;     // Upper as reported
    };

    void HandleTag(const TTagName& name, const THtmlAttributes* attributes, TCopyOutput& output);
    const TTagName& TagName(bool closing, QByteArrayView raw);
    static void FillTagName(TTagName& slot, bool closing, QByteArrayView raw);

    QStringList FHtmlSource;
    qsizetype FBufferSize = 10240;
    THtmlTagEvent FOnHtmlTag;
    qsizetype FTextAnchor = -1; // 1-based output position where TITLE or A text starts
    QString FTitle;
    QString FRedirectUrl;
    QString FAnchorText;
    std::array<TTagName, 256> FTagNames; // the tag names met, reused; a power of two in size
    const QString FRefreshName = QStringLiteral("REFRESH");
};

// Turns captured page text into one line: line feeds, tabs, "<", ">" and carriage returns
// become spaces, runs of spaces become one, and the ends are trimmed.
QByteArray CleanText(QByteArrayView text);
