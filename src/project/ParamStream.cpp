/*
 * Serializes named, typed parameters to a QIODevice and back. Each record is a little-endian
 * 32-bit name length, the name in the ANSI code page ending in a zero byte, a 32-bit type, then
 * for String, Binary and Strings a 32-bit byte count, then the value. Names registered with
 * AddParam bind to variables or integer accessors in a sorted list that owns their TParamInfo;
 * SaveToStream writes each of them and LoadFromStream fills those it meets. Reading is a
 * ReadParamInfo followed by at most one Read call; FAlreadyRead marks an unread value, which the
 * next ReadParamInfo skips.
 */
#include "project/ParamStream.h"

#include "core/AnsiCodec.h"

#include <QIODevice>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QtEndian>

#include <cstring>
#include <stdexcept>

namespace {

// The bytes of a text value: the text followed by one zero byte, or nothing when empty.
QByteArray Terminated(QByteArray bytes)
{
    if (!bytes.isEmpty())
        bytes.append('\0');
    return bytes;
}

QByteArrayView WithoutTerminator(const QByteArray& bytes)
{
    // Only one trailing zero byte is stripped, the one Terminated adds; a value stored without one
    // is taken whole.
    return bytes.endsWith('\0') ? QByteArrayView(bytes).chopped(1) : QByteArrayView(bytes);
}

bool FitsType(TParamType type, const TParamRef& ref)
{
    // The variant must hold the alternative that ReadValueInto and Write take with std::get for
    // this type; ptNone and ptCustom bind no variable.
    switch (type) {
    case ptNone:
    case ptCustom:
        return std::holds_alternative<std::monostate>(ref);
    case ptInteger:
        return std::holds_alternative<qint32*>(ref) || std::holds_alternative<TIntegerAccessor>(ref);
    case ptBoolean:
        return std::holds_alternative<bool*>(ref);
    case ptByte:
        return std::holds_alternative<quint8*>(ref);
    case ptChar:
        return std::holds_alternative<QChar*>(ref);
    case ptString:
        return std::holds_alternative<QString*>(ref);
    case ptBinary:
        return std::holds_alternative<TBinaryRef>(ref);
    case ptStrings:
        return std::holds_alternative<TStrList*>(ref);
    case ptInt64:
        return std::holds_alternative<qint64*>(ref);
    }
    return false;
}

} // namespace

QString ParamTypeName(TParamType type)
{
    static const char* const names[] = {"None",    "Integer", "Boolean", "Byte",   "Char",
                                        "String",  "Binary",  "Strings", "Custom", "Int64"};
    // The array is indexed by the enum value, so its order must match TParamType from ptNone to
    // ptInt64; a higher value shows as its number.
    return type <= ptInt64 ? QString::fromLatin1(names[type]) : QString::number(type);
}

TParamStream::TParamStream(QIODevice* stream) : FStream(stream)
{
    // The list owns each TParamInfo, refuses duplicates and stays sorted, so Find can locate a
    // name.
    FList.SetOwnsObjects(true);
    FList.SetDuplicates(dupError);
    FList.SetSorted(true);
}

int TParamStream::AddParam(const QString& name, TParamType type, TParamRef value)
{
    if (!FitsType(type, value))
        throw std::logic_error("parameter variable does not fit its type");
    int index;
    // Only an exact match counts as the same name; re-adding it keeps the first binding and
    // returns its index.
    if (FList.Find(name, index) && FList.Strings(index) == name)
        return index;
    auto* info = new TParamInfo;
    info->ParamType = type;
    // A Binary parameter keeps the size of its buffer, which bounds what a read may copy into it
    // and is the count written.
    info->Size = type == ptBinary ? std::get<TBinaryRef>(value).Size : 0;
    info->Value = std::move(value);
    return FList.AddObject(name, info);
}

void TParamStream::DeleteParam(const QString& name)
{
    const int index = FList.IndexOf(name);
    if (index >= 0)
        FList.Delete(index);
}

int TParamStream::IndexOfParam(const QString& name) const
{
    int index;
    return FList.Find(name, index) && FList.Strings(index) == name ? index : -1;
}

bool TParamStream::Eof() const
{
    return !FStream || FStream->pos() >= FStream->size();
}

void TParamStream::Corrupt(const QString& name) const
{
    throw EParamStream(QStringLiteral("Error reading param %1").arg(name));
}

// ---- Reading

