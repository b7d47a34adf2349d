/*
 * Tests for TParamStream, which writes and reads named, typed records. Each record holds a
 * length-prefixed name ending in NUL, a 32-bit type word and then the value; strings, string lists
 * and binary values carry their own size. Fields are registered by name with AddParam, saved in
 * name order by SaveToStream and filled back by LoadFromStream. Loading reports each record name
 * to the OnParamRead handler, skips unknown records and stops on an empty name or a cut header.
 * Records are built by hand here to check the exact bytes, tolerant reading, the 8-bit fallback
 * for strings and the errors raised for corrupt input.
 */
#include "project/ParamStream.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

// Record bytes built by hand, as another program would have written them.
QByteArray Int32(qint32 v)
{
    // Copies the value in host byte order; the golden records expect little-endian.
    return QByteArray(reinterpret_cast<const char*>(&v), 4);
}

QByteArray Header(const QByteArray& name, TParamType type)
{
    // The name length counts the terminating NUL, so "Level" gives 6.
    return Int32(qint32(name.size() + 1)) + name + '\0' + Int32(type);
}

QByteArray IntegerRecord(const QByteArray& name, qint32 value)
{
    return Header(name, ptInteger) + Int32(value);
}

QByteArray StringRecord(const QByteArray& name, const QByteArray& bytes)
{
    // The stored size also counts the trailing NUL, so "zzz" gives 4.
    return Header(name, ptString) + Int32(qint32(bytes.size() + 1)) + bytes + '\0';
}

// Returns whatever bytes the given write calls leave in an in-memory buffer.
QByteArray Written(const std::function<void(TParamStream&)>& write)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    TParamStream stream(&buffer);
    write(stream);
    return buffer.data();
}

// Loads bytes into a stream with these registered fields.
struct TFields
{
    // Each field starts at a value that tells it apart from a loaded one: -1 or "unset".
    qint32 Level = -1;
    qint32 Other = -1;
    QString Name = u"unset"_qs;
    TStrList List;
    // Four bytes for the binary record: a longer stored value is an error, and a shorter one fills
    // only the start.
    char Buffer[4] = {};
    TParamStream Stream;
    QStringList Seen;

    TFields()
    {
        Stream.AddParam(u"Level"_qs, Level);
        Stream.AddParam(u"Other"_qs, Other);
        Stream.AddParam(u"Name"_qs, Name);
        Stream.AddParam(u"List"_qs, List);
        Stream.AddBinaryParam(u"Buf"_qs, Buffer, sizeof Buffer);
        // The handler sees every record, registered or not, in read order.
        Stream.SetOnParamRead([this](TParamStream*, const QString& name, TParamType) { Seen << name; });
    }

    void Load(const QByteArray& bytes)
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        Stream.LoadFromStream(&buffer);
    }

    // Returns the EParamStream message, or an empty string if loading succeeds.
    QString LoadError(const QByteArray& bytes)
    {
        try {
            Load(bytes);
        } catch (const EParamStream& e) {
            return e.Message();
        }
        return QString();
    }
};

TEST(ParamStream, GoldenRecords)
{
    // A string's size covers its bytes and the NUL. The empty string has size zero and no bytes,
    // and "é" goes out as its UTF-8 bytes plus the NUL.
    EXPECT_EQ(Written([](TParamStream& s) { s.WriteInteger(u"Level"_qs, 3); }),
              QByteArray::fromHex("06000000" "4c6576656c00" "01000000" "03000000"));
    EXPECT_EQ(Written([](TParamStream& s) { s.WriteString(u"S"_qs, QString()); }),
              QByteArray::fromHex("02000000" "5300" "05000000" "00000000"));
    EXPECT_EQ(Written([](TParamStream& s) { s.WriteString(u"S"_qs, QStringLiteral(u"\u00E9")); }),
              QByteArray::fromHex("02000000" "5300" "05000000" "03000000" "c3a900"));
    TStrList ab;
    ab.Add(u"a"_qs);
    ab.Add(u"b"_qs);
    // A string list is written as its lines joined with CRLF plus a NUL, seven bytes for "a" and
    // "b".
    EXPECT_EQ(Written([&](TParamStream& s) { s.WriteStrings(u"L"_qs, ab); }),
              QByteArray::fromHex("02000000" "4c00" "07000000" "07000000" "610d0a620d0a00"));
    // Boolean, byte and char take one byte each, the char é as a single 8-bit byte. Int64 takes
    // eight bytes, and a label has a header only.
    EXPECT_EQ(Written([](TParamStream& s) {
                  s.WriteBoolean(u"B"_qs, true);
                  s.WriteByte(u"Y"_qs, 0xAB);
                  s.WriteChar(u"C"_qs, QChar(u'\u00E9'));
                  s.WriteInt64(u"I"_qs, -2);
                  s.WriteLabel(u"N"_qs);
              }),
              QByteArray::fromHex("02000000" "4200" "02000000" "01"
                                  "02000000" "5900" "03000000" "ab"
                                  "02000000" "4300" "04000000" "e9"
                                  "02000000" "4900" "09000000" "feffffffffffffff"
                                  "02000000" "4e00" "00000000"));
}

