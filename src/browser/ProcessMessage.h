#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantList>

// A message between the page side (the page script and its bridge) and the program side (a
// hidden parser page, a tab). Arguments are strings, 32-bit integers or booleans.
//
// Page to program: "add_download_item", "download_setup", "open_url_in_external_browser",
// "create_project", "status_text", "show_sticker", "browser_dialog" [id, text], "notify", and
// any name a page script reports through appEventNotify ("process_start", "process_finish",
// "process_abort", "set_user_agent", "extension_initialized", "log_debug", ...). A receiver
// handles the names it knows and ignores the others.
//
// Program to page (TSKWebPage::SendProcessMessage): "set_app_var" [name, value] and
// "browser_dialog" [id, continued].
struct TSKProcessMessage
{
    QString Name;
    QVariantList Args;

    // Argument i as text ("" when absent).
    QString Arg(int i) const { return i < Args.size() ? Args.at(i).toString() : QString(); }
};

Q_DECLARE_METATYPE(TSKProcessMessage)
