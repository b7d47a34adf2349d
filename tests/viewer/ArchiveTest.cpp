#include "viewer/ArchiveExtractor.h"

#include "support/Sandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtEndian>

#include <archive.h>
#include <archive_entry.h>

#include <zlib.h>

#include <gtest/gtest.h>

namespace {

struct TEntry
{
    QByteArray Name;
    QByteArray Data;
    int Type = AE_IFREG;
    QByteArray Link = {};
    qint64 DeclaredSize = -1; // what the header says, when it lies
};

// Writes an archive with libarchive: "zip" or "7zip".
void WriteArchive(const QString& fileName, const char* format, const std::vector<TEntry>& entries)
{
    archive* a = archive_write_new();
    archive_write_set_format_by_name(a, format);
    ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(fileName).constData()), ARCHIVE_OK);
    for (const TEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.Name.constData());
        archive_entry_set_filetype(entry, e.Type);
        archive_entry_set_perm(entry, 0644);
        if (!e.Link.isEmpty())
            archive_entry_set_symlink(entry, e.Link.constData());
        archive_entry_set_size(entry, e.Type == AE_IFREG ? e.Data.size() : 0);
        archive_write_header(a, entry);
        if (e.Type == AE_IFREG)
            archive_write_data(a, e.Data.constData(), e.Data.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

template <class T> void Put(QByteArray& bytes, T value)
{
    const T le = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char*>(&le), sizeof le);
}

// A RAR 4 archive of stored (uncompressed) entries; a name ending in "/" is a folder.
QByteArray Rar4(const std::vector<TEntry>& entries)
{
    const auto block = [](quint8 type, quint16 flags, const QByteArray& rest) {
        QByteArray head;
        head += char(type);
        Put<quint16>(head, flags);
        Put<quint16>(head, quint16(2 + 5 + rest.size()));
        head += rest;
        QByteArray out;
        Put<quint16>(out, quint16(crc32(0, reinterpret_cast<const Bytef*>(head.constData()), uInt(head.size())) & 0xFFFF));
        return out + head;
    };
    QByteArray rar("Rar!\x1A\x07\x00", 7);
    rar += block(0x73, 0, QByteArray(6, '\0'));
    for (const TEntry& e : entries) {
        const bool folder = e.Name.endsWith('/');
        const QByteArray name = folder ? e.Name.chopped(1) : e.Name;
        QByteArray rest;
        Put<quint32>(rest, quint32(e.Data.size()));
        Put<quint32>(rest, quint32(e.Data.size()));
        rest += char(3); // Unix
        Put<quint32>(rest, quint32(crc32(0, reinterpret_cast<const Bytef*>(e.Data.constData()), uInt(e.Data.size()))));
        Put<quint32>(rest, 0x5A210000); // 2025-01-01
        rest += char(20);
        rest += char(0x30); // stored
        Put<quint16>(rest, quint16(name.size()));
        Put<quint32>(rest, folder ? 0x41ED : 0x81A4);
        rest += name;
        rar += block(0x74, 0x8000 | (folder ? 0xE0 : 0), rest) + e.Data;
    }
    rar += QByteArray("\xC4\x3D\x7B\x00\x40\x07\x00", 7);
    return rar;
}

QStringList Names(const TArchiveExtractor& x)
{
    QStringList names;
    for (const TArchiveEntry& e : x.FileList())
        names << e.Name;
    return names;
}

// Every file under the folder, relative to it.
QStringList FilesUnder(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

class ArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override { X.SetTempDir(Box.File(QStringLiteral("private/tmp"))); }

    TSandbox Box;
    TArchiveExtractor X;
};

