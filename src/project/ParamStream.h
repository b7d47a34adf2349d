#pragma once

#include "core/Exception.h"
#include "project/StrList.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <variant>

class QIODevice;

// Record types of a parameter stream; the number is what the stream stores.
enum TParamType : quint8 {
    ptNone, ptInteger, ptBoolean, ptByte, ptChar, ptString, ptBinary, ptStrings, ptCustom, ptInt64
};

// "None", "Integer", ... as the messages name the types.
QString ParamTypeName(TParamType type);

// Failures of reading or writing a parameter stream.
class EParamStream : public Exception
{
public:
    using Exception::Exception;
};

// A fixed buffer bound to a ptBinary record.
struct TBinaryRef
{
    void* Data = nullptr;
    int Size = 0;
};

// A ptInteger record whose value is made and taken apart by the owner, for records that
// pack several fields.
struct TIntegerAccessor
{
    std::function<qint32()> Get;
    std::function<void(qint32)> Set;
};

// The variable a record is bound to; monostate for ptNone and ptCustom.
using TParamRef = std::variant<std::monostate, qint32*, bool*, quint8*, QChar*, QString*, TBinaryRef, TStrList*,
                               qint64*, TIntegerAccessor>;

// One registered record.
class TParamInfo : public TListObject
{
public:
    TParamType ParamType = ptNone;
    TParamRef Value;
    int Size = 0; // bytes of a bound binary buffer
};

// Named, typed records in a binary stream, the format of project files and settings
// templates. An owner registers its fields (name, type, bound variable); SaveToStream writes
// them all in case-insensitive alphabetical order of their names, LoadFromStream stores each
// record whose name is registered into its variable and skips the others, so older and newer
// files load into the same object.
//
// A record: name length N (4 bytes, little-endian, the zero included), the name in the 8-bit
// code page with a zero byte (N <= 1024), the type (4 bytes), then the value: 4 bytes for
// ptInteger, 1 for ptBoolean/ptByte/ptChar, 8 for ptInt64, nothing for ptNone/ptCustom, and
// for ptString/ptBinary/ptStrings a 4-byte size followed by that many bytes (text with a
// trailing zero byte, nothing at all for an empty one).
//
// A corrupt stream (a name over 1024 bytes, a size that is negative or larger than the rest
// of the stream or than the bound buffer, an unknown type, a stored type other than the
// registered one) throws EParamStream "Error reading param %s"; the stream is never read
// past its end and no buffer past its size.
//
// Does not own the stream. Thread: one thread at a time. OnParamRead runs synchronously for
// every record LoadFromStream reads; a handler may consume an unregistered record's value
// with the typed reads.
class TParamStream
{
public:
    using TParamReadEvent = std::function<void(TParamStream* stream, const QString& name, TParamType type)>;

    static constexpr int MaxNameBytes = 1024;

    explicit TParamStream(QIODevice* stream = nullptr);
    TParamStream(const TParamStream&) = delete;
    TParamStream& operator=(const TParamStream&) = delete;

    // Registers a record; an exactly equal name returns its index unchanged, a name that
    // differs only in case throws the registry's duplicate error. Throws std::logic_error
    // when the variable does not fit the type.
    int AddParam(const QString& name, TParamType type, TParamRef value);
    int AddParam(const QString& name, qint32& value) { return AddParam(name, ptInteger, &value); }
    int AddParam(const QString& name, bool& value) { return AddParam(name, ptBoolean, &value); }
    int AddParam(const QString& name, quint8& value) { return AddParam(name, ptByte, &value); }
    int AddParam(const QString& name, QChar& value) { return AddParam(name, ptChar, &value); }
    int AddParam(const QString& name, QString& value) { return AddParam(name, ptString, &value); }
    int AddParam(const QString& name, TStrList& value) { return AddParam(name, ptStrings, &value); }
    int AddParam(const QString& name, qint64& value) { return AddParam(name, ptInt64, &value); }
    int AddParam(const QString& name, TIntegerAccessor value) { return AddParam(name, ptInteger, std::move(value)); }
    int AddBinaryParam(const QString& name, void* buffer, int size) { return AddParam(name, ptBinary, TBinaryRef{buffer, size}); }
    void DeleteParam(const QString& name);
    void DeleteParam(int index) { FList.Delete(index); }
    void ClearParams() { FList.Clear(); }

    // With a stream given, it becomes the current stream and stays so.
    void SaveToStream(QIODevice* stream = nullptr);
    // With a stream given, it is used for this call only. Stops at the end of the stream, at
    // a record with an empty name and at a header cut short by the end.
    void LoadFromStream(QIODevice* stream = nullptr);

    // Reads the next record's header, skipping the previous value when it was not consumed.
    // False at the end, for a negative name length and for a header cut short.
    bool ReadParamInfo();
    void SkipParamReading();

    // Each checks the stored type first: "Invalid parameter type (%s). Current parameter
    // type is %s."
    qint32 ReadInteger();
    qint64 ReadInt64();
    bool ReadBoolean();
    QChar ReadChar();
    quint8 ReadByte();
    // UTF-8; bytes that are not valid UTF-8 (older writers) are read in the 8-bit code page.
    QString ReadString();
    QByteArray ReadBinary();
    void ReadStrings(TStrList& list);

    void WriteInteger(const QString& name, qint32 value);
    void WriteInt64(const QString& name, qint64 value);
    void WriteBoolean(const QString& name, bool value);
    void WriteChar(const QString& name, QChar value);
    void WriteByte(const QString& name, quint8 value);
    void WriteString(const QString& name, const QString& value);
    void WriteBinary(const QString& name, const void* buffer, int size);
    // The list's text in the 8-bit code page; text the code page cannot hold is written as
    // UTF-8 behind a byte-order mark instead, so that it is not lost.
    void WriteStrings(const QString& name, const TStrList& list);
    void WriteLabel(const QString& name);

    QIODevice* Stream() const { return FStream; }
    void SetStream(QIODevice* stream) { FStream = stream; }
    bool Eof() const;
    const QString& ParamName() const { return FParamName; }
    TParamType ParamType() const { return FParamType; }
    int ParamSize() const { return FParamSize; }
    int Count() const { return FList.Count(); }
    const QString& Params(int index) const { return FList.Strings(index); }
    const TParamInfo& ParamInfo(int index) const { return *static_cast<const TParamInfo*>(FList.Objects(index)); }
    void SetOnParamRead(TParamReadEvent handler) { FOnParamRead = std::move(handler); }

private:
    int IndexOfParam(const QString& name) const;
    void ReadValueInto(const TParamInfo& info);
    void CheckType(TParamType wanted) const;
    QByteArray ReadExactly(qint64 size);
    template <class T> T ReadValue();
    template <class T> T ReadTyped(TParamType type);
    QByteArray ReadSized(TParamType type);
    bool ReadRaw(void* data, qint64 size);
    void WriteHeader(const QString& name, TParamType type);
    void WriteRaw(const QString& name, const void* data, qint64 size);
    template <class T> void WriteValue(const QString& name, T value);
    void WriteSized(const QString& name, TParamType type, const QByteArray& bytes);
    void Write(const TParamInfo& info, const QString& name);
    [[noreturn]] void Corrupt(const QString& name) const;

    QIODevice* FStream = nullptr;
    QString FParamName;
    TParamType FParamType = ptNone;
    int FParamSize = 0;
    bool FAlreadyRead = false;
    TStrList FList;
    TParamReadEvent FOnParamRead;
};
