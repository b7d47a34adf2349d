#pragma once

#include <QString>

class QMimeData;

// A link dragged from a web browser: its address and, when the drag names one, its title.
struct TDroppedLink
{
    QString Url;
    QString Title;
};

// Reads the link of a drag as browsers on Linux offer it: "text/x-moz-url" (address and title
// on two lines, UTF-16 or UTF-8), "_NETSCAPE_URL", "text/uri-list", "text/html" (the first
// link or picture, its text or alternative text as title) and plain text. Only web addresses
// (http, https, or an address without a scheme such as "www.example.com/a") and local project
// files count; false when the drag carries none.
bool ReadDroppedLink(const QMimeData& data, TDroppedLink& link);
