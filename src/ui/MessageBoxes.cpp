/*
 * Every message goes through one Show function. A handler installed with SetMessageHandler takes
 * every message first; without one, a standard QMessageBox with the kind's icon opens over the
 * active window.
 */
#include "ui/MessageBoxes.h"

#include "core/Exception.h"

#include <QApplication>
#include <QMessageBox>

namespace {

TMessageHandler gHandler;

bool Show(TMessageKind kind, const QString& text)
{
    // The array is indexed by the kind's enum value, so its order must follow Error, Info,
    // Warning, Confirm.
    static const QString captions[] = {QStringLiteral("Error"), QStringLiteral("Information"),
                                       QStringLiteral("Information"), QStringLiteral("Confirmation")};
    const QString& caption = captions[int(kind)];
    if (gHandler)
        return gHandler(kind, caption, text);

    // The active modal dialog comes first, so a box raised from inside a dialog stays over it; the
    // owner can still be null.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    switch (kind) {
    case TMessageKind::Error:
        QMessageBox::critical(owner, caption, text);
        // Boxes that only inform always answer true.
        return true;
    case TMessageKind::Info:
        QMessageBox::information(owner, caption, text);
        return true;
    case TMessageKind::Warning:
        QMessageBox::warning(owner, caption, text);
        return true;
    case TMessageKind::Confirm:
        return QMessageBox::question(owner, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    return false;
}

} // namespace

void ShowError(const QString& text)
{
    Show(TMessageKind::Error, text);
}

void ShowInfo(const QString& text)
{
    Show(TMessageKind::Info, text);
}

void ShowWarning(const QString& text)
{
    Show(TMessageKind::Warning, text);
}

bool Confirm(const QString& text)
{
    return Show(TMessageKind::Confirm, text);
}

void SetMessageHandler(TMessageHandler handler)
{
    gHandler = std::move(handler);
}

bool RunGuarded(const std::function<void()>& code)
{
    try {
        code();
        return true;
    } catch (const std::exception& e) {
        // Only std::exception is caught here; any other exception passes on to the caller.
        ShowError(ExceptionMessage(e));
    }
    return false;
}
