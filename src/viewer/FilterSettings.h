#pragma once

#include <QRegularExpression>
#include <QString>

#include <optional>

// A file's kind, from the MIME type the MIME table gives for its name.
enum TFileType { ftImage, ftVideo, ftAudio, ftOther, ftError };

TFileType GetFileType(const QString& fileName);
inline bool IsImage(const QString& fileName) { return GetFileType(fileName) == ftImage; }

enum TFilterFileType { fftImage, fftVideo, fftAudio, fftOther };
enum TFilterCompareMethod { cmAny, cmLess, cmLessOrEqual, cmEqual, cmNotEqual, cmGreaterOrEqual, cmGreater, cmBetween };
enum TFilterOrientation { foAny, foSquare, foPortrait, foLandscape };

// The text each compare method shows in the filter dialog, in enum order.
QString CompareMethodText(TFilterCompareMethod method);

// The view filter of a project's file list: name mask, file types, size in KB and picture
// dimensions. Plain data owned by the main window; not persisted. Main thread (the MIME table).
class TFilterSettings
{
public:
    static constexpr unsigned AllFileTypes = 0xF;

    unsigned FFileTypes = AllFileTypes; // bit per TFilterFileType
    bool FActive = false;
    quint32 FFileSizeValue1 = 0;
    quint32 FFileSizeValue2 = 0;
    TFilterCompareMethod FFileSizeMethod = cmAny;
    quint32 FWidthValue1 = 0;
    quint32 FWidthValue2 = 0;
    TFilterCompareMethod FWidthMethod = cmAny;
    quint32 FHeightValue1 = 0;
    quint32 FHeightValue2 = 0;
    TFilterCompareMethod FHeightMethod = cmAny;
    bool FGreaterSideIsWidth = false;
    TFilterOrientation FOrientation = foAny;

    bool HasFileType(TFilterFileType type) const { return FFileTypes & (1u << type); }
    void SetFileType(TFilterFileType type, bool on);

    const QString& FileMask() const { return FFileMask; }
    // Text without "*" or "?" matches anywhere in a name; empty text removes the mask.
    void SetFileMask(const QString& mask);

    // Whether the file passes the filter (always when inactive). Width or height 0 means the
    // dimensions are unknown: the picture tests are skipped. The size test reads the file's size.
    bool Matches(const QString& fileName, int width, int height) const;
    static bool Compare(quint32 value, quint32 value1, quint32 value2, TFilterCompareMethod method);

private:
    QString FFileMask;
    std::optional<QRegularExpression> FMask;
};
