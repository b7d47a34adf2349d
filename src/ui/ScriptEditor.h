#pragma once

// QScintilla's headers use the bare Qt keywords, which the program switches off.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qsciscintilla.h>
#undef signals
#undef slots

// The page script editor: JavaScript highlighting, line numbers, a fixed-pitch font, and
// colours that follow the palette (the lexer's own are made for a white page).
//
// Thread: main thread only.
class TScriptEditor : public QsciScintilla
{
public:
    explicit TScriptEditor(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void ApplyColours();
};
