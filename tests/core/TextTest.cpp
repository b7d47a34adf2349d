/*
 * Tests the 8-bit code page codec, the password scrambler and the INI file class. The codec cases
 * check that every byte round-trips, that characters outside the code page become "?", and that
 * text files are read as UTF-8 when they decode as UTF-8, else as the code page. The scrambler
 * cases check the five-digit group form, the length cap, the trimming and a known first group. The
 * IniFile case reads a file with Windows conventions, then checks the exact text written after
 * edits.
 */
#include "core/AnsiCodec.h"
#include "core/Exception.h"
#include "core/IniFile.h"
#include "core/PasswordScrambler.h"
#include "support/Sandbox.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

TEST(AnsiCodec, EveryByteRoundTrips)
{
    // All 256 byte values in order.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    // FromAnsi followed by ToAnsi must give back every byte; 256 distinct characters prove that
    // the byte-to-character mapping is one to one.
    const QString text = FromAnsi(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(ToAnsi(text), all);
    EXPECT_TRUE(IsAnsiText(text));
    // Distinct bytes give distinct characters.
    EXPECT_EQ(QSet<QChar>(text.begin(), text.end()).size(), 256);
}

TEST(AnsiCodec, MapsTheWindowsCharacters)
{
    // These pin single characters of the code page in both directions. A character the code page
    // lacks becomes "?", and IsAnsiText rejects any text holding one.
    EXPECT_EQ(FromAnsi("\x80\x81\x9F\xE9"), QStringLiteral(u"\u20AC\u0081\u0178\u00E9"));
    EXPECT_EQ(ToAnsi(u"\u2122 \u0161"), QByteArray("\x99 \x9A"));
    EXPECT_EQ(ToAnsi(u"\u6F22x"), QByteArray("?x")) << "outside the code page";
    EXPECT_FALSE(IsAnsiText(u"\u6F22"));
}

TEST(AnsiCodec, TextFilesAreUtf8OrEightBit)
{
    // A leading byte-order mark is dropped, valid UTF-8 without a mark is still read as UTF-8, and
    // bytes that are not valid UTF-8 are read through the code page.
    EXPECT_EQ(DecodeUtf8OrAnsi("\xEF\xBB\xBFh\xC3\xA9"), QStringLiteral(u"h\u00E9"));
    EXPECT_EQ(DecodeUtf8OrAnsi("h\xC3\xA9"), QStringLiteral(u"h\u00E9"));
    EXPECT_EQ(DecodeUtf8OrAnsi("h\xE9t\xE9"), QStringLiteral(u"h\u00E9t\u00E9"));
}

TEST(PasswordScrambler, RoundTripsAndHasTheGroupForm)
{
    // Five or more groups of exactly five digits and nothing else.
    const QRegularExpression form(QStringLiteral("^(\\d{5}){5,}$"));
    // Empty text, several short lengths, the 255-character maximum and characters outside Latin-1
    // must all come back unchanged.
    const QString cases[] = {
        QString(), QStringLiteral("a"), QStringLiteral("secret9"), QStringLiteral("ninechars"),
        QStringLiteral("tenletters"), QString(255, u'z'), QStringLiteral(u"p\u00E4ss\u20AC w\u00F6rd"),
    };
    for (const QString& password : cases) {
        const QString scrambled = ScramblePassword(password);
        EXPECT_TRUE(form.match(scrambled).hasMatch()) << scrambled.toStdString();
        EXPECT_EQ(UnscramblePassword(scrambled), password) << password.toStdString();
    }
    // The length plus 255 characters make 256 bytes, packed two per five-digit group: 128 groups,
    // 640 digits.
    EXPECT_EQ(ScramblePassword(QString(255, u'z')).size(), 128 * 5);
    // Longer input is cut to 255 characters before scrambling.
    EXPECT_EQ(UnscramblePassword(ScramblePassword(QString(300, u'y'))), QString(255, u'y'));
    // Surrounding spaces are not kept.
    EXPECT_EQ(UnscramblePassword(ScramblePassword(QStringLiteral("  pad  "))), QStringLiteral("pad"));
}

TEST(PasswordScrambler, KnownDigitsAndBadGroups)
{
    // Length 2, "ab" repeated to "ababab...": first word = 2 + 256*'a'.
    const QString s = ScramblePassword(QStringLiteral("ab"), 1000);
    EXPECT_EQ(s.left(5), QString::asprintf("%5.5d", 1000 + 2 + 256 * 'a'));
    EXPECT_EQ(s.size(), 25);
    EXPECT_EQ(UnscramblePassword(s, 1000), QStringLiteral("ab"));
    // A group holding letters is not a valid number and makes UnscramblePassword throw.
    EXPECT_THROW(UnscramblePassword(QStringLiteral("12345abcde12345")), Exception);
}

TEST(IniFile, ReadsWindowsFilesAndWritesInOrder)
{
    TSandbox box;
    // A byte-order mark, CRLF line ends, spaces around key and value, a comment line and
    // backslashes in a value.
    const QString file = box.Write(QStringLiteral("a.ini"),
                                   "\xEF\xBB\xBF[Images]\r\n.jpg=image/jpeg\r\n .png = image/png \r\n; note\r\n"
                                   "[Path]\r\nDir=C:\\Users\\x\\\r\n");
    TIniFile ini(file);
    EXPECT_TRUE(ini.Exists());
    // Sections are listed in file order with their written case, but lookups by section and key
    // ignore case.
    EXPECT_EQ(ini.Sections(), (QStringList{QStringLiteral("Images"), QStringLiteral("Path")}));
    EXPECT_EQ(ini.Keys(QStringLiteral("images")), (QStringList{QStringLiteral(".jpg"), QStringLiteral(".png")}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("IMAGES"), QStringLiteral(".PNG"), {}), QStringLiteral("image/png"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Path"), QStringLiteral("Dir"), {}), QStringLiteral("C:\\Users\\x\\"));
    // A value that is not a number gives the supplied default.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Path"), QStringLiteral("Dir"), 5), 5);

    ini.WriteString(QStringLiteral("Images"), QStringLiteral(".gif"), QStringLiteral("image/gif"));
    ini.WriteBool(QStringLiteral("New"), QStringLiteral("On"), true);
    ini.UpdateFile();
    // The rewrite drops the mark and the comment, trims keys and values, and uses LF line ends. A
    // blank line follows each section, a new key goes to the end of its section and a new section
    // goes to the end of the file.
    EXPECT_EQ(box.Read(QStringLiteral("a.ini")),
              QByteArray("[Images]\n.jpg=image/jpeg\n.png=image/png\n.gif=image/gif\n\n"
                         "[Path]\nDir=C:\\Users\\x\\\n\n[New]\nOn=1\n\n"));

    // Keys and sections found after others were removed before them.
    ini.DeleteKey(QStringLiteral("IMAGES"), QStringLiteral(".JPG"));
    // The section is removed whatever the case of the name given.
    ini.EraseSection(QStringLiteral("path"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Images"), QStringLiteral(".gif"), {}), QStringLiteral("image/gif"));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("new"), QStringLiteral("on"), false));
    // Writing an existing key under another case replaces the value but keeps the stored spelling
    // and position (".png").
    ini.WriteString(QStringLiteral("Images"), QStringLiteral(".PNG"), QStringLiteral("image/apng"));
    EXPECT_EQ(ini.Text(), QStringLiteral("[Images]\n.png=image/apng\n.gif=image/gif\n\n[New]\nOn=1\n\n"));

    // With Ansi encoding the character is written as its single code page byte. A file opened with
    // the default encoding reads that byte back as the same character.
    TIniFile ansi(box.File(QStringLiteral("b.ini")), TIniFile::TEncoding::Ansi);
    ansi.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral(u"caf\u00E9"));
    ansi.UpdateFile();
    EXPECT_EQ(box.Read(QStringLiteral("b.ini")), QByteArray("[S]\nK=caf\xE9\n\n"));
    EXPECT_EQ(TIniFile(box.File(QStringLiteral("b.ini"))).ReadString(QStringLiteral("S"), QStringLiteral("K"), {}),
              QStringLiteral(u"caf\u00E9"));
}

} // namespace
