/*
 * Lists and applies the visual styles. These are the styles QStyleFactory offers plus the dark
 * schemes in kSchemes, which Fusion draws with a palette built from each scheme's seven colours.
 * StyleNames and ApplyStyle share names, so a scheme name reaches FindScheme and any other name
 * goes to QStyleFactory.
 */
#include "ui/Styles.h"

#include "core/ProgramSettings.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace {

struct TDarkScheme
{
    // The name shown in the style list and matched by FindScheme.
    const char* Name;
    QColor Window, Base, AlternateBase, Text, Button, Highlight, Link;
};

const TDarkScheme kSchemes[] = {
    {"Skarvo Dark", QColor(45, 45, 48), QColor(30, 30, 32), QColor(40, 40, 43), QColor(225, 225, 225),
     QColor(55, 55, 60), QColor(38, 112, 178), QColor(110, 170, 240)},
    {"Skarvo Slate", QColor(38, 44, 52), QColor(27, 31, 38), QColor(34, 39, 47), QColor(220, 226, 232),
     QColor(48, 56, 66), QColor(0, 128, 128), QColor(96, 200, 200)},
};

QPalette DarkPalette(const TDarkScheme& s)
{
    // Roles not set here keep QPalette's defaults.
    QPalette p;
    p.setColor(QPalette::Window, s.Window);
    p.setColor(QPalette::WindowText, s.Text);
    p.setColor(QPalette::Base, s.Base);
    p.setColor(QPalette::AlternateBase, s.AlternateBase);
    p.setColor(QPalette::ToolTipBase, s.Button);
    p.setColor(QPalette::ToolTipText, s.Text);
    // Shades are derived from the scheme colours; e.g. darker(160) turns text of 225 into about
    // 140 for placeholders.
    p.setColor(QPalette::PlaceholderText, s.Text.darker(160));
    p.setColor(QPalette::Text, s.Text);
    p.setColor(QPalette::Button, s.Button);
    p.setColor(QPalette::ButtonText, s.Text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, s.Highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, s.Link);
    p.setColor(QPalette::Light, s.Button.lighter(130));
    p.setColor(QPalette::Midlight, s.Button.lighter(115));
    p.setColor(QPalette::Mid, s.Button.darker(130));
    p.setColor(QPalette::Dark, s.Base.darker(130));
    p.setColor(QPalette::Shadow, Qt::black);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, s.Text.darker(200));
    return p;
}

const TDarkScheme* FindScheme(const QString& name)
{
    for (const TDarkScheme& s : kSchemes)
        if (name == QLatin1String(s.Name))
            return &s;
    return nullptr;
}

} // namespace

QStringList StyleNames()
{
    QStringList names = QStyleFactory::keys();
    for (const TDarkScheme& s : kSchemes)
        names << QString::fromLatin1(s.Name);
    // "Windows" is moved to the front; prepend adds it even when the factory does not offer it.
    names.removeAll(QStringLiteral("Windows"));
    names.sort(Qt::CaseInsensitive);
    names.prepend(QStringLiteral("Windows"));
    return names;
}

bool ApplyStyle(const QString& name)
{
    if (const TDarkScheme* scheme = FindScheme(name)) {
        // A scheme is only a palette, so Fusion draws it.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(DarkPalette(*scheme));
        return true;
    }
    if (QStyle* style = QStyleFactory::create(name)) {
        QApplication::setStyle(style);
        // A toolkit style gets its own standard palette, which replaces any dark palette set
        // earlier.
        QApplication::setPalette(style->standardPalette());
        return true;
    }
    // For an unknown name the default is tried once; the check stops the recursion when the
    // default name is unknown too.
    if (name != DefaultStyleName)
        ApplyStyle(DefaultStyleName);
    return false;
}
