/*
 * Sets up a QScintilla editor for JavaScript and keeps its colours in step with the widget's
 * palette. The constructor installs the lexer and the editing options, then calls ApplyColours.
 * changeEvent calls ApplyColours again on every palette change, which casts the lexer back, so the
 * lexer must stay the one installed here.
 */
#include "ui/ScriptEditor.h"

#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qscilexerjavascript.h>
#undef signals
#undef slots

#include <QEvent>
#include <QFontDatabase>

TScriptEditor::TScriptEditor(QWidget* parent)
    : QsciScintilla(parent)
{
    auto* lexer = new QsciLexerJavaScript(this);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    lexer->setDefaultFont(fixed);
    // Both the default font and the per-style font are set, so every style uses the fixed-pitch
    // font.
    lexer->setFont(fixed);
    setLexer(lexer);
    setUtf8(true);
    setMarginType(0, NumberMargin);
    // The line-number margin is as wide as five digits in the current font.
    setMarginWidth(0, QStringLiteral("00000"));
    setMarginLineNumbers(0, true);
    setAutoIndent(true);
    setIndentationsUseTabs(false);
    setTabWidth(4);
    setBraceMatching(SloppyBraceMatch);
    ApplyColours();
}

void TScriptEditor::ApplyColours()
{
    // The static_cast depends on the constructor having installed a QsciLexerJavaScript.
    auto* lexer = static_cast<QsciLexerJavaScript*>(this->lexer());
    const QPalette pal = palette();
    const QColor paper = pal.color(QPalette::Base);
    const QColor text = pal.color(QPalette::Text);
    // A lightness below 128 of 255 picks the dark-page colours; e.g. a Base of (30, 30, 32) counts
    // as dark.
    const bool dark = paper.lightness() < 128;
    lexer->setDefaultPaper(paper);
    lexer->setDefaultColor(text);
    // Style -1 applies to every style of the lexer, and the specific styles below then override
    // it.
    lexer->setPaper(paper, -1);
    lexer->setColor(text, -1);
    const QColor comment = dark ? QColor(106, 153, 85) : QColor(0, 128, 0);
    const QColor keyword = dark ? QColor(86, 156, 214) : QColor(0, 0, 160);
    const QColor string = dark ? QColor(206, 145, 120) : QColor(163, 21, 21);
    const QColor number = dark ? QColor(181, 206, 168) : QColor(9, 134, 88);
    // QsciLexerJavaScript derives from QsciLexerCPP, so the C++ style numbers name its styles.
    for (int style : {QsciLexerCPP::Comment, QsciLexerCPP::CommentLine, QsciLexerCPP::CommentDoc,
             QsciLexerCPP::CommentLineDoc})
        lexer->setColor(comment, style);
    lexer->setColor(keyword, QsciLexerCPP::Keyword);
    for (int style : {QsciLexerCPP::DoubleQuotedString, QsciLexerCPP::SingleQuotedString, QsciLexerCPP::Regex})
        lexer->setColor(string, style);
    lexer->setColor(number, QsciLexerCPP::Number);
    setMarginsBackgroundColor(pal.color(QPalette::Window));
    setMarginsForegroundColor(pal.color(QPalette::PlaceholderText));
    setCaretForegroundColor(text);
    setSelectionBackgroundColor(pal.color(QPalette::Highlight));
    setSelectionForegroundColor(pal.color(QPalette::HighlightedText));
}

void TScriptEditor::changeEvent(QEvent* event)
{
    QsciScintilla::changeEvent(event);
    // ApplyColours runs after the base class has handled the change, so palette() already returns
    // the new colours.
    if (event->type() == QEvent::PaletteChange)
        ApplyColours();
}
