/*
 * Decides whether a file passes the file-list view filter, and maps a file name to a coarse kind
 * by the prefix of its MIME type. The filter keeps one bit per wanted kind, a wildcard mask that
 * SetFileMask compiles once into an anchored, case-insensitive regular expression, and value and
 * method pairs that Compare checks. Matches runs its tests in a fixed order and stops at the first
 * failure: picture shape and dimensions, kind, mask, then the file size read from disk.
 */
#include "viewer/FilterSettings.h"

#include "download/MimeTypes.h"

#include <QFileInfo>

// Only the part before the slash counts, so any "image/..." type is ftImage; a name with no image,
// video or audio type is ftOther.
TFileType GetFileType(const QString& fileName)
{
    const QString mime = MimeTypes().Get(fileName);
    if (mime.startsWith(QLatin1String("image/")))
        return ftImage;
    if (mime.startsWith(QLatin1String("video/")))
        return ftVideo;
    if (mime.startsWith(QLatin1String("audio/")))
        return ftAudio;
    return ftOther;
}

QString CompareMethodText(TFilterCompareMethod method)
{
    static const char* const texts[] = {"* Any", "< Less than", "<= Less or Equal than", "= Equal",
                                        "<> Not Equal", ">= Greater or Equal than", "> Greater than",
                                        ">< Between (inclusive)"};
    return QString::fromLatin1(texts[method]);
}

void TFilterSettings::SetFileType(TFilterFileType type, bool on)
{
    // Each kind is one bit: fftAudio (2) sets or clears 0x4.
    if (on)
        FFileTypes |= 1u << type;
    else
        FFileTypes &= ~(1u << type);
}

void TFilterSettings::SetFileMask(const QString& mask)
{
    FFileMask = mask;
    // An empty mask leaves FMask empty, so Matches skips the name test.
    if (mask.isEmpty()) {
        FMask.reset();
        return;
    }
    QString wild = mask;
    // A mask with no wildcard is wrapped to match as a substring: "cat" becomes "*cat*", then
    // ".*cat.*", which matches "my_cat.jpg".
    if (!wild.contains(u'*') && !wild.contains(u'?'))
        wild = QStringLiteral("*") + wild + QStringLiteral("*");
    // Only "*" and "?" are special; brackets and the rest match themselves.
    QString pattern;
    for (const QChar c : wild) {
        if (c == u'*')
            pattern += QStringLiteral(".*");
        else if (c == u'?')
            pattern += u'.';
        else
            pattern += QRegularExpression::escape(QString(c));
    }
    // anchoredPattern makes the whole name match, and DotMatchesEverything lets "*" span any
    // character, newlines included.
    FMask.emplace(QRegularExpression::anchoredPattern(pattern),
                  QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
}

bool TFilterSettings::Compare(quint32 value, quint32 value1, quint32 value2, TFilterCompareMethod method)
{
    switch (method) {
    case cmAny: return true;
    case cmLess: return value < value1;
    case cmLessOrEqual: return value <= value1;
    case cmEqual: return value == value1;
    case cmNotEqual: return value != value1;
    case cmGreaterOrEqual: return value >= value1;
    case cmGreater: return value > value1;
    // Both ends are inclusive: with 100 and 200, the values 100 and 200 both pass.
    case cmBetween: return value1 <= value && value <= value2;
    }
    return false;
}

bool TFilterSettings::Matches(const QString& fileName, int width, int height) const
{
    if (!FActive)
        return true;
    // The product is taken in 64 bits so large sides cannot overflow int; if either side is 0, the
    // picture tests are skipped.
    if (qint64(width) * height != 0) {
        // Orientation is tested before any swap: portrait needs height above width, so both 800 x
        // 600 and 600 x 600 fail it.
        if ((FOrientation == foSquare && width != height) || (FOrientation == foPortrait && width >= height)
            || (FOrientation == foLandscape && height >= width))
            return false;
        // After this, width means the greater side: 600 x 800 is compared as 800 wide and 600
        // high.
        if (FGreaterSideIsWidth && width < height)
            std::swap(width, height);
        // An unreadable header is stored as -1: it takes part as the unsigned value it is.
        if (!Compare(quint32(width), FWidthValue1, FWidthValue2, FWidthMethod)
            || !Compare(quint32(height), FHeightValue1, FHeightValue2, FHeightMethod))
            return false;
    }
    // When every kind is wanted, the MIME lookup is skipped.
    if (FFileTypes != AllFileTypes) {
        const TFileType type = GetFileType(fileName);
        const TFilterFileType wanted = type == ftImage ? fftImage
                                       : type == ftVideo ? fftVideo
                                       : type == ftAudio ? fftAudio
                                                         : fftOther;
        if (!HasFileType(wanted))
            return false;
    }
    // The mask is tried on the bare name, then on the full path; a match on either passes.
    if (FMask && !FMask->match(QFileInfo(fileName).fileName()).hasMatch() && !FMask->match(fileName).hasMatch())
        return false;
    // Size is compared in whole KB, truncated: 1500 bytes compares as 1.
    if (FFileSizeMethod != cmAny
        && !Compare(quint32(QFileInfo(fileName).size() / 1024), FFileSizeValue1, FFileSizeValue2, FFileSizeMethod))
        return false;
    return true;
}
