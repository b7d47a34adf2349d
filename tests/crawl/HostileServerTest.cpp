#include "crawl/CrawlFixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The largest resident size this process has had, in bytes, as the kernel counts it.
qint64 PeakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// Servers that answer with too much, too slowly or with names too long for the disk: the crawl
// goes on with bounded memory and disk, and saves what it can.
class HostileServerTest : public CrawlTest
{
protected:
    void SetUp() override
    {
        CrawlTest::SetUp();
        Manager->SetAttempts(3);
        StartUrls = {Url("/index.html")};
    }
};

TEST_F(HostileServerTest, EndlessAndBombPagesKeepMemoryBounded)
{
    Page("/index.html", "<a href=\"endless.html\">endless</a><a href=\"bomb.html\">bomb</a>");
    TTestReply endless = TTestReply::Text("<img src=\"first.png\">", "text/html");
    endless.Endless = QByteArray("<p>and more</p>\n").repeated(4096);
    endless.Chunked = true;
    Server.On("/endless.html", endless);
    Server.On("/bomb.html", TTestReply::GzipBomb("text/html"));
    Pictures({"/first.png"});
    Project->Settings().SetScanDepth(2);

    ASSERT_TRUE(Run());
    EXPECT_EQ(Files(), QStringList({"first.png"})) << "the endless page is parsed as far as it is kept";
    EXPECT_EQ(Failed, QStringList({Url("/bomb.html")}));
    EXPECT_EQ(Requests("/bomb.html"), 1) << "a bomb stays a bomb";
    EXPECT_EQ(Requests("/endless.html"), 1);
#ifndef __SANITIZE_ADDRESS__
    // The address sanitizer's shadow memory and quarantine would be counted as ours.
    const qint64 peak = PeakResidentBytes();
    ASSERT_GT(peak, 0);
    EXPECT_LT(peak, 200 << 20);
#endif
}

TEST_F(HostileServerTest, EndlessPictureStopsAtTheMaximumSize)
{
    Page("/index.html", "<img src=\"endless.png\"><img src=\"fine.png\">");
    TTestReply endless = TTestReply::Text(Png(300, 300), "image/png");
    endless.Endless = QByteArray(65536, 'p');
    endless.NoContentLength = true;
    Server.On("/endless.png", endless);
    File("/fine.png", Png(300, 300, 5000));
    Project->Settings().SetMaxSize(1000);
    qint64 received = 0;
    Manager->OnWork = [&](TDownloadItem& item, qint64 count) {
        if (item.Url().endsWith(u"endless.png"))
            received = std::max(received, count);
    };

    ASSERT_TRUE(Run());
    EXPECT_EQ(Files(), QStringList({"fine.png"}));
    EXPECT_EQ(FilesOnDisk(), QStringList({"fine.png"})) << "nothing is left of the refused file";
    EXPECT_EQ(Requests("/endless.png"), 1) << "a refusal is not tried again";
    EXPECT_GE(received, 1000 * 1024);
    EXPECT_LT(received, 1000 * 1024 + (1 << 20));
}

// Names near or past the file system's 255 bytes are shortened to fit, ".part" name included;
// control characters of a server's name are replaced as the template's unsafe ones are.
TEST_F(HostileServerTest, LongAndOddNamesAreSaved)
{
    const QByteArray longUrlName = QByteArray(238, 'n') + ".png";
    const QByteArray wide = QByteArray("\xC3\xA9").repeated(150); // 300 bytes of "é"
    const struct
    {
        QByteArray Path;
        QByteArray Disposition; // empty: none
        QString Saved;
    } cases[] = {
        {"/" + longUrlName, {}, QString::fromLatin1(longUrlName)},
        {"/cd1.png", "attachment; filename=\"" + QByteArray(296, 'c') + ".png\"", QString(251, u'c') + ".png"},
        {"/cd2.png", "attachment; filename=\"" + wide + ".png\"", QString(125, QChar(0xE9)) + ".png"},
        {"/cd3.png", "attachment; filename=\"a\rb.png\"", QStringLiteral("a-b.png")},
    };
    QByteArray page;
    QStringList saved;
    for (const auto& c : cases) {
        page += "<img src=\"" + c.Path.mid(1) + "\">";
        TTestReply reply = TTestReply::Text(Png(300, 300, 1000 + int(saved.size())), "image/png");
        if (!c.Disposition.isEmpty())
            reply.With("Content-Disposition", c.Disposition);
        Server.On(c.Path, reply);
        saved << c.Saved;
    }
    Page("/index.html", page);

    ASSERT_TRUE(Run());
    saved.sort();
    EXPECT_EQ(Files(), saved);
    EXPECT_EQ(FilesOnDisk(), saved);
    EXPECT_EQ(Failed, QStringList());
    for (const auto& c : cases)
        EXPECT_EQ(Requests(c.Path), 1) << c.Path.toStdString();
}

} // namespace
