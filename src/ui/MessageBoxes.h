#pragma once

#include <QString>

#include <functional>

// The program's message boxes: modal, owned by the active window.
//   ShowError   caption "Error", error icon
//   ShowInfo    caption "Information", information icon
//   ShowWarning caption "Information", warning icon
//   Confirm     caption "Confirmation", Yes/No; true for Yes
//
// Thread: main thread only.

enum class TMessageKind { Error, Info, Warning, Confirm };

void ShowError(const QString& text);
void ShowInfo(const QString& text);
void ShowWarning(const QString& text);
bool Confirm(const QString& text);

// Replaces the boxes with a handler (tests answer the questions and read the texts); the
// handler's result is the answer to a confirmation. An empty handler restores the boxes.
using TMessageHandler = std::function<bool(TMessageKind kind, const QString& caption, const QString& text)>;
void SetMessageHandler(TMessageHandler handler);

// Runs the code and shows any exception it throws in an "Error" box; returns whether it ran
// through. Event handlers that carry out user commands run inside it.
bool RunGuarded(const std::function<void()>& code);
