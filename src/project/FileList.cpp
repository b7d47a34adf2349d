#include "project/FileList.h"

#include <QIODevice>
#include <QStringDecoder>

#include <algorithm>

int TFileList::AddRec(const QString& name, const QString& url, const QString& ref, int width, int height,
                      bool isNew)
{
    auto* info = new TFileItemInfo;
    info->FUrl = url;
    info->FRef = ref;
    info->FWidth = quint32(width) & 0xFFFF;
    if (isNew)
        info->FWidth |= TFileItemInfo::NewFlag;
    info->FHeight = quint32(height) & 0xFFFF;
    return AddObject(name, info);
}

const TFileItemInfo& TFileList::Info(int index) const
{
    return *static_cast<const TFileItemInfo*>(Objects(index));
}

TFileItemInfo& TFileList::MutableInfo(int index)
{
    return *static_cast<TFileItemInfo*>(Objects(index));
}

template <class T> void TFileList::Change(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    NotifyChanged();
}

void TFileList::SetUrl(int index, const QString& value)
{
    Change(MutableInfo(index).FUrl, value);
}

void TFileList::SetRef(int index, const QString& value)
{
    Change(MutableInfo(index).FRef, value);
}

void TFileList::SetWidth(int index, int value)
{
    quint32& word = MutableInfo(index).FWidth;
    Change(word, (word & 0xFFFF0000u) | (quint32(value) & 0xFFFF));
}

void TFileList::SetHeight(int index, int value)
{
    quint32& word = MutableInfo(index).FHeight;
    Change(word, (word & 0xFFFF0000u) | (quint32(value) & 0xFFFF));
}

void TFileList::SetIsNew(int index, bool value)
{
    quint32& word = MutableInfo(index).FWidth;
    Change(word, value ? word | TFileItemInfo::NewFlag : word & ~TFileItemInfo::NewFlag);
}

void TFileList::SetIsFav(int index, bool value)
{
    quint32& word = MutableInfo(index).FWidth;
    Change(word, value ? word | TFileItemInfo::FavFlag : word & ~TFileItemInfo::FavFlag);
}

void TFileList::SetThumbPos(int index, qint64 value)
{
    Change(MutableInfo(index).FThumbPos, value);
}

void TFileList::Assign(const TStrList& source)
{
    const auto* files = dynamic_cast<const TFileList*>(&source);
    if (!files) {
        TStrList::Assign(source);
        return;
    }
    TUpdateGuard update(*this);
    Clear();
    for (int i = 0; i < files->Count(); ++i)
        AddRec(files->Strings(i), files->Url(i), files->Ref(i), files->Width(i), files->Height(i), false);
}

void TFileList::InsertItem(int index, const QString& s, TListObject* object, bool notify)
{
    if (!object)
        Error(QStringLiteral("TFileList: Object required (%1)"), index);
    TStrList::InsertItem(index, s, object, notify);
}

int TFileList::CompareStrings(const QString& a, const QString& b) const
{
    QStringView folderA, nameA, folderB, nameB;
    SplitFolderName(a, folderA, nameA);
    SplitFolderName(b, folderB, nameB);
    const int c = CompareCase(folderA, folderB);
    return c != 0 ? c : CompareCase(nameA, nameB);
}

QString TFileList::Text() const
{
    QString text;
    for (int i = 0; i < Count(); ++i) {
        const TFileItemInfo& info = Info(i);
        text += Strings(i) + QStringLiteral("\r\n") + info.FUrl;
        if (!info.FRef.isEmpty())
            text += u'\t' + info.FRef;
        text += QStringLiteral("\r\n") + Hex8(info.FWidth) + QStringLiteral("\r\n") + Hex8(info.FHeight)
            + QStringLiteral("\r\n");
    }
    return text;
}

namespace {

// A size word as stored: unparsable text and FFFFFFFF both mean "unknown", which is 0.
quint32 ReadSizeWord(const QString& text)
{
    quint32 value;
    return ParseHex32(text, value) && value != 0xFFFFFFFFu ? value : 0;
}

// A size word as written: 8 hexadecimal digits. Paths and URLs never look like one, which is
// how a record that lost or gained a line is told from one that lines up.
bool IsSizeWord(const QString& line)
{
    quint32 value;
    return line.size() == 8 && ParseHex32(line, value);
}

// "/..." as written here; "\\..." and "C:\..." as lists of other systems hold them.
bool IsFullPath(const QString& line)
{
    if (line.startsWith(u'/') || line.startsWith(u'\\'))
        return true;
    return line.size() >= 3 && line[0].isLetter() && line[0].unicode() < 0x80 && line[1] == u':'
        && (line[2] == u'\\' || line[2] == u'/');
}

// Lines end at CR, LF or NUL (one CR, then one LF, skipped after each): a NUL that damage
// put into a file ends a line, not the whole list.
template <class View> QList<View> SplitRecordLines(View text)
{
    QList<View> lines;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype start = i;
        while (i < text.size() && text[i] != '\0' && text[i] != '\r' && text[i] != '\n')
            ++i;
        lines << text.sliced(start, i - start);
        if (i < text.size() && text[i] == '\0')
            ++i;
        else {
            if (i < text.size() && text[i] == '\r')
                ++i;
            if (i < text.size() && text[i] == '\n')
                ++i;
        }
    }
    return lines;
}