TEST(ParamStream, WritesRegisteredFieldsAlphabetically)
{
    TFields f;
    f.Level = 3;
    f.Name = u"n"_qs;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Fields go out sorted by name, not in registration order, and the stream passed in stays set
    // afterwards.
    f.Stream.SaveToStream(&buffer);
    EXPECT_EQ(f.Stream.Stream(), &buffer) << "a stream given to SaveToStream stays current";
    const QByteArray bytes = buffer.data();
    QStringList order;
    for (const char* name : {"Buf", "Level", "List", "Name", "Other"})
        order << QString::number(bytes.indexOf(QByteArray(name) + '\0'));
    for (int i = 1; i < order.size(); ++i)
        EXPECT_LT(order[i - 1].toInt(), order[i].toInt());
    // An empty list is still written, with size zero.
    EXPECT_TRUE(bytes.contains(Header("List", ptStrings) + Int32(0)));

    TFields back;
    back.Load(bytes);
    EXPECT_EQ(back.Level, 3);
    EXPECT_EQ(back.Name, u"n"_qs);
    EXPECT_EQ(back.Seen, (QStringList{u"Buf"_qs, u"Level"_qs, u"List"_qs, u"Name"_qs, u"Other"_qs}));
}

TEST(ParamStream, RegistryRules)
{
    qint32 a = 0, b = 0;
    TParamStream stream;
    const int first = stream.AddParam(u"Level"_qs, a);
    // Registering the same name again returns the existing index, while a name that differs only
    // in case is a duplicate and throws.
    EXPECT_EQ(stream.AddParam(u"Level"_qs, b), first);
    EXPECT_EQ(stream.ParamInfo(first).ParamType, ptInteger);
    try {
        stream.AddParam(u"LEVEL"_qs, b);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), u"String list does not allow duplicates"_qs);
    }
    // A pointer whose type does not match the stated type is refused with std::logic_error.
    EXPECT_THROW(stream.AddParam(u"Bad"_qs, ptString, &a), std::logic_error);
    // Deleting by name ignores case.
    stream.DeleteParam(u"level"_qs);
    EXPECT_EQ(stream.Count(), 0);
}

TEST(ParamStream, TolerantReader)
{
    // An unknown record between two known ones, then a record whose name differs in case.
    TFields f;
    // The unknown string and boolean records are skipped. The lower-case "level" record is
    // reported but does not set Level, which stays 7.
    f.Load(IntegerRecord("Level", 7) + StringRecord("Unknown", "zzz") + Header("Flag", ptBoolean) + '\x01'
           + IntegerRecord("Other", 9) + IntegerRecord("level", 1));
    EXPECT_EQ(f.Level, 7);
    EXPECT_EQ(f.Other, 9);
    EXPECT_EQ(f.Seen, (QStringList{u"Level"_qs, u"Unknown"_qs, u"Flag"_qs, u"Other"_qs, u"level"_qs}));

    // An empty name ends the stream; what follows is not read.
    TFields g;
    // Header("", ptNone) gives a name length of 1, just the NUL.
    g.Load(IntegerRecord("Level", 5) + Header("", ptNone) + IntegerRecord("Other", 6));
    EXPECT_EQ(g.Level, 5);
    EXPECT_EQ(g.Other, -1);

    // A header cut short ends loading silently.
    TFields h;
    // Seven bytes keep the name length and three bytes of the name.
    h.Load(IntegerRecord("Level", 4) + Header("Other", ptInteger).left(7));
    EXPECT_EQ(h.Level, 4);
    EXPECT_EQ(h.Other, -1);

    // A handler may read an unregistered record itself.
    TFields k;
    QString extra;
    // The handler reads the value itself, and the registered Level is still filled by the stream.
    k.Stream.SetOnParamRead([&](TParamStream* s, const QString& name, TParamType) {
        if (name == u"Extra"_qs)
            extra = s->ReadString();
    });
    k.Load(StringRecord("Extra", "x") + IntegerRecord("Level", 2));
    EXPECT_EQ(extra, u"x"_qs);
    EXPECT_EQ(k.Level, 2);
}