TEST_F(ArchiveTest, ZipRarAnd7zAreListedAndExtracted)
{
    const std::vector<TEntry> entries = {{"docs/", {}, AE_IFDIR}, {"docs/readme.txt", "hello"}, {"pic.png", "png-bytes"}};
    const QString zip = Box.File(QStringLiteral("a.zip"));
    WriteArchive(zip, "zip", entries);
    const QString seven = Box.File(QStringLiteral("a.7z"));
    WriteArchive(seven, "7zip", entries);
    const QString rar = Box.Write(QStringLiteral("a.rar"), Rar4(entries));
    struct Case
    {
        QString File;
        QStringList Names; // folders only in zip lists
    } cases[] = {
        {zip, {u"docs/"_qs, u"docs/readme.txt"_qs, u"pic.png"_qs}},
        {seven, {u"docs/readme.txt"_qs, u"pic.png"_qs}},
        {rar, {u"docs/readme.txt"_qs, u"pic.png"_qs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        ASSERT_TRUE(X.OpenArchive(c.File)) << X.ErrorMsg().toStdString();
        QStringList names = Names(X);
        names.removeAll(u"docs"_qs); // 7z keeps no trailing "/" on folders it does not list anyway
        EXPECT_EQ(names, c.Names);
        const int readme = int(c.Names.indexOf(u"docs/readme.txt"_qs));
        EXPECT_EQ(X.GetSize(readme), 5);
        const QString path = X.ExtractFile(readme);
        // Flat in the folder, under the entry's own name.
        EXPECT_EQ(path, X.TempDir() + u"readme.txt"_qs);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("hello"));
    }
    EXPECT_EQ(X.ExtractedFiles().size(), 1); // the same path each time
    X.DeleteExtractedFiles();
    EXPECT_TRUE(FilesUnder(X.TempDir()).isEmpty());
}

TEST_F(ArchiveTest, OpeningTheSameArchiveAgainDoesNotReadIt)
{
    const QString zip = Box.File(QStringLiteral("a.zip"));
    WriteArchive(zip, "zip", {{"one.txt", "1"}});
    ASSERT_TRUE(X.OpenArchive(zip));
    WriteArchive(zip, "zip", {{"one.txt", "1"}, {"two.txt", "2"}});
    ASSERT_TRUE(X.OpenArchive(zip));
    EXPECT_EQ(X.FileList().size(), 1);
    const QString other = Box.File(QStringLiteral("b.zip"));
    WriteArchive(other, "zip", {{"x.txt", "x"}});
    ASSERT_TRUE(X.OpenArchive(other));
    ASSERT_TRUE(X.OpenArchive(zip));
    EXPECT_EQ(X.FileList().size(), 2);
    // Not an archive of its kind, or of a kind not read: refused, and not remembered.
    EXPECT_FALSE(X.OpenArchive(Box.Write(QStringLiteral("fake.zip"), "not a zip")));
    EXPECT_FALSE(X.OpenArchive(Box.Write(QStringLiteral("a.tar"), "x")));
    EXPECT_FALSE(X.OpenArchive(Box.File(QStringLiteral("fake.zip"))));
}

TEST_F(ArchiveTest, HostileEntriesWriteNothingOutsideTheFolder)
{
    const QString zip = Box.File(QStringLiteral("evil.zip"));
    WriteArchive(zip, "zip",
                 {{"../escape.txt", "up"},
                  {"/tmp/../" + QFile::encodeName(Box.File(QStringLiteral("abs.txt"))), "abs"},
                  {"..\\..\\win.txt", "win"},
                  {"C:evil.txt", "drive"},
                  {"link", {}, AE_IFLNK, QFile::encodeName(Box.File(QStringLiteral("target.txt")))},
                  {"..", "dots"}});
    ASSERT_TRUE(X.OpenArchive(zip));
    for (const TArchiveEntry& entry : X.FileList())
        X.ExtractFile(entry.Name);
    // Files land flat inside the folder; the link and the name ".." are not written at all.
    EXPECT_EQ(FilesUnder(X.TempDir()), (QStringList{u"abs.txt"_qs, u"escape.txt"_qs, u"evil.txt"_qs, u"win.txt"_qs}));
    EXPECT_EQ(FilesUnder(Box.Path()), (QStringList{u"evil.zip"_qs, u"private/tmp/abs.txt"_qs, u"private/tmp/escape.txt"_qs,
                                                   u"private/tmp/evil.txt"_qs, u"private/tmp/win.txt"_qs}));
    EXPECT_TRUE(X.ExtractFile(u"link"_qs).isEmpty());
    EXPECT_EQ(X.ErrorMsg(), u"The archive entry \"link\" is not a file."_qs);
}

TEST_F(ArchiveTest, OversizedEntriesAreRefused)
{
    const QString zip = Box.File(QStringLiteral("bomb.zip"));
    // Zeros compress a thousandfold: a small file that expands past the limit.
    WriteArchive(zip, "zip", {{"bomb.bin", QByteArray(4 << 20, '\0')}, {"small.txt", "ok"}});
    X.MaxEntrySize = 1 << 20;
    ASSERT_TRUE(X.OpenArchive(zip));
    EXPECT_TRUE(X.ExtractFile(u"bomb.bin"_qs).isEmpty());
    EXPECT_TRUE(X.ErrorMsg().startsWith(u"The archive entry \"bomb.bin\" is too large to extract"_qs)) << X.ErrorMsg().toStdString();
    EXPECT_FALSE(X.ExtractFile(u"small.txt"_qs).isEmpty());
    EXPECT_EQ(FilesUnder(X.TempDir()), QStringList{u"small.txt"_qs});
}

TEST_F(ArchiveTest, PasswordProtectedEntriesSaySo)
{
    const QString zip = Box.File(QStringLiteral("secret.zip"));
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_set_options(a, "zip:encryption=zipcrypt"), ARCHIVE_OK);
    archive_write_set_passphrase(a, "pw");
    archive_write_open_filename(a, QFile::encodeName(zip).constData());
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "hidden.txt");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_size(entry, 6);
    archive_write_header(a, entry);
    archive_write_data(a, "secret", 6);
    archive_entry_free(entry);
    archive_write_close(a);
    archive_write_free(a);

    ASSERT_TRUE(X.OpenArchive(zip));
    EXPECT_EQ(Names(X), QStringList{u"hidden.txt"_qs});
    EXPECT_TRUE(X.ExtractFile(0).isEmpty());
    EXPECT_EQ(X.ErrorMsg(), u"The archive entry \"hidden.txt\" is protected by a password."_qs);
    EXPECT_TRUE(FilesUnder(X.TempDir()).isEmpty());
}

} // namespace