bool TParamStream::ReadRaw(void* data, qint64 size)
{
    // A zero-byte read succeeds even without a stream; a short read fails.
    return size == 0 || (FStream && FStream->read(static_cast<char*>(data), size) == size);
}

QByteArray TParamStream::ReadExactly(qint64 size)
{
    // The size was checked against the rest of the stream, so this never allocates more
    // than the stream holds.
    QByteArray bytes(size, Qt::Uninitialized);
    if (!ReadRaw(bytes.data(), size))
        Corrupt(FParamName);
    return bytes;
}

template <class T> T TParamStream::ReadValue()
{
    T value;
    if (!ReadRaw(&value, sizeof value))
        Corrupt(FParamName);
    return qFromLittleEndian(value);
}

bool TParamStream::ReadParamInfo()
{
    // A value the caller left unread is skipped first, so the stream stands at the next header.
    if (FAlreadyRead)
        SkipParamReading();
    // The header fields are cleared up front, so a header that fails leaves no stale name or type
    // behind.
    FParamName.clear();
    FParamType = ptNone;
    FParamSize = 0;
    if (Eof())
        return false;

    qint32 nameLength;
    // A short or negative name length ends reading with false instead of throwing.
    if (!ReadRaw(&nameLength, 4))
        return false;
    nameLength = qFromLittleEndian(nameLength);
    if (nameLength < 0)
        return false;
    if (nameLength > MaxNameBytes) {
        // An overlong name is corrupt; its first MaxNameBytes bytes, up to any zero byte, name it
        // in the error.
        const QByteArray head = FStream->read(MaxNameBytes);
        Corrupt(FromAnsi(QByteArrayView(head).first(qstrnlen(head.constData(), head.size()))));
    }
    QByteArray name(nameLength, Qt::Uninitialized);
    quint32 type;
    if (!ReadRaw(name.data(), nameLength) || !ReadRaw(&type, 4))
        return false;
    const QString paramName = FromAnsi(QByteArrayView(name).first(qstrnlen(name.constData(), name.size())));
    // Readers use the low byte of the type.
    const auto paramType = TParamType(qFromLittleEndian(type) & 0xFF);
    // A type we cannot size would make every later header garbage.
    if (paramType > ptInt64)
        Corrupt(paramName);
    qint32 size = 0;
    // Only these three types carry a byte count; with 10 bytes left after it, a count of 20 is
    // corrupt.
    if (paramType == ptString || paramType == ptBinary || paramType == ptStrings) {
        if (!ReadRaw(&size, 4))
            return false;
        size = qFromLittleEndian(size);
        if (size < 0 || size > FStream->size() - FStream->pos())
            Corrupt(paramName);
    }
    // The fields are set only once the whole header has read, and FAlreadyRead marks its value as
    // still unread.
    FParamName = paramName;
    FParamType = paramType;
    FParamSize = size;
    FAlreadyRead = true;
    return true;
}

void TParamStream::SkipParamReading()
{
    qint64 size = 0;
    // The width matches what the writers put after each header: 4, 1 or 8 bytes for fixed types,
    // the header's count for sized ones, nothing for ptNone and ptCustom.
    switch (FParamType) {
    case ptInteger:
        size = 4;
        break;
    case ptBoolean:
    case ptByte:
    case ptChar:
        size = 1;
        break;
    case ptInt64:
        size = 8;
        break;
    case ptString:
    case ptBinary:
    case ptStrings:
        size = FParamSize;
        break;
    case ptNone:
    case ptCustom:
        break;
    }
    // Seeking past the end would grow a writable buffer.
    if (FStream && size > 0)
        FStream->seek(std::min(FStream->pos() + size, FStream->size()));
    FAlreadyRead = false;
}

void TParamStream::CheckType(TParamType wanted) const
{
    if (FParamType != wanted)
        throw EParamStream(QStringLiteral("Invalid parameter type (%1). Current parameter type is %2.")
                               .arg(ParamTypeName(wanted), ParamTypeName(FParamType)));
}

template <class T> T TParamStream::ReadTyped(TParamType type)
{
    // A mismatched type throws before any byte is read, so the value stays unread for the next
    // ReadParamInfo to skip.
    CheckType(type);
    const auto value = ReadValue<T>();
    FAlreadyRead = false;
    return value;
}

QByteArray TParamStream::ReadSized(TParamType type)
{
    CheckType(type);
    QByteArray bytes = ReadExactly(FParamSize);
    FAlreadyRead = false;
    return bytes;
}