QStringList ToStrings(const QList<QStringView>& views)
{
    QStringList lines;
    lines.reserve(views.size());
    for (QStringView view : views)
        lines << (view.isEmpty() ? u""_qs : view.toString()); // null strings are for undecodable lines
    return lines;
}

// UTF-8 lines decoded one by one, so that a damaged byte spoils its own line only; such a line
// is a null string.
QStringList DecodeUtf8Lines(QByteArrayView bytes)
{
    QStringList lines;
    for (QByteArrayView line : SplitRecordLines(bytes)) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8(line);
        lines << (utf8.hasError() ? QString() : text.isNull() ? QString(u""_qs) : text);
    }
    return lines;
}

} // namespace

void TFileList::SetText(const QString& text)
{
    ReadRecords(ToStrings(SplitRecordLines(QStringView(text))));
}

void TFileList::ReadRecords(const QStringList& lines)
{
    const qsizetype n = lines.size();
    // A path is a full one: not an address, nor the second half of a path split in two.
    const auto isPath = [&](qsizetype i) { return IsFullPath(lines[i]); };
    const auto isUrl = [&](qsizetype i) { return !lines[i].isNull() && !IsSizeWord(lines[i]); };
    // A record lines up where a path and a URL are followed by two size words; at the end of
    // the text a short record counts too, its missing lines read as empty.
    const auto startsRecord = [&](qsizetype i) {
        if (!isPath(i))
            return false;
        if (i + 4 <= n)
            return isUrl(i + 1) && IsSizeWord(lines[i + 2]) && IsSizeWord(lines[i + 3]);
        quint32 value;
        return (i + 1 >= n || isUrl(i + 1))
            && std::all_of(lines.begin() + std::min(i + 2, n), lines.end(),
                           [&](const QString& line) { return ParseHex32(line, value); });
    };
    // A record whose size words alone do not read: the next record lines up (or the text ends).
    const auto startsRecordWithBadSizes = [&](qsizetype i) {
        return i + 4 <= n && isPath(i) && isUrl(i + 1) && !lines[i + 2].isNull() && !lines[i + 3].isNull()
            && (i + 4 == n || startsRecord(i + 4));
    };

    TUpdateGuard update(*this);
    Clear();
    FDamagedRecords = 0;
    bool inDamage = false;
    for (qsizetype i = 0; i < n;) {
        if (!startsRecord(i) && !startsRecordWithBadSizes(i)) {
            // Consecutive lines that belong to no record are one damaged record.
            if (!inDamage)
                ++FDamagedRecords;
            inDamage = true;
            ++i;
            continue;
        }
        inDamage = false;
        auto* info = new TFileItemInfo;
        const QString urlLine = lines.value(i + 1);
        const qsizetype tab = urlLine.indexOf(u'\t');
        info->FUrl = tab < 0 ? urlLine : urlLine.left(tab);
        info->FRef = tab < 0 ? QString() : urlLine.mid(tab + 1);
        info->FWidth = ReadSizeWord(lines.value(i + 2));
        info->FHeight = ReadSizeWord(lines.value(i + 3));
        AddObject(lines[i], info);
        i += 4;
    }
}

void TFileList::LoadFromStream(QIODevice& stream)
{
    const QByteArray bytes = stream.readAll();
    const QByteArrayView utf8Bom("\xEF\xBB\xBF");
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Lists are written as UTF-8 behind a byte-order mark; when damage left bytes that are no
    // UTF-8, only their lines are lost, not the whole text to the 8-bit code page.
    if (bytes.startsWith(utf8Bom)) {
        const QByteArrayView body = QByteArrayView(bytes).sliced(utf8Bom.size());
        const QString text = utf8(body);
        if (utf8.hasError())
            ReadRecords(DecodeUtf8Lines(body));
        else
            SetText(text);
    } else {
        SetText(DecodeText(bytes));
    }
    FIsChanged = false;
}

void TFileList::SaveToStream(QIODevice& stream, TTextEncoding encoding)
{
    TStrList::SaveToStream(stream, encoding);
    FIsChanged = false;
}
