#pragma once

#include <QList>
#include <QString>

// A macro of the naming templates as the macro picker lists it.
struct TTemplateMacro
{
    QString Macro;       // "{UrlPath}", "{UrlParam:<name>}", ...
    QString Description; // "Source Url Path", ...
};

// The macros of the folder and file-name templates, in the order the picker shows them. The
// project expands them (TVQProject::ExpandTemplate).
const QList<TTemplateMacro>& TemplateMacros();

// The marker "{AutoNo}" leaves in a name until the final path is numbered.
inline QString AutoNumberMarker()
{
    return QStringLiteral("#AutoNo#");
}