TEST(ParamStream, StringsAndTheEightBitFallback)
{
    TFields f;
    // 0xE9 alone is not valid UTF-8, so the string is decoded in the 8-bit code page.
    f.Load(StringRecord("Name", "caf\xE9"));
    EXPECT_EQ(f.Name, QStringLiteral(u"caf\u00E9")) << "not UTF-8: read in the 8-bit code page";
    f.Load(StringRecord("Name", "caf\xC3\xA9 \xEF\xBF\xBD"));
    EXPECT_EQ(f.Name, QStringLiteral(u"caf\u00E9 \uFFFD")) << "valid UTF-8 keeps its replacement character";
    // A size of zero gives an empty string with no bytes to read.
    f.Load(Header("Name", ptString) + Int32(0));
    EXPECT_EQ(f.Name, QString());

    // The eight bytes are "x", CRLF, 0x80 and "y", CRLF and the NUL; the non-UTF-8 line is decoded
    // in the 8-bit code page as well.
    f.Load(Header("List", ptStrings) + Int32(8) + QByteArray("x\r\n\x80y\r\n\0", 8));
    EXPECT_EQ(f.List.ToStringList(), (QStringList{u"x"_qs, QStringLiteral(u"\u20ACy")}));

    // Text the 8-bit code page cannot hold survives a round trip.
    TFields g;
    g.List.Add(QStringLiteral(u"\u041A\u0438\u0435\u0432"));
    g.List.Add(u"b"_qs);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    g.Stream.SaveToStream(&buffer);
    TFields back;
    back.Load(buffer.data());
    EXPECT_EQ(back.List.ToStringList(), g.List.ToStringList());
}

TEST(ParamStream, CorruptStreamsAreRejected)
{
    // Each corrupt record must throw with the name of the record being read and leave Level at its
    // starting -1.
    const QString level = u"Error reading param Level"_qs;
    const struct {
        const char* What;
        QByteArray Bytes;
        QString Error;
    } cases[] = {
        {"value cut short", Header("Level", ptInteger) + "\x01\x00", level},
        {"stored type differs", Header("Level", ptInt64) + QByteArray(8, '\0'), level},
        {"size past the end", Header("Name", ptString) + Int32(100) + "abc", u"Error reading param Name"_qs},
        {"negative size", Header("Zzz", ptBinary) + Int32(-1), u"Error reading param Zzz"_qs},
        {"binary larger than the buffer", Header("Buf", ptBinary) + Int32(5) + "12345", u"Error reading param Buf"_qs},
        {"unknown type", Header("Level", TParamType(42)) + Int32(1), level},
        {"name over 1024 bytes", Int32(1025) + QByteArray(1030, 'n'), u"Error reading param "_qs + QString(1024, u'n')},
    };
    // The rows cover a cut value, a stored type unlike the registered one, sizes past the end or
    // negative, a binary value too big for its buffer and an unknown type. The last row has a name
    // over 1024 bytes, and its message carries the first 1024 of them.
    for (const auto& c : cases) {
        TFields f;
        EXPECT_EQ(f.LoadError(c.Bytes), c.Error) << c.What;
        EXPECT_EQ(f.Level, -1) << c.What;
    }

    // Values read before the failure stay; a name of exactly 1024 bytes is fine.
    TFields f;
    const QByteArray longName(1023, 'x');
    // The 1023-byte name is read as an unknown record, and then the cut Other value fails.
    EXPECT_EQ(f.LoadError(IntegerRecord("Level", 8) + IntegerRecord(longName, 1) + Header("Other", ptInteger)
                          + "\x01"),
              u"Error reading param Other"_qs);
    EXPECT_EQ(f.Level, 8);
    EXPECT_EQ(f.Seen, (QStringList{u"Level"_qs, QString::fromLatin1(longName)}));
    char buffer[4] = {'-', '-', '-', '-'};
    TParamStream fits;
    fits.AddBinaryParam(u"Buf"_qs, buffer, 4);
    QBuffer device;
    device.setData(Header("Buf", ptBinary) + Int32(3) + "abc");
    device.open(QIODevice::ReadOnly);
    fits.LoadFromStream(&device);
    // Three bytes fill the start of the four-byte buffer and leave the last byte as it was.
    EXPECT_EQ(QByteArray(buffer, 4), QByteArray("abc-"));
}

TEST(ParamStream, TypedReads)
{
    QBuffer device;
    device.setData(IntegerRecord("Level", 3) + StringRecord("S", "x"));
    device.open(QIODevice::ReadOnly);
    TParamStream stream(&device);
    // ReadParamInfo reads one header and returns false when no record remains.
    ASSERT_TRUE(stream.ReadParamInfo());
    try {
        // Reading a record stored as an integer as a string throws, and the message names both
        // types.
        stream.ReadString();
        FAIL();
    } catch (const EParamStream& e) {
        EXPECT_EQ(e.Message(), u"Invalid parameter type (String). Current parameter type is Integer."_qs);
    }
    ASSERT_TRUE(stream.ReadParamInfo()) << "the unread value is skipped";
    EXPECT_EQ(stream.ParamName(), u"S"_qs);
    // ParamSize counts the NUL after "x".
    EXPECT_EQ(stream.ParamSize(), 2);
    EXPECT_EQ(stream.ReadString(), u"x"_qs);
    EXPECT_FALSE(stream.ReadParamInfo());
    EXPECT_TRUE(stream.Eof());

    // A stream given to LoadFromStream serves that call only.
    TFields f;
    // After Load with its own buffer, the stream set beforehand is restored.
    f.Stream.SetStream(&device);
    f.Load(IntegerRecord("Level", 1));
    EXPECT_EQ(f.Stream.Stream(), &device);
}

} // namespace
