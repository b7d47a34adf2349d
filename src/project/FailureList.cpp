/*
 * Keeps one failure record per address, compared without case, in the order of each address's
 * latest Add, with a lower-cased key set beside the list for quick lookup. Texts are made
 * single-line on the way in so that the file can hold each record as six lines, and FChanged
 * tracks edits since the last load or save.
 */
#include "project/FailureList.h"

#include "core/FileUtils.h"
#include "project/StrList.h"

#include <QFile>

namespace {

constexpr int kLinesPerRecord = 6;

QString OneLine(QString text)
{
    // CR, LF and NUL each become a space; a break left in a field would shift every later record
    // of the file by a line.
    for (QChar& c : text)
        if (c == u'\r' || c == u'\n' || c == u'\0')
            c = u' ';
    return text;
}

} // namespace

void TFailureList::Add(TFailure failure)
{
    failure.Url = OneLine(failure.Url);
    failure.Referer = OneLine(failure.Referer);
    failure.Reason = OneLine(failure.Reason);
    const QString key = failure.Url.toLower();
    // A known address loses its old record and the new one goes to the end; the key set already
    // holds it.
    if (FKeys.contains(key))
        FItems.removeAt(IndexOf(failure.Url));
    else
        FKeys.insert(key);
    FItems.append(std::move(failure));
    FChanged = true;
}

bool TFailureList::Remove(const QString& url)
{
    if (!FKeys.remove(url.toLower()))
        return false;
    FItems.removeAt(IndexOf(url));
    FChanged = true;
    return true;
}

void TFailureList::Clear()
{
    if (FItems.isEmpty())
        return;
    FItems.clear();
    FKeys.clear();
    FChanged = true;
}

int TFailureList::IndexOf(const QString& url) const
{
    if (!FKeys.contains(url.toLower()))
        return -1;
    for (int i = 0; i < FItems.size(); ++i)
        if (FItems[i].Url.compare(url, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TFailureList::LoadFromFile(const QString& fileName)
{
    FItems.clear();
    FKeys.clear();
    FChanged = false;
    QFile file(fileName);
    if (!file.exists())
        return;
    OpenForReading(file);
    const QStringList lines = SplitTextLines(DecodeText(file.readAll()));
    // Only whole records are read: with 14 lines, records start at 0 and 6, and the 2 lines from
    // index 12 are dropped.
    for (qsizetype i = 0; i + kLinesPerRecord <= lines.size(); i += kLinesPerRecord) {
        TFailure f;
        f.Url = lines[i];
        f.Referer = lines[i + 1];
        f.Reason = lines[i + 2];
        f.Attempts = lines[i + 3].toInt();
        f.Time = QDateTime::fromString(lines[i + 4], Qt::ISODate);
        f.ScanDepth = lines[i + 5].toInt();
        Add(std::move(f));
    }
    // Each Add set FChanged, but a list just loaded counts as unchanged.
    FChanged = false;
}

void TFailureList::SaveToFile(const QString& fileName)
{
    if (FItems.isEmpty()) {
        QFile::remove(fileName);
        FChanged = false;
        return;
    }
    QString text;
    for (const TFailure& f : std::as_const(FItems)) {
        for (const QString& line : {f.Url, f.Referer, f.Reason, QString::number(f.Attempts),
                                    f.Time.toUTC().toString(Qt::ISODate), QString::number(f.ScanDepth)}) {
            text += line;
            text += QStringLiteral("\r\n");
        }
    }
    WriteFileAtomically(fileName, EncodeText(text, TTextEncoding::Utf8));
    FChanged = false;
}
