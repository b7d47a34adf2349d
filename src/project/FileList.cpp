#include "project/FileList.h"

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

} // namespace

void TFileList::SetText(const QString& text)
{
    TUpdateGuard update(*this);
    Clear();
    const QStringList lines = SplitTextLines(text);
    for (qsizetype i = 0; i < lines.size(); i += 4) {
        auto* info = new TFileItemInfo;
        const QString urlLine = lines.value(i + 1);
        const qsizetype tab = urlLine.indexOf(u'\t');
        info->FUrl = tab < 0 ? urlLine : urlLine.left(tab);
        info->FRef = tab < 0 ? QString() : urlLine.mid(tab + 1);
        info->FWidth = ReadSizeWord(lines.value(i + 2));
        info->FHeight = ReadSizeWord(lines.value(i + 3));
        AddObject(lines[i], info);
    }
}

void TFileList::LoadFromStream(QIODevice& stream)
{
    TStrList::LoadFromStream(stream);
    FIsChanged = false;
}

void TFileList::SaveToStream(QIODevice& stream, TTextEncoding encoding)
{
    TStrList::SaveToStream(stream, encoding);
    FIsChanged = false;
}
