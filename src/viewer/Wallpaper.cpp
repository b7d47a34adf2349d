/*
 * Makes a picture the desktop wallpaper on Linux desktops. SetWallpaper decodes the file, shrinks
 * it to the screen with FitWallpaper and writes it as a 24-bit BMP. It then picks one setter by
 * the names in XDG_CURRENT_DESKTOP. Each setter reports success as a bool, and SetWallpaper turns
 * an unknown desktop or a refusal into an Exception whose message names the saved BMP. gsettings
 * and xfconf-query run as separate processes with up to a 10-second wait each, while Plasma gets a
 * script over D-Bus.
 */
#include "viewer/Wallpaper.h"

#include "core/Exception.h"
#include "viewer/PictureLoader.h"

#include <QDBusInterface>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>

namespace {

// Runs a program with its arguments (no shell): true when it ran and succeeded.
bool Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot start, crashes, runs past 10 seconds or exits non-zero counts as a
    // failure.
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool SetGSettings(const QString& schema, const QString& fileKey, const QString& value, const QString& options)
{
    // The picture is set before its placement. When the first call fails, the second is not run.
    return Run(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, fileKey, value})
        && Run(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, QStringLiteral("picture-options"), options});
}

bool SetPlasma(const QString& file, TWallpaperStyle style)
{
    // FillMode of the image wallpaper plugin: 6 centred, 3 tiled, 0 stretched.
    const int fill = style == wsCentered ? 6 : style == wsTiled ? 3 : 0;
    // The path passes through JSON so that quotes or backslashes in it cannot break the script. A
    // JSON document must be an array or object, so the path is wrapped in a one-element array and
    // the script takes [0].
    const QString url = QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{QUrl::fromLocalFile(file).toString()}).toJson(QJsonDocument::Compact));
    // The script sets the image plugin, the picture and the fill mode on every desktop the shell
    // reports, not only the active one.
    const QString script = QStringLiteral(
        "var url = %1[0]; var all = desktops(); for (var i = 0; i < all.length; i++) { var d = all[i]; "
        "d.wallpaperPlugin = 'org.kde.image'; d.currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General']; "
        "d.writeConfig('Image', url); d.writeConfig('FillMode', %2); }")
                               .arg(url)
                               .arg(fill);
    QDBusInterface shell(QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
                         QStringLiteral("org.kde.PlasmaShell"));
    // False when Plasma's shell is not reachable on the session bus, so the caller reports a
    // refusal.
    if (!shell.isValid())
        return false;
    const QDBusMessage reply = shell.call(QStringLiteral("evaluateScript"), script);
    // Only a D-Bus error reply counts as failure.
    return reply.type() != QDBusMessage::ErrorMessage;
}

bool SetXfce(const QString& file, TWallpaperStyle style)
{
    // image-style: 1 centred, 2 tiled, 3 stretched.
    const QString imageStyle = QString::number(style == wsCentered ? 1 : style == wsTiled ? 2 : 3);
    QProcess list;
    // Xfce keeps a separate last-image property for each backdrop, so all properties are listed
    // and every matching one is set.
    list.start(QStringLiteral("xfconf-query"), {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-l")});
    if (!list.waitForFinished(10000) || list.exitCode() != 0)
        return false;
    bool any = false;
    for (const QByteArray& line : list.readAllStandardOutput().split('\n')) {
        const QString property = QString::fromUtf8(line.trimmed());
        if (property.endsWith(QLatin1String("/last-image"))) {
            // Success on any one backdrop is enough. Putting Run first keeps it running for each
            // backdrop even after an earlier success.
            any = Run(QStringLiteral("xfconf-query"), {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-p"), property,
                                                       QStringLiteral("-s"), file}) || any;
            QString styleProperty = property;
            styleProperty.replace(QLatin1String("/last-image"), QLatin1String("/image-style"));
            // The style property sits beside its image property. Its result does not affect
            // success.
            Run(QStringLiteral("xfconf-query"), {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-p"), styleProperty,
                                                 QStringLiteral("-s"), imageStyle});
        }
    }
    return any;
}

} // namespace

QImage FitWallpaper(const QImage& picture, QSize screen)
{
    // A picture that already fits is returned unchanged, so it is never enlarged. A 4000x3000
    // picture on a 1920x1080 screen becomes 1440x1080.
    if (picture.width() <= screen.width() && picture.height() <= screen.height())
        return picture;
    return picture.scaled(screen, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void SetWallpaper(const QString& pictureFile, const QString& bmpFile, QSize screen, TWallpaperStyle style)
{
    const QImage picture = FitWallpaper(LoadPic(pictureFile, 0, 0), screen);
    // Converting to RGB888 drops any alpha channel before the BMP is written.
    if (!picture.convertToFormat(QImage::Format_RGB888).save(bmpFile, "BMP"))
        throw Exception(QStringLiteral("Cannot write file %1").arg(bmpFile));

    const QString desktop = QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_CURRENT_DESKTOP"));
    // XDG_CURRENT_DESKTOP may hold several colon-separated names, such as "ubuntu:GNOME".
    // Upper-casing lets the checks below match any letter case.
    const QStringList names = desktop.toUpper().split(u':', Qt::SkipEmptyParts);
    const QString uri = QUrl::fromLocalFile(bmpFile).toString();
    // These are gsettings picture-options values, which Cinnamon and MATE are given as well.
    const QString gnomeOptions = style == wsCentered ? QStringLiteral("centered")
        : style == wsTiled                          ? QStringLiteral("wallpaper")
                                                    : QStringLiteral("stretched");
    bool done = false;
    bool known = true;
    // The order settles mixed lists: a value naming both KDE and GNOME goes to Plasma.
    if (names.contains(QLatin1String("KDE")))
        done = SetPlasma(bmpFile, style);
    else if (names.contains(QLatin1String("XFCE")))
        done = SetXfce(bmpFile, style);
    else if (names.contains(QLatin1String("X-CINNAMON")) || names.contains(QLatin1String("CINNAMON")))
        done = SetGSettings(QStringLiteral("org.cinnamon.desktop.background"), QStringLiteral("picture-uri"), uri, gnomeOptions);
    else if (names.contains(QLatin1String("MATE")))
        done = SetGSettings(QStringLiteral("org.mate.background"), QStringLiteral("picture-filename"), bmpFile, gnomeOptions);
    else if (names.contains(QLatin1String("GNOME")) || names.contains(QLatin1String("UNITY")) || names.contains(QLatin1String("BUDGIE"))) {
        done = SetGSettings(QStringLiteral("org.gnome.desktop.background"), QStringLiteral("picture-uri"), uri, gnomeOptions);
        // The dark style has its own picture on newer GNOME; older ones lack the key.
        if (done)
            Run(QStringLiteral("gsettings"), {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.background"),
                                              QStringLiteral("picture-uri-dark"), uri});
    } else
        known = false;
    // Both throws come after the BMP is written, so the message can point the user to the saved
    // file.
    if (!known)
        throw Exception(QStringLiteral("The wallpaper cannot be set on this desktop (%1): the picture was saved as %2.")
                            .arg(desktop.isEmpty() ? QStringLiteral("unknown") : desktop, bmpFile));
    if (!done)
        throw Exception(QStringLiteral("The desktop did not accept the wallpaper: the picture was saved as %1.").arg(bmpFile));
}