qint32 TParamStream::ReadInteger()
{
    return ReadTyped<qint32>(ptInteger);
}

qint64 TParamStream::ReadInt64()
{
    return ReadTyped<qint64>(ptInt64);
}

bool TParamStream::ReadBoolean()
{
    // Any nonzero byte reads as true.
    return ReadTyped<quint8>(ptBoolean) != 0;
}

QChar TParamStream::ReadChar()
{
    // The stored byte becomes U+0000 to U+00FF; WriteChar keeps only the low 8 bits, so U+0141
    // comes back as U+0041.
    return QChar(ReadTyped<quint8>(ptChar));
}

quint8 TParamStream::ReadByte()
{
    return ReadTyped<quint8>(ptByte);
}

QString TParamStream::ReadString()
{
    const QByteArray bytes = ReadSized(ptString);
    const QByteArrayView text = WithoutTerminator(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString value = utf8(text);
    // Bytes that are not valid UTF-8 are decoded in the ANSI code page instead.
    return utf8.hasError() ? FromAnsi(text) : value;
}

QByteArray TParamStream::ReadBinary()
{
    return ReadSized(ptBinary);
}

void TParamStream::ReadStrings(TStrList& list)
{
    const QByteArray bytes = ReadSized(ptStrings);
    const QByteArrayView text = WithoutTerminator(bytes);
    list.SetText(FromAnsiOrUtf8(text));
}

void TParamStream::ReadValueInto(const TParamInfo& info)
{
    // A value must never land in a variable of another width.
    if (info.ParamType != FParamType)
        Corrupt(FParamName);
    switch (FParamType) {
    case ptInteger:
        if (const auto* accessor = std::get_if<TIntegerAccessor>(&info.Value))
            accessor->Set(ReadInteger());
        else
            *std::get<qint32*>(info.Value) = ReadInteger();
        break;
    case ptBoolean:
        *std::get<bool*>(info.Value) = ReadBoolean();
        break;
    case ptByte:
        *std::get<quint8*>(info.Value) = ReadByte();
        break;
    case ptChar:
        *std::get<QChar*>(info.Value) = ReadChar();
        break;
    case ptString:
        *std::get<QString*>(info.Value) = ReadString();
        break;
    case ptBinary: {
        // A stored value longer than the bound buffer is corrupt; a shorter one fills only the
        // first bytes and leaves the rest of the buffer as it was.
        if (FParamSize > info.Size)
            Corrupt(FParamName);
        const QByteArray bytes = ReadBinary();
        std::memcpy(std::get<TBinaryRef>(info.Value).Data, bytes.constData(), size_t(bytes.size()));
        break;
    }
    case ptStrings:
        ReadStrings(*std::get<TStrList*>(info.Value));
        break;
    case ptInt64:
        *std::get<qint64*>(info.Value) = ReadInt64();
        break;
    case ptNone:
    case ptCustom:
        break;
    }
}

void TParamStream::LoadFromStream(QIODevice* stream)
{
    QIODevice* const previous = FStream;
    // The previous stream comes back on every exit, a throw included; SaveToStream instead keeps
    // the stream it is given.
    const auto restore = qScopeGuard([&] { FStream = previous; });
    if (stream)
        FStream = stream;
    FAlreadyRead = false;
    while (!Eof()) {
        // Reading stops at the end of the stream, at a header that cannot be read, or at an empty
        // name.
        if (!ReadParamInfo() || FParamName.isEmpty())
            break;
        // An unregistered name has its value left unread; the next ReadParamInfo skips over it.
        const int index = IndexOfParam(FParamName);
        if (index >= 0) {
            try {
                ReadValueInto(ParamInfo(index));
            } catch (const Exception&) {
                // An Exception raised while filling the variable becomes the read error for this
                // parameter's name.
                Corrupt(FParamName);
            }
        }
        // The handler sees every header; for an unregistered name the value is still unread, so
        // the handler may read it itself.
        if (FOnParamRead)
            FOnParamRead(this, FParamName, FParamType);
    }
}

// ---- Writing

void TParamStream::WriteRaw(const QString& name, const void* data, qint64 size)
{
    // Writing nothing succeeds; a missing stream or a short write throws with the parameter's
    // name.
    if (size > 0 && (!FStream || FStream->write(static_cast<const char*>(data), size) != size))
        throw EParamStream(QStringLiteral("Error writing param %1").arg(name));
}

template <class T> void TParamStream::WriteValue(const QString& name, T value)
{
    const T le = qToLittleEndian(value);
    WriteRaw(name, &le, sizeof le);
}

void TParamStream::WriteHeader(const QString& name, TParamType type)
{
    // The stored length counts the zero byte: "Depth" is written with length 6. The reader's
    // MaxNameBytes limit is checked here too.
    const QByteArray bytes = ToAnsi(name) + '\0';
    if (bytes.size() > MaxNameBytes)
        throw EParamStream(QStringLiteral("Error writing param %1").arg(name));
    WriteValue<qint32>(name, qint32(bytes.size()));
    WriteRaw(name, bytes.constData(), bytes.size());
    // The type goes out as 4 bytes, of which readers use only the low byte.
    WriteValue<quint32>(name, type);
}

void TParamStream::WriteSized(const QString& name, TParamType type, const QByteArray& bytes)
{
    WriteHeader(name, type);
    WriteValue<qint32>(name, qint32(bytes.size()));
    WriteRaw(name, bytes.constData(), bytes.size());
}

void TParamStream::WriteInteger(const QString& name, qint32 value)
{
    WriteHeader(name, ptInteger);
    WriteValue(name, value);
}

void TParamStream::WriteInt64(const QString& name, qint64 value)
{
    WriteHeader(name, ptInt64);
    WriteValue(name, value);
}

void TParamStream::WriteBoolean(const QString& name, bool value)
{
    WriteHeader(name, ptBoolean);
    WriteValue<quint8>(name, value ? 1 : 0);
}

void TParamStream::WriteChar(const QString& name, QChar value)
{
    WriteHeader(name, ptChar);
    WriteValue<quint8>(name, quint8(value.unicode() & 0xFF));
}

void TParamStream::WriteByte(const QString& name, quint8 value)
{
    WriteHeader(name, ptByte);
    WriteValue(name, value);
}

void TParamStream::WriteString(const QString& name, const QString& value)
{
    // "ab" is written with count 3, its two bytes and a zero; an empty string is written with
    // count 0 and no bytes.
    WriteSized(name, ptString, Terminated(value.toUtf8()));
}

void TParamStream::WriteBinary(const QString& name, const void* buffer, int size)
{
    WriteSized(name, ptBinary, QByteArray(static_cast<const char*>(buffer), size));
}

void TParamStream::WriteStrings(const QString& name, const TStrList& list)
{
    const QString text = list.Text();
    WriteSized(name, ptStrings, Terminated(ToAnsiOrUtf8(text)));
}

void TParamStream::WriteLabel(const QString& name)
{
    // A label is a header with no value, which SkipParamReading steps over with zero bytes.
    WriteHeader(name, ptNone);
}

void TParamStream::Write(const TParamInfo& info, const QString& name)
{
    switch (info.ParamType) {
    case ptNone:
        WriteLabel(name);
        break;
    case ptInteger:
        if (const auto* accessor = std::get_if<TIntegerAccessor>(&info.Value))
            WriteInteger(name, accessor->Get());
        else
            WriteInteger(name, *std::get<qint32*>(info.Value));
        break;
    case ptBoolean:
        WriteBoolean(name, *std::get<bool*>(info.Value));
        break;
    case ptByte:
        WriteByte(name, *std::get<quint8*>(info.Value));
        break;
    case ptChar:
        WriteChar(name, *std::get<QChar*>(info.Value));
        break;
    case ptString:
        WriteString(name, *std::get<QString*>(info.Value));
        break;
    case ptBinary:
        // The count written is the buffer size the parameter was registered with.
        WriteBinary(name, std::get<TBinaryRef>(info.Value).Data, info.Size);
        break;
    case ptStrings:
        WriteStrings(name, *std::get<TStrList*>(info.Value));
        break;
    case ptInt64:
        WriteInt64(name, *std::get<qint64*>(info.Value));
        break;
    // A ptCustom parameter writes nothing, not even a header.
    case ptCustom:
        break;
    }
}

void TParamStream::SaveToStream(QIODevice* stream)
{
    if (stream)
        FStream = stream;
    // Parameters go out in the sorted order of the list, not the order they were added.
    for (int i = 0; i < FList.Count(); ++i)
        Write(ParamInfo(i), FList.Strings(i));
}
